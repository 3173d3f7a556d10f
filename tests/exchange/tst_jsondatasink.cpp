/*
 * Tests the export of device animal records to JSON through JsonDataSink. Herd stores animal
 * records, with their measurements, in a temporary animals directory. exportTo writes them,
 * together with the registration lists and device data, into a target directory that init replaces
 * for every test. With useRequestFile set, qv_req.json in the target selects the document version
 * and the ratings time span. The output is compared with golden files or read back as JSON. Most
 * failure tests first place "an earlier export" in the target, then check that a refused, failed
 * or interrupted write leaves it byte for byte and adds no other entry.
 */
#include "device/animalheader.h"
#include "device/filelayer.h"
#include "exchange/jsondatasink.h"
#include "model/deregistrations.h"
#include "model/devicedata.h"
#include "model/runinterruption.h"
#include "support/filecontent.h"

#include <QtTest>

#include <csignal>
#include <cstring>
#include <memory>

#ifdef Q_OS_UNIX
#include "support/filesizelimit.h"
#endif

namespace {

uint deviceSeconds(int year, int month, int day, int hour, int minute, int second)
{
    // Treats the arguments as UTC. For example, 2020-04-01 00:00:00 gives 1585699200.
    return static_cast<uint>(
        QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch());
}

animalHeader_t zeroHeader()
{
    animalHeader_t header;
    // Zeroes the whole header, so every field a test does not set is 0.
    std::memset(&header, 0, sizeof header);
    return header;
}

dataset_t measurement(uint timestamp)
{
    dataset_t dataset;
    std::memset(&dataset, 0, sizeof dataset);
    dataset.timestamp = timestamp;
    return dataset;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be read returns a marker rather than empty bytes. A missing output
    // therefore never equals an empty expectation.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

QByteArray golden(const QString& name)
{
    // QV_SOURCE_DIR is joined to the literal at compile time, so it must expand to a string
    // literal.
    return readAll(QStringLiteral(QV_SOURCE_DIR "/tests/exchange/data/json/") + name);
}

// Device records stored as animal files in a temporary animals directory, as the device read leaves them.
class Herd
{
public:
    // Points the animalsDirectory the records use at this Herd's temporary directory, and clears
    // it again in the destructor.
    Herd() { animalsDirectory = directory.path(); }
    ~Herd() { animalsDirectory.clear(); }

    AnimalHeader* add(const animalHeader_t& header, uint id, const std::vector<dataset_t>& datasets = {})
    {
        // Creates the record for the given id, holds its measurements in memory while each dataset
        // is added, stores them, and then purges the memory. The export has to read the
        // measurements back from the record's file, which for id 1 is 1.bin.
        records.emplace_back(new AnimalHeader(header, id, false, false));
        AnimalHeader* record = records.back().get();
        record->readDataSetsToMemory();
        for (const dataset_t& dataset : datasets)
            record->addNewDataset(dataset, false, true);
        record->updateStoredMeasurements(true);
        record->purgeDatasetsInMemory();
        return record;
    }

    std::vector<AnimalHeader*> list() const
    {
        std::vector<AnimalHeader*> result;
        for (const auto& record : records)
            result.push_back(record.get());
        return result;
    }

    bool isValid() const { return directory.isValid(); }

private:
    QTemporaryDir directory;
    // The unique_ptrs keep each record alive as long as the Herd. list hands out plain pointers to
    // them.
    std::vector<std::unique_ptr<AnimalHeader>> records;
};

// A calf with a weighing on its day of birth and one full measurement, and a cow without measurements.
void addTwoAnimals(Herd& herd)
{
    animalHeader_t calf = zeroHeader();
    calf.gender = 0;
    calf.rfidID = 982000123456789ULL;
    calf.naisId = 276000912345678ULL;
    calf.naisIdMother = 276000987654321ULL;
    calf.dateOfBirth = deviceSeconds(2020, 4, 1, 0, 0, 0);
    calf.visualId = 4711;
    calf.animalType = 1;
    calf.birthType = 1;
    // The flags field is a bit set whose positions are given by AnimalHeader's names.
    calf.flags = 1u << AnimalHeader::isRegistered;
    calf.calvingEase = 2;
    calf.destinationOfCalf = 3;
    calf.breed = 12;
    // The weighing falls on the calf's day of birth, 6 hours after it. Once 1.bin is removed, the
    // export writes weight-at-birth as null.
    dataset_t weighing = measurement(deviceSeconds(2020, 4, 1, 6, 0, 0));
    weighing.bodyWeight = 38500;
    dataset_t check = measurement(deviceSeconds(2020, 4, 2, 8, 30, 15));
    check.temperature = 3890;
    check.ratingTemperature = 2;
    check.appearanceAssessment = 2;
    check.feedAssessment = 4;
    check.respiratoryAssessment = 6;
    check.faecesAssessment = 1;
    herd.add(calf, 1, {weighing, check});

    animalHeader_t cow = zeroHeader();
    cow.gender = 1;
    cow.dateOfBirth = deviceSeconds(2017, 3, 1, 0, 0, 0);
    cow.visualId = 815;
    cow.flags = (1u << AnimalHeader::isPerished) | (1u << AnimalHeader::isRegistrationNoticePending);
    cow.dateOfLastCalving = deviceSeconds(2020, 11, 15, 23, 45, 0);
    cow.lactationNumber = 3;
    cow.reasonOfLeaving = 13;
    herd.add(cow, 2);
}

// Enough measurements for a document of several output blocks; the last animal gets the sex given.
void addLargeHerd(Herd& herd, int lastSex)
{
    // Eight animals with 100 hourly measurements each make 800 ratings. For the valid herd this
    // gives a document above 196608 bytes.
    for (uint id = 1; id <= 8; ++id) {
        animalHeader_t header = zeroHeader();
        header.naisId = 276000000000000ULL + id;
        header.dateOfBirth = deviceSeconds(2020, 4, 1, 0, 0, 0);
        // Only animal 8 takes lastSex. With 3, which the schema refuses (see "sex 3"), the fault
        // comes last, after the earlier animals' text.
        header.gender = static_cast<uint8_t>(id == 8 ? lastSex : 1);
        std::vector<dataset_t> datasets;
        for (uint n = 0; n < 100; ++n) {
            dataset_t dataset = measurement(header.dateOfBirth + n * 3600);
            dataset.temperature = 3900;
            datasets.push_back(dataset);
        }
        herd.add(header, id, datasets);
    }
}

Deregistrations twoLists()
{
    Deregistrations lists;
    lists.addRegistration(DeregistrationEntry(1, 276000912345678ULL));
    // The deregistration entry has national ID 0.
    lists.addDeregistration(DeregistrationEntry(2, 0));
    return lists;
}

DeviceData deviceWith(int maximum)
{
    DeviceData data;
    data.setMaximumNumberOfAnimals(maximum);
    return data;
}

QStringList entriesOf(const QString& path)
{
    // Hidden entries are included and the list is sorted by name. Any leftover file, visible or
    // hidden, breaks the exact comparisons below.
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestJsonDataSink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void writesGoldenDocument_data();
    void writesGoldenDocument();
    void writesEmptyExport();
    void unreadableMeasurementsGiveEmptyRatings();
    void requestTimeSpan_data();
    void requestTimeSpan();
    void schemaRejectsRecord_data();
    void schemaRejectsRecord();
    void invalidRequestWritesNothing_data();
    void invalidRequestWritesNothing();
    void ignoresRequestUnlessAsked();
    void missingTargetDirectory();
    void uncreatableTargetRaises();
    void lateViolationLeavesEarlierFile();
    void failedWriteLeavesEarlierFile_data();
    void failedWriteLeavesEarlierFile();
    void interruptedWriteLeavesEarlierFile_data();
    void interruptedWriteLeavesEarlierFile();

private:
    bool exportTo(const QString& fileName, bool useRequestFile, const Herd& herd, const Deregistrations& lists,
                  const DeviceData& data);

    // Replaced in init before every test function and every data row, so no output or request file
    // is carried over.
    QScopedPointer<QTemporaryDir> target;
};

void TestJsonDataSink::initTestCase()
{
    Q_INIT_RESOURCE(schemas);
}

void TestJsonDataSink::init()
{
    target.reset(new QTemporaryDir());
    QVERIFY(target->isValid());
}

bool TestJsonDataSink::exportTo(const QString& fileName, bool useRequestFile, const Herd& herd,
                                const Deregistrations& lists, const DeviceData& data)
{
    // The sink writes fileName into the current target directory.
    JsonDataSink sink(target->path(), fileName, useRequestFile, nullptr);
    return sink.write(herd.list(), lists, data);
}

void TestJsonDataSink::writesGoldenDocument_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("goldenName");
    // A request without a version, and one with 1.0.0, both give the 0.12.0 document, as does
    // having no request file.
    QTest::newRow("no request file") << QByteArray() << "two-animals-0.12.0.json";
    QTest::newRow("0.12.0") << QByteArray(R"({"version":"0.12.0"})") << "two-animals-0.12.0.json";
    QTest::newRow("1.0.0 capped") << QByteArray(R"({"version":"1.0.0"})") << "two-animals-0.12.0.json";
    QTest::newRow("no version") << QByteArray("{}") << "two-animals-0.12.0.json";
    QTest::newRow("0.11.0") << QByteArray(R"({"version":"0.11.0"})") << "two-animals-0.11.0.json";
    QTest::newRow("0.9.0") << QByteArray(R"({"version":"0.9.0"})") << "two-animals-0.9.0.json";
}

void TestJsonDataSink::writesGoldenDocument()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, goldenName);
    Herd herd;
    QVERIFY(herd.isValid());
    addTwoAnimals(herd);
    // QByteArray() is null, while "{}" is not. Only the first row runs without a request file.
    const bool useRequestFile = !request.isNull();
    if (useRequestFile)
        QVERIFY(writeFile(target->filePath("qv_req.json"), request));

    QVERIFY(exportTo("qv_exp.json", useRequestFile, herd, twoLists(), deviceWith(2000)));
    const QByteArray written = readAll(target->filePath("qv_exp.json"));
    const QByteArray expected = golden(goldenName);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(written, expected);
}

void TestJsonDataSink::writesEmptyExport()
{
    Herd herd;
    // With no records, default lists and default device data, the output must match
    // no-animals.json and be the only entry in the target.
    QVERIFY(exportTo("animals.json", false, herd, Deregistrations(), DeviceData()));
    QCOMPARE(readAll(target->filePath("animals.json")), golden("no-animals.json"));
    QCOMPARE(entriesOf(target->path()), QStringList{"animals.json"});
}

void TestJsonDataSink::unreadableMeasurementsGiveEmptyRatings()
{
    Herd herd;
    addTwoAnimals(herd);
    // The record's measurements were purged from memory in add, so removing 1.bin leaves the sink
    // nothing to read. The export still succeeds, with an empty ratings array and a null
    // weight-at-birth.
    QVERIFY(QFile::remove(QDir(animalsDirectory).filePath("1.bin")));
    QVERIFY(exportTo("animals.json", false, herd, twoLists(), DeviceData()));
    const QJsonDocument document = QJsonDocument::fromJson(readAll(target->filePath("animals.json")));
    const QJsonObject calf = document["animals"][0].toObject();
    QCOMPARE(calf["visualID"].toInt(), 4711);
    QVERIFY(calf["ratings"].isArray());
    QVERIFY(calf["ratings"].toArray().isEmpty());
    QVERIFY(calf["weight-at-birth"].isNull());
}

void TestJsonDataSink::requestTimeSpan_data()
{
    QTest::addColumn<QByteArray>("timespan");
    QTest::addColumn<QStringList>("exported");
    // Measurements at 11:59:59, 12:00:00, 17:59:59 and 18:00:00 local time (+02:00) on 1 April 2020.
    const QString before = "2020-04-01T11:59:59+02:00";
    const QString atStart = "2020-04-01T12:00:00+02:00";
    const QString beforeEnd = "2020-04-01T17:59:59+02:00";
    const QString atEnd = "2020-04-01T18:00:00+02:00";
    // The start is inclusive and the end exclusive. From 12:00:00 to 18:00:00 keeps 12:00:00 and
    // 17:59:59 but drops 18:00:00. Bounds without an offset are read in the same local time as the
    // output.
    QTest::newRow("open") << QByteArray("null") << QStringList{before, atStart, beforeEnd, atEnd};
    QTest::newRow("both bounds") << QByteArray(R"({"start":"2020-04-01T12:00:00","end":"2020-04-01T18:00:00"})")
                                 << QStringList{atStart, beforeEnd};
    QTest::newRow("only start") << QByteArray(R"({"start":"2020-04-01T12:00:00"})")
                                << QStringList{atStart, beforeEnd, atEnd};
    QTest::newRow("only end") << QByteArray(R"({"end":"2020-04-01T18:00:00"})")
                              << QStringList{before, atStart, beforeEnd};
    QTest::newRow("bounds in UTC") << QByteArray(R"({"start":"2020-04-01T10:00:00Z","end":"2020-04-01T16:00:00Z"})")
                                   << QStringList{atStart, beforeEnd};
    // 11:00:00+01:00 equals 12:00:00+02:00, while the end of 17:00:00.5+01:00 is half a second
    // after 18:00:00+02:00, so 18:00:00 is kept.
    QTest::newRow("bounds with another offset")
        << QByteArray(R"({"start":"2020-04-01T11:00:00+01:00","end":"2020-04-01T17:00:00.5+01:00"})")
        << QStringList{atStart, beforeEnd, atEnd};
    // With the start after the end, no rating is exported.
    QTest::newRow("empty span") << QByteArray(R"({"start":"2020-04-01T18:00:00","end":"2020-04-01T12:00:00"})")
                                << QStringList{};
}

void TestJsonDataSink::requestTimeSpan()
{
    QFETCH(QByteArray, timespan);
    QFETCH(QStringList, exported);
    Herd herd;
    animalHeader_t header = zeroHeader();
    header.naisId = 276000000000001ULL;
    header.dateOfBirth = deviceSeconds(2020, 3, 30, 0, 0, 0);
    std::vector<dataset_t> datasets;
    for (const QTime& time : {QTime(11, 59, 59), QTime(12, 0), QTime(17, 59, 59), QTime(18, 0)}) {
        dataset_t dataset = measurement(deviceSeconds(2020, 4, 1, time.hour(), time.minute(), time.second()));
        dataset.temperature = 3900;
        datasets.push_back(dataset);
    }
    herd.add(header, 1, datasets);
    // The request holds only ratingsTimespan. The "open" row sets it to JSON null.
    QVERIFY(writeFile(target->filePath("qv_req.json"), "{\"ratingsTimespan\":" + timespan + "}"));

    QVERIFY(exportTo("qv_exp.json", true, herd, Deregistrations(), DeviceData()));
    const QJsonDocument document = QJsonDocument::fromJson(readAll(target->filePath("qv_exp.json")));
    const QJsonArray ratings = document["animals"][0]["ratings"].toArray();
    QStringList times;
    for (const QJsonValue& rating : ratings)
        times << rating["timestamp"].toString();
    QCOMPARE(times, exported);
}

void TestJsonDataSink::schemaRejectsRecord_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("sex");
    QTest::addColumn<int>("breed");
    QTest::addColumn<quint64>("naisId");
    QTest::addColumn<uint>("internalId");
    QTest::addColumn<bool>("accepted");
    const quint64 nais = 276000000000001ULL;
    QTest::newRow("plain record") << "0.12.0" << 1 << 5 << nais << 1u << true;
    QTest::newRow("plain record 0.11") << "0.11.0" << 1 << 5 << nais << 1u << true;
    QTest::newRow("sex 3") << "0.12.0" << 3 << 5 << nais << 1u << false;
    QTest::newRow("sex 3 at 0.11") << "0.11.0" << 3 << 5 << nais << 1u << false;
    QTest::newRow("breed 1000") << "0.12.0" << 1 << 1000 << nais << 1u << false;
    QTest::newRow("breed 1000 at 0.9") << "0.9.0" << 1 << 1000 << nais << 1u << false;
    QTest::newRow("breed 999") << "0.12.0" << 1 << 999 << nais << 1u << true;
    QTest::newRow("breed 100") << "0.12.0" << 1 << 100 << nais << 1u << true;
    QTest::newRow("breed 100 at 0.11") << "0.11.0" << 1 << 100 << nais << 1u << false;
    QTest::newRow("breed 99 at 0.11") << "0.11.0" << 1 << 99 << nais << 1u << true;
    QTest::newRow("short national ID") << "0.12.0" << 1 << 5 << 999999999999ULL << 1u << false;
    QTest::newRow("short national ID at 0.11") << "0.11.0" << 1 << 5 << 999999999999ULL << 1u << true;
    QTest::newRow("long national ID") << "0.12.0" << 1 << 5 << 1000000000000000ULL << 1u << false;
    QTest::newRow("internal ID 0") << "0.12.0" << 1 << 5 << nais << 0u << false;
    QTest::newRow("internal ID 0 at 0.11") << "0.11.0" << 1 << 5 << nais << 0u << true;
}

void TestJsonDataSink::schemaRejectsRecord()
{
    QFETCH(QString, version);
    QFETCH(int, sex);
    QFETCH(int, breed);
    QFETCH(quint64, naisId);
    QFETCH(uint, internalId);
    QFETCH(bool, accepted);
    Herd herd;
    animalHeader_t header = zeroHeader();
    header.gender = static_cast<uint8_t>(sex);
    header.breed = static_cast<uint16_t>(breed);
    header.naisId = naisId;
    header.dateOfBirth = deviceSeconds(2020, 4, 1, 0, 0, 0);
    // internalId is passed as the record id, which the export writes as the internal ID.
    herd.add(header, internalId);
    QVERIFY(writeFile(target->filePath("qv_req.json"), QString("{\"version\":\"%1\"}").arg(version).toUtf8()));
    // A refused record must leave this file as it is. An accepted one replaces it with a document
    // that starts with the four-space-indented "animals" member.
    const QByteArray earlier("an earlier export");
    QVERIFY(writeFile(target->filePath("qv_exp.json"), earlier));

    QCOMPARE(exportTo("qv_exp.json", true, herd, Deregistrations(), DeviceData()), accepted);
    const QByteArray now = readAll(target->filePath("qv_exp.json"));
    if (accepted)
        QVERIFY(now.startsWith("{\n    \"animals\": [") && now.endsWith("\n}"));
    else
        QCOMPARE(now, earlier);
    // Only the output and the request file may remain, so no temporary file is left behind.
    QCOMPARE(entriesOf(target->path()), (QStringList{"qv_exp.json", "qv_req.json"}));
}

void TestJsonDataSink::invalidRequestWritesNothing_data()
{
    QTest::addColumn<QByteArray>("request");
    // With useRequestFile set, a missing request file fails like an invalid one.
    QTest::newRow("no request file") << QByteArray();
    QTest::newRow("unknown member") << QByteArray(R"({"versions":"0.12.0"})");
    QTest::newRow("30 February") << QByteArray(R"({"ratingsTimespan":{"end":"2021-02-30T00:00:00"}})");
}

void TestJsonDataSink::invalidRequestWritesNothing()
{
    QFETCH(QByteArray, request);
    Herd herd;
    addTwoAnimals(herd);
    if (!request.isNull())
        QVERIFY(writeFile(target->filePath("qv_req.json"), request));
    const QStringList before = entriesOf(target->path());

    // The warning must be emitted. The export must return false, and the directory must stay
    // exactly as it was.
    QTest::ignoreMessage(QtWarningMsg, "Request file could not be loaded.");
    QVERIFY(!exportTo("qv_exp.json", true, herd, twoLists(), DeviceData()));
    QCOMPARE(entriesOf(target->path()), before);
}

void TestJsonDataSink::ignoresRequestUnlessAsked()
{
    Herd herd;
    addTwoAnimals(herd);
    // This request asks for 0.9.0 and a 2030 start that would drop every rating. The output still
    // matches the 0.12.0 golden file, so the request file is not read.
    QVERIFY(writeFile(target->filePath("qv_req.json"),
                      R"({"version":"0.9.0","ratingsTimespan":{"start":"2030-01-01T00:00:00"}})"));
    QVERIFY(exportTo("qv_exp.json", false, herd, twoLists(), deviceWith(2000)));
    QCOMPARE(readAll(target->filePath("qv_exp.json")), golden("two-animals-0.12.0.json"));
}

void TestJsonDataSink::missingTargetDirectory()
{
    Herd herd;
    addTwoAnimals(herd);
    const QString missing = target->filePath("missing");
    JsonDataSink sink(missing, "animals.json", false, nullptr);
    // This message has one space before "does", unlike the import's.
    QTest::ignoreMessage(QtWarningMsg, QString("Target directory \"%1\" does not exist.").arg(missing).toUtf8());
    QVERIFY(!sink.write(herd.list(), twoLists(), DeviceData()));
    // The missing directory is not created.
    QVERIFY(!QFileInfo::exists(missing));
}

void TestJsonDataSink::uncreatableTargetRaises()
{
    Herd herd;
    addTwoAnimals(herd);
    // A directory named animals.json stands where the file would go, so the file cannot be
    // created.
    QVERIFY(QDir(target->path()).mkdir("animals.json"));
    JsonDataSink sink(target->path(), "animals.json", false, nullptr);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not create file .*animals.json"));
    try {
        // The "Could not create file" warning comes first, then the sink throws a
        // std::runtime_error with the assertion text. The directory is still there afterwards, and
        // nothing else was added.
        sink.write(herd.list(), twoLists(), DeviceData());
        QFAIL("no exception for a target that cannot be created");
    } catch (const std::runtime_error& error) {
        QVERIFY2(QByteArray(error.what()).startsWith("assertion failed: fp_ != 0"), error.what());
    }
    QVERIFY(QFileInfo(target->filePath("animals.json")).isDir());
    QCOMPARE(entriesOf(target->path()), QStringList{"animals.json"});
}

void TestJsonDataSink::lateViolationLeavesEarlierFile()
{
    Herd herd;
    // The eighth animal's sex 3 is refused only after the seven earlier animals have produced
    // their text. The earlier file must still survive.
    addLargeHerd(herd, 3);
    const QByteArray earlier("an earlier export");
    QVERIFY(writeFile(target->filePath("animals.json"), earlier));
    QVERIFY(!exportTo("animals.json", false, herd, Deregistrations(), DeviceData()));
    QCOMPARE(readAll(target->filePath("animals.json")), earlier);
    QCOMPARE(entriesOf(target->path()), QStringList{"animals.json"});

    // The same herd without the fault is large enough for the violation above to come after several blocks.
    Herd valid;
    addLargeHerd(valid, 1);
    QVERIFY(exportTo("animals.json", false, valid, Deregistrations(), DeviceData()));
    // 3 * 65536 is 196608 bytes. The document of the valid herd is larger than that.
    QVERIFY(QFileInfo(target->filePath("animals.json")).size() > 3 * 65536);
}

void TestJsonDataSink::failedWriteLeavesEarlierFile_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<int>("limit");
    // 200 bytes is less than the two-animal document. 100000 falls between the first and the
    // second 65536-byte block, and 65536 fits exactly one block.
    QTest::newRow("short write of the only block") << false << 200;
    QTest::newRow("nothing can be written") << false << 0;
    QTest::newRow("short write of a middle block") << true << 100000;
    QTest::newRow("exactly the first block fits") << true << 65536;
}

void TestJsonDataSink::failedWriteLeavesEarlierFile()
{
#ifdef Q_OS_UNIX
    QFETCH(bool, large);
    QFETCH(int, limit);
    Herd herd;
    if (large)
        addLargeHerd(herd, 1);
    else
        addTwoAnimals(herd);
    const QByteArray earlier("an earlier export");
    QVERIFY(writeFile(target->filePath("animals.json"), earlier));
    // written starts as true, so the check after the block shows that exportTo returned false.
    bool written = true;
    {
        // sizeLimit lives only inside the braces, so the earlier file is read back and the entries
        // listed after its lifetime ends.
        FileSizeLimit sizeLimit(static_cast<rlim_t>(limit));
        QVERIFY(sizeLimit.isActive());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not write file .*animals.json"));
        written = exportTo("animals.json", false, herd, twoLists(), DeviceData());
    }
    QVERIFY(!written);
    QCOMPARE(readAll(target->filePath("animals.json")), earlier);
    QCOMPARE(entriesOf(target->path()), QStringList{"animals.json"});
#else
    QSKIP("needs a file size limit");
#endif
}

void TestJsonDataSink::interruptedWriteLeavesEarlierFile_data()
{
    QTest::addColumn<bool>("withAnimals");
    QTest::newRow("before an animal") << true;
    // Without animals the first check comes when the text goes to the file.
    QTest::newRow("before a block of text") << false;
}

void TestJsonDataSink::interruptedWriteLeavesEarlierFile()
{
    QFETCH(bool, withAnimals);
    Herd herd;
    if (withAnimals)
        addTwoAnimals(herd);
    const QByteArray earlier("an earlier export");
    QVERIFY(writeFile(target->filePath("animals.json"), earlier));
    // A SIGINT is recorded before the export starts. The next check point then throws
    // RunInterruption::Interrupted.
    RunInterruption::record(SIGINT);
    QVERIFY_EXCEPTION_THROWN(exportTo("animals.json", false, herd, twoLists(), DeviceData()),
                             RunInterruption::Interrupted);
    // Clears the recorded signal, so tests that run later are not interrupted.
    RunInterruption::reset();
    QCOMPARE(readAll(target->filePath("animals.json")), earlier);
    QCOMPARE(entriesOf(target->path()), QStringList{"animals.json"});
}

QTEST_GUILESS_MAIN(TestJsonDataSink)
#include "tst_jsondatasink.moc"
