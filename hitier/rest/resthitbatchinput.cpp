#include "hitier/rest/resthitbatchinput.h"

namespace Rest {

const RestTextField<RestHitBatchInput> RestHitBatchInput::textFields[13] = {
    {"Befehl", &RestHitBatchInput::befehl},   {"Meldung", &RestHitBatchInput::meldung},
    {"Daten", &RestHitBatchInput::daten},     {"Bnr", &RestHitBatchInput::bnr},
    {"Mbn", &RestHitBatchInput::mbn},         {"Pin", &RestHitBatchInput::pin},
    {"Mandant", &RestHitBatchInput::mandant}, {"Parameter", &RestHitBatchInput::parameter},
    {"Session", &RestHitBatchInput::session}, {"Secret", &RestHitBatchInput::secret},
    {"Timeout", &RestHitBatchInput::timeout}, {"Ausgabeform", &RestHitBatchInput::ausgabeform},
    {"Context", &RestHitBatchInput::context},
};

RestHitBatchInput::RestHitBatchInput()
{
    init();
}

RestHitBatchInput::RestHitBatchInput(QString json)
{
    init();
    RestHitBatchInput::fromJson(json);
}

RestHitBatchInput::~RestHitBatchInput()
{
    cleanup();
}

} // namespace Rest
