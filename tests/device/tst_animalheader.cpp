// The device animal record's operations: typed getters, adding and navigating measurements, history queries,
// view filters, header stores, copies, dumps and the transport text of a record.

#include "device/animalheader.h"
#include "device/filelayer.h"
#include "device/transportencoding.h"
#include "support/animalfilebuilder.h"
#include "support/animalstoredirectory.h"
#include "support/stdoutcapture.h"

#include <QFile>
#include <QtTest>

#include <cstring>
#include <memory>

// Tests the record of one animal against a fresh store directory created for each test. Each test
// builds a 64-byte header, stores measurements through recordWith when it needs them, and then
// checks return values, the bytes of the animal's .bin file and the text printed to stdout. The
// file is read back with fileOf and the AnimalFileBuilder helpers, so the tests fix the on-disk
// layout: the header is 64 bytes, the visual ID is big-endian at offset 21, the flags byte is at
// 27, and measurement slots start at 64. Stdout is captured and compared exactly, so the wording
// of every diagnostic is part of what is checked.
Q_DECLARE_METATYPE(std::vector<dataset_t>)
Q_DECLARE_METATYPE(std::vector<uint32_t>)

namespace {

// Zeroes the whole struct first so links, flags and assessments start at 0. The tests treat a zero
// weight or temperature as "no value", e.g. weightAtBirth's "no weight" row.
dataset_t measurement(uint32_t timestamp, uint16_t temperature = 0, int32_t weight = 0)
{
    dataset_t d;
    memset(&d, 0, sizeof d);
    d.timestamp = timestamp;
    d.temperature = temperature;
    d.bodyWeight = weight;
    return d;
}

animalHeader_t emptyHeader()
{
    animalHeader_t h;
    memset(&h, 0, sizeof h);
    return h;
}

// Gives every header field its own non-zero value so a getter that reads the wrong field shows up
// as a wrong number in headerGetters.
animalHeader_t fullHeader()
{
    animalHeader_t h = emptyHeader();
    h.gender = 1;
    h.rfidID = 982000123456789ULL;
    h.location = 7;
    h.dateOfBirth = 1600000000;
    h.group = 3;
    h.visualId = 4711;
    h.animalType = 2;
    h.birthType = 5;
    h.flags = 0x52; // isAlarm, isRegistered, isRegistrationNoticePending
    h.naisId = 276000312345678ULL;
    h.timestampAlarm = 1600001000;
    h.timestampWatch = 1600002000;
    h.dateOfLastCalving = 1500000000;
    h.lactationNumber = 4;
    h.naisIdMother = 276000398765432ULL;
    h.calvingEase = 6;
    h.destinationOfCalf = 8;
    h.breed = 301;
    h.reasonOfLeaving = 9;
    return h;
}

// A missing file yields an empty array, so comparing against a deleted or never-written file
// compares against empty bytes.
QByteArray fileOf(uint32_t animalId)
{
    QFile file(animalsDirectory + QStringLiteral("/%1.bin").arg(animalId));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A record with the given measurements stored in its file and loaded.
std::unique_ptr<AnimalHeader> recordWith(uint32_t animalId, const std::vector<dataset_t>& measurements,
                                         animalHeader_t header = emptyHeader())
{
    // Constructed with false, false, the record writes its header file
    // (failedHeaderStoreIsReported relies on that). deleteAllDatasets clears the slots. Each
    // measurement is added with both flags false, one updateStoredMeasurements(true) writes them
    // all, and resetDatasetView leaves every measurement in view.
    auto record = std::make_unique<AnimalHeader>(header, animalId, false, false);
    record->deleteAllDatasets();
    for (const dataset_t& d : measurements)
        record->addNewDataset(d, false, false);
    record->updateStoredMeasurements(true);
    record->resetDatasetView();
    return record;
}

QByteArray typeMessage(const char* getter, int type)
{
    // Builds the exact line a getter prints for a type it does not know, e.g. ("getUINT8Value", 7)
    // gives " getUINT8Value - type not handled in function: 7" plus a newline.
    return QByteArray(" ") + getter + " - type not handled in function: " + QByteArray::number(type) + "\n";
}

} // namespace

class TestAnimalHeader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void headerGetters_data();
    void headerGetters();
    void datasetGetters_data();
    void datasetGetters();
    void addingNeedsLoadedMeasurements();
    void firstRecordAfterDeleteAllTakesSlotZero();
    void navigationStopsAtTheEnds();
    void storeWithoutMarksWritesNothing();
    void weightAtBirth_data();
    void weightAtBirth();
    void worstAssessmentIgnoresRatingClass();
    void lastValues();
    void historyQueriesKeepLoadState();
    void datasetFilters_data();
    void datasetFilters();
    void unknownFilterOperatorKeepsView();
    void headerUpdatesReachTheFile();
    void failedHeaderStoreIsReported();
    void copyIsDeep();
    void initialisingFreesTheMeasurements();
    void datasetDump();
    void headerDump();
    void transportTextOfHeaderAlone();
    void transportTextFailures_data();
    void transportTextFailures();

private:
    // Created anew in init and destroyed in cleanup, so each test starts with no .bin files left
    // over from another test.
    std::unique_ptr<AnimalStoreDirectory> store;
};

void TestAnimalHeader::initTestCase()
{
    // As in the program: the file layer's debug messages stay hidden.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n"));
}

void TestAnimalHeader::init()
{
    store = std::make_unique<AnimalStoreDirectory>();
    QVERIFY(store->isValid());
}

void TestAnimalHeader::cleanup()
{
    store.reset();
}

void TestAnimalHeader::headerGetters_data()
{
    QTest::addColumn<QString>("getter");
    QTest::addColumn<int>("type");
    QTest::addColumn<quint64>("expected");
    QTest::addColumn<bool>("known");

    // For the bool rows the expected value is that bit of flags: 0x52 gives 1 for bits 1, 4 and 6
    // and 0 for the rest. Index 8 is one past the eight names and must return 0 with a message.
    const animalHeader_t h = fullHeader();
    const char* flagNames[] = {
        "isControl", "isAlarm", "isFever", "isWatch", "isRegistered", "isPerished", "isRegistrationNoticePending",
        "isDry"};
    for (int bit = 0; bit < 8; ++bit)
        QTest::addRow("bool %s", flagNames[bit]) << "bool" << bit << quint64((h.flags >> bit) & 1) << true;
    QTest::newRow("bool 8") << "bool" << 8 << quint64(0) << false;
    const quint64 u8[] = {h.gender,      h.animalType,        h.birthType,      h.lactationNumber,
                          h.calvingEase, h.destinationOfCalf, h.reasonOfLeaving};
    for (int type = 0; type < 7; ++type)
        QTest::addRow("uint8 %d", type) << "uint8" << type << u8[type] << true;
    QTest::newRow("uint8 7") << "uint8" << 7 << quint64(0) << false;
    QTest::newRow("uint16 breed") << "uint16" << 0 << quint64(h.breed) << true;
    QTest::newRow("uint16 1") << "uint16" << 1 << quint64(0) << false;
    // uint32 type 0 expects 42, the id handed to the constructor, not a header field; -1 and 8 are
    // out of range on both sides.
    const quint64 u32[] = {42,         h.location,       h.dateOfBirth,    h.group,
                           h.visualId, h.timestampAlarm, h.timestampWatch, h.dateOfLastCalving};
    for (int type = 0; type < 8; ++type)
        QTest::addRow("uint32 %d", type) << "uint32" << type << u32[type] << true;
    QTest::newRow("uint32 -1") << "uint32" << -1 << quint64(0) << false;
    QTest::newRow("uint32 8") << "uint32" << 8 << quint64(0) << false;
    QTest::newRow("uint64 rfid") << "uint64" << 0 << quint64(h.rfidID) << true;
    QTest::newRow("uint64 nais") << "uint64" << 1 << quint64(h.naisId) << true;
    QTest::newRow("uint64 mother") << "uint64" << 2 << quint64(h.naisIdMother) << true;
    QTest::newRow("uint64 3") << "uint64" << 3 << quint64(0) << false;
}

void TestAnimalHeader::headerGetters()
{
    QFETCH(QString, getter);
    QFETCH(int, type);
    QFETCH(quint64, expected);
    QFETCH(bool, known);

    // Third argument true: the record is built without writing a file, as the "no file" row of
    // transportTextFailures also relies on.
    const AnimalHeader record(fullHeader(), 42, true, false);
    StdoutCapture capture;
    quint64 value = 0;
    const char* name = "";
    if (getter == "bool") {
        value = record.getBooleanValue(type);
        name = "getBooleanValue";
    } else if (getter == "uint8") {
        value = record.getUINT8Value(type);
        name = "getUINT8Value";
    } else if (getter == "uint16") {
        value = record.getUINT16Value(type);
        name = "getUINT16Value";
    } else if (getter == "uint32") {
        value = record.getUINT32Value(type);
        name = "getUINT32Value";
    } else {
        value = record.getUINT64Value(type);
        name = "getUINT64Value";
    }
    QCOMPARE(value, expected);
    // A known type prints nothing; an unknown one prints exactly one message naming the getter and
    // the type.
    QCOMPARE(capture.take(), known ? QByteArray() : typeMessage(name, type));
}

void TestAnimalHeader::datasetGetters_data()
{
    QTest::addColumn<QString>("getter");
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<bool>("known");

    // Each assessment gets its own value 1 to 5, so the rows pin the index order: 0 appearance, 1
    // feed, 2 respiratory, 3 faeces, 4 rating temperature.
    QTest::newRow("uint8 appearance") << "uint8" << 0 << qint64(1) << true;
    QTest::newRow("uint8 feed") << "uint8" << 1 << qint64(2) << true;
    QTest::newRow("uint8 respiratory") << "uint8" << int(FilterEqual) << qint64(3) << true;
    QTest::newRow("uint8 faeces") << "uint8" << 3 << qint64(4) << true;
    QTest::newRow("uint8 rating") << "uint8" << 4 << qint64(5) << true;
    QTest::newRow("uint8 5") << "uint8" << 5 << qint64(0) << false;
    QTest::newRow("uint16 temperature") << "uint16" << 0 << qint64(3912) << true;
    QTest::newRow("uint16 1") << "uint16" << 1 << qint64(0) << false;
    QTest::newRow("uint32 timestamp") << "uint32" << 0 << qint64(123456) << true;
    QTest::newRow("uint32 -1") << "uint32" << -1 << qint64(0) << false;
    QTest::newRow("int32 weight") << "int32" << 0 << qint64(-250) << true;
    QTest::newRow("int32 1") << "int32" << 1 << qint64(0) << false;
}

void TestAnimalHeader::datasetGetters()
{
    QFETCH(QString, getter);
    QFETCH(int, type);
    QFETCH(qint64, expected);
    QFETCH(bool, known);

    dataset_t d = measurement(123456, 3912, -250);
    d.appearanceAssessment = 1;
    d.feedAssessment = 2;
    d.respiratoryAssessment = 3;
    d.faecesAssessment = 4;
    d.ratingTemperature = 5;
    StdoutCapture capture;
    qint64 value = 0;
    const char* name = "";
    if (getter == "uint8") {
        value = AnimalHeader::extractDatasetUINT8Value(d, type);
        name = "extractDatasetUINT8Value";
    } else if (getter == "uint16") {
        value = AnimalHeader::extractDatasetUINT16Value(d, type);
        name = "extractDatasetUINT16Value";
    } else if (getter == "uint32") {
        value = AnimalHeader::extractDatasetUINT32Value(d, type);
        name = "extractDatasetUINT32Value";
    } else {
        value = AnimalHeader::extractDatasetINT32Value(d, type);
        name = "extractDatasetINT32Value";
    }
    QCOMPARE(value, expected);
    QCOMPARE(capture.take(), known ? QByteArray() : typeMessage(name, type));
}

void TestAnimalHeader::addingNeedsLoadedMeasurements()
{
    // The file is written, but the measurements are never loaded into memory.
    AnimalHeader record(emptyHeader(), 1, false, false);
    const QByteArray before = fileOf(1);
    StdoutCapture capture;
    // Adding is refused with DatasetsNotLoaded and an explanatory line, the file keeps its bytes,
    // and updateDataset is refused the same way.
    QCOMPARE(record.addNewDataset(measurement(5), true, true), int(AnimalHeader::DatasetsNotLoaded));
    QCOMPARE(capture.take(), QByteArray("dataSets must be read before adding new dataSet\n"));
    QCOMPARE(fileOf(1), before);
    QVERIFY(!record.areDatasetsRead());
    dataset_t d = measurement(5);
    QVERIFY(!record.updateDataset(d, true));
}

void TestAnimalHeader::firstRecordAfterDeleteAllTakesSlotZero()
{
    auto record = recordWith(2, {measurement(10), measurement(20)});
    QCOMPARE(record->deleteAllDatasets(), 0);
    QVERIFY(record->areDatasetsRead());
    QCOMPARE(record->getNumberOfDatasets(), 0);
    // After deleteAllDatasets the 16320 bytes behind the 64-byte header are all zero, so the
    // 16384-byte file keeps only its header.
    QCOMPARE(fileOf(2).mid(64), QByteArray(16320, '\0'));
    // The first measurement after the wipe returns position 0. It has 0xFFFF in both links,
    // meaning it has no neighbour, and it lands in the slot at byte 64 with timestamp 30.
    QCOMPARE(record->addNewDataset(measurement(30), true, true), 0);
    bool ok = false;
    const dataset_t d = record->firstDataset(&ok);
    QVERIFY(ok);
    QCOMPARE(d.actualPosition, uint16_t(0));
    QCOMPARE(d.next, uint16_t(0xFFFF));
    QCOMPARE(d.previous, uint16_t(0xFFFF));
    const AnimalFileBuilder::Slot slot = AnimalFileBuilder::readSlot(fileOf(2), 64);
    QCOMPARE(slot.timestamp, 30u);
    QCOMPARE(slot.next, uint16_t(0xFFFF));
}

void TestAnimalHeader::navigationStopsAtTheEnds()
{
    auto record = recordWith(3, {measurement(10), measurement(20), measurement(30)});
    bool ok = true;
    QCOMPARE(record->lastDataset(&ok).timestamp, 30u);
    QVERIFY(ok);
    // A move past either end reports failure and leaves the cursor where it was: on 30 after
    // nextDataset fails, and on 10 after previousDataset fails.
    record->nextDataset(&ok);
    QVERIFY(!ok);
    QCOMPARE(record->currentDataset(&ok).timestamp, 30u);
    QCOMPARE(record->previousDataset(&ok).timestamp, 20u);
    QCOMPARE(record->previousDataset(&ok).timestamp, 10u);
    record->previousDataset(&ok);
    QVERIFY(!ok);
    QCOMPARE(record->currentDataset(&ok).timestamp, 10u);

    // A record with no measurements fails firstDataset, lastDataset and currentDataset alike, both
    // before and after deleteAllDatasets.
    AnimalHeader empty(emptyHeader(), 4, true, false);
    empty.firstDataset(&ok);
    QVERIFY(!ok);
    empty.deleteAllDatasets();
    empty.lastDataset(&ok);
    QVERIFY(!ok);
    empty.currentDataset(&ok);
    QVERIFY(!ok);
}

void TestAnimalHeader::storeWithoutMarksWritesNothing()
{
    auto record = recordWith(5, {measurement(10, 3800)});
    // Changed behind the record's back: a store without marked records must not touch the file.
    QFile file(animalsDirectory + "/5.bin");
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Offset 68 lies inside the first slot, which starts at 64.
    file.seek(64 + 4);
    file.write("\x11\x22", 2);
    file.close();
    const QByteArray before = fileOf(5);
    // Without the force flag only measurements marked for writing are stored. None are marked, so
    // it returns 0 and the altered bytes survive.
    QCOMPARE(record->updateStoredMeasurements(false), 0);
    QCOMPARE(fileOf(5), before);
}

void TestAnimalHeader::weightAtBirth_data()
{
    QTest::addColumn<std::vector<dataset_t>>("measurements");
    QTest::addColumn<int>("expected");

    // day is a multiple of 86400 and birth is set to day + 10. day + 86399 is still the day of
    // birth, while day + 86400 is the next day and yields -1.
    const uint32_t day = 19000 * 86400u;
    QTest::newRow("last second of the day of birth")
        << std::vector<dataset_t>{measurement(day + 86399, 0, 41000)} << 41000;
    QTest::newRow("first second of the next day") << std::vector<dataset_t>{measurement(day + 86400, 0, 41000)} << -1;
    QTest::newRow("no weight") << std::vector<dataset_t>{measurement(day + 20, 3900, 0)} << -1;
    QTest::newRow("no measurements") << std::vector<dataset_t>{} << -1;
    // The first measurement has weight 0 and is skipped, so 39500 wins over the later 40000.
    QTest::newRow("first weight counts, not the first record")
        << std::vector<dataset_t>{measurement(day + 100, 3900, 0), measurement(day + 200, 0, 39500),
                                  measurement(day + 300, 0, 40000)}
        << 39500;
    // Only the first weighed measurement is judged. It is one day late, so the result is -1 even
    // though later weights exist.
    QTest::newRow("first weight a day late")
        << std::vector<dataset_t>{measurement(day + 86400 + 5, 0, 40000), measurement(day + 3 * 86400, 0, 45000)} << -1;
}

void TestAnimalHeader::weightAtBirth()
{
    QFETCH(std::vector<dataset_t>, measurements);
    QFETCH(int, expected);

    animalHeader_t h = emptyHeader();
    h.dateOfBirth = 19000 * 86400u + 10;
    auto record = recordWith(6, measurements, h);
    // Purging first shows that the query reads the measurements from the file and unloads them
    // again afterwards.
    record->purgeDatasetsInMemory();
    QCOMPARE(record->getWeightAtBirth(), expected);
    QVERIFY(!record->areDatasetsRead());
}

void TestAnimalHeader::worstAssessmentIgnoresRatingClass()
{
    dataset_t older = measurement(10);
    older.respiratoryAssessment = 0;
    older.appearanceAssessment = 9;
    dataset_t newer = measurement(20);
    newer.appearanceAssessment = 2;
    newer.faecesAssessment = 6;
    newer.feedAssessment = 4;
    newer.ratingTemperature = 12;
    auto record = recordWith(7, {older, newer});
    record->purgeDatasetsInMemory();
    // The older measurement's appearance of 9 does not count, so only the newest one is judged.
    // Its highest assessment is 6 (faeces), and ratingTemperature 12 is left out.
    QCOMPARE(record->getWorstAssessment(), uint8_t(6));
    QVERIFY(!record->areDatasetsRead());
}

void TestAnimalHeader::lastValues()
{
    auto record = recordWith(8, {measurement(10, 3800, 40000), measurement(20, 3900, 0), measurement(30, 0, 0)});
    unsigned int timestamp = 99;
    // The getLast queries skip zero values from the end backwards. The weights of 30 and 20 are 0,
    // so 40000 from timestamp 10 is returned; the temperature of 30 is 0, so 3900 from 20 is
    // returned.
    QCOMPARE(record->getLastINT32Value(AnimalHeader::bodyWeight, &timestamp), 40000);
    QCOMPARE(timestamp, 10u);
    QCOMPARE(record->getLastUINT16Value(AnimalHeader::temperature, &timestamp), uint16_t(3900));
    QCOMPARE(timestamp, 20u);
    QCOMPARE(record->getLastUINT32Value(AnimalHeader::timestamp, &timestamp), 30u);
    QCOMPARE(timestamp, 30u);
    // No measurement has a non-zero appearance, so the result is 0 and the timestamp is
    // overwritten with 0, not left at 30.
    QCOMPARE(record->getLastUINT8Value(AnimalHeader::appearanceAssessment, &timestamp), uint8_t(0));
    QCOMPARE(timestamp, 0u);
    unsigned int position = 0;
    QCOMPARE(record->getFirstINT32Value(AnimalHeader::bodyWeight, &timestamp, &position), 40000);
    QCOMPARE(position, 0u);

    StdoutCapture capture;
    // An unknown type returns -1 and prints one message per measurement it tries, three here.
    QCOMPARE(record->getLastINT32Value(1, &timestamp), -1);
    QCOMPARE(capture.take(), typeMessage("extractDatasetINT32Value", 1).repeated(3));
}

void TestAnimalHeader::historyQueriesKeepLoadState()
{
    auto record = recordWith(9, {measurement(10, 3800), measurement(20, 3900), measurement(30, 4000)});
    // Keeps timestamps 20 and 30 (3900 and 4000 are above 3850) and drops 10.
    record->filterDatasetsByUINT16Value(AnimalHeader::temperature, FilterGreater, 3850);
    bool ok = false;
    QCOMPARE(record->lastDataset(&ok).timestamp, 30u);
    unsigned int timestamp = 0;
    QCOMPARE(record->getLastUINT16Value(AnimalHeader::temperature, &timestamp), uint16_t(4000));
    record->getWorstAssessment();
    record->getWeightAtBirth();
    QVERIFY(record->areDatasetsRead());
    // The history queries leave the filtered view as it was: still two measurements, with the
    // cursor still on 30.
    QCOMPARE(record->getNumberOfDatasets(), 2);
    QCOMPARE(record->currentDataset(&ok).timestamp, 30u);

    record->purgeDatasetsInMemory();
    // With the measurements purged the query still finds 4000, and it unloads them again when
    // done.
    QCOMPARE(record->getLastUINT16Value(AnimalHeader::temperature, &timestamp), uint16_t(4000));
    QVERIFY(!record->areDatasetsRead());
}

void TestAnimalHeader::datasetFilters_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<int>("op");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<std::vector<uint32_t>>("kept");

    QTest::newRow("uint16 ==") << "uint16" << int(FilterEqual) << qint64(3900) << std::vector<uint32_t>{20};
    QTest::newRow("uint16 >") << "uint16" << int(FilterGreater) << qint64(3850) << std::vector<uint32_t>{20, 30};
    QTest::newRow("uint16 <") << "uint16" << int(FilterLess) << qint64(3900) << std::vector<uint32_t>{10};
    QTest::newRow("uint16 !=") << "uint16" << int(FilterNotEqual) << qint64(3900) << std::vector<uint32_t>{10, 30};
    // Weights 100, -100 and 200 compared with > -1 keep 10 and 30 only, so the comparison is
    // signed; read unsigned, -100 would pass.
    QTest::newRow("int32 > is signed") << "int32" << int(FilterGreater) << qint64(-1) << std::vector<uint32_t>{10, 30};
    QTest::newRow("int32 <") << "int32" << int(FilterLess) << qint64(0) << std::vector<uint32_t>{20};
    QTest::newRow("uint32 >") << "uint32" << int(FilterGreater) << qint64(15) << std::vector<uint32_t>{20, 30};
    QTest::newRow("uint8 ==") << "uint8" << int(FilterEqual) << qint64(3) << std::vector<uint32_t>{30};
}

void TestAnimalHeader::datasetFilters()
{
    QFETCH(QString, width);
    QFETCH(int, op);
    QFETCH(qint64, value);
    QFETCH(std::vector<uint32_t>, kept);

    dataset_t a = measurement(10, 3800, 100);
    dataset_t b = measurement(20, 3900, -100);
    dataset_t c = measurement(30, 4000, 200);
    c.appearanceAssessment = 3;
    auto record = recordWith(10, {a, b, c});
    bool ok = false;
    // The cursor is put on the last measurement before filtering. The walk below starts at
    // currentDataset and sees the first kept entry, so filtering moves the cursor to the first
    // measurement kept.
    record->lastDataset(&ok);
    if (width == "uint16")
        record->filterDatasetsByUINT16Value(AnimalHeader::temperature, op, uint16_t(value));
    else if (width == "int32")
        record->filterDatasetsByINT32Value(AnimalHeader::bodyWeight, op, int32_t(value));
    else if (width == "uint32")
        record->filterDatasetsByUINT32Value(AnimalHeader::timestamp, op, uint32_t(value));
    else
        record->filterDatasetsByUINT8Value(AnimalHeader::appearanceAssessment, op, uint8_t(value));

    std::vector<uint32_t> seen;
    for (dataset_t d = record->currentDataset(&ok); ok; d = record->nextDataset(&ok))
        seen.push_back(d.timestamp);
    QCOMPARE(seen, kept);
    // A filter narrows the view only; the count of all measurements stays 3 until resetDatasetView
    // restores the view.
    QCOMPARE(record->getNumberOfAllDatasets(), 3);
    record->resetDatasetView();
    QCOMPARE(record->getNumberOfDatasets(), 3);
}

void TestAnimalHeader::unknownFilterOperatorKeepsView()
{
    auto record = recordWith(11, {measurement(10, 1), measurement(20, 2), measurement(30, 3)});
    StdoutCapture capture;
    // FilterContains is not handled for numbers. It prints one line per measurement and removes
    // none.
    record->filterDatasetsByUINT16Value(AnimalHeader::temperature, FilterContains, 2);
    QCOMPARE(capture.take(), QByteArray("Operator not handled: 1\n").repeated(3));
    QCOMPARE(record->getNumberOfDatasets(), 3);
}

void TestAnimalHeader::headerUpdatesReachTheFile()
{
    auto record = recordWith(12, {measurement(10)}, fullHeader());
    animalHeader_t changed = fullHeader();
    changed.visualId = 99;
    // The new visual ID 99 is written big-endian at byte 21 of the file.
    QVERIFY(record->updateAnimalInfo(changed));
    QCOMPARE(AnimalFileBuilder::readBE32(fileOf(12), 21), 99u);
    QVERIFY(record->resetRegistrationNoticePending());
    QVERIFY(!record->getBooleanValue(AnimalHeader::isRegistrationNoticePending));
    // Clearing the pending-notice bit (0x40) from 0x52 leaves 0x12 in the flags byte at 27.
    QCOMPARE(uint8_t(fileOf(12).at(27)), uint8_t(0x12));
    // The measurements are untouched by header writes.
    QCOMPARE(AnimalFileBuilder::readSlot(fileOf(12), 64).timestamp, 10u);
}

void TestAnimalHeader::failedHeaderStoreIsReported()
{
    // Points the store at a subdirectory that does not exist, so every header write fails.
    animalsDirectory = store->path() + QStringLiteral("/missing");
    StdoutCapture capture;
    AnimalHeader record(fullHeader(), 13, false, false);
    // Even when the write fails, the constructor keeps the header in memory and records a negative
    // store result.
    QVERIFY(capture.take().endsWith("AnimalHeader updateStoredHeader error\n"));
    QVERIFY(record.isHeaderRead());
    QVERIFY(record.getLastStoreResult() < 0);

    StdoutCapture second;
    QVERIFY(!record.resetRegistrationNoticePending());
    QVERIFY(second.take().endsWith("resetRegistrationNoticePending updateStoredHeader error\n"));
    // The flag is cleared in memory although the write failed and the call returned false.
    QVERIFY(!record.getBooleanValue(AnimalHeader::isRegistrationNoticePending));
    StdoutCapture third;
    QVERIFY(!record.updateAnimalInfo(emptyHeader()));
    QVERIFY(third.take().endsWith("updateAnimalInfo updateStoredHeader error\n"));
}

void TestAnimalHeader::copyIsDeep()
{
    auto record = recordWith(14, {measurement(10), measurement(20)}, fullHeader());
    // After the copy, purging the original's measurements leaves the copy's two measurements
    // loaded.
    AnimalHeader copy(*record);
    record->purgeDatasetsInMemory();
    QVERIFY(copy.areDatasetsRead());
    QCOMPARE(copy.getNumberOfAllDatasets(), 2);
    QCOMPARE(copy.getUINT32Value(AnimalHeader::visualId), 4711u);
    AnimalHeader assigned(false);
    assigned = copy;
    // Self-assignment must keep the data intact, as the following checks show.
    assigned = assigned;
    QCOMPARE(assigned.getNumberOfAllDatasets(), 2);
    QCOMPARE(assigned.getUINT32Value(AnimalHeader::internalId), 14u);
}

// Run under LeakSanitizer: measurements that the reset forgot instead of freeing fail the test.
void TestAnimalHeader::initialisingFreesTheMeasurements()
{
    auto record = recordWith(15, {measurement(10), measurement(20)}, fullHeader());
    QCOMPARE(record->getNumberOfAllDatasets(), 2);
    // AnimalHeaderInit puts the record back to unread. Both counts drop to 0, and the measurement
    // memory must be released, not only forgotten.
    record->AnimalHeaderInit();
    QVERIFY(!record->isHeaderRead());
    QVERIFY(!record->areDatasetsRead());
    QCOMPARE(record->getNumberOfAllDatasets(), 0);
    QCOMPARE(record->getNumberOfDatasets(), 0);
}

void TestAnimalHeader::datasetDump()
{
    dataset_t d = measurement(0x10, 3850, 0x100);
    d.next = 2;
    d.previous = 0xFFFF;
    d.actualPosition = 1;
    d.mustBeWritten = true;
    // The recording buffer is cleared so only this dump is compared.
    printedText().clear();
    AnimalHeader::printDataset(d, "> ", recordingPrint);
    // Temperature is dumped in decimal, the other value fields as eight hex digits, the links and
    // position as four, and mustBeWritten as true or false.
    QCOMPARE(printedText(), QByteArray("> #########################\n"
                                       "> ##AnimalHeader::printDataset##\n"
                                       "> ########## begin ########\n"
                                       "> #########################\n"
                                       ">     temperature:    3850\n"
                                       ">     timestamp:      0x00000010\n"
                                       ">     apperanceAsse:  0x00000000\n"
                                       ">     faecesAssesst:  0x00000000\n"
                                       ">     feedAssessme:   0x00000000\n"
                                       ">     respiratoryA:   0x00000000\n"
                                       ">     ratingTemper:   0x00000000\n"
                                       ">     bodyWeight:     0x00000100\n"
                                       ">     next:           0x0002\n"
                                       ">     previous:       0xffff\n"
                                       ">     actualPosition: 0x0001\n"
                                       ">     mustBeWritten:  true\n"
                                       "> #######################\n"
                                       "> ########## end ########\n"
                                       "> #######################\n"));
}

void TestAnimalHeader::headerDump()
{
    const AnimalHeader record(fullHeader(), 15, true, false);
    printedText().clear();
    record.printContent(" ", recordingPrint);
    const QList<QByteArray> lines = printedText().split('\n');
    // Splitting at each newline gives 31 parts: 30 printed lines plus the empty part after the
    // last newline.
    QCOMPARE(lines.size(), 31);
    QCOMPARE(lines.at(0), QByteArray(" --------------"));
    QCOMPARE(lines.at(2), QByteArray(" filename of data: 15.dat"));
    QCOMPARE(lines.at(10), QByteArray(" isRegistrationNoticePending: true"));
    QCOMPARE(lines.at(11), QByteArray(" isControl: false"));
    // naisIdMother is dumped in hexadecimal. The check below shows the transponder never appears
    // as its decimal number.
    QCOMPARE(lines.at(22), QByteArray(" naisIdMother: 0xfb0559b9ed78"));
    QCOMPARE(lines.at(27), QByteArray(" headerLength: 64"));
    // Constructed without loading measurements, the dump says "not read" instead of a count.
    QCOMPARE(lines.at(28), QByteArray(" nbOfDatasets: not read"));
    QVERIFY(!printedText().contains("982000123456789"));
}

// A record without measurements travels as its 64-byte header alone.
void TestAnimalHeader::transportTextOfHeaderAlone()
{
    AnimalHeader record(emptyHeader(), 16, false, false);
    // Twice the 16384-byte file size plus one leaves room for the encoded text of any file; the
    // return value gives the text's length.
    QByteArray text(2 * 16384 + 1, '\0');
    const int length = record.convertFileContentToEncoded(text.data(), text.size());
    QCOMPARE(text.left(length), QByteArray("AwQAQAAAACALAAALAAAAAAAAAAAAAAAAAAARAAA="));
}

void TestAnimalHeader::transportTextFailures_data()
{
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QByteArray>("message");

    // Each row returns 0 for its own reason: no file to read, a null buffer with capacity 0, or 20
    // bytes that cannot hold the text of the 64-byte file.
    QTest::newRow("no file") << false << 100 << QByteArray("convertFileContentToEncoded getContentOfFile failed\n");
    QTest::newRow("no buffer") << true << 0 << QByteArray("convertFileContentToEncoded - buffer is invalid\n");
    QTest::newRow("buffer too small")
        << true << 20 << QByteArray("convertFileContentToEncoded - something went wrong; i32_fileContentSize: 64\n");
}

void TestAnimalHeader::transportTextFailures()
{
    QFETCH(bool, withFile);
    QFETCH(int, capacity);
    QFETCH(QByteArray, message);

    // withFile false passes true as the third argument, so the record has no file to read.
    AnimalHeader record(emptyHeader(), 17, !withFile, false);
    QByteArray text(capacity, '\0');
    StdoutCapture capture;
    QCOMPARE(record.convertFileContentToEncoded(capacity > 0 ? text.data() : nullptr, capacity), 0);
    QVERIFY2(capture.take().endsWith(message), message.constData());
}

QTEST_GUILESS_MAIN(TestAnimalHeader)
#include "tst_animalheader.moc"
