// A write-back that breaks off loses nothing. The device empties its store at startAnimalImport; when the
// write-back then stops (the device refuses an animal, stays silent, stops reading, the line closes, the program
// is killed), the herd it was sending is kept, and the next run against the same device puts back whatever the
// device lacks before its own action. The herd has animals that only the device knows, so that no data source
// could bring them back.
//
// ctest runs each fault once per action, at a position that changes from fault to fault; with QV_ROBUSTNESS=full
// every fault runs at the first, a middle and the last animal (the campaign, scripts/robustness-campaign.sh).
#include "support/faultrun.h"
#include "support/filecontent.h"
#include "support/hitierstandin.h"
#include "support/postgresserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <memory>

#ifndef Q_OS_WIN
#include <signal.h>
#endif

namespace {

const int deviceHerd = 12; // animals on the device
const int sourceHerd = 6;  // of them also in the action's data source
const char* const killed = "SIGKILL";
const char* const keptWarning = "will be completed by the next run against this device";
const QRegularExpression restoredLine(QStringLiteral("(\\d+) animals and (\\d+) measurements of the herd kept"));

QJsonObject deviceScenario()
{
    return QJsonObject{{"herd", QJsonObject{{"animals", deviceHerd}, {"measurements", 4}, {"seed", 11}}},
                       {"premisesId", 276091234567890.0},
                       {"calfRows", QJsonArray{QJsonObject{{"year", 2025}, {"deregistrations", 4}, {"deaths", 1}},
                                               QJsonObject{{"year", 2026}, {"deregistrations", 2}, {"deaths", 0}}}}};
}

int importObjectsReceived(const DeviceSimulator& device)
{
    return device.received().count("importAnimalData");
}

} // namespace

class TestWriteBackCompletion : public QObject
{
    Q_OBJECT

private:
    // Makes the action's data source for this run and answers the arguments that point the action to it.
    bool prepareSource(const QString& action, FaultRun& run, QStringList* arguments);
    ProgramResult runUntilKilled(FaultRun& run, const QStringList& arguments);
    // A later run of `action` against the device as `earlier` left it, with the same data location.
    ProgramResult runLater(FaultRun& earlier, FaultRun& later, const QString& action, const QJsonObject& changes = {});

    PostgresServer server;
    std::unique_ptr<HitierStandIn> registry;

private slots:
    void initTestCase();
    void brokenOffWriteBackIsCompletedByTheNextRun_data();
    void brokenOffWriteBackIsCompletedByTheNextRun();
    void recordedSinceSurvivesTheCompletion();
    void otherDeviceDamagedAndReplacedAreNotApplied();
};

void TestWriteBackCompletion::initTestCase()
{
    QVERIFY2(server.start(), qPrintable(server.lastError()));
}

bool TestWriteBackCompletion::prepareSource(const QString& action, FaultRun& run, QStringList* arguments)
{
    *arguments = QStringList{action, "--target-dir", run.targetDirectory()};
    if (action == QLatin1String("json-sync") || action == QLatin1String("json-import"))
        return writeFile(QDir(run.targetDirectory()).filePath(QStringLiteral("qv_imp.json")),
                         FaultRun::importFileForHerd(sourceHerd));
    if (action == QLatin1String("tevik")) {
        const QString database = server.createFeederDatabase();
        if (database.isEmpty() || !server.execute(database, FaultRun::feederRowsForHerd(sourceHerd)))
            return false;
        run.setDatabaseLogin(server.user(), server.password());
        *arguments = QStringList{action,
                                 "--database-ip",
                                 server.host(),
                                 "--database-port",
                                 QString::number(server.port()),
                                 "--database-name",
                                 database};
        return true;
    }
    if (action == QLatin1String("hi-tier-import")) {
        QJsonArray animals;
        for (int i = 1; i <= sourceHerd; ++i)
            animals << QJsonObject{
                {"LOM", double(FaultRun::simulatedNationalId(i))}, {"GESCHL_R", 1 + i % 2}, {"bornDaysAgo", 20 + i}};
        registry = std::make_unique<HitierStandIn>();
        registry->setScenario(QJsonObject{{"password", run.registryPassword()}, {"animals", animals}});
        if (!registry->start())
            return false;
        run.runner().setEnvironmentValue(QStringLiteral("QV_HIT_SERVICE_URL"), registry->serviceAddress());
        *arguments = QStringList{action};
    }
    return true;
}

// The program is killed while it waits for the device's answer to the sixth animal.
ProgramResult TestWriteBackCompletion::runUntilKilled(FaultRun& run, const QStringList& arguments)
{
    ProgramResult result;
#ifndef Q_OS_WIN
    if (!run.runner().start(arguments + QStringList{"--quorvel-port", run.device().portPath()}))
        return result;
    QElapsedTimer waited;
    waited.start();
    // Waiting on the process also hands it its standard input (the registry password).
    while (importObjectsReceived(run.device()) < 6 && waited.elapsed() < 120000 && !run.runner().waitForEnd(20)) {
    }
    QThread::msleep(200);
    run.runner().sendSignal(SIGKILL);
    result = run.runner().finish();
#else
    Q_UNUSED(run)
    Q_UNUSED(arguments)
#endif
    return result;
}

ProgramResult TestWriteBackCompletion::runLater(FaultRun& earlier, FaultRun& later, const QString& action,
                                                const QJsonObject& changes)
{
    later.runner().setDataHome(earlier.runner().dataHome());
    QJsonObject scenario = FaultRun::scenarioFromState(deviceScenario(), earlier.device().state());
    for (auto it = changes.begin(); it != changes.end(); ++it)
        scenario.insert(it.key(), it.value());
    QStringList arguments;
    if (!later.startDevice(scenario) || !prepareSource(action, later, &arguments)) {
        ProgramResult failed;
        failed.out = "the later run could not be prepared: " + later.lastError().toUtf8();
        return failed;
    }
    const ProgramResult result = later.run(arguments);
    later.stopDevice();
    return result;
}

void TestWriteBackCompletion::brokenOffWriteBackIsCompletedByTheNextRun_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("nextAction");

    const QStringList actions{"json-sync", "tevik", "hi-tier-import"};
    const QStringList kinds{"failed", "silence", "noread:ms=12500", "close"};
    const QList<int> positions{1, deviceHerd / 2, deviceHerd};
    const bool full = FaultRun::fullMatrix();
    int index = 0;
    for (const QString& action : actions) {
        for (int k = 0; k < kinds.size(); ++k) {
            for (int p = 0; p < positions.size(); ++p) {
                // Quick: each fault once per action, the positions taking turns.
                if (!full && p != (k + actions.indexOf(action)) % positions.size())
                    continue;
                const int position = positions.at(p);
                // A device that stops reading after its last animal's answer leaves the calf table in the port:
                // it still confirms it, late (622), and holds everything.
                const bool calfTableLate = kinds.at(k).startsWith(QLatin1String("noread")) && position == deviceHerd;
                const QString fault = QStringLiteral("importAnimalData#%1:%2").arg(position).arg(kinds.at(k));
                const QString next = index % 2 == 0 ? QStringLiteral("csv") : QStringLiteral("json-sync");
                if (FaultRun::inShard(index++))
                    QTest::addRow("%s %s, then %s", qPrintable(action), qPrintable(fault), qPrintable(next))
                        << action << fault << (calfTableLate ? 622 : 612) << next;
            }
        }
        const QString next = index % 2 == 0 ? QStringLiteral("csv") : QStringLiteral("json-sync");
        if (FaultRun::inShard(index++))
            QTest::addRow("%s killed during the write-back, then %s", qPrintable(action), qPrintable(next))
                << action << QString::fromLatin1(killed) << -1 << next;
    }
}

void TestWriteBackCompletion::brokenOffWriteBackIsCompletedByTheNextRun()
{
    QFETCH(QString, action);
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, nextAction);
#ifdef Q_OS_WIN
    if (fault == QLatin1String(killed))
        QSKIP("needs POSIX signals");
#endif

    FaultRun broken;
    const bool kill = fault == QLatin1String(killed);
    // The killed run waits for the sixth animal's answer long enough to be killed there.
    const QString spec = kill ? QStringLiteral("importAnimalData#6:delay:ms=3000") : fault;
    QVERIFY2(broken.startDevice(deviceScenario(), {spec}), qPrintable(broken.lastError()));
    const QMap<quint64, QList<quint32>> before = FaultRun::measurementTimes(broken.device().animals());
    QCOMPARE(before.size(), deviceHerd);
    QStringList arguments;
    QVERIFY(prepareSource(action, broken, &arguments));
    const ProgramResult first = kill ? runUntilKilled(broken, arguments) : broken.run(arguments);
    QVERIFY2(broken.stopDevice(), qPrintable(broken.lastError()));
    const QMap<quint64, QList<quint32>> afterFault = FaultRun::measurementTimes(broken.device().animals());
    if (kill) {
        QVERIFY(!first.finished || first.exitCode != 0);
    } else {
        QCOMPARE(FaultRun::fullExitCode(first), exitCode);
        if (exitCode == 612)
            QVERIFY2(first.out.contains(keptWarning), first.out.right(3000).constData());
    }
    const bool keptByFirst = exitCode != 622;
    QCOMPARE(broken.keptWriteBacks().size(), keptByFirst ? 1 : 0);
    // The device lost what it had not confirmed: the case is real. A line that closes at the last animal's answer
    // may leave that animal stored, and only the calf table unsent.
    const bool atLastAnimal = fault.contains(QStringLiteral("#%1:").arg(deviceHerd));
    if (keptByFirst && !(atLastAnimal && fault.endsWith(QLatin1String(":close"))))
        QVERIFY(FaultRun::animalsMissing(before, afterFault) > 0);

    FaultRun next;
    const ProgramResult second = runLater(broken, next, nextAction);
    QVERIFY2(second.finished && second.exitCode == 0, second.out.right(3000).constData());
    const QMap<quint64, QList<quint32>> afterNext = FaultRun::measurementTimes(next.device().animals());
    const int missingBefore = FaultRun::animalsMissing(before, afterFault);
    const int animalsLost = FaultRun::animalsMissing(before, afterNext);
    const int measurementsLost = FaultRun::measurementsMissing(before, afterNext);
    // A killed run has no exit code of its own to document.
    const int seen = FaultRun::fullExitCode(first);
    broken.report(QStringLiteral("completion"), QString::fromUtf8(QTest::currentDataTag()), kill ? seen : exitCode,
                  seen, animalsLost, measurementsLost);
    if (missingBefore > 0) {
        const QRegularExpressionMatch restored = restoredLine.match(QString::fromUtf8(second.out));
        QVERIFY2(restored.hasMatch(), second.out.right(3000).constData());
        QCOMPARE(restored.captured(1).toInt(), missingBefore);
        QVERIFY(restored.captured(2).toInt() >= FaultRun::measurementsMissing(before, afterFault));
    }
    QCOMPARE(animalsLost, 0);
    QCOMPARE(measurementsLost, 0);
    QCOMPARE(afterNext.size(), deviceHerd);
    QCOMPARE(next.keptWriteBacks(), QStringList());
    QCOMPARE(next.device().violations(), QStringList());

    FaultRun third;
    const ProgramResult last = runLater(next, third, QStringLiteral("csv"));
    QVERIFY2(last.finished && last.exitCode == 0, last.out.right(3000).constData());
    QVERIFY2(!last.out.contains("restored"), last.out.right(3000).constData());
    QCOMPARE(FaultRun::measurementTimes(third.device().animals()), afterNext);
    QCOMPARE(third.temporaryLeftovers(), QStringList());
}

// The device goes on measuring between the runs: a new measurement of an animal it held and a calf born since
// (with the id of an animal the broken write-back lost) stay, and the kept animals come back beside them.
void TestWriteBackCompletion::recordedSinceSurvivesTheCompletion()
{
    FaultRun broken;
    QVERIFY2(broken.startDevice(deviceScenario(), {"importAnimalData#6:failed"}), qPrintable(broken.lastError()));
    const QMap<quint64, QList<quint32>> before = FaultRun::measurementTimes(broken.device().animals());
    QStringList arguments;
    QVERIFY(prepareSource(QStringLiteral("json-sync"), broken, &arguments));
    QCOMPARE(FaultRun::fullExitCode(broken.run(arguments)), 612);
    QVERIFY(broken.stopDevice());

    QJsonObject scenario = FaultRun::scenarioFromState(deviceScenario(), broken.device().state());
    QJsonArray animals = scenario.value("animals").toArray();
    QVERIFY(animals.size() == 5);
    QJsonObject measured = animals.at(0).toObject();
    QJsonArray measurements = measured.value("measurements").toArray();
    const double lastTime = measurements.last().toObject().value("timestamp").toDouble();
    measurements << QJsonObject{{"timestamp", lastTime + 3600}, {"temperature", 3912}, {"bodyWeight", 45500}};
    measured.insert("measurements", measurements);
    animals.replace(0, measured);
    const quint64 calfNaisId = 276000900000777ULL;
    animals << QJsonObject{{"animalID", deviceHerd},
                           {"header", QJsonObject{{"visualId", 2077},
                                                  {"naisId", double(calfNaisId)},
                                                  {"rfidID", 982000000777000.0},
                                                  {"gender", 1},
                                                  {"dateOfBirth", 1767000000}}},
                           {"measurements", QJsonArray{QJsonObject{{"timestamp", 1767003600}, {"temperature", 3890}},
                                                       QJsonObject{{"timestamp", 1767007200}, {"temperature", 3901}}}}};
    scenario.insert("animals", animals);
    // The calf table as the device keeps it since: a year changed, a year added, a year gone.
    scenario.insert("calfRows", QJsonArray{QJsonObject{{"year", 2026}, {"deregistrations", 3}, {"deaths", 1}},
                                           QJsonObject{{"year", 2027}, {"deregistrations", 1}, {"deaths", 0}}});

    FaultRun next;
    next.runner().setDataHome(broken.runner().dataHome());
    QVERIFY2(next.startDevice(scenario), qPrintable(next.lastError()));
    const QMap<quint64, QList<quint32>> recorded = FaultRun::measurementTimes(next.device().animals());
    QVERIFY(prepareSource(QStringLiteral("csv"), next, &arguments));
    const ProgramResult result = next.run(arguments);
    QVERIFY(next.stopDevice());
    QVERIFY2(result.exitCode == 0, result.out.right(3000).constData());

    const QMap<quint64, QList<quint32>> after = FaultRun::measurementTimes(next.device().animals());
    QCOMPARE(FaultRun::animalsMissing(before, after), 0);
    QCOMPARE(FaultRun::measurementsMissing(before, after), 0);
    QCOMPARE(FaultRun::measurementsMissing(recorded, after), 0);
    QCOMPARE(after.value(calfNaisId).size(), 2);
    // The kept table adds the year the device lacks; the years the device holds stay as it holds them.
    QCOMPARE(next.device().state().value("calfRows").toArray(),
             (QJsonArray{QJsonObject{{"year", 2025}, {"deregistrations", 4}, {"deaths", 1}},
                         QJsonObject{{"year", 2026}, {"deregistrations", 3}, {"deaths", 1}},
                         QJsonObject{{"year", 2027}, {"deregistrations", 1}, {"deaths", 0}}}));
    QCOMPARE(after.size(), deviceHerd + 1);
    QCOMPARE(next.keptWriteBacks(), QStringList());
    QCOMPARE(next.device().violations(), QStringList());
}

// A kept herd is applied only to its own device and only whole; json-import, which replaces the device's herd,
// drops it and says so.
void TestWriteBackCompletion::otherDeviceDamagedAndReplacedAreNotApplied()
{
    FaultRun broken;
    QVERIFY2(broken.startDevice(deviceScenario(), {"importAnimalData#3:failed"}), qPrintable(broken.lastError()));
    QStringList arguments;
    QVERIFY(prepareSource(QStringLiteral("json-sync"), broken, &arguments));
    QCOMPARE(FaultRun::fullExitCode(broken.run(arguments)), 612);
    QVERIFY(broken.stopDevice());
    const QStringList kept = broken.keptWriteBacks();
    QCOMPARE(kept.size(), 1);
    const QMap<quint64, QList<quint32>> afterFault = FaultRun::measurementTimes(broken.device().animals());

    // Another device: another devID answer, or another premises ID.
    const QList<QJsonObject> otherDevices{QJsonObject{{"devID", "QUORVEL-SIM-2"}},
                                          QJsonObject{{"premisesId", 276091234567891.0}}};
    for (const QJsonObject& other : otherDevices) {
        FaultRun run;
        const ProgramResult result = runLater(broken, run, QStringLiteral("csv"), other);
        QVERIFY2(result.exitCode == 0, result.out.right(3000).constData());
        QVERIFY(!result.out.contains("restored"));
        QCOMPARE(FaultRun::measurementTimes(run.device().animals()), afterFault);
        QCOMPARE(run.keptWriteBacks(), kept);
    }

    // Damaged: reported, kept, not applied.
    const QString generation = QDir(broken.keptWriteBackDirectory()).filePath(kept.first());
    const QString animalText = QDir(generation).filePath(QStringLiteral("animals.dat"));
    QVERIFY(QFile::exists(animalText));
    QFile text(animalText);
    QVERIFY(text.open(QIODevice::ReadWrite));
    QVERIFY(text.resize(text.size() / 2));
    text.close();
    FaultRun damaged;
    const ProgramResult refused = runLater(broken, damaged, QStringLiteral("csv"));
    QVERIFY2(refused.exitCode == 0, refused.out.right(3000).constData());
    QVERIFY2(refused.out.contains("it is kept and not applied"), refused.out.right(3000).constData());
    QVERIFY(!refused.out.contains("restored"));
    QCOMPARE(FaultRun::measurementTimes(damaged.device().animals()), afterFault);
    QCOMPARE(damaged.keptWriteBacks(), kept);

    // json-import replaces the herd: the kept one goes, with a warning naming its animals. The damaged one of
    // this test is not readable, so a readable one is kept first by another broken json-import.
    QDir(broken.keptWriteBackDirectory()).removeRecursively();
    FaultRun replaced;
    replaced.runner().setDataHome(broken.runner().dataHome());
    QVERIFY(replaced.startDevice(deviceScenario(), {"importAnimalData#2:failed"}));
    QVERIFY(prepareSource(QStringLiteral("json-sync"), replaced, &arguments));
    QCOMPARE(FaultRun::fullExitCode(replaced.run(arguments)), 612);
    QVERIFY(replaced.stopDevice());
    QCOMPARE(replaced.keptWriteBacks().size(), 1);
    FaultRun import;
    const ProgramResult imported = runLater(replaced, import, QStringLiteral("json-import"));
    QVERIFY2(imported.exitCode == 0, imported.out.right(3000).constData());
    QVERIFY2(imported.out.contains(QStringLiteral("with %1 animals, was removed").arg(deviceHerd).toUtf8()),
             imported.out.right(3000).constData());
    QCOMPARE(import.keptWriteBacks(), QStringList());
    QCOMPARE(FaultRun::measurementTimes(import.device().animals()).size(), sourceHerd);
}

QTEST_GUILESS_MAIN(TestWriteBackCompletion)
#include "tst_writebackcompletion.moc"
