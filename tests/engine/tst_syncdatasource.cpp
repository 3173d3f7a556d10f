// The synchronisation of a data source with the device: merge, save where asked, then the write-back, against the
// device simulator. Nothing may reach the device before the merge and the save have succeeded.
#include "engine/syncdatasource.h"
#include "engine/synchronizer.h"

#include "device/filelayer.h"
#include "device/quorveldatasource.h"
#include "device/transportencoding.h"
#include "model/animaldatatevik.h"
#include "model/runinterruption.h"
#include "model/temperaturethresholds.h"
#include "support/devicesimulator.h"
#include "support/testdatasource.h"
#include "support/testdirectionmanager.h"
#include "support/warningcapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>

namespace {

using FeederSource = TestDataSource<AnimalDataTevik, RatingDataTevik>;

// The first device animal of the simulator's generated herd.
const quint64 firstHerdNaisId = 276000900000001ULL;

// One animal with 600 ratings one minute apart, from 1700000000 to 1700035940; the merge-fails row
// counts on this to make the merge fail with 4.
void overfill(FeederSource& source)
{
    AnimalDataTevik* animal = source.add(new AnimalDataTevik());
    animal->setNaisId(firstHerdNaisId);
    for (uint i = 0; i < 600; ++i) {
        RatingDataTevik* rating = new RatingDataTevik();
        rating->setTimestamp(1700000000 + i * 60);
        rating->setWeight(40000);
        animal->addRating(rating);
    }
}

// A working directory set up as the engine does it, and the simulated device read into it.
struct ReadDevice
{
    QTemporaryDir work;
    // Taken when the bench is built, before start changes the working directory, so the destructor
    // can go back to it.
    const QString previousCurrent = QDir::currentPath();
    DeviceSimulator simulator;

    ~ReadDevice() { QDir::setCurrent(previousCurrent); }

    bool start(int animals, int measurements)
    {
        // The engine's globals are set here, in the order the engine sets them: working directory,
        // animals directory, encoding, compression and then the serial port.
        if (!work.isValid() || !QDir::setCurrent(work.path()))
            return false;
        workDirectory = work.path();
        animalsDirectory = work.filePath("animals");
        if (!QDir().mkpath(animalsDirectory))
            return false;
        setEncodingType(ENCODING_BASE64);
        setCompressionType(COMPRESSION_LZO1X_1);
        simulator.setHerd(animals, measurements);
        if (!simulator.start()) {
            qWarning().noquote() << simulator.lastError();
            return false;
        }
        serialPortName = simulator.portPath();
        // The device is read into the working directory; 0 means the export succeeded.
        return QuorvelDataSource::instance()->exportData() == 0;
    }
};

} // namespace

class TestSyncDataSource : public QObject
{
    Q_OBJECT

private slots:
    void order_data();
    void order();
    void signalBeforeTheHiTierWriteBack();
};

void TestSyncDataSource::order_data()
{
    QTest::addColumn<bool>("mergeFails");
    QTest::addColumn<bool>("saveRatings");
    QTest::addColumn<bool>("saveResult");
    QTest::addColumn<int>("exitCode");
    // How often save was called on the source.
    QTest::addColumn<int>("saves");
    QTest::addColumn<QStringList>("warnings");

    QTest::newRow("merged, saved and written") << false << true << true << 0 << 1 << QStringList{};
    // With saveRatings false the save result does not matter and save is never called.
    QTest::newRow("no save asked: save is never called") << false << false << false << 0 << 0 << QStringList{};
    QTest::newRow("save fails: nothing sent")
        << false << true << false << 5 << 1 << QStringList{"Failure when saving ratings in Tevik database."};
    // A failed merge gives 4 and stops before the save, although the save was asked for.
    QTest::newRow("merge fails: no save, nothing sent")
        << true << true << true << 4 << 0 << QStringList{"Failure when merging data."};
}

void TestSyncDataSource::order()
{
    QFETCH(bool, mergeFails);
    QFETCH(bool, saveRatings);
    QFETCH(bool, saveResult);
    QFETCH(int, exitCode);
    QFETCH(int, saves);
    QFETCH(QStringList, warnings);

    ReadDevice bench;
    QVERIFY(bench.start(3, 2));
    DeviceSimulator& simulator = bench.simulator;

    FeederSource source;
    source.saveResult = saveResult;
    if (mergeFails)
        overfill(source);
    TestDirectionManager<AnimalDataTevik> manager;
    int code = -1;
    {
        // Only warnings of this category and only while the capture lives are collected.
        WarningCapture capture({"tevnet.qvSynchronizer.app.synchronizer"});
        code = syncDataSource(&source, saveRatings, false, &manager);
        QCOMPARE(capture.warnings, warnings);
    }
    QCOMPARE(code, exitCode);
    QCOMPARE(source.saves, saves);

    // Both instances are destroyed first; then up to 3000 ms, in 20 ms steps, are allowed for
    // endSync to arrive.
    QuorvelDataSource::destroyInstance();
    TemperatureThresholds::destroyInstance();
    QElapsedTimer waited;
    waited.start();
    while (!simulator.received().endsWith(R"({"cmd":"endSync"})") && waited.elapsed() < 3000)
        QTest::qWait(20);
    QVERIFY(simulator.stop());
    const QByteArray received = simulator.received();
    // Only a run with 0 writes back: one importAnimalData for each of the three animals of
    // start(3, 2).
    QCOMPARE(received.contains("startAnimalImport"), exitCode == 0);
    QCOMPARE(received.count("\"importAnimalData\""), exitCode == 0 ? 3 : 0);
    QCOMPARE(received.contains("importCalfDeregistrationsData"), exitCode == 0);
    // The simulator must have seen no breach of the protocol.
    QCOMPARE(simulator.violations(), QStringList());
}

// The HI-Tier answer is merged in a slot of the event loop: a signal that arrived meanwhile stops the run before
// the write-back, through the exit road and not through the event loop.
void TestSyncDataSource::signalBeforeTheHiTierWriteBack()
{
    ReadDevice bench;
    QVERIFY(bench.start(2, 1));
    DeviceSimulator& simulator = bench.simulator;

    // An answer with one animal, just enough for the slot to get as far as the write-back.
    const QByteArray answer =
        R"({"daten":{"BTR_D":[{"#BESTREG":[{"LOM":276000312345678,"GESCHL_R":2,"GEB_DATR":"01.02.2026"}]}]}})";
    int code = -1;
    {
        Synchronizer synchronizer;
        // The signal is recorded before the event loop starts, so it is already there when the
        // slot runs.
        RunInterruption::record(SIGTERM);
        // The slot is called only once the loop is running.
        QTimer::singleShot(0, &synchronizer, [&] { synchronizer.hitRestSlot(QString::fromUtf8(answer)); });
        code = QCoreApplication::exec();
    }
    // Cleared before any check, so a failing check leaves no recorded signal behind.
    RunInterruption::reset();
    // The run ends with the code for SIGTERM and not with a code of its own.
    QCOMPARE(code, RunInterruption::exitCode(SIGTERM));
    QVERIFY(simulator.stop());
    QVERIFY(simulator.received().endsWith(R"({"cmd":"endSync"})"));
    QVERIFY(!simulator.received().contains("startAnimalImport"));
}

QTEST_GUILESS_MAIN(TestSyncDataSource)
#include "tst_syncdatasource.moc"
