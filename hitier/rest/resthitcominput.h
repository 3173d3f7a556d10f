/*
 * Declares the message input model. Its four text pointers are listed in textFields, so the
 * RestHitInput base can create, read, write and release them together with the session fields.
 */
#pragma once

#include "hitier/rest/resthitinput.h"

namespace Rest {

// A request body of the service: one message with its field and data lists, then the session fields.
class RestHitComInput : public RestHitInput<RestHitComInput, 4>
{
public:
    RestHitComInput();
    explicit RestHitComInput(QString json);
    ~RestHitComInput() override;

    QString* getSubcode() const { return subcode; }
    // Like the session setters, it takes ownership of value through replaceText and releases the
    // string it replaces.
    void setSubcode(QString* value) { RestModelFields::replaceText(&subcode, value); }
    QString* getMeldung() const { return meldung; }
    void setMeldung(QString* value) { RestModelFields::replaceText(&meldung, value); }
    QString* getFeldliste() const { return feldliste; }
    void setFeldliste(QString* value) { RestModelFields::replaceText(&feldliste, value); }
    QString* getDatenliste() const { return datenliste; }
    void setDatenliste(QString* value) { RestModelFields::replaceText(&datenliste, value); }

private:
    // The base reads the private textFields table and its member pointers through this friendship.
    friend class RestHitInput<RestHitComInput, 4>;
    // The order of the entries sets the order in which the keys are written before the session
    // keys.
    static const RestTextField<RestHitComInput> textFields[4];

    QString* subcode = nullptr;
    QString* meldung = nullptr;
    QString* feldliste = nullptr;
    QString* datenliste = nullptr;
};

} // namespace Rest
