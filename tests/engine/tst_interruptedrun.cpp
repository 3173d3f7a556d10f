// Runs that a signal or a closed output pipe interrupts, end to end: the real binary against the simulated device
// (and a feeder database of the test's own for the write-back), with the signal sent at a moment the simulator's
// records show. Each run must end in order: endSync on the wire, no temporary directory left, the traces and the
// log written, no partial export.
#include "support/devicerunbench.h"
#include "support/filecontent.h"
#include "support/postgresserver.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <csignal>

namespace {

QJsonObject herdScenario(int animals, int measurements)
{
    return QJsonObject{{"herd", QJsonObject{{"animals", animals}, {"measurements", measurements}, {"seed", 5}}}};
}

const QByteArray endSync = R"({"cmd":"endSync"})";
const QByteArray holdWarning = "Interrupted while the device's files are written back";

} // namespace

class TestInterruptedRun : public QObject
{
    Q_OBJECT

private slots:
    void signalDuringDeviceRead_data();
    void signalDuringDeviceRead();
    void signalDuringExport();
    void closedOutputPipe();
    void signalDuringWriteBack_data();
    void signalDuringWriteBack();

private:
    static void verifyEndedInOrder(DeviceRunBench& bench);

    // Started by the first test that needs the feeder database.
    PostgresServer server;
    bool serverStarted = false;
};

void TestInterruptedRun::verifyEndedInOrder(DeviceRunBench& bench)
{
    QTRY_VERIFY_WITH_TIMEOUT(bench.received().endsWith(endSync), 10000);
    QCOMPARE(bench.leftInSystemTemp(), QStringList());
    QVERIFY(bench.device.stop());
    QCOMPARE(readFile(bench.work.filePath("cdc_tx.log")), bench.device.sessionReceived(1));
    QVERIFY(!readFile(bench.work.filePath("cdc_rx.log")).isEmpty());
}

void TestInterruptedRun::signalDuringDeviceRead_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("Ctrl-C") << int(SIGINT) << "SIGINT" << 130;
    QTest::newRow("service stop") << int(SIGTERM) << "SIGTERM" << 143;
    QTest::newRow("terminal closed") << int(SIGHUP) << "SIGHUP" << 129;
}

void TestInterruptedRun::signalDuringDeviceRead()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, name);
    QFETCH(int, exitCode);

    // The export answer trickles in for more than a minute, far longer than the test waits for the end.
    DeviceRunBench bench;
    QVERIFY2(bench.start(herdScenario(20, 30), {"exportAnimalData:chunks:size=64,gapMs=200"}),
             qPrintable(bench.device.lastError()));
    QVERIFY(bench.runner.start(bench.arguments({"json"})));
    QTRY_VERIFY_WITH_TIMEOUT(bench.device.sent().contains("\"animals\""), 20000);
    QVERIFY(bench.runner.sendSignal(signalNumber));
    const ProgramResult result = bench.runner.finish(20000);

    QVERIFY2(result.finished, result.out.constData());
    QCOMPARE(result.exitCode, exitCode);
    const QByteArray interrupted = QStringLiteral("The run was interrupted (%1).").arg(name).toUtf8();
    const QByteArray exitLine = QStringLiteral("Exiting program, return code: %1.").arg(exitCode).toUtf8();
    QVERIFY2(result.out.contains(interrupted) && result.out.contains(exitLine), result.out.constData());
    const QByteArray log = readFile(bench.work.filePath("qv_synchronizer.log"));
    QVERIFY2(log.contains(interrupted) && log.contains(exitLine), log.constData());
    QVERIFY(!QFileInfo::exists(bench.target.filePath("animals.json")));
    verifyEndedInOrder(bench);
}

void TestInterruptedRun::signalDuringExport()
{
    // The device's maximum arrives one byte at a time: the export waits for it before it writes its file.
    DeviceRunBench bench;
    QVERIFY2(bench.start(herdScenario(6, 4), {"maxRowsAnimalData:chunks:size=1,gapMs=300"}),
             qPrintable(bench.device.lastError()));
    const QString exportFile = bench.target.filePath("qv_exp.json");
    const QByteArray earlier = R"({"animals":[],"version":"0.12.0"})";
    QVERIFY(writeFile(exportFile, earlier));

    QVERIFY(bench.runner.start(bench.arguments({"json-export", "-d"})));
    QTRY_VERIFY_WITH_TIMEOUT(bench.received().contains(R"({"cmd":"maxRowsAnimalData"})"), 20000);
    QVERIFY(bench.runner.sendSignal(SIGINT));
    const ProgramResult result = bench.runner.finish(20000);

    QVERIFY2(result.finished, result.out.constData());
    QCOMPARE(result.exitCode, 130);
    QCOMPARE(readFile(exportFile), earlier);
    QCOMPARE(QDir(bench.target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"qv_exp.json"});
    verifyEndedInOrder(bench);
}

void TestInterruptedRun::closedOutputPipe()
{
    // The first line (the missing device time) goes to head, which then ends; the locale note and everything
    // after it meet a closed pipe once the slow export has arrived.
    DeviceRunBench bench;
    QVERIFY2(bench.start(herdScenario(8, 4), {"getSystemTime:silence", "exportAnimalData:chunks:size=256,gapMs=100"}),
             qPrintable(bench.device.lastError()));
    QStringList shell{"-c", R"(set -o pipefail; "$0" "$@" | head -n 1)", ProgramRunner::binaryPath()};
    QVERIFY(bench.runner.startCommand("bash", shell + bench.arguments({"csv-geburt"})));
    const ProgramResult result = bench.runner.finish(60000);

    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out.count('\n'), 1);
    // The log file keeps what standard output could not take.
    const QByteArray log = readFile(bench.work.filePath("qv_synchronizer.log"));
    QVERIFY2(log.contains("Please note that export of birth notifications works for German farms only!"),
             log.constData());
    QVERIFY(bench.received().contains(R"({"cmd":"resetPendingBirthAnnouncements"})"));
    QCOMPARE(QDir(bench.target.path()).entryList({"hit-geburt-*.csv"}, QDir::Files).size(), 1);
    verifyEndedInOrder(bench);
}

void TestInterruptedRun::signalDuringWriteBack_data()
{
    QTest::addColumn<bool>("secondSignal");
    QTest::newRow("one signal: the write-back ends first") << false;
    QTest::newRow("a second signal ends the run at once") << true;
}

void TestInterruptedRun::signalDuringWriteBack()
{
    QFETCH(bool, secondSignal);
    if (!serverStarted) {
        serverStarted = server.start();
        QVERIFY2(serverStarted, qPrintable(server.lastError()));
    }
    const QString database = server.createFeederDatabase();
    QVERIFY(server.execute(database, "INSERT INTO terminal_2017.quorvel_konfiguration "
                                     "VALUES (0, true, true, 12, 30, true, true, 2);"));

    // Three calves born today, which the merge keeps on the device. The first one's confirmation comes one byte at
    // a time: the write-back takes some seconds.
    const uint today = uint(QDateTime(QDate::currentDate(), QTime(1, 0), Qt::UTC).toSecsSinceEpoch());
    QJsonArray calves;
    for (int id = 1; id <= 3; ++id) {
        const QJsonObject header{
            {"visualId", 20 + id}, {"rfidID", 276000000000100.0 + id}, {"dateOfBirth", double(today)}};
        const QJsonObject measurement{{"timestamp", double(today + 3600)}, {"temperature", 3850}};
        calves.append(QJsonObject{{"animalID", id}, {"header", header}, {"measurements", QJsonArray{measurement}}});
    }
    DeviceRunBench bench;
    QVERIFY2(bench.start(QJsonObject{{"animals", calves}}, {"importAnimalData#1:chunks:size=1,gapMs=100"}),
             qPrintable(bench.device.lastError()));
    bench.runner.setEnvironmentValue("TEVIK_DB_USER", server.user());
    bench.runner.setEnvironmentValue("TEVIK_DB_PW", server.password());
    QVERIFY(bench.runner.start({"tevik", "--quorvel-port", bench.device.portPath(), "--database-ip", server.host(),
                                "--database-port", QString::number(server.port()), "--database-name", database}));
    QTRY_VERIFY_WITH_TIMEOUT(bench.received().contains("importAnimalData"), 60000);
    QVERIFY(bench.runner.sendSignal(SIGTERM));
    if (secondSignal) {
        QTRY_VERIFY_WITH_TIMEOUT(readFile(bench.work.filePath("qv_synchronizer.log")).contains(holdWarning), 10000);
        QVERIFY(bench.runner.sendSignal(SIGTERM));
    }
    const ProgramResult result = bench.runner.finish(60000);

    QVERIFY2(result.finished, result.out.constData());
    QCOMPARE(result.exitCode, 143);
    QCOMPARE(result.out.count(holdWarning), 1);
    QVERIFY(bench.device.stop());
    const QJsonObject lastImport = bench.device.state().value("lastImport").toObject();
    if (secondSignal) {
        // The run ended on the spot, without its exit road: the device holds part of its herd and got no endSync.
        QVERIFY2(!result.out.contains("Exiting program"), result.out.constData());
        QVERIFY(lastImport.value("confirmed").toInt() < lastImport.value("count").toInt());
        QVERIFY(!bench.received().contains(endSync));
        return;
    }
    QVERIFY2(result.out.contains("The run was interrupted (SIGTERM).")
                 && result.out.contains("Exiting program, return code: 143."),
             result.out.constData());
    QCOMPARE(lastImport.value("confirmed").toInt(), 3);
    QCOMPARE(lastImport.value("count").toInt(), 3);
    QVERIFY(lastImport.value("calfReceived").toBool());
    QCOMPARE(bench.device.animals().size(), 3);
    QCOMPARE(bench.device.violations(), QStringList());
    QVERIFY(bench.received().endsWith(endSync));
    QCOMPARE(bench.leftInSystemTemp(), QStringList());
    QCOMPARE(readFile(bench.work.filePath("cdc_tx.log")), bench.device.sessionReceived(1));
}

QTEST_GUILESS_MAIN(TestInterruptedRun)
#include "tst_interruptedrun.moc"
