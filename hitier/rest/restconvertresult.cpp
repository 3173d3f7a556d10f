/*
 * Reads and writes the conversion result as JSON. The four text members go through the shared
 * field table and the RestModelFields helpers, while the two numbers and the flag are handled
 * here, each with its own set flag. init runs in every constructor before any read, and cleanup
 * releases the text members through the same table.
 */
#include "hitier/rest/restconvertresult.h"

#include "hitier/rest/resthelpers.h"

namespace Rest {

// The count of 4 must match the entries; each entry pairs a JSON key with the text member it fills
// and writes.
const RestTextField<RestConvertResult> RestConvertResult::textFields[4] = {
    {"Input", &RestConvertResult::input},
    {"AlphaForm", &RestConvertResult::alphaForm},
    {"I2of5check", &RestConvertResult::i2of5check},
    {"Fehlertext", &RestConvertResult::fehlertext},
};

RestConvertResult::RestConvertResult()
{
    init();
}

RestConvertResult::RestConvertResult(QString json)
{
    init();
    RestConvertResult::fromJson(json);
}

RestConvertResult::~RestConvertResult()
{
    cleanup();
}

void RestConvertResult::init()
{
    RestModelFields::init(this, textFields);
    numForm = 0;
    numFormIsSet = false;
    istSpeziell = false;
    istSpeziellIsSet = false;
    schwere = 0;
    schwereIsSet = false;
}

void RestConvertResult::cleanup()
{
    RestModelFields::cleanup(this, textFields);
}

QJsonObject RestConvertResult::asJsonObject()
{
    QJsonObject json;
    RestModelFields::write(this, textFields, json);
    if (numFormIsSet)
        json.insert(QStringLiteral("NumForm"), QJsonValue(numForm));
    if (istSpeziellIsSet)
        json.insert(QStringLiteral("IstSpeziell"), QJsonValue(istSpeziell));
    if (schwereIsSet)
        json.insert(QStringLiteral("Schwere"), QJsonValue(schwere));
    return json;
}

RestObject* RestConvertResult::fromJson(QString json)
{
    fromJsonObject(RestModelFields::objectOf(json));
    return this;
}

void RestConvertResult::fromJsonObject(QJsonObject json)
{
    RestModelFields::read(this, textFields, json);
    // setValue stores into the member without touching numFormIsSet: with {"NumForm": 5},
    // getNumForm() returns 5, yet asJsonObject leaves NumForm out and isSet does not count it.
    setValue(&numForm, json[QLatin1String("NumForm")], QStringLiteral("qint64"), QString());
    setValue(&istSpeziell, json[QLatin1String("IstSpeziell")], QStringLiteral("bool"), QString());
    setValue(&schwere, json[QLatin1String("Schwere")], QStringLiteral("qint32"), QString());
}

QString RestConvertResult::asJson()
{
    return RestModelFields::textOf(asJsonObject());
}

bool RestConvertResult::isSet()
{
    return RestModelFields::anySet(this, textFields) || numFormIsSet || istSpeziellIsSet || schwereIsSet;
}

void RestConvertResult::setNumForm(qint64 value)
{
    numForm = value;
    numFormIsSet = true;
}

void RestConvertResult::setIstSpeziell(bool value)
{
    istSpeziell = value;
    istSpeziellIsSet = true;
}

void RestConvertResult::setSchwere(qint32 value)
{
    schwere = value;
    schwereIsSet = true;
}

} // namespace Rest
