// Device faults for every action that uses the device: the real binary against the simulator with one of its
// fault switches at each command the action sends. Every run must end with the exit code documented for the step
// that failed (or 0 where the program goes on by design), with its endSync, with nothing left in TMPDIR and no
// password in any output; a run that fails before its write-back must leave the device's store byte for byte as
// it was. Half of the device's herd exists only on the device; a run whose write-back changed the device is followed
// by a run against the device as it was left, and an animal or measurement that is then on no side is lost.
//
// ctest runs each fault once, with one action that sends its command (the actions take turns); with
// QV_ROBUSTNESS=full every fault runs with every such action, delays past the time-outs included (the campaign,
// scripts/robustness-campaign.sh).
#include "support/faultrun.h"
#include "support/hitierstandin.h"
#include "support/postgresserver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QtTest>

#include <memory>

namespace {

enum class Phase {
    Connection,    // devID, startSync: every action
    Clock,         // setSystemTime: every action (the runs set the clock)
    Read,          // getSystemTime, exportAnimalData, exportCalfDeregistrationsData: every action but json-import
    Thresholds,    // exportTemperatureThresholds: every action
    Maximum,       // maxRowsAnimalData: the exports, and the synchronising actions right before their write-back
    Premises,      // getPremisesId: the HI-Tier exports and hi-tier-import
    BirthReset,    // resetPendingBirthAnnouncements: csv-geburt
    PurchaseReset, // resetPendingPurchasedNotices: csv-zugang
    WriteBack,     // startAnimalImport, importAnimalData, importCalfDeregistrationsData: the synchronising actions
};

// What a fault may do to the device's store.
enum class StoreRule {
    Kept,    // the run failed before anything was written to the device: byte-identical
    Action,  // the run went on (or failed after the action's own device change): whatever the action does
    Partial, // the write-back stopped among the animals: the device holds what it confirmed before the fault
    Animals, // the write-back stopped at the calf table: the device holds every animal sent
};

// Where a synchronising action takes its animals from.
enum class Source {
    None,       // the exports
    Feeder,     // tevik: a feeder database holding the device's animals
    ImportFile, // json-import, json-sync: a HerdePlus import file holding them
    Registry,   // hi-tier-import: the registry stand-in knowing them
};

struct ActionUnderTest
{
    QString name;
    QStringList arguments;
    QList<Phase> phases;
    bool changesDevice;
    Source source = Source::None;
};

struct DeviceFault
{
    QString spec;
    Phase phase;
    int exitCode;
    StoreRule store;
    bool slow; // waits out a time-out of several seconds: the campaign only
};

QList<ActionUnderTest> actionsUnderTest()
{
    const QList<Phase> common{Phase::Connection, Phase::Clock, Phase::Read, Phase::Thresholds, Phase::Maximum};
    const QList<Phase> synchronising{Phase::Connection, Phase::Clock,   Phase::Read,
                                     Phase::Thresholds, Phase::Maximum, Phase::WriteBack};
    return {
        {"csv", {"csv"}, common, false},
        {"json", {"json"}, common, false},
        {"json-export", {"json-export", "-d"}, common, false},
        {"csv-geburt", {"csv-geburt"}, common + QList<Phase>{Phase::Premises, Phase::BirthReset}, true},
        {"csv-zugang", {"csv-zugang"}, common + QList<Phase>{Phase::Premises, Phase::PurchaseReset}, true},
        {"tevik", {"tevik"}, synchronising, true, Source::Feeder},
        {"json-sync", {"json-sync"}, synchronising, true, Source::ImportFile},
        {"hi-tier-import", {"hi-tier-import"}, synchronising + QList<Phase>{Phase::Premises}, true, Source::Registry},
        // json-import replaces the device's animals without reading them.
        {"json-import",
         {"json-import"},
         {Phase::Connection, Phase::Clock, Phase::Thresholds, Phase::Maximum, Phase::WriteBack},
         true,
         Source::ImportFile},
    };
}

QList<DeviceFault> deviceFaults()
{
    using P = Phase;
    using S = StoreRule;
    return {
        // The device is not there, or not a Quorvel: no session, nothing read.
        {"devID:silence", P::Connection, 20, S::Kept, false},
        {"devID:delay:ms=900", P::Connection, 20, S::Kept, false},
        {"devID:close", P::Connection, 20, S::Kept, false},
        // Answers the device does not owe: a late or unasked answer never becomes the next one.
        {"startSync:answer", P::Connection, 0, S::Action, false},
        {"devID:chunks:size=3,gapMs=30", P::Connection, 0, S::Action, false},
        // The clock: a warning, the run goes on.
        {"setSystemTime:silence", P::Clock, 0, S::Action, true},
        {"setSystemTime:wrongroot", P::Clock, 0, S::Action, false},
        {"setSystemTime:text:value=1", P::Clock, 0, S::Action, false},
        // Reading the animals and the calf table.
        {"getSystemTime:silence", P::Read, 0, S::Action, true},
        {"getSystemTime:wrongroot:root=number", P::Read, 0, S::Action, false},
        {"exportAnimalData:silence", P::Read, 202, S::Kept, false},
        {"exportAnimalData:delay:ms=2600", P::Read, 202, S::Kept, true},
        {"exportAnimalData:chunks:size=200,gapMs=20", P::Read, 0, S::Action, false},
        // A paced line: once the answer has been arriving for a second, its pieces are gathered for longer.
        {"exportAnimalData:chunks:size=100,gapMs=60", P::Read, 0, S::Action, false},
        {"exportAnimalData:delay:ms=1500", P::Read, 0, S::Action, true},
        {"exportAnimalData:rawlf:every=7", P::Read, 0, S::Action, false},
        {"exportAnimalData:wrongroot", P::Read, 1, S::Kept, false},
        // A root without braces cannot be framed at all: the read runs into its time-out.
        {"exportAnimalData:wrongroot:root=string", P::Read, 202, S::Kept, true},
        {"exportAnimalData:missing", P::Read, 207, S::Kept, false},
        {"exportAnimalData:null", P::Read, 207, S::Kept, false},
        {"exportAnimalData:mistyped", P::Read, 207, S::Kept, false},
        {"exportAnimalData:missing:element=2,member=animalID", P::Read, 205, S::Kept, false},
        {"exportAnimalData:mistyped:element=2,member=animalID", P::Read, 1, S::Kept, false},
        {"exportAnimalData:missing:element=3", P::Read, 206, S::Kept, false},
        {"exportAnimalData:null:element=3", P::Read, 206, S::Kept, false},
        {"exportAnimalData:text:element=3,value=\"!!garbled!!\"", P::Read, 206, S::Kept, false},
        {"exportAnimalData:close", P::Read, 202, S::Kept, false},
        {"exportAnimalData:close:after=300", P::Read, 202, S::Kept, false},
        {"exportAnimalData:raw:value=\"{]}\"", P::Read, 202, S::Kept, false},
        {"exportAnimalData:raw:value=\"{\\\"animals\\\":[\"", P::Read, 202, S::Kept, true},
        {"exportCalfDeregistrationsData:silence", P::Read, 202, S::Kept, false},
        {"exportCalfDeregistrationsData:wrongroot", P::Read, 204, S::Kept, false},
        {"exportCalfDeregistrationsData:missing", P::Read, 206, S::Kept, false},
        {"exportCalfDeregistrationsData:text:value=\"#not-base64#\"", P::Read, 206, S::Kept, false},
        {"exportCalfDeregistrationsData:close", P::Read, 202, S::Kept, false},
        // Thresholds: the defaults stay for what the device does not deliver; a mistyped value is a JSON error.
        {"exportTemperatureThresholds:silence", P::Thresholds, 0, S::Action, true},
        {"exportTemperatureThresholds:wrongroot", P::Thresholds, 0, S::Action, false},
        {"exportTemperatureThresholds:mistyped", P::Thresholds, 1, S::Kept, false},
        // The device's maximum: 0 when not delivered; the write-back then goes out as it is.
        {"maxRowsAnimalData:silence", P::Maximum, 0, S::Action, true},
        {"maxRowsAnimalData:wrongroot", P::Maximum, 0, S::Action, false},
        {"maxRowsAnimalData:mistyped", P::Maximum, 1, S::Kept, false},
        // The premises ID of the HI-Tier exports and import.
        {"getPremisesId:silence", P::Premises, 14, S::Kept, true},
        {"getPremisesId:missing", P::Premises, 14, S::Kept, false},
        {"getPremisesId:null", P::Premises, 14, S::Kept, false},
        {"getPremisesId:wrongroot", P::Premises, 14, S::Kept, false},
        {"getPremisesId:mistyped", P::Premises, 1, S::Kept, false},
        // The reset after a written notification file: 16 when the device does not confirm it.
        {"resetPendingBirthAnnouncements:silence", P::BirthReset, 16, S::Action, true},
        {"resetPendingBirthAnnouncements:text:value=\"Done\"", P::BirthReset, 16, S::Action, false},
        {"resetPendingBirthAnnouncements:wrongroot", P::BirthReset, 16, S::Action, false},
        {"resetPendingPurchasedNotices:silence", P::PurchaseReset, 16, S::Action, true},
        {"resetPendingPurchasedNotices:mistyped", P::PurchaseReset, 1, S::Action, false},
        {"resetPendingPurchasedNotices:close", P::PurchaseReset, 16, S::Action, false},
        // The write-back: the device empties its store at startAnimalImport and keeps what it confirmed.
        {"startAnimalImport:silence", P::WriteBack, 613, S::Kept, true},
        // The device empties its store when it takes the request, whatever it answers.
        {"startAnimalImport:wrongroot", P::WriteBack, 613, S::Partial, false},
        {"importAnimalData#2:failed", P::WriteBack, 612, S::Partial, false},
        {"importAnimalData#3:Successful", P::WriteBack, 612, S::Partial, false},
        {"importAnimalData#2:silence", P::WriteBack, 612, S::Partial, true},
        {"importAnimalData#2:delay:ms=4600", P::WriteBack, 612, S::Partial, true},
        {"importAnimalData#2:close", P::WriteBack, 612, S::Partial, false},
        // The device stops reading after its first answer: the second animal cannot be written out (drain).
        {"importAnimalData#1:noread:ms=12500", P::WriteBack, 612, S::Partial, false},
        {"importAnimalData#1:chunks:size=5,gapMs=30", P::WriteBack, 0, S::Action, false},
        // After the last animal's answer the device stops reading: the calf table cannot be written out.
        {"importAnimalData#6:noread:ms=12500", P::WriteBack, 622, S::Animals, true},
        {"importCalfDeregistrationsData:failed", P::WriteBack, 623, S::Animals, false},
        {"importCalfDeregistrationsData:silence", P::WriteBack, 623, S::Animals, true},
        {"importCalfDeregistrationsData:close", P::WriteBack, 623, S::Animals, false},
        // Numbers that the JSON reader mishandles (its digit counters overflow) are refused before it reads them.
        {"devID:raw:value=\"{\\\"devID\\\":-1.0000000000e-2147483639}\"", P::Connection, 20, S::Kept, false},
        {"exportAnimalData:raw:value=\"{\\\"x\\\":1.0000000000e-2147483639}\"", P::Read, 202, S::Kept, false},
        {"exportCalfDeregistrationsData:raw:value=\"{\\\"data\\\":-0." + QString(45, '0') + "1}\"", P::Read, 202,
         S::Kept, false},
        {"importAnimalData#2:raw:value=\"{\\\"importAnimalData\\\":2.5E+0000000001}\"", P::WriteBack, 612, S::Partial,
         false},
    };
}

const int herdSize = 6;

// The animals of the action's data source: json-import replaces the device's herd with its file's by design; the
// other actions leave the device-only animals on the device, which only the device itself can keep.
int sourceSize(const QStringList& arguments)
{
    return arguments.value(0) == QLatin1String("json-import") ? herdSize : herdSize / 2;
}

// A herd with measurements, pending notices of both kinds and calf rows, so that every command has work.
QJsonObject deviceScenario()
{
    return QJsonObject{{"herd", QJsonObject{{"animals", herdSize}, {"measurements", 5}, {"seed", 7}}},
                       {"premisesId", 276091234567890.0},
                       {"calfRows", QJsonArray{QJsonObject{{"year", 2025}, {"deregistrations", 4}, {"deaths", 1}},
                                               QJsonObject{{"year", 2026}, {"deregistrations", 2}, {"deaths", 0}}}}};
}

QByteArray lastRequestOfLastSession(const DeviceSimulator& device)
{
    const QByteArray received = device.sessionReceived(device.sessionCount());
    const int start = received.lastIndexOf("{\"cmd\"");
    return start < 0 ? QByteArray() : received.mid(start);
}

} // namespace

class TestDeviceFaults : public QObject
{
    Q_OBJECT

private:
    bool prepareSource(Source source, int animals, FaultRun& run, QStringList& arguments);
    QSet<quint64> nationalIdsOfSource(Source source, int animals, const FaultRun& run);
    // Runs csv against the device as `run` left it, with the same data location, and answers what the device
    // then holds (empty when that run failed).
    QMap<quint64, QList<quint32>> deviceAfterNextRun(FaultRun& run);

    PostgresServer server;
    QString database;
    std::unique_ptr<HitierStandIn> registry;

private slots:
    void initTestCase();
    void faultEndsWithDocumentedCode_data();
    void faultEndsWithDocumentedCode();
};

void TestDeviceFaults::initTestCase()
{
    QVERIFY2(server.start(), qPrintable(server.lastError()));
}

// Makes the action's data source and gives the arguments that point the action to it.
bool TestDeviceFaults::prepareSource(Source source, int animals, FaultRun& run, QStringList& arguments)
{
    arguments = QStringList{"--target-dir", run.targetDirectory()};
    switch (source) {
    case Source::None:
        break;
    case Source::Feeder:
        database = server.createFeederDatabase();
        if (database.isEmpty() || !server.execute(database, FaultRun::feederRowsForHerd(animals)))
            return false;
        run.setDatabaseLogin(server.user(), server.password());
        arguments = QStringList{"--database-ip",   server.host(), "--database-port", QString::number(server.port()),
                                "--database-name", database};
        return true;
    case Source::ImportFile: {
        QFile file(QDir(run.targetDirectory()).filePath(QStringLiteral("qv_imp.json")));
        const QByteArray content = FaultRun::importFileForHerd(animals);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
        break;
    }
    case Source::Registry: {
        QJsonArray registered;
        for (int i = 1; i <= animals; ++i)
            registered << QJsonObject{
                {"LOM", double(FaultRun::simulatedNationalId(i))}, {"GESCHL_R", 1 + i % 2}, {"bornDaysAgo", 20 + i}};
        registry = std::make_unique<HitierStandIn>();
        registry->setScenario(QJsonObject{{"password", run.registryPassword()}, {"animals", registered}});
        if (!registry->start())
            return false;
        run.runner().setEnvironmentValue(QStringLiteral("QV_HIT_SERVICE_URL"), registry->serviceAddress());
        arguments.clear();
        return true;
    }
    }
    return true;
}

// The national IDs the data source holds after the run.
QSet<quint64> TestDeviceFaults::nationalIdsOfSource(Source source, int animals, const FaultRun& run)
{
    QSet<quint64> ids;
    if (source == Source::Registry) {
        for (int i = 1; i <= animals; ++i)
            ids.insert(FaultRun::simulatedNationalId(i));
    }
    if (source == Source::ImportFile) {
        // The program only reads the import file: what it holds now is what it held before.
        QFile file(QDir(run.targetDirectory()).filePath(QStringLiteral("qv_imp.json")));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QJsonValue& animal : QJsonDocument::fromJson(file.readAll())["animals"].toArray())
                ids.insert(quint64(animal["animal-id"].toDouble()));
        }
    }
    if (source == Source::Feeder) {
        const QString rows = server.query(database, QStringLiteral("SELECT ohrmarken_id FROM rest.animal;"));
        for (const QString& row : rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            ids.insert(row.toULongLong());
    }
    return ids;
}

void TestDeviceFaults::faultEndsWithDocumentedCode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("storeRule");
    QTest::addColumn<bool>("changesDevice");
    QTest::addColumn<int>("source");

    const QList<ActionUnderTest> actions = actionsUnderTest();
    const bool full = FaultRun::fullMatrix();
    int turn = 0;
    int index = 0;
    for (const DeviceFault& fault : deviceFaults()) {
        QList<ActionUnderTest> candidates;
        for (const ActionUnderTest& action : actions) {
            if (action.phases.contains(fault.phase))
                candidates << action;
        }
        if (candidates.isEmpty())
            continue;
        if (!full && fault.slow)
            continue;
        for (int i = 0; i < candidates.size(); ++i) {
            // Quick: each fault once, the actions taking turns.
            if ((!full && i != turn % candidates.size()) || !FaultRun::inShard(index++))
                continue;
            const ActionUnderTest& action = candidates.at(i);
            QTest::addRow("%s %s", qPrintable(action.name), qPrintable(fault.spec))
                << action.arguments << fault.spec << fault.exitCode << int(fault.store) << action.changesDevice
                << int(action.source);
        }
        ++turn;
    }
}

void TestDeviceFaults::faultEndsWithDocumentedCode()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(int, storeRule);
    QFETCH(bool, changesDevice);
    QFETCH(int, source);

    FaultRun run;
    QVERIFY2(run.startDevice(deviceScenario(), {fault}), qPrintable(run.lastError()));
    const QMap<quint64, QList<quint32>> before =
        FaultRun::measurementTimes(run.deviceStateBefore()["animals"].toArray());
    QStringList sourceArguments;
    QVERIFY2(prepareSource(Source(source), sourceSize(arguments), run, sourceArguments),
             qPrintable(server.lastError() + (registry ? registry->lastError() : QString())));
    const ProgramResult result = run.run(arguments + QStringList{"--sync-time"} + sourceArguments);
    QVERIFY2(result.finished, result.out.right(2000).constData());
    const int code = FaultRun::fullExitCode(result);
    QVERIFY2(run.stopDevice(), qPrintable(run.lastError()));

    const StoreRule rule = StoreRule(storeRule);
    const bool storeKept = rule == StoreRule::Kept || (rule == StoreRule::Action && !changesDevice);
    const QStringList differences = storeKept ? run.storeDifferences() : QStringList();
    // An animal is lost when, after the next run against the device, neither the device nor the data source holds
    // it; a measurement when the device lost it from an animal it holds, or lost the animal.
    const QSet<quint64> inSource = nationalIdsOfSource(Source(source), sourceSize(arguments), run);
    int lost = differences.size();
    int measurementsLost = 0;
    bool nextRunSucceeded = true;
    if (!storeKept) {
        const QMap<quint64, QList<quint32>> after = deviceAfterNextRun(run);
        nextRunSucceeded = !after.isEmpty();
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            // json-import replaces the device's measurements with its file's by design.
            if (after.contains(it.key())) {
                if (arguments.value(0) != QLatin1String("json-import"))
                    measurementsLost += FaultRun::measurementsMissing({{it.key(), it.value()}}, after);
            } else if (!inSource.contains(it.key())) {
                ++lost;
                measurementsLost += it.value().size();
            }
        }
    }
    run.report(QStringLiteral("device"), QString::fromUtf8(QTest::currentDataTag()), exitCode, code, lost,
               measurementsLost);

    QVERIFY2(code == exitCode, qPrintable(QStringLiteral("exit %1: ").arg(code)
                                          + QString::fromUtf8(result.out.right(3000) + result.err.right(1000))));
    QCOMPARE(result.exitCode, exitCode & 0xFF);
    if (exitCode != 0)
        QVERIFY(result.out.contains(QStringLiteral("Exiting program, return code: %1.").arg(exitCode).toUtf8()));
    QCOMPARE(differences, QStringList());
    if (rule == StoreRule::Partial || rule == StoreRule::Animals) {
        // The device emptied its store at startAnimalImport and holds what it confirmed since.
        const QJsonObject import = run.device().state().value("lastImport").toObject();
        const int confirmed = import.value("confirmed").toInt();
        QCOMPARE(run.device().animals().size(), confirmed);
        QCOMPARE(confirmed == import.value("count").toInt(), rule == StoreRule::Animals);
    }
    QVERIFY(nextRunSucceeded);
    QCOMPARE(lost, 0);
    QCOMPARE(measurementsLost, 0);
    // The session ends with endSync wherever the run stopped, unless the line itself went away.
    if (!fault.contains(QLatin1String(":close")))
        QCOMPARE(lastRequestOfLastSession(run.device()), QByteArray("{\"cmd\":\"endSync\"}"));
    QCOMPARE(run.device().violations(), QStringList());
    QCOMPARE(run.temporaryLeftovers(), QStringList());
    QCOMPARE(run.secretLeaks(), QStringList());
}

QMap<quint64, QList<quint32>> TestDeviceFaults::deviceAfterNextRun(FaultRun& run)
{
    FaultRun next;
    next.runner().setDataHome(run.runner().dataHome());
    if (!next.startDevice(FaultRun::scenarioFromState(deviceScenario(), run.device().state())))
        return {};
    const ProgramResult result = next.run({"csv", "--target-dir", next.targetDirectory()});
    if (!next.stopDevice() || !result.finished || result.exitCode != 0 || !next.keptWriteBacks().isEmpty())
        return {};
    return FaultRun::measurementTimes(next.device().animals());
}

QTEST_GUILESS_MAIN(TestDeviceFaults)
#include "tst_devicefaults.moc"
