#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Conversions between typed values, query texts and JSON, chosen at run time by a type name (compared exactly):
// "QString", "qint32", "qint64", "bool", "float", "double", "QDate", "QDateTime", "QByteArray", a model name
// beginning with "Rest", and for setValue the containers "QList..." and "QMap..." with the element type name in
// complexType. None of them logs or reports anything: an unexpected JSON value gives the type's empty value, an
// unknown type name changes nothing.
namespace Rest {

QString stringValue(QString* value);
QString stringValue(qint32 value);
QString stringValue(qint64 value);
QString stringValue(bool value);

// value points at the datum itself (a QString, a qint32, ..., or the model). A model written with a null name
// merges its members into output.
void toJsonValue(QString name, void* value, QJsonObject& output, QString type);
// value points at the container: QList<T*> for "QString", "QDate", "QDateTime", "QByteArray" and models
// (RestObject*), QList<T> for the numbers and "bool"; QMap<QString, ...> likewise.
void toJsonArray(void* value, QJsonObject& output, QString innerName, QString innerType);
void toJsonMap(void* value, QJsonObject& output, QString innerName, QString innerType);

// value points at the field: the datum for the numbers and "bool"; a QString* for "QString", whose string object
// stays and gets the new text; an owned T* for "QDate", "QDateTime", "QByteArray" and models, replaced by a new
// object or null; a pointer to the container for lists and maps, which is emptied and refilled. An undefined obj
// leaves the field as it was; JSON null empties or zeroes it.
void setValue(void* value, QJsonValue obj, QString type, QString complexType);

} // namespace Rest
