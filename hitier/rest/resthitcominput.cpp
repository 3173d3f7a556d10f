#include "hitier/rest/resthitcominput.h"

namespace Rest {

const RestTextField<RestHitComInput> RestHitComInput::textFields[14] = {
    {"Subcode", &RestHitComInput::subcode},
    {"Meldung", &RestHitComInput::meldung},
    {"Feldliste", &RestHitComInput::feldliste},
    {"Datenliste", &RestHitComInput::datenliste},
    {"Bnr", &RestHitComInput::bnr},
    {"Mbn", &RestHitComInput::mbn},
    {"Pin", &RestHitComInput::pin},
    {"Mandant", &RestHitComInput::mandant},
    {"Parameter", &RestHitComInput::parameter},
    {"Session", &RestHitComInput::session},
    {"Secret", &RestHitComInput::secret},
    {"Timeout", &RestHitComInput::timeout},
    {"Ausgabeform", &RestHitComInput::ausgabeform},
    {"Context", &RestHitComInput::context},
};

RestHitComInput::RestHitComInput()
{
    init();
}

RestHitComInput::RestHitComInput(QString json)
{
    init();
    RestHitComInput::fromJson(json);
}

RestHitComInput::~RestHitComInput()
{
    cleanup();
}

} // namespace Rest
