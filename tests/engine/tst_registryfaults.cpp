// Registry faults end to end: hi-tier-import against the simulated device and the registry stand-in, which answers
// with each kind of error body, hangs past the time-out, drops the connection or fails the TLS handshake. Every run
// must end with its documented exit code and its endSync, send nothing to the device (its store stays byte for
// byte as it was), leave nothing in TMPDIR and show the registry password nowhere.
#include "support/faultrun.h"
#include "support/hitierstandin.h"

#include <QJsonArray>
#include <QtTest>

namespace {

enum class Transport {
    Plain,        // http on the loopback port
    TrustedTls,   // https with the stand-in's certificate trusted through QV_HIT_CA_FILE
    UntrustedTls, // https with a certificate nobody vouches for
    TlsToPlain,   // https to a server that speaks plain http
};

// A fixed seed gives the same four animals with three measurements each on every run. premisesId
// is written as a double because QJsonValue keeps numbers as doubles, and 276091234567890 is below
// 2^53, so it stays exact.
QJsonObject deviceScenario()
{
    return QJsonObject{{"herd", QJsonObject{{"animals", 4}, {"measurements", 3}, {"seed", 13}}},
                       {"premisesId", 276091234567890.0}};
}

// The registry knows the device's animals.
QJsonArray registryAnimals()
{
    // The ids 1 to 4 match the four animals of deviceScenario, so every device animal has its
    // registry row; the ids go into JSON as doubles.
    QJsonArray animals;
    for (int i = 1; i <= 4; ++i)
        animals << QJsonObject{{"LOM", double(FaultRun::simulatedNationalId(i))}, {"GESCHL_R", 2}, {"bornDaysAgo", 30}};
    return animals;
}

QJsonObject queries(const QJsonArray& answers)
{
    return QJsonObject{{"queries", answers}};
}

// An answer whose body is a JSON value.
QJsonObject answer(int status, const QJsonValue& body)
{
    return QJsonObject{{"status", status}, {"body", body}};
}

// An answer given as raw text under its own content type; the default makes it look like a web
// page rather than JSON.
QJsonObject textAnswer(int status, const QString& text, const QString& contentType = QStringLiteral("text/html"))
{
    return QJsonObject{{"status", status}, {"text", text}, {"contentType", contentType}};
}

// Each pair becomes one check message object, its number under "plausi" and its text under "text",
// in the order given.
QJsonArray messages(std::initializer_list<std::pair<int, const char*>> list)
{
    QJsonArray array;
    for (const auto& [plausi, text] : list)
        array << QJsonObject{{"plausi", plausi}, {"text", text}};
    return array;
}

} // namespace

class TestRegistryFaults : public QObject
{
    Q_OBJECT

private slots:
    void registryFault_data();
    void registryFault();
};

void TestRegistryFaults::registryFault_data()
{
    QTest::addColumn<QJsonObject>("registry");
    // Stored as int, so the column needs no metatype registered for the enum.
    QTest::addColumn<int>("transport");
    // An empty string leaves QV_HIT_TIMEOUT unset; otherwise its text is passed as the variable's
    // value.
    QTest::addColumn<QString>("timeout");
    // The expected code may be above 255: 502 is compared whole with fullExitCode and as 502 &
    // 0xFF = 246 with the process's own exit code.
    QTest::addColumn<int>("exitCode");

    const int plain = int(Transport::Plain);
    // Empty, so the check at the start of registryFault skips QV_HIT_TIMEOUT.
    const QString noTimeout;
    // Error bodies: the registry's check messages, pages of a web server, documents that are not the answer.
    QTest::newRow("password rejected four times")
        << QJsonObject{{"password", "a different one"}} << plain << noTimeout << 502;
    // A rejection of the query itself ends with 502, while a success whose content cannot be used
    // ends with 3.
    QTest::newRow("another check failed")
        << queries({answer(403, messages({{17, "BNR unbekannt"}}))}) << plain << noTimeout << 502;
    QTest::newRow("several checks failed")
        << queries({answer(403, messages({{17, "BNR unbekannt"}, {33, "Spalte unbekannt"}}))}) << plain << noTimeout
        << 502;
    QTest::newRow("unauthorised, empty") << queries({textAnswer(401, QString())}) << plain << noTimeout << 502;
    QTest::newRow("server error page") << queries({textAnswer(500, "<html>Fehler</html>")}) << plain << noTimeout
                                       << 502;
    QTest::newRow("unavailable, an object")
        << queries({answer(503, QJsonObject{{"text", "Wartung"}})}) << plain << noTimeout << 502;
    QTest::newRow("success that is no JSON")
        << queries({textAnswer(200, "<html>Wartung</html>")}) << plain << noTimeout << 3;
    QTest::newRow("success, empty") << queries({textAnswer(200, QString(), "application/json")}) << plain << noTimeout
                                    << 3;
    QTest::newRow("success without data")
        << queries({answer(200, QJsonObject{{"fehler", QJsonArray()}})}) << plain << noTimeout << 3;
    QTest::newRow("success with a mistyped row") << queries({answer(
        200,
        QJsonObject{{"daten", QJsonObject{{"BTR_D", QJsonArray{QJsonObject{
                                                        {"#BESTREG", QJsonArray{QJsonObject{{"LOM", "276"}}}}}}}}}})})
                                                 << plain << noTimeout << 3;
    // What the JSON reader would mishandle or read one way of two is refused before anything is merged.
    const QString rows = QStringLiteral(R"({"daten": {"BTR_D": [{"#BESTREG": [%1]}]}})");
    // The exponent -2147483639 lies far outside what a double can hold.
    QTest::newRow("success with a number the reader mishandles") << queries({textAnswer(
        200, rows.arg(R"({"LOM": 276000900000001, "GESCHL_R": 1.0000000000e-2147483639})"), "application/json")})
                                                                 << plain << noTimeout << 3;
    QTest::newRow("success with a member named twice") << queries(
        {textAnswer(200, rows.arg(R"({"LOM": 276000900000001, "LOM": 276000900000002})"), "application/json")})
                                                       << plain << noTimeout << 3;
    QTest::newRow("success with a zero byte after the first rows")
        << queries({textAnswer(200,
                               rows.arg(R"({"LOM": 276000900000001, "GESCHL_R": 1})") + QChar(0)
                                   + rows.arg(R"({"LOM": 276000900000002, "GESCHL_R": 2})"),
                               "application/json")})
        << plain << noTimeout << 3;
    // The connection itself.
    QTest::newRow("no answer within the time-out")
        << queries({QJsonObject{{"action", "hang"}}}) << plain << QStringLiteral("2") << 502;
    // The drop is asked for five times, not once.
    QTest::newRow("connection dropped") << queries({QJsonObject{{"action", "drop"}, {"repeat", 5}}}) << plain
                                        << noTimeout << 502;
    // An empty scenario still receives the password and the animals in registryFault; here the
    // handshake decides the run.
    QTest::newRow("certificate not trusted") << QJsonObject() << int(Transport::UntrustedTls) << noTimeout << 502;
    QTest::newRow("TLS to a plain server") << QJsonObject() << int(Transport::TlsToPlain) << noTimeout << 502;
    // The CA file lets the handshake succeed, so only the two-second time-out ends this run.
    QTest::newRow("TLS, hang past the time-out")
        << queries({QJsonObject{{"action", "hang"}}}) << int(Transport::TrustedTls) << QStringLiteral("2") << 502;
}

void TestRegistryFaults::registryFault()
{
    QFETCH(QJsonObject, registry);
    QFETCH(int, transport);
    QFETCH(QString, timeout);
    QFETCH(int, exitCode);

    FaultRun run;
    QVERIFY2(run.startDevice(deviceScenario()), qPrintable(run.lastError()));
    // A row that sets its own password keeps it, which is how the rejected-password row differs;
    // every other row gets the run's password so the login itself succeeds.
    if (!registry.contains(QStringLiteral("password")))
        registry.insert(QStringLiteral("password"), run.registryPassword());
    registry.insert(QStringLiteral("animals"), registryAnimals());
    HitierStandIn standIn;
    standIn.setScenario(registry);
    standIn.setTls(Transport(transport) == Transport::TrustedTls || Transport(transport) == Transport::UntrustedTls);
    QVERIFY2(standIn.start(), qPrintable(standIn.lastError()));
    QString address = standIn.serviceAddress();
    // The plain server is then addressed with https, so the client starts a handshake the server
    // does not answer in kind.
    if (Transport(transport) == Transport::TlsToPlain)
        address.replace(QStringLiteral("http://"), QStringLiteral("https://"));
    run.runner().setEnvironmentValue(QStringLiteral("QV_HIT_SERVICE_URL"), address);
    // Only the trusted row gets the CA file; the untrusted row has no way to vouch for the
    // certificate.
    if (Transport(transport) == Transport::TrustedTls)
        run.runner().setEnvironmentValue(QStringLiteral("QV_HIT_CA_FILE"), standIn.certificateFile());
    if (!timeout.isEmpty())
        run.runner().setEnvironmentValue(QStringLiteral("QV_HIT_TIMEOUT"), timeout);

    const ProgramResult result = run.run({"hi-tier-import"});
    QVERIFY(result.finished);
    const int code = FaultRun::fullExitCode(result);
    // The device is stopped before its store is compared, so the comparison sees its final state.
    QVERIFY2(run.stopDevice(), qPrintable(run.lastError()));
    const QStringList differences = run.storeDifferences();
    // Reported before any check, so failing rows are reported as well.
    run.report(QStringLiteral("registry"), QStringLiteral("hi-tier-import, %1").arg(QTest::currentDataTag()), exitCode,
               code, differences.size());

    // On failure the last 3000 bytes of the program's output are shown.
    QVERIFY2(code == exitCode, result.out.right(3000).constData());
    // The process exit status holds only the low byte: 3 stays 3, 502 becomes 246.
    QCOMPARE(result.exitCode, exitCode & 0xFF);
    QCOMPARE(differences, QStringList());
    const QByteArray received = run.device().received();
    // No import was started, so nothing was sent to the device.
    QVERIFY(!received.contains("startAnimalImport"));
    QVERIFY(received.endsWith("{\"cmd\":\"endSync\"}"));
    QCOMPARE(run.temporaryLeftovers(), QStringList());
    QCOMPARE(run.secretLeaks(), QStringList());
}

QTEST_GUILESS_MAIN(TestRegistryFaults)
#include "tst_registryfaults.moc"
