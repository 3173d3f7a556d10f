/*
 * Checks the exchange JSON schemas loaded through JsonTools against documents built by hand. Each
 * pattern row takes one of three base documents (export, import or request) and replaces a single
 * string at a JSON pointer. The schema validator must then accept the document, or refuse it with
 * the "pattern" keyword. The same row then goes through JsonTools::writeValidated and
 * readValidated, with their warnings declared in advance, so that both refuse exactly the values
 * the validator refuses. Other tests check that DateTimePattern::takeFrom strips the date-time
 * patterns from the loaded schemas but keeps each member's type, and that the 0.11 request and
 * import resources match the current ones byte for byte.
 */
#include "model/datetimepattern.h"
#include "model/jsontools.h"

#include <QtTest>

namespace {

// A valid export document in which every date-time member carries an offset and the version has
// three parts.
const char* const exportDocument = R"({
    "animals": [{
        "internal-id": 1, "birthday": "2020-04-01T00:00:00+02:00", "visualID": 1, "sex": 0, "multiple": 1,
        "isPerished": false, "isRegistered": true, "calving-date": "2020-04-01T00:00:00+02:00",
        "drying-date": "2020-04-01T00:00:00+02:00",
        "ratings": [{"timestamp": "2020-04-01T00:00:00+02:00"}]
    }],
    "de-registrations": {"registrations": [], "deregistrations": []},
    "device": {"maximum-number-of-animals": 0},
    "version": "0.12.0"
})";

// Unlike the export document, it has no internal-id, de-registrations or device members, and its
// calving and drying dates carry no offset.
const char* const importDocument = R"({
    "animals": [{
        "birthday": "2020-04-01T00:00:00+02:00", "visualID": 1, "sex": 0, "multiple": 1, "isPerished": false,
        "isRegistered": true, "calving-date": "2020-04-01T00:00:00", "drying-date": "2020-04-01T00:00:00",
        "ratings": [{"timestamp": "2020-04-01T00:00:00+02:00"}]
    }],
    "version": "0.12.0"
})";

// A request whose ratings timespan has two local times, with no offset, as its ends.
const char* const requestDocument = R"({
    "ratingsTimespan": {"start": "2020-04-01T00:00:00", "end": "2020-04-02T00:00:00"},
    "version": "0.12.0"
})";

// The base document with one string replaced; false when the base cannot be parsed.
bool buildDocument(const std::string& schemaName, const char* base, const char* pointer, const QByteArray& value,
                   rapidjson::Document& document)
{
    document.Parse(base);
    if (document.HasParseError())
        return false;
    // The base is compared by address, so only a call that passes exportDocument itself strips
    // internal-id, and only for the 0.11 export schema.
    if (base == exportDocument && schemaName == "qv_schema_exp_0_11")
        document["animals"][0].RemoveMember("internal-id");
    // Creates the members along the pointer if they are missing and replaces the value at its end
    // with the given string.
    rapidjson::Pointer(pointer).Set(document, value.constData(), document.GetAllocator());
    return true;
}

// Validates the base document with one string replaced; the keyword that failed, or an empty text when valid.
QByteArray violation(const std::string& schemaName, const char* base, const char* pointer, const QByteArray& value)
{
    rapidjson::Document schema;
    if (!JsonTools::loadSchema(schemaName, schema))
        return "schema not loaded";
    // Declared before the validator, which refers to it, so that the compiled schema is destroyed
    // after the validator.
    const rapidjson::SchemaDocument compiled(schema);
    rapidjson::Document document;
    if (!buildDocument(schemaName, base, pointer, value, document))
        return "base not parsed";
    rapidjson::SchemaValidator validator(compiled);
    // Accept streams the document into the validator and returns false on a violation; the
    // validator then names the failing keyword, such as "pattern".
    if (document.Accept(validator))
        return QByteArray();
    return QByteArray(validator.GetInvalidSchemaKeyword());
}

// The same document written through JsonTools::writeValidated, where the date-time patterns are checked by
// hand: true when it was written whole.
bool writtenWhole(const std::string& schemaName, const char* base, const char* pointer, const QByteArray& value)
{
    rapidjson::Document document;
    if (!buildDocument(schemaName, base, pointer, value, document))
        return false;
    // The written text is thrown away; only writeValidated's result counts.
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    return JsonTools::writeValidated(document, schemaName, writer);
}

// The same document read through JsonTools::readValidated, where the date-time patterns are checked by hand as
// well: true when it was read.
bool readWhole(const std::string& schemaName, const char* base, const char* pointer, const QByteArray& value)
{
    rapidjson::Document document;
    if (!buildDocument(schemaName, base, pointer, value, document))
        return false;
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    // Serialises the built document so that readValidated parses it from text, as it would parse a
    // file.
    document.Accept(writer);
    rapidjson::Document read;
    return JsonTools::readValidated(text.GetString(), text.GetSize(), "test", schemaName, read);
}

// "/animals/0/birthday" -> "#/properties/animals/items/properties/birthday"
QByteArray schemaPointerOf(const QByteArray& documentPointer)
{
    // Traced: "/animals/0/ratings/0/timestamp" splits into animals, 0, ratings, 0 and timestamp,
    // which gives "#/properties/animals/items/properties/ratings/items/properties/timestamp".
    QByteArray result = "#";
    for (const QByteArray& step : documentPointer.mid(1).split('/')) {
        bool index = false;
        // toInt succeeds only when the whole step is a number, so array indexes become "/items"
        // and names become "/properties/<name>".
        step.toInt(&index);
        result += index ? QByteArray("/items") : "/properties/" + step;
    }
    return result;
}

} // namespace

// Qt Test runs each private slot as a test, and each *_data slot fills the table that the slot of
// the same name reads with QFETCH.
class TestExchangeSchemas : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void patternsRefuseWrongValues_data();
    void patternsRefuseWrongValues();
    void dateTimePatternsAreCheckedByHand_data();
    void dateTimePatternsAreCheckedByHand();
    void variantHasSameContent_data();
    void variantHasSameContent();

private:
    // Appends one row per case from either the date-time table or the version table, all using the
    // same schema, base document and pointer.
    void addPatternRows(const char* schemaName, const char* base, const char* pointer, bool dateTime);
};

void TestExchangeSchemas::initTestCase()
{
    // Runs once before the first test and registers the embedded resource, so that the
    // ":/resources" files opened in variantHasSameContent can be found.
    Q_INIT_RESOURCE(schemas);
}

void TestExchangeSchemas::addPatternRows(const char* schemaName, const char* base, const char* pointer, bool dateTime)
{
    struct Case
    {
        const char* name;
        const char* value;
        bool accepted;
    };
    // Accepted cases cover local time, Z, a signed offset with a fraction, years longer than four
    // digits and negative years; each refused case breaks exactly one field or adds stray text.
    static const Case dateTimes[] = {
        {"local", "2020-04-01T00:00:00", true},
        {"UTC", "2020-12-31T23:59:59Z", true},
        {"offset and fraction", "2020-02-29T12:30:00.125-05:30", true},
        {"long year", "12020-01-01T00:00:00", true},
        {"negative year", "-0044-03-15T12:00:00", true},
        {"date only", "2020-04-01", false},
        {"month 13", "2020-13-01T00:00:00", false},
        {"month 00", "2020-00-01T00:00:00", false},
        {"day 32", "2020-01-32T00:00:00", false},
        {"hour 24", "2020-01-01T24:00:00", false},
        {"minute 60", "2020-01-01T00:60:00", false},
        {"second 60", "2020-01-01T00:00:60", false},
        {"letter for digit", "202a-01-01T00:00:00", false},
        {"blank for T", "2020-01-01 00:00:00", false},
        {"one-digit offset hour", "2020-01-01T00:00:00+2:00", false},
        {"offset without colon", "2020-01-01T00:00:00+0200", false},
        {"empty fraction", "2020-01-01T00:00:00.Z", false},
        {"leading zero year", "02020-01-01T00:00:00", false},
        {"leading colon", ":2020-01-01T00:00:00", false},
        {"trailing text", "2020-01-01T00:00:00Zx", false},
        {"empty", "", false},
    };
    // Only two or three dot-separated unsigned numbers are accepted.
    static const Case versions[] = {
        {"two parts", "0.12", true},         {"three parts", "10.200.3000", true}, {"one part", "1", false},
        {"four parts", "1.2.3.4", false},    {"letter", "0.1a.0", false},          {"sign", "-1.0.0", false},
        {"leading blank", " 0.12.0", false}, {"trailing dot", "0.12.", false},     {"empty", "", false},
    };
    const Case* cases = dateTime ? dateTimes : versions;
    // The element count of whichever table was chosen: 21 date-time cases or 9 version cases.
    const size_t count = dateTime ? sizeof dateTimes / sizeof *dateTimes : sizeof versions / sizeof *versions;
    for (size_t i = 0; i < count; ++i)
        QTest::addRow("%s %s %s", schemaName, pointer, cases[i].name)
            << QByteArray(schemaName) << QByteArray(base) << QByteArray(pointer) << QByteArray(cases[i].value)
            << cases[i].accepted;
}

void TestExchangeSchemas::patternsRefuseWrongValues_data()
{
    QTest::addColumn<QByteArray>("schema");
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("pointer");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("accepted");
    // Each export schema gets four date-time members of 21 cases each plus 9 version cases, which
    // makes 93 rows per schema.
    for (const char* schema : {"qv_schema_exp", "qv_schema_exp_0_11"}) {
        for (const char* pointer : {"/animals/0/birthday", "/animals/0/calving-date", "/animals/0/drying-date",
                                    "/animals/0/ratings/0/timestamp"})
            addPatternRows(schema, exportDocument, pointer, true);
        addPatternRows(schema, exportDocument, "/version", false);
    }
    for (const char* pointer :
         {"/animals/0/birthday", "/animals/0/calving-date", "/animals/0/drying-date", "/animals/0/ratings/0/timestamp"})
        addPatternRows("qv_schema_imp", importDocument, pointer, true);
    addPatternRows("qv_schema_imp", importDocument, "/version", false);
    for (const char* schema : {"qv_schema_req", "qv_schema_req_0_11"}) {
        for (const char* pointer : {"/ratingsTimespan/start", "/ratingsTimespan/end"})
            addPatternRows(schema, requestDocument, pointer, true);
        addPatternRows(schema, requestDocument, "/version", false);
    }
}

void TestExchangeSchemas::patternsRefuseWrongValues()
{
    QFETCH(QByteArray, schema);
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, pointer);
    QFETCH(QByteArray, value);
    QFETCH(bool, accepted);
    // The row holds only a copy of the base text, so it is matched by content to recover the
    // original pointer, which buildDocument compares by address.
    const char* baseText = base == exportDocument   ? exportDocument
                           : base == importDocument ? importDocument
                                                    : requestDocument;
    // A refused value must fail on the "pattern" keyword specifically, not on any other keyword.
    QCOMPARE(violation(schema.toStdString(), baseText, pointer.constData(), value),
             accepted ? QByteArray() : QByteArray("pattern"));
    // Writing refuses exactly the same values and names the rule as the validator would.
    if (!accepted) {
        // Each expected warning must be declared before the call, and a declared message that
        // never appears fails the test; the write warnings have two blanks after the colon, the
        // read warnings one.
        QTest::ignoreMessage(QtWarningMsg, ("Invalid schema:  " + schemaPointerOf(pointer)).constData());
        QTest::ignoreMessage(QtWarningMsg, "Invalid keyword:  pattern");
        QTest::ignoreMessage(QtWarningMsg, ("Invalid document:  #" + pointer).constData());
    }
    QCOMPARE(writtenWhole(schema.toStdString(), baseText, pointer.constData(), value), accepted);
    // Reading as well.
    if (!accepted) {
        // Only the start of the parse-error warning is matched, so the rest of its text may vary.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Json parse error: 16 "));
        QTest::ignoreMessage(QtWarningMsg, ("Invalid schema: " + schemaPointerOf(pointer)).constData());
        QTest::ignoreMessage(QtWarningMsg, "Invalid keyword: pattern");
        QTest::ignoreMessage(QtWarningMsg, ("Invalid document: #" + pointer).constData());
    }
    QCOMPARE(readWhole(schema.toStdString(), baseText, pointer.constData(), value), accepted);
}

void TestExchangeSchemas::dateTimePatternsAreCheckedByHand_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<int>("members");
    // The counts match the date-time pointers tested above: four for export and import, two for
    // the request.
    QTest::newRow("export") << "qv_schema_exp" << 4;
    QTest::newRow("export 0.11") << "qv_schema_exp_0_11" << 4;
    QTest::newRow("import") << "qv_schema_imp" << 4;
    QTest::newRow("request") << "qv_schema_req" << 2;
}

// Every date-time member of the schemas is taken from the validator, and the rest of each pattern-bearing member
// (its type) stays in the schema.
void TestExchangeSchemas::dateTimePatternsAreCheckedByHand()
{
    QFETCH(QString, schema);
    QFETCH(int, members);
    rapidjson::Document document;
    QVERIFY(JsonTools::loadSchema(schema.toStdString(), document));
    DateTimePattern pattern;
    pattern.takeFrom(document);
    QCOMPARE(int(pattern.members().size()), members);
    for (const DateTimePattern::Member& member : pattern.members()) {
        // The schema pointer starts with "#", which is dropped so that rapidjson's Pointer gets
        // the "/properties/..." form.
        const rapidjson::Value* node = rapidjson::Pointer(member.schemaPointer.substr(1).c_str()).Get(document);
        QVERIFY2(node && node->IsObject(), member.schemaPointer.c_str());
        QVERIFY(!node->HasMember("pattern"));
        QVERIFY(node->HasMember("type"));
    }
    // A second pass finds nothing left.
    DateTimePattern again;
    // Runs on the document the first pass already changed, so an empty result shows that takeFrom
    // removes the patterns from the document it is given.
    again.takeFrom(document);
    QCOMPARE(int(again.members().size()), 0);
}

void TestExchangeSchemas::variantHasSameContent_data()
{
    QTest::addColumn<QString>("schema");
    QTest::newRow("request") << "qv_schema_req";
    QTest::newRow("import") << "qv_schema_imp";
}

// The variants for version 0.11 of the request and the import file are embedded but never loaded.
void TestExchangeSchemas::variantHasSameContent()
{
    QFETCH(QString, schema);
    QFile current(":/resources/" + schema + ".json");
    QFile variant(":/resources/" + schema + "_0_11.json");
    QVERIFY(current.open(QIODevice::ReadOnly));
    QVERIFY(variant.open(QIODevice::ReadOnly));
    // The variant must equal the current file byte for byte, not just in parsed JSON content.
    QCOMPARE(variant.readAll(), current.readAll());
}

QTEST_GUILESS_MAIN(TestExchangeSchemas)
#include "tst_exchangeschemas.moc"
