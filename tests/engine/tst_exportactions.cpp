// The export actions and mock end to end: the real binary against the simulated device, checked by the files
// it leaves, the commands the device received and the exit codes.
#include "support/devicerunbench.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Lists only the regular files of a directory, sorted by name; subdirectories, the dot entries and
// hidden files are left out. Tests can then compare the result position by position against
// expected name prefixes.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// Keeps only the .csv names, sorted by name. Counts then ignore any other files in the target
// directory, such as request files, JSON exports or the earlier files a test put there.
QStringList csvFilesIn(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
}

// The commands the action runner and the exports send themselves, in the order the device received them.
QStringList runnerCommands(const QByteArray& received)
{
    // Only these commands are kept. Handshake and session commands such as devID and endSync are
    // dropped, and so are import commands. The expected sequences in runnerSteps then list just
    // the steps that test checks.
    static const QStringList ofTheRunner{"setSystemTime",
                                         "exportAnimalData",
                                         "exportTemperatureThresholds",
                                         "maxRowsAnimalData",
                                         "getPremisesId",
                                         "resetPendingBirthAnnouncements",
                                         "resetPendingPurchasedNotices"};
    QStringList commands;
    // Captures the name after each {"cmd":" in the received bytes. For example,
    // {"cmd":"devID"}{"cmd":"exportAnimalData"} yields only exportAnimalData. The pattern expects
    // no space after the colon, which is how the literal requests elsewhere in these tests are
    // written.
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("\\{\"cmd\":\"([A-Za-z]+)\"")).globalMatch(QString::fromLatin1(received));
    // Order is kept and duplicates are not removed. A command sent twice appears twice, so the
    // QCOMPARE in runnerSteps also catches repeats.
    while (it.hasNext()) {
        const QString command = it.next().captured(1);
        if (ofTheRunner.contains(command))
            commands << command;
    }
    return commands;
}

} // namespace

// Each slot starts its own DeviceRunBench (a simulated device with work and target directories),
// except the mock slots, which use a bare ProgramRunner. A slot runs the binary once or a few
// times, then judges the exit code, the console text, the files left behind and the commands the
// device received. Every _data slot feeds its rows to the slot of the same name through QTest's
// data columns.
class TestExportActions : public QObject
{
    Q_OBJECT

private:
    using Bench = DeviceRunBench;

    // Builds the simulated device's herd scenario with a fixed seed, so each run generates the
    // same herd. Callers add further keys, such as premisesId, to the returned object before
    // starting the bench.
    static QJsonObject herdScenario(int animals = 12, int measurements = 4)
    {
        return QJsonObject{{"herd", QJsonObject{{"animals", animals}, {"measurements", measurements}, {"seed", 3}}}};
    }

private slots:
    void exitCodes_data();
    void exitCodes();
    void premisesIdChecks_data();
    void premisesIdChecks();
    void resetOnlyAfterWrittenFile_data();
    void resetOnlyAfterWrittenFile();
    void twoRunsInOneMinuteKeepBothFiles_data();
    void twoRunsInOneMinuteKeepBothFiles();
    void notificationFilesReadableLikeOtherExports_data();
    void notificationFilesReadableLikeOtherExports();
    void unusableRequestFile_data();
    void unusableRequestFile();
    void jsonExportListsAnimalsByNationalId();
    void registrationListsFollowDeviceStore_data();
    void registrationListsFollowDeviceStore();
    void runnerSteps_data();
    void runnerSteps();
    void noDevice_data();
    void noDevice();
    void mockWithoutDevice();
    void mockToMissingDirectory();
    void mockFileThatCannotBeCreated();
};

// Each action has one row for success (code 0) and one for a missing target directory: csv 11,
// json 12, json-export 13, and the two notification exports 15. The files column holds name
// prefixes in sorted order, because the csv names carry a time stamp.
void TestExportActions::exitCodes_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<bool>("missingTarget");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("files");

    // The four prefixes are already in alphabetical order, matching the name sort in filesIn.
    const QStringList plainCsv{"animals-", "ratings-", "temperatures-", "weights-"};
    QTest::newRow("csv") << "csv" << QStringList{} << false << 0 << plainCsv;
    QTest::newRow("csv, missing target") << "csv" << QStringList{} << true << 11 << QStringList{};
    QTest::newRow("json") << "json" << QStringList{} << false << 0 << QStringList{"animals.json"};
    QTest::newRow("json, missing target") << "json" << QStringList{} << true << 12 << QStringList{};
    QTest::newRow("json-export with default request")
        << "json-export" << QStringList{"-d"} << false << 0 << QStringList{"qv_exp.json"};
    // A json-export without -d and without a request file also ends with 13. So this row and the
    // missing-target row differ only in the files and the device traffic, not in the code.
    QTest::newRow("json-export without request file") << "json-export" << QStringList{} << false << 13 << QStringList{};
    QTest::newRow("json-export, missing target") << "json-export" << QStringList{"-d"} << true << 13 << QStringList{};
    QTest::newRow("csv-geburt") << "csv-geburt" << QStringList{} << false << 0 << QStringList{"hit-geburt-"};
    QTest::newRow("csv-geburt, missing target") << "csv-geburt" << QStringList{} << true << 15 << QStringList{};
    QTest::newRow("csv-zugang") << "csv-zugang" << QStringList{} << false << 0 << QStringList{"zugang-"};
    QTest::newRow("csv-zugang, missing target") << "csv-zugang" << QStringList{} << true << 15 << QStringList{};
}

void TestExportActions::exitCodes()
{
    QFETCH(QString, action);
    QFETCH(QStringList, extra);
    QFETCH(bool, missingTarget);
    QFETCH(int, exitCode);
    QFETCH(QStringList, files);

    Bench bench;
    QVERIFY2(bench.start(herdScenario()), qPrintable(bench.device.lastError()));
    // missingTarget switches the run to the bench's missing directory instead of its own target
    // directory.
    const ProgramResult result = bench.run(QStringList{action} + extra, missingTarget ? bench.missingDir() : QString());
    QVERIFY(result.finished);
    QVERIFY2(result.exitCode == exitCode, result.out.constData());
    // The closing line is checked only for failures, because a successful run prints no such line
    // (mockWithoutDevice shows a silent success).
    if (exitCode != 0)
        QVERIFY(result.out.contains(QByteArray("Exiting program, return code: ") + QByteArray::number(exitCode)));

    // Compares position by position with startsWith, so both lists must be sorted the same way and
    // have equal length.
    const QStringList written = filesIn(bench.target.path());
    QCOMPARE(written.size(), files.size());
    for (int i = 0; i < files.size(); ++i)
        QVERIFY2(written.at(i).startsWith(files.at(i)), qPrintable(written.join(", ")));
    // The failing runs must not create the missing target directory as a side effect.
    QVERIFY(!QFileInfo::exists(bench.missingDir()));
    // The run's working directory with the device's files is gone, whatever the exit code.
    QCOMPARE(bench.leftInSystemTemp(), QStringList());
    // Every row, the failing ones included, must have reached maxRowsAnimalData. So a missing
    // target is met only after the device was read.
    QVERIFY(bench.received().contains("{\"cmd\":\"maxRowsAnimalData\"}"));
    QVERIFY(bench.device.stop());
    QCOMPARE(bench.device.violations(), QStringList());
}

// Boundary rows: 276000000000000 and 276999999999999 pass, and one below and one above fail with
// 14. Zero and an undelivered ID also fail with 14, but each prints its own message. The IDs are
// stored as double; 15 digits stay exact because they are below 2^53.
void TestExportActions::premisesIdChecks_data()
{
    QTest::addColumn<QJsonValue>("premisesId");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("lowest German") << QJsonValue(double(276000000000000LL)) << 0 << QString();
    QTest::newRow("highest German") << QJsonValue(double(276999999999999LL)) << 0 << QString();
    QTest::newRow("below German")
        << QJsonValue(double(275999999999999LL)) << 14
        << "\nPremises ID obtained from Quorvel (Settings - Premise) does not belong to a German farm.\n";
    QTest::newRow("above German")
        << QJsonValue(double(277000000000000LL)) << 14
        << "\nPremises ID obtained from Quorvel (Settings - Premise) does not belong to a German farm.\n";
    QTest::newRow("zero") << QJsonValue(0) << 14
                          << "\nPremises ID is missing!\nPlease enter ID at Quorvel! (Settings - Premise)\n";
    // The undelivered case is turned into premisesIdPresent false in premisesIdChecks, not into an
    // inserted value.
    QTest::newRow("not delivered") << QJsonValue(QJsonValue::Undefined) << 14
                                   << "\nFailure while retrieving Premises ID from Quorvel.\n";
}

void TestExportActions::premisesIdChecks()
{
    QFETCH(QJsonValue, premisesId);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QJsonObject scenario = herdScenario();
    // QJsonObject::insert with an Undefined value removes the key, which would leave the
    // scenario's default ID. The explicit flag is therefore needed to make the device deliver
    // nothing.
    if (premisesId.isUndefined())
        scenario.insert("premisesIdPresent", false);
    else
        scenario.insert("premisesId", premisesId);
    // A fresh bench is started for each action. The file count and the received commands then
    // belong to that action alone.
    for (const QString& action : {QStringLiteral("csv-geburt"), QStringLiteral("csv-zugang")}) {
        Bench bench;
        QVERIFY(bench.start(scenario));
        const ProgramResult result = bench.run({action});
        QCOMPARE(result.exitCode, exitCode);
        const QString out = QString::fromUtf8(result.out);
        // An English system is told that the notifications are for German farms, and the export goes on.
        QVERIFY(out.contains(
            QStringLiteral("Please note that export of birth notifications works for German farms only!\n\n")));
        // Passing rows carry no message. For failing rows the message must be directly followed by
        // the exit line with 14.
        if (!message.isEmpty())
            QVERIFY2(out.contains(message + QStringLiteral("\nExiting program, return code: 14.")), qPrintable(out));
        // A file and a resetPending command appear only when the premises check passes; a failing
        // check stops before both.
        QCOMPARE(csvFilesIn(bench.target.path()).size(), exitCode == 0 ? 1 : 0);
        QCOMPARE(bench.received().contains("resetPending"), exitCode == 0);
    }
}

// Pairs each notification export with the reset command it sends after writing its file.
void TestExportActions::resetOnlyAfterWrittenFile_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("resetCommand");
    QTest::newRow("births") << "csv-geburt"
                            << "resetPendingBirthAnnouncements";
    QTest::newRow("purchases") << "csv-zugang"
                               << "resetPendingPurchasedNotices";
}

void TestExportActions::resetOnlyAfterWrittenFile()
{
    QFETCH(QString, action);
    QFETCH(QString, resetCommand);
    // The exact bytes of the reset request, compared both with the program's own trace and with
    // what the device received.
    const QByteArray request = "{\"cmd\":\"" + resetCommand.toLatin1() + "\"}";

    {
        // Written, reset sent and confirmed: the device's pending animals are cleared.
        Bench bench;
        // The generated herd has pending notices of both kinds (the last block reads both flags as
        // true), so a file is written.
        QVERIFY(bench.start(herdScenario(12, 2)));
        QCOMPARE(bench.run({action}).exitCode, 0);
        // The reset is the last command before the session ends, as the program's own trace shows.
        const QByteArray sent = readFile(bench.work.filePath(QStringLiteral("cdc_tx.log")));
        // The reset must be the very last request before endSync. On failure, the last 200 bytes
        // of the trace are shown.
        QVERIFY2(sent.endsWith(request + "{\"cmd\":\"endSync\"}"), sent.right(200).constData());
        QVERIFY(bench.received().contains(request));
    }
    {
        // Nothing pending: no file, the sink's note, the reset all the same.
        Bench bench;
        // A single animal that is registered and has no pending notice, so there is nothing to
        // export.
        QVERIFY(bench.start(QJsonObject{
            {"animals", QJsonArray{QJsonObject{{"animalID", 1},
                                               {"header", QJsonObject{{"visualId", 1}, {"isRegistered", true}}}}}}}));
        const ProgramResult result = bench.run({action});
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.contains("No pending registration announcements for export found on Quorvel."));
        QCOMPARE(csvFilesIn(bench.target.path()), QStringList());
        QVERIFY(bench.received().contains(request));
    }
    {
        // The device does not confirm: 16 with no message of its own, the file stays.
        Bench bench;
        // The fault makes the device answer the reset with the value "failed" instead of a
        // confirmation.
        QVERIFY(bench.start(herdScenario(12, 2), {resetCommand + QStringLiteral(":text:value=\"failed\"")}));
        const ProgramResult result = bench.run({action});
        QCOMPARE(result.exitCode, 16);
        // The file was written before the reset and is still there after the 16.
        QCOMPARE(csvFilesIn(bench.target.path()).size(), 1);
    }
    {
        // The file cannot be written: 15, and the device keeps its pending notices.
        Bench bench;
        QVERIFY(bench.start(herdScenario(12, 2)));
        const ProgramResult result = bench.run({action}, bench.missingDir());
        QCOMPARE(result.exitCode, 15);
        // With the file unwritten, the reset request never reaches the device.
        QVERIFY(!bench.received().contains(request));
        QVERIFY(bench.device.stop());
        // Both pending flags are still true, so neither kind of notice was cleared on the device.
        QCOMPARE(bench.device.state().value("pendingBirthAnnouncements").toBool(), true);
        QCOMPARE(bench.device.state().value("pendingPurchasedNotices").toBool(), true);
    }
}

// Pairs each notification export with the prefix of the file name it writes.
void TestExportActions::twoRunsInOneMinuteKeepBothFiles_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("births") << "csv-geburt"
                            << "hit-geburt-";
    QTest::newRow("purchases") << "csv-zugang"
                               << "zugang-";
}

// Two devices export into one directory within a minute; each device resets its notices after its file.
void TestExportActions::twoRunsInOneMinuteKeepBothFiles()
{
    QFETCH(QString, action);
    QFETCH(QString, prefix);
    // Only the birth scenario adds a mother's national ID to the pending animal.
    const bool births = action == QLatin1String("csv-geburt");
    // Builds a device with one pending animal. The two benches use different national IDs, so each
    // file's single row shows which device wrote it.
    const auto pendingAnimal = [births](double naisId) {
        QJsonObject header{{"visualId", 7}, {"naisId", naisId}, {"isRegistrationNoticePending", true}};
        if (births)
            header.insert("naisIdMother", 276000000000900.0);
        return QJsonObject{{"animals", QJsonArray{QJsonObject{{"animalID", 1}, {"header", header}}}}};
    };
    Bench first;
    Bench second;
    QVERIFY(first.start(pendingAnimal(276000000000101.0)));
    QVERIFY(second.start(pendingAnimal(276000000000202.0)));
    // Both runs write into the first bench's target; the second run is given that path explicitly.
    const QDir target(first.target.path());
    // A file of this minute and of the next is there already, so both runs meet a taken name whenever they run.
    const QDateTime now = QDateTime::currentDateTime();
    // Names use the C locale, so the digits and the pattern do not depend on the system locale.
    // Example: at 14:37:50 the files ..._14-37.csv and ..._14-38.csv are created, so a run in
    // either minute finds its base name taken.
    QStringList earlier;
    for (const QDateTime& minute : {now, now.addSecs(60)}) {
        earlier << prefix + QLocale::c().toString(minute, QStringLiteral("dd-MM-yyyy_HH-mm")) + ".csv";
        QFile file(target.filePath(earlier.last()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // This content is compared later to prove that neither run overwrote an earlier file.
        file.write("earlier\r\n");
    }

    QCOMPARE(first.run({action}).exitCode, 0);
    QCOMPARE(second.run({action}, target.path()).exitCode, 0);

    QStringList written = csvFilesIn(target.path());
    for (const QString& name : earlier) {
        // removeOne must succeed for each earlier name, which leaves only the two new files in the
        // list.
        QVERIFY(written.removeOne(name));
        QCOMPARE(readFile(target.filePath(name)), QByteArray("earlier\r\n"));
    }
    QCOMPARE(written.size(), 2);
    QByteArray rows;
    for (const QString& name : written) {
        // The ten characters dd-MM-yyyy are followed by hour, minute and a suffix of 2 or 3. For
        // example, a first run at 14-37 writes ..._14-37-2.csv, and a second run in the same
        // minute, finding that name taken too, writes ..._14-37-3.csv.
        QVERIFY2(QRegularExpression("^" + prefix + "[0-9-]{10}_[0-9]{2}-[0-9]{2}-[23]\\.csv$").match(name).hasMatch(),
                 qPrintable(name));
        // "header\r\nrow\r\n" split at '\n' gives three parts, the last one empty; the '\r' stays
        // on each line.
        const QList<QByteArray> lines = readFile(target.filePath(name)).split('\n');
        QCOMPARE(lines.size(), 3); // header, one row, nothing after the last line end
        rows += lines.at(1);
    }
    // Both national IDs appear in the collected rows, so each device's animal landed in its own
    // file.
    QVERIFY2(rows.contains("276000000000101") && rows.contains("276000000000202"), rows.constData());
}

void TestExportActions::notificationFilesReadableLikeOtherExports_data()
{
    // Two umask values, so the expected mode is not simply the default.
    QTest::addColumn<int>("umask");
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 027") << 027;
}

// An upload tool or a share under another account reads the notification files as it reads the other exports:
// all of them get 0666 less the umask.
void TestExportActions::notificationFilesReadableLikeOtherExports()
{
    QFETCH(int, umask);
    // Sets the process umask for the runs, which the child processes inherit. The destructor
    // restores the previous umask even when a QCOMPARE returns early.
    struct UmaskOfTheRuns
    {
        explicit UmaskOfTheRuns(int mask) : previous(::umask(mode_t(mask))) { }
        ~UmaskOfTheRuns() { ::umask(previous); }
        const mode_t previous;
    } runs(umask);

    Bench bench;
    QVERIFY2(bench.start(herdScenario(12, 2)), qPrintable(bench.device.lastError()));
    // csv writes four files and each notification export writes one, which gives the six files
    // counted below.
    for (const QString& action : {QStringLiteral("csv"), QStringLiteral("csv-geburt"), QStringLiteral("csv-zugang")})
        QCOMPARE(bench.run({action}).exitCode, 0);

    const QStringList written = csvFilesIn(bench.target.path());
    QCOMPARE(written.filter(QRegularExpression("^(hit-geburt|zugang)-")).size(), 2);
    QCOMPARE(written.size(), 6);
    for (const QString& name : written) {
        // The stat buffer is zero-initialised before ::stat fills it.
        struct stat info
        { };
        QCOMPARE(::stat(QFile::encodeName(bench.target.filePath(name)).constData(), &info), 0);
        // Example: umask 027 gives 0666 & ~027 = 0640, and umask 022 gives 0644. On failure, the
        // file's actual mode is printed in octal.
        QVERIFY2((info.st_mode & 0777) == (0666 & ~mode_t(umask)),
                 qPrintable(QStringLiteral("%1: %2").arg(name).arg(info.st_mode & 0777, 0, 8)));
    }
}

// Four request files that must each end the run with 13: a FIFO, a directory, text with invalid
// UTF-8, and text with a NUL byte.
void TestExportActions::unusableRequestFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("warning");
    QTest::newRow("FIFO") << "fifo" << QByteArray() << "Json file is not a regular file:";
    QTest::newRow("directory") << "directory" << QByteArray() << "Json file is not a regular file:";
    QTest::newRow("not UTF-8") << "file" << QByteArray("{\"version\":\"0.12.0\xff\xfe\"}")
                               << "Json parse error: 12 Invalid encoding in string.";
    // The explicit length 29 keeps the NUL and the seven bytes after it, which the char*
    // constructor would cut off. The JSON text before the NUL is 20 bytes long, hence offset 20 in
    // the expected warning.
    QTest::newRow("zero byte") << "file" << QByteArray("{\"version\":\"0.12.0\"}\0garbage", 29)
                               << "Json file holds a zero byte at offset 20";
}

// The request file must be a regular file of UTF-8 text; anything else is refused before the export is written.
void TestExportActions::unusableRequestFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);
    Bench bench;
    QVERIFY(bench.start(herdScenario(3, 2)));
    // The run gets no -d, so the request file is placed in the target directory, where json-export
    // reads it.
    const QString request = bench.target.filePath(QStringLiteral("qv_req.json"));
    if (kind == QLatin1String("fifo")) {
        // result.finished is checked below because a reader opening a FIFO that has no writer can
        // wait indefinitely.
        QCOMPARE(mkfifo(QFile::encodeName(request).constData(), 0600), 0);
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(request));
    } else {
        QFile file(request);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    }
    const ProgramResult result = bench.run({QStringLiteral("json-export")});
    QVERIFY2(result.finished, "the run did not end");
    QCOMPARE(result.exitCode, 13);
    QVERIFY2(result.out.contains(warning.toUtf8()), result.out.constData());
    // The refusal happens before any export file is written.
    QVERIFY(!QFileInfo::exists(bench.target.filePath(QStringLiteral("qv_exp.json"))));
}

void TestExportActions::jsonExportListsAnimalsByNationalId()
{
    const auto animal = [](int id, int visualId, double naisId) {
        return QJsonObject{{"animalID", id},
                           {"header", QJsonObject{{"visualId", visualId}, {"naisId", naisId}, {"isRegistered", true}}}};
    };
    Bench bench;
    // Two animals have national ID 0. The expected order is 5 and 30 (no national ID, by visual
    // ID), then 20 (…001) and 10 (…009).
    QVERIFY(bench.start(QJsonObject{{"animals", QJsonArray{animal(1, 10, 276000000000009.0), animal(2, 30, 0),
                                                           animal(3, 20, 276000000000001.0), animal(4, 5, 0)}}}));
    QCOMPARE(bench.run({QStringLiteral("json")}).exitCode, 0);
    const QByteArray text = readFile(bench.target.filePath(QStringLiteral("animals.json")));
    const QJsonDocument document = QJsonDocument::fromJson(text);
    QVERIFY2(document.isObject(), text.constData());
    // Animals without a national ID first by visual ID, then by national ID.
    QList<int> visualIds;
    const QString found = QString::fromUtf8(text);
    for (int visual : {5, 30, 20, 10})
        visualIds << found.indexOf(QRegularExpression(QStringLiteral("\"visualID\": %1\\b").arg(visual)));
    for (int i = 0; i < visualIds.size(); ++i)
        QVERIFY2(visualIds.at(i) >= 0 && (i == 0 || visualIds.at(i) > visualIds.at(i - 1)), text.constData());
}

void TestExportActions::registrationListsFollowDeviceStore_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("maximumNumberOfAnimals");
    QTest::newRow("device gives its maximum") << QStringList{} << 1234;
    // When the device is silent on maxRowsAnimalData, the export must report a maximum of 0.
    QTest::newRow("device silent on the maximum") << QStringList{"maxRowsAnimalData:silence"} << 0;
}

void TestExportActions::registrationListsFollowDeviceStore()
{
    QFETCH(QStringList, faults);
    QFETCH(int, maximumNumberOfAnimals);

    // The store walks by visual ID; the animals are sorted by national ID, the lists are not.
    const auto animal = [](int id, int visualId, double naisId, bool registered, bool pending) {
        return QJsonObject{{"animalID", id},
                           {"header", QJsonObject{{"visualId", visualId},
                                                  {"naisId", naisId},
                                                  {"isRegistered", registered},
                                                  {"isRegistrationNoticePending", pending}}}};
    };
    // The animals come out by national ID: 5 (none), 40, 7, 3, 10. Registrations hold the three
    // pending animals by visual ID (3, 5, 7, that is internal IDs 2, 5, 3). Deregistrations hold
    // the three unregistered ones (5, 7, 40, that is 5, 3, 4). Animal 1 is in neither list.
    const QJsonArray animals{animal(1, 10, 276000000000009.0, true, false), animal(2, 3, 276000000000008.0, true, true),
                             animal(3, 7, 276000000000006.0, false, true),
                             animal(4, 40, 276000000000002.0, false, false), animal(5, 5, 0, false, true)};
    Bench bench;
    QVERIFY(bench.start(QJsonObject{{"animals", animals}, {"maxRowsAnimalData", 1234}}, faults));
    QCOMPARE(bench.run({QStringLiteral("json")}).exitCode, 0);
    const QJsonObject document =
        QJsonDocument::fromJson(readFile(bench.target.filePath(QStringLiteral("animals.json")))).object();

    // Collects each entry's internal-id in list order; a missing key reads as 0.
    const auto internalIds = [](const QJsonArray& entries) {
        QList<int> ids;
        for (const QJsonValue& entry : entries)
            ids << entry.toObject().value("internal-id").toInt();
        return ids;
    };
    QList<int> animalOrder;
    for (const QJsonValue& value : document.value("animals").toArray())
        animalOrder << value.toObject().value("visualID").toInt();
    QCOMPARE(animalOrder, (QList<int>{5, 40, 7, 3, 10}));
    const QJsonObject lists = document.value("de-registrations").toObject();
    QCOMPARE(internalIds(lists.value("registrations").toArray()), (QList<int>{2, 5, 3}));
    QCOMPARE(internalIds(lists.value("deregistrations").toArray()), (QList<int>{5, 3, 4}));
    // The default of -1 makes an absent key fail both rows, so it stays distinct from the 0
    // expected when the device is silent.
    QCOMPARE(document.value("device").toObject().value("maximum-number-of-animals").toInt(-1), maximumNumberOfAnimals);
}

// Each row gives the arguments, the device faults, the premises ID put into the scenario, the
// expected code, a console excerpt, and the exact sequence of runner commands after filtering by
// runnerCommands.
void TestExportActions::runnerSteps_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<double>("premisesId");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("commands");

    // The two commands every device-reading action in these rows sends when it reads the device.
    const QStringList read{"exportAnimalData", "exportTemperatureThresholds"};
    // The hi-tier-import row expects this ID printed as DE000000000123.
    const double german = 276000000000123.0;
    QTest::newRow("device clock set before the read")
        << QStringList{"csv", "--sync-time"} << QStringList{} << german << 0 << QString()
        << QStringList{"setSystemTime"} + read + QStringList{"maxRowsAnimalData"};
    QTest::newRow("device clock refused, the export goes on")
        << QStringList{"csv", "--sync-time"} << QStringList{"setSystemTime:silence"} << german << 0
        << "Setting system time was not successful.\n"
        << QStringList{"setSystemTime"} + read + QStringList{"maxRowsAnimalData"};
    // Order: read, maximum, premises ID, then the reset as the last runner command.
    QTest::newRow("premises ID asked after the maximum, reset last")
        << QStringList{"csv-zugang"} << QStringList{} << german << 0 << QString()
        << read + QStringList{"maxRowsAnimalData", "getPremisesId", "resetPendingPurchasedNotices"};
    // Without an import file in the target directory both end after the device steps.
    QTest::newRow("json-import does not read the animals")
        << QStringList{"json-import"} << QStringList{} << german << 3
        << "Failure when reading data file 'qv_imp.json', provided by HerdePlus.\nExiting program, return code: 3.\n"
        << QStringList{"exportTemperatureThresholds"};
    // Unlike json-import, json-sync reads both the animals and the thresholds before failing on
    // the missing import file.
    QTest::newRow("json-sync reads the animals")
        << QStringList{"json-sync"} << QStringList{} << german << 3
        << "Failure when reading data file 'qv_imp.json', provided by HerdePlus.\n"
        << read;
    // Without input the password prompt is cancelled (501, 245 in POSIX) before anything is sent.
    QTest::newRow("hi-tier-import with a German premises ID")
        << QStringList{"hi-tier-import"} << QStringList{} << german << 245
        << "\nPlease note that data import works for German farms only!\n\n"
           "Connecting to HI-Tier database ...\nPremises ID: DE000000000123\nPlease enter HI-Tier password:\n"
        << read + QStringList{"getPremisesId"};
    // In test mode no getPremisesId is sent, the printed ID is DE010000000001, and the German-only
    // note is absent.
    QTest::newRow("hi-tier-import test mode does not ask the device")
        << QStringList{"hi-tier-import", "--test"} << QStringList{} << 0.0 << 245
        << "Connecting to HI-Tier database ...\nPremises ID: DE010000000001\nPlease enter HI-Tier password:\n"
        << read;
    // A foreign ID stops the run with 14 after getPremisesId, before any password prompt.
    QTest::newRow("hi-tier-import with a foreign premises ID")
        << QStringList{"hi-tier-import"} << QStringList{} << 277000000000000.0 << 14
        << "\nPremises ID obtained from Quorvel (Settings - Premise) does not belong to a German farm.\n\n"
           "Exiting program, return code: 14.\n"
        << read + QStringList{"getPremisesId"};
}

void TestExportActions::runnerSteps()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, faults);
    QFETCH(double, premisesId);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QStringList, commands);

    Bench bench;
    QJsonObject scenario = herdScenario(4, 2);
    scenario.insert("premisesId", premisesId);
    QVERIFY(bench.start(scenario, faults));
    // hi-tier-import has no target directory.
    const ProgramResult result = arguments.first() == QLatin1String("hi-tier-import")
                                     ? bench.runner.run(arguments + QStringList{"-s", bench.device.portPath()})
                                     : bench.run(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    const QString out = QString::fromUtf8(result.out);
    QVERIFY2(out.contains(message), qPrintable(out));
    // Test mode must print no German-only note at all.
    if (arguments.contains(QStringLiteral("--test")))
        QVERIFY(!out.contains(QStringLiteral("German farms only")));
    // Info lines reach the console only; warnings also the log file.
    const QByteArray log = readFile(bench.work.filePath(QStringLiteral("qv_synchronizer.log")));
    // The info line about connecting must not reach the log.
    QVERIFY(!log.contains("Connecting to HI-Tier database"));
    // The closing line is logged exactly when the code is non-zero.
    QCOMPARE(log.contains("Exiting program, return code: "), exitCode != 0);
    QCOMPARE(runnerCommands(bench.received()), commands);
    // A successful csv run writes its four files.
    if (arguments.first() == QLatin1String("csv"))
        QCOMPARE(csvFilesIn(bench.target.path()).size(), 4);
}

void TestExportActions::noDevice_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("usePort");

    // With usePort false, the run gets a path in the work directory that does not exist. A silent
    // devID also ends with 20; an animal list that is not an array ends with 207.
    QTest::newRow("port that does not exist") << QStringList{} << 20 << false;
    QTest::newRow("device silent on devID") << QStringList{"devID:silence"} << 20 << true;
    QTest::newRow("animal list not an array") << QStringList{"exportAnimalData:mistyped"} << 207 << true;
}

void TestExportActions::noDevice()
{
    QFETCH(QStringList, faults);
    QFETCH(int, exitCode);
    QFETCH(bool, usePort);

    Bench bench;
    QVERIFY(bench.start(herdScenario(), faults));
    const QString port = usePort ? bench.device.portPath() : bench.work.filePath(QStringLiteral("ttyNone"));
    const ProgramResult result = bench.runner.run(
        {QStringLiteral("csv"), QStringLiteral("-s"), port, QStringLiteral("-t"), bench.target.path()});
    // The process exit code is compared after posixCode, while the printed line keeps the
    // unconverted number.
    QCOMPARE(result.exitCode, posixCode(exitCode));
    QVERIFY(result.out.contains(QByteArray("Exiting program, return code: ") + QByteArray::number(exitCode) + "."));
    // Code 20 must give the cable hint, not the message about no serial port.
    if (exitCode == 20) {
        QVERIFY(result.out.contains(
            "Please check your cable connection and make sure that the Quorvel device is powered on!"));
        QVERIFY(!result.out.contains("No serial port associated"));
    }
    // No row leaves any file in the target directory.
    QCOMPARE(filesIn(bench.target.path()), QStringList());
}

void TestExportActions::mockWithoutDevice()
{
    // No bench and no device: only a runner in a temporary work directory, where mock writes
    // qv_mock.json when given no -t.
    QTemporaryDir work;
    ProgramRunner runner(work.path());
    const ProgramResult first = runner.run({QStringLiteral("mock")});
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(first.out, QByteArray()); // a successful run ends silently
    const QByteArray firstFile = readFile(work.filePath(QStringLiteral("qv_mock.json")));
    const QJsonDocument document = QJsonDocument::fromJson(firstFile);
    QVERIFY(document.isObject());
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("cdc_tx.log")))); // no port was opened

    QVERIFY(QFile::remove(work.filePath(QStringLiteral("qv_mock.json"))));
    QCOMPARE(runner.run({QStringLiteral("mock")}).exitCode, 0);
    // A second run with the same arguments writes byte-identical content, so mock output does not
    // vary between runs.
    QCOMPARE(readFile(work.filePath(QStringLiteral("qv_mock.json"))), firstFile);

    const ProgramResult small = runner.run({QStringLiteral("mock"), QStringLiteral("--mock-animals"),
                                            QStringLiteral("3"), QStringLiteral("--mock-ratings"), QStringLiteral("2"),
                                            QStringLiteral("--mock-id-offset"), QStringLiteral("10")});
    QCOMPARE(small.exitCode, 0);
    const QByteArray smallFile = readFile(work.filePath(QStringLiteral("qv_mock.json")));
    // With offset 10 and three animals, the IDs run from …011 to …013, and …014 must be absent.
    QVERIFY(smallFile.contains("276000300000011"));
    QVERIFY(smallFile.contains("276000300000013"));
    QVERIFY(!smallFile.contains("276000300000014"));
}

void TestExportActions::mockToMissingDirectory()
{
    QTemporaryDir work;
    ProgramRunner runner(work.path());
    const ProgramResult result =
        runner.run({QStringLiteral("mock"), QStringLiteral("-t"), work.filePath(QStringLiteral("missing"))});
    // A -t pointing to a missing directory ends with 13 and the mock failure line.
    QCOMPARE(result.exitCode, 13);
    QVERIFY(result.out.contains("Failure when writing mock data files.\nExiting program, return code: 13."));
}

void TestExportActions::mockFileThatCannotBeCreated()
{
    // A directory in the way of the file: the sink's runtime error reaches the action runner, which ends with 1.
    QTemporaryDir work;
    // A directory with the file's name blocks creating the file.
    QVERIFY(QDir(work.path()).mkdir(QStringLiteral("qv_mock.json")));
    ProgramRunner runner(work.path());
    const ProgramResult result =
        runner.run({QStringLiteral("mock"), QStringLiteral("--mock-animals"), QStringLiteral("2")});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 1);
    // The runtime error text must reach the console before the closing line with 1.
    QVERIFY2(result.out.contains("assertion failed: "), result.out.constData());
    QVERIFY(result.out.contains("Exiting program, return code: 1."));
}

QTEST_GUILESS_MAIN(TestExportActions)
#include "tst_exportactions.moc"
