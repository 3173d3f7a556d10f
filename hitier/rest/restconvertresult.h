#pragma once

#include "hitier/rest/restmodelfields.h"
#include "hitier/rest/restobject.h"

namespace Rest {

// The service's conversion of an ear-tag number: the input, its alphanumeric and numeric forms, the check text and
// the outcome. A number or flag counts as set, and is written, only after its setter was called: a value read from
// JSON is neither written back nor counted by isSet.
class RestConvertResult : public RestObject
{
public:
    RestConvertResult();
    explicit RestConvertResult(QString json);
    ~RestConvertResult() override;

    QJsonObject asJsonObject() override;
    RestObject* fromJson(QString json) override;
    void fromJsonObject(QJsonObject json) override;
    QString asJson() override;
    bool isSet() override;

    // A getter hands out the held string, which stays the model's; a setter takes ownership of the new one and
    // releases the one it replaces.
    QString* getInput() const { return input; }
    void setInput(QString* value) { RestModelFields::replaceText(&input, value); }
    QString* getAlphaForm() const { return alphaForm; }
    void setAlphaForm(QString* value) { RestModelFields::replaceText(&alphaForm, value); }
    qint64 getNumForm() const { return numForm; }
    void setNumForm(qint64 value);
    bool getIstSpeziell() const { return istSpeziell; }
    void setIstSpeziell(bool value);
    QString* getI2of5check() const { return i2of5check; }
    void setI2of5check(QString* value) { RestModelFields::replaceText(&i2of5check, value); }
    qint32 getSchwere() const { return schwere; }
    void setSchwere(qint32 value);
    QString* getFehlertext() const { return fehlertext; }
    void setFehlertext(QString* value) { RestModelFields::replaceText(&fehlertext, value); }

private:
    void init();
    void cleanup();

    static const RestTextField<RestConvertResult> textFields[4];

    QString* input = nullptr;
    QString* alphaForm = nullptr;
    qint64 numForm = 0;
    bool numFormIsSet = false;
    bool istSpeziell = false;
    bool istSpeziellIsSet = false;
    QString* i2of5check = nullptr;
    qint32 schwere = 0;
    bool schwereIsSet = false;
    QString* fehlertext = nullptr;
};

} // namespace Rest
