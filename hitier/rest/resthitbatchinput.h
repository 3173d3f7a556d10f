#pragma once

#include "hitier/rest/resttextmodel.h"

namespace Rest {

// A request body of the service: a batch command with its message and data, then the session fields that every
// input ends with.
// Every value is a JSON string under the service's own key.
class RestHitBatchInput : public RestTextModel<RestHitBatchInput, 13>
{
public:
    RestHitBatchInput();
    explicit RestHitBatchInput(QString json);
    ~RestHitBatchInput() override;

    // A getter hands out the held string, which stays the model's; a setter takes ownership of the new one and
    // releases the one it replaces.
    QString* getBefehl() const { return befehl; }
    void setBefehl(QString* value) { RestModelFields::replaceText(&befehl, value); }
    QString* getMeldung() const { return meldung; }
    void setMeldung(QString* value) { RestModelFields::replaceText(&meldung, value); }
    QString* getDaten() const { return daten; }
    void setDaten(QString* value) { RestModelFields::replaceText(&daten, value); }
    QString* getBnr() const { return bnr; }
    void setBnr(QString* value) { RestModelFields::replaceText(&bnr, value); }
    QString* getMbn() const { return mbn; }
    void setMbn(QString* value) { RestModelFields::replaceText(&mbn, value); }
    QString* getPin() const { return pin; }
    void setPin(QString* value) { RestModelFields::replaceText(&pin, value); }
    QString* getMandant() const { return mandant; }
    void setMandant(QString* value) { RestModelFields::replaceText(&mandant, value); }
    QString* getParameter() const { return parameter; }
    void setParameter(QString* value) { RestModelFields::replaceText(&parameter, value); }
    QString* getSession() const { return session; }
    void setSession(QString* value) { RestModelFields::replaceText(&session, value); }
    QString* getSecret() const { return secret; }
    void setSecret(QString* value) { RestModelFields::replaceText(&secret, value); }
    QString* getTimeout() const { return timeout; }
    void setTimeout(QString* value) { RestModelFields::replaceText(&timeout, value); }
    QString* getAusgabeform() const { return ausgabeform; }
    void setAusgabeform(QString* value) { RestModelFields::replaceText(&ausgabeform, value); }
    QString* getContext() const { return context; }
    void setContext(QString* value) { RestModelFields::replaceText(&context, value); }

private:
    friend class RestTextModel<RestHitBatchInput, 13>;
    static const RestTextField<RestHitBatchInput> textFields[13];

    QString* befehl = nullptr;
    QString* meldung = nullptr;
    QString* daten = nullptr;
    QString* bnr = nullptr;
    QString* mbn = nullptr;
    QString* pin = nullptr;
    QString* mandant = nullptr;
    QString* parameter = nullptr;
    QString* session = nullptr;
    QString* secret = nullptr;
    QString* timeout = nullptr;
    QString* ausgabeform = nullptr;
    QString* context = nullptr;
};

} // namespace Rest
