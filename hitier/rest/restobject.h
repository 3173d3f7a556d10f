#pragma once

#include <QJsonObject>
#include <QString>

namespace Rest {

// The base of every request body and response of the REST client. The base itself holds nothing: it writes an
// empty object, reads nothing and never counts as set.
class RestObject
{
public:
    RestObject() = default;
    RestObject(const RestObject&) = delete;
    RestObject& operator=(const RestObject&) = delete;

    virtual QJsonObject asJsonObject();
    virtual ~RestObject();
    // Returns a new, empty RestObject that the caller owns; models return themselves, filled from the text.
    virtual RestObject* fromJson(QString json);
    virtual void fromJsonObject(QJsonObject json);
    virtual QString asJson();
    virtual bool isSet();
};

} // namespace Rest
