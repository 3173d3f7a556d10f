// The REST client's value conversions by type name: query texts, values written into JSON objects, and JSON
// values read back into model fields, lists and maps.
#include "hitier/rest/restconvertresult.h"
#include "hitier/rest/resthelpers.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QMap>
#include <QtTest>

#include <memory>

using namespace Rest;

namespace {

// Wraps the text in brackets so that a bare scalar such as 2.5, null or "7" parses as a
// one-element array, since QJsonDocument::fromJson accepts only an array or an object at the top;
// the single element is returned, so "2.5" becomes "[2.5]" and yields the number 2.5.
QJsonValue jsonOf(const QByteArray& text)
{
    return QJsonDocument::fromJson("[" + text + "]").array().first();
}

// Writes one datum of the type through toJsonValue under the key "k"; undefined when nothing was written.
QJsonValue written(const QString& type, const QVariant& datum)
{
    // The object starts empty, so whether it contains "k" afterwards shows whether toJsonValue
    // wrote anything at all.
    QJsonObject output;
    // The type name "long" shares the qint32 branch: the variable is a qint32, but the name passed
    // along is "long", which the table expects toJsonValue to ignore.
    if (type == QLatin1String("qint32") || type == QLatin1String("long")) {
        qint32 value = datum.toInt();
        toJsonValue(QStringLiteral("k"), &value, output, type);
    } else if (type == QLatin1String("qint64")) {
        qint64 value = datum.toLongLong();
        toJsonValue(QStringLiteral("k"), &value, output, type);
    } else if (type == QLatin1String("bool")) {
        bool value = datum.toBool();
        toJsonValue(QStringLiteral("k"), &value, output, type);
    } else if (type == QLatin1String("float")) {
        float value = datum.toFloat();
        toJsonValue(QStringLiteral("k"), &value, output, type);
    } else if (type == QLatin1String("double")) {
        double value = datum.toDouble();
        toJsonValue(QStringLiteral("k"), &value, output, type);
    } else if (type == QLatin1String("QString")) {
        QString value = datum.toString();
        toJsonValue(QStringLiteral("k"), &value, output, type);
    } else if (type == QLatin1String("QDate")) {
        QDate value = datum.toDate();
        toJsonValue(QStringLiteral("k"), &value, output, type);
    } else if (type == QLatin1String("QDateTime")) {
        QDateTime value = datum.toDateTime();
        toJsonValue(QStringLiteral("k"), &value, output, type);
    } else if (type == QLatin1String("QByteArray")) {
        QByteArray value = datum.toByteArray();
        toJsonValue(QStringLiteral("k"), &value, output, type);
    }
    // Undefined marks "nothing written", which keeps it apart from a written JSON null.
    return output.contains(QStringLiteral("k")) ? output.value(QStringLiteral("k")) : QJsonValue(QJsonValue::Undefined);
}

// Reads a JSON value through setValue into a field of the type that starts at its initial value; the field's
// value afterwards as a variant.
QVariant readScalar(const QString& type, const QJsonValue& json)
{
    // Every field starts at 99 (or true for bool), so a read that leaves the field untouched is
    // told apart from one that resets it to 0 or false.
    if (type == QLatin1String("qint32")) {
        qint32 value = 99;
        // The empty last argument passes no element type, since a scalar has none.
        setValue(&value, json, type, QString());
        return value;
    }
    if (type == QLatin1String("qint64")) {
        qint64 value = 99;
        setValue(&value, json, type, QString());
        return value;
    }
    if (type == QLatin1String("bool")) {
        bool value = true;
        setValue(&value, json, type, QString());
        return value;
    }
    if (type == QLatin1String("float")) {
        float value = 99;
        setValue(&value, json, type, QString());
        return value;
    }
    // Any other type name, "double" in the table, falls through to a double field.
    double value = 99;
    setValue(&value, json, type, QString());
    return value;
}

} // namespace

// Each private slot is one Qt Test function; a slot ending in _data supplies the rows for the test
// function of the same name, which reads them with QFETCH.
class TestRestHelpers : public QObject
{
    Q_OBJECT

private slots:
    void queryTexts();
    void writeScalars_data();
    void writeScalars();
    void writeNothingWithoutValue();
    void writeModels();
    void readScalars_data();
    void readScalars();
    void readTextKeepsItsStringObject();
    void readOwnedObjects();
    void readModelField();
    void lists();
    void maps();
};

// stringValue takes a string by pointer and returns it unchanged, with no escaping of the space,
// slash or umlaut; integers come out in signed decimal, including a qint64 beyond the qint32
// range, and bools as true and false.
void TestRestHelpers::queryTexts()
{
    QString text = QStringLiteral("a b/ä");
    QCOMPARE(stringValue(&text), text);
    QCOMPARE(stringValue(qint32(-15)), QStringLiteral("-15"));
    QCOMPARE(stringValue(qint64(276000300000001)), QStringLiteral("276000300000001"));
    QCOMPARE(stringValue(true), QStringLiteral("true"));
    QCOMPARE(stringValue(false), QStringLiteral("false"));
}

void TestRestHelpers::writeScalars_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("datum");
    QTest::addColumn<QByteArray>("json"); // empty: nothing written

    QTest::newRow("qint32") << "qint32" << QVariant(3) << QByteArray("3");
    // An unknown type name is expected to write nothing, so the json column stays empty.
    QTest::newRow("unknown type name") << "long" << QVariant(3) << QByteArray();
    QTest::newRow("qint64") << "qint64" << QVariant(qint64(276000300000001)) << QByteArray("276000300000001");
    QTest::newRow("bool") << "bool" << QVariant(false) << QByteArray("false");
    // 0.1 has no exact float form, so the float widened to double reads 0.10000000149011612, and
    // that is the number the JSON holds.
    QTest::newRow("float widened") << "float" << QVariant(0.1f) << QByteArray("0.10000000149011612");
    QTest::newRow("double") << "double" << QVariant(2.5) << QByteArray("2.5");
    QTest::newRow("text") << "QString" << QVariant(QStringLiteral("Kälbchen")) << QByteArray("\"Kälbchen\"");
    QTest::newRow("date") << "QDate" << QVariant(QDate(2024, 3, 5)) << QByteArray("\"2024-03-05\"");
    // A UTC date-time is written in ISO form with the Z suffix.
    QTest::newRow("date-time") << "QDateTime" << QVariant(QDateTime(QDate(2024, 3, 5), QTime(6, 7, 8), Qt::UTC))
                               << QByteArray("\"2024-03-05T06:07:08Z\"");
    // Bytes go out as base64 text: three bytes fill four characters with no padding, while the two
    // bytes of the next row need one '='.
    QTest::newRow("bytes in padded base64")
        << "QByteArray" << QVariant(QByteArray("\x00\xff\x10", 3)) << QByteArray("\"AP8Q\"");
    QTest::newRow("bytes padded") << "QByteArray" << QVariant(QByteArray("ab")) << QByteArray("\"YWI=\"");
}

void TestRestHelpers::writeScalars()
{
    QFETCH(QString, type);
    QFETCH(QVariant, datum);
    QFETCH(QByteArray, json);
    // An empty json column means nothing should have been written, so the value must then be
    // undefined.
    const QJsonValue value = written(type, datum);
    if (json.isEmpty())
        QVERIFY(value.isUndefined());
    else
        QCOMPARE(value, jsonOf(json));
}

// Null pointers for a value, a list and a map leave the existing "k" alone and add no "list" or
// "map" key.
void TestRestHelpers::writeNothingWithoutValue()
{
    QJsonObject output{{"k", 1}};
    toJsonValue(QStringLiteral("k"), nullptr, output, QStringLiteral("qint32"));
    toJsonArray(nullptr, output, QStringLiteral("list"), QStringLiteral("qint32"));
    toJsonMap(nullptr, output, QStringLiteral("map"), QStringLiteral("qint32"));
    QCOMPARE(output, (QJsonObject{{"k", 1}}));
}

void TestRestHelpers::writeModels()
{
    RestConvertResult model;
    model.setSchwere(3);
    // The setter takes a heap string by pointer.
    model.setAlphaForm(new QString(QStringLiteral("DE 01")));

    QJsonObject nested{{"Schwere", 1}};
    // The model is written as a nested object under "result", and only its two set members appear
    // in it; the outer "Schwere" keeps its own value.
    toJsonValue(QStringLiteral("result"), &model, nested, QStringLiteral("RestConvertResult"));
    QCOMPARE(nested, (QJsonObject{{"Schwere", 1}, {"result", QJsonObject{{"Schwere", 3}, {"AlphaForm", "DE 01"}}}}));

    // Without a name (a null text, not an empty one) the members join the object, replacing those of that name.
    QJsonObject merged{{"Schwere", 1}, {"other", true}};
    toJsonValue(QString(), &model, merged, QStringLiteral("RestConvertResult"));
    QCOMPARE(merged, (QJsonObject{{"Schwere", 3}, {"AlphaForm", "DE 01"}, {"other", true}}));
}

void TestRestHelpers::readScalars_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("qint32 integer") << "qint32" << QByteArray("7") << QVariant(qint32(7));
    // qint32 reads are strict: a fraction, a text, null, or 3000000000 (above the qint32 maximum
    // of 2147483647) all give 0 and never keep the starting 99.
    QTest::newRow("qint32 fraction") << "qint32" << QByteArray("2.5") << QVariant(qint32(0));
    QTest::newRow("qint32 text") << "qint32" << QByteArray("\"7\"") << QVariant(qint32(0));
    QTest::newRow("qint32 out of range") << "qint32" << QByteArray("3000000000") << QVariant(qint32(0));
    QTest::newRow("qint32 null") << "qint32" << QByteArray("null") << QVariant(qint32(0));
    QTest::newRow("qint64 integer") << "qint64" << QByteArray("7") << QVariant(qint64(7));
    // qint64 reads are lenient: a decimal text is parsed, 2.5 rounds to 3 and true reads as 1,
    // while "7a", an array or 1e300 (far beyond the roughly 9.2e18 a qint64 can hold) give 0.
    QTest::newRow("qint64 text") << "qint64" << QByteArray("\"7\"") << QVariant(qint64(7));
    QTest::newRow("qint64 other text") << "qint64" << QByteArray("\"7a\"") << QVariant(qint64(0));
    QTest::newRow("qint64 rounds") << "qint64" << QByteArray("2.5") << QVariant(qint64(3));
    QTest::newRow("qint64 true") << "qint64" << QByteArray("true") << QVariant(qint64(1));
    QTest::newRow("qint64 array") << "qint64" << QByteArray("[1]") << QVariant(qint64(0));
    QTest::newRow("qint64 beyond range") << "qint64" << QByteArray("1e300") << QVariant(qint64(0));
    // bool and double accept only their own JSON type; a text gives false or 0.0.
    QTest::newRow("bool true") << "bool" << QByteArray("true") << QVariant(true);
    QTest::newRow("bool text") << "bool" << QByteArray("\"true\"") << QVariant(false);
    QTest::newRow("float") << "float" << QByteArray("0.5") << QVariant(0.5f);
    QTest::newRow("double text") << "double" << QByteArray("\"1.5\"") << QVariant(0.0);
}

void TestRestHelpers::readScalars()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, json);
    QFETCH(QVariant, expected);
    QCOMPARE(readScalar(type, jsonOf(json)), expected);
    // An undefined value leaves the field at its value before.
    const QVariant before = type == QLatin1String("bool") ? QVariant(true) : QVariant(99);
    // The compare goes through toString because the expected 99 is an int variant while the field
    // may be a qint64, float or double, and all of them print as "99".
    QCOMPARE(readScalar(type, QJsonValue(QJsonValue::Undefined)).toString(), before.toString());
}

void TestRestHelpers::readTextKeepsItsStringObject()
{
    // The unique_ptr frees the string even if a QCOMPARE returns early; held is the address the
    // field must keep pointing to.
    auto field = std::make_unique<QString>(QStringLiteral("before"));
    QString* held = field.get();
    QString* pointer = held;
    const QString type = QStringLiteral("QString");

    // A QString field is written in place through the existing pointer, never replaced: text sets
    // it, undefined leaves it, and a number or null clears it to empty.
    setValue(&pointer, QJsonValue(QStringLiteral("Kalb")), type, type);
    QCOMPARE(pointer, held);
    QCOMPARE(*held, QStringLiteral("Kalb"));
    setValue(&pointer, QJsonValue(QJsonValue::Undefined), type, type);
    QCOMPARE(*held, QStringLiteral("Kalb"));
    setValue(&pointer, QJsonValue(5), type, type);
    QVERIFY(held->isEmpty());
    // A non-empty value is set first so that the following null is seen to clear it.
    setValue(&pointer, QJsonValue(QStringLiteral("again")), type, type);
    setValue(&pointer, QJsonValue(QJsonValue::Null), type, type);
    QVERIFY(held->isEmpty());
    QCOMPARE(pointer, held);

    // A field that holds no string gets one, which its owner releases like its own.
    QString* none = nullptr;
    setValue(&none, QJsonValue(QStringLiteral("new")), type, type);
    QVERIFY(none);
    QCOMPARE(*none, QStringLiteral("new"));
    // The string allocated by setValue belongs to the test from here on.
    delete none;
}

void TestRestHelpers::readOwnedObjects()
{
    // For a QDate field an ISO text replaces the value, a text in another form such as
    // "05.03.2024" leaves an invalid date in the same object, and null resets the pointer.
    QDate* date = new QDate(2000, 1, 1);
    setValue(&date, QJsonValue(QStringLiteral("2024-03-05")), QStringLiteral("QDate"), QString());
    QCOMPARE(*date, QDate(2024, 3, 5));
    setValue(&date, QJsonValue(QStringLiteral("05.03.2024")), QStringLiteral("QDate"), QString());
    QVERIFY(date && !date->isValid());
    setValue(&date, QJsonValue(QJsonValue::Null), QStringLiteral("QDate"), QString());
    // After null the field holds no object, so nothing is left for the test to delete.
    QCOMPARE(date, nullptr);

    QDateTime* moment = nullptr;
    // An empty QDateTime field gets a new object parsed from the ISO text, which the test then
    // deletes.
    setValue(&moment, QJsonValue(QStringLiteral("2024-03-05T06:07:08Z")), QStringLiteral("QDateTime"), QString());
    QCOMPARE(*moment, QDateTime(QDate(2024, 3, 5), QTime(6, 7, 8), Qt::UTC));
    delete moment;

    QByteArray* bytes = nullptr;
    // The explicit length of 8 keeps the embedded zero byte; the round trip through toJsonValue's
    // base64 text and back through setValue must restore every byte.
    QByteArray original("\x00\xff\x10 text", 8);
    QJsonObject output;
    toJsonValue(QStringLiteral("b"), &original, output, QStringLiteral("QByteArray"));
    setValue(&bytes, output.value(QStringLiteral("b")), QStringLiteral("QByteArray"), QString());
    QCOMPARE(*bytes, original);
    delete bytes;
}

void TestRestHelpers::readModelField()
{
    RestObject* field = new RestConvertResult();
    RestObject* before = field;
    const QJsonValue object(QJsonObject{{"AlphaForm", "DE 1"}});

    // A model field of a known type gets a new object filled from the JSON object.
    setValue(&field, object, QStringLiteral("RestConvertResult"), QStringLiteral("RestConvertResult"));
    QVERIFY(field != before); // the old model was deleted and replaced
    QCOMPARE(*static_cast<RestConvertResult*>(field)->getAlphaForm(), QStringLiteral("DE 1"));

    RestObject* kept = field;
    // An unknown type name and a value that is no object each leave the field on the same model.
    setValue(&field, object, QStringLiteral("RestUnknown"), QStringLiteral("RestUnknown"));
    setValue(&field, QJsonValue(QJsonArray{1}), QStringLiteral("RestConvertResult"),
             QStringLiteral("RestConvertResult"));
    QCOMPARE(field, kept);
    delete field;
}

void TestRestHelpers::lists()
{
    // The list starts with 5 to show that reading replaces the content rather than appending: [1,
    // 2.5, "x"] becomes {1, 0, 0} under the qint32 rules of readScalars.
    QList<qint32> numbers{5};
    QList<qint32>* numbersField = &numbers;
    setValue(&numbersField, jsonOf("[1, 2.5, \"x\"]"), QStringLiteral("QList"), QStringLiteral("qint32"));
    QCOMPARE(numbers, (QList<qint32>{1, 0, 0}));
    // No element type, another element type or a value that is no array: nothing changes.
    setValue(&numbersField, jsonOf("[7]"), QStringLiteral("QList"), QString());
    setValue(&numbersField, jsonOf("[7]"), QStringLiteral("QList"), QStringLiteral("long"));
    setValue(&numbersField, jsonOf("{\"a\": 7}"), QStringLiteral("QList"), QStringLiteral("qint32"));
    QCOMPARE(numbers, (QList<qint32>{1, 0, 0}));

    QList<QString*> texts{new QString(QStringLiteral("old"))};
    QList<QString*>* textsField = &texts;
    // Null and 3 both become empty strings, not null pointers, so every element can be
    // dereferenced.
    setValue(&textsField, jsonOf("[\"a\", null, 3]"), QStringLiteral("QList"), QStringLiteral("QString"));
    QCOMPARE(texts.size(), 3);
    QCOMPARE(*texts.at(0), QStringLiteral("a"));
    QVERIFY(texts.at(1)->isEmpty());
    QVERIFY(texts.at(2)->isEmpty());
    QJsonObject written;
    toJsonArray(&texts, written, QStringLiteral("texts"), QStringLiteral("QString"));
    // Empty strings are written back as "", not left out.
    QCOMPARE(written.value(QStringLiteral("texts")), jsonOf("[\"a\", \"\", \"\"]"));
    qDeleteAll(texts);

    QList<QDate*> dates;
    QList<QDate*>* datesField = &dates;
    // A null date element stays in the list as a null pointer.
    setValue(&datesField, jsonOf("[\"2024-03-05\", null]"), QStringLiteral("QList"), QStringLiteral("QDate"));
    QCOMPARE(dates.size(), 2);
    QCOMPARE(*dates.at(0), QDate(2024, 3, 5));
    QCOMPARE(dates.at(1), nullptr);
    written = QJsonObject();
    toJsonArray(&dates, written, QStringLiteral("dates"), QStringLiteral("QDate"));
    QCOMPARE(written.value(QStringLiteral("dates")), jsonOf("[\"2024-03-05\"]")); // null elements are left out
    qDeleteAll(dates);

    QList<RestObject*> models;
    QList<RestObject*>* modelsField = &models;
    // The number 2 is no object, yet it still gives an element: an unset model.
    setValue(&modelsField, jsonOf("[{\"Input\": \"1\"}, 2]"), QStringLiteral("QList"),
             QStringLiteral("RestConvertResult"));
    QCOMPARE(models.size(), 2);
    QCOMPARE(*static_cast<RestConvertResult*>(models.at(0))->getInput(), QStringLiteral("1"));
    QVERIFY(!models.at(1)->isSet()); // an element that is no object reads as an empty one
    // With an unknown element type the list is emptied rather than left alone.
    setValue(&modelsField, jsonOf("[{}]"), QStringLiteral("QList"), QStringLiteral("RestUnknown"));
    QVERIFY(models.isEmpty());

    QList<qint32> none;
    written = QJsonObject();
    // An empty list and a list of an unknown element type both write an empty array under their
    // key, unlike a null list pointer, which writes nothing.
    toJsonArray(&none, written, QStringLiteral("empty"), QStringLiteral("qint32"));
    toJsonArray(&numbers, written, QStringLiteral("unknown"), QStringLiteral("long"));
    QCOMPARE(written, (QJsonObject{{"empty", QJsonArray()}, {"unknown", QJsonArray()}}));
}

void TestRestHelpers::maps()
{
    QMap<QString, qint32> numbers{{"b", 1}, {"a", 2}};
    QJsonObject written;
    // Map entries become the members of a nested object under the given key.
    toJsonMap(&numbers, written, QStringLiteral("m"), QStringLiteral("qint32"));
    QCOMPARE(written, (QJsonObject{{"m", QJsonObject{{"a", 2}, {"b", 1}}}}));

    QMap<QString, qint32>* numbersField = &numbers;
    // Reading replaces the whole map, so "a" and "b" disappear; "4" is a text and reads as 0 under
    // the qint32 rules.
    setValue(&numbersField, jsonOf("{\"x\": 3, \"y\": \"4\"}"), QStringLiteral("QMap"), QStringLiteral("qint32"));
    QCOMPARE(numbers, (QMap<QString, qint32>{{"x", 3}, {"y", 0}}));

    QMap<QString, QString*> texts;
    QMap<QString, QString*>* textsField = &texts;
    // A null map value becomes an empty string, not a null pointer.
    setValue(&textsField, jsonOf("{\"k\": \"v\", \"n\": null}"), QStringLiteral("QMap"), QStringLiteral("QString"));
    QCOMPARE(*texts.value(QStringLiteral("k")), QStringLiteral("v"));
    QVERIFY(texts.value(QStringLiteral("n"))->isEmpty());
    qDeleteAll(texts);

    QMap<QString, RestObject*> models;
    QMap<QString, RestObject*>* modelsField = &models;
    setValue(&modelsField, jsonOf("{\"one\": {\"Input\": \"1\"}}"), QStringLiteral("QMap"),
             QStringLiteral("RestConvertResult"));
    QCOMPARE(*static_cast<RestConvertResult*>(models.value(QStringLiteral("one")))->getInput(), QStringLiteral("1"));
    // Unlike a list, a map of an unknown type keeps each key but holds a null pointer under it,
    // and the earlier "one" is gone.
    setValue(&modelsField, jsonOf("{\"two\": {}}"), QStringLiteral("QMap"), QStringLiteral("RestUnknown"));
    QCOMPARE(models.keys(), QStringList{QStringLiteral("two")});
    QCOMPARE(models.value(QStringLiteral("two")), nullptr);
}

QTEST_GUILESS_MAIN(TestRestHelpers)
#include "tst_resthelpers.moc"
