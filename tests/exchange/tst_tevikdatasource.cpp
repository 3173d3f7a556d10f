// The feeder database source against a PostgreSQL server of this test's own: the settings row, reading animals
// and ratings, and writing back what a merge marked, checked by the rows the server holds afterwards.
#include "exchange/tevikdatasource.h"
#include "exchange/tevikdatasourceparameters.h"
#include "exchange/tevikdatasourcesettings.h"
#include "exchange/tevikdatasourcestatement.h"
#include "support/postgresserver.h"
#include "support/tcprelay.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

// Every message while it lives, as "category|text".
class MessageLog
{
public:
    // qInstallMessageHandler returns the handler it replaces, which the destructor puts back;
    // current is set because the static record callback gets no instance and must find this log
    // through it.
    MessageLog() : previous(qInstallMessageHandler(&MessageLog::record)) { current = this; }
    ~MessageLog()
    {
        // The previous handler goes back first, so record is no longer called by the time current
        // is cleared.
        qInstallMessageHandler(previous);
        current = nullptr;
    }

    // Only messages above debug and info level, so a test can count the warnings the source emits
    // and ignore its chatter.
    QStringList warnings() const { return warningLines; }
    QString all() const { return lines.join(QLatin1Char('\n')); }

private:
    // Each message is stored as category, a bar, then the text. For example, category
    // "tevnet.qvSynchronizer.app.tevikdatasource" and text "x" give
    // "tevnet.qvSynchronizer.app.tevikdatasource|x". A null category gives an empty part before
    // the bar.
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        const QString line = QString::fromLatin1(context.category ? context.category : "") + QLatin1Char('|') + text;
        current->lines << line;
        // Warning, critical and fatal messages are copied into warningLines as well as lines, so
        // all() still shows them in order with the rest.
        if (type != QtDebugMsg && type != QtInfoMsg)
            current->warningLines << line;
    }

    // A single pointer, so one log at a time receives messages; the tests create each log in a
    // scope that ends before the next one starts.
    static MessageLog* current;
    // Handler that was installed before this log, restored on destruction so later tests print
    // their messages as usual.
    QtMessageHandler previous;
    QStringList lines;
    QStringList warningLines;
};
// Starts empty; record is only installed while a log exists, so it never runs with current null.
MessageLog* MessageLog::current = nullptr;

// Turns a UTC wall clock into seconds since the epoch, cast to the 32-bit unsigned form the device
// fields hold. For example, deviceSeconds(1970, 1, 1, 0, 0, 1) is 1, and 2000-02-29 00:00:00 is
// 951782400.
uint deviceSeconds(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return static_cast<uint>(
        QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch());
}

// Builds a rating on the heap with a temperature in hundredths of a degree and a weight in
// thousandths, so 3855 is 38.55 and 42350 is 42.35. The tests pass 0 for a value that was not
// measured, and the save writes no row for it.
RatingDataTevik* newRating(uint timestamp, quint16 temperature, int weight = 0, int feed = 0, int ratingClass = 0)
{
    RatingDataTevik* rating = new RatingDataTevik();
    rating->setTimestamp(timestamp);
    rating->setTemperature(temperature);
    rating->setWeight(weight);
    rating->setFeedAssessment(feed);
    rating->setRatingTemperature(ratingClass);
    return rating;
}

// Marks the animal new, as a merge does for an animal the feeder database lacks, so that the save
// inserts it. The transponder holds the country code times 10^12 plus the responder number.
AnimalDataTevik* newDeviceAnimal(quint64 rfid, uint visualId)
{
    AnimalDataTevik* animal = new AnimalDataTevik();
    animal->setRfidID(rfid);
    animal->setVisualID(visualId);
    animal->setNew(true);
    return animal;
}

// Shared by the insert in readsAnimalColumns and the select in insertsNewAnimalWithItsRatings, so
// the VALUES tuples and the expected row text follow this column order.
const QString animalColumns = QStringLiteral(
    "responder_nr, laendercode, tier_nr, geburtsdatum, ohrmarken_id, animal_id_mother, calving_ease, breed, "
    "destination_of_calf, multiple, sex, reason_of_leaving, is_perished, animal_type");

} // namespace

// Each test builds its own feeder database through Feeder, so no test sees another's rows. The
// PostgreSQL server is started once for the whole run.
class TestTevikDataSource : public QObject
{
    Q_OBJECT

private:
    // One fresh feeder database and, once opened, the data source on it. The source is the run's only one, so the
    // default connection goes with it.
    struct Feeder
    {
        // The run's one server, shared by every Feeder; it must outlive the Feeder.
        PostgresServer& server;
        // Name of the database created for this Feeder; both the SQL helpers and the source use
        // it.
        QString database;
        // Empty until open; reset by close so that at most one source exists at a time.
        std::unique_ptr<TevikDataSource> source;

        // createFeederDatabase runs in the initializer list, so every Feeder starts from a
        // database of its own before any setup SQL.
        explicit Feeder(PostgresServer& server) : server(server), database(server.createFeederDatabase()) { }
        // Closing in the destructor removes the default connection before the next test's Feeder
        // opens a source of its own.
        ~Feeder() { close(); }

        // Runs setup SQL on the server's own connection, not the source's, and returns whether it
        // succeeded; the tests pass server.lastError() as the failure message.
        bool sql(const QString& text) { return server.execute(database, text); }
        // Returns the result as text: columns are joined by '|', rows by newlines, and NULL is
        // written as "NULL", as the expected strings show.
        QString rows(const QString& text) { return server.query(database, text); }
        // Any earlier source is closed first, so a test can load twice and the second source reads
        // what the first one saved.
        TevikDataSource* open()
        {
            close();
            source.reset(new TevikDataSource(server.host(), server.port(), database, nullptr));
            return source.get();
        }
        // Returns null when loadAnimals fails, so QVERIFY(feeder.load()) checks both the
        // connection and the read.
        TevikDataSource* load()
        {
            open();
            return source->loadAnimals() ? source.get() : nullptr;
        }
        // The source is destroyed before its connection is removed. Removing the connection while
        // the source still holds a handle to it would make Qt warn that the connection is still in
        // use.
        void close()
        {
            source.reset();
            QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
        }
        // The found flag is not checked; callers use the returned pointer.
        AnimalDataTevik* animal(quint64 rfid)
        {
            bool found = false;
            return source->getAnimalByRfidID(&found, rfid);
        }
        // QVERIFY in a helper only returns from the helper. A refused add marks the test failed,
        // but the calling test goes on.
        void add(AnimalDataTevik* animal)
        {
            bool added = false;
            source->addAnimal(&added, animal);
            QVERIFY(added);
        }
    };

    // Walks the animal's ratings with first and next until ok comes back false, so the list keeps
    // the order the animal gives them.
    static QList<RatingDataTevik*> ratingsOf(AnimalDataTevik* animal)
    {
        QList<RatingDataTevik*> ratings;
        bool ok = false;
        for (RatingDataTevik* rating = animal->getFirstRating(&ok); ok; rating = animal->getNextRating(&ok))
            ratings << rating;
        return ratings;
    }

    // Started in initTestCase and kept for every test; each test's Feeder creates a fresh database
    // on it.
    PostgresServer server;

private slots:
    // QtTest runs initTestCase once, then init before every test function and every row of a _data
    // table.
    void initTestCase();
    void init();

    // Each _data slot fills a table; the matching test runs once per row and reads the columns
    // with QFETCH.
    void settings_data();
    void settings();
    void failedSettingsQueryFailsTheLoad();
    void settingsReadWhenTheFirstConnectionFails();
    void feederLockHeldByAnotherSession();
    void noServer();
    void rejectedLoginNamesNoCredentials();

    void readsAnimalColumns();
    void transpondersAreComposedAndRepeatsSkipped();
    void animalTypeAndSex_data();
    void animalTypeAndSex();
    void ratingsJoinMeasurementTables();
    void measuredValuesOutsideTheirFields_data();
    void measuredValuesOutsideTheirFields();
    void failedQueries_data();
    void failedQueries();

    void insertsNewAnimalWithItsRatings();
    void ratingRowsPerTable_data();
    void ratingRowsPerTable();
    void updateKeepsPerishedAndUnwrittenColumns();
    void refusedInsertWritesNoOrphans();
    void refusedRatingRollsBackItsAnimal();
    void refusedRatingOfStoredAnimalKeepsItUnsaved();
    void ratingsBeyondOneStatement_data();
    void ratingsBeyondOneStatement();
    void refusedRowInLaterStatementRollsBackItsAnimal();
    void manyRowCountsReleaseOnlyUnusedStatements();
    void failedPreparationIsReportedAndNotExecuted();
    void roundTripInsertsNothingTwice_data();
    void roundTripInsertsNothingTwice();
    void valuesAtTheirEndsStoredExactly_data();
    void valuesAtTheirEndsStoredExactly();
    void timeTextsFollowQtsCalendar();
    void quotientTextsAreQtsSixDigits();
    void statementRunsOnlyInsideATransaction();
};

void TestTevikDataSource::initTestCase()
{
    // A server that does not start fails the whole run, with the server's own error as the
    // message.
    QVERIFY2(server.start(), qPrintable(server.lastError()));
}

void TestTevikDataSource::init()
{
    // The source reads its login from the environment. It is set again before each test because
    // rejectedLoginNamesNoCredentials overwrites the password.
    qputenv("TEVIK_DB_USER", server.user().toUtf8());
    qputenv("TEVIK_DB_PW", server.password().toUtf8());
}

// ---------------------------------------------------------------------------------------------------------------
// Settings

void TestTevikDataSource::settings_data()
{
    // SQL run before the source opens; an empty string runs nothing.
    QTest::addColumn<QString>("setup");
    // id, isActive, exportAnimals, unregisterSurplusDownstream, importAllAnimals, importKurvennr,
    // importMaximumAgeDays, directionTiernummer
    QTest::addColumn<QList<qint64>>("expected");

    // The VALUES order follows the table's columns, which differ from the expected list's order.
    // In "every column set", the 7 and 14 are read as the curve number and the maximum age, false
    // as exportAnimals, and the true after it as unregisterSurplusDownstream.
    const QString insert = QStringLiteral("INSERT INTO terminal_2017.quorvel_konfiguration VALUES ");
    // With no row the source keeps its defaults: id -1, curve number and maximum age -1,
    // exportAnimals on, direction 2.
    QTest::newRow("no row") << QString() << QList<qint64>{-1, 0, 1, 0, 0, -1, -1, 2};
    // A row whose id is 1 is not read, so only the row with id 0 counts.
    QTest::newRow("only another row") << insert + "(1, true, true, 7, 14, false, true, 1);"
                                      << QList<qint64>{-1, 0, 1, 0, 0, -1, -1, 2};
    QTest::newRow("every column set") << insert + "(0, true, true, 7, 14, false, true, 1);"
                                      << QList<qint64>{0, 1, 0, 1, 1, 7, 14, 1};
    // Once a row is read, NULL gives 0 in every field, direction included, unlike the defaults of
    // "no row".
    QTest::newRow("a row of NULLs") << insert + "(0, NULL, NULL, NULL, NULL, NULL, NULL, NULL);"
                                    << QList<qint64>{0, 0, 0, 0, 0, 0, 0, 0};
    // A column the table lacks keeps its default: exportAnimals 1, unregister 0, direction 2. The
    // five remaining values fill id, isActive, importAllAnimals, curve number and maximum age.
    QTest::newRow("optional columns missing")
        << "ALTER TABLE terminal_2017.quorvel_konfiguration DROP COLUMN export_animals, "
           "DROP COLUMN unregister_surplus_downstream, DROP COLUMN direction_tiernummer; "
           "INSERT INTO terminal_2017.quorvel_konfiguration VALUES (0, true, true, -5, 3);"
        << QList<qint64>{0, 1, 1, 0, 1, -5, 3, 2};
    // With these three columns gone, isActive, curve number and maximum age read as 0, not the -1
    // of "no row", because a row was found.
    QTest::newRow("other columns missing")
        << "ALTER TABLE terminal_2017.quorvel_konfiguration DROP COLUMN is_active, DROP COLUMN import_kurvennr, "
           "DROP COLUMN import_maximum_age_days; "
           "INSERT INTO terminal_2017.quorvel_konfiguration VALUES (0, true, true, true, 2);"
        << QList<qint64>{0, 0, 1, 1, 1, 0, 0, 2};
    // Only 1 and 2 are taken as directions; 0, 3 and -1 all read as 0.
    for (int direction : {0, 1, 2, 3, -1}) {
        QTest::addRow("direction %d", direction)
            << insert + QStringLiteral("(0, false, false, 0, 0, true, false, %1);").arg(direction)
            << QList<qint64>{0, 0, 1, 0, 0, 0, 0, direction == 1 || direction == 2 ? direction : 0};
    }
    // A curve number the field cannot hold is not taken as another curve's.
    QTest::newRow("curve number beyond 16 bits")
        << insert + "(0, false, false, 40000, 0, true, false, 2);" << QList<qint64>{0, 0, 1, 0, 0, -1, 0, 2};
}

void TestTevikDataSource::settings()
{
    QFETCH(QString, setup);
    QFETCH(QList<qint64>, expected);

    Feeder feeder(server);
    // Only a non-empty setup is run, and its failure fails the row.
    QVERIFY2(setup.isEmpty() || feeder.sql(setup), qPrintable(server.lastError()));
    // Started after the setup SQL, so it holds only what opening the source logs.
    MessageLog log;
    // Only open is called, not loadAnimals, so the settings row is read in the constructor.
    const TevikDataSourceSettings* settings = feeder.open()->getSettings();

    const QList<qint64> actual{settings->getId(),
                               settings->getIsActive(),
                               settings->getExportAnimals(),
                               settings->getUnregisterSurplusDownstream(),
                               settings->getImportAllAnimals(),
                               settings->getImportKurvennr(),
                               settings->getImportMaximumAgeDays(),
                               settings->getDirectionTiernummer()};
    QCOMPARE(actual, expected);
    // Missing columns are looked up, not asked for: the driver's "unknown field name" must not reach the log.
    QVERIFY2(!log.all().contains(QLatin1String("unknown field")), qPrintable(log.all()));
    // expected[5] is the curve number. The 40000 row is the only one that expects exactly one
    // warning; every other row expects none.
    if (expected[5] == -1 && setup.contains(QLatin1String("40000")))
        QCOMPARE(log.warnings().size(), 1);
    else
        QVERIFY2(log.warnings().isEmpty(), qPrintable(log.warnings().join('\n')));
}

// A settings table that cannot be read fails the load: the run must not go on with the defaults.
void TestTevikDataSource::failedSettingsQueryFailsTheLoad()
{
    Feeder feeder(server);
    // Without the settings table, the constructor's settings query fails.
    QVERIFY(feeder.sql("DROP TABLE terminal_2017.quorvel_konfiguration;"));
    MessageLog log;
    TevikDataSource* source = feeder.open();
    // Counted before loadAnimals, so this one warning comes from the constructor's failed read. It
    // names the table, through the server's error text.
    QCOMPARE(log.warnings().size(), 1);
    QVERIFY(log.warnings().first().startsWith(QLatin1String("tevnet.qvSynchronizer.app.tevikdatasource|QSqlError(")));
    QVERIFY(log.warnings().first().contains(QLatin1String("quorvel_konfiguration")));
    // The load fails even though the animal tables exist, because the settings could not be read.
    QVERIFY(!source->loadAnimals());
}

// The constructor's connection fails, the load's own succeeds: the load reads the settings row then.
void TestTevikDataSource::settingsReadWhenTheFirstConnectionFails()
{
    Feeder feeder(server);
    QVERIFY(feeder.sql("INSERT INTO terminal_2017.quorvel_konfiguration VALUES (0, true, true, 7, 14, false, true, 1);"
                       "INSERT INTO rest.animal(responder_nr, laendercode, tier_nr) VALUES (1, 276, 1);"));
    // Relay between the source and the server, so the test can count the connections made; the
    // test expects the first one to fail.
    TcpRelay relay(server.host(), server.port(), 1);
    QVERIFY2(relay.start(), qPrintable(relay.lastError()));
    // One connection for each attempt to open.
    qputenv("PGSSLMODE", "disable");
    qputenv("PGGSSENCMODE", "disable");
    TevikDataSource source(server.host(), relay.port(), feeder.database, nullptr);
    // Unset right after construction so no later test connects with them.
    qunsetenv("PGSSLMODE");
    qunsetenv("PGGSSENCMODE");
    // The constructor could not read the row, so the settings are still the defaults, with
    // exportAnimals on.
    QCOMPARE(source.getSettings()->getExportAnimals(), true);
    QVERIFY(source.loadAnimals());
    // Two connections: the constructor's failed one and the load's own.
    QCOMPARE(relay.connections(), 2);
    const TevikDataSourceSettings* settings = source.getSettings();
    const QList<qint64> actual{settings->getId(),
                               settings->getIsActive(),
                               settings->getExportAnimals(),
                               settings->getUnregisterSurplusDownstream(),
                               settings->getImportAllAnimals(),
                               settings->getImportKurvennr(),
                               settings->getImportMaximumAgeDays(),
                               settings->getDirectionTiernummer()};
    // The same values as the "every column set" row of settings, now read during the load.
    QCOMPARE(actual, (QList<qint64>{0, 1, 0, 1, 1, 7, 14, 1}));
    bool ok = false;
    // The load read the animal inserted in the setup.
    QVERIFY(source.getFirstAnimal(&ok) && ok);
}

// One run at a time merges into a feeder database: while another session holds the lock, the load reads nothing.
void TestTevikDataSource::feederLockHeldByAnotherSession()
{
    Feeder feeder(server);
    QVERIFY(feeder.sql("INSERT INTO rest.animal(responder_nr, laendercode, tier_nr) VALUES (1, 276, 1);"));
    const QString holderName = QStringLiteral("lock holder");
    {
        // A named second connection, so it does not replace the default connection the source
        // uses.
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), holderName);
        holder.setHostName(server.host());
        holder.setPort(server.port());
        holder.setDatabaseName(feeder.database);
        holder.setUserName(server.user());
        holder.setPassword(server.password());
        QVERIFY2(holder.open(), qPrintable(holder.lastError().text()));
        QSqlQuery take(holder);
        // A session-level advisory lock on the source's key. PostgreSQL holds it until it is
        // unlocked or the holding session ends.
        QVERIFY(take.exec(QStringLiteral("SELECT pg_advisory_lock(%1);").arg(TevikDataSource::feederLockKey)));

        MessageLog log;
        TevikDataSource* source = feeder.open();
        // With the key held by the other session, the load fails instead of waiting for the lock.
        QVERIFY(!source->loadAnimals());
        QCOMPARE(log.warnings().size(), 1);
        QVERIFY2(log.warnings().first().contains(QLatin1String("in use by another run")), qPrintable(log.all()));
        // ok starts true; only the null return is checked here.
        bool ok = true;
        QVERIFY(!source->getFirstAnimal(&ok));
        // Closing the holder ends its session, and PostgreSQL then releases its session-level
        // lock.
        holder.close();
    }
    // Called after the block has destroyed every handle to the holder connection, as
    // removeDatabase requires.
    QSqlDatabase::removeDatabase(holderName);
    // With the lock free again, a new source loads.
    QVERIFY(feeder.load());
}
void TestTevikDataSource::noServer()
{
    MessageLog log;
    // Port 1 on the server's host; the test expects connecting there to fail.
    TevikDataSource source(server.host(), 1, QStringLiteral("k73_1_kunde"), nullptr);
    // The constructor's failed connection logs no warning; only the load reports one.
    QVERIFY(log.warnings().isEmpty());
    // The unread settings keep their defaults.
    QCOMPARE(source.getSettings()->getExportAnimals(), true);
    QVERIFY(!source.loadAnimals());
    QCOMPARE(log.warnings().size(), 1);
    // ok starts true, so the false checked below shows getFirstAnimal set it.
    bool ok = true;
    QVERIFY(!source.getFirstAnimal(&ok));
    QVERIFY(!ok);
}

void TestTevikDataSource::rejectedLoginNamesNoCredentials()
{
    Feeder feeder(server);
    // Built from the real password, so the login is refused for the password alone. The check
    // below then catches the whole wrong password if it appears anywhere in the log.
    const QByteArray wrongPassword = "wrong-" + server.password().toUtf8();
    // init sets the right password again before the next test.
    qputenv("TEVIK_DB_PW", wrongPassword);
    MessageLog log;
    QVERIFY(!feeder.open()->loadAnimals());
    QCOMPARE(log.warnings().size(), 1);
    QVERIFY2(log.warnings().first().contains(QLatin1String("password authentication failed")), qPrintable(log.all()));
    // Neither the user name nor the password may appear in any message.
    QVERIFY2(!log.all().contains(server.user()), qPrintable(log.all()));
    QVERIFY2(!log.all().contains(QString::fromUtf8(wrongPassword)), qPrintable(log.all()));
}

// ---------------------------------------------------------------------------------------------------------------
// Reading

void TestTevikDataSource::readsAnimalColumns()
{
    Feeder feeder(server);
    // The first row sets every read column, with a birth time that has a fraction. The second
    // leaves all but the transponder parts and the farm number NULL, to show what NULL reads as.
    QVERIFY(feeder.sql("INSERT INTO rest.animal(" + animalColumns
                       + ", kurvennr, einstalldatum) VALUES "
                         "(123456789, 276, 17, '2024-03-07 10:11:12.600', 276000912345678, 276000900000001, 3, 4, "
                         "5, 2, 1, 6, true, 1, 9, '2024-03-08'),"
                         "(5, 276, 3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);"));
    TevikDataSource* source = feeder.load();
    QVERIFY(source);

    bool ok = false;
    // Animals come in ascending farm number, so farm number 3 comes before 17 although it was
    // inserted after.
    AnimalDataTevik* first = source->getFirstAnimal(&ok);
    QVERIFY(ok);
    QCOMPARE(first->getVisualID(), 3u); // ascending farm number
    QCOMPARE(first->getDateOfBirth(), 0u);
    QCOMPARE(first->getNaisId(), quint64(0));
    // A NULL sex reads as 2, a NULL animal type as -1, and NULL dates and numbers as 0.
    QCOMPARE(first->getGender(), 2);
    QCOMPARE(first->getAnimalType(), -1);
    QCOMPARE(first->getBirthType(), 0);

    AnimalDataTevik* animal = source->getNextAnimal(&ok);
    QVERIFY(ok);
    // The country code and the responder number form the transponder: 276 * 10^12 + 123456789 =
    // 276000123456789.
    QCOMPARE(animal->getRfidID(), 276000123456789ULL);
    QCOMPARE(animal->getVisualID(), 17u);
    // The .600 of the birth time is dropped, not rounded: 10:11:12.600 reads as 10:11:12.
    QCOMPARE(animal->getDateOfBirth(), deviceSeconds(2024, 3, 7, 10, 11, 12));
    // ohrmarken_id and animal_id_mother become the national numbers of the animal and of its
    // mother.
    QCOMPARE(animal->getNaisId(), 276000912345678ULL);
    QCOMPARE(animal->getNaisIdMother(), 276000900000001ULL);
    QCOMPARE(animal->getCalvingEase(), 3);
    QCOMPARE(animal->getBreed(), 4);
    QCOMPARE(animal->getDestinationOfCalf(), 5);
    // The multiple column is read as the birth type.
    QCOMPARE(animal->getBirthType(), 2);
    QCOMPARE(animal->getGender(), 1);
    QCOMPARE(animal->getReasonOfLeaving(), 6);
    QCOMPARE(animal->getAnimalType(), 1);
    QCOMPARE(animal->getIsPerished(), false); // the feeder's mark is not read
    // Every animal read from the database counts as registered.
    QCOMPARE(animal->getIsRegistered(), true);
    QCOMPARE(animal->getLactationNumber(), quint8(0));
    // Read animals carry their row id and neither the new nor the modified mark, so a save with no
    // changes writes nothing for them.
    QVERIFY(animal->databaseId() > 0);
    QVERIFY(!animal->isNew());
    QVERIFY(!animal->isModified());
    QVERIFY(!source->getNextAnimal(&ok));
    // A load alone records no registrations or deregistrations.
    QVERIFY(source->getDeregistrations()->registrations().empty());
    QVERIFY(source->getDeregistrations()->deregistrations().empty());
}

void TestTevikDataSource::transpondersAreComposedAndRepeatsSkipped()
{
    Feeder feeder(server);
    // Two rows share transponder 276000123456789. Two rows compose to 0: (NULL, NULL) and (0, 0).
    // Farm number 7 repeats farm number 5's national number. The last row composes to a value
    // above 2^64.
    QVERIFY(feeder.sql("INSERT INTO rest.animal(responder_nr, laendercode, tier_nr, ohrmarken_id) VALUES "
                       "(123456789, 276, 9, 276000000000009), (123456789, 276, 5, 276000000000005), "
                       "(NULL, NULL, 1, 276000000000001), (0, 0, 2, NULL), "
                       "(999, 276, 7, 276000000000005), (999999999999, 18446744, 8, NULL);"));
    MessageLog log;
    TevikDataSource* source = feeder.load();
    QVERIFY(source);

    QList<quint64> transponders;
    QList<uint> farmNumbers;
    bool ok = false;
    // Collects transponders and farm numbers in the source's order, which is ascending farm
    // number.
    for (AnimalDataTevik* animal = source->getFirstAnimal(&ok); ok; animal = source->getNextAnimal(&ok)) {
        transponders << animal->getRfidID();
        farmNumbers << animal->getVisualID();
    }
    // Transponder 0 is skipped silently; the repeat with the higher farm number with a warning; a repeated
    // national number is no reason to skip. The country part times 10^12 wraps in 64 bits.
    QCOMPARE(farmNumbers, (QList<uint>{5, 7, 8}));
    // 18446744 * 10^12 is 18446744000000000000, just under 2^64 = 18446744073709551616. Adding
    // 999999999999 passes it, so the stored value is the sum modulo 2^64, 926290448383, and the
    // ULL expression here yields the same.
    QCOMPARE(transponders, (QList<quint64>{276000123456789ULL, 276000000000999ULL,
                                           18446744ULL * 1000000000000ULL + 999999999999ULL}));
    // Exactly one warning: the repeat with farm number 9. The zero transponders and the repeated
    // national number log none.
    QCOMPARE(log.warnings(),
             QStringList{QStringLiteral("tevnet.qvSynchronizer.app.tevikdatasource|Duplicate Transponder ID?  "
                                        "276000123456789")});
}

void TestTevikDataSource::animalTypeAndSex_data()
{
    QTest::addColumn<QString>("animalType");
    QTest::addColumn<QString>("sex");
    QTest::addColumn<int>("expectedType");
    QTest::addColumn<int>("expectedSex");

    // Types 0 and 2 are kept, as is 1 in readsAnimalColumns. Types 3 and -1 read as -1, and NULL
    // as -1. Sexes 0, 1 and 3 are kept, and a NULL sex reads as 2.
    QTest::newRow("type 0, male") << "0"
                                  << "0" << 0 << 0;
    QTest::newRow("type 2, sex 3") << "2"
                                   << "3" << 2 << 3;
    QTest::newRow("type 3") << "3"
                            << "1" << -1 << 1;
    QTest::newRow("type -1") << "-1"
                             << "1" << -1 << 1;
    QTest::newRow("NULLs") << "NULL"
                           << "NULL" << -1 << 2;
}

void TestTevikDataSource::animalTypeAndSex()
{
    QFETCH(QString, animalType);
    QFETCH(QString, sex);
    QFETCH(int, expectedType);
    QFETCH(int, expectedSex);

    Feeder feeder(server);
    // The values go into the SQL text, so "NULL" is the keyword. tier_nr is left out, and the test
    // checks only type and sex.
    QVERIFY(feeder.sql(QStringLiteral("INSERT INTO rest.animal(responder_nr, laendercode, animal_type, sex) "
                                      "VALUES (1, 276, %1, %2);")
                           .arg(animalType, sex)));
    TevikDataSource* source = feeder.load();
    QVERIFY(source);
    bool ok = false;
    AnimalDataTevik* animal = source->getFirstAnimal(&ok);
    QVERIFY(ok);
    QCOMPARE(animal->getAnimalType(), expectedType);
    QCOMPARE(animal->getGender(), expectedSex);
}

void TestTevikDataSource::ratingsJoinMeasurementTables()
{
    Feeder feeder(server);
    // Animal 41 has temperatures at 8:00, 9:00 and twice within 10:00:00, weights at 7:00 and
    // 9:00:01, and a score at 9:00. Animal 42 has one temperature.
    QVERIFY(feeder.sql(
        "INSERT INTO rest.animal(tiere_id, responder_nr, laendercode, tier_nr) VALUES (41, 1, 276, 1), (42, 2, 276, 2);"
        "INSERT INTO rest.body_temperature(zeitstempel, tiere_id, messwert_norm, bewertung) VALUES "
        "('2024-03-07 08:00:00', 41, 38.55, 4), ('2024-03-07 09:00:00', 41, 39.1, NULL), "
        "('2024-03-07 10:00:00.200', 41, 40.0, 5), ('2024-03-07 10:00:00.700', 41, 37.0, 1), "
        "('2024-03-07 08:00:00', 42, 38.0, 3);"
        "INSERT INTO rest.body_weight(zeitstempel, tiere_id, messwert_norm) VALUES "
        "('2024-03-07 07:00:00', 41, 42.35), ('2024-03-07 09:00:01', 41, 50.0005);"
        "INSERT INTO rest.quorvel_score(zeitstempel, tiere_id, appearance, feed, faeces, respiratory, navel) VALUES "
        "('2024-03-07 09:00:00', 41, 1, 2, 3, 4, 5);"));
    MessageLog log;
    TevikDataSource* source = feeder.load();
    QVERIFY(source);

    // Transponder 276 * 10^12 + 1, animal 41.
    const QList<RatingDataTevik*> ratings = ratingsOf(feeder.animal(276000000000001ULL));
    QCOMPARE(ratings.size(), 5);
    struct Expected
    {
        uint timestamp;
        int temperature, weight, ratingClass, appearance, feed, faeces, respiratory;
    };
    // The ratings come in time order. Temperatures are held in hundredths, weights in thousandths:
    // 42.35 becomes 42350, and 50.0005 becomes 50001, so the half rounds up. A NULL rating class
    // reads as 0.
    const Expected expected[] = {
        {deviceSeconds(2024, 3, 7, 7), 0, 42350, 0, 0, 0, 0, 0},       // a weight alone
        {deviceSeconds(2024, 3, 7, 8), 3855, 0, 4, 0, 0, 0, 0},        // 38.55 rounds to 3855, not 3854
        {deviceSeconds(2024, 3, 7, 9), 3910, 0, 0, 1, 2, 3, 4},        // temperature and score of one moment
        {deviceSeconds(2024, 3, 7, 9, 0, 1), 0, 50001, 0, 0, 0, 0, 0}, // a second apart: a rating of its own
        {deviceSeconds(2024, 3, 7, 10), 4000, 0, 5, 0, 0, 0, 0},       // the first of two rows in one second
    };
    for (int i = 0; i < ratings.size(); ++i) {
        const RatingDataTevik* rating = ratings[i];
        const Expected& want = expected[i];
        QCOMPARE(rating->getTimestamp(), want.timestamp);
        QCOMPARE(int(rating->getTemperature()), want.temperature);
        QCOMPARE(rating->getWeight(), want.weight);
        QCOMPARE(rating->getRatingTemperature(), want.ratingClass);
        QCOMPARE(rating->getAppearanceAssessment(), want.appearance);
        QCOMPARE(rating->getFeedAssessment(), want.feed);
        QCOMPARE(rating->getFaecesAssessment(), want.faeces);
        QCOMPARE(rating->getRespiratoryAssessment(), want.respiratory);
        QVERIFY(rating->isStored());
    }
    // The other animal's rows stay with it.
    const QList<RatingDataTevik*> other = ratingsOf(feeder.animal(276000000000002ULL));
    QCOMPARE(other.size(), 1);
    QCOMPARE(int(other.first()->getTemperature()), 3800);
    // Checked in all messages, not only warnings. It names the second time's seconds, because the
    // 10:00:00.700 row falls into the same second as the 10:00:00.200 row.
    QVERIFY(log.all().contains(QStringLiteral("Duplicate rating ? %1").arg(deviceSeconds(2024, 3, 7, 10))));
}

void TestTevikDataSource::measuredValuesOutsideTheirFields_data()
{
    // The temperature field holds hundredths in 16 unsigned bits, up to 655.35. The weight field
    // holds thousandths in a signed 32-bit int, up to 2147483.647.
    QTest::addColumn<QString>("temperature"); // messwert_norm of the temperature row, in SQL
    QTest::addColumn<QString>("weight");
    QTest::addColumn<int>("readTemperature");
    QTest::addColumn<int>("readWeight");
    QTest::addColumn<bool>("refused");

    // 655.36 would be 65536 and 2147483.648 would be 2147483648, one past each field's end.
    // Negative values, NaN and infinities are refused too, and so is 1e300.
    QTest::newRow("in range") << "38.55"
                              << "42.35" << 3855 << 42350 << false;
    QTest::newRow("the fields' largest values") << "655.35"
                                                << "2147483.647" << 65535 << 2147483647 << false;
    QTest::newRow("temperature beyond 16 bits") << "655.36"
                                                << "42" << 0 << 42000 << true;
    QTest::newRow("weight beyond 32 bits") << "38"
                                           << "2147483.648" << 3800 << 0 << true;
    QTest::newRow("1e300") << "1e300"
                           << "1e300" << 0 << 0 << true;
    QTest::newRow("negative") << "-38.5"
                              << "-3.5" << 0 << 0 << true;
    QTest::newRow("NaN") << "'NaN'"
                         << "'NaN'" << 0 << 0 << true;
    QTest::newRow("infinite") << "'Infinity'"
                              << "'-Infinity'" << 0 << 0 << true;
    QTest::newRow("NULL is no measurement, and no fault") << "NULL"
                                                          << "NULL" << 0 << 0 << false;
}

// A value that no device field holds is read as no measurement, never wrapped or cut into another value, with one
// warning for the animal that names it.
void TestTevikDataSource::measuredValuesOutsideTheirFields()
{
    QFETCH(QString, temperature);
    QFETCH(QString, weight);
    QFETCH(int, readTemperature);
    QFETCH(int, readWeight);
    QFETCH(bool, refused);

    Feeder feeder(server);
    // The first temperature and the first weight share 08:00 and form one rating. The second
    // temperature at 09:00 and the weight 50 at 10:00 form two more, so there are three ratings
    // whatever the values.
    QVERIFY(feeder.sql(QStringLiteral("INSERT INTO rest.animal(tiere_id, responder_nr, laendercode, tier_nr) VALUES "
                                      "(7, 5, 276, 9);"
                                      "INSERT INTO rest.body_temperature(zeitstempel, tiere_id, messwert_norm) VALUES "
                                      "('2024-03-07 08:00', 7, %1), ('2024-03-07 09:00', 7, %1);"
                                      "INSERT INTO rest.body_weight(zeitstempel, tiere_id, messwert_norm) VALUES "
                                      "('2024-03-07 08:00', 7, %2), ('2024-03-07 10:00', 7, 50);")
                           .arg(temperature, weight)));
    MessageLog log;
    QVERIFY(feeder.load());
    const QList<RatingDataTevik*> ratings = ratingsOf(feeder.animal(276000000000005ULL));
    // A refused value still leaves its rating, with that value 0.
    QCOMPARE(ratings.size(), 3);
    QCOMPARE(int(ratings[0]->getTemperature()), readTemperature);
    QCOMPARE(ratings[0]->getWeight(), readWeight);
    QCOMPARE(int(ratings[1]->getTemperature()), readTemperature);
    // The 10:00 weight of 50 is valid in every row, so it reads as 50000 throughout.
    QCOMPARE(ratings[2]->getWeight(), 50000);
    if (!refused) {
        QVERIFY2(log.warnings().isEmpty(), qPrintable(log.all()));
        return;
    }
    QCOMPARE(log.warnings().size(), 1);
    // The count matches the number of moments with a refused value. A refused temperature touches
    // 08:00 and 09:00, giving 2; a refused weight alone touches 08:00, giving 1. So "1e300", which
    // refuses three values, expects 2.
    const int affected = readTemperature == 0 && temperature != QLatin1String("NULL") ? 2 : 1;
    QCOMPARE(log.warnings().first(),
             QStringLiteral("tevnet.qvSynchronizer.app.tevikdatasource|Animal with transponder 276000000000005 (farm "
                            "number 9): %1 measurements in the Tevik database hold no valid temperature or weight; "
                            "these values are read as not measured.")
                 .arg(affected));
}

void TestTevikDataSource::failedQueries_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("animals");
    QTest::addColumn<int>("warnings");

    // The animal query's error is reported before and after the ratings are read.
    QTest::newRow("animal table missing") << "DROP TABLE rest.animal;" << 0 << 2;
    // Each animal's rating query fails; the animals are kept, without ratings.
    QTest::newRow("score table missing") << "DROP TABLE rest.quorvel_score;" << 2 << 2;
}

void TestTevikDataSource::failedQueries()
{
    QFETCH(QString, setup);
    QFETCH(int, animals);
    QFETCH(int, warnings);

    Feeder feeder(server);
    // Two animals, one with a temperature, so that each animal's rating query runs.
    QVERIFY(feeder.sql("INSERT INTO rest.animal(tiere_id, responder_nr, laendercode, tier_nr) VALUES (1, 1, 276, 1), "
                       "(2, 2, 276, 2); INSERT INTO rest.body_temperature(zeitstempel, tiere_id, messwert_norm) "
                       "VALUES ('2024-03-07 08:00:00', 1, 38.5);"));
    QVERIFY(feeder.sql(setup));
    TevikDataSource* source = feeder.open();
    // Started after open, so the constructor's messages are not counted.
    MessageLog log;
    QVERIFY(!source->loadAnimals());
    QCOMPARE(log.warnings().size(), warnings);
    // Each warning carries the server's own reason, which names the table.
    const QString table = setup.section(QLatin1Char(' '), 2, 2).chopped(1);
    for (const QString& warning : log.warnings()) {
        QVERIFY2(warning.contains(QStringLiteral(R"(relation \"%1\" does not exist)").arg(table)), qPrintable(warning));
        // No warning may include the name of a prepared statement.
        QVERIFY2(!warning.contains(QLatin1String("qpsqlpstmt")), qPrintable(warning));
    }
    int count = 0;
    bool ok = false;
    for (AnimalDataTevik* animal = source->getFirstAnimal(&ok); ok; animal = source->getNextAnimal(&ok)) {
        ++count;
        // Whatever failed, no animal keeps ratings.
        QVERIFY(ratingsOf(animal).isEmpty());
    }
    QCOMPARE(count, animals);
}

// ---------------------------------------------------------------------------------------------------------------
// Writing

void TestTevikDataSource::insertsNewAnimalWithItsRatings()
{
    Feeder feeder(server);
    // The settings row's curve number 12 is written into the new animal's kurvennr. setval 700
    // makes 701 the next id from the sequence.
    QVERIFY(feeder.sql("INSERT INTO terminal_2017.quorvel_konfiguration VALUES (0, true, true, 12, 0, true, false, 2);"
                       "SELECT setval('rest.animal_tiere_id_seq', 700);"));
    TevikDataSource* source = feeder.load();
    QVERIFY(source);

    // The transponder splits back into responder_nr 123456789 and laendercode 276.
    AnimalDataTevik* animal = newDeviceAnimal(276ULL * 1000000000000ULL + 123456789ULL, 17);
    animal->setDateOfBirth(deviceSeconds(2024, 3, 7, 23, 30));
    animal->setAnimalType(-1);
    animal->setGender(1);
    animal->setBirthType(2);
    animal->setBreed(4);
    animal->setCalvingEase(3);
    animal->setDestinationOfCalf(5);
    animal->setReasonOfLeaving(6);
    animal->setNaisIdMother(276000900000001ULL);
    animal->setIsPerished(true);
    const uint moment = deviceSeconds(2024, 3, 8, 6, 15, 30);
    // The first rating has a temperature and a feed score. The second, a minute later, has nothing
    // measured.
    animal->addRating(newRating(moment, 3855, 0, 2, 4));
    animal->addRating(newRating(moment + 60, 0));
    feeder.add(animal);

    // The date is taken before and after the save, so a run across midnight still passes.
    const QDate dayBefore = QDate::currentDate();
    QVERIFY(source->save());
    const QDate dayAfter = QDate::currentDate();
    // The inserted row's id from the sequence is given back to the animal.
    QCOMPARE(animal->databaseId(), qint64(701));
    for (RatingDataTevik* rating : ratingsOf(animal))
        QVERIFY(rating->isStored());
    QVERIFY(animal->isNew()); // the marks stay as the merge set them

    // ohrmarken_id is NULL because the national number was left 0, and animal_type is NULL for the
    // type -1. is_perished is written as t.
    QCOMPARE(feeder.rows("SELECT tiere_id, " + animalColumns + ", kurvennr FROM rest.animal;"),
             QStringLiteral("701|123456789|276|17|2024-03-07 23:30:00|NULL|276000900000001|3|4|5|2|1|6|t|NULL|12"));
    // The entry date is the computer's local date of the run.
    const QDate entered = QDate::fromString(feeder.rows("SELECT einstalldatum FROM rest.animal;"), Qt::ISODate);
    QVERIFY2(entered == dayBefore || entered == dayAfter, qPrintable(entered.toString(Qt::ISODate)));
    // A temperature and a score of one moment: two rows with the same time; the empty rating writes nothing.
    QCOMPARE(feeder.rows("SELECT zeitstempel, tiere_id, messsession_id, messinstrument_id, messwert_orig, "
                         "einheit_orig, messwert_norm, bewertung FROM rest.body_temperature;"),
             QStringLiteral("2024-03-08 06:15:30|701|NULL|10|38.55|°C|38.55|4"));
    QCOMPARE(feeder.rows("SELECT zeitstempel, tiere_id, messsession_id, appearance, feed, faeces, respiratory, navel, "
                         "colostrum FROM rest.quorvel_score;"),
             QStringLiteral("2024-03-08 06:15:30|701|NULL|0|2|0|0|NULL|NULL"));
    QCOMPARE(feeder.rows("SELECT count(*) FROM rest.body_weight;"), QStringLiteral("0"));
}

void TestTevikDataSource::ratingRowsPerTable_data()
{
    // A rating's temperature, weight and feed go to three tables; a value of 0 writes no row in
    // its table.
    QTest::addColumn<int>("temperature");
    QTest::addColumn<int>("weight");
    QTest::addColumn<int>("feed");
    QTest::addColumn<QString>("rows");

    // Each line is the table letter, instrument id, original value, unit, normal value and rating
    // class. A rating class of 0 is stored as 0, not NULL.
    QTest::newRow("temperature") << 3800 << 0 << 0 << "T|10|38|°C|38|0";
    QTest::newRow("weight") << 0 << 42350 << 0 << "W|13|42.35|kg|42.35";
    // 123456 thousandths is 123.456 kg, so the weight text is not cut to two decimals.
    QTest::newRow("large weight") << 0 << 123456 << 0 << "W|13|123.456|kg|123.456";
    QTest::newRow("score") << 0 << 0 << 2 << "S|0|2|0|0";
    // Rows come sorted by the letter: S, then T, then W.
    QTest::newRow("all three") << 3701 << 900 << 1 << "S|0|1|0|0\nT|10|37.01|°C|37.01|0\nW|13|0.9|kg|0.9";
    QTest::newRow("nothing") << 0 << 0 << 0 << "";
}

void TestTevikDataSource::ratingRowsPerTable()
{
    QFETCH(int, temperature);
    QFETCH(int, weight);
    QFETCH(int, feed);
    QFETCH(QString, rows);

    Feeder feeder(server);
    QVERIFY(feeder.sql("INSERT INTO rest.animal(tiere_id, responder_nr, laendercode, tier_nr) VALUES (5, 1, 276, 1);"));
    TevikDataSource* source = feeder.load();
    QVERIFY(source);
    // A new rating on a stored animal: the save writes its rows under tiere_id 5 without touching
    // the animal row.
    RatingDataTevik* rating = newRating(deviceSeconds(2024, 1, 2, 3, 4, 5), temperature, weight, feed);
    feeder.animal(276000000000001ULL)->addRating(rating);

    QVERIFY(source->save());
    QVERIFY(rating->isStored());
    // Stripping "|NULL" drops the NULL columns padded in to make the union line up. So the weight
    // line has five fields and the score line four. The ::text casts give the score columns the
    // types of the other selects' columns.
    QCOMPARE(feeder
                 .rows("SELECT 'T', messinstrument_id, messwert_orig, einheit_orig, messwert_norm, bewertung "
                       "FROM rest.body_temperature WHERE tiere_id = 5 AND zeitstempel = '2024-01-02 03:04:05' "
                       "UNION ALL SELECT 'W', messinstrument_id, messwert_orig, einheit_orig, messwert_norm, NULL "
                       "FROM rest.body_weight WHERE tiere_id = 5 AND zeitstempel = '2024-01-02 03:04:05' "
                       "UNION ALL SELECT 'S', appearance, feed::text, faeces::text, respiratory, NULL "
                       "FROM rest.quorvel_score WHERE tiere_id = 5 AND zeitstempel = '2024-01-02 03:04:05' "
                       "ORDER BY 1;")
                 .replace(QLatin1String("|NULL"), QString()),
             rows);
}

void TestTevikDataSource::updateKeepsPerishedAndUnwrittenColumns()
{
    Feeder feeder(server);
    // The row sets the birth and entry dates, the curve number, the national number, the perished
    // mark and the type, to see which of them an update leaves alone.
    QVERIFY(feeder.sql("INSERT INTO rest.animal(tiere_id, responder_nr, laendercode, tier_nr, geburtsdatum, "
                       "einstalldatum, kurvennr, ohrmarken_id, is_perished, animal_type) VALUES "
                       "(8, 55, 276, 4, '2024-02-01 00:00:00', '2024-02-02', 3, 276000000000055, true, 1);"));
    TevikDataSource* source = feeder.load();
    QVERIFY(source);
    AnimalDataTevik* animal = feeder.animal(276000000000055ULL);
    animal->setVisualID(40);
    animal->setNaisId(0);
    animal->setNaisIdMother(276000000000099ULL);
    animal->setAnimalType(7);
    animal->setGender(0);
    // The transponder is changed too, but the expected row keeps responder_nr 55 and laendercode
    // 276, so an update does not write it.
    animal->setRfidID(276000000000056ULL);
    animal->setDateOfBirth(0);
    // The modified mark is what makes the save update this stored animal.
    animal->setModified(true);

    QVERIFY(source->save());
    // The farm number, national number (0 as NULL), mother, sex and type are written. The birth
    // date set to 0, the entry date, the curve number and is_perished keep their stored values.
    QCOMPARE(feeder.rows("SELECT responder_nr, laendercode, tier_nr, geburtsdatum, einstalldatum, kurvennr, "
                         "ohrmarken_id, animal_id_mother, sex, is_perished, animal_type FROM rest.animal;"),
             QStringLiteral("55|276|40|2024-02-01 00:00:00|2024-02-02|3|NULL|276000000000099|0|t|7"));
}

void TestTevikDataSource::refusedInsertWritesNoOrphans()
{
    Feeder feeder(server);
    // The constraint refuses farm number 666 only, so the first animal added fails and the second
    // is accepted.
    QVERIFY(feeder.sql("ALTER TABLE rest.animal ADD CONSTRAINT no_666 CHECK (tier_nr <> 666);"));
    TevikDataSource* source = feeder.load();
    QVERIFY(source);
    AnimalDataTevik* refused = newDeviceAnimal(276000000000666ULL, 666);
    refused->addRating(newRating(1000, 3900));
    feeder.add(refused);
    AnimalDataTevik* accepted = newDeviceAnimal(276000000000001ULL, 1);
    accepted->addRating(newRating(1000, 3800));
    feeder.add(accepted);

    MessageLog log;
    // The save reports failure when any animal is refused, even though others were stored.
    QVERIFY(!source->save());
    // A refused new animal has no row id: -1.
    QCOMPARE(refused->databaseId(), qint64(-1));
    QVERIFY(!ratingsOf(refused).first()->isStored());
    QVERIFY(ratingsOf(accepted).first()->isStored());
    QCOMPARE(log.warnings().size(), 1);
    QVERIFY(log.warnings().first().contains(QLatin1String("no_666")));
    QCOMPARE(feeder.rows("SELECT tier_nr FROM rest.animal;"), QStringLiteral("1"));
    // No temperature row is left without its animal.
    QCOMPARE(feeder.rows("SELECT count(*) FROM rest.body_temperature t LEFT JOIN rest.animal a USING (tiere_id) "
                         "WHERE a.tiere_id IS NULL;"),
             QStringLiteral("0"));
    // Only the accepted animal's 3800, written as 38.
    QCOMPARE(feeder.rows("SELECT messwert_orig FROM rest.body_temperature;"), QStringLiteral("38"));
}

void TestTevikDataSource::refusedRatingRollsBackItsAnimal()
{
    Feeder feeder(server);
    // 250000 thousandths is 250, above the check's limit, so the second rating's weight row is
    // refused after the first rating went in.
    QVERIFY(feeder.sql("ALTER TABLE rest.body_weight ADD CONSTRAINT plausible CHECK (messwert_norm < 100);"));
    TevikDataSource* source = feeder.load();
    QVERIFY(source);
    AnimalDataTevik* refused = newDeviceAnimal(276000000000002ULL, 2);
    refused->addRating(newRating(1000, 3900));
    refused->addRating(newRating(2000, 0, 250000));
    refused->addRating(newRating(3000, 3800));
    feeder.add(refused);
    AnimalDataTevik* accepted = newDeviceAnimal(276000000000003ULL, 3);
    accepted->addRating(newRating(1000, 3700, 50000));
    feeder.add(accepted);

    QVERIFY(!source->save());
    QCOMPARE(refused->databaseId(), qint64(-1));
    for (RatingDataTevik* rating : ratingsOf(refused))
        QVERIFY(!rating->isStored());
    QVERIFY(accepted->databaseId() > 0);
    QCOMPARE(feeder.rows("SELECT tier_nr FROM rest.animal;"), QStringLiteral("3"));
    // Only the accepted animal's 37 and 50 remain. The refused animal's 39 and 38 were written
    // around the refused weight and were rolled back with it.
    QCOMPARE(feeder.rows("SELECT string_agg(messwert_orig, ',' ORDER BY messwert_orig) FROM rest.body_temperature "
                         "UNION ALL SELECT string_agg(messwert_orig, ',') FROM rest.body_weight;"),
             QStringLiteral("37\n50"));
}

void TestTevikDataSource::refusedRatingOfStoredAnimalKeepsItUnsaved()
{
    Feeder feeder(server);
    // The animal is already stored with id 3. The score check refuses feed 9.
    QVERIFY(feeder.sql("INSERT INTO rest.animal(tiere_id, responder_nr, laendercode, tier_nr) VALUES (3, 1, 276, 1);"
                       "ALTER TABLE rest.quorvel_score ADD CONSTRAINT plausible CHECK (feed < 9);"));
    TevikDataSource* source = feeder.load();
    QVERIFY(source);
    AnimalDataTevik* animal = feeder.animal(276000000000001ULL);
    animal->setVisualID(11);
    animal->setModified(true);
    RatingDataTevik* good = newRating(1000, 3900);
    RatingDataTevik* bad = newRating(2000, 3950, 0, 9);
    animal->addRating(good);
    animal->addRating(bad);

    QVERIFY(!source->save());
    // A stored animal keeps its id after its update fails.
    QCOMPARE(animal->databaseId(), qint64(3));
    QVERIFY(!good->isStored());
    QVERIFY(!bad->isStored());
    // The farm number change to 11 was rolled back with the refused score.
    QCOMPARE(feeder.rows("SELECT tier_nr FROM rest.animal;"), QStringLiteral("1"));
    // The good rating's temperature went back with the rest of the animal.
    QCOMPARE(feeder.rows("SELECT count(*) FROM rest.body_temperature;"), QStringLiteral("0"));
}

void TestTevikDataSource::ratingsBeyondOneStatement_data()
{
    QTest::addColumn<int>("count");
    // A thousand rows go in with one statement.
    QTest::newRow("one statement full") << 1000;
    // 1001 rows needs a second statement with a single row. 2345 rows needs three: 1000, 1000 and
    // 345.
    QTest::newRow("one row over") << 1001;
    QTest::newRow("three statements") << 2345;
}

// Many measurements of one animal: every row in its table exactly once, in the ratings' order, with its values.
void TestTevikDataSource::ratingsBeyondOneStatement()
{
    QFETCH(int, count);

    Feeder feeder(server);
    TevikDataSource* source = feeder.load();
    QVERIFY(source);
    // Two animals with as many ratings, so that the second goes in with the statements of the first.
    struct Expected
    {
        AnimalDataTevik* animal;
        QStringList temperatures, weights, scores;
    };
    std::vector<Expected> expected;
    const uint start = deviceSeconds(2024, 5, 1);
    for (int number = 1; number <= 2; ++number) {
        Expected want{newDeviceAnimal(276000000000000ULL + number, number), {}, {}, {}};
        for (int i = 0; i < count; ++i) {
            // The animals' moments differ by their number of seconds, so their rows never share a
            // time.
            const uint moment = start + 60 * i + number;
            // Temperatures cycle from 3700 to 3999, and the rating class from 0 to 4.
            const int temperature = 3700 + (i + number) % 300;
            // A weight on every other rating: animal 1 at odd i, animal 2 at even i. For example,
            // number 1 and i 1 give 40001.
            const int weight = (i + number) % 2 == 0 ? 40000 + i : 0;
            // A feed on every third rating, worth number + i % 4, never 0. For example, number 1
            // and i 3 give 4.
            const int feed = i % 3 == 0 ? number + i % 4 : 0;
            want.animal->addRating(newRating(moment, temperature, weight, feed, i % 5));
            // The expected text is the moment, the temperature in degrees, and the class. For
            // example, i 0 for animal 1 gives 3701 as "37.01".
            want.temperatures << QStringLiteral("%1|%2|%3").arg(moment).arg(temperature / 100.0).arg(i % 5);
            if (weight != 0)
                want.weights << QStringLiteral("%1|%2").arg(moment).arg(weight / 1000.0);
            if (feed != 0)
                want.scores << QStringLiteral("%1|%2").arg(moment).arg(feed);
        }
        feeder.add(want.animal);
        expected.push_back(want);
    }

    MessageLog log;
    QVERIFY(source->save());
    QVERIFY2(log.warnings().isEmpty(), qPrintable(log.warnings().join('\n')));
    int rows = 0;
    // The times are compared as epoch seconds, so the expected strings can use the device moments
    // directly.
    const QString epoch = QStringLiteral("extract(epoch FROM zeitstempel)::bigint");
    for (const Expected& want : expected) {
        for (RatingDataTevik* rating : ratingsOf(want.animal))
            QVERIFY(rating->isStored());
        const QString animalId = QString::number(want.animal->databaseId());
        // Ordering by row id checks that the rows went in in the ratings' order.
        QCOMPARE(feeder.rows("SELECT " + epoch
                             + ", messwert_norm, bewertung FROM rest.body_temperature WHERE "
                               "tiere_id = "
                             + animalId + " ORDER BY id;"),
                 want.temperatures.join('\n'));
        QCOMPARE(feeder.rows("SELECT " + epoch + ", messwert_norm FROM rest.body_weight WHERE tiere_id = " + animalId
                             + " ORDER BY id;"),
                 want.weights.join('\n'));
        QCOMPARE(feeder.rows("SELECT " + epoch + ", feed FROM rest.quorvel_score WHERE tiere_id = " + animalId
                             + " ORDER BY id;"),
                 want.scores.join('\n'));
        rows += want.temperatures.size() + want.weights.size() + want.scores.size();
    }
    // The grand total equals the rows counted per animal, so no table holds anything beyond them.
    QCOMPARE(feeder.rows("SELECT (SELECT count(*) FROM rest.body_temperature) + (SELECT count(*) FROM "
                         "rest.body_weight) + (SELECT count(*) FROM rest.quorvel_score);"),
             QString::number(rows));
}

// A row refused after whole statements of the animal went in takes them back with it; the animals before and
// after it are stored.
void TestTevikDataSource::refusedRowInLaterStatementRollsBackItsAnimal()
{
    Feeder feeder(server);
    // 250000 thousandths is 250, above the check's limit of 100.
    QVERIFY(feeder.sql("ALTER TABLE rest.body_weight ADD CONSTRAINT plausible CHECK (messwert_norm < 100);"));
    TevikDataSource* source = feeder.load();
    QVERIFY(source);
    AnimalDataTevik* before = newDeviceAnimal(276000000000001ULL, 1);
    before->addRating(newRating(1000, 3800, 45000));
    feeder.add(before);
    AnimalDataTevik* refused = newDeviceAnimal(276000000000002ULL, 2);
    const int refusedAt = 1700;
    // 1800 ratings with the refused weight at index 1700, which lies in the second statement of
    // 1000 rows. The first thousand rows were already in when the row is refused.
    for (int i = 0; i < 1800; ++i)
        refused->addRating(newRating(1000 + 60 * i, 3900, i == refusedAt ? 250000 : 50000, 2));
    feeder.add(refused);
    AnimalDataTevik* after = newDeviceAnimal(276000000000003ULL, 3);
    after->addRating(newRating(1000, 3700, 55000, 1));
    feeder.add(after);

    MessageLog log;
    QVERIFY(!source->save());
    QCOMPARE(log.warnings().size(), 1);
    QVERIFY2(log.warnings().first().contains(QLatin1String("plausible")), qPrintable(log.warnings().first()));
    QCOMPARE(refused->databaseId(), qint64(-1));
    for (RatingDataTevik* rating : ratingsOf(refused))
        QVERIFY(!rating->isStored());
    QVERIFY(ratingsOf(before).first()->isStored());
    QVERIFY(ratingsOf(after).first()->isStored());
    // The animals added before and after the refused one are both stored.
    QCOMPARE(feeder.rows("SELECT string_agg(tier_nr::text, ',' ORDER BY tier_nr) FROM rest.animal;"),
             QStringLiteral("1,3"));
    // What is left: the temperatures of the animals before and after, their weights of 45 and 55,
    // and only the after animal's feed of 1, since the before animal's feed is 0.
    QCOMPARE(feeder.rows("SELECT count(*) FROM rest.body_temperature UNION ALL SELECT count(*) FROM rest.body_weight "
                         "UNION ALL SELECT count(*) FROM rest.quorvel_score;"),
             QStringLiteral("2\n2\n1"));
}

// Animals with ever other numbers of new rows need more prepared statements than the save keeps: the older ones
// are released, never one the animal's own rows still wait for, and every row is stored once.
void TestTevikDataSource::manyRowCountsReleaseOnlyUnusedStatements()
{
    Feeder feeder(server);
    TevikDataSource* source = feeder.load();
    QVERIFY(source);
    QStringList expected;
    for (int number = 1; number <= 9; ++number) {
        AnimalDataTevik* animal = newDeviceAnimal(276000000000000ULL + number, number);
        // Each table gets a number of rows of its own, so that one animal needs three new statements.
        for (int i = 0; i < number * 3; ++i) {
            // Temperatures 3800 + i are never 0, so every rating writes a temperature row.
            const uint moment = 1000 + 60 * i;
            const int weight = i < number * 2 ? 40000 + i : 0;
            const int feed = i < number ? 1 + i % 4 : 0;
            animal->addRating(newRating(moment, 3800 + i, weight, feed));
        }
        feeder.add(animal);
        // The expected line for each animal is its farm number, 3n, 2n and n.
        expected << QStringLiteral("%1|%2|%3|%4").arg(number).arg(number * 3).arg(number * 2).arg(number);
    }
    MessageLog log;
    QVERIFY(source->save());
    QVERIFY2(log.warnings().isEmpty(), qPrintable(log.warnings().join('\n')));
    // Counting distinct times, together with the total count below, shows that every row was
    // stored exactly once.
    QCOMPARE(feeder.rows("SELECT a.tier_nr, (SELECT count(DISTINCT zeitstempel) FROM rest.body_temperature t WHERE "
                         "t.tiere_id = a.tiere_id), (SELECT count(DISTINCT zeitstempel) FROM rest.body_weight w WHERE "
                         "w.tiere_id = a.tiere_id), (SELECT count(DISTINCT zeitstempel) FROM rest.quorvel_score s "
                         "WHERE s.tiere_id = a.tiere_id) FROM rest.animal a ORDER BY 1;"),
             expected.join('\n'));
    // The sum of 6n for n = 1 to 9 is 6 * 45 = 270 rows.
    QCOMPARE(feeder.rows("SELECT (SELECT count(*) FROM rest.body_temperature) + (SELECT count(*) FROM "
                         "rest.body_weight) + (SELECT count(*) FROM rest.quorvel_score);"),
             QString::number(45 * 6));
    // Released on the server as well once the save is done.
    QSqlQuery statements;
    QVERIFY(statements.exec(QStringLiteral("SELECT count(*) FROM pg_prepared_statements WHERE name LIKE 'qvsync%';")));
    QVERIFY(statements.next());
    QCOMPARE(statements.value(0).toInt(), 0);
}

// A statement the server refuses to prepare (here a column the insert names is gone) is not executed: the warning
// is the server's reason, and the animal with its ratings is rolled back.
void TestTevikDataSource::failedPreparationIsReportedAndNotExecuted()
{
    Feeder feeder(server);
    TevikDataSource* source = feeder.load();
    QVERIFY(source);
    // Dropped after the load, so the read still works and only the weight insert names a column
    // that is gone.
    QVERIFY(feeder.sql("ALTER TABLE rest.body_weight DROP COLUMN messwert_orig;"));
    AnimalDataTevik* animal = newDeviceAnimal(276000000000001ULL, 1);
    animal->addRating(newRating(1000, 3800, 45000));
    feeder.add(animal);

    MessageLog log;
    QVERIFY(!source->save());
    QCOMPARE(log.warnings().size(), 1);
    // The driver's debug form of the error escapes its quotes.
    QVERIFY2(log.warnings().first().contains(
                 QLatin1String(R"(column \"messwert_orig\" of relation \"body_weight\" does not exist)")),
             qPrintable(log.all()));
    QVERIFY(!ratingsOf(animal).first()->isStored());
    // Neither the animal nor its temperature row, which does not depend on the dropped column, was
    // kept.
    QCOMPARE(feeder.rows("SELECT (SELECT count(*) FROM rest.animal) + (SELECT count(*) FROM rest.body_temperature);"),
             QStringLiteral("0"));
}

void TestTevikDataSource::roundTripInsertsNothingTwice_data()
{
    QTest::addColumn<QString>("serverZone");
    QTest::newRow("server in UTC") << "UTC";
    QTest::newRow("server in Berlin") << "Europe/Berlin";
    // UTC, a zone with summer time, and a zone fourteen hours ahead of UTC.
    QTest::newRow("server in Kiritimati") << "Pacific/Kiritimati";
}

// What one run stores, the next reads back with the same times and values, so that its merge finds nothing new.
void TestTevikDataSource::roundTripInsertsNothingTwice()
{
    QFETCH(QString, serverZone);

    Feeder feeder(server);
    // The database setting applies to new sessions, so the load that follows opens its connection
    // in that zone.
    QVERIFY(feeder.sql(QStringLiteral("ALTER DATABASE %1 SET TimeZone = '%2';").arg(feeder.database, serverZone)));
    TevikDataSource* source = feeder.load();
    QVERIFY(source);
    // 01:30 UTC on the night Berlin moves its clocks forward.
    const uint birth = deviceSeconds(2024, 3, 31, 1, 30);
    const uint summer = deviceSeconds(2024, 7, 1, 12);
    const uint winter = deviceSeconds(2024, 12, 24, 23, 59, 59);
    AnimalDataTevik* animal = newDeviceAnimal(276000000000004ULL, 4);
    animal->setDateOfBirth(birth);
    animal->addRating(newRating(summer, 3855, 42350, 2, 3));
    animal->addRating(newRating(winter, 4012));
    feeder.add(animal);
    QVERIFY(source->save());

    // Stored as the device's UTC wall clock, whatever zone the server is in.
    QCOMPARE(feeder.rows("SELECT geburtsdatum FROM rest.animal;"), QStringLiteral("2024-03-31 01:30:00"));
    QCOMPARE(feeder.rows("SELECT zeitstempel FROM rest.body_temperature ORDER BY 1;"),
             QStringLiteral("2024-07-01 12:00:00\n2024-12-24 23:59:59"));

    // A new source reads back what the first one saved.
    QVERIFY(feeder.load());
    AnimalDataTevik* reread = feeder.animal(276000000000004ULL);
    QVERIFY(reread);
    QCOMPARE(reread->getDateOfBirth(), birth);
    const QList<RatingDataTevik*> ratings = ratingsOf(reread);
    QCOMPARE(ratings.size(), 2);
    QCOMPARE(ratings[0]->getTimestamp(), summer);
    QCOMPARE(int(ratings[0]->getTemperature()), 3855);
    QCOMPARE(ratings[0]->getWeight(), 42350);
    QCOMPARE(ratings[0]->getFeedAssessment(), 2);
    QCOMPARE(ratings[0]->getRatingTemperature(), 3);
    QCOMPARE(ratings[1]->getTimestamp(), winter);

    // Nothing is marked new or modified after the reload, so the count stays at 5. That is one
    // animal, the summer rating's temperature, weight and score, and the winter temperature.
    QVERIFY(feeder.source->save());
    QCOMPARE(feeder.rows("SELECT (SELECT count(*) FROM rest.animal) + (SELECT count(*) FROM rest.body_temperature) "
                         "+ (SELECT count(*) FROM rest.body_weight) + (SELECT count(*) FROM rest.quorvel_score);"),
             QStringLiteral("5"));
}

void TestTevikDataSource::valuesAtTheirEndsStoredExactly_data()
{
    // The row id the animal gets in setup; the last row uses the largest 64-bit value.
    QTest::addColumn<qint64>("tiereId");
    QTest::addColumn<uint>("moment");
    QTest::addColumn<int>("temperature");
    QTest::addColumn<int>("weight");
    // zeitstempel, then messwert_orig and messwert_norm of the temperature and of the weight, as the server shows them
    QTest::addColumn<QString>("stored");

    // The computer and the server are in Berlin: the wall-clock half hour that Berlin skips in spring and the one it
    // has twice in autumn are stored as the device has them.
    QTest::newRow("hour skipped in spring") << qint64(5) << deviceSeconds(2024, 3, 31, 2, 30) << 3855 << 42350
                                            << "2024-03-31 02:30:00|38.55|38.55|42.35|42.35";
    QTest::newRow("hour repeated in autumn") << qint64(5) << deviceSeconds(2024, 10, 27, 2, 30, 59) << 3999 << 999
                                             << "2024-10-27 02:30:59|39.99|39.99|0.999|0.999";
    QTest::newRow("leap day") << qint64(5) << deviceSeconds(2000, 2, 29, 23, 59, 59) << 100 << 1000
                              << "2000-02-29 23:59:59|1|1|1|1";
    // Second 1 is 1970-01-01 00:00:01. A temperature of 1 is 0.01 and a weight of 1 is 0.001.
    QTest::newRow("smallest values, first second")
        << qint64(5) << 1u << 1 << 1 << "1970-01-01 00:00:01|0.01|0.01|0.001|0.001";
    // The weight's text keeps six digits; its number keeps every one.
    QTest::newRow("largest values, last second") << qint64(5) << 4294967295u << 65535 << 2147483647
                                                 << "2106-02-07 06:28:15|655.35|655.35|2.14748e+06|2147483.647";
    QTest::newRow("text rounded, number exact") << qint64(5) << deviceSeconds(2024, 1, 1) << 6553 << 12345678
                                                << "2024-01-01 00:00:00|65.53|65.53|12345.7|12345.678";
    // 10^9 thousandths gives the text 1e+06 and the number 1000000.
    QTest::newRow("largest row id") << std::numeric_limits<qint64>::max() << deviceSeconds(2024, 6, 30, 23, 59, 59)
                                    << 3800 << 1000000000 << "2024-06-30 23:59:59|38|38|1e+06|1000000";
}

// Values at the ends of their fields, and times the zones around them would shift, go in and read back unchanged.
void TestTevikDataSource::valuesAtTheirEndsStoredExactly()
{
    QFETCH(qint64, tiereId);
    QFETCH(uint, moment);
    QFETCH(int, temperature);
    QFETCH(int, weight);
    QFETCH(QString, stored);

    Feeder feeder(server);
    // Each arg replaces the lowest-numbered marker left: the database name fills %1 and the row id
    // %2.
    QVERIFY(feeder.sql(QStringLiteral("ALTER DATABASE %1 SET TimeZone = 'Europe/Berlin';"
                                      "INSERT INTO rest.animal(tiere_id, responder_nr, laendercode, tier_nr) VALUES "
                                      "(%2, 1, 276, 1);")
                           .arg(feeder.database)
                           .arg(tiereId)));
    TevikDataSource* source = feeder.load();
    QVERIFY(source);
    RatingDataTevik* rating = newRating(moment, static_cast<quint16>(temperature), weight, 0, 3);
    // Appearance 255 and respiratory 1 with feed 0: the check below expects a score row all the
    // same, with feed 0.
    rating->setAppearanceAssessment(255);
    rating->setRespiratoryAssessment(1);
    feeder.animal(276000000000001ULL)->addRating(rating);
    MessageLog log;
    QVERIFY(source->save());
    QVERIFY2(log.warnings().isEmpty(), qPrintable(log.warnings().join('\n')));

    QCOMPARE(feeder.rows("SELECT t.zeitstempel, t.messwert_orig, t.messwert_norm, w.messwert_orig, w.messwert_norm "
                         "FROM rest.body_temperature t JOIN rest.body_weight w USING (tiere_id, zeitstempel);"),
             stored);
    // One row in each table under the given id: class 3 with °C and instrument 10 for the
    // temperature, kg and instrument 13 for the weight, appearance 255 and respiratory 1 for the
    // score.
    QCOMPARE(feeder.rows("SELECT tiere_id, bewertung, einheit_orig, messinstrument_id FROM rest.body_temperature "
                         "UNION ALL SELECT tiere_id, NULL, einheit_orig, messinstrument_id FROM rest.body_weight "
                         "UNION ALL SELECT tiere_id, appearance, respiratory::text, feed FROM rest.quorvel_score;"),
             QStringLiteral("%1|3|°C|10\n%1|NULL|kg|13\n%1|255|1|0").arg(tiereId));

    // Reloading shows that the time and values read back as the device had them.
    QVERIFY(feeder.load());
    const QList<RatingDataTevik*> reread = ratingsOf(feeder.animal(276000000000001ULL));
    QCOMPARE(reread.size(), 1);
    QCOMPARE(reread[0]->getTimestamp(), moment);
    QCOMPARE(int(reread[0]->getTemperature()), temperature);
    QCOMPARE(reread[0]->getWeight(), weight);
}

// The times sent to the server are written from the seconds by the program's own calendar arithmetic: across the
// whole range of device times (each day at a different time of day, and the ends) they are Qt's UTC date and time.
void TestTevikDataSource::timeTextsFollowQtsCalendar()
{
    // The epoch, the ends of a minute and of a day, 2000-02-28 23:59:59 and 2000-02-29 00:00:00,
    // and the last 32-bit second.
    std::vector<qint64> moments{0, 1, 59, 60, 86399, 86400, 951782399, 951782400, 4294967295LL};
    // A step of 90007 seconds moves one day plus 1 h 0 min 7 s, so each moment falls at a
    // different time of day. That is 47719 moments up to 4294967295.
    for (qint64 moment = 0; moment <= 4294967295LL; moment += 86400 + 3607)
        moments.push_back(moment);
    TevikDataSourceParameters parameters;
    for (const qint64 moment : moments)
        parameters.addTimestamp(moment);
    // The texts come back in the order the timestamps were added.
    const char* const* texts = parameters.values(0);
    for (std::size_t i = 0; i < moments.size(); ++i) {
        // The expected text is Qt's UTC date and time followed by "+00".
        const QString expected =
            QDateTime::fromSecsSinceEpoch(moments[i], Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss+00"));
        if (QLatin1String(texts[i]) != expected)
            QFAIL(qPrintable(QStringLiteral("%1: %2, not %3").arg(moments[i]).arg(texts[i], expected)));
    }
}

// The measured values' texts are written from the integers: for every temperature and weight below a million units,
// and for longer ones (rounded, or a tie at the sixth digit), they are Qt's six significant digits.
void TestTevikDataSource::quotientTextsAreQtsSixDigits()
{
    std::vector<qint64> values;
    // Every value from 1 to 1000001, for both units.
    for (qint64 value = 1; value <= 1000001; ++value)
        values.push_back(value);
    // Longer values, where six significant digits round. For example, 123456789 / 1000 is
    // "123457", and 123456789 / 100 is "1.23457e+06".
    for (const qint64 value : {9999995LL, 100000500LL, 123456789LL, 999999500LL, 2147483647LL})
        values.push_back(value);
    for (const int unitsPerWhole : {100, 1000}) {
        TevikDataSourceParameters parameters;
        for (const qint64 value : values)
            parameters.addQuotientText(value, unitsPerWhole);
        const char* const* texts = parameters.values(0);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // QString::number with 'g' and 6 switches to exponent form once the whole part has
            // more than six digits.
            const QString expected = QString::number(static_cast<double>(values[i]) / unitsPerWhole, 'g', 6);
            if (QLatin1String(texts[i]) != expected)
                QFAIL(qPrintable(
                    QStringLiteral("%1 / %2: %3, not %4").arg(values[i]).arg(unitsPerWhole).arg(texts[i], expected)));
        }
    }
}

// Outside a transaction a row would take effect on its own and could not be taken back with its animal: the
// statement refuses to run there, with an error in the driver's form, and writes nothing.
void TestTevikDataSource::statementRunsOnlyInsideATransaction()
{
    Feeder feeder(server);
    QVERIFY(feeder.sql("INSERT INTO rest.animal(tiere_id, responder_nr, laendercode, tier_nr) VALUES (5, 1, 276, 1);"));
    QVERIFY(feeder.load());
    // The default connection is the source's, kept open by the Feeder.
    QSqlDatabase connection = QSqlDatabase::database();
    // The libpq handle behind the Qt connection, which the statement uses directly.
    PGconn* handle = TevikDataSourceStatement::connectionOf(connection);
    QVERIFY(handle);
    // Three placeholders, matching the count given to prepare and the three values added below.
    const QByteArray insert("INSERT INTO rest.quorvel_score(zeitstempel, tiere_id, feed) VALUES ($1, $2, $3);");
    TevikDataSourceParameters values;
    // 1000 seconds is 1970-01-01 00:16:40. The animal is tiere_id 5, and the feed is 2.
    values.addTimestamp(1000);
    values.addInteger(5);
    values.addInteger(2);
    {
        TevikDataSourceStatement outside(handle);
        QVERIFY(!outside.prepare(insert, 3));
        // After the failed prepare, execute fails too and writes nothing.
        QVERIFY(!outside.execute(values.values(0)));
        QCOMPARE(outside.lastError().type(), QSqlError::StatementError);
        QCOMPARE(outside.lastError().driverText(), QStringLiteral("QPSQL: Unable to prepare statement"));
        QVERIFY(outside.lastError().databaseText().contains(QLatin1String("no open transaction")));
    }
    QCOMPARE(feeder.rows("SELECT count(*) FROM rest.quorvel_score;"), QStringLiteral("0"));

    // Inside one, the row is the transaction's: rolled back with it, stored with its commit.
    for (const bool commit : {false, true}) {
        QVERIFY(connection.transaction());
        TevikDataSourceStatement inside(handle);
        QVERIFY2(inside.prepare(insert, 3), qPrintable(inside.lastError().text()));
        QVERIFY2(inside.execute(values.values(0)), qPrintable(inside.lastError().text()));
        QVERIFY(commit ? connection.commit() : connection.rollback());
        QCOMPARE(feeder.rows("SELECT count(*) FROM rest.quorvel_score;"), QString::number(commit ? 1 : 0));
    }
    // The committed row holds the time of the 1000 seconds and the feed of 2.
    QCOMPARE(feeder.rows("SELECT zeitstempel, feed FROM rest.quorvel_score;"), QStringLiteral("1970-01-01 00:16:40|2"));
}

// Runs the test slots under a QCoreApplication with no GUI. The class is declared in this file, so
// its moc output is included below.
QTEST_GUILESS_MAIN(TestTevikDataSource)
#include "tst_tevikdatasource.moc"
