/*
 * Tests MockDataSource, which creates animal records and writes one .bin file per animal into the
 * global animalsDirectory. The checks cover identifiers, file sizes, ranges of the generated
 * values, temperature classes, a JSON export through JsonDataSink that must pass the export
 * schema, output that is the same on every run, and the handling of measurements beyond the
 * per-animal store limit. init points animalsDirectory at a fresh temporary directory and cleanup
 * clears it, so each test's files stay in its own directory. Two checks predict generated values
 * by replaying the generator's recurrence from seed 1.
 */
#include "device/animalheader.h"
#include "device/filelayer.h"
#include "exchange/jsondatasink.h"
#include "exchange/mockdatasource.h"
#include "model/deregistrations.h"
#include "model/devicedata.h"
#include "model/jsontools.h"

#include "support/stdoutcapture.h"

#include <QtTest>

namespace {

// The birth dates the checks expect lie in the range from firstBirthDate up to, but not including,
// firstBirthDate plus birthDateSpread.
const uint firstBirthDate = 1585699200u;
const uint birthDateSpread = 15778463u;

// Returns an empty array when the file cannot be opened, which the size check in
// sameOutputEveryRun then catches.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Runs the mock in an animals directory of its own and exports it as the mock action does.
QByteArray mockExport(uint animals, uint ratings, uint offset)
{
    // A local directory that is removed when the function returns, so two calls share no animal
    // files.
    QTemporaryDir work;
    animalsDirectory = work.path();
    const QString targetDir = work.filePath("target");
    QDir().mkpath(targetDir);
    MockDataSource mock(animals, ratings, offset, nullptr);
    JsonDataSink sink(targetDir, "qv_mock.json", false, nullptr);
    const bool written = sink.write(mock.getAnimals(), Deregistrations(), DeviceData());
    animalsDirectory.clear();
    // A failed write also yields an empty array.
    return written ? readAll(targetDir + "/qv_mock.json") : QByteArray();
}

} // namespace

class TestMockDataSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void createsRecords_data();
    void createsRecords();
    void generatedValuesStayInRange();
    void temperatureClass_data();
    void temperatureClass();
    void exportValidatesAgainstShippedSchema();
    void sameOutputEveryRun();
    void fullStoreReportedOncePerAnimal();

private:
    QScopedPointer<QTemporaryDir> work;
};

void TestMockDataSource::initTestCase()
{
    Q_INIT_RESOURCE(schemas);
}

void TestMockDataSource::init()
{
    work.reset(new QTemporaryDir());
    QVERIFY(work->isValid());
    // MockDataSource writes its files under this global; createsRecords counts them there.
    animalsDirectory = work->path();
}

void TestMockDataSource::cleanup()
{
    animalsDirectory.clear();
}

void TestMockDataSource::createsRecords_data()
{
    QTest::addColumn<uint>("animals");
    QTest::addColumn<uint>("ratings");
    QTest::addColumn<uint>("offset");
    QTest::addColumn<int>("datasetsEach");
    // Zero or one rating both give one dataset, the one made at birth; n ratings give n datasets.
    QTest::newRow("no animals") << 0u << 100u << 0u << 0;
    QTest::newRow("ratings 0") << 3u << 0u << 0u << 1;
    QTest::newRow("ratings 1") << 3u << 1u << 0u << 1;
    QTest::newRow("ratings 2") << 2u << 2u << 0u << 2;
    // The offset shifts both identifiers: the third animal gets firstIdentifier + 10 + 2.
    QTest::newRow("offset 10") << 3u << 5u << 10u << 5;
    // Asking for 600 ratings leaves the store at its maximum number of datasets.
    QTest::newRow("beyond the store's limit") << 1u << 600u << 0u << int(AnimalHeader::maxNumberOfDatasets);
}

void TestMockDataSource::createsRecords()
{
    QFETCH(uint, animals);
    QFETCH(uint, ratings);
    QFETCH(uint, offset);
    QFETCH(int, datasetsEach);

    MockDataSource mock(animals, ratings, offset, nullptr);
    const std::vector<AnimalHeader*> records = mock.getAnimals();
    QCOMPARE(records.size(), size_t(animals));
    // The directory must hold exactly one file per animal and nothing else.
    QStringList files = QDir(work->path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), int(animals));
    for (uint i = 1; i <= animals; ++i) {
        AnimalHeader* record = records[i - 1];
        QCOMPARE(record->getUINT32Value(AnimalHeader::internalId), i);
        QCOMPARE(record->getUINT32Value(AnimalHeader::visualId), i);
        QCOMPARE(quint64(record->getUINT64Value(AnimalHeader::rfid)),
                 MockDataSource::firstIdentifier + offset + (i - 1));
        QCOMPARE(quint64(record->getUINT64Value(AnimalHeader::naisId)),
                 MockDataSource::firstIdentifier + offset + (i - 1));
        QVERIFY(files.contains(QString("%1.bin").arg(i)));
        // Each file is 16384 bytes whatever the rating count, from none up to the capped 600.
        QCOMPARE(QFileInfo(work->filePath(QString("%1.bin").arg(i))).size(), qint64(16384));

        // What the file holds, not only what the record keeps in memory.
        AnimalHeader reread(record->getAnimalInfo(), i, true, false);
        reread.readDataSetsToMemory();
        QCOMPARE(reread.getNumberOfDatasets(), datasetsEach);
        bool ok = false;
        // The first dataset is the birth record: its timestamp is the date of birth, its weight
        // lies in 35000 to 44999, and both temperatures are zero.
        const dataset_t birth = reread.firstDataset(&ok);
        QVERIFY(ok);
        QCOMPARE(birth.timestamp, record->getUINT32Value(AnimalHeader::dateOfBirth));
        QVERIFY(birth.bodyWeight >= 35000 && birth.bodyWeight <= 44999);
        QCOMPARE(int(birth.temperature), 0);
        QCOMPARE(int(birth.ratingTemperature), 0);
    }
}

void TestMockDataSource::generatedValuesStayInRange()
{
    QSet<uint> birthOffsets;
    // Collects every birth offset the generator can produce: each draw, from 0 to 32767, times
    // 500, modulo the spread.
    for (uint r = 0; r <= 32767; ++r)
        birthOffsets.insert(r * 500 % birthDateSpread);
    MockDataSource mock(20, 100, 0, nullptr);
    for (AnimalHeader* record : mock.getAnimals()) {
        const animalHeader_t header = record->getAnimalInfo();
        QVERIFY(header.dateOfBirth >= firstBirthDate && header.dateOfBirth < firstBirthDate + birthDateSpread);
        QVERIFY(birthOffsets.contains(header.dateOfBirth - firstBirthDate));
        QVERIFY(header.gender < 3);
        QVERIFY(header.animalType < 3);
        QVERIFY(header.birthType < 2);
        QVERIFY(header.calvingEase < 5);
        QVERIFY(header.destinationOfCalf < 6);
        QVERIFY(header.breed < 7);
        QVERIFY(header.reasonOfLeaving < 14);
        // Only the isRegistered flag is set.
        QCOMPARE(int(header.flags), 1 << AnimalHeader::isRegistered);
        QCOMPARE(header.location + header.group + header.timestampAlarm + header.timestampWatch
                     + header.dateOfLastCalving + header.lactationNumber,
                 0u);
        QCOMPARE(header.naisIdMother, quint64(0));

        record->readDataSetsToMemory();
        QCOMPARE(record->getNumberOfDatasets(), 100);
        bool ok = false;
        dataset_t previous = record->firstDataset(&ok);
        int further = 0;
        // Counts the datasets after the first; 99 further ones plus the birth dataset make the
        // requested 100.
        for (dataset_t dataset = record->nextDataset(&ok); ok; dataset = record->nextDataset(&ok), ++further) {
            const uint step = dataset.timestamp - previous.timestamp;
            // Consecutive measurements are one, two or three hours apart.
            QVERIFY2(step == 3600 || step == 7200 || step == 10800, qPrintable(QString::number(step)));
            for (uint8_t assessment : {dataset.appearanceAssessment, dataset.feedAssessment, dataset.faecesAssessment,
                                       dataset.respiratoryAssessment})
                QVERIFY(assessment == 2 || assessment == 4 || assessment == 6);
            QVERIFY(dataset.temperature >= 3750 && dataset.temperature <= 4149);
            QCOMPARE(int(dataset.ratingTemperature), MockDataSource::temperatureClass(dataset.temperature));
            // Only the birth dataset carries a body weight.
            QCOMPARE(dataset.bodyWeight, 0);
            previous = dataset;
        }
        QCOMPARE(further, 99);
    }
}

void TestMockDataSource::temperatureClass_data()
{
    QTest::addColumn<int>("temperature");
    QTest::addColumn<int>("expected");
    // The rows pin the edges: 3599 gives 8, 3600 to 3900 give 2, 3901 to 4050 give 4, and 4051 to
    // 4149 give 6.
    QTest::newRow("3599") << 3599 << 8;
    QTest::newRow("3600") << 3600 << 2;
    QTest::newRow("3900") << 3900 << 2;
    QTest::newRow("3901") << 3901 << 4;
    QTest::newRow("4050") << 4050 << 4;
    QTest::newRow("4051") << 4051 << 6;
    QTest::newRow("4149") << 4149 << 6;
}

void TestMockDataSource::temperatureClass()
{
    QFETCH(int, temperature);
    QFETCH(int, expected);
    QCOMPARE(MockDataSource::temperatureClass(temperature), expected);
}

void TestMockDataSource::exportValidatesAgainstShippedSchema()
{
    const QString targetDir = work->filePath("target");
    QVERIFY(QDir().mkpath(targetDir));
    MockDataSource mock(30, 40, 7, nullptr);
    JsonDataSink sink(targetDir, "qv_mock.json", false, nullptr);
    QVERIFY(sink.write(mock.getAnimals(), Deregistrations(), DeviceData()));

    rapidjson::Document document;
    const QString path = targetDir + "/qv_mock.json";
    // Loads the export and checks it against qv_schema_exp from the registered resource;
    // encodeName turns the path into the local 8-bit encoding the loader expects.
    QVERIFY(JsonTools::loadValidated(QFile::encodeName(path).toStdString(), "qv_schema_exp", document));
    QCOMPARE(document["animals"].Size(), rapidjson::SizeType(30));
    QCOMPARE(document["animals"][0]["ratings"].Size(), rapidjson::SizeType(40));
    // The last animal's identifier is firstIdentifier + offset 7 + index 29.
    QCOMPARE(document["animals"][29]["animal-id"].GetUint64(), MockDataSource::firstIdentifier + 7 + 29);
    QCOMPARE(QByteArray(document["version"].GetString()), QByteArray("0.12.0"));
}

void TestMockDataSource::sameOutputEveryRun()
{
    // Two separate runs with the same arguments must give identical bytes, and a different offset
    // must change the result.
    const QByteArray first = mockExport(12, 30, 0);
    const QByteArray second = mockExport(12, 30, 0);
    // Guards against two empty results comparing equal.
    QVERIFY(first.size() > 1000);
    QCOMPARE(second, first);
    QVERIFY(mockExport(12, 30, 1) != first);
}

// The measurements beyond the store's limit are drawn but not offered: one message per animal, and the animals
// after a full one are the same as when every refused measurement was offered.
void TestMockDataSource::fullStoreReportedOncePerAnimal()
{
    const uint ratings = 5000;
    // Captures standard output while the constructor runs.
    StdoutCapture capture;
    MockDataSource mock(3, ratings, 0, nullptr);
    const QByteArray printed = capture.take();
    // Each animal refuses thousands of measurements, yet prints the message exactly once.
    QCOMPARE(printed, QByteArray(" !!!!maximum number of datasets reached!!!!\n").repeated(3));

    // The generator's sequence: 9 draws per animal and 6 per further measurement, refused ones included.
    quint32 state = 1;
    // Replays the recurrence from seed 1; each call yields a value from 0 to 32767.
    const auto draw = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state / 65536u) % 32768u);
    };
    // Skips the first animal's draws: 9 + 6 × 4999 = 29003. The next draw is the one the second
    // animal's birth date comes from.
    for (uint n = 0; n < 9 + 6 * (ratings - 1); ++n)
        draw();
    const uint secondBirth = 1585699200u + static_cast<uint>((draw() * 500) % 15778463);
    AnimalHeader* second = mock.getAnimals().at(1);
    QCOMPARE(second->getUINT32Value(AnimalHeader::dateOfBirth), secondBirth);
    second->readDataSetsToMemory();
    // The second animal's store is also full, at the maximum number of datasets.
    QCOMPARE(second->getNumberOfDatasets(), int(AnimalHeader::maxNumberOfDatasets));
}

QTEST_GUILESS_MAIN(TestMockDataSource)
#include "tst_mockdatasource.moc"
