// The animal file as the record reads and writes it: slots, links and reading order, header revisions and
// lengths, the 582-slot limit, damaged chains, the reader's validity rules and the transport round trip.

#include "device/animalfile.h"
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
#include <vector>

using Slot = AnimalFileBuilder::Slot;
using Timestamps = std::vector<uint32_t>;
// Registers the timestamp list with Qt's meta-type system so that it can be a QTest data column
// and be read back with QFETCH.
Q_DECLARE_METATYPE(Timestamps)

namespace {

// Link value that ends the chain: the oldest record's previous and the newest record's next hold
// it, as in the four-record example below.
const uint16_t noLink = 0xFFFF;

// Zero-fills the whole record, so its links, marks and every other field start at 0 and only the
// timestamp and body weight vary between calls.
dataset_t measurement(uint32_t timestamp, int32_t weight = 0)
{
    dataset_t d;
    memset(&d, 0, sizeof d);
    d.timestamp = timestamp;
    d.bodyWeight = weight;
    return d;
}

// An all-zero header. Tests pass it when they need a fresh record that has no header values of its
// own.
animalHeader_t emptyHeader()
{
    animalHeader_t h;
    memset(&h, 0, sizeof h);
    return h;
}

// Reads the stored file of an animal by its id. A missing or unreadable file gives an empty array,
// so a comparison against expected bytes fails instead of throwing.
QByteArray fileOf(uint32_t animalId)
{
    QFile file(animalsDirectory + QStringLiteral("/%1.bin").arg(animalId));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A record as the herd store builds it from a stored file: header only, nothing written.
std::unique_ptr<AnimalHeader> restoredRecord(uint32_t animalId)
{
    // Reads the file from disk each time, so the record sees what is stored and not what another
    // record object holds in memory.
    const QByteArray bytes = fileOf(animalId);
    return std::make_unique<AnimalHeader>(bytes.constData(), bytes.size(), animalId, false, true, false);
}

// Walks the record with firstDataset and nextDataset until ok turns false. An empty record gives
// an empty list because the first call already fails.
Timestamps timestampsInViewOrder(AnimalHeader& record)
{
    Timestamps result;
    bool ok = false;
    for (dataset_t d = record.firstDataset(&ok); ok; d = record.nextDataset(&ok))
        result.push_back(d.timestamp);
    return result;
}

// Builds a separate record from the stored file and loads its measurements. Comparing its order
// with an expected list shows what the file itself encodes.
Timestamps readBack(uint32_t animalId)
{
    auto record = restoredRecord(animalId);
    record->readDataSetsToMemory();
    return timestampsInViewOrder(*record);
}

// The used prefix: with neither encoding nor compression the transport text is the prefix itself.
QByteArray usedPrefixOf(AnimalHeader& record)
{
    // The encoding and compression types are process-wide settings, so they are saved here and
    // restored after the call; otherwise the rows of the transport tests would run with NONE.
    const int savedEncoding = getEncodingType();
    const int savedCompression = getCompressionType();
    setEncodingType(ENCODING_NONE);
    setCompressionType(COMPRESSION_NONE);
    // Twice the file size plus one leaves room for the converter's output. The returned length
    // cuts the text back to the bytes actually produced.
    QByteArray text(2 * AnimalFileBuilder::fileSize + 1, '\0');
    const int length = record.convertFileContentToEncoded(text.data(), text.size());
    setEncodingType(savedEncoding);
    setCompressionType(savedCompression);
    return text.left(length);
}

// Timestamps first, first+60, ... for count records; ascending(3) gives 1000, 1060, 1120. They are
// strictly increasing, so slot order and time order agree.
Timestamps ascending(int count, uint32_t first = 1000)
{
    Timestamps result;
    for (int i = 0; i < count; ++i)
        result.push_back(first + uint32_t(i) * 60);
    return result;
}

// Every slot of a file this program wrote: slot i linked to its neighbours, everything behind the records zero.
void verifyWellFormed(const QByteArray& file, int records)
{
    // A written file always has the full fixed size, revision byte 4 at offset 0 and header length
    // 64 as a big-endian value at offset 1.
    QCOMPARE(file.size(), AnimalFileBuilder::fileSize);
    QCOMPARE(uint8_t(file.at(0)), uint8_t(4));
    QCOMPARE(AnimalFileBuilder::readBE16(file, 1), uint16_t(64));
    for (int i = 0; i < records; ++i) {
        const Slot s = AnimalFileBuilder::readSlot(file, 64 + 28 * i);
        // A slot whose next and previous are both 0 counts as unused. Any used slot has a nonzero
        // link; a lone record, for example, holds noLink in both fields.
        QVERIFY2(s.next != 0 || s.previous != 0, qPrintable(QStringLiteral("slot %1 unused").arg(i)));
    }
    // With 3 records the used part ends at 64 + 84 = 148. Every byte from there to the end of the
    // file must be zero.
    const int end = 64 + 28 * records;
    QCOMPARE(file.mid(end), QByteArray(file.size() - end, '\0'));
}

} // namespace

// Each test function writes animal files under ids of its own and reads them back through
// AnimalHeader, AnimalFile::parseChain and the transport text functions.
class TestAnimalFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fourRecordExampleSlotsAndOrder();
    void chainReadOrder_data();
    void chainReadOrder();
    void damagedChainIsRelinkedWhenStored_data();
    void damagedChainIsRelinkedWhenStored();
    void equalTimestampGoesAfterAndOldestGoesFirst();
    void headerRevisions_data();
    void headerRevisions();
    void locationKeepsLowByte();
    void migration_data();
    void migration();
    void measurementsAddedToUnmigratedFileLandInNewLayout();
    void fullStoreOf582Records();
    void readerValidity_data();
    void readerValidity();
    void measurementsNotLoaded_data();
    void measurementsNotLoaded();
    void failedMeasurementWriteKeepsMarks();
    void measurementsAddedToShortFileAreStored();
    void transportRoundTripIsByteIdentical_data();
    void transportRoundTripIsByteIdentical();
    void transportedOldLayoutIsStoredInNewLayout();
    void failedStoreOfDeviceTextKeepsMeasurements();
    void deviceTextThatDoesNotDecodeIsInvalid_data();
    void deviceTextThatDoesNotDecodeIsInvalid();

private:
    // The store directory of the current test function. init creates it and cleanup destroys it.
    std::unique_ptr<AnimalStoreDirectory> store;
};

void TestAnimalFile::initTestCase()
{
    // As in the program: the file layer's debug messages stay hidden.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n"));
}

// A new AnimalStoreDirectory for each test function. An invalid one stops the test before any file
// is written.
void TestAnimalFile::init()
{
    store = std::make_unique<AnimalStoreDirectory>();
    QVERIFY(store->isValid());
}

// Resetting destroys the directory object before the next init replaces it.
void TestAnimalFile::cleanup()
{
    store.reset();
}

void TestAnimalFile::fourRecordExampleSlotsAndOrder()
{
    // Building a record from a header writes its file, which fileOf(1) reads below.
    // getLastStoreResult reports whether that write succeeded.
    AnimalHeader record(emptyHeader(), 1, false, false);
    QVERIFY(record.getLastStoreResult() == FileResult::Ok);
    QCOMPARE(record.deleteAllDatasets(), 0);
    // Records go into slots in the order they are added (100, 300, 200, 50). Only the links put
    // them into time order.
    for (uint32_t t : {100u, 300u, 200u, 50u})
        QVERIFY(record.addNewDataset(measurement(t), false, false) >= 0);
    // Writes the four records. The expected table below reads slot 3 (50) -> slot 0 (100) -> slot
    // 2 (200) -> slot 1 (300) through the next links.
    QCOMPARE(record.updateStoredMeasurements(true), 0);

    const QByteArray file = fileOf(1);
    const struct
    {
        uint32_t timestamp;
        uint16_t next, previous;
    } expected[] = {{100, 2, 3}, {300, noLink, 2}, {200, 1, 0}, {50, 0, noLink}};
    for (int slot = 0; slot < 4; ++slot) {
        const Slot s = AnimalFileBuilder::readSlot(file, 64 + 28 * slot);
        QCOMPARE(s.timestamp, expected[slot].timestamp);
        QCOMPARE(s.next, expected[slot].next);
        QCOMPARE(s.previous, expected[slot].previous);
    }
    // Four slots end at 64 + 4 * 28 = 176. The remaining 16384 - 176 bytes of the file stay zero.
    QCOMPARE(file.mid(64 + 4 * 28), QByteArray(file.size() - 176, '\0'));
    QCOMPARE(readBack(1), Timestamps({50, 100, 200, 300}));
    // The used prefix is exactly the header plus the four slots, which is the first 176 bytes of
    // the stored file.
    QCOMPARE(usedPrefixOf(record), file.left(176));
}

void TestAnimalFile::chainReadOrder_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Timestamps>("expected");
    QTest::addColumn<QByteArray>("message");

    // An all-zero dataset area holds no records, so the reader gives an empty list.
    QTest::newRow("empty store") << AnimalFileBuilder().bytes() << Timestamps() << QByteArray();
    QTest::newRow("one record") << AnimalFileBuilder().orderedChain({7}).bytes() << Timestamps({7}) << QByteArray();
    QTest::newRow("four-record example") << AnimalFileBuilder()
                                                .slot(0, AnimalFileBuilder::measurement(100, 2, 3))
                                                .slot(1, AnimalFileBuilder::measurement(300, noLink, 2))
                                                .slot(2, AnimalFileBuilder::measurement(200, 1, 0))
                                                .slot(3, AnimalFileBuilder::measurement(50, 0, noLink))
                                                .bytes()
                                         << Timestamps({50, 100, 200, 300}) << QByteArray();
    // Slot 2's previous points back to slot 1 and closes a loop. The reader still gives each
    // record once, in time order.
    QTest::newRow("backward cycle") << AnimalFileBuilder()
                                           .slot(0, AnimalFileBuilder::measurement(30, noLink, 1))
                                           .slot(1, AnimalFileBuilder::measurement(20, 0, 2))
                                           .slot(2, AnimalFileBuilder::measurement(10, 1, 1))
                                           .bytes()
                                    << Timestamps({10, 20, 30}) << QByteArray();
    // Slot 2's next points back to slot 1. The expected list holds each timestamp once, so the
    // walk ends at the loop.
    QTest::newRow("forward cycle") << AnimalFileBuilder()
                                          .slot(0, AnimalFileBuilder::measurement(10, 1, noLink))
                                          .slot(1, AnimalFileBuilder::measurement(20, 2, 0))
                                          .slot(2, AnimalFileBuilder::measurement(30, 1, 1))
                                          .bytes()
                                   << Timestamps({10, 20, 30}) << QByteArray();
    // Slot 1 links forward to slot 0, the record without a previous. This row expects only the
    // anchor's timestamp.
    QTest::newRow("forward link back to the anchor") << AnimalFileBuilder()
                                                            .slot(0, AnimalFileBuilder::measurement(10, 1, noLink))
                                                            .slot(1, AnimalFileBuilder::measurement(20, 0, 0))
                                                            .bytes()
                                                     << Timestamps({10}) << QByteArray();
    // Links 600 and 5000 lie past the 582 slots. Only the record in slot 0 is read.
    QTest::newRow("far links in both directions")
        << AnimalFileBuilder().slot(0, AnimalFileBuilder::measurement(10, 600, 5000)).bytes() << Timestamps({10})
        << QByteArray();
    // Writes 582 into the last slot (offset 64 + 28 * 581), which points one past slot 581. All
    // 582 records are still read, in order.
    QTest::newRow("link to slot 582")
        << AnimalFileBuilder().orderedChain(ascending(582)).be16(64 + 28 * 581, 582).bytes() << ascending(582)
        << QByteArray();
    // Slots 3 and 4 are all zero. The links into them give no records beyond slot 0.
    QTest::newRow("links to unused slots")
        << AnimalFileBuilder().slot(0, AnimalFileBuilder::measurement(10, 3, 4)).bytes() << Timestamps({10})
        << QByteArray();
    // The file is cut to 64 + 56 bytes. Slot 5 starts at 5 * 28 = 140 in the dataset area and 140
    // + 28 > 56, so the reader prints the overrun and keeps slot 0.
    QTest::newRow("link past the end of a short file")
        << AnimalFileBuilder().slot(0, AnimalFileBuilder::measurement(10, 5, noLink)).resize(64 + 2 * 28).bytes()
        << Timestamps({10}) << QByteArray("offset+lenDataset(140+28) exeeds maxArrayLen(56)\n");
    // Revision 0 uses 16-byte slots. The same links as in the four-record example give the same
    // order.
    QTest::newRow("revision 0 slots") << AnimalFileBuilder(0)
                                             .slot(0, AnimalFileBuilder::measurement(100, 2, 3))
                                             .slot(1, AnimalFileBuilder::measurement(300, noLink, 2))
                                             .slot(2, AnimalFileBuilder::measurement(200, 1, 0))
                                             .slot(3, AnimalFileBuilder::measurement(50, 0, noLink))
                                             .bytes()
                                      << Timestamps({50, 100, 200, 300}) << QByteArray();
    // Slots start at the header length, here 70, and not at 64.
    QTest::newRow("header length 70") << AnimalFileBuilder(4, 70).orderedChain({5, 6}).bytes() << Timestamps({5, 6})
                                      << QByteArray();
}

void TestAnimalFile::chainReadOrder()
{
    QFETCH(QByteArray, file);
    QFETCH(Timestamps, expected);
    QFETCH(QByteArray, message);

    // The test bytes go straight to disk so that the record reads them as a stored file.
    QFile out(animalsDirectory + "/3.bin");
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    out.close();
    auto record = restoredRecord(3);
    QVERIFY(record->isHeaderRead());
    // Captures what the reader prints to stdout. Rows that expect a message check for it; rows
    // with an empty message accept any output.
    StdoutCapture capture;
    record->readDataSetsToMemory();
    const QByteArray printed = capture.take();
    QVERIFY(record->areDatasetsRead());
    QCOMPARE(timestampsInViewOrder(*record), expected);
    if (!message.isEmpty())
        QVERIFY2(printed.contains(message), printed.constData());

    // The pure chain parser gives the same records over the bare dataset area.
    const int headerLength = AnimalFileBuilder::readBE16(file, 1);
    // parseChain allocates each record it returns. The loop below deletes them after comparing.
    std::vector<dataset_t*> records;
    // The dataset area starts at the header length read from offset 1. The slot size follows the
    // revision byte: 16 bytes for revision 0, 28 otherwise.
    AnimalFile::parseChain(reinterpret_cast<const uint8_t*>(file.constData()) + headerLength,
                           uint32_t(file.size() - headerLength), file.at(0) == 0 ? 16 : 28, records);
    QCOMPARE(records.size(), expected.size());
    for (size_t i = 0; i < records.size(); ++i) {
        QCOMPARE(records[i]->timestamp, expected[i]);
        // The caller owns the records parseChain returns.
        delete records[i];
    }
}

void TestAnimalFile::damagedChainIsRelinkedWhenStored_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Timestamps>("expected");

    QTest::newRow("backward cycle") << AnimalFileBuilder()
                                           .slot(0, AnimalFileBuilder::measurement(30, noLink, 1))
                                           .slot(1, AnimalFileBuilder::measurement(20, 0, 2))
                                           .slot(2, AnimalFileBuilder::measurement(10, 1, 1))
                                           .bytes()
                                    << Timestamps({10, 20, 30});
    // Slots 0 -> 400 -> 9 form the chain. Slot 5 (99) links only to itself and is never reached,
    // so it is not in the expected list.
    QTest::newRow("records in far slots") << AnimalFileBuilder()
                                                 .slot(0, AnimalFileBuilder::measurement(10, 400, noLink))
                                                 .slot(400, AnimalFileBuilder::measurement(20, 9, 0))
                                                 .slot(9, AnimalFileBuilder::measurement(30, noLink, 400))
                                                 .slot(5, AnimalFileBuilder::measurement(99, 6, 6))
                                                 .bytes()
                                          << Timestamps({10, 20, 30});
    // Slots 3 and 4 hold records with no links that the chain from slot 0 never reaches.
    QTest::newRow("unreachable slots behind an ordered chain")
        << AnimalFileBuilder()
               .orderedChain({10, 20})
               .slot(3, AnimalFileBuilder::measurement(50, noLink, noLink))
               .slot(4, AnimalFileBuilder::measurement(60, noLink, noLink))
               .bytes()
        << Timestamps({10, 20});
}

// A damaged chain read once must not leave slots that collide with new records or stale slots that the
// used prefix would send along: the next store rewrites the file in order.
void TestAnimalFile::damagedChainIsRelinkedWhenStored()
{
    QFETCH(QByteArray, file);
    QFETCH(Timestamps, expected);

    QFile out(animalsDirectory + "/4.bin");
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    out.close();
    auto record = restoredRecord(4);
    record->readDataSetsToMemory();
    // Adding stores the record. After it, the file must hold the old chain plus 40 in slots 0..n,
    // with no damaged slots left.
    QVERIFY(record->addNewDataset(measurement(40), true, true) >= 0);

    Timestamps withNew = expected;
    withNew.push_back(40);
    verifyWellFormed(fileOf(4), int(withNew.size()));
    QCOMPARE(readBack(4), withNew);
    // With 4 records the prefix is 64 + 4 * 28 = 176. Stale far slots such as slot 400 would make
    // it longer.
    QCOMPARE(usedPrefixOf(*record).size(), 64 + 28 * int(withNew.size()));
}

void TestAnimalFile::equalTimestampGoesAfterAndOldestGoesFirst()
{
    AnimalHeader record(emptyHeader(), 2, false, false);
    record.deleteAllDatasets();
    // addNewDataset returns the new record's index in time order: 100 is at 0, then 200 at 1.
    QCOMPARE(record.addNewDataset(measurement(100, 1), false, true), 0);
    QCOMPARE(record.addNewDataset(measurement(200, 2), false, true), 1);
    // An equal timestamp goes after the record already there. It lands at index 1, ahead of 200.
    QCOMPARE(record.addNewDataset(measurement(100, 3), false, true), 1);
    // The oldest record goes to index 0 but is stored in the next free slot, slot 3.
    QCOMPARE(record.addNewDataset(measurement(10, 4), true, true), 0);

    bool ok = false;
    std::vector<int32_t> weights;
    for (dataset_t d = record.firstDataset(&ok); ok; d = record.nextDataset(&ok))
        weights.push_back(d.bodyWeight);
    // Weights 4, 1, 3, 2 show the time order 10, 100 (first added), 100 (second added), 200.
    QCOMPARE(weights, std::vector<int32_t>({4, 1, 3, 2}));

    const dataset_t oldest = record.firstDataset(&ok);
    // The first record in time order is in slot 3. It has no previous and links forward to slot 0,
    // the first 100.
    QCOMPARE(oldest.actualPosition, uint16_t(3));
    QCOMPARE(oldest.previous, noLink);
    QCOMPARE(oldest.next, uint16_t(0));
    QCOMPARE(readBack(2), Timestamps({10, 100, 100, 200}));
}

void TestAnimalFile::headerRevisions_data()
{
    QTest::addColumn<int>("revision");
    QTest::addColumn<int>("readRevision");

    QTest::newRow("revision 0") << 0 << 0;
    QTest::newRow("revision 1") << 1 << 1;
    QTest::newRow("revision 2") << 2 << 2;
    QTest::newRow("revision 3") << 3 << 3;
    QTest::newRow("revision 4") << 4 << 4;
    // Any revision above 4 is read as revision 4.
    QTest::newRow("revision 7") << 7 << 4;
}

// Fields of later revisions read as 0 whatever the bytes hold; the next header write stores revision 4.
void TestAnimalFile::headerRevisions()
{
    QFETCH(int, revision);
    QFETCH(int, readRevision);

    AnimalFileBuilder builder{uint8_t(revision)};
    // Fills every header field of every revision and puts 0xBEEF in bytes 62-63, where no field is
    // read.
    builder.allHeaderFields().be16(62, 0xBEEF);
    QVERIFY(builder.writeTo(animalsDirectory, 9));
    auto record = restoredRecord(9);
    QVERIFY(record->isHeaderRead());
    // A copy of the header fields as read. It is compared field by field and then byte for byte
    // with the header read back after the write.
    const animalHeader_t h = record->getAnimalInfo();

    QCOMPARE(h.gender, uint8_t(1));
    QCOMPARE(h.rfidID, 0x0102030405060708ULL);
    QCOMPARE(h.location, 0x2Cu);
    QCOMPARE(h.dateOfBirth, 0x11121314u);
    // Each flag says whether the read revision includes that group of fields. Revision 2, for
    // example, reads the group 1 and 2 fields and leaves the group 3 and 4 fields at 0.
    const bool r1 = readRevision >= 1, r2 = readRevision >= 2, r3 = readRevision >= 3, r4 = readRevision >= 4;
    QCOMPARE(h.group, r1 ? 0x21222324u : 0u);
    QCOMPARE(h.visualId, r1 ? 0x31323334u : 0u);
    QCOMPARE(h.animalType, uint8_t(r1 ? 0x41 : 0));
    QCOMPARE(h.birthType, uint8_t(r1 ? 0x42 : 0));
    QCOMPARE(h.flags, uint8_t(r1 ? 0xA5 : 0));
    QCOMPARE(h.naisId, r2 ? 276000123456789ULL : 0ULL);
    QCOMPARE(h.timestampAlarm, r3 ? 0x51525354u : 0u);
    QCOMPARE(h.timestampWatch, r3 ? 0x61626364u : 0u);
    QCOMPARE(h.dateOfLastCalving, r3 ? 0x71727374u : 0u);
    QCOMPARE(h.lactationNumber, uint8_t(r3 ? 0x48 : 0));
    QCOMPARE(h.naisIdMother, r4 ? 276000987654321ULL : 0ULL);
    QCOMPARE(h.calvingEase, uint8_t(r4 ? 0x57 : 0));
    QCOMPARE(h.destinationOfCalf, uint8_t(r4 ? 0x58 : 0));
    QCOMPARE(h.breed, uint16_t(r4 ? 0x5960 : 0));
    QCOMPARE(h.reasonOfLeaving, uint8_t(r4 ? 0x61 : 0));

    // Writing the header stores revision 4 and header length 64, and bytes 62-63 come back as 0.
    QCOMPARE(record->updateStoredHeader(true), 0);
    const QByteArray file = fileOf(9);
    QCOMPARE(uint8_t(file.at(0)), uint8_t(4));
    QCOMPARE(AnimalFileBuilder::readBE16(file, 1), uint16_t(64));
    QCOMPARE(AnimalFileBuilder::readBE16(file, 62), uint16_t(0));
    auto again = restoredRecord(9);
    const animalHeader_t back = again->getAnimalInfo();
    // A field read as 0 from an old revision stays 0 after the write and the re-read, so the whole
    // struct matches.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&back), sizeof back),
             QByteArray(reinterpret_cast<const char*>(&h), sizeof h));
}

void TestAnimalFile::locationKeepsLowByte()
{
    animalHeader_t h = emptyHeader();
    // 300 is 0x12C. Only the low byte, 0x2C = 44, fits the location field of the file.
    h.location = 300;
    AnimalHeader record(h, 11, false, false);
    // The constructor has already written the file. Offset 12 holds the location byte.
    QCOMPARE(uint8_t(fileOf(11).at(12)), uint8_t(44));
    QCOMPARE(restoredRecord(11)->getUINT32Value(AnimalHeader::location), 44u);
}

void TestAnimalFile::migration_data()
{
    QTest::addColumn<int>("revision");
    QTest::addColumn<int>("headerLength");

    // Header lengths above 64 move the slots; revision 0 also halves the slot size to 16 bytes.
    QTest::newRow("header length 70") << 4 << 70;
    QTest::newRow("header length 100") << 4 << 100;
    QTest::newRow("revision 0, 16-byte slots") << 0 << 64;
    QTest::newRow("revision 0, header length 40") << 0 << 40;
}

// The next header write moves every record to 64 + 28 * slot; nothing of the old layout stays behind.
void TestAnimalFile::migration()
{
    QFETCH(int, revision);
    QFETCH(int, headerLength);

    // Three linked slots in the old layout, each carrying a value in every field, so that the move
    // can be checked field by field.
    AnimalFileBuilder builder{uint8_t(revision), uint16_t(headerLength)};
    builder.visualId(77);
    for (int i = 0; i < 3; ++i) {
        Slot s = AnimalFileBuilder::measurement(1000 + uint32_t(i), i == 2 ? noLink : uint16_t(i + 1),
                                                i == 0 ? noLink : uint16_t(i - 1));
        s.temperature = uint16_t(3850 + i);
        s.appearance = 1;
        s.faeces = 2;
        s.feed = 3;
        s.respiratory = 4;
        s.rating = 5;
        s.weight = 40000 + i;
        builder.slot(i, s);
    }
    // Behind the records the old file holds bytes that look like slots of the new layout.
    builder.be32(headerLength + 3 * builder.slotSize() + 4, 0x01010101);
    // Writes the file in the old layout that the migration below starts from.
    QVERIFY(builder.writeTo(animalsDirectory, 12));

    auto record = restoredRecord(12);
    QVERIFY(record->isHeaderRead());
    // Revision 0 has no visual id, so it reads as 0 even though the builder set 77.
    QCOMPARE(record->getUINT32Value(AnimalHeader::visualId), revision >= 1 ? 77u : 0u);
    QCOMPARE(record->updateStoredHeader(true), 0);
    // The header write loads the measurements as well, so they can be rewritten at 64 + 28 * slot.
    QVERIFY(record->areDatasetsRead());

    const QByteArray file = fileOf(12);
    // The 0x01010101 bytes written behind the old records must not survive: verifyWellFormed
    // requires zeros after the third new slot.
    verifyWellFormed(file, 3);
    for (int i = 0; i < 3; ++i) {
        const Slot s = AnimalFileBuilder::readSlot(file, 64 + 28 * i);
        QCOMPARE(s.timestamp, 1000u + uint32_t(i));
        QCOMPARE(s.temperature, uint16_t(3850 + i));
        QCOMPARE(s.appearance, uint8_t(1));
        QCOMPARE(s.faeces, uint8_t(2));
        QCOMPARE(s.feed, uint8_t(3));
        QCOMPARE(s.respiratory, uint8_t(4));
        // A 16-byte slot has neither rating class nor weight.
        QCOMPARE(s.rating, uint8_t(revision == 0 ? 0 : 5));
        // A revision 0 slot carries no rating class and no weight, so both read as 0 after the
        // move.
        QCOMPARE(s.weight, revision == 0 ? 0 : 40000 + i);
    }
    QCOMPARE(readBack(12), Timestamps({1000, 1001, 1002}));
}

void TestAnimalFile::measurementsAddedToUnmigratedFileLandInNewLayout()
{
    // An old revision 0 file with 16-byte slots and two records.
    QVERIFY(AnimalFileBuilder(0, 64).orderedChain({10, 20}).writeTo(animalsDirectory, 13));
    auto record = restoredRecord(13);
    record->readDataSetsToMemory();
    QCOMPARE(record->getNumberOfDatasets(), 2);
    // Adds a record to the file before any header write has moved it to the new layout.
    QVERIFY(record->addNewDataset(measurement(30, 500), false, false) >= 0);
    QCOMPARE(record->updateStoredMeasurements(false), 0);

    // Storing the measurements rewrites the file in revision 4 with 28-byte slots for all three
    // records.
    verifyWellFormed(fileOf(13), 3);
    QCOMPARE(readBack(13), Timestamps({10, 20, 30}));
}

void TestAnimalFile::fullStoreOf582Records()
{
    // Fills every slot: 64 + 582 * 28 = 16360.
    QVERIFY(AnimalFileBuilder().orderedChain(ascending(582)).writeTo(animalsDirectory, 14));
    const QByteArray before = fileOf(14);
    // The last 24 bytes of the 16384-byte file are zero because they cannot hold another 28-byte
    // slot.
    QCOMPARE(before.mid(16360), QByteArray(24, '\0'));

    auto record = restoredRecord(14);
    record->readDataSetsToMemory();
    QCOMPARE(record->getNumberOfDatasets(), 582);
    StdoutCapture capture;
    // The 583rd record is refused with DatasetsFull. The count, the file and the used prefix stay
    // unchanged.
    QCOMPARE(record->addNewDataset(measurement(5), true, true), int(AnimalHeader::DatasetsFull));
    QCOMPARE(capture.take(), QByteArray(" !!!!maximum number of datasets reached!!!!\n"));
    QCOMPARE(record->getNumberOfDatasets(), 582);
    QCOMPARE(fileOf(14), before);
    QCOMPARE(readBack(14), ascending(582));
    QCOMPARE(usedPrefixOf(*record).size(), 16360);

    // Filled through the record itself, the 582nd slot ends at byte 16360.
    AnimalHeader built(emptyHeader(), 15, false, false);
    built.deleteAllDatasets();
    for (uint32_t t : ascending(582))
        QVERIFY(built.addNewDataset(measurement(t), false, false) >= 0);
    // A record filled through addNewDataset refuses the 583rd record in the same way.
    QCOMPARE(built.addNewDataset(measurement(1), false, false), int(AnimalHeader::DatasetsFull));
    QCOMPARE(built.updateStoredMeasurements(true), 0);
    // The file the record writes matches the builder's file byte for byte.
    QCOMPARE(fileOf(15), before);
}

void TestAnimalFile::readerValidity_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("message");

    // The first 64 bytes of a revision 4 file with visual id 5.
    const QByteArray header = AnimalFileBuilder().visualId(5).prefix(64);
    // Neither no bytes nor 3 bytes is valid; no message is expected for them.
    QTest::newRow("no bytes") << QByteArray() << false << QByteArray();
    QTest::newRow("3 bytes") << header.left(3) << false << QByteArray();
    // A header length that ends before the revision's own fields would make header bytes measurements.
    QTest::newRow("4 bytes, header length 4")
        << AnimalFileBuilder(4, 4).prefix(4) << false
        << QByteArray("headerLength too small for headerRevision: 4, headerLength: 4\n");
    // A header length below the revision's fields is refused with the revision and the length in
    // the message.
    QTest::newRow("header length 3") << AnimalFileBuilder(4, 3).bytes() << false
                                     << QByteArray("headerLength too small for headerRevision: 4, headerLength: 3\n");
    // Revision 4 refuses header length 40 and, in the row below, accepts 62.
    QTest::newRow("header length 40, revision 4")
        << AnimalFileBuilder(4, 40).bytes() << false
        << QByteArray("headerLength too small for headerRevision: 4, headerLength: 40\n");
    // Revision 9 is checked like revision 4, so 61 is too small.
    QTest::newRow("header length 61, revision 9")
        << AnimalFileBuilder(9, 61).bytes() << false
        << QByteArray("headerLength too small for headerRevision: 9, headerLength: 61\n");
    QTest::newRow("header length 62, revision 4") << AnimalFileBuilder(4, 62).bytes() << true << QByteArray();
    // Revision 0 refuses 16 and accepts 17.
    QTest::newRow("header length 16, revision 0")
        << AnimalFileBuilder(0, 16).bytes() << false
        << QByteArray("headerLength too small for headerRevision: 0, headerLength: 16\n");
    QTest::newRow("header length 17, revision 0") << AnimalFileBuilder(0, 17).bytes() << true << QByteArray();
    QTest::newRow("header length 35, revision 2")
        << AnimalFileBuilder(2, 35).bytes() << false
        << QByteArray("headerLength too small for headerRevision: 2, headerLength: 35\n");
    // A header length of 100 needs more than the 64 bytes given.
    QTest::newRow("header length 100, 64 bytes")
        << AnimalFileBuilder(4, 100).prefix(64) << false
        << QByteArray("headerLength not compatible bufDecodedLength: 64, headerLength: 100\n");
    // 65535 is larger than the whole 16384-byte file.
    QTest::newRow("header length 65535, whole file")
        << AnimalFileBuilder(4, 0xFFFF).bytes() << false
        << QByteArray("headerLength not compatible bufDecodedLength: 16384, headerLength: 65535\n");
    QTest::newRow("64 bytes") << header << true << QByteArray();
    QTest::newRow("whole file") << AnimalFileBuilder().visualId(5).bytes() << true << QByteArray();
    // A header of a later revision within 64 bytes is still valid.
    QTest::newRow("revision 9") << AnimalFileBuilder(9).visualId(5).prefix(64) << true << QByteArray();
}

void TestAnimalFile::readerValidity()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, valid);
    QFETCH(QByteArray, message);

    StdoutCapture capture;
    // These arguments read only the header from the bytes. The checks below show that no file is
    // written and no measurements are loaded.
    AnimalHeader record(data.constData(), data.size(), 21, false, true, false);
    QCOMPARE(capture.take(), message);
    QCOMPARE(record.isHeaderRead(), valid);
    QVERIFY(!record.areDatasetsRead());
    // Reading, valid or not, creates no file for id 21.
    QVERIFY(!QFile::exists(animalsDirectory + "/21.bin"));
    // A valid header takes the id passed to the constructor as its internal id.
    if (valid)
        QCOMPARE(record.getUINT32Value(AnimalHeader::internalId), 21u);
}

void TestAnimalFile::measurementsNotLoaded_data()
{
    QTest::addColumn<int>("fileLength");

    // -1 writes nothing, 16385 is one byte more than a full file, and 40 ends inside the 64-byte
    // header.
    QTest::newRow("no file") << -1;
    QTest::newRow("longer than 16384 bytes") << 16385;
    QTest::newRow("shorter than its header") << 40;
}

void TestAnimalFile::measurementsNotLoaded()
{
    QFETCH(int, fileLength);

    // This record is built before any file of this test is written, so the rows below decide what
    // the read finds.
    AnimalHeader record(emptyHeader(), 22, true, false);
    if (fileLength >= 0)
        QVERIFY(AnimalFileBuilder().orderedChain({1, 2}).resize(fileLength).writeTo(animalsDirectory, 22));
    StdoutCapture capture;
    record.readDataSetsToMemory();
    // Only the end of the output is checked, because earlier messages may differ from row to row.
    QVERIFY(capture.take().endsWith("getContentOfFile failed\n"));
    QVERIFY(!record.areDatasetsRead());
    // Without loaded measurements, addNewDataset refuses with DatasetsNotLoaded.
    QCOMPARE(record.addNewDataset(measurement(3), true, true), int(AnimalHeader::DatasetsNotLoaded));
}

void TestAnimalFile::failedMeasurementWriteKeepsMarks()
{
    AnimalHeader record(emptyHeader(), 23, false, false);
    record.deleteAllDatasets();
    // Removing the file makes the measurement write fail.
    QVERIFY(QFile::remove(animalsDirectory + "/23.bin"));
    QCOMPARE(record.addNewDataset(measurement(3), false, true), 0);
    // The write fails with a negative result and leaves the record marked mustBeWritten.
    QVERIFY(record.updateStoredMeasurements(true) < 0);
    bool ok = false;
    QVERIFY(record.firstDataset(&ok).mustBeWritten);

    // Once the file is back, the marked record reaches it.
    QCOMPARE(record.updateStoredHeader(true), 0);
    // Writing the header recreates the file. Storing with false then writes the still-marked
    // record and clears its mark.
    QCOMPARE(record.updateStoredMeasurements(false), 0);
    QVERIFY(!record.firstDataset(&ok).mustBeWritten);
    QCOMPARE(readBack(23), Timestamps({3}));
}

void TestAnimalFile::measurementsAddedToShortFileAreStored()
{
    // A file cut to one slot (92 bytes) with visual id 4.
    QVERIFY(AnimalFileBuilder().visualId(4).orderedChain({10}).resize(64 + 28).writeTo(animalsDirectory, 24));
    auto record = restoredRecord(24);
    record->readDataSetsToMemory();
    QVERIFY(record->addNewDataset(measurement(20), false, false) >= 0);
    QCOMPARE(record->updateStoredMeasurements(false), 0);
    verifyWellFormed(fileOf(24), 2);
    // Big-endian offset 21 holds the visual id. Rewriting the short file keeps it at 4.
    QCOMPARE(AnimalFileBuilder::readBE32(fileOf(24), 21), 4u);
    QCOMPARE(readBack(24), Timestamps({10, 20}));
}

void TestAnimalFile::transportRoundTripIsByteIdentical_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("records");

    // Each pair of encoding and compression must give the same file back.
    QTest::newRow("base64, LZO, 4 records") << int(ENCODING_BASE64) << int(COMPRESSION_LZO1X_1) << 4;
    QTest::newRow("yEnc, LZO, 4 records") << int(ENCODING_YENC) << int(COMPRESSION_LZO1X_1) << 4;
    QTest::newRow("base64, uncompressed, 4 records") << int(ENCODING_BASE64) << int(COMPRESSION_NONE) << 4;
    // A header without records still round-trips.
    QTest::newRow("no header records") << int(ENCODING_BASE64) << int(COMPRESSION_LZO1X_1) << 0;
    // A full file of 582 records exercises the largest text.
    QTest::newRow("base64, LZO, 582 records") << int(ENCODING_BASE64) << int(COMPRESSION_LZO1X_1) << 582;
    QTest::newRow("yEnc, LZO, 582 records") << int(ENCODING_YENC) << int(COMPRESSION_LZO1X_1) << 582;
}

// file -> text -> record -> file: the device's copy of an animal comes back byte for byte.
void TestAnimalFile::transportRoundTripIsByteIdentical()
{
    QFETCH(int, encoding);
    QFETCH(int, compression);
    QFETCH(int, records);
    // Process-wide settings used by both the encoder and the decoder below.
    setEncodingType(encoding);
    setCompressionType(compression);

    AnimalFileBuilder builder;
    builder.allHeaderFields();
    for (int i = 0; i < records; ++i) {
        Slot s = AnimalFileBuilder::measurement(5000 + uint32_t(i) * 3600, i == records - 1 ? noLink : uint16_t(i + 1),
                                                i == 0 ? noLink : uint16_t(i - 1));
        // Varied values so that the compressor cannot fold the records away.
        s.temperature = uint16_t(3700 + (i * 37) % 300);
        s.weight = 38000 + i * 211;
        s.appearance = uint8_t(i % 5);
        s.faeces = uint8_t((i * 3) % 7);
        s.feed = uint8_t((i * 5) % 4);
        s.respiratory = uint8_t((i * 7) % 6);
        s.rating = uint8_t(i % 4);
        builder.slot(i, s);
    }
    QVERIFY(builder.writeTo(animalsDirectory, 31));
    auto source = restoredRecord(31);

    // Room for twice the file size plus one; length trims the text to what was written.
    QByteArray text(2 * AnimalFileBuilder::fileSize + 1, '\0');
    const int length = source->convertFileContentToEncoded(text.data(), text.size());
    QVERIFY(length > 0);
    text.truncate(length);

    // These arguments decode the text and store it as the file for id 32 without loading
    // measurements.
    AnimalHeader copy(text.constData(), text.size(), 32, true, false, false);
    QVERIFY(copy.isHeaderRead());
    QVERIFY(!copy.areDatasetsRead());
    // The decoded copy matches the original file exactly, including its zero tail.
    QCOMPARE(fileOf(32), builder.bytes());
}

// Device text in an older layout is stored as this program writes files: revision 4, header length 64.
void TestAnimalFile::transportedOldLayoutIsStoredInNewLayout()
{
    setEncodingType(ENCODING_BASE64);
    setCompressionType(COMPRESSION_NONE);
    // A revision 0 prefix with header length 70 and three 16-byte slots: 70 + 48 = 118 bytes.
    const QByteArray old = AnimalFileBuilder(0, 70).orderedChain({10, 20, 30}).prefix(70 + 3 * 16);
    // Base64 text of n bytes takes about 4n/3 characters, so 2n + 4 leaves enough room.
    QByteArray text(2 * old.size() + 4, '\0');
    const uint32_t length = base64_encode(reinterpret_cast<const uint8_t*>(old.constData()), uint32_t(old.size()),
                                          text.data(), uint32_t(text.size()));
    QVERIFY(length > 0);

    // Stores the decoded old layout as the file for id 33.
    AnimalHeader record(text.constData(), int(length), 33, true, false, false);
    QVERIFY(record.isHeaderRead());
    // The stored file uses revision 4, header length 64 and three 28-byte slots.
    verifyWellFormed(fileOf(33), 3);
    QCOMPARE(readBack(33), Timestamps({10, 20, 30}));
}

// The device's measurements are not lost when their file cannot be written: they stay in memory, marked, and
// the next store writes the whole file.
void TestAnimalFile::failedStoreOfDeviceTextKeepsMeasurements()
{
    setCompressionType(COMPRESSION_NONE);
    // Three records in the current layout with visual id 3, 64 + 84 bytes.
    const QByteArray device = AnimalFileBuilder().visualId(3).orderedChain({10, 20, 30}).prefix(64 + 3 * 28);
    QByteArray text(2 * device.size() + 4, '\0');
    text.truncate(int(base64_encode(reinterpret_cast<const uint8_t*>(device.constData()), uint32_t(device.size()),
                                    text.data(), uint32_t(text.size()))));
    const QString saved = animalsDirectory;
    // Points the store at a directory that does not exist, so writing the file fails.
    animalsDirectory = store->path() + QStringLiteral("/missing");
    StdoutCapture capture;
    AnimalHeader record(text.constData(), text.size(), 35, true, false, false);
    // The failed header write is reported on stdout while the record is being built.
    QVERIFY(capture.take().endsWith("AnimalHeader updateStoredHeader error\n"));
    QVERIFY(record.isHeaderRead());
    // The header is read and the measurements are in memory, but the store result is negative.
    QVERIFY(record.getLastStoreResult() < 0);
    QVERIFY(record.areDatasetsRead());
    QCOMPARE(timestampsInViewOrder(record), Timestamps({10, 20, 30}));

    // Restoring the directory lets the next store succeed.
    animalsDirectory = saved;
    // Storing with false writes the whole file because all three records are still marked.
    QCOMPARE(record.updateStoredMeasurements(false), 0);
    verifyWellFormed(fileOf(35), 3);
    QCOMPARE(readBack(35), Timestamps({10, 20, 30}));
}

void TestAnimalFile::deviceTextThatDoesNotDecodeIsInvalid_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("message");

    // 65537 characters exceed the accepted text length.
    QTest::newRow("65537 characters") << QByteArray(65537, 'A') << QByteArray("ERR: strlen too large\n");
    // '*' is not a base64 character, so decoding stops at it.
    QTest::newRow("not base64") << QByteArray("AAA*") << QByteArray("base64_isvalidchar: *\n");
    // The text decodes as base64, but the result does not decompress.
    QTest::newRow("not LZO") << QByteArray("////////") << QByteArray("u2DeCompress failed with");
    // Empty text is not a valid header. The empty message matches any output.
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestAnimalFile::deviceTextThatDoesNotDecodeIsInvalid()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, message);

    StdoutCapture capture;
    // Text that does not decode leaves no header read and creates no file.
    AnimalHeader record(text.constData(), text.size(), 34, true, false, false);
    const QByteArray printed = capture.take();
    QVERIFY2(printed.contains(message), printed.constData());
    QVERIFY(!record.isHeaderRead());
    QVERIFY(!QFile::exists(animalsDirectory + "/34.bin"));
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestAnimalFile)
#include "tst_animalfile.moc"
