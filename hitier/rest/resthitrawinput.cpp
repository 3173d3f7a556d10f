#include "hitier/rest/resthitrawinput.h"

namespace Rest {

const RestTextField<RestHitRawInput> RestHitRawInput::textFields[11] = {
    {"Befehlspuffer", &RestHitRawInput::befehlspuffer},
    {"Bnr", &RestHitRawInput::bnr},
    {"Mbn", &RestHitRawInput::mbn},
    {"Pin", &RestHitRawInput::pin},
    {"Mandant", &RestHitRawInput::mandant},
    {"Parameter", &RestHitRawInput::parameter},
    {"Session", &RestHitRawInput::session},
    {"Secret", &RestHitRawInput::secret},
    {"Timeout", &RestHitRawInput::timeout},
    {"Ausgabeform", &RestHitRawInput::ausgabeform},
    {"Context", &RestHitRawInput::context},
};

RestHitRawInput::RestHitRawInput()
{
    init();
}

RestHitRawInput::RestHitRawInput(QString json)
{
    init();
    RestHitRawInput::fromJson(json);
}

RestHitRawInput::~RestHitRawInput()
{
    cleanup();
}

} // namespace Rest
