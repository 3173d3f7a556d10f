/*
 * Defines the batch input's JSON key table and its constructors; the JSON constructor runs init
 * before fromJson, so every field string exists before it is filled.
 */
#include "hitier/rest/resthitbatchinput.h"

namespace Rest {

const RestTextField<RestHitBatchInput> RestHitBatchInput::textFields[3] = {
    {"Befehl", &RestHitBatchInput::befehl},
    {"Meldung", &RestHitBatchInput::meldung},
    {"Daten", &RestHitBatchInput::daten},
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
