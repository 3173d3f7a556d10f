/*
 * Shares the models' string ownership rule and their JSON text conversion.
 */
#include "hitier/rest/restmodelfields.h"

#include <QJsonDocument>

namespace Rest {

void RestModelFields::replaceText(QString** field, QString* value)
{
    // Setting a field to the string it already holds keeps that string alive instead of deleting
    // it.
    if (*field != value)
        delete *field;
    *field = value;
}

QJsonObject RestModelFields::objectOf(const QString& json)
{
    QByteArray bytes = json.toUtf8();
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    return QJsonDocument::fromJson(bytes).object();
}

QString RestModelFields::textOf(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson());
}

} // namespace Rest
