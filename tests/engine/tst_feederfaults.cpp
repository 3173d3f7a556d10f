// Feeder database faults end to end: the tevik action against the simulated device and a PostgreSQL server of this
// test's own, with the server stopped in the middle of the save, a row the database refuses, a table that is not
// there and a server that takes the connection but never answers. A failed load ends with 3 and a failed save with
// 5; in both cases nothing is sent to the device, and every animal's row and measurements are in the feeder whole
// or not at all.
#include "support/faultrun.h"
#include "support/postgresserver.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <thread>

namespace {

const int herdSize = 6;
const int measurementsEach = 5;

QJsonObject herdScenario()
{
    return QJsonObject{{"herd", QJsonObject{{"animals", herdSize}, {"measurements", measurementsEach}, {"seed", 11}}}};
}

// Device-only animals go into the feeder, whatever their age.
const char takeEveryAnimal[] =
    "INSERT INTO terminal_2017.quorvel_konfiguration VALUES (0, true, true, 12, 0, true, false, 2);";

const char measurementTables[3][24] = {"rest.body_temperature", "rest.body_weight", "rest.quorvel_score"};

} // namespace

class TestFeederFaults : public QObject
{
    Q_OBJECT

private:
    struct Feeder
    {
        FaultRun run;
        QString database;
    };

    bool prepare(Feeder& feeder, const QString& sql);
    ProgramResult runTevik(Feeder& feeder, int port = -1);
    // Per feeder animal (by national ID) the number of rows in each measurement table: "n|n|n".
    QMap<quint64, QString> measurementRowsByAnimal(const Feeder& feeder);
    QString orphanMeasurementRows(const Feeder& feeder);
    void checkNothingSent(Feeder& feeder, const QString& name, int documentedCode, int exitCode);

    PostgresServer server;

private slots:
    void initTestCase();
    void serverStoppedDuringSave();
    void refusedRow_data();
    void refusedRow();
    void missingTable_data();
    void missingTable();
    void serverThatNeverAnswers();
};

void TestFeederFaults::initTestCase()
{
    QVERIFY2(server.start(), qPrintable(server.lastError()));
}

bool TestFeederFaults::prepare(Feeder& feeder, const QString& sql)
{
    feeder.database = server.createFeederDatabase();
    if (feeder.database.isEmpty() || !server.execute(feeder.database, sql))
        return false;
    feeder.run.setDatabaseLogin(server.user(), server.password());
    return feeder.run.startDevice(herdScenario());
}

ProgramResult TestFeederFaults::runTevik(Feeder& feeder, int port)
{
    return feeder.run.run({"tevik", "--database-ip", server.host(), "--database-port",
                           QString::number(port < 0 ? server.port() : port), "--database-name", feeder.database});
}

QMap<quint64, QString> TestFeederFaults::measurementRowsByAnimal(const Feeder& feeder)
{
    QString select = QStringLiteral("SELECT a.ohrmarken_id");
    for (const char* table : measurementTables)
        select += QStringLiteral(", (SELECT count(*) FROM %1 m WHERE m.tiere_id = a.tiere_id)").arg(table);
    select += QStringLiteral(" FROM rest.animal a ORDER BY 1;");
    QMap<quint64, QString> rows;
    for (const QString& row : server.query(feeder.database, select).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int bar = row.indexOf(QLatin1Char('|'));
        rows.insert(row.left(bar).toULongLong(), row.mid(bar + 1));
    }
    return rows;
}

QString TestFeederFaults::orphanMeasurementRows(const Feeder& feeder)
{
    QStringList counts;
    for (const char* table : measurementTables) {
        counts << server.query(feeder.database, QStringLiteral("SELECT count(*) FROM %1 WHERE tiere_id NOT IN "
                                                               "(SELECT tiere_id FROM rest.animal);")
                                                    .arg(table));
    }
    return counts.join(QLatin1Char('|'));
}

// A failed load or save sends nothing to the device: its store stays as it was, and the run still ends in order.
void TestFeederFaults::checkNothingSent(Feeder& feeder, const QString& name, int documentedCode, int exitCode)
{
    QVERIFY2(feeder.run.stopDevice(), qPrintable(feeder.run.lastError()));
    const QStringList differences = feeder.run.storeDifferences();
    feeder.run.report(QStringLiteral("feeder"), name, documentedCode, exitCode, differences.size());
    QCOMPARE(exitCode, documentedCode);
    QCOMPARE(differences, QStringList());
    const QByteArray received = feeder.run.device().received();
    QVERIFY(!received.contains("startAnimalImport"));
    QVERIFY(received.endsWith("{\"cmd\":\"endSync\"}"));
    QCOMPARE(feeder.run.temporaryLeftovers(), QStringList());
    QCOMPARE(feeder.run.secretLeaks(), QStringList());
}

void TestFeederFaults::serverStoppedDuringSave()
{
    // The feeder knows every animal; the device's measurements are new to it. The save stops at the third
    // animal's first temperature row, and the server goes down while it waits there.
    Feeder feeder;
    QVERIFY2(prepare(feeder, FaultRun::feederRowsForHerd(herdSize)
                                 + "CREATE FUNCTION rest.hold_third() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                   "IF NEW.tiere_id = 3 THEN PERFORM pg_sleep(120); END IF; RETURN NEW; END $$;"
                                   "CREATE TRIGGER hold BEFORE INSERT ON rest.body_temperature FOR EACH ROW "
                                   "EXECUTE FUNCTION rest.hold_third();"),
             qPrintable(server.lastError() + feeder.run.lastError()));

    ProgramResult result;
    std::thread program([&] { result = runTevik(feeder); });
    QElapsedTimer waited;
    waited.start();
    bool held = false;
    while (!held && waited.elapsed() < 120000) {
        held = server.query(feeder.database,
                            QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep';"))
               == QLatin1String("1");
        if (!held)
            QThread::msleep(100);
    }
    server.stop();
    program.join();
    QVERIFY2(server.restart(), qPrintable(server.lastError()));
    QVERIFY(held);
    QVERIFY(result.finished);
    const int code = FaultRun::fullExitCode(result);
    QVERIFY(result.out.contains("Failure when saving ratings in Tevik database."));

    // Every animal's unit is whole or absent: all of its new measurements, or none.
    const QMap<quint64, QString> rows = measurementRowsByAnimal(feeder);
    QCOMPARE(rows.size(), herdSize);
    const QString whole = QStringLiteral("%1|%1|%1").arg(measurementsEach);
    QCOMPARE(rows.value(FaultRun::simulatedNationalId(3)), QStringLiteral("0|0|0"));
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it)
        QVERIFY2(it.value() == whole || it.value() == QLatin1String("0|0|0"), qPrintable(it.value()));
    checkNothingSent(feeder, QStringLiteral("tevik, server stopped during the save"), 5, code);
}

void TestFeederFaults::refusedRow_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("refusedAnimal");
    QTest::addColumn<bool>("refusedAnimalInFeeder");

    const QString refuse = QStringLiteral("CREATE FUNCTION rest.refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                          "RAISE EXCEPTION 'refused by the feeder'; END $$;");
    QTest::newRow("a measurement of a known animal")
        << FaultRun::feederRowsForHerd(herdSize) + refuse
               + "CREATE TRIGGER refuse BEFORE INSERT ON rest.body_weight FOR EACH ROW WHEN (NEW.tiere_id = 2) "
                 "EXECUTE FUNCTION rest.refuse();"
        << 2 << true;
    QTest::newRow("a new animal") << FaultRun::feederRowsForHerd(3) + takeEveryAnimal + refuse
                                         + QStringLiteral(
                                               "CREATE TRIGGER refuse BEFORE INSERT ON rest.animal FOR EACH ROW WHEN "
                                               "(NEW.ohrmarken_id = %1) EXECUTE FUNCTION rest.refuse();")
                                               .arg(FaultRun::simulatedNationalId(5))
                                  << 5 << false;
    QTest::newRow("a measurement of a new animal")
        << FaultRun::feederRowsForHerd(3) + takeEveryAnimal + refuse
               + "CREATE TRIGGER refuse BEFORE INSERT ON rest.quorvel_score FOR EACH ROW WHEN (NEW.tiere_id > 100) "
                 "EXECUTE FUNCTION rest.refuse();"
        << 0 << false;
}

void TestFeederFaults::refusedRow()
{
    QFETCH(QString, sql);
    QFETCH(int, refusedAnimal);
    QFETCH(bool, refusedAnimalInFeeder);

    Feeder feeder;
    QVERIFY2(prepare(feeder, sql), qPrintable(server.lastError() + feeder.run.lastError()));
    const ProgramResult result = runTevik(feeder);
    QVERIFY(result.finished);
    const int code = FaultRun::fullExitCode(result);
    QVERIFY(result.out.contains("refused by the feeder"));

    // The refused unit is rolled back whole; every other animal is in the feeder with all its measurements.
    const QMap<quint64, QString> rows = measurementRowsByAnimal(feeder);
    const QString whole = QStringLiteral("%1|%1|%1").arg(measurementsEach);
    for (int i = 1; i <= herdSize; ++i) {
        const bool refused = i == refusedAnimal || (refusedAnimal == 0 && i > 3);
        if (refused && !refusedAnimalInFeeder)
            QVERIFY2(!rows.contains(FaultRun::simulatedNationalId(i)) || refusedAnimal == 0,
                     qPrintable(QString::number(i)));
        if (refused && rows.contains(FaultRun::simulatedNationalId(i)))
            QCOMPARE(rows.value(FaultRun::simulatedNationalId(i)), QStringLiteral("0|0|0"));
        if (!refused)
            QCOMPARE(rows.value(FaultRun::simulatedNationalId(i)), whole);
    }
    QCOMPARE(orphanMeasurementRows(feeder), QStringLiteral("0|0|0"));
    checkNothingSent(feeder, QStringLiteral("tevik, refused row: %1").arg(QTest::currentDataTag()), 5, code);
}

void TestFeederFaults::missingTable_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason"); // the server's own, as the warning shows it (quotes escaped)

    QTest::newRow("animals") << "DROP TABLE rest.animal CASCADE;" << 3 << R"(relation \"rest.animal\" does not exist)";
    QTest::newRow("weights") << "DROP TABLE rest.body_weight;" << 3
                             << R"(relation \"rest.body_weight\" does not exist)";
    QTest::newRow("scores") << "DROP TABLE rest.quorvel_score;" << 3
                            << R"(relation \"rest.quorvel_score\" does not exist)";
    QTest::newRow("temperature column") << "ALTER TABLE rest.body_temperature DROP COLUMN messwert_norm;" << 3
                                        << "column bt.messwert_norm does not exist";
}

void TestFeederFaults::missingTable()
{
    QFETCH(QString, sql);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);

    Feeder feeder;
    QVERIFY2(prepare(feeder, FaultRun::feederRowsForHerd(herdSize) + sql),
             qPrintable(server.lastError() + feeder.run.lastError()));
    const ProgramResult result = runTevik(feeder);
    QVERIFY(result.finished);
    const int code = FaultRun::fullExitCode(result);
    QVERIFY2(result.out.contains("Failure when reading data from Tevik database."), result.out.constData());
    QVERIFY2(result.out.contains(reason.toUtf8()), result.out.constData());
    QVERIFY2(!result.out.contains("qpsqlpstmt"), result.out.constData());
    checkNothingSent(feeder, QStringLiteral("tevik, missing %1").arg(QTest::currentDataTag()), exitCode, code);
}

void TestFeederFaults::serverThatNeverAnswers()
{
    // Something takes the connection on the feeder's port and never says a word (a hung server, a wrong port):
    // the run gives up after the connection time-out instead of waiting for ever.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    Feeder feeder;
    QVERIFY2(prepare(feeder, QString()), qPrintable(server.lastError() + feeder.run.lastError()));
    QElapsedTimer timer;
    timer.start();
    const ProgramResult result = runTevik(feeder, silent.serverPort());
    QVERIFY(result.finished);
    QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(result.out.contains("Failure when reading data from Tevik database."), result.out.constData());
    checkNothingSent(feeder, QStringLiteral("tevik, server that never answers"), 3, FaultRun::fullExitCode(result));
}

QTEST_GUILESS_MAIN(TestFeederFaults)
#include "tst_feederfaults.moc"
