// The run lock end to end: the real binary against the simulated device, with a second run started while the
// first one holds the device, under the same name of its port, another link to it and the terminal's own name, and
// a run started after one that was killed.
#include "device/portlock.h"
#include "support/devicerunbench.h"
#include "support/faultrun.h"
#include "support/filecontent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <csignal>

namespace {

const int herdSize = 12;

QJsonObject herdScenario()
{
    return QJsonObject{{"herd", QJsonObject{{"animals", herdSize}, {"measurements", 3}, {"seed", 7}}}};
}

enum class PortName { SameLink, OtherLink, Terminal };

} // namespace

class TestDeviceLock : public QObject
{
    Q_OBJECT

private slots:
    void secondRunSendsNothing_data();
    void secondRunSendsNothing();
    void killedRunDoesNotBlockTheNext();
};

void TestDeviceLock::secondRunSendsNothing_data()
{
    QTest::addColumn<int>("portName");
    QTest::newRow("the same link") << int(PortName::SameLink);
    QTest::newRow("another link to the device") << int(PortName::OtherLink);
    QTest::newRow("the terminal's own name") << int(PortName::Terminal);
}

// A json-import during a json-sync's write-back would replace the device's herd with its own file's: it ends with
// 20 before it sends a byte, and the json-sync completes with every animal on the device.
void TestDeviceLock::secondRunSendsNothing()
{
    QFETCH(int, portName);

    DeviceRunBench first;
    QVERIFY2(first.start(herdScenario(), {"importAnimalData:delay:ms=600"}), qPrintable(first.device.lastError()));
    QVERIFY(writeFile(first.target.filePath("qv_imp.json"), FaultRun::importFileForHerd(herdSize)));
    const QString terminal = QFileInfo(first.device.portPath()).symLinkTarget();
    QVERIFY(terminal.startsWith(QLatin1String("/dev/")));
    QTemporaryDir links;
    QString secondPort = first.device.portPath();
    if (PortName(portName) == PortName::OtherLink) {
        secondPort = links.filePath(QStringLiteral("usb-Quorvel_CDC-if00"));
        QVERIFY(QFile::link(terminal, secondPort));
    } else if (PortName(portName) == PortName::Terminal) {
        secondPort = terminal;
    }

    QVERIFY(first.runner.start(first.arguments({"json-sync"})));
    QTRY_VERIFY_WITH_TIMEOUT(first.received().contains("startAnimalImport"), 30000);

    DeviceRunBench second;
    QVERIFY(writeFile(second.target.filePath("qv_imp.json"), FaultRun::importFileForHerd(5)));
    const QByteArray receivedBefore = first.received();
    const ProgramResult refused =
        second.runner.run({"json-import", "--quorvel-port", secondPort, "--target-dir", second.target.path()});
    QVERIFY(refused.finished);
    QCOMPARE(refused.exitCode, 20);
    const QByteArray holder = QStringLiteral("is in use by another run of qvSynchronizer (process %1)")
                                  .arg(first.runner.processId())
                                  .toUtf8();
    QVERIFY2(refused.out.contains(holder), refused.out.constData());
    QVERIFY(refused.out.contains("Exiting program, return code: 20."));
    QVERIFY(!refused.out.contains("check your cable"));
    QVERIFY(readFile(second.work.filePath("cdc_tx.log")).isEmpty());
    QCOMPARE(second.leftInSystemTemp(), QStringList());

    const ProgramResult synchronised = first.runner.finish(120000);
    QVERIFY2(synchronised.exitCode == 0, synchronised.out.constData());
    QVERIFY(first.device.stop());
    // The device saw one session only, and nothing of the second run in it.
    QCOMPARE(first.device.sessionCount(), 1);
    QVERIFY(first.received().startsWith(receivedBefore));
    QCOMPARE(first.received().count("\"cmd\":\"devID\""), 1);
    QCOMPARE(first.device.animals().size(), herdSize);
    QCOMPARE(first.device.violations(), QStringList());
    QVERIFY(!QFile::exists(PortLock::lockFileFor(PortLock::deviceKey(terminal))));
}

// A run killed while it holds the device (here at the registry's password prompt) cannot remove its lock file; the
// next run finds the lock free and runs.
void TestDeviceLock::killedRunDoesNotBlockTheNext()
{
    DeviceRunBench bench;
    QVERIFY2(bench.start(herdScenario()), qPrintable(bench.device.lastError()));
    bench.runner.keepStandardInputOpen();
    QVERIFY(bench.runner.start({"hi-tier-import", "--quorvel-port", bench.device.portPath()}));
    QVERIFY(bench.runner.waitForOutput("Please enter HI-Tier password:"));
    const QString lockFile = PortLock::lockFileFor(PortLock::deviceKey(bench.device.portPath()));
    QCOMPARE(readFile(lockFile).trimmed(), QByteArray::number(bench.runner.processId()));
    QVERIFY(bench.runner.sendSignal(SIGKILL));
    bench.runner.finish();
    QVERIFY(QFile::exists(lockFile));

    DeviceRunBench next;
    const ProgramResult result =
        next.runner.run({"json", "--quorvel-port", bench.device.portPath(), "--target-dir", next.target.path()});
    QVERIFY2(result.exitCode == 0, result.out.constData());
    QVERIFY(QFile::exists(next.target.filePath("animals.json")));
    QVERIFY(!QFile::exists(lockFile));
    QVERIFY(bench.device.stop());
    QCOMPARE(bench.device.sessionCount(), 2);
}

QTEST_GUILESS_MAIN(TestDeviceLock)
#include "tst_devicelock.moc"
