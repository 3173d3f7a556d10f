/*
 * Moves values between model fields and JSON, choosing each conversion at run time from a type
 * name. Writing starts at toJsonValue, toJsonArray or toJsonMap, which turn a datum, list or map
 * into members of an output object through writtenForm and elementForm. Reading starts at
 * setValue, which overwrites numbers and flags in place, refills a string object, replaces other
 * owned objects and models, and refills containers through fillList and fillMap. Before a list or
 * map of pointers is refilled, its old elements are deleted, so the container owns what it points
 * at.
 */
#include "hitier/rest/resthelpers.h"

#include "hitier/rest/restfactory.h"
#include "hitier/rest/restobject.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QVariant>

#include <cmath>
#include <limits>

namespace Rest {

namespace {

// Any name beginning with "Rest" counts, "RestObject" included, although the factory makes no
// object for it.
bool isModelType(const QString& type)
{
    return type.startsWith(QLatin1String("Rest"));
}

bool isValueKind(const QString& type)
{
    return type == QLatin1String("qint32") || type == QLatin1String("qint64") || type == QLatin1String("bool")
           || type == QLatin1String("float") || type == QLatin1String("double");
}

bool isObjectKind(const QString& type)
{
    return type == QLatin1String("QString") || type == QLatin1String("QDate") || type == QLatin1String("QDateTime")
           || type == QLatin1String("QByteArray");
}

// The JSON form of one datum of a scalar type; undefined for a type outside the table.
QJsonValue writtenForm(void* datum, const QString& type)
{
    if (type == QLatin1String("QString"))
        return QJsonValue(*static_cast<QString*>(datum));
    if (type == QLatin1String("qint32"))
        return QJsonValue(*static_cast<qint32*>(datum));
    if (type == QLatin1String("qint64"))
        return QJsonValue(*static_cast<qint64*>(datum));
    if (type == QLatin1String("bool"))
        return QJsonValue(*static_cast<bool*>(datum));
    // A float is widened to double, the floating type a JSON number holds.
    if (type == QLatin1String("float"))
        return QJsonValue(static_cast<double>(*static_cast<float*>(datum)));
    if (type == QLatin1String("double"))
        return QJsonValue(*static_cast<double*>(datum));
    if (type == QLatin1String("QDate"))
        return QJsonValue(static_cast<QDate*>(datum)->toString(Qt::ISODate));
    if (type == QLatin1String("QDateTime"))
        return QJsonValue(static_cast<QDateTime*>(datum)->toString(Qt::ISODate));
    // Bytes go out as Base64, whose characters are all ASCII, so Latin-1 decoding keeps them
    // unchanged.
    if (type == QLatin1String("QByteArray"))
        return QJsonValue(QString::fromLatin1(static_cast<QByteArray*>(datum)->toBase64()));
    // toJsonValue tests for this and writes no member, and the map writers go through it.
    return QJsonValue(QJsonValue::Undefined);
}

QJsonValue elementForm(void* element, const QString& type)
{
    // Model elements become nested objects; every other type goes through the scalar table.
    if (isModelType(type))
        return QJsonValue(static_cast<RestObject*>(element)->asJsonObject());
    return writtenForm(element, type);
}

// Only a whole JSON number inside the 32-bit range is taken; anything else gives 0. For example, 7
// gives 7, 2.5 gives 0, 3e9 gives 0 and the string "7" gives 0.
qint32 readInt32(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (number != std::floor(number) || number < std::numeric_limits<qint32>::min()
        || number > std::numeric_limits<qint32>::max())
        return 0;
    return static_cast<qint32>(number);
}

qint64 readInt64(const QJsonValue& value)
{
    if (value.isDouble()) {
        // Rounded like QVariant's own conversion; a number beyond the 64-bit range has no integer to give.
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::fabs(number) >= 9.2233720368547758e18)
            return 0;
        // For example, 4.6 gives 5 and 4.4 gives 4.
        return qRound64(number);
    }
    // Text such as "42" goes through QVariant and gives 42, text that is no integer gives 0, true
    // gives 1 and false gives 0.
    if (value.isString() || value.isBool())
        return value.toVariant().toLongLong();
    // Null, arrays and objects give 0.
    return 0;
}

// Rule 2 of setValue: the value kinds, overwriting the datum.
void setValueKind(void* datum, const QJsonValue& obj, const QString& type)
{
    // A JSON value of another kind, null included, gives false for a flag and 0 for a number; an
    // unknown type name leaves the datum as it was.
    if (type == QLatin1String("bool"))
        *static_cast<bool*>(datum) = obj.toBool(false);
    else if (type == QLatin1String("qint32"))
        *static_cast<qint32*>(datum) = readInt32(obj);
    else if (type == QLatin1String("qint64"))
        *static_cast<qint64*>(datum) = readInt64(obj);
    else if (type == QLatin1String("float"))
        *static_cast<float*>(datum) = static_cast<float>(obj.toDouble(0));
    else if (type == QLatin1String("double"))
        *static_cast<double*>(datum) = obj.toDouble(0);
}

// Rule 3: the string object stays, only its text changes. A field without one gets a new string, which the model
// owns like the one it was made with.
void setText(QString** field, const QJsonValue& obj)
{
    if (!*field)
        *field = new QString();
    (*field)->clear();
    // Null leaves the string empty, and so does a number or a flag, since toString gives text only
    // for a JSON string.
    if (!obj.isNull())
        (*field)->append(obj.toString());
}

// Declared only: the three specializations below are the object kinds that are replaced rather
// than refilled.
template <typename T> T* readObject(const QJsonValue& obj);

template <> QDate* readObject<QDate>(const QJsonValue& obj)
{
    // Text that is not an ISO date, or a non-string value, gives an invalid date rather than null.
    return new QDate(QDate::fromString(obj.toString(), Qt::ISODate));
}

template <> QDateTime* readObject<QDateTime>(const QJsonValue& obj)
{
    return new QDateTime(QDateTime::fromString(obj.toString(), Qt::ISODate));
}

template <> QByteArray* readObject<QByteArray>(const QJsonValue& obj)
{
    return new QByteArray(QByteArray::fromBase64(obj.toString().toUtf8()));
}

// Rule 4: the owned object is replaced by a new one, or by null for JSON null.
template <typename T> void replaceObject(T** field, const QJsonValue& obj)
{
    // The old object is deleted before reading; deleting a null field does nothing.
    delete *field;
    *field = obj.isNull() ? nullptr : readObject<T>(obj);
}

// Returns false for a name outside the four object kinds and leaves the field untouched.
bool setObjectKind(void* field, const QJsonValue& obj, const QString& type)
{
    if (type == QLatin1String("QString"))
        setText(static_cast<QString**>(field), obj);
    else if (type == QLatin1String("QDate"))
        replaceObject(static_cast<QDate**>(field), obj);
    else if (type == QLatin1String("QDateTime"))
        replaceObject(static_cast<QDateTime**>(field), obj);
    else if (type == QLatin1String("QByteArray"))
        replaceObject(static_cast<QByteArray**>(field), obj);
    else
        return false;
    return true;
}

// Null for a name the factory does not make; a non-object element is read as an empty object.
RestObject* readModel(const QJsonValue& element, const QString& type)
{
    RestObject* model = create(type);
    if (model)
        model->fromJsonObject(element.toObject());
    return model;
}

// Deletes every element and then empties the list, so no dangling pointer stays behind.
template <typename T> void deleteElements(QList<T*>& list)
{
    qDeleteAll(list);
    list.clear();
}

template <typename T> void fillValues(void* container, const QJsonArray& array, const QString& type)
{
    // container points at the field, which holds a pointer to the list, hence the double
    // dereference.
    QList<T>& list = **static_cast<QList<T>**>(container);
    list.clear();
    for (const QJsonValue element : array) {
        // Each element starts from zero and is converted alone, so the list keeps the array's
        // length: [1, "x", 3] as qint32 gives 1, 0, 3.
        T value{};
        setValueKind(&value, element, type);
        list.append(value);
    }
}

template <typename T> void fillObjects(void* container, const QJsonArray& array, const QString& type)
{
    QList<T*>& list = **static_cast<QList<T*>**>(container);
    deleteElements(list);
    for (const QJsonValue element : array) {
        T* object = new T();
        // A null element becomes a null entry for the replaced kinds, while a QString entry stays
        // a string and is emptied by setText. For example, [null, "a"] gives "", "a" as QString,
        // and null followed by an invalid date as QDate.
        if (element.isNull() && type != QLatin1String("QString")) {
            delete object;
            object = nullptr;
        } else {
            // setText fills the new string in place; for the other kinds, replaceObject deletes
            // the fresh object and stores one read from the element.
            setObjectKind(&object, element, type);
        }
        list.append(object);
    }
}

void fillList(void* container, const QJsonArray& array, const QString& type)
{
    if (isModelType(type)) {
        QList<RestObject*>& list = **static_cast<QList<RestObject*>**>(container);
        deleteElements(list);
        for (const QJsonValue element : array) {
            // All elements share one model name, so a name the factory does not make leaves the
            // list empty.
            if (RestObject* model = readModel(element, type))
                list.append(model);
        }
    } else if (type == QLatin1String("qint32")) {
        fillValues<qint32>(container, array, type);
    } else if (type == QLatin1String("qint64")) {
        fillValues<qint64>(container, array, type);
    } else if (type == QLatin1String("bool")) {
        fillValues<bool>(container, array, type);
    } else if (type == QLatin1String("float")) {
        fillValues<float>(container, array, type);
    } else if (type == QLatin1String("double")) {
        fillValues<double>(container, array, type);
    } else if (type == QLatin1String("QString")) {
        fillObjects<QString>(container, array, type);
    } else if (type == QLatin1String("QDate")) {
        fillObjects<QDate>(container, array, type);
    } else if (type == QLatin1String("QDateTime")) {
        fillObjects<QDateTime>(container, array, type);
    }
}

// The members of a map pass through their variant form before they are read.
QMap<QString, QJsonValue> mapMembers(const QJsonObject& object)
{
    QMap<QString, QJsonValue> members;
    const QVariantMap variants = object.toVariantMap();
    for (auto it = variants.constBegin(); it != variants.constEnd(); ++it)
        members.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return members;
}

template <typename T> void deleteEntries(QMap<QString, T*>& map)
{
    qDeleteAll(map);
    map.clear();
}

template <typename T> void fillValueMap(void* container, const QMap<QString, QJsonValue>& members, const QString& type)
{
    QMap<QString, T>& map = **static_cast<QMap<QString, T>**>(container);
    map.clear();
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        // As in fillValues, each member starts from zero, so a member of the wrong kind is stored
        // as 0 or false.
        T value{};
        setValueKind(&value, it.value(), type);
        map.insert(it.key(), value);
    }
}

template <typename T> void fillObjectMap(void* container, const QMap<QString, QJsonValue>& members, const QString& type)
{
    QMap<QString, T*>& map = **static_cast<QMap<QString, T*>**>(container);
    deleteEntries(map);
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        // A string entry starts as an empty string to be refilled; the other kinds start null and
        // then get an object read from the member, or stay null for JSON null.
        T* object = type == QLatin1String("QString") ? new T() : nullptr;
        setObjectKind(&object, it.value(), type);
        map.insert(it.key(), object);
    }
}

void fillMap(void* container, const QJsonObject& object, const QString& type)
{
    const QMap<QString, QJsonValue> members = mapMembers(object);
    if (isModelType(type)) {
        QMap<QString, RestObject*>& map = **static_cast<QMap<QString, RestObject*>**>(container);
        deleteEntries(map);
        for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
            // Each member first gets a default model, which setValue replaces with one read from
            // the member. A non-object member keeps the default, and an unknown model name stores
            // a null entry.
            RestObject* model = create(type);
            setValue(&model, it.value(), type, type);
            map.insert(it.key(), model);
        }
    } else if (type == QLatin1String("qint32")) {
        fillValueMap<qint32>(container, members, type);
    } else if (type == QLatin1String("qint64")) {
        fillValueMap<qint64>(container, members, type);
    } else if (type == QLatin1String("bool")) {
        fillValueMap<bool>(container, members, type);
    } else if (type == QLatin1String("float")) {
        fillValueMap<float>(container, members, type);
    } else if (type == QLatin1String("double")) {
        fillValueMap<double>(container, members, type);
    } else if (type == QLatin1String("QString")) {
        fillObjectMap<QString>(container, members, type);
    } else if (type == QLatin1String("QDate")) {
        fillObjectMap<QDate>(container, members, type);
    } else if (type == QLatin1String("QDateTime")) {
        fillObjectMap<QDateTime>(container, members, type);
    }
}

template <typename T> void appendValues(void* container, QJsonArray& array, const QString& type)
{
    // Unlike the fill functions, container points at the list itself, not at a pointer to it.
    for (T& value : *static_cast<QList<T>*>(container))
        array.append(writtenForm(&value, type));
}

template <typename T> void appendObjects(void* container, QJsonArray& array, const QString& type)
{
    for (T* element : *static_cast<QList<T*>*>(container)) {
        // Null elements are skipped, so the array can be shorter than the list: [date, null, date]
        // gives two entries.
        if (element)
            array.append(elementForm(element, type));
    }
}

template <typename T> void writeValueMap(void* container, QJsonObject& object, const QString& type)
{
    QMap<QString, T>& map = *static_cast<QMap<QString, T>*>(container);
    // Each entry becomes a member of object named by its key.
    for (auto it = map.begin(); it != map.end(); ++it)
        toJsonValue(it.key(), &it.value(), object, type);
}

template <typename T> void writeObjectMap(void* container, QJsonObject& object, const QString& type)
{
    QMap<QString, T*>& map = *static_cast<QMap<QString, T*>*>(container);
    // Null entries are passed on and then skipped by toJsonValue's null test.
    for (auto it = map.begin(); it != map.end(); ++it)
        toJsonValue(it.key(), it.value(), object, type);
}

// A container field without a container has nothing to refill.
bool holdsContainer(void* field)
{
    // field points at the member that holds the container pointer.
    return *static_cast<void**>(field) != nullptr;
}

} // namespace

QString stringValue(QString* value)
{
    // Precondition: value is not null, since it is dereferenced without a test.
    return *value;
}

QString stringValue(qint32 value)
{
    return QString::number(value);
}

QString stringValue(qint64 value)
{
    return QString::number(value);
}

QString stringValue(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void toJsonValue(QString name, void* value, QJsonObject& output, QString type)
{
    // A null datum writes no member, so an absent optional field is left out of the JSON.
    if (!value)
        return;
    if (isModelType(type)) {
        const QJsonObject model = static_cast<RestObject*>(value)->asJsonObject();
        // Only a null name merges; an empty but non-null name inserts the model under the empty
        // key.
        if (!name.isNull()) {
            output.insert(name, model);
            return;
        }
        // Merged members overwrite output members of the same name.
        for (auto it = model.constBegin(); it != model.constEnd(); ++it)
            output.insert(it.key(), it.value());
        return;
    }
    const QJsonValue written = writtenForm(value, type);
    // A type outside the scalar table writes nothing.
    if (!written.isUndefined())
        output.insert(name, written);
}

void toJsonArray(void* value, QJsonObject& output, QString innerName, QString innerType)
{
    // A missing container writes no member, while an empty list writes an empty array.
    if (!value)
        return;
    QJsonArray array;
    if (isModelType(innerType))
        appendObjects<RestObject>(value, array, innerType);
    else if (innerType == QLatin1String("qint32"))
        appendValues<qint32>(value, array, innerType);
    else if (innerType == QLatin1String("qint64"))
        appendValues<qint64>(value, array, innerType);
    else if (innerType == QLatin1String("bool"))
        appendValues<bool>(value, array, innerType);
    else if (innerType == QLatin1String("float"))
        appendValues<float>(value, array, innerType);
    else if (innerType == QLatin1String("double"))
        appendValues<double>(value, array, innerType);
    else if (innerType == QLatin1String("QString"))
        appendObjects<QString>(value, array, innerType);
    else if (innerType == QLatin1String("QDate"))
        appendObjects<QDate>(value, array, innerType);
    else if (innerType == QLatin1String("QDateTime"))
        appendObjects<QDateTime>(value, array, innerType);
    else if (innerType == QLatin1String("QByteArray"))
        appendObjects<QByteArray>(value, array, innerType);
    // The array is inserted whatever innerType was, so an unknown element type still writes an
    // empty array.
    output.insert(innerName, array);
}

void toJsonMap(void* value, QJsonObject& output, QString innerName, QString innerType)
{
    if (!value)
        return;
    QJsonObject object;
    if (isModelType(innerType))
        writeObjectMap<RestObject>(value, object, innerType);
    else if (innerType == QLatin1String("qint32"))
        writeValueMap<qint32>(value, object, innerType);
    else if (innerType == QLatin1String("qint64"))
        writeValueMap<qint64>(value, object, innerType);
    else if (innerType == QLatin1String("bool"))
        writeValueMap<bool>(value, object, innerType);
    else if (innerType == QLatin1String("float"))
        writeValueMap<float>(value, object, innerType);
    else if (innerType == QLatin1String("double"))
        writeValueMap<double>(value, object, innerType);
    else if (innerType == QLatin1String("QString"))
        writeObjectMap<QString>(value, object, innerType);
    else if (innerType == QLatin1String("QDate"))
        writeObjectMap<QDate>(value, object, innerType);
    else if (innerType == QLatin1String("QDateTime"))
        writeObjectMap<QDateTime>(value, object, innerType);
    else if (innerType == QLatin1String("QByteArray"))
        writeObjectMap<QByteArray>(value, object, innerType);
    // Likewise an object is written for every innerType, and it is empty when the type is unknown
    // or the map has no entries.
    output.insert(innerName, object);
}

void setValue(void* value, QJsonValue obj, QString type, QString complexType)
{
    if (!value || obj.isUndefined())
        return;
    // The branches are tried in this order; a name that matches none of them changes nothing.
    if (isValueKind(type)) {
        setValueKind(value, obj, type);
    } else if (isObjectKind(type)) {
        setObjectKind(value, obj, type);
    } else if (isModelType(type)) {
        // A non-object value, null included, keeps the current model.
        if (!obj.isObject())
            return;
        // The model is made from complexType, not type: type only picks this branch, so a caller
        // must pass the model name in complexType too.
        RestObject* model = readModel(obj, complexType);
        if (!model)
            return;
        // The old model is deleted only after a new one has been read.
        RestObject** field = static_cast<RestObject**>(value);
        delete *field;
        *field = model;
    } else if (type.startsWith(QLatin1String("QList"))) {
        // A container is refilled only when there is an element type, a JSON value of matching
        // shape and an existing container; otherwise it stays as it was.
        if (!complexType.isEmpty() && obj.isArray() && holdsContainer(value))
            fillList(value, obj.toArray(), complexType);
    } else if (type.startsWith(QLatin1String("QMap"))) {
        if (!complexType.isEmpty() && obj.isObject() && holdsContainer(value))
            fillMap(value, obj.toObject(), complexType);
    }
}

} // namespace Rest
