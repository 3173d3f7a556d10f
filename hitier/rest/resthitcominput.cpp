/*
 * Supplies the message input's key table and its lifecycle: init creates each field string before
 * fromJson fills it, and the destructor's cleanup releases them.
 */
#include "hitier/rest/resthitcominput.h"

namespace Rest {

const RestTextField<RestHitComInput> RestHitComInput::textFields[4] = {
    {"Subcode", &RestHitComInput::subcode},
    {"Meldung", &RestHitComInput::meldung},
    {"Feldliste", &RestHitComInput::feldliste},
    {"Datenliste", &RestHitComInput::datenliste},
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
