/*
 * Gives the raw input its single JSON key, and creates, fills and releases its text field through
 * the base's init, fromJson and cleanup.
 */
#include "hitier/rest/resthitrawinput.h"

namespace Rest {

const RestTextField<RestHitRawInput> RestHitRawInput::textFields[1] = {
    {"Befehlspuffer", &RestHitRawInput::befehlspuffer},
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
