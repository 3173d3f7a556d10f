/*
 * Exercises the JsonTools helpers under Qt Test: typed member getters and the text of their failed
 * checks, number construction, schema loading, schema-validated reading of files and of in-memory
 * text, validated writing, and the limits on nesting depth, text size, file kind and ambiguous
 * content. WarningCapture swaps in a message handler that records every message into one shared
 * list, and each test compares that list with the exact warnings it expects. init checks the
 * temporary directory and clears the list before each test function. Each data function builds
 * rows that the matching test reads through QFETCH, and main registers the resources before the
 * run.
 */
#include "model/jsontools.h"
#include "model/schemanames.h"
#include "support/filecontent.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace {

// Only warnings whose context category equals this string count as expected output; anything else
// is recorded with a marker prefix.
const char* const jsonToolsCategory = "tevnet.qvSynchronizer.qvtools.jsontools";

// Collects the warnings of the JSON tools' category while it lives.
class WarningCapture
{
public:
    // qInstallMessageHandler returns the handler it replaces, and the destructor puts that one
    // back, so a capture must live on the stack for exactly the span it observes.
    WarningCapture() { previous = qInstallMessageHandler(&WarningCapture::handle); }
    ~WarningCapture() { qInstallMessageHandler(previous); }

    // The function-local static list outlives every capture and every test, and the capture never
    // clears it; init and the tests that check several calls in a row clear it themselves.
    static QStringList& messages()
    {
        static QStringList collected;
        return collected;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // Messages of any other type or category are still recorded, with a prefix, so a stray
        // message makes the list comparison fail instead of vanishing.
        if (type == QtWarningMsg && context.category && qstrcmp(context.category, jsonToolsCategory) == 0)
            messages().append(message);
        else
            messages().append(QStringLiteral("unexpected: ") + message);
    }

    QtMessageHandler previous = nullptr;
};

// Runs the call and returns the what() text of a std::runtime_error it throws; an empty string
// means nothing of that type was thrown. Other exception types pass through.
QString assertionText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// Uses the length-taking Parse overload, so the bytes need no terminating zero. Parse errors are
// not checked here; callers check HasParseError or the shape of the result.
rapidjson::Document parsed(const QByteArray& json)
{
    rapidjson::Document document;
    document.Parse(json.constData(), static_cast<std::size_t>(json.size()));
    return document;
}

// A plain Writer emits no whitespace, so a null value comes out as exactly "null" and numbers as
// their bare digits, which the makeNumber rows compare against.
QString written(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return QString::fromUtf8(buffer.GetString());
}

} // namespace

class TestJsonTools : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void getters_data();
    void getters();
    void getStringOfMissingMemberIsNull();
    void getStringOfArrayElement();
    void assertionTextNamesFileAndLine();

    void makeNumber_data();
    void makeNumber();

    void loadSchemaOfEmbeddedSchema();
    void loadSchemaFailures_data();
    void loadSchemaFailures();

    void loadValidatedAcceptsValidFile();
    void loadValidatedFailures_data();
    void loadValidatedFailures();
    void loadValidatedKeepsDocumentOnFailure();

    void writeValidatedWritesValidValue();
    void writeValidatedStopsAtFirstViolation();
    void writeValidatedWithMissingSchemaWritesNothing();

    void deepNestingFailsCleanly();
    void deepNestingThroughValidatingReader_data();
    void deepNestingThroughValidatingReader();

    void refusedTexts_data();
    void refusedTexts();
    void firstFaultIsReported_data();
    void firstFaultIsReported();

    void parseRefusesTextAboveLimit();
    void loadValidatedRefusesFileAboveLimit();
    void eachFileHasItsOwnCap();
    void loadValidatedRefusesOtherThanRegularFiles_data();
    void loadValidatedRefusesOtherThanRegularFiles();

private:
    // Created once per test object and removed with it; rows that reuse a file name overwrite the
    // previous row's file.
    QTemporaryDir dir;
};

void TestJsonTools::init()
{
    QVERIFY(dir.isValid());
    WarningCapture::messages().clear();
}

void TestJsonTools::getters_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("getter");
    QTest::addColumn<QVariant>("expected");
    // Holds the check expression the getter is expected to report; an empty value means the getter
    // must return normally.
    QTest::addColumn<QString>("condition"); // empty: no exception

    // These are the check expressions expected inside the assertion text when a number lacks the
    // flag for the requested type.
    const QString uintFlag = QStringLiteral("data_.f.flags & kUintFlag");
    const QString intFlag = QStringLiteral("data_.f.flags & kIntFlag");
    const QString int64Flag = QStringLiteral("data_.f.flags & kInt64Flag");
    const QString uint64Flag = QStringLiteral("data_.f.flags & kUint64Flag");

    QTest::newRow("uint value") << QByteArray(R"({"a":5})") << "uint" << QVariant(5u) << QString();
    // A missing member and a null member both yield zero instead of throwing.
    QTest::newRow("uint missing") << QByteArray(R"({"b":5})") << "uint" << QVariant(0u) << QString();
    QTest::newRow("uint null") << QByteArray(R"({"a":null})") << "uint" << QVariant(0u) << QString();
    QTest::newRow("uint largest") << QByteArray(R"({"a":4294967295})") << "uint" << QVariant(4294967295u) << QString();
    // With a repeated name the first member's value is returned: 1, not 2.
    QTest::newRow("uint first of duplicates") << QByteArray(R"({"a":1,"a":2})") << "uint" << QVariant(1u) << QString();
    QTest::newRow("uint negative") << QByteArray(R"({"a":-1})") << "uint" << QVariant() << uintFlag;
    QTest::newRow("uint too large") << QByteArray(R"({"a":4294967296})") << "uint" << QVariant() << uintFlag;
    // 5.0 and 1e3 are parsed as doubles, so they lack the integer flag even though their values
    // are whole.
    QTest::newRow("uint fraction") << QByteArray(R"({"a":5.0})") << "uint" << QVariant() << uintFlag;
    QTest::newRow("uint exponent") << QByteArray(R"({"a":1e3})") << "uint" << QVariant() << uintFlag;
    QTest::newRow("uint string") << QByteArray(R"({"a":"5"})") << "uint" << QVariant() << uintFlag;
    // A root that is not an object fails the object check before any member lookup.
    QTest::newRow("uint on array") << QByteArray(R"([5])") << "uint" << QVariant() << "IsObject()";

    // Written as a subtraction because the literal 2147483648 does not fit in int before negation.
    QTest::newRow("int smallest") << QByteArray(R"({"a":-2147483648})") << "int" << QVariant(-2147483647 - 1)
                                  << QString();
    QTest::newRow("int null") << QByteArray(R"({"a":null})") << "int" << QVariant(0) << QString();
    QTest::newRow("int too large") << QByteArray(R"({"a":2147483648})") << "int" << QVariant() << intFlag;
    QTest::newRow("int bool") << QByteArray(R"({"a":true})") << "int" << QVariant() << intFlag;

    QTest::newRow("int64 smallest") << QByteArray(R"({"a":-9223372036854775808})") << "int64"
                                    << QVariant(std::numeric_limits<qint64>::min()) << QString();
    QTest::newRow("int64 missing") << QByteArray(R"({})") << "int64" << QVariant(qint64(0)) << QString();
    QTest::newRow("int64 too large") << QByteArray(R"({"a":9223372036854775808})") << "int64" << QVariant()
                                     << int64Flag;
    QTest::newRow("int64 fraction") << QByteArray(R"({"a":-1.5})") << "int64" << QVariant() << int64Flag;

    QTest::newRow("uint64 largest") << QByteArray(R"({"a":18446744073709551615})") << "uint64"
                                    << QVariant(std::numeric_limits<quint64>::max()) << QString();
    QTest::newRow("uint64 national id") << QByteArray(R"({"a":276000300000001})") << "uint64"
                                        << QVariant(quint64(276000300000001ull)) << QString();
    QTest::newRow("uint64 null") << QByteArray(R"({"a":null})") << "uint64" << QVariant(quint64(0)) << QString();
    QTest::newRow("uint64 negative") << QByteArray(R"({"a":-1})") << "uint64" << QVariant() << uint64Flag;
    QTest::newRow("uint64 string") << QByteArray(R"({"a":"276000300000001"})") << "uint64" << QVariant() << uint64Flag;

    QTest::newRow("bool true") << QByteArray(R"({"a":true})") << "bool" << QVariant(true) << QString();
    QTest::newRow("bool false") << QByteArray(R"({"a":false})") << "bool" << QVariant(false) << QString();
    QTest::newRow("bool null") << QByteArray(R"({"a":null})") << "bool" << QVariant(false) << QString();
    QTest::newRow("bool number") << QByteArray(R"({"a":0})") << "bool" << QVariant() << "IsBool()";
    QTest::newRow("bool on string") << QByteArray(R"("a")") << "bool" << QVariant() << "IsObject()";

    QTest::newRow("string umlauts") << QByteArray(R"({"a":"Müller Öß"})") << "string"
                                    << QVariant(QStringLiteral("M\u00fcller \u00d6\u00df")) << QString();
    // The result stops at the escaped zero, so only "ab" is expected and "cd" is dropped.
    QTest::newRow("string ends at NUL") << QByteArray(R"({"a":"ab\u0000cd"})") << "string"
                                        << QVariant(QStringLiteral("ab")) << QString();
    QTest::newRow("string number") << QByteArray(R"({"a":7})") << "string" << QVariant() << "IsString()";
    QTest::newRow("string object") << QByteArray(R"({"a":{}})") << "string" << QVariant() << "IsString()";
    QTest::newRow("string on null") << QByteArray(R"(null)") << "string" << QVariant() << "IsObject()";
}

void TestJsonTools::getters()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, getter);
    QFETCH(QVariant, expected);
    QFETCH(QString, condition);

    const rapidjson::Document document = parsed(json);
    // Checked first so that any failure below can only come from the getter.
    QVERIFY(!document.HasParseError());
    QVariant result;
    // On a throw the assignment never happens, so result stays an invalid QVariant, which the
    // failing branch checks.
    const QString error = assertionText([&] {
        if (getter == "uint")
            result = JsonTools::getUint(document, "a");
        else if (getter == "int")
            result = JsonTools::getInt(document, "a");
        else if (getter == "int64")
            result = JsonTools::getInt64(document, "a");
        else if (getter == "uint64")
            result = JsonTools::getUint64(document, "a");
        else if (getter == "bool")
            result = JsonTools::getBool(document, "a");
        else
            result = JsonTools::getString(document, "a");
    });

    if (condition.isEmpty()) {
        QCOMPARE(error, QString());
        QCOMPARE(result, expected);
    } else {
        // Only the prefix up to "; file: " is compared, because the header path and line number
        // that follow depend on the RapidJSON build.
        QVERIFY2(error.startsWith(QStringLiteral("assertion failed: ") + condition + QStringLiteral("; file: ")),
                 qPrintable(error));
        QVERIFY(!result.isValid());
    }
}

void TestJsonTools::getStringOfMissingMemberIsNull()
{
    const rapidjson::Document document = parsed(R"({"a":null,"c":""})");
    // A null member and a missing member both give a null QString, while an empty string gives an
    // empty but non-null QString.
    QVERIFY(JsonTools::getString(document, "a").isNull());
    QVERIFY(JsonTools::getString(document, "b").isNull());
    QVERIFY(!JsonTools::getString(document, "c").isNull());
}

void TestJsonTools::getStringOfArrayElement()
{
    const rapidjson::Document document = parsed(R"([{"name":"Berta"},{"name":"Clara"},{}])");
    QStringList names;
    // getString takes the array iterator directly; the third element has no "name", so it yields a
    // null QString, which compares equal to QString() in the list.
    for (auto element = document.Begin(); element != document.End(); ++element)
        names << JsonTools::getString(element, "name");
    QCOMPARE(names, QStringList({"Berta", "Clara", QString()}));
}

// The text names the failed check, the RapidJSON header that holds it and a line; the line is not fixed here.
void TestJsonTools::assertionTextNamesFileAndLine()
{
    const rapidjson::Document document = parsed(R"({"a":"x"})");
    const QString error = assertionText([&] { JsonTools::getBool(document, "a"); });
    // Anchored at both ends, so nothing may precede the text or follow the line number.
    const QRegularExpression form(
        QStringLiteral("^assertion failed: IsBool\\(\\); file: .*rapidjson/document\\.h; line: [0-9]+$"));
    QVERIFY2(form.match(error).hasMatch(), qPrintable(error));
}

void TestJsonTools::makeNumber_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    // Zero of every integer type is written as JSON null rather than 0.
    for (const char* type : {"qint64", "quint64", "int", "uint", "long", "ulong"})
        QTest::addRow("%s zero", type) << type << "0"
                                       << "null";
    QTest::newRow("qint64 -1") << "qint64"
                               << "-1"
                               << "-1";
    QTest::newRow("qint64 smallest") << "qint64"
                                     << "-9223372036854775808"
                                     << "-9223372036854775808";
    QTest::newRow("quint64 largest") << "quint64"
                                     << "18446744073709551615"
                                     << "18446744073709551615";
    QTest::newRow("quint64 national id") << "quint64"
                                         << "276000300000001"
                                         << "276000300000001";
    QTest::newRow("int -5") << "int"
                            << "-5"
                            << "-5";
    QTest::newRow("uint largest") << "uint"
                                  << "4294967295"
                                  << "4294967295";
    QTest::newRow("long -7") << "long"
                             << "-7"
                             << "-7";
    QTest::newRow("ulong largest") << "ulong"
                                   << "18446744073709551615"
                                   << "18446744073709551615";
}

void TestJsonTools::makeNumber()
{
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(QString, expected);

    rapidjson::Value number;
    if (type == "qint64")
        number = JsonTools::makeNumber(qint64(value.toLongLong()));
    else if (type == "quint64")
        number = JsonTools::makeNumber(quint64(value.toULongLong()));
    else if (type == "int")
        number = JsonTools::makeNumber(value.toInt());
    else if (type == "uint")
        number = JsonTools::makeNumber(value.toUInt());
    else if (type == "long")
        number = JsonTools::makeNumber(static_cast<long>(value.toLongLong()));
    else
        number = JsonTools::makeNumber(static_cast<unsigned long>(value.toULongLong()));

    // The written text must match digit for digit; e.g. the largest quint64 must stay
    // 18446744073709551615, not a rounded double.
    QCOMPARE(written(number), expected);
    QCOMPARE(number.IsNull(), expected == "null");
    // A negative result must answer IsInt64 and any other non-null result IsUint64;
    // 18446744073709551615, for instance, is representable only as uint64.
    QVERIFY(number.IsNull() || (expected.startsWith('-') ? number.IsInt64() : number.IsUint64()));
}

void TestJsonTools::loadSchemaOfEmbeddedSchema()
{
    WarningCapture capture;
    rapidjson::Document schema;
    // test_id_list must load as an object whose "type" is "array"; a successful load emits no
    // warnings at all.
    QVERIFY(JsonTools::loadSchema("test_id_list", schema));
    QVERIFY(schema.IsObject());
    QCOMPARE(JsonTools::getString(schema, "type"), QStringLiteral("array"));
    QCOMPARE(WarningCapture::messages(), QStringList());
}

void TestJsonTools::loadSchemaFailures_data()
{
    QTest::addColumn<QString>("schemaName");
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("no such resource") << QString::fromStdString(SchemaNames::qvSchemaImpRating)
                                      << QStringList{
                                             "Failed to load json from file \":/resources/qv_schema_imp_rating.json\""};
    // After the trailing comma the parser misses a member name at the closing brace; the context starts 20
    // bytes before it and runs to the end of the text.
    QTest::newRow("syntax error") << "test_broken"
                                  << QStringList{"RapidJson failed to parse the document:", "Parse error:  4",
                                                 "Near:  \" {\\\"type\\\": \\\"integer\\\",}}}\\n\""};
}

void TestJsonTools::loadSchemaFailures()
{
    QFETCH(QString, schemaName);
    QFETCH(QStringList, warnings);

    WarningCapture capture;
    rapidjson::Document schema;
    // loadSchema reports failure by returning false, with the cause given only in the warnings
    // compared next.
    QVERIFY(!JsonTools::loadSchema(schemaName.toStdString(), schema));
    QCOMPARE(WarningCapture::messages(), warnings);
}

void TestJsonTools::loadValidatedAcceptsValidFile()
{
    const QString path = dir.filePath("valid.json");
    // The u8 raw literal keeps the umlaut as UTF-8 bytes in the file.
    QVERIFY(writeFile(path, u8R"({"animals": [{"id": 1, "name": "Berta", "note": "Kälbchen"}, {"id": 2}]})"));

    WarningCapture capture;
    rapidjson::Document document;
    // QFile::encodeName yields the path in the local file-name encoding, which the std::string
    // overload receives.
    QVERIFY(JsonTools::loadValidated(QFile::encodeName(path).toStdString(), "test_animals", document));
    QCOMPARE(WarningCapture::messages(), QStringList());
    QVERIFY(document.IsObject());
    QCOMPARE(document["animals"].Size(), 2u);
    QCOMPARE(JsonTools::getString(document["animals"][0], "name"), QStringLiteral("Berta"));
}

void TestJsonTools::loadValidatedFailures_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("schemaName");
    QTest::addColumn<QStringList>("warnings");

    // Code 16 means the validator, acting as the parse handler, stopped the parse. In "required
    // member missing", {"herd": []} is cut at offset 11, its closing brace, where the required
    // check runs; in "wrong root type" the cut is at offset 0, the opening bracket.
    const QString handlerError =
        QStringLiteral("Json parse error: 16 Terminate parsing due to Handler error. offset: %1");

    // Offset 31 is where the rejected 0 begins in {"animals": [{"id": 1}, {"id": 0}]}.
    QTest::newRow("value below minimum") << QByteArray(R"({"animals": [{"id": 1}, {"id": 0}]})") << "test_animals"
                                         << QStringList{handlerError.arg(31),
                                                        "Invalid schema: #/definitions/animal/properties/id",
                                                        "Invalid keyword: minimum", "Invalid document: #/animals/1/id"};
    QTest::newRow("pattern not matched") << QByteArray(R"({"animals": [{"id": 1, "name": "berta"}]})") << "test_animals"
                                         << QStringList{handlerError.arg(38),
                                                        "Invalid schema: #/definitions/animal/properties/name",
                                                        "Invalid keyword: pattern",
                                                        "Invalid document: #/animals/0/name"};
    QTest::newRow("required member missing")
        << QByteArray(R"({"herd": []})") << "test_animals"
        << QStringList{handlerError.arg(11), "Invalid schema: #", "Invalid keyword: required", "Invalid document: #"};
    QTest::newRow("wrong root type") << QByteArray(R"([])") << "test_animals"
                                     << QStringList{handlerError.arg(0), "Invalid schema: #", "Invalid keyword: type",
                                                    "Invalid document: #"};
    // The comma at offset 22 is followed by the closing bracket at offset 23, where a value was
    // expected.
    QTest::newRow("syntax error") << QByteArray(R"({"animals": [{"id": 1},]})") << "test_animals"
                                  << QStringList{"Json parse error: 3 Invalid value. offset: 23"};
    QTest::newRow("empty file") << QByteArray() << "test_animals"
                                << QStringList{"Json parse error: 1 The document is empty. offset: 0"};
    // The root {"animals": []} spans offsets 0 to 14, the space is 15 and the second object starts
    // at 16.
    QTest::newRow("text after the root") << QByteArray(R"({"animals": []} {})") << "test_animals"
                                         << QStringList{"Json parse error: 2 The document root must not be "
                                                        "followed by other values. offset: 16"};
    // The first invalid byte follows "0.12.0", which ends at offset 15, so the error is at 16.
    QTest::newRow("invalid UTF-8 in a string")
        << QByteArray("{\"note\": \"0.12.0\xff\xfe\"}") << "test_anything"
        << QStringList{"Json parse error: 12 Invalid encoding in string. offset: 16"};
    // The zero byte is refused by a check that names the file instead of the parser. It sits at
    // offset 15, right after the 15-byte root, and is reported the same whether or not more bytes
    // follow.
    QTest::newRow("zero byte after the root") << QByteArray("{\"animals\": []}\0garbage", 23) << "test_animals"
                                              << QStringList{"Json file holds a zero byte at offset 15 : <path>"};
    QTest::newRow("zero byte at the end") << QByteArray("{\"animals\": []}\0", 16) << "test_animals"
                                          << QStringList{"Json file holds a zero byte at offset 15 : <path>"};
    // The explicit length of 36 keeps the embedded zero, which sits inside "B\0" at offset 33.
    QTest::newRow("zero byte in a string")
        << QByteArray("{\"animals\": [{\"id\": 1, \"name\": \"B\0\"}]}", 36) << "test_animals"
        << QStringList{"Json file holds a zero byte at offset 33 : <path>"};
    // A schema missing from the resources produces only the load warning.
    QTest::newRow("schema not embedded")
        << QByteArray(R"({"animals": []})") << QString::fromStdString(SchemaNames::qvSchemaImpDocument)
        << QStringList{"Failed to load json from file \":/resources/qv_schema_imp_document.json\""};
}

void TestJsonTools::loadValidatedFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, schemaName);
    QFETCH(QStringList, warnings);

    const QString path = dir.filePath("document.json");
    QVERIFY(writeFile(path, content));
    WarningCapture capture;
    rapidjson::Document document;
    QVERIFY(!JsonTools::loadValidated(QFile::encodeName(path).toStdString(), schemaName.toStdString(), document));
    // The expected texts carry a placeholder because the temporary path is known only at run time.
    warnings.replaceInStrings(QStringLiteral("<path>"), path);
    QCOMPARE(WarningCapture::messages(), warnings);

    // Read element by element, the file fails with the same warnings.
    WarningCapture::messages().clear();
    // The stream overload must fail on the same file with exactly the same warnings.
    JsonElementStream stream("animals", [](rapidjson::Value&) {});
    QVERIFY(!JsonTools::loadValidated(QFile::encodeName(path).toStdString(), schemaName.toStdString(), stream));
    QCOMPARE(WarningCapture::messages(), warnings);
}

void TestJsonTools::loadValidatedKeepsDocumentOnFailure()
{
    const QString missing = dir.filePath("missing.json");
    const QString invalid = dir.filePath("invalid.json");
    QVERIFY(writeFile(invalid, R"({"animals": [{"id": 0}]})"));

    rapidjson::Document document;
    // Seeds a marker member so the test can tell whether a failed load touched the document.
    document.SetObject().AddMember("kept", 1, document.GetAllocator());
    WarningCapture capture;
    QVERIFY(!JsonTools::loadValidated(QFile::encodeName(missing).toStdString(), "test_animals", document));
    QVERIFY(!JsonTools::loadValidated(QFile::encodeName(invalid).toStdString(), "test_animals", document));
    // Only the first message is compared; the invalid file adds validation warnings after it. The
    // marker checked next shows that neither failure replaced the document.
    QCOMPARE(WarningCapture::messages().first(), QStringLiteral("Unable loading file ") + missing);
    QCOMPARE(JsonTools::getInt(document, "kept"), 1);
}

void TestJsonTools::writeValidatedWritesValidValue()
{
    const rapidjson::Document value = parsed(R"([{"id": 1}, {"id": 2}])");
    const QString path = dir.filePath("out.json");
    // Mode "w" truncates out.json, so nothing from an earlier test remains in it.
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "w");
    QVERIFY(file);
    char buffer[256];
    rapidjson::FileWriteStream stream(file, buffer, sizeof(buffer));
    rapidjson::PrettyWriter<rapidjson::FileWriteStream> writer(stream);

    WarningCapture capture;
    // No Flush call follows: after a true return, closing the file must leave the whole text on
    // disk.
    QVERIFY(JsonTools::writeValidated(value, "test_id_list", writer));
    QCOMPARE(std::fclose(file), 0);
    QCOMPARE(WarningCapture::messages(), QStringList());
    QFile result(path);
    QVERIFY(result.open(QIODevice::ReadOnly));
    // PrettyWriter indents by four spaces and writes no trailing newline.
    QCOMPARE(result.readAll(), QByteArray("[\n    {\n        \"id\": 1\n    },\n    {\n        \"id\": 2\n    }\n]"));
}

void TestJsonTools::writeValidatedStopsAtFirstViolation()
{
    // The third element's id 0 violates the schema's minimum, while the fourth is never reached.
    const rapidjson::Document value = parsed(R"([{"id": 1}, {"id": 2}, {"id": 0}, {"id": 4}])");
    const QString path = dir.filePath("out.json");
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "w");
    QVERIFY(file);
    char buffer[256];
    rapidjson::FileWriteStream stream(file, buffer, sizeof(buffer));
    rapidjson::PrettyWriter<rapidjson::FileWriteStream> writer(stream);

    WarningCapture capture;
    QVERIFY(!JsonTools::writeValidated(value, "test_id_list", writer));
    // Without this Flush the partial text would stay in the 256-byte buffer and never reach the
    // file before fclose.
    stream.Flush();
    QCOMPARE(std::fclose(file), 0);
    // These texts carry two spaces after each colon, unlike the loader's, so they are compared
    // exactly as written.
    QCOMPARE(WarningCapture::messages(), QStringList({"Invalid schema:  #/items/properties/id",
                                                      "Invalid keyword:  minimum", "Invalid document:  #/2/id"}));
    QFile result(path);
    QVERIFY(result.open(QIODevice::ReadOnly));
    // The rejected value is not written; the text stops inside the third element, after its key.
    QCOMPARE(
        result.readAll(),
        QByteArray("[\n    {\n        \"id\": 1\n    },\n    {\n        \"id\": 2\n    },\n    {\n        \"id\""));
}

void TestJsonTools::writeValidatedWithMissingSchemaWritesNothing()
{
    const rapidjson::Document value = parsed(R"([{"id": 1}])");
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    WarningCapture capture;
    // When the schema cannot be loaded, nothing at all may reach the writer's buffer.
    QVERIFY(!JsonTools::writeValidated(value, SchemaNames::qvSchemaImpAnimal, writer));
    QCOMPARE(buffer.GetSize(), std::size_t(0));
    QCOMPARE(WarningCapture::messages(),
             QStringList({"Failed to load json from file \":/resources/qv_schema_imp_animal.json\""}));
}

// The recursive parse would overflow the stack long before the end of this text.
void TestJsonTools::deepNestingFailsCleanly()
{
    const QByteArray open(10 * 1000 * 1000, '[');
    rapidjson::Document document;
    const rapidjson::ParseResult unclosed = JsonTools::parse(open, document);
    // The error is a missing value at the very end of the text, offset equal to its size, so the
    // parser reads all ten million brackets without crashing.
    QCOMPARE(unclosed.Code(), rapidjson::kParseErrorValueInvalid);
    QCOMPARE(unclosed.Offset(), std::size_t(open.size()));

    // A deep document that does parse is also built and released without recursion.
    const int depth = 1000 * 1000;
    // One million levels, each opened and closed, must parse and still leave an array at the root.
    const QByteArray balanced = QByteArray(depth, '[') + QByteArray(depth, ']');
    const rapidjson::ParseResult closed = JsonTools::parse(balanced, document);
    QVERIFY(!closed.IsError());
    QVERIFY(document.IsArray());
}

// Validation walks every open level on each value, so the validated read stops at a fixed depth instead.
void TestJsonTools::deepNestingThroughValidatingReader_data()
{
    // Converted to int for the QByteArray sizes and string arguments below.
    const int limit = int(JsonTools::maxValidatedDepth);
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("warnings");

    // The parse stops at the value that opens one level too many.
    const auto tooDeepAt = [limit](int offset) {
        return QStringList{
            QStringLiteral("Json parse error: 16 Terminate parsing due to Handler error. offset: %1").arg(offset),
            QStringLiteral("Json values nest deeper than %1 levels").arg(limit)};
    };
    // Exactly the limit of levels is accepted with no warnings.
    QTest::newRow("at the limit") << QByteArray(limit, '[') + QByteArray(limit, ']') << QStringList();
    // The brackets sit at offsets 0 through limit, so the one opening level limit + 1 is at offset
    // limit.
    QTest::newRow("one level more") << QByteArray(limit + 1, '[') + QByteArray(limit + 1, ']') << tooDeepAt(limit);
    // Each {"a": prefix is 5 bytes, so the object one level too deep opens at 5 * limit; the
    // missing values and closing braces are never reached.
    QTest::newRow("objects") << QByteArray("{\"a\":").repeated(limit + 1) << tooDeepAt(5 * limit);
    // The depth check fires at offset limit, long before the missing closing brackets would
    // matter.
    QTest::newRow("ten million") << QByteArray(10 * 1000 * 1000, '[') << tooDeepAt(limit);
}

void TestJsonTools::deepNestingThroughValidatingReader()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, warnings);

    const QString path = dir.filePath("deep.json");
    QVERIFY(writeFile(path, content));
    WarningCapture capture;
    rapidjson::Document document;
    // The load must succeed exactly when no warning is expected.
    QCOMPARE(JsonTools::loadValidated(QFile::encodeName(path).toStdString(), "test_anything", document),
             warnings.isEmpty());
    QCOMPARE(WarningCapture::messages(), warnings);
}

void TestJsonTools::refusedTexts_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("refusal"); // what the warning says the text holds; empty: the text is taken
    QTest::addColumn<bool>("everyText");  // refused also where escaped zeros and repeated names are no fault

    // 45 digits after the decimal point, five more than the 40-digit fraction limit.
    const QByteArray zeros(45, '0');
    const QString longExponent = QStringLiteral("a number with an exponent of more than 5 digits at offset %1");
    const QString longFraction = QStringLiteral("a number with a fraction of more than 40 digits at offset %1");
    // The number starts after {"a": , which is 6 bytes, so the refusal names offset 6.
    QTest::newRow("the reader's exponent overflow")
        << QByteArray(R"({"a": 1.0000000000e-2147483639})") << longExponent.arg(6) << true;
    // The reader refuses a positive exponent above 308 itself; padded with zeros, the exponent is no real value.
    QTest::newRow("long positive exponent") << QByteArray(R"({"a": [1, 1e+0000002]})") << longExponent.arg(10) << true;
    // The minus sign counts as the number's start, again at offset 6.
    QTest::newRow("long fraction") << R"({"a": -0.)" + zeros + "1}" << longFraction.arg(6) << true;
    QTest::newRow("long fraction, positive") << "[0." + zeros + "1]" << longFraction.arg(1) << true;
    // Beyond the first piece the file is read in.
    QTest::newRow("long exponent far into the file")
        << R"({"pad": ")" + QByteArray(70000, 'x') + R"(", "a": 2E-0000000000000000001})" << longExponent.arg(70017)
        << true;
    QTest::newRow("escaped zero") << QByteArray(R"({"version": "0.12.0\u0000evil"})")
                                  << QStringLiteral("an escaped zero in a string at offset 19") << false;
    // The offset is just past the second name's closing quote: "visualID" occupies 16 to 25, so
    // 26.
    QTest::newRow("repeated name") << QByteArray(R"({"visualID": 5, "visualID": 6})")
                                   << QStringLiteral("the member name \"visualID\" twice in one object at offset 26")
                                   << false;
    // The repeated "a" in the second array element occupies 41 to 43, so offset 44; the "a" in the
    // first element belongs to another object and does not count.
    QTest::newRow("repeated name in a nested object")
        << QByteArray(R"({"animals": [{"a": 1}, {"a": 1, "b": {}, "a": 2}]})")
        << QStringLiteral("the member name \"a\" twice in one object at offset 44") << false;
    // The same name in sibling objects or at different depths is not a repeat; only names within
    // one object are compared.
    QTest::newRow("a name in sibling objects and at every level")
        << QByteArray(R"({"a": {"a": {"a": 1}, "b": 2}, "b": [{"a": 1}, {"a": 2}], "c": {"b": [1, {"b": 2}]}})")
        << QString() << false;
    // Builds 1000 distinct members, "m0" through "m999", to check that many names are taken.
    QByteArray wide = "{";
    for (int i = 0; i < 1000; ++i)
        wide += QStringLiteral("\"m%1\": %1, ").arg(i).toLatin1();
    QTest::newRow("many names") << wide + R"("last": 0})" << QString() << false;
    QTest::newRow("many names, one of them twice")
        << wide + R"("m3": 0})"
        << QStringLiteral("the member name \"m3\" twice in one object at offset %1").arg(wide.size() + 4) << false;
}

// Every road into the parser refuses the same texts with the same warning: the files and texts the program reads
// as unambiguous texts, and a text in memory such as a device answer, which may hold escaped zeros and repeated
// names.
void TestJsonTools::refusedTexts()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, refusal);
    QFETCH(bool, everyText);

    const QString path = dir.filePath("refused.json");
    QVERIFY(writeFile(path, content));
    const std::string filePath = QFile::encodeName(path).toStdString();
    // Every refusal warning has the form "Json <noun> holds <refusal> : <source>", where the
    // source is the path for files and the given label for texts.
    const auto expected = [&refusal](const QString& noun, const QString& source) {
        return refusal.isEmpty() ? QStringList() : QStringList{"Json " + noun + " holds " + refusal + " : " + source};
    };
    WarningCapture capture;

    rapidjson::Document document;
    QCOMPARE(JsonTools::loadValidated(filePath, "test_anything", document), refusal.isEmpty());
    QCOMPARE(WarningCapture::messages(), expected("file", path));
    // On refusal the document must not be left holding an object.
    QCOMPARE(document.IsObject(), refusal.isEmpty());

    WarningCapture::messages().clear();
    JsonElementStream stream("animals", [](rapidjson::Value&) {});
    QCOMPARE(JsonTools::loadValidated(filePath, "test_anything", stream), refusal.isEmpty());
    QCOMPARE(WarningCapture::messages(), expected("file", path));

    WarningCapture::messages().clear();
    // readValidated names its source by the label passed in, which is why the warning ends in
    // "qv_test.json" rather than a path.
    QCOMPARE(JsonTools::readValidated(content.constData(), std::size_t(content.size()), "qv_test.json", "test_anything",
                                      stream),
             refusal.isEmpty());
    QCOMPARE(WarningCapture::messages(), expected("text", "qv_test.json"));

    WarningCapture::messages().clear();
    rapidjson::Document answer;
    // Checks::Unambiguous adds the escaped-zero and repeated-name checks to the default parse.
    const rapidjson::ParseResult strict =
        JsonTools::parse(content, answer, "registry answer", JsonTools::Checks::Unambiguous);
    QCOMPARE(strict.IsError(), !refusal.isEmpty());
    QCOMPARE(WarningCapture::messages(), expected("text", "registry answer"));
    QCOMPARE(answer.IsObject(), refusal.isEmpty());
    if (!refusal.isEmpty())
        QCOMPARE(strict.Code(), rapidjson::kParseErrorTermination);

    WarningCapture::messages().clear();
    // Without the extra checks only the number-length refusals apply, and for the other rows no
    // warning is expected.
    const rapidjson::ParseResult basic = JsonTools::parse(content, answer, "answer to devID");
    QCOMPARE(basic.IsError(), everyText);
    QCOMPARE(WarningCapture::messages(), everyText ? expected("text", "answer to devID") : QStringList());
}

void TestJsonTools::firstFaultIsReported_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("warning");

    // An exponent of twenty nines, far beyond the five digits allowed.
    const QByteArray longNumber = "1e-" + QByteArray(20, '9');
    // The second comma at offset 8 fails the parse before the long number is reached.
    QTest::newRow("a syntax error before a long number")
        << QByteArray(R"({"a": 1,, "b": )") + longNumber + "}"
        << QStringLiteral("Json parse error: 4 Missing a name for object member. offset: 8");
    // The repeated "a" ends before offset 12 and comes earlier in the text than the long number.
    QTest::newRow("a repeated name before a long number")
        << QByteArray(R"({"a": 1, "a": )") + longNumber + "}"
        << QStringLiteral("Json file holds the member name \"a\" twice in one object at offset 12 : <path>");
    // Here the long number at offset 6 comes first, so it alone is reported although a repeated
    // name follows.
    QTest::newRow("a long number before a repeated name")
        << QByteArray(R"({"a": )") + longNumber + R"(, "a": 1})"
        << QStringLiteral("Json file holds a number with an exponent of more than 5 digits at offset 6 : <path>");
    // A bare number as the root is checked too, at offset 0.
    QTest::newRow("a long number as the whole text")
        << longNumber
        << QStringLiteral("Json file holds a number with an exponent of more than 5 digits at offset 0 : "
                          "<path>");
}

// The checks look ahead of the parser; a fault the parser meets first is the one reported.
void TestJsonTools::firstFaultIsReported()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);

    const QString path = dir.filePath("faults.json");
    QVERIFY(writeFile(path, content));
    WarningCapture capture;
    rapidjson::Document document;
    QVERIFY(!JsonTools::loadValidated(QFile::encodeName(path).toStdString(), "test_anything", document));
    QCOMPARE(WarningCapture::messages(), QStringList{QString(warning).replace("<path>", path)});
}

void TestJsonTools::parseRefusesTextAboveLimit()
{
    // Exactly maxTextSize bytes, a minimal array padded with spaces, must be accepted.
    QByteArray text(int(JsonTools::maxTextSize), ' ');
    text[0] = '[';
    text[text.size() - 1] = ']';
    rapidjson::Document document;
    WarningCapture capture;
    QVERIFY(!JsonTools::parse(text, document).IsError());
    QVERIFY(document.IsArray());

    // One byte more than the limit.
    text.append(' ');
    const rapidjson::ParseResult result = JsonTools::parse(text, document);
    QCOMPARE(result.Code(), rapidjson::kParseErrorTermination);
    QCOMPARE(result.Offset(), JsonTools::maxTextSize);
    // The refused parse leaves the array from the previous parse in place; the warning shows the
    // limit as 67108864 bytes and names the source "in memory" when no label is given.
    QVERIFY(document.IsArray());
    QCOMPARE(WarningCapture::messages(),
             QStringList({"Json text exceeds the size limit of 67108864 bytes: in memory"}));
}

void TestJsonTools::loadValidatedRefusesFileAboveLimit()
{
    const QString path = dir.filePath("large.json");
    QByteArray text(int(JsonTools::maxTextSize), ' ');
    text[0] = '[';
    text[text.size() - 1] = ']';
    QVERIFY(writeFile(path, text));
    const std::string filePath = QFile::encodeName(path).toStdString();

    WarningCapture capture;
    rapidjson::Document document;
    QVERIFY(JsonTools::loadValidated(filePath, "test_anything", document));
    QVERIFY(document.IsArray());

    // The same file grown by one space is refused, and the warning names its path.
    QVERIFY(writeFile(path, text + ' '));
    QVERIFY(!JsonTools::loadValidated(filePath, "test_anything", document));
    QCOMPARE(WarningCapture::messages(), QStringList({"Json text exceeds the size limit of 67108864 bytes: " + path}));
}

// A file's cap is the caller's: the import file's is far above the default.
void TestJsonTools::eachFileHasItsOwnCap()
{
    const QString path = dir.filePath("capped.json");
    // One bracket, 98 spaces and one bracket make exactly 100 bytes.
    const QByteArray text = "[" + QByteArray(98, ' ') + "]";
    QVERIFY(writeFile(path, text));
    const std::string filePath = QFile::encodeName(path).toStdString();

    WarningCapture capture;
    rapidjson::Document document;
    // A cap of 100 admits the 100-byte file, while a cap of 99 refuses it through both the stream
    // overload and readValidated, each warning naming its own source.
    QVERIFY(JsonTools::loadValidated(filePath, "test_anything", document, 100));
    JsonElementStream stream("animals", [](rapidjson::Value&) {});
    QVERIFY(!JsonTools::loadValidated(filePath, "test_anything", stream, 99));
    QVERIFY(!JsonTools::readValidated(text.constData(), std::size_t(text.size()), "qv_test.json", "test_anything",
                                      document, 99));
    QCOMPARE(WarningCapture::messages(), QStringList({"Json text exceeds the size limit of 99 bytes: " + path,
                                                      "Json text exceeds the size limit of 99 bytes: qv_test.json"}));
}

void TestJsonTools::loadValidatedRefusesOtherThanRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("directory") << "directory";
}

// Neither is opened for reading: a FIFO without a writer would block the run for good.
void TestJsonTools::loadValidatedRefusesOtherThanRegularFiles()
{
    QFETCH(QString, kind);
    const QString path = dir.filePath(kind + ".json");
    if (kind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkdir(path));

    WarningCapture capture;
    rapidjson::Document document;
    QVERIFY(!JsonTools::loadValidated(QFile::encodeName(path).toStdString(), "test_anything", document));
    // The document stays null because nothing was read.
    QVERIFY(document.IsNull());
    QCOMPARE(WarningCapture::messages(), QStringList({"Json file is not a regular file: " + path}));
}

int main(int argc, char** argv)
{
    // Registers the resource collection named jsontools so the ":/" paths the schema loader reads
    // resolve in this test binary.
    Q_INIT_RESOURCE(jsontools);
    QCoreApplication application(argc, argv);
    TestJsonTools test;
    // qExec returns the number of failed tests, which becomes the process exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_jsontools.moc"
