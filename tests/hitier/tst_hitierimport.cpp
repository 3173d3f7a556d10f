// hi-tier-import end to end: the real binary against the simulated device and the registry stand-in, checked by
// the exit code, what the program printed and logged, the requests the stand-in received and the device's traffic.
#include "support/devicesimulator.h"
#include "support/hitierstandin.h"
#include "support/programrunner.h"
#include "support/terminalsession.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <sys/wait.h>

namespace {

const quint64 premisesId = 276091234567890ULL;
const QString rightPassword = QStringLiteral("richtig-123");

QString pinOf(const QJsonValue& request)
{
    const QString path = request.toObject().value(QStringLiteral("path")).toString();
    return QUrlQuery(path.section(QLatin1Char('?'), 1)).queryItemValue(QStringLiteral("pin"), QUrl::FullyDecoded);
}

QJsonObject deviceScenario()
{
    return QJsonObject{{"premisesId", double(premisesId)},
                       {"herd", QJsonObject{{"animals", 3}, {"measurements", 2}, {"seed", 5}}}};
}

} // namespace

class TestHitierImport : public QObject
{
    Q_OBJECT

private:
    // One simulated device, one registry stand-in and a working directory for the program.
    struct Bench
    {
        DeviceSimulator device;
        HitierStandIn registry;
        QTemporaryDir work;
        QTemporaryDir systemTemp;
        ProgramRunner runner{work.path()};

        Bench() { runner.setEnvironmentValue(QStringLiteral("TMPDIR"), systemTemp.path()); }

        bool start(const QJsonObject& registryScenario = QJsonObject(), bool tls = false)
        {
            device.setScenario(deviceScenario());
            registry.setScenario(registryScenario);
            registry.setTls(tls);
            if (!device.start() || !registry.start())
                return false;
            runner.setEnvironmentValue(QStringLiteral("QV_HIT_SERVICE_URL"), registry.serviceAddress());
            return true;
        }
        ProgramResult run(const QByteArray& typed, const QStringList& options = {})
        {
            runner.setStandardInput(typed);
            return runner.run(
                QStringList{QStringLiteral("hi-tier-import"), QStringLiteral("--quorvel-port"), device.portPath()}
                + options);
        }
        QByteArray log() const { return readFile(work.filePath(QStringLiteral("qv_synchronizer.log"))); }
        // Everything the run left for a user to read: its streams, its log and its traffic traces.
        QByteArray everythingWritten(const ProgramResult& result) const
        {
            return result.out + result.err + log() + readFile(work.filePath(QStringLiteral("cdc_rx.log")))
                   + readFile(work.filePath(QStringLiteral("cdc_tx.log")));
        }
        bool leftNothingBehind() const { return QDir(systemTemp.path()).isEmpty(); }
    };

private slots:
    void loginEndings_data();
    void loginEndings();
    void passwordNeverWritten();
    void https_data();
    void https();
    void plainHttpElsewhereRefusedBeforeThePrompt();
    void testModeUsesTheTestInstance();
    void germanTexts();
    void promptOnTerminal();
};

void TestHitierImport::loginEndings_data()
{
    QTest::addColumn<QJsonObject>("registry");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("queries"); // -1: one or more
    QTest::addColumn<QStringList>("messages");

    const QString rejected = QStringLiteral("Die PIN ist falsch.\n");
    QTest::newRow("four rejected passwords")
        << QJsonObject() << QByteArray("a\nb\nc\nd\nrichtig-123\n") << QStringList() << 502 << 4
        << QStringList{rejected, rejected, rejected, rejected, "Exiting program, return code: 502.\n"};
    QTest::newRow("end of input at the prompt") << QJsonObject() << QByteArray() << QStringList() << 501 << 0
                                                << QStringList{"Exiting program, return code: 501.\n"};
    QTest::newRow("end of input after a rejection")
        << QJsonObject() << QByteArray("falsch\n") << QStringList() << 501 << 1
        << QStringList{rejected, "Exiting program, return code: 501.\n"};
    QTest::newRow("answer that is no JSON")
        << QJsonObject{{"queries", QJsonArray{QJsonObject{{"status", 200}, {"text", "<html>Wartung</html>"}}}}}
        << QByteArray("richtig-123\n") << QStringList() << 3 << 1
        << QStringList{"RapidJson failed to parse the document:\n",
                       "Failure when parsing data retrieved from HI Tier database.\n",
                       "Exiting program, return code: 3.\n"};
    QTest::newRow("answer with a member of the wrong type")
        << QJsonObject{{"queries",
                        QJsonArray{QJsonObject{
                            {"status", 200},
                            {"body", QJsonObject{{"daten",
                                                  QJsonObject{{"BTR_D", QJsonArray{QJsonObject{
                                                                            {"#BESTREG", QJsonArray{QJsonObject{{"LOM", "27"
                                                                                                                        "6"}}}}}}}}}}}}}}}
        << QByteArray("richtig-123\n") << QStringList() << 3 << 1
        << QStringList{"assertion failed: ", "Failure when parsing data retrieved from HI Tier database.\n"};
    QTest::newRow("another check failed")
        << QJsonObject{{"queries", QJsonArray{QJsonObject{
                                       {"status", 403},
                                       {"body", QJsonArray{QJsonObject{{"plausi", 17}, {"text", "BNR unbekannt"}}}}}}}}
        << QByteArray("richtig-123\n") << QStringList() << 502 << 1
        << QStringList{"BNR unbekannt\n", "Exiting program, return code: 502.\n"};
    QTest::newRow("server error page")
        << QJsonObject{{"queries", QJsonArray{QJsonObject{{"status", 500}, {"text", "<html>Fehler</html>"}}}}}
        << QByteArray("richtig-123\n") << QStringList() << 502 << 1 << QStringList{"Error 401: "};
    // The network layer sends a request again once when the connection closes before any answer.
    QTest::newRow("connection dropped") << QJsonObject{{"queries",
                                                        QJsonArray{QJsonObject{{"action", "drop"}, {"repeat", 5}}}}}
                                        << QByteArray("richtig-123\n") << QStringList() << 502 << -1
                                        << QStringList{"Error 2: "};
    QTest::newRow("no answer within the time-out")
        << QJsonObject{{"queries", QJsonArray{QJsonObject{{"action", "hang"}}}}} << QByteArray("richtig-123\n")
        << QStringList{"QV_HIT_TIMEOUT=2"} << 502 << 1 << QStringList{"Error 5: "};
}

void TestHitierImport::loginEndings()
{
    QFETCH(QJsonObject, registry);
    QFETCH(QByteArray, typed);
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    QFETCH(int, queries);
    QFETCH(QStringList, messages);

    Bench bench;
    QVERIFY2(bench.start(registry), qPrintable(bench.registry.lastError() + bench.device.lastError()));
    for (const QString& entry : environment)
        bench.runner.setEnvironmentValue(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    const ProgramResult result = bench.run(typed);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, posixCode(exitCode));
    if (queries >= 0)
        QCOMPARE(bench.registry.queries().size(), queries);
    else
        QVERIFY(!bench.registry.queries().isEmpty());

    const QString out = QString::fromUtf8(result.out);
    int from = 0;
    for (const QString& message : messages) {
        const int at = out.indexOf(message, from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing in order: ") + message + QStringLiteral("\n") + out));
        from = at + message.size();
    }
    QVERIFY(bench.log().contains(QStringLiteral("Exiting program, return code: %1.").arg(exitCode).toUtf8()));
    // The device session ends properly, and nothing is written to the device.
    QVERIFY(bench.device.received().contains("{\"cmd\":\"endSync\"}"));
    QVERIFY(!bench.device.received().contains("startAnimalImport"));
    QVERIFY(bench.leftNothingBehind());
}

void TestHitierImport::passwordNeverWritten()
{
    Bench bench;
    QVERIFY(bench.start());
    const QString first = QString::fromUtf8("Geh& %ä mein");
    const QString second = QString::fromUtf8("Zwei ß&x=1");
    const ProgramResult result = bench.run((first + QLatin1Char('\n') + second + QLatin1Char('\n')).toUtf8());
    QCOMPARE(result.exitCode, posixCode(501));
    QCOMPARE(bench.registry.queries().size(), 2);
    QCOMPARE(pinOf(bench.registry.queries().at(0)), first);
    QCOMPARE(pinOf(bench.registry.queries().at(1)), second);

    const QByteArray written = bench.everythingWritten(result);
    for (const QString& password : {first, second}) {
        for (const QByteArray& spelling :
             {password.toUtf8(), QUrl::toPercentEncoding(password), QUrl::toPercentEncoding(password, " "),
              password.toLatin1(), password.left(4).toUtf8()})
            QVERIFY2(!written.contains(spelling), spelling.constData());
    }
    QVERIFY(!written.contains("pin="));
}

void TestHitierImport::https_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("certificate trusted through QV_HIT_CA_FILE") << true;
    QTest::newRow("certificate not trusted") << false;
}

void TestHitierImport::https()
{
    QFETCH(bool, trusted);
    Bench bench;
    QVERIFY2(bench.start(QJsonObject(), true), qPrintable(bench.registry.lastError()));
    if (trusted)
        bench.runner.setEnvironmentValue(QStringLiteral("QV_HIT_CA_FILE"), bench.registry.certificateFile());
    const ProgramResult result = bench.run(rightPassword.toUtf8() + "\n");
    QVERIFY(result.finished);
    const QJsonArray records = bench.registry.records();
    if (trusted) {
        QCOMPARE(bench.registry.queries().size(), 1);
        QVERIFY(bench.registry.queries().first().toObject().value(QStringLiteral("tls")).toBool());
        QVERIFY2(!result.out.contains("Error "), result.out.constData());
        QVERIFY(result.exitCode != posixCode(502));
    } else {
        QCOMPARE(result.exitCode, posixCode(502));
        QVERIFY(bench.registry.requests().isEmpty());
        bool refused = false;
        for (const QJsonValue record : records)
            refused |= record.toObject().value(QStringLiteral("kind")) == QLatin1String("tls-error");
        QVERIFY(refused);
        QVERIFY2(result.out.contains("Error 6: "), result.out.constData());
    }
}

void TestHitierImport::plainHttpElsewhereRefusedBeforeThePrompt()
{
    Bench bench;
    QVERIFY(bench.start());
    bench.runner.setEnvironmentValue(QStringLiteral("QV_HIT_SERVICE_URL"), QStringLiteral("http://192.0.2.7:8080"));
    const ProgramResult result = bench.run(rightPassword.toUtf8() + "\n");
    QCOMPARE(result.exitCode, posixCode(502));
    QVERIFY(!result.out.contains("Please enter HI-Tier password:"));
    QVERIFY2(result.out.contains("must use https"), result.out.constData());
    QVERIFY(bench.log().contains("must use https"));
    QVERIFY(bench.registry.requests().isEmpty());
}

void TestHitierImport::testModeUsesTheTestInstance()
{
    Bench bench;
    QVERIFY(bench.start(QJsonObject{{"password", "testpin-123"}}));
    bench.runner.setEnvironmentValue(QStringLiteral("QV_HIT_TEST_PIN"), QStringLiteral("testpin-123"));
    const ProgramResult result = bench.run(QByteArray(), {QStringLiteral("--test")});
    QVERIFY(result.finished);
    QVERIFY(!result.out.contains("Please enter HI-Tier password:"));
    QVERIFY(!bench.device.received().contains("getPremisesId"));
    const QJsonArray requests = bench.registry.requests();
    QCOMPARE(requests.size(), 2);
    for (const QJsonValue request : requests)
        QVERIFY(request.toObject().value(QStringLiteral("path")).toString().startsWith(QLatin1String("/HitTest3/")));
    const QString path = bench.registry.queries().first().toObject().value(QStringLiteral("path")).toString();
    QVERIFY2(path.contains(QLatin1String("&bnr=276010000000001&")), qPrintable(path));
    QVERIFY(!bench.everythingWritten(result).contains("testpin-123"));
}

void TestHitierImport::germanTexts()
{
    Bench bench;
    QVERIFY(bench.start());
    bench.runner.setEnvironmentValue(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    const ProgramResult prompt = bench.run(QByteArray());
    QCOMPARE(prompt.exitCode, posixCode(501));
    QVERIFY2(QString::fromUtf8(prompt.out).contains(QStringLiteral("Bitte geben Sie ihr Passwort bei HI-Tier ein:\n")),
             prompt.out.constData());

    bench.runner.setEnvironmentValue(QStringLiteral("QV_HIT_TIMEOUT"), QStringLiteral("-1"));
    const ProgramResult refused = bench.run(QByteArray());
    QCOMPARE(refused.exitCode, posixCode(502));
    QVERIFY2(QString::fromUtf8(refused.out).contains(QStringLiteral("muss eine ganze Zahl von Sekunden über 0 sein.")),
             refused.out.constData());
}

void TestHitierImport::promptOnTerminal()
{
    Bench bench;
    QVERIFY(bench.start());
    TerminalSession terminal;
    QVERIFY(
        terminal.start(ProgramRunner::binaryPath(),
                       {QStringLiteral("hi-tier-import"), QStringLiteral("--quorvel-port"), bench.device.portPath()},
                       {QStringLiteral("QV_HIT_SERVICE_URL=") + bench.registry.serviceAddress(),
                        QStringLiteral("TMPDIR=") + bench.systemTemp.path(), QStringLiteral("LANG=C.UTF-8"),
                        QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("QV_HIT_TEST_PIN")},
                       bench.work.path()));
    const QByteArray prompt = "Please enter HI-Tier password:\r\n";
    QVERIFY(terminal.readUntil(prompt, 60000).endsWith(prompt));
    QVERIFY(terminal.waitForQuietMode());
    QVERIFY(terminal.type("geheim7\r"));
    const QByteArray firstAttempt = prompt + "*******\r\nDie PIN ist falsch.\r\n" + prompt;
    const QByteArray shown = terminal.readUntil(firstAttempt, 60000);
    QVERIFY2(shown.endsWith(firstAttempt), shown.constData());
    QVERIFY(terminal.waitForQuietMode());
    // Typed, erased, typed; Ctrl-D after text is a character.
    QVERIFY(terminal.type("x\x7fy\x04\r"));
    const QByteArray secondAttempt = prompt + "*\b \b**\r\nDie PIN ist falsch.\r\n" + prompt;
    const QByteArray shownAgain = terminal.readUntil(secondAttempt, 60000);
    QVERIFY2(shownAgain.endsWith(secondAttempt), shownAgain.constData());
    QVERIFY(terminal.waitForQuietMode());
    QVERIFY(terminal.type("\x04")); // Ctrl-D at the empty prompt cancels
    const QByteArray screen = terminal.readToEnd();
    const int status = terminal.waitForEnd();
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == posixCode(501), screen.constData());
    QCOMPARE(terminal.currentMode().c_lflag, terminal.initial.c_lflag);
    QVERIFY(!screen.contains("geheim7"));
    QCOMPARE(bench.registry.queries().size(), 2);
    QCOMPARE(pinOf(bench.registry.queries().at(0)), QStringLiteral("geheim7"));
    QCOMPARE(pinOf(bench.registry.queries().at(1)), QString::fromLatin1("y\x04"));
}

QTEST_GUILESS_MAIN(TestHitierImport)
#include "tst_hitierimport.moc"
