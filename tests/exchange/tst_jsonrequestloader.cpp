/*
 * Tests the loader that reads qv_req.json from a given directory into a JsonRequest. Accepted
 * documents must set the time span bounds and the version to the expected values. Refused
 * documents must log the expected warning and leave the request as it was, whether the text comes
 * from disk through load() or from memory through read(). initTestCase registers the schemas
 * resource once, and init gives every test and every data row a fresh temporary directory, so no
 * file is left over from an earlier row.
 */
#include "exchange/jsonrequestloader.h"
#include "support/filecontent.h"

#include <QtTest>

namespace {

// Builds the time in the machine's local zone, so expected values for strings without an offset
// follow whatever zone the test runs in.
QDateTime local(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

// A request that load() must leave alone when it fails.
JsonRequest markedRequest()
{
    // Fills the request with values that no row produces: a start in 2000, no end, and version
    // 7.8.9. Any partial write by a failed load would then show up in the checks.
    JsonRequest request;
    RatingsTimespan span;
    span.setStart(local(2000, 1, 1, 0, 0, 0));
    request.setRatingsTimespan(span);
    request.setVersion(7, 8, 9);
    return request;
}

} // namespace

class TestJsonRequestLoader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void readsValidRequest_data();
    void readsValidRequest();
    void refusesInvalidRequest_data();
    void refusesInvalidRequest();
    void missingFile();
    void missingDirectory();

private:
    // Held in a QScopedPointer so init can replace it; reset() deletes the previous directory
    // together with the file the last row wrote.
    QScopedPointer<QTemporaryDir> dir;
};

void TestJsonRequestLoader::initTestCase()
{
    // Registers the schemas resource once, before any test runs a load, so it is present for the
    // loader's validation.
    Q_INIT_RESOURCE(schemas);
}

void TestJsonRequestLoader::init()
{
    // A new directory per row, so qv_req.json always holds this row's text and nothing else.
    dir.reset(new QTemporaryDir());
    QVERIFY(dir->isValid());
}

void TestJsonRequestLoader::readsValidRequest_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<QString>("version");

    // A default QDateTime is invalid; the rows use it to mean an open bound, one that was not
    // given.
    const QDateTime open;
    // When no version is given, the rows expect the loader to report 0.12.0.
    QTest::newRow("empty object") << QByteArray("{}") << open << open << "0.12.0";
    QTest::newRow("time span null") << QByteArray(R"({"ratingsTimespan":null})") << open << open << "0.12.0";
    QTest::newRow("time span empty") << QByteArray(R"({"ratingsTimespan":{}})") << open << open << "0.12.0";
    QTest::newRow("bounds null") << QByteArray(R"({"ratingsTimespan":{"start":null,"end":null}})") << open << open
                                 << "0.12.0";
    QTest::newRow("only end") << QByteArray(R"({"ratingsTimespan":{"end":"2020-04-02T00:00:00"}})") << open
                              << local(2020, 4, 2, 0, 0, 0) << "0.12.0";
    QTest::newRow("local start") << QByteArray(R"({"ratingsTimespan":{"start":"2020-04-01T00:00:00"}})")
                                 << local(2020, 4, 1, 0, 0, 0) << open << "0.12.0";
    QTest::newRow("UTC start") << QByteArray(R"({"ratingsTimespan":{"start":"2020-04-01T00:00:00Z"}})")
                               << QDateTime(QDate(2020, 4, 1), QTime(0, 0), Qt::UTC) << open << "0.12.0";
    // Worked example: 00:00:00.250 at +05:30 is 18:30:00.250 UTC on the day before.
    QTest::newRow("offset start, fraction")
        << QByteArray(R"({"ratingsTimespan":{"start":"2020-04-01T00:00:00.250+05:30"}})")
        << QDateTime(QDate(2020, 3, 31), QTime(18, 30, 0, 250), Qt::UTC) << open << "0.12.0";
    // A two-part version gets a zero third part: 0.11 becomes 0.11.0.
    QTest::newRow("two-part version") << QByteArray(R"({"version":"0.11"})") << open << open << "0.11.0";
    // An explicit 0.0.0 is expected to come out the same as an absent version.
    QTest::newRow("version 0.0.0") << QByteArray(R"({"version":"0.0.0"})") << open << open << "0.12.0";
    QTest::newRow("version above current kept") << QByteArray(R"({"version":"1.0.0"})") << open << open << "1.0.0";
    // The end 12:00 at +02:00 is 10:00 UTC; the start has no offset, so it is read as local time.
    QTest::newRow("everything") << QByteArray(
        R"({"ratingsTimespan":{"end":"2020-05-01T12:00:00+02:00","start":"2020-04-01T00:00:00"},)"
        R"("version":"0.9.0"})") << local(2020, 4, 1, 0, 0, 0)
                                << QDateTime(QDate(2020, 5, 1), QTime(10, 0), Qt::UTC) << "0.9.0";
}

void TestJsonRequestLoader::readsValidRequest()
{
    QFETCH(QByteArray, json);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(QString, version);
    QVERIFY(writeFile(dir->filePath("qv_req.json"), json));

    JsonRequest request;
    JsonRequestLoader loader(dir->path(), nullptr);
    QVERIFY(loader.load(request));
    const RatingsTimespan span = request.getRatingsTimespan();
    // Validity is compared first, because an invalid QDateTime has no meaningful epoch value to
    // compare.
    QCOMPARE(span.getStart().isValid(), start.isValid());
    QCOMPARE(span.getEnd().isValid(), end.isValid());
    // Comparing milliseconds since the epoch lets a UTC expectation match a result held in another
    // time spec when both name the same instant.
    if (start.isValid())
        QCOMPARE(span.getStart().toMSecsSinceEpoch(), start.toMSecsSinceEpoch());
    if (end.isValid())
        QCOMPARE(span.getEnd().toMSecsSinceEpoch(), end.toMSecsSinceEpoch());
    QCOMPARE(request.getVersion().toString(), version);
}

void TestJsonRequestLoader::refusesInvalidRequest_data()
{
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("not JSON") << QByteArray("{");
    QTest::newRow("array root") << QByteArray("[]");
    QTest::newRow("unknown root member") << QByteArray(R"({"filter":1})");
    QTest::newRow("unknown time span member") << QByteArray(R"({"ratingsTimespan":{"from":"2020-04-01T00:00:00"}})");
    // The version must be a string: a number is refused, and so is null, even though null is
    // accepted for the time span.
    QTest::newRow("version number") << QByteArray(R"({"version":12})");
    QTest::newRow("version null") << QByteArray(R"({"version":null})");
    QTest::newRow("time span string") << QByteArray(R"({"ratingsTimespan":"2020"})");
    // The two patterns, each refusing what it must.
    QTest::newRow("version without dot") << QByteArray(R"({"version":"1"})");
    QTest::newRow("version of four parts") << QByteArray(R"({"version":"1.2.3.4"})");
    QTest::newRow("version with letter") << QByteArray(R"({"version":"1.a"})");
    QTest::newRow("version with blank") << QByteArray(R"({"version":" 1.2"})");
    QTest::newRow("version empty") << QByteArray(R"({"version":""})");
    // A bound needs both date and time; a date alone fails the pattern.
    QTest::newRow("date only") << QByteArray(R"({"ratingsTimespan":{"start":"2020-04-01"}})");
    QTest::newRow("month 13") << QByteArray(R"({"ratingsTimespan":{"start":"2020-13-01T00:00:00"}})");
    QTest::newRow("day 32") << QByteArray(R"({"ratingsTimespan":{"end":"2020-01-32T00:00:00"}})");
    QTest::newRow("hour 24") << QByteArray(R"({"ratingsTimespan":{"end":"2020-01-01T24:00:00"}})");
    QTest::newRow("letter digits") << QByteArray(R"({"ratingsTimespan":{"end":"2020-0a-01T00:00:00"}})");
    QTest::newRow("short offset") << QByteArray(R"({"ratingsTimespan":{"end":"2020-01-01T00:00:00+2:00"}})");
    QTest::newRow("trailing text") << QByteArray(R"({"ratingsTimespan":{"end":"2020-01-01T00:00:00 x"}})");
    QTest::newRow("leading text") << QByteArray(R"({"ratingsTimespan":{"end":"x2020-01-01T00:00:00"}})");
    QTest::newRow("leading colon") << QByteArray(R"({"ratingsTimespan":{"end":":2020-01-01T00:00:00"}})");
    QTest::newRow("empty bound") << QByteArray(R"({"ratingsTimespan":{"end":""}})");
    // Fit the pattern but name no real time: an open bound here would export more than was asked for.
    QTest::newRow("30 February") << QByteArray(R"({"ratingsTimespan":{"start":"2021-02-30T00:00:00"}})");
    QTest::newRow("31 April") << QByteArray(R"({"ratingsTimespan":{"end":"2021-04-31T00:00:00Z"}})");
    // The year is limited to four digits.
    QTest::newRow("five-digit year") << QByteArray(R"({"ratingsTimespan":{"end":"12020-01-01T00:00:00"}})");
    // Cut short by the schema's pattern and the getter, or read one way of two.
    QTest::newRow("escaped zero in the version") << QByteArray(R"({"version":"0.12.0\u0000evil"})");
    QTest::newRow("escaped zero in a bound")
        << QByteArray(R"({"ratingsTimespan":{"start":"2020-04-01T00:00:00\u0000junk"}})");
    // Duplicate keys are refused rather than letting one of the two values win.
    QTest::newRow("version twice") << QByteArray(R"({"version":"0.11","version":"0.12.0"})");
    QTest::newRow("time span twice") << QByteArray(
        R"({"ratingsTimespan":{"start":"2020-04-01T00:00:00"},"ratingsTimespan":{"start":"2020-05-01T00:00:00"}})");
    // Refused before the number reaches the JSON reader, whose digit counters would overflow.
    QTest::newRow("a number the reader mishandles") << QByteArray(R"({"version":1.0000000000e-2147483639})");
}

void TestJsonRequestLoader::refusesInvalidRequest()
{
    QFETCH(QByteArray, json);
    const QString path = dir->filePath("qv_req.json");
    QVERIFY(writeFile(path, json));

    JsonRequest request = markedRequest();
    JsonRequestLoader loader(dir->path(), nullptr);
    // The test fails unless this warning is actually emitted. The pattern allows any prefix
    // because load() reports the full path.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to load request file \".*qv_req.json\"$"));
    QVERIFY(!loader.load(request));
    // The marked version and start survive the refusal, and the end stays invalid.
    QCOMPARE(request.getVersion().toString(), QStringLiteral("7.8.9"));
    QCOMPARE(request.getRatingsTimespan().getStart(), local(2000, 1, 1, 0, 0, 0));
    QVERIFY(!request.getRatingsTimespan().getEnd().isValid());

    // The text of the file held in memory is refused the same way.
    QTest::ignoreMessage(QtWarningMsg, "Failed to load request file \"qv_req.json\"");
    // read() takes a pointer and a length, not a terminated string, so the text is passed with its
    // exact size; here the warning names only the bare file name.
    QVERIFY(!loader.read(json.constData(), std::size_t(json.size()), request));
    QCOMPARE(request.getVersion().toString(), QStringLiteral("7.8.9"));
}

void TestJsonRequestLoader::missingFile()
{
    JsonRequest request = markedRequest();
    JsonRequestLoader loader(dir->path(), nullptr);
    // A missing file yields two warnings, one about reading the file and then the loader's own
    // failure; both must appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Unable loading file .*qv_req.json$"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to load request file \".*qv_req.json\"$"));
    QVERIFY(!loader.load(request));
    QCOMPARE(request.getVersion().toString(), QStringLiteral("7.8.9"));
}

void TestJsonRequestLoader::missingDirectory()
{
    const QString missing = dir->filePath("missing");
    JsonRequest request = markedRequest();
    JsonRequestLoader loader(missing, nullptr);
    // Matched exactly, with the path inserted just as it was given to the constructor.
    QTest::ignoreMessage(QtWarningMsg, QString("Target directory \"%1\" does not exist.").arg(missing).toUtf8());
    QVERIFY(!loader.load(request));
    QCOMPARE(request.getVersion().toString(), QStringLiteral("7.8.9"));
    // Loading must not create the directory it was pointed at.
    QVERIFY(!QFileInfo::exists(missing));
}

QTEST_GUILESS_MAIN(TestJsonRequestLoader)
#include "tst_jsonrequestloader.moc"
