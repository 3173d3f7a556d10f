// The tevik action end to end: the real binary against the simulated device and a PostgreSQL server of this
// test's own, checked by the feeder's rows, the device's state afterwards, the traffic and the exit codes.
#include "support/devicesimulator.h"
#include "support/faultrun.h"
#include "support/postgresserver.h"
#include "support/programrunner.h"
#include "support/tcprelay.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds a device timestamp in UTC, so the seconds hold the wall-clock time with no zone offset.
// For example, today at 08:00 gives a value that the feeder later shows as "08:00:00", even when
// TZ is Europe/Berlin.
uint deviceSeconds(const QDate& date, int hour = 0, int minute = 0)
{
    return static_cast<uint>(QDateTime(date, QTime(hour, minute), Qt::UTC).toSecsSinceEpoch());
}

QJsonObject measurement(uint timestamp, int temperature, int weight = 0)
{
    // JSON numbers are doubles, so the timestamp is converted here. temperature and bodyWeight are
    // whole device units: 3890 is stored in the feeder as 38.9 and 41000 as 41.
    return QJsonObject{{"timestamp", double(timestamp)}, {"temperature", temperature}, {"bodyWeight", weight}};
}

// Links device animal 1 to feeder animal 11 through ohrmarken_id. That match is how the two sides
// recognise the same animal.
const quint64 matchedNais = 276000900000001ULL;
const quint64 youngTransponder = 276000000000102ULL;
const quint64 oldTransponder = 276000000000103ULL;
// Feeder animal 12 has responder_nr 201 and laendercode 276. The device animal created from it
// must therefore carry this transponder.
const quint64 feederOnlyTransponder = 276000000000201ULL;

} // namespace

// Each slot builds its own Bench, so the slots share only the PostgreSQL server started in
// initTestCase.
class TestTevikAction : public QObject
{
    Q_OBJECT

private:
    // One simulated device, one feeder database and a working directory for the program.
    struct Bench
    {
        // A reference: a Bench must not outlive the test object that owns the server.
        PostgresServer& server;
        QString database;
        DeviceSimulator device;
        // work and systemTemp are declared before runner, and members are built in declaration
        // order. runner can therefore take work.path() in its initializer.
        QTemporaryDir work;
        QTemporaryDir systemTemp;
        ProgramRunner runner{work.path()};

        // A feeder database of its own, or the one of another bench.
        explicit Bench(PostgresServer& server, const QString& sharedDatabase = QString())
            : server(server),
              database(sharedDatabase.isEmpty() ? server.createFeederDatabase() : sharedDatabase)
        {
            // Pointing TMPDIR at a directory of its own lets noServer check that the program
            // leaves nothing in temporary storage.
            runner.setEnvironmentValue(QStringLiteral("TMPDIR"), systemTemp.path());
            // Credentials reach the program only through the environment and never on the command
            // line. This lets the tests require that neither one shows up in any output.
            runner.setEnvironmentValue(QStringLiteral("TEVIK_DB_USER"), server.user());
            runner.setEnvironmentValue(QStringLiteral("TEVIK_DB_PW"), server.password());
        }
        // rows() returns columns joined by "|" and rows by newlines, with SQL NULL written as
        // NULL, as the expected strings below show.
        bool sql(const QString& text) { return server.execute(database, text); }
        QString rows(const QString& text) { return server.query(database, text); }
        // A negative port means the server's own port. noServer passes an unused port, and
        // settingsReadAfterAFailedFirstConnection passes the relay's port.
        ProgramResult run(int port = -1, const QStringList& extra = {})
        {
            return runner.run(QStringList{QStringLiteral("tevik"), QStringLiteral("--quorvel-port"), device.portPath(),
                                          QStringLiteral("--database-ip"), server.host(),
                                          QStringLiteral("--database-port"),
                                          QString::number(port < 0 ? server.port() : port),
                                          QStringLiteral("--database-name"), database}
                              + extra);
        }
        QByteArray everythingShown(const ProgramResult& result) const
        {
            // Standard output, standard error and the program's log file in its working directory
            // are joined. Failure messages and credential checks then cover everything the program
            // wrote.
            return result.out + result.err + readFile(work.filePath(QStringLiteral("qv_synchronizer.log")));
        }
    };

    // Device: one animal the feeder knows by its national number, one device-only calf born today and one born
    // long ago. Feeder: the known animal with an older measurement, and one animal the device lacks.
    static QJsonObject farmScenario(const QDate& today)
    {
        // The device's measurement for animal 1 is at lastWeek + 3600, which is 09:00. The
        // feeder's row is at 08:00, so after syncing each side holds both.
        const uint lastWeek = deviceSeconds(today.addDays(-7), 8);
        const QJsonArray animals{
            QJsonObject{{"animalID", 1},
                        {"header", QJsonObject{{"visualId", 17},
                                               {"rfidID", 276000000000101.0},
                                               {"naisId", double(matchedNais)},
                                               {"gender", 1},
                                               {"dateOfBirth", double(deviceSeconds(today.addDays(-20)))},
                                               {"isRegistered", true}}},
                        {"measurements", QJsonArray{measurement(lastWeek + 3600, 3890, 41000)}}},
            QJsonObject{{"animalID", 2},
                        {"header", QJsonObject{{"visualId", 18},
                                               {"rfidID", double(youngTransponder)},
                                               {"gender", 0},
                                               {"dateOfBirth", double(deviceSeconds(today, 1))}}},
                        {"measurements", QJsonArray{measurement(deviceSeconds(today, 2), 3855)}}},
            QJsonObject{{"animalID", 3},
                        {"header", QJsonObject{{"visualId", 19},
                                               {"rfidID", double(oldTransponder)},
                                               {"dateOfBirth", double(deviceSeconds(QDate(2020, 5, 1)))}}}},
        };
        // animalID 3 is born in 2020 and has no national number. The expectations treat it as too
        // old to enter the feeder, so it is the surplus animal that leaves the device.
        return QJsonObject{{"animals", animals}};
    }

    bool fillFeeder(Bench& bench, const QDate& today)
    {
        const QString lastWeek = today.addDays(-7).toString(Qt::ISODate) + QStringLiteral(" 08:00:00");
        // The settings row's values decide which device-only animals enter the feeder and with
        // which curve number, and synchronisesBothWays expects them as given here. setval moves
        // the id sequence to 100, so the first animal the run inserts gets tiere_id 101.
        return bench.sql(
            QStringLiteral(
                "INSERT INTO terminal_2017.quorvel_konfiguration VALUES (0, true, true, 12, 30, true, true, 2);"
                "INSERT INTO rest.animal(tiere_id, responder_nr, laendercode, tier_nr, ohrmarken_id, sex, "
                "animal_type) VALUES (11, 101, 276, 17, %1, 1, 0), (12, 201, 276, 30, NULL, 0, 1);"
                "SELECT setval('rest.animal_tiere_id_seq', 100);"
                "INSERT INTO rest.body_temperature(zeitstempel, tiere_id, messwert_norm, bewertung) VALUES "
                "('%2', 11, 38.2, 1), ('%2', 12, 39.4, 2);")
                .arg(matchedNais)
                .arg(lastWeek));
    }

    // Returns an empty object when no animal carries the transponder, so isEmpty() is how the
    // tests check that an animal is absent.
    static QJsonObject deviceAnimalWith(const QJsonArray& animals, quint64 transponder)
    {
        for (const QJsonValue& value : animals) {
            const QJsonObject animal = value.toObject();
            // rfidID is a JSON double. Fifteen-digit transponders are below 2^53, so converting
            // back to quint64 is exact.
            if (quint64(animal.value("header").toObject().value("rfidID").toDouble()) == transponder)
                return animal;
        }
        return QJsonObject();
    }

    PostgresServer server;

private slots:
    void initTestCase();
    // QtTest runs synchronisesBothWays once for each row added here, and QFETCH picks up that
    // row's zone.
    void synchronisesBothWays_data();
    void synchronisesBothWays();
    void noServer();
    void rejectedLoginShowsNoCredentials();
    void failedSaveSendsNothing();
    void settingsReadAfterAFailedFirstConnection();
    void brokenSettingsTable_data();
    void brokenSettingsTable();
    void measurementsOutOfRangeAreNone();
    void oneRunAtATimePerFeeder();
    void storedRowsHoldTheDeviceValues();
};

void TestTevikAction::initTestCase()
{
    // One server serves the whole class; each Bench creates its own feeder database on it.
    QVERIFY2(server.start(), qPrintable(server.lastError()));
}

void TestTevikAction::synchronisesBothWays_data()
{
    QTest::addColumn<QString>("zone");
    QTest::newRow("UTC") << "UTC";
    // With a zone that has an offset, wall-clock times that moved by an hour would show up as
    // different zeitstempel values.
    QTest::newRow("computer and server in Berlin") << "Europe/Berlin";
}

void TestTevikAction::synchronisesBothWays()
{
    QFETCH(QString, zone);

    Bench bench(server);
    // Both the program's zone and the database's session zone are set. The expected rows are the
    // same for both data rows, so no time may shift by the offset.
    bench.runner.setEnvironmentValue(QStringLiteral("TZ"), zone);
    QVERIFY(bench.sql(QStringLiteral("ALTER DATABASE %1 SET TimeZone = '%2';").arg(bench.database, zone)));
    const QDate today = QDate::currentDate();
    QVERIFY(fillFeeder(bench, today));
    bench.device.setScenario(farmScenario(today));
    QVERIFY2(bench.device.start(), qPrintable(bench.device.lastError()));

    const ProgramResult first = bench.run();
    QVERIFY(first.finished);
    // On failure, everything the program showed is printed.
    QVERIFY2(first.exitCode == 0, bench.everythingShown(first).constData());

    // The feeder took the young device-only calf with its measurement, and the known animal's device measurement.
    const QString today2 = today.toString(Qt::ISODate);
    // The young calf (visualId 18) becomes tiere_id 101, after the setval to 100, with curve 12
    // and transponder 276000000000102 split into 276 and 102. The old calf does not enter the
    // feeder.
    QCOMPARE(bench.rows("SELECT tiere_id, responder_nr, laendercode, tier_nr, kurvennr FROM rest.animal ORDER BY 1;"),
             QStringLiteral("11|101|276|17|NULL\n12|201|276|30|NULL\n101|102|276|18|12"));
    // Rows the test inserted carry only messwert_norm, so their messwert_orig is NULL. Device
    // values arrive in both columns: 3890 becomes 38.9 and the calf's 3855 at 02:00 today becomes
    // 38.55.
    QCOMPARE(bench.rows("SELECT tiere_id, zeitstempel, messwert_orig FROM rest.body_temperature ORDER BY 1, 2;"),
             QStringLiteral("11|%1 08:00:00|NULL\n11|%1 09:00:00|38.9\n12|%1 08:00:00|NULL\n101|%2 02:00:00|38.55")
                 .arg(today.addDays(-7).toString(Qt::ISODate), today2));
    // The device's bodyWeight 41000 is stored as 41. The feeder holds no other weight rows.
    QCOMPARE(bench.rows("SELECT tiere_id, messwert_orig FROM rest.body_weight;"), QStringLiteral("11|41"));

    // The device got the feeder-only animal and the feeder's measurement; the old surplus animal is gone.
    QVERIFY(bench.device.snapshot());
    const QJsonArray animals = bench.device.animals();
    // Three animals remain: 1, the young calf, and the one created from feeder animal 12. Animal 3
    // was removed.
    QCOMPARE(animals.size(), 3);
    QVERIFY(deviceAnimalWith(animals, oldTransponder).isEmpty());
    const QJsonObject created = deviceAnimalWith(animals, feederOnlyTransponder);
    QCOMPARE(created.value("header").toObject().value("visualId").toInt(), 30);
    QCOMPARE(created.value("measurements").toArray().size(), 1);
    // The feeder's 39.4 reaches the device as 3940, the inverse of the scaling applied on the way
    // in.
    QCOMPARE(created.value("measurements").toArray().first().toObject().value("temperature").toInt(), 3940);
    // Animal 1 now holds its own measurement from 09:00 and the feeder's from 08:00.
    QCOMPARE(deviceAnimalWith(animals, 276000000000101ULL).value("measurements").toArray().size(), 2);

    // A second run finds everything on both sides: nothing is inserted again.
    const QString countAll =
        QStringLiteral("SELECT (SELECT count(*) FROM rest.animal), (SELECT count(*) FROM rest.body_temperature), "
                       "(SELECT count(*) FROM rest.body_weight), (SELECT count(*) FROM rest.quorvel_score);");
    // quorvel_score is counted too, so a second run must not add score rows either.
    const QString counts = bench.rows(countAll);
    const ProgramResult second = bench.run();
    QVERIFY2(second.exitCode == 0, bench.everythingShown(second).constData());
    QCOMPARE(bench.rows(countAll), counts);
    QVERIFY(bench.device.stop());
    // The device also stays at three animals: nothing is created or removed twice.
    QCOMPARE(bench.device.animals().size(), 3);
    QCOMPARE(bench.device.violations(), QStringList());

    // Both runs are checked, since the second one connects again and could print its login then.
    for (const ProgramResult& result : {first, second}) {
        const QByteArray shown = bench.everythingShown(result);
        QVERIFY(!shown.contains(server.password().toUtf8()));
        QVERIFY(!shown.contains(server.user().toUtf8()));
    }
}

void TestTevikAction::noServer()
{
    Bench bench(server);
    bench.device.setHerd(3, 2);
    QVERIFY2(bench.device.start(), qPrintable(bench.device.lastError()));
    // No server listens on an unused port, so opening the database fails before anything is read.
    const ProgramResult result = bench.run(PostgresServer::unusedTcpPort());
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 3);
    QVERIFY(result.out.contains("Failure when reading data from Tevik database."));
    QVERIFY(result.out.contains("Exiting program, return code: 3."));
    // The run ends the device session with endSync without ever starting the write-back, so the
    // device keeps its herd.
    QVERIFY(!bench.device.received().contains("startAnimalImport"));
    QVERIFY(bench.device.received().contains("{\"cmd\":\"endSync\"}"));
    // TMPDIR points at systemTemp, so an empty listing means the run left no temporary files
    // behind.
    QCOMPARE(QDir(bench.systemTemp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestTevikAction::rejectedLoginShowsNoCredentials()
{
    Bench bench(server);
    // The "not-" prefix makes the password differ from the server's while still containing it. The
    // check then proves that neither the wrong nor the real password is shown.
    const QString wrongPassword = QStringLiteral("not-") + server.password();
    bench.runner.setEnvironmentValue(QStringLiteral("TEVIK_DB_PW"), wrongPassword);
    bench.device.setHerd(3, 2);
    QVERIFY2(bench.device.start(), qPrintable(bench.device.lastError()));
    const ProgramResult result = bench.run();
    QCOMPARE(result.exitCode, 3);
    const QByteArray shown = bench.everythingShown(result);
    // The server's refusal is passed on in readable form, just without the login values.
    QVERIFY2(shown.contains("password authentication failed"), shown.constData());
    QVERIFY2(!shown.contains(wrongPassword.toUtf8()), shown.constData());
    QVERIFY2(!shown.contains(server.user().toUtf8()), shown.constData());
}

void TestTevikAction::failedSaveSendsNothing()
{
    Bench bench(server);
    const QDate today = QDate::currentDate();
    QVERIFY(fillFeeder(bench, today));
    // NOT VALID leaves the existing rows unchecked. Every new row with messwert_norm >= 0, which
    // covers every device temperature here, is refused, so saving fails only at insert time.
    QVERIFY(bench.sql("ALTER TABLE rest.body_temperature ADD CONSTRAINT refused CHECK (messwert_norm < 0) NOT VALID;"));
    bench.device.setScenario(farmScenario(today));
    QVERIFY2(bench.device.start(), qPrintable(bench.device.lastError()));
    const ProgramResult result = bench.run();
    // Exit code 5 marks a failure to save, as opposed to 3, which marks a failure to read.
    QCOMPARE(result.exitCode, 5);
    QVERIFY(result.out.contains("Failure when saving ratings in Tevik database."));
    QVERIFY(!bench.device.received().contains("startAnimalImport"));
    // Nothing goes to the device after a failed save. It still holds its three animals, and the
    // session still ends with endSync.
    QVERIFY(!bench.device.received().contains("importAnimalData"));
    QVERIFY(bench.device.received().contains("{\"cmd\":\"endSync\"}"));
    QVERIFY(bench.device.stop());
    QCOMPARE(bench.device.animals().size(), 3);
}

// The program's first connection is dropped (a server still starting, a network hiccup) and its retry succeeds: the
// settings row still decides, in each of its columns, not the defaults.
void TestTevikAction::settingsReadAfterAFailedFirstConnection()
{
    Bench bench(server);
    const QDate today = QDate::currentDate();
    QVERIFY(fillFeeder(bench, today));
    // Every setting differs from its default: no feeder-only animals onto the device, every device-only animal into
    // the feeder with curve 7, the device's farm numbers win.
    QVERIFY(bench.sql("UPDATE terminal_2017.quorvel_konfiguration SET is_active = true, import_all_animals = true, "
                      "import_kurvennr = 7, import_maximum_age_days = 0, export_animals = false, "
                      "unregister_surplus_downstream = true, direction_tiernummer = 1 WHERE id = 0;"
                      "UPDATE rest.animal SET tier_nr = 27 WHERE tiere_id = 11;"));
    bench.device.setScenario(farmScenario(today));
    QVERIFY2(bench.device.start(), qPrintable(bench.device.lastError()));
    // The relay sits between the program and the server, so the test can count the connections the
    // program opens.
    TcpRelay relay(server.host(), server.port(), 1);
    QVERIFY2(relay.start(), qPrintable(relay.lastError()));
    // One connection for each attempt to open, so that the first attempt is the one that fails.
    bench.runner.setEnvironmentValue(QStringLiteral("PGSSLMODE"), QStringLiteral("disable"));
    // With SSL or GSS encryption allowed, libpq may open a second connection within one attempt if
    // the first negotiation fails. The count of 2 would then no longer prove a retry.
    bench.runner.setEnvironmentValue(QStringLiteral("PGGSSENCMODE"), QStringLiteral("disable"));

    const ProgramResult result = bench.run(relay.port());
    QVERIFY2(result.exitCode == 0, bench.everythingShown(result).constData());
    // Two connections: the dropped first one and the retry that read the settings.
    QCOMPARE(relay.connections(), 2);

    QCOMPARE(bench.rows("SELECT tier_nr, kurvennr FROM rest.animal ORDER BY tiere_id;"),
             QStringLiteral("17|NULL\n30|NULL\n18|7\n19|7"));
    QVERIFY(bench.device.stop());
    const QJsonArray animals = bench.device.animals();
    QCOMPARE(animals.size(), 3);
    // export_animals is false, so feeder animal 12 is not created on the device.
    QVERIFY(deviceAnimalWith(animals, feederOnlyTransponder).isEmpty());
    QCOMPARE(deviceAnimalWith(animals, 276000000000101ULL).value("header").toObject().value("visualId").toInt(), 17);
    QVERIFY(!deviceAnimalWith(animals, oldTransponder).isEmpty());
}

void TestTevikAction::brokenSettingsTable_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("named");
    QTest::newRow("settings table missing") << "DROP TABLE terminal_2017.quorvel_konfiguration;"
                                            << R"(relation \"terminal_2017.quorvel_konfiguration\")";
    QTest::newRow("settings that cannot be read")
        << "ALTER TABLE terminal_2017.quorvel_konfiguration RENAME TO stored;"
           "CREATE VIEW terminal_2017.quorvel_konfiguration AS SELECT id, is_active, import_all_animals, "
           "import_kurvennr / (import_kurvennr - 12) AS import_kurvennr FROM terminal_2017.stored;"
        << "division by zero";
}

// Settings that cannot be read are no reason to run on the defaults: the run ends with 3 before anything is
// written to either side.
void TestTevikAction::brokenSettingsTable()
{
    QFETCH(QString, sql);
    QFETCH(QString, named);

    Bench bench(server);
    const QDate today = QDate::currentDate();
    QVERIFY(fillFeeder(bench, today));
    QVERIFY(bench.sql(sql));
    bench.device.setScenario(farmScenario(today));
    QVERIFY2(bench.device.start(), qPrintable(bench.device.lastError()));
    const QString countAll = QStringLiteral("SELECT (SELECT count(*) FROM rest.animal), (SELECT count(*) FROM "
                                            "rest.body_temperature), (SELECT count(*) FROM rest.body_weight);");
    // Counting before and after shows that a run ending with 3 wrote nothing into the feeder.
    const QString before = bench.rows(countAll);

    const ProgramResult result = bench.run();
    QCOMPARE(result.exitCode, 3);
    QVERIFY2(result.out.contains(named.toUtf8()), result.out.constData());
    QVERIFY(result.out.contains("Failure when reading data from Tevik database."));
    QCOMPARE(bench.rows(countAll), before);
    QVERIFY(!bench.device.received().contains("startAnimalImport"));
    // endsWith rather than contains: endSync must be the last command the device received.
    QVERIFY(bench.device.received().endsWith("{\"cmd\":\"endSync\"}"));
    QVERIFY(bench.device.stop());
    QCOMPARE(bench.device.animals().size(), 3);
}

// Values no device field holds reach the device as "no measurement", never wrapped into another plausible value,
// with one warning that names the animal.
void TestTevikAction::measurementsOutOfRangeAreNone()
{
    Bench bench(server);
    const QDate today = QDate::currentDate();
    QVERIFY(fillFeeder(bench, today));
    const QString day = today.addDays(-7).toString(Qt::ISODate);
    // All rows belong to feeder animal 12, which the run creates on the device. Temperature and
    // weight rows with the same time reach the device as one measurement.
    QVERIFY(bench.sql(QStringLiteral("INSERT INTO rest.body_temperature(zeitstempel, tiere_id, messwert_norm) VALUES "
                                     "('%1 09:00', 12, 'NaN'), ('%1 10:00', 12, 1e300), ('%1 11:00', 12, -38.5), "
                                     "('%1 12:00', 12, 'Infinity'), ('%1 13:00', 12, 38.5), ('%1 14:00', 12, 39.1);"
                                     "INSERT INTO rest.body_weight(zeitstempel, tiere_id, messwert_norm) VALUES "
                                     "('%1 09:00', 12, 42), ('%1 10:00', 12, 'NaN'), ('%1 11:00', 12, -3.5), "
                                     "('%1 13:00', 12, 1e300), ('%1 14:00', 12, 43.25), ('%1 15:00', 12, 2147483.648);")
                          .arg(day)));
    bench.device.setScenario(farmScenario(today));
    QVERIFY2(bench.device.start(), qPrintable(bench.device.lastError()));
    const ProgramResult result = bench.run();
    QVERIFY2(result.exitCode == 0, bench.everythingShown(result).constData());
    const QByteArray warning = "Animal with transponder 276000000000201 (farm number 30): 6 measurements in the "
                               "Tevik database hold no valid temperature or weight";
    QVERIFY2(result.out.count(warning) == 1, result.out.constData());

    QVERIFY(bench.device.stop());
    const QJsonObject created = deviceAnimalWith(bench.device.animals(), feederOnlyTransponder);
    QStringList measured;
    for (const QJsonValue& value : created.value("measurements").toArray()) {
        const QJsonObject measurement = value.toObject();
        measured << QStringLiteral("%1:%2/%3")
                        .arg(QDateTime::fromSecsSinceEpoch(qint64(measurement.value("timestamp").toDouble()), Qt::UTC)
                                 .toString(QStringLiteral("HH")))
                        .arg(measurement.value("temperature").toInt())
                        .arg(measurement.value("bodyWeight").toInt());
    }
    // Each entry reads hour:temperature/weight, with 0 for none. 08:00 is fillFeeder's 39.4.
    // Negative, NaN, infinite and huge values become 0. At 15:00, 2147483.648 kg would be
    // 2147483648 g, one above the int32 maximum, so it becomes 0 as well.
    QCOMPARE(measured, (QStringList{"08:3940/0", "09:0/42000", "10:0/0", "11:0/0", "12:0/0", "13:3850/0",
                                    "14:3910/43250", "15:0/0"}));
}

// Two runs on one feeder database at once, each on a device with the same herd: without the feeder lock both
// would insert the herd's measurements. The second ends with 3 before it writes anything; the feeder holds each
// measurement once.
void TestTevikAction::oneRunAtATimePerFeeder()
{
    Bench first(server);
    // The second bench shares the first one's database, so both runs compete for the same feeder.
    Bench second(server, first.database);
    QVERIFY(first.sql(FaultRun::feederRowsForHerd(3)));
    for (Bench* bench : {&first, &second})
        bench->device.setHerd(3, 4, 21);
    // The 1.5 s delay on importAnimalData keeps the first run in its write-back long enough for
    // the second run to start meanwhile.
    first.device.addFault(QStringLiteral("importAnimalData:delay:ms=1500"));
    QVERIFY2(first.device.start() && second.device.start(),
             qPrintable(first.device.lastError() + second.device.lastError()));

    // start() returns at once, unlike run(), so the test can act while the first program is still
    // running.
    QVERIFY(first.runner.start(QStringList{QStringLiteral("tevik"), QStringLiteral("--quorvel-port"),
                                           first.device.portPath(), QStringLiteral("--database-ip"), server.host(),
                                           QStringLiteral("--database-port"), QString::number(server.port()),
                                           QStringLiteral("--database-name"), first.database}));
    // The first run has saved into the feeder and writes the device back, still holding the lock.
    QTRY_VERIFY_WITH_TIMEOUT(first.device.received().contains("startAnimalImport"), 60000);
    const ProgramResult refused = second.run();
    QCOMPARE(refused.exitCode, 3);
    QVERIFY2(refused.out.contains("The Tevik database is in use by another run of qvSynchronizer"),
             refused.out.constData());
    QVERIFY(!second.device.received().contains("startAnimalImport"));
    // finish waits up to 120 s for the first run to end.
    const ProgramResult done = first.runner.finish(120000);
    QVERIFY2(done.exitCode == 0, first.everythingShown(done).constData());

    const QString counts =
        first.rows("SELECT (SELECT count(*) FROM rest.body_temperature), (SELECT count(*) FROM rest.body_weight), "
                   "(SELECT count(*) FROM rest.quorvel_score);");
    // The first run must have stored something, or the duplicate check below would pass trivially.
    QVERIFY(counts != QLatin1String("0|0|0"));
    for (const char* table : {"rest.body_temperature", "rest.body_weight", "rest.quorvel_score"})
        QCOMPARE(first.rows(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 GROUP BY tiere_id, zeitstempel "
                                           "HAVING count(*) > 1) AS repeated;")
                                .arg(table)),
                 QStringLiteral("0"));
    // Run again now, the second device finds every measurement in the feeder already.
    const ProgramResult after = second.run();
    // The same herd run again must add nothing, because every measurement is already in the
    // feeder.
    QVERIFY2(after.exitCode == 0, second.everythingShown(after).constData());
    QCOMPARE(first.rows("SELECT (SELECT count(*) FROM rest.body_temperature), (SELECT count(*) FROM "
                        "rest.body_weight), (SELECT count(*) FROM rest.quorvel_score);"),
             counts);
}

// Every column of every row the run stores, for device measurements at the ends of their fields and at the times
// Berlin's clocks skip and repeat, with the computer and the server in Berlin: the rows hold the device's values
// and wall-clock times exactly.
void TestTevikAction::storedRowsHoldTheDeviceValues()
{
    Bench bench(server);
    const QString zone = QStringLiteral("Europe/Berlin");
    bench.runner.setEnvironmentValue(QStringLiteral("TZ"), zone);
    // A tiere_id at the bigint maximum, 9223372036854775807, checks that the animal id is carried
    // through without narrowing.
    QVERIFY(bench.sql(QStringLiteral("ALTER DATABASE %1 SET TimeZone = '%2';"
                                     "INSERT INTO terminal_2017.quorvel_konfiguration VALUES "
                                     "(0, true, false, 12, 30, false, false, 0);"
                                     "INSERT INTO rest.animal(tiere_id, responder_nr, laendercode, tier_nr, "
                                     "ohrmarken_id) VALUES (9223372036854775807, 101, 276, 17, %3);")
                          .arg(bench.database, zone)
                          .arg(matchedNais)));
    // QList::value returns 0 beyond the list's end, so an empty list gives all four assessments as
    // 0.
    const auto rating = [](uint timestamp, int temperature, int weight, int ratingClass,
                           const QList<int>& assessments) {
        return QJsonObject{{"timestamp", double(timestamp)},
                           {"temperature", temperature},
                           {"bodyWeight", weight},
                           {"ratingTemperature", ratingClass},
                           {"appearanceAssessment", assessments.value(0)},
                           {"feedAssessment", assessments.value(1)},
                           {"faecesAssessment", assessments.value(2)},
                           {"respiratoryAssessment", assessments.value(3)}};
    };
    const QJsonArray measurements{
        rating(deviceSeconds(QDate(2024, 3, 31), 2, 30), 3855, 42350, 2, {1, 2, 4, 6}),
        rating(deviceSeconds(QDate(2024, 10, 27), 2, 30), 1, 1, 8, {}),
        rating(deviceSeconds(QDate(2024, 10, 27), 2, 59), 65535, 2147483647, 6, {0, 0, 0, 1}),
        rating(deviceSeconds(QDate(2024, 2, 29), 23, 59), 0, 12345678, 0, {6, 0, 0, 0}),
        rating(deviceSeconds(QDate(2024, 12, 31), 23, 59), 4012, 0, 4, {}),
    };
    bench.device.setScenario(QJsonObject{
        {"animals",
         QJsonArray{QJsonObject{{"animalID", 1},
                                {"header", QJsonObject{{"visualId", 17},
                                                       {"rfidID", 276000000000101.0},
                                                       {"naisId", double(matchedNais)},
                                                       {"dateOfBirth", double(deviceSeconds(QDate(2024, 1, 5)))},
                                                       {"isRegistered", true}}},
                                {"measurements", measurements}}}}});
    QVERIFY2(bench.device.start(), qPrintable(bench.device.lastError()));

    const ProgramResult result = bench.run();
    QVERIFY2(result.exitCode == 0, bench.everythingShown(result).constData());
    const QString id = QStringLiteral("9223372036854775807");
    // Temperatures are in hundredths: 1 becomes 0.01 and 65535 becomes 655.35. The 2024-02-29
    // measurement has temperature 0 and therefore no temperature row. Ordered by id, the rows come
    // in time order.
    QCOMPARE(bench.rows("SELECT zeitstempel, tiere_id, messsession_id, messinstrument_id, messwert_orig, einheit_orig, "
                        "messwert_norm, bewertung FROM rest.body_temperature ORDER BY id;"),
             QStringLiteral("2024-03-31 02:30:00|%1|NULL|10|38.55|°C|38.55|2\n"
                            "2024-10-27 02:30:00|%1|NULL|10|0.01|°C|0.01|8\n"
                            "2024-10-27 02:59:00|%1|NULL|10|655.35|°C|655.35|6\n"
                            "2024-12-31 23:59:00|%1|NULL|10|40.12|°C|40.12|4")
                 .arg(id));
    // Weights are in grams: 2147483647 becomes 2147483.647 kg. messwert_orig keeps six significant
    // digits (12345.678 becomes 12345.7), while messwert_norm keeps all of them. The 2024-12-31
    // weight of 0 gives no row, and 2024-02-29 is stored first although the device lists it
    // fourth.
    QCOMPARE(bench.rows("SELECT zeitstempel, tiere_id, messsession_id, messinstrument_id, messwert_orig, einheit_orig, "
                        "messwert_norm FROM rest.body_weight ORDER BY id;"),
             QStringLiteral("2024-02-29 23:59:00|%1|NULL|13|12345.7|kg|12345.678\n"
                            "2024-03-31 02:30:00|%1|NULL|13|42.35|kg|42.35\n"
                            "2024-10-27 02:30:00|%1|NULL|13|0.001|kg|0.001\n"
                            "2024-10-27 02:59:00|%1|NULL|13|2.14748e+06|kg|2147483.647")
                 .arg(id));
    // Only measurements with a non-zero assessment get a score row. The two with an empty list get
    // none. navel and colostrum stay NULL.
    QCOMPARE(bench.rows("SELECT zeitstempel, tiere_id, messsession_id, appearance, feed, faeces, respiratory, navel, "
                        "colostrum FROM rest.quorvel_score ORDER BY id;"),
             QStringLiteral("2024-02-29 23:59:00|%1|NULL|6|0|0|0|NULL|NULL\n"
                            "2024-03-31 02:30:00|%1|NULL|1|2|4|6|NULL|NULL\n"
                            "2024-10-27 02:59:00|%1|NULL|0|0|0|1|NULL|NULL")
                 .arg(id));
    // The matched animal keeps its id and farm number, and no new animal is inserted.
    QCOMPARE(bench.rows("SELECT tiere_id, tier_nr FROM rest.animal;"), id + QStringLiteral("|17"));
}

QTEST_GUILESS_MAIN(TestTevikAction)
#include "tst_tevikaction.moc"
