/*
 * Gives the base model its empty behaviour: input is ignored, output is an empty object or text,
 * and isSet is false.
 */
#include "hitier/rest/restobject.h"

namespace Rest {

QJsonObject RestObject::asJsonObject()
{
    return QJsonObject();
}

RestObject::~RestObject() = default;

RestObject* RestObject::fromJson(QString json)
{
    Q_UNUSED(json)
    return new RestObject();
}

void RestObject::fromJsonObject(QJsonObject json)
{
    Q_UNUSED(json)
}

QString RestObject::asJson()
{
    return QStringLiteral("");
}

bool RestObject::isSet()
{
    return false;
}

} // namespace Rest
