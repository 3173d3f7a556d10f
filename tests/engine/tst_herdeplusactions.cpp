// json-import and json-sync end to end: the real binary against the simulated device, checked by what the device
// holds afterwards, the commands it received and the exit codes.
#include "support/devicerecordbuilder.h"
#include "support/devicerunbench.h"
#include "support/filecontent.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

using B = DeviceRecordBuilder;

// The commands the device received, in order.
QStringList commands(const QByteArray& received)
{
    QStringList list;
    // The received bytes are read as Latin-1 so that every byte becomes one character, and each
    // "cmd" value is collected in the order it appears. The optional space lets both
    // {"cmd":"endSync"} and {"cmd": "endSync"} yield "endSync".
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("\"cmd\": ?\"([A-Za-z]+)\"")).globalMatch(QString::fromLatin1(received));
    while (it.hasNext())
        list << it.next().captured(1);
    return list;
}

// The device's animals as "visualId nais [time:weight ...]", in the device's order of ids.
QStringList describeDevice(const QJsonArray& animals)
{
    QStringList herd;
    // Numbers come out of the device's JSON as doubles and are cut to whole numbers. A field that
    // is missing reads as 0, so an animal without a header prints as "v0 n0 []".
    for (const QJsonValue& value : animals) {
        const QJsonObject header = value["header"].toObject();
        QStringList measurements;
        for (const QJsonValue& m : value["measurements"].toArray())
            measurements << QStringLiteral("%1:%2")
                                .arg(qint64(m["timestamp"].toDouble()))
                                .arg(qint64(m["bodyWeight"].toDouble()));
        // Example: visual ID 3 and national ID 276000000000003 with no measurements give "v3
        // n276000000000003 []". Each measurement adds "time:weight" inside the brackets.
        herd << QStringLiteral("v%1 n%2 [%3]")
                    .arg(qint64(header["visualId"].toDouble()))
                    .arg(qint64(header["naisId"].toDouble()))
                    .arg(measurements.join(' '));
    }
    return herd;
}

// Builds one animal in the import file's own keys ("visualID", "animal-id", "ratings"), which
// differ from the device's header keys ("visualId", "naisId"). The national ID is passed as a
// double. Fifteen-digit IDs such as 276000000000007 stay exact because they lie below 2^53.
QJsonObject importAnimal(uint visualId, qint64 nais, const QJsonArray& ratings = {})
{
    return QJsonObject{{"sex", 1},
                       {"birthday", "2025-12-01T06:00:00"},
                       {"visualID", int(visualId)},
                       {"multiple", 1},
                       {"isPerished", false},
                       {"isRegistered", true},
                       {"animal-id", double(nais)},
                       {"ratings", ratings}};
}

// The time is local ISO text with no zone, as the import file writes it. json-import turns it into
// device seconds, for example "2025-12-01T06:00:00" becomes B::deviceSeconds(2025, 12, 1, 6).
QJsonObject weighing(const QString& time, int weight)
{
    return QJsonObject{{"timestamp", time}, {"bodyWeight", weight}};
}

// The top-level object holds only the animals and a version string. That is all these tests need
// for an import file.
QByteArray importDocument(const QJsonArray& animals)
{
    return QJsonDocument(QJsonObject{{"animals", animals}, {"version", "0.12.0"}}).toJson();
}

// Every measurement of the device as "animalID time: field=value ...", in the device's order.
QStringList deviceMeasurements(const QJsonArray& animals)
{
    QStringList measurements;
    for (const QJsonValue& value : animals) {
        for (const QJsonValue& m : value["measurements"].toArray()) {
            QStringList fields;
            // The seven fields are always printed in this fixed order. A missing field prints as
            // 0, so the comparison cannot tell a missing value from a zero.
            for (const char* name : {"temperature", "bodyWeight", "ratingTemperature", "appearanceAssessment",
                                     "faecesAssessment", "feedAssessment", "respiratoryAssessment"})
                fields << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(qint64(m[name].toDouble()));
            measurements << QStringLiteral("%1 %2: %3")
                                .arg(qint64(value["animalID"].toDouble()))
                                .arg(qint64(m["timestamp"].toDouble()))
                                .arg(fields.join(' '));
        }
    }
    return measurements;
}

// The device's files by animal id, as their digests.
QMap<qint64, QString> deviceFileDigests(const QJsonArray& animals)
{
    QMap<qint64, QString> digests;
    // Keyed by the device's animalID. A repeated id would keep only the last digest. QMap orders
    // by key, so two maps compare equal whatever order the device lists its animals in.
    for (const QJsonValue& value : animals)
        digests.insert(qint64(value["animalID"].toDouble()), value["sha256"].toString());
    return digests;
}

// The timestamp is already in device seconds. The five rating fields are fixed, so only time,
// temperature and weight tell two measurements apart.
QJsonObject measurementAt(uint time, int temperature, int weight)
{
    return QJsonObject{{"timestamp", double(time)}, {"temperature", temperature}, {"bodyWeight", weight},
                       {"ratingTemperature", 2},    {"appearanceAssessment", 1},  {"faecesAssessment", 2},
                       {"feedAssessment", 4},       {"respiratoryAssessment", 1}};
}

// The animals of an export or mock file by national ID, without the device's own internal id.
QMap<qint64, QJsonObject> animalsByNaisId(const QByteArray& json)
{
    QMap<qint64, QJsonObject> animals;
    for (const QJsonValue& value : QJsonDocument::fromJson(json)["animals"].toArray()) {
        QJsonObject animal = value.toObject();
        // The device assigns its own internal id on import, so that id cannot match between the
        // file that went in and the export that came out.
        animal.remove("internal-id");
        // Keying by national ID makes keys() sorted. A before/after comparison then does not
        // depend on the order in which the animals were written.
        animals.insert(qint64(animal["animal-id"].toDouble()), animal);
    }
    return animals;
}

} // namespace

class TestHerdePlusActions : public QObject
{
    Q_OBJECT

private:
    // Wraps the bench so that each test starts a generated herd with the fixed seed 3. The
    // generated animals are therefore the same on every run.
    struct Bench : DeviceRunBench
    {
        // Because it shares the name "start", this overload hides
        // DeviceRunBench::start(QJsonObject, ...). Tests that pass a whole scenario must call the
        // base explicitly.
        bool start(int animals, int measurements, const QStringList& faults = {})
        {
            return DeviceRunBench::start(
                QJsonObject{{"herd", QJsonObject{{"animals", animals}, {"measurements", measurements}, {"seed", 3}}}},
                faults);
        }
        ProgramResult run(const QString& action) { return DeviceRunBench::run({action}); }
        // The run's working directory with the device's files is gone.
        bool leftNothingBehind() const { return leftInSystemTemp().isEmpty(); }
        // The import actions read qv_imp.json from the target directory, as the load failure
        // message in failuresBeforeTheWriteBack shows.
        bool putImportFile(const QByteArray& document)
        {
            return writeFile(target.filePath(QStringLiteral("qv_imp.json")), document);
        }
    };

private slots:
    // Qt Test runs each private slot as a test. A slot ending in _data supplies the rows that its
    // namesake fetches with QFETCH.
    void jsonImportReplacesTheDevicesAnimals();
    void jsonSyncMergesWithTheDevice();
    void roundTripThroughTheImportFile();
    void jsonSyncKeepsThePendingBirthForCsvGeburt();
    void ownExportChangesNoMeasurement_data();
    void ownExportChangesNoMeasurement();
    void herdThatCannotBeSentStaysOnTheDevice_data();
    void herdThatCannotBeSentStaysOnTheDevice();
    void writeFailuresStopTheWriteBack_data();
    void writeFailuresStopTheWriteBack();
    void failuresBeforeTheWriteBack_data();
    void failuresBeforeTheWriteBack();
};

// json-import does not read the device: what it held is replaced by the file's animals.
void TestHerdePlusActions::jsonImportReplacesTheDevicesAnimals()
{
    Bench bench;
    // Four generated animals with three measurements each: none of them may be left after the
    // import.
    QVERIFY2(bench.start(4, 3), qPrintable(bench.device.lastError()));
    QVERIFY(bench.putImportFile(
        importDocument({importAnimal(7, 276000000000007LL,
                                     {weighing("2025-12-01T06:00:00", 38000), weighing("2025-12-02T06:00:00", 39000)}),
                        importAnimal(3, 276000000000003LL)})));

    const ProgramResult result = bench.run("json-import");
    QVERIFY(result.finished);
    QVERIFY2(result.exitCode == 0, result.out.constData());
    QVERIFY(bench.device.stop());
    QCOMPARE(bench.device.violations(), QStringList());
    // json-import must never ask the device for its animals.
    QVERIFY(!bench.device.received().contains("exportAnimalData"));
    const uint day1 = B::deviceSeconds(2025, 12, 1, 6);
    const uint day2 = B::deviceSeconds(2025, 12, 2, 6);
    // The device's order follows the file's order: animal 7 before animal 3. The weighings keep
    // the order of their times.
    QCOMPARE(describeDevice(bench.device.animals()),
             QStringList({QStringLiteral("v7 n276000000000007 [%1:38000 %2:39000]").arg(day1).arg(day2),
                          "v3 n276000000000003 []"}));
    QVERIFY(bench.leftNothingBehind());
}

// json-sync reads the device first: matched animals merge their measurements, new ones are added and the device's
// other animals stay.
void TestHerdePlusActions::jsonSyncMergesWithTheDevice()
{
    Bench bench;
    // Three generated animals without measurements. From the expected result they have visual IDs
    // 1001 to 1003 and national IDs 276000900000001 to 276000900000003.
    QVERIFY2(bench.start(3, 0), qPrintable(bench.device.lastError()));
    // The first file animal carries the second device animal's national ID but visual ID 1001. The
    // match is made by national ID, so the device's animal 276000900000002 takes v1001. Animal 9
    // is new and is added at the end.
    QVERIFY(bench.putImportFile(
        importDocument({importAnimal(1001, 276000900000002LL, {weighing("2025-12-03T06:00:00", 42000)}),
                        importAnimal(9, 276000000000009LL)})));

    const ProgramResult result = bench.run("json-sync");
    QVERIFY(result.finished);
    QVERIFY2(result.exitCode == 0, result.out.constData());
    QVERIFY(bench.device.stop());
    QCOMPARE(bench.device.violations(), QStringList());
    const QStringList commandsSent = commands(bench.device.received());
    // The device's herd must have been read before the import that replaces it was started.
    QVERIFY(commandsSent.indexOf("exportAnimalData") < commandsSent.indexOf("startAnimalImport"));
    // The import file's visual ID wins for the matched animal.
    QCOMPARE(describeDevice(bench.device.animals()),
             QStringList({"v1001 n276000900000001 []",
                          QStringLiteral("v1001 n276000900000002 [%1:42000]").arg(B::deviceSeconds(2025, 12, 3, 6)),
                          "v1003 n276000900000003 []", "v9 n276000000000009 []"}));
    QVERIFY(bench.leftNothingBehind());
}

// A mock file read as import file and exported again keeps every animal and measurement.
void TestHerdePlusActions::roundTripThroughTheImportFile()
{
    Bench bench;
    QVERIFY2(bench.start(2, 2), qPrintable(bench.device.lastError()));
    // The runner is called directly here, with its own arguments. The mock action writes
    // qv_mock.json with 6 animals of 5 ratings each into the target directory.
    const ProgramResult mock =
        bench.runner.run({"mock", "--mock-animals", "6", "--mock-ratings", "5", "-t", bench.target.path()});
    QVERIFY2(mock.exitCode == 0, mock.out.constData());
    // The mock file is read before the rename so that its content can be compared with the export
    // later.
    const QByteArray mockFile = readFile(bench.target.filePath("qv_mock.json"));
    QVERIFY(QFile::rename(bench.target.filePath("qv_mock.json"), bench.target.filePath("qv_imp.json")));

    const ProgramResult imported = bench.run("json-import");
    QVERIFY2(imported.exitCode == 0, imported.out.constData());
    // The "json" action writes animals.json, which is read back below.
    const ProgramResult exported = bench.run("json");
    QVERIFY2(exported.exitCode == 0, exported.out.constData());
    QVERIFY(bench.device.stop());
    QCOMPARE(bench.device.violations(), QStringList());

    const QMap<qint64, QJsonObject> before = animalsByNaisId(mockFile);
    const QMap<qint64, QJsonObject> after = animalsByNaisId(readFile(bench.target.filePath("animals.json")));
    QCOMPARE(before.size(), 6);
    QCOMPARE(after.keys(), before.keys());
    for (qint64 nais : before.keys()) {
        QJsonObject expected = before.value(nais);
        QJsonObject actual = after.value(nais);
        // The ratings are taken out first, so the rest of each animal is compared whole. The
        // ratings are then compared index by index, which also checks that their order is kept.
        QJsonArray expectedRatings = expected.take("ratings").toArray();
        QJsonArray actualRatings = actual.take("ratings").toArray();
        QCOMPARE(actual, expected);
        QCOMPARE(actualRatings.size(), expectedRatings.size());
        for (int i = 0; i < expectedRatings.size(); ++i) {
            QJsonObject e = expectedRatings[i].toObject();
            QJsonObject a = actualRatings[i].toObject();
            // A measurement with a temperature but no class gets its class on the way to the device.
            if (e["ratingTemperature"].isNull() && !e["temperature"].isNull())
                e["ratingTemperature"] = a["ratingTemperature"];
            QCOMPARE(a, e);
        }
    }
}

// The import file knows nothing of the device's pending notices: a calf whose birth is still to be notified keeps
// its notice and its calving data through json-sync, and csv-geburt reports the birth afterwards.
void TestHerdePlusActions::jsonSyncKeepsThePendingBirthForCsvGeburt()
{
    Bench bench;
    // The calf carries a pending registration notice and calving fields that the import file has
    // no keys for. The sync must not lose them.
    const QJsonObject calf{{"visualId", 17},
                           {"naisId", 276000000000017.0},
                           {"gender", 1},
                           {"dateOfBirth", double(B::deviceSeconds(2025, 12, 1, 6))},
                           {"isRegistered", true},
                           {"isRegistrationNoticePending", true},
                           {"naisIdMother", 276000000000001.0},
                           {"calvingEase", 2},
                           {"destinationOfCalf", 3},
                           {"breed", 1},
                           {"reasonOfLeaving", 4}};
    const uint weighed = B::deviceSeconds(2025, 12, 2, 6);
    // The explicit base call loads this one animal instead of a generated herd.
    QVERIFY2(
        bench.DeviceRunBench::start(QJsonObject{
            {"animals", QJsonArray{QJsonObject{{"animalID", 1},
                                               {"header", calf},
                                               {"measurements", QJsonArray{measurementAt(weighed, 3890, 41000)}}}}}}),
        qPrintable(bench.device.lastError()));
    QVERIFY(bench.device.snapshot());
    const QJsonObject before = bench.device.animal(1)["header"].toObject();
    const QByteArray document =
        importDocument({importAnimal(17, 276000000000017LL, {weighing("2025-12-03T06:00:00", 42000)})});
    QVERIFY(bench.putImportFile(document));

    const ProgramResult sync = bench.run("json-sync");
    QVERIFY2(sync.exitCode == 0, sync.out.constData());
    QVERIFY(bench.device.snapshot());
    const QJsonObject after = bench.device.animal(1)["header"].toObject();
    // "lactationNumber" and "dateOfLastCalving" are not set on the calf. Both sides read as
    // undefined there, so the sync must not add them either.
    for (const char* field : {"naisId", "naisIdMother", "calvingEase", "destinationOfCalf", "breed", "reasonOfLeaving",
                              "lactationNumber", "dateOfLastCalving"})
        QCOMPARE(after[field], before[field]);
    // The pending flag was given at the header's top level but is read back under "flagBits".
    QVERIFY(after["flagBits"]["isRegistrationNoticePending"].toBool());
    // Both sides kept their measurements: the device's and the file's, the file unchanged.
    QCOMPARE(describeDevice(bench.device.animals()),
             QStringList{QStringLiteral("v17 n276000000000017 [%1:41000 %2:42000]")
                             .arg(weighed)
                             .arg(B::deviceSeconds(2025, 12, 3, 6))});
    // The import file must be byte for byte what was written: json-sync does not rewrite it.
    QCOMPARE(readFile(bench.target.filePath("qv_imp.json")), document);

    const ProgramResult births = bench.run("csv-geburt");
    QVERIFY2(births.exitCode == 0, births.out.constData());
    // csv-geburt must write exactly one birth file, and that file must name the calf.
    const QStringList written = QDir(bench.target.path()).entryList({"hit-geburt-*.csv"}, QDir::Files);
    QCOMPARE(written.size(), 1);
    QVERIFY(readFile(bench.target.filePath(written.first())).contains("276000000000017"));
    QVERIFY(bench.device.stop());
    QCOMPARE(bench.device.violations(), QStringList());
}

void TestHerdePlusActions::ownExportChangesNoMeasurement_data()
{
    QTest::addColumn<QByteArray>("zone");
    // The run's local zone changes which wall-clock times are ambiguous or missing. UTC, which has
    // no switch, serves as the control.
    QTest::newRow("Europe/Berlin") << QByteArray("Europe/Berlin");
    QTest::newRow("UTC") << QByteArray("UTC");
}

// The device's own export read back: json-sync finds every measurement it has, json-import writes each at its
// time. Among them the wall-clock times of both switch hours of the farm's clock: 02:30 on the day the clocks go
// forward (no such local time) and on the day they go back (two of them).
void TestHerdePlusActions::ownExportChangesNoMeasurement()
{
    QFETCH(QByteArray, zone);
    Bench bench;
    // TZ is set only in the program's environment, not in the test process.
    bench.runner.setEnvironmentValue(QStringLiteral("TZ"), QString::fromLatin1(zone));
    const QList<uint> times{B::deviceSeconds(2025, 10, 26, 1, 59, 59), B::deviceSeconds(2025, 10, 26, 2, 0),
                            B::deviceSeconds(2025, 10, 26, 2, 30),     B::deviceSeconds(2025, 10, 26, 3, 0),
                            B::deviceSeconds(2026, 3, 29, 1, 59, 59),  B::deviceSeconds(2026, 3, 29, 2, 0),
                            B::deviceSeconds(2026, 3, 29, 2, 30),      B::deviceSeconds(2026, 3, 29, 2, 59, 59),
                            B::deviceSeconds(2026, 3, 29, 3, 0),       B::deviceSeconds(2026, 3, 29, 3, 30)};
    QJsonArray animals;
    for (int id = 1; id <= 2; ++id) {
        QJsonArray measurements;
        for (int i = 0; i < times.size(); ++i)
            measurements.append(measurementAt(times[i] + uint(id), 3800 + i, 40000 + 100 * i));
        const QJsonObject header{{"visualId", 100 + id},
                                 {"naisId", 276000000000100.0 + id},
                                 {"gender", 1},
                                 {"isRegistered", true},
                                 {"dateOfBirth", double(B::deviceSeconds(2025, 10, 1, 2, 30))}};
        animals.append(QJsonObject{{"animalID", id}, {"header", header}, {"measurements", measurements}});
    }
    QVERIFY2(bench.DeviceRunBench::start(QJsonObject{{"animals", animals}}), qPrintable(bench.device.lastError()));
    QVERIFY(bench.device.snapshot());
    const QStringList before = deviceMeasurements(bench.device.animals());
    QCOMPARE(before.size(), 2 * times.size());

    // json-export writes qv_exp.json into the target directory.
    const ProgramResult exported = bench.DeviceRunBench::run({"json-export", "-d"});
    QVERIFY2(exported.exitCode == 0, exported.out.constData());
    QJsonObject document = QJsonDocument::fromJson(readFile(bench.target.filePath("qv_exp.json"))).object();
    // The export's registration lists and device description are not part of an import.
    document.remove("de-registrations");
    document.remove("device");
    QVERIFY(bench.putImportFile(QJsonDocument(document).toJson()));

    // Both actions run on the same file, sync first. Sync must add no duplicates, and import must
    // move no time, so the list equals "before" after each one.
    for (const QString& action : QStringList{"json-sync", "json-import"}) {
        const ProgramResult result = bench.run(action);
        QVERIFY2(result.exitCode == 0, result.out.constData());
        QVERIFY(bench.device.snapshot());
        QCOMPARE(deviceMeasurements(bench.device.animals()), before);
    }
    QVERIFY(bench.device.stop());
    QCOMPARE(bench.device.violations(), QStringList());
}

void TestHerdePlusActions::herdThatCannotBeSentStaysOnTheDevice_data()
{
    QTest::addColumn<QJsonObject>("scenario");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("fileAnimals");
    QTest::addColumn<QString>("warning");

    // Three generated animals with national IDs that none of the file animals below share.
    const QJsonObject three{{"animals", 3}, {"measurements", 2}, {"seed", 3}};
    // Without encoding a file's transport text is the file itself, zero bytes and all: it cannot be sent.
    QTest::newRow("a device without encoding that leaves out its modes")
        << QJsonObject{{"herd", three}, {"meta", "0.0"}, {"metaPresent", false}} << "json-sync" << 0
        << "Animal 1001 could not be prepared for the transfer to the device; nothing was sent, the device keeps its "
           "herd.";
    // Twelve file animals against a maximum of 10: json-import replaces the herd, so the count is
    // 12.
    QTest::newRow("json-import of more animals than the device holds")
        << QJsonObject{{"herd", three}, {"maxRowsAnimalData", 10}} << "json-import" << 12
        << "The herd of 12 animals does not fit into the device, which holds at most 10 animals; nothing was sent, "
           "the device keeps its herd.";
    // json-sync keeps the 3 device animals and adds the 2 file animals, whose national IDs match
    // none of them: 3 + 2 = 5 against a maximum of 4.
    QTest::newRow("json-sync past the device's maximum")
        << QJsonObject{{"herd", three}, {"maxRowsAnimalData", 4}} << "json-sync" << 2
        << "The herd of 5 animals does not fit into the device, which holds at most 4 animals; nothing was sent, "
           "the device keeps its herd.";
}

// A herd that cannot be sent whole is not sent at all: the device empties its store at startAnimalImport.
void TestHerdePlusActions::herdThatCannotBeSentStaysOnTheDevice()
{
    QFETCH(QJsonObject, scenario);
    QFETCH(QString, action);
    QFETCH(int, fileAnimals);
    QFETCH(QString, warning);
    Bench bench;
    QVERIFY2(bench.DeviceRunBench::start(scenario), qPrintable(bench.device.lastError()));
    QVERIFY(bench.device.snapshot());
    const QMap<qint64, QString> before = deviceFileDigests(bench.device.animals());
    QCOMPARE(before.size(), 3);
    QJsonArray animals;
    for (int i = 1; i <= fileAnimals; ++i)
        animals.append(importAnimal(uint(i), 276000000000000LL + i));
    QVERIFY(bench.putImportFile(importDocument(animals)));

    const ProgramResult result = bench.run(action);
    QVERIFY(result.finished);
    // The exit code 612 matches the "Error code: 12" in the message, the same 600 offset that
    // writeFailuresStopTheWriteBack checks.
    QCOMPARE(result.exitCode, posixCode(612));
    QVERIFY2(result.out.contains(warning.toUtf8()), result.out.constData());
    QVERIFY(result.out.contains("Failure when saving files on Quorvel. Error code: 12"));
    QVERIFY(bench.device.stop());
    // No startAnimalImport means the device never emptied its store, so its files must keep their
    // digests.
    QVERIFY(!bench.device.received().contains("startAnimalImport"));
    QCOMPARE(deviceFileDigests(bench.device.animals()), before);
    QCOMPARE(bench.device.violations(), QStringList());
    QVERIFY(bench.leftNothingBehind());
}

void TestHerdePlusActions::writeFailuresStopTheWriteBack_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("lastCommand");
    QTest::addColumn<int>("animalsSent");
    // "#2" makes only the second importAnimalData fail. That failed command is still counted, so 2
    // are sent.
    QTest::newRow("the device refuses the second animal")
        << "importAnimalData#2:failed" << 612 << "importAnimalData" << 2;
    QTest::newRow("the device does not start the import")
        << "startAnimalImport:silence" << 613 << "startAnimalImport" << 0;
    // Four animals reach the device before the calf table: the 3 device animals plus the new
    // animal 7.
    QTest::newRow("the device refuses the calf table")
        << "importCalfDeregistrationsData:failed" << 623 << "importCalfDeregistrationsData" << 4;
}

// After a refused write nothing further is sent but the end of the session.
void TestHerdePlusActions::writeFailuresStopTheWriteBack()
{
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, lastCommand);
    QFETCH(int, animalsSent);
    Bench bench;
    QVERIFY2(bench.start(3, 1, {fault}), qPrintable(bench.device.lastError()));
    QVERIFY(bench.putImportFile(importDocument({importAnimal(7, 276000000000007LL)})));

    const ProgramResult result = bench.run("json-sync");
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, posixCode(exitCode));
    // The message's error code is the exit code minus 600: 612 gives 12, 613 gives 13 and 623
    // gives 23.
    QVERIFY(result.out.contains(
        QStringLiteral("Failure when saving files on Quorvel. Error code: %1").arg(exitCode - 600).toUtf8()));
    QVERIFY(result.out.contains("Exiting program, return code: " + QByteArray::number(exitCode)));
    QVERIFY(bench.device.stop());
    const QStringList sent = commands(bench.device.received());
    QCOMPARE(sent.count("importAnimalData"), animalsSent);
    // From the last occurrence of the failing command, the only command that may follow is
    // endSync.
    QCOMPARE(sent.mid(sent.lastIndexOf(lastCommand)), QStringList({lastCommand, "endSync"}));
    QVERIFY(bench.leftNothingBehind());
}

void TestHerdePlusActions::failuresBeforeTheWriteBack_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");
    // An empty document means no file is written, so the first row has no qv_imp.json at all.
    QTest::addColumn<bool>("fifo"); // qv_imp.json is a FIFO that nobody writes
    QTest::newRow("no import file") << QByteArray() << 3
                                    << QByteArray(
                                           "Failure when reading data file 'qv_imp.json', provided by HerdePlus.")
                                    << false;
    QTest::newRow("a date that does not exist")
        << importDocument({importAnimal(7, 276000000000007LL, {weighing("2025-02-30T06:00:00", 1)})}) << 3
        << QByteArray("Failure when reading data file 'qv_imp.json', provided by HerdePlus.") << false;
    // The national ID is written as 276000000000007.0, and the run must stop with an assertion and
    // exit code 1.
    QTest::newRow("a whole number written with a fraction")
        << QByteArray(R"({"animals": [{"sex": 1, "birthday": "2025-12-01T06:00:00", "visualID": 7, "multiple": 1,
                          "isPerished": false, "isRegistered": true, "animal-id": 276000000000007.0}]})")
        << 1 << QByteArray("assertion failed: ") << false;
    QJsonArray tooMany;
    // Six hundred weighings ten minutes apart from 2025-12-01 00:00 UTC. chopped(1) drops the
    // trailing "Z" so the time reads like the file's other local times. For example, i = 1 gives
    // "2025-12-01T00:10:00".
    for (int i = 0; i < 600; ++i)
        tooMany.append(weighing(
            QDateTime(QDate(2025, 12, 1), QTime(0, 0), Qt::UTC).addSecs(i * 600).toString(Qt::ISODate).chopped(1),
            40000));
    QTest::newRow("more measurements than the device holds")
        << importDocument({importAnimal(7, 276000000000007LL, tooMany)}) << 4
        << QByteArray("Failure when merging data.") << false;
    // The file is read only when it is a regular file of text: a FIFO would hang the run, and the parser would take
    // a zero byte for the end of the file.
    QTest::newRow("a FIFO") << QByteArray() << 3 << QByteArray("Json file is not a regular file:") << true;
    // The explicit length 3 is needed: without it the literal would stop at its zero byte.
    QTest::newRow("a zero byte after the document")
        << importDocument({importAnimal(7, 276000000000007LL)}) + QByteArray("\0{}", 3) << 3
        << QByteArray("Json file holds a zero byte at offset") << false;
}

// A failed load or merge sends nothing to the device: it keeps what it held.
void TestHerdePlusActions::failuresBeforeTheWriteBack()
{
    QFETCH(QByteArray, document);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);
    QFETCH(bool, fifo);
    Bench bench;
    QVERIFY2(bench.start(2, 1), qPrintable(bench.device.lastError()));
    if (!document.isEmpty())
        QVERIFY(bench.putImportFile(document));
    if (fifo)
        QCOMPARE(mkfifo(QFile::encodeName(bench.target.filePath(QStringLiteral("qv_imp.json"))).constData(), 0600), 0);

    const ProgramResult result = bench.run("json-import");
    QVERIFY(result.finished);
    // The exit codes are compared here as given, unlike the posixCode() values in the other tests.
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.out.contains(message), result.out.constData());
    QVERIFY(bench.device.stop());
    QVERIFY(!bench.device.received().contains("startAnimalImport"));
    // The two generated animals must still be on the device.
    QCOMPARE(bench.device.animals().size(), 2);
    QVERIFY(bench.leftNothingBehind());
}

// This supplies a main without a GUI that runs every slot. The .moc include is needed because the
// test class with Q_OBJECT is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestHerdePlusActions)
#include "tst_herdeplusactions.moc"
