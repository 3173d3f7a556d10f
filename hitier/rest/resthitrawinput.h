#pragma once

#include "hitier/rest/resttextmodel.h"

namespace Rest {

// A request body of the service: a raw command buffer, then the session fields that every input ends with.
// Every value is a JSON string under the service's own key.
class RestHitRawInput : public RestTextModel<RestHitRawInput, 11>
{
public:
    RestHitRawInput();
    explicit RestHitRawInput(QString json);
    ~RestHitRawInput() override;

    // A getter hands out the held string, which stays the model's; a setter takes ownership of the new one and
    // releases the one it replaces.
    QString* getBefehlspuffer() const { return befehlspuffer; }
    void setBefehlspuffer(QString* value) { RestModelFields::replaceText(&befehlspuffer, value); }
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
    friend class RestTextModel<RestHitRawInput, 11>;
    static const RestTextField<RestHitRawInput> textFields[11];

    QString* befehlspuffer = nullptr;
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
