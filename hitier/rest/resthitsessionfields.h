#pragma once

#include "hitier/rest/restmodelfields.h"

namespace Rest {

// The ten text fields that every input model of the service ends with: the premises and user, their password,
// the client and the session's own settings.
class RestHitSessionFields
{
public:
    // A getter hands out the held string, which stays the model's; a setter takes ownership of the new one and
    // releases the one it replaces.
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

    static const RestTextField<RestHitSessionFields> sessionFields[10];

protected:
    RestHitSessionFields() = default;
    ~RestHitSessionFields() = default;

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
