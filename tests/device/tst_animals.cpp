// The herd store: restore order and limits, the add rules and their codes, the highest id, deleting, the
// cursor walk, filters and the import printer.

#include "device/animals.h"
#include "device/filelayer.h"
#include "device/transportencoding.h"
#include "support/animalfilebuilder.h"
#include "support/animalstoredirectory.h"
#include "support/stdoutcapture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

using Ids = std::vector<uint32_t>;
Q_DECLARE_METATYPE(Ids)

namespace {

// Fields left zero count as absent identifiers in addAnimal's checks.
animalHeader_t headerWith(uint32_t visualId, uint64_t naisId = 0, uint64_t rfid = 0, uint64_t mother = 0)
{
    animalHeader_t h;
    memset(&h, 0, sizeof h);
    h.visualId = visualId;
    h.naisId = naisId;
    h.rfidID = rfid;
    h.naisIdMother = mother;
    return h;
}

// Writes a bare 64-byte header file directly to disk, bypassing Animals, so a later restore finds
// it.
bool writeHeaderFile(uint32_t animalId, uint32_t visualId)
{
    return AnimalFileBuilder().visualId(visualId).resize(64).writeTo(animalsDirectory, animalId);
}

// Walks the cursor from firstAnimal until nextAnimal fails, which yields the table's order.
Ids idsInOrder(Animals& animals)
{
    Ids ids;
    bool ok = false;
    for (AnimalHeader* a = animals.firstAnimal(&ok); ok; a = animals.nextAnimal(&ok))
        ids.push_back(a->getUINT32Value(AnimalHeader::internalId));
    return ids;
}

bool fileExistsFor(uint32_t animalId)
{
    return QFile::exists(animalsDirectory + QStringLiteral("/%1.bin").arg(animalId));
}

QByteArray fileOf(uint32_t animalId)
{
    QFile file(animalsDirectory + QStringLiteral("/%1.bin").arg(animalId));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray base64Of(const QByteArray& bytes)
{
    // Twice the input size plus 8 is the room given to the encoder; the result is cut to the
    // length it returns.
    QByteArray text(bytes.size() * 2 + 8, '\0');
    const uint32_t length = base64_encode(reinterpret_cast<const uint8_t*>(bytes.constData()), uint32_t(bytes.size()),
                                          text.data(), uint32_t(text.size()));
    return text.left(int(length));
}

} // namespace

class TestAnimals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void restoreOrdersByVisualIdThenId();
    void addAnimalCodes_data();
    void addAnimalCodes();
    void failedFileCreationKeepsNoRecord();
    void highestIdRules();
    void highestIdStopsBeforeTheResultOverflows_data();
    void highestIdStopsBeforeTheResultOverflows();
    void restoreOf2000Files();
    void restoreOf2001Files();
    void restoreStopsAtAnInvalidFile();
    void restoreWithANameThatIsNoNumberLoadsNothing();
    void encodedAnimalIsStoredWithItsMeasurements();
    void encodedAnimalWhoseFileCannotBeWrittenIsNotLoaded();
    void deleteAnimal();
    void deleteAllAnimals();
    void cursorWalk();
    void unknownFilterOperatorKeepsView();
    void digitFilter_data();
    void digitFilter();
    void importPrinterLines_data();
    void importPrinterLines();
    void importPrinterStopsOnFailedPrint();

private:
    // A fresh store directory per test, so restores see only the files written by that test.
    std::unique_ptr<AnimalStoreDirectory> store;
};

void TestAnimals::initTestCase()
{
    // As in the program: the file layer's debug messages stay hidden.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n"));
}

void TestAnimals::init()
{
    store = std::make_unique<AnimalStoreDirectory>();
    QVERIFY(store->isValid());
    // Each test starts with a printer that never fails and an empty recording.
    failRecordingPrintAfter(-1);
    printedText().clear();
}

void TestAnimals::cleanup()
{
    store.reset();
}

void TestAnimals::restoreOrdersByVisualIdThenId()
{
    QVERIFY(writeHeaderFile(5, 10));
    QVERIFY(writeHeaderFile(9, 5));
    QVERIFY(writeHeaderFile(2, 10));
    QVERIFY(writeHeaderFile(3, 7));
    // Construction restores the directory. Visual IDs 5, 7, 10, 10 give ids 9, 3, 2, 5, with the
    // tie at 10 broken by the lower id, 2 before 5.
    Animals animals(false);
    QCOMPARE(idsInOrder(animals), Ids({9, 3, 2, 5}));

    // Added later with an equal visual ID, it goes after all of them, whatever its id.
    QCOMPARE(animals.addAnimal(headerWith(10)), int(Animals::AddResult::DuplicateVisualId));
    // New ids continue from the highest restored id 9, giving 10 and then 11; visual 6 places 11
    // between 9 and 3.
    QCOMPARE(animals.addAnimal(headerWith(10, 0, 0, 1)), 10);
    QCOMPARE(animals.addAnimal(headerWith(6, 0, 0, 1)), 11);
    QCOMPARE(idsInOrder(animals), Ids({9, 11, 3, 2, 5, 10}));
}

void TestAnimals::addAnimalCodes_data()
{
    QTest::addColumn<quint64>("naisId");
    QTest::addColumn<quint64>("rfid");
    QTest::addColumn<quint64>("mother");
    QTest::addColumn<uint>("visualId");
    QTest::addColumn<int>("expected");

    // The store holds: visual 1 (national 100, transponder 200), visual 2 (101, 201), visual 3 (none).
    QTest::newRow("national ID of the 2nd, transponder of the 1st") << 101ULL << 200ULL << 0ULL << 9u << -4;
    // Now animal 1 matches by national ID, so -3 is returned.
    QTest::newRow("national ID of the 1st, transponder of the 2nd") << 100ULL << 201ULL << 0ULL << 9u << -3;
    QTest::newRow("national ID only") << 101ULL << 0ULL << 0ULL << 9u << -3;
    QTest::newRow("transponder only") << 0ULL << 201ULL << 0ULL << 9u << -4;
    // A repeated visual ID is refused with -1 only when the national, transponder and mother IDs
    // are all zero, as the next two rows show.
    QTest::newRow("no identifier, visual ID exists") << 0ULL << 0ULL << 0ULL << 3u << -1;
    QTest::newRow("mother only, visual ID exists") << 0ULL << 0ULL << 5ULL << 3u << 4;
    QTest::newRow("new transponder, visual ID exists") << 0ULL << 300ULL << 0ULL << 1u << 4;
    QTest::newRow("no identifier, new visual ID") << 0ULL << 0ULL << 0ULL << 8u << 4;
}

void TestAnimals::addAnimalCodes()
{
    QFETCH(quint64, naisId);
    QFETCH(quint64, rfid);
    QFETCH(quint64, mother);
    QFETCH(uint, visualId);
    QFETCH(int, expected);

    Animals animals(false);
    QCOMPARE(animals.addAnimal(headerWith(1, 100, 200)), 1);
    QCOMPARE(animals.addAnimal(headerWith(2, 101, 201)), 2);
    QCOMPARE(animals.addAnimal(headerWith(3)), 3);

    QCOMPARE(animals.addAnimal(headerWith(visualId, naisId, rfid, mother)), expected);
    // An accepted animal gets id 4, and its file 4.bin holds the visual ID big-endian at offset
    // 21.
    QCOMPARE(animals.getNumberOfAnimals(), expected > 0 ? 4 : 3);
    QCOMPARE(fileExistsFor(4), expected > 0);
    if (expected > 0)
        QCOMPARE(AnimalFileBuilder::readBE32(fileOf(4), 21), visualId);
}

void TestAnimals::failedFileCreationKeepsNoRecord()
{
    Animals animals(false);
    const QString saved = animalsDirectory;
    animalsDirectory = store->path() + QStringLiteral("/missing");
    // The failed file write leaves no record and uses up no id, so the retry gets 1.
    QCOMPARE(animals.addAnimal(headerWith(1)), int(Animals::AddResult::FileNotStored));
    QCOMPARE(animals.getNumberOfAnimals(), 0);
    animalsDirectory = saved;
    QCOMPARE(animals.addAnimal(headerWith(1)), 1);
}

void TestAnimals::highestIdRules()
{
    Animals animals(false);
    QCOMPARE(animals.addAnimal(headerWith(1)), 1);
    QCOMPARE(animals.addAnimal(headerWith(2)), 2);
    // Deleting the animal with the highest id does not lower that id: the next one is 3, not 2.
    QVERIFY(animals.deleteAnimal(2));
    QCOMPARE(animals.addAnimal(headerWith(3)), 3);

    // Text that does not decode still counts for the highest id; nothing is stored for it.
    StdoutCapture capture;
    // The id of refused text still raises the highest id to 40, so the next add gets 41, yet no
    // file is written for 40.
    QCOMPARE(animals.addAnimalFromEncodedData(40, "AAA*", 4), int(Animals::LoadResult::TableFullOrInvalidText));
    capture.take();
    QVERIFY(!fileExistsFor(40));
    QCOMPARE(animals.addAnimal(headerWith(4)), 41);

    // An id already in the table is refused before anything is decoded or written.
    const QByteArray before = fileOf(41);
    const QByteArray text = base64Of(AnimalFileBuilder().visualId(99).prefix(64));
    setCompressionType(COMPRESSION_NONE);
    // IdTaken is returned before any write, so 41.bin keeps its bytes.
    QCOMPARE(animals.addAnimalFromEncodedData(41, text.constData(), text.size()), int(Animals::LoadResult::IdTaken));
    QCOMPARE(fileOf(41), before);
    QCOMPARE(animals.addAnimalFromEncodedData(7, text.constData(), text.size()), int(Animals::LoadResult::Loaded));
    // Loading id 7, below the highest, leaves the next id at 42.
    QCOMPARE(animals.addAnimal(headerWith(5)), 42);
}

void TestAnimals::highestIdStopsBeforeTheResultOverflows_data()
{
    QTest::addColumn<uint>("deviceId");
    QTest::addColumn<int>("expected");

    // 0x7FFFFFFE + 1 still fits an int. From 0x7FFFFFFF or 0xFFFFFFFF the next id would not, so
    // the add returns -2 and the table keeps one animal.
    QTest::newRow("2^31 - 2") << 0x7FFFFFFEu << 0x7FFFFFFF;
    QTest::newRow("2^31 - 1") << 0x7FFFFFFFu << -2;
    QTest::newRow("4294967295") << 0xFFFFFFFFu << -2;
}

// The new id travels as a positive int; a highest id that leaves no such id refuses with -2, never wraps.
void TestAnimals::highestIdStopsBeforeTheResultOverflows()
{
    QFETCH(uint, deviceId);
    QFETCH(int, expected);

    Animals animals(false);
    setCompressionType(COMPRESSION_NONE);
    const QByteArray text = base64Of(AnimalFileBuilder().visualId(1).prefix(64));
    QCOMPARE(animals.addAnimalFromEncodedData(deviceId, text.constData(), text.size()),
             int(Animals::LoadResult::Loaded));
    QCOMPARE(animals.addAnimal(headerWith(2)), expected);
    QCOMPARE(animals.getNumberOfAnimals(), expected > 0 ? 2 : 1);
}

void TestAnimals::restoreOf2000Files()
{
    for (uint32_t id = 1; id <= 2000; ++id)
        QVERIFY(writeHeaderFile(id, 2001 - id));
    StdoutCapture capture;
    Animals animals(false);
    // Restoring exactly 2000 files fills the table and prints the limit message once. Any later
    // add is refused, whichever way the animal comes in.
    QCOMPARE(capture.take(), QByteArray("\n\nMAXIMUM NUMBER OF ANIMALS REACHED!!\n\n"));
    QCOMPARE(animals.getNumberOfAnimals(), 2000);
    bool ok = false;
    QCOMPARE(animals.firstAnimal(&ok)->getUINT32Value(AnimalHeader::internalId), 2000u);
    QCOMPARE(animals.addAnimal(headerWith(5000, 0, 0, 1)), int(Animals::AddResult::TableFull));
    QCOMPARE(animals.addAnimalFromEncodedData(3000, "AAAA", 4), int(Animals::LoadResult::TableFullOrInvalidText));
    QCOMPARE(animals.getNumberOfAnimals(), 2000);
}

void TestAnimals::restoreOf2001Files()
{
    for (uint32_t id = 1; id <= 2001; ++id)
        QVERIFY(writeHeaderFile(id, id));
    StdoutCapture capture;
    Animals animals(false);
    QCOMPARE(capture.take(), QByteArray("\n\nERROR, nbAnimals will be set to ZERO!!\n\n"));
    QCOMPARE(animals.getNumberOfAnimals(), 0);
    QCOMPARE(animals.addAnimal(headerWith(1)), 1);
}

void TestAnimals::restoreStopsAtAnInvalidFile()
{
    for (uint32_t id : {11u, 12u, 13u, 14u, 15u})
        QVERIFY(writeHeaderFile(id, 100 - id));
    // Its header claims more bytes than the file holds.
    QVERIFY(AnimalFileBuilder(4, 200).resize(64).writeTo(animalsDirectory, 13));

    // The expected ids are the files listed before 13.bin in the same unsorted directory order.
    // Restore stops at the invalid file, so which of 11, 12, 14 and 15 load depends on that order.
    // Visual 100 - id puts them in descending id order.
    const QStringList listing =
        QDir(animalsDirectory).entryList({"*.bin", "*.BIN"}, QDir::Files | QDir::CaseSensitive, QDir::Unsorted);
    Ids expected;
    for (const QString& name : listing) {
        if (name == "13.bin")
            break;
        expected.push_back(name.section('.', 0, 0).toUInt());
    }
    std::sort(expected.begin(), expected.end(), std::greater<uint32_t>());

    StdoutCapture capture;
    Animals animals(false);
    QVERIFY(capture.take().endsWith("header is NOT valid\nrestoreAnimals "));
    QCOMPARE(idsInOrder(animals), expected);
}

void TestAnimals::restoreWithANameThatIsNoNumberLoadsNothing()
{
    QVERIFY(writeHeaderFile(1, 1));
    Animals animals(false);
    QCOMPARE(animals.getNumberOfAnimals(), 1);
    QVERIFY(writeHeaderFile(2, 2));
    QFile stray(animalsDirectory + "/x.bin");
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.close();
    StdoutCapture capture;
    // Restoring again with 2.bin and the stray x.bin returns 1 and leaves only animal 1 in the
    // table; 2.bin is not picked up.
    QCOMPARE(animals.restoreAnimals(), 1);
    capture.take();
    QCOMPARE(idsInOrder(animals), Ids({1}));
}

void TestAnimals::encodedAnimalIsStoredWithItsMeasurements()
{
    Animals animals(false);
    QCOMPARE(animals.addAnimal(headerWith(20, 0, 0, 1)), 1);
    AnimalFileBuilder device;
    device.visualId(10).orderedChain({100, 200, 300});
    setCompressionType(COMPRESSION_NONE);
    // 64 header bytes plus three 28-byte slots. The stored file equals the builder's bytes, and
    // visual 10 sorts id 77 before id 1.
    const QByteArray text = base64Of(device.prefix(64 + 3 * 28));
    QCOMPARE(animals.addAnimalFromEncodedData(77, text.constData(), text.size()), int(Animals::LoadResult::Loaded));
    QCOMPARE(fileOf(77), device.bytes());
    QCOMPARE(idsInOrder(animals), Ids({77, 1}));
    bool ok = false;
    AnimalHeader* record = animals.firstAnimal(&ok);
    // Loading from text stores the file but leaves the measurements unread until
    // readDataSetsToMemory.
    QVERIFY(!record->areDatasetsRead());
    record->readDataSetsToMemory();
    QCOMPARE(record->getNumberOfDatasets(), 3);
}

void TestAnimals::encodedAnimalWhoseFileCannotBeWrittenIsNotLoaded()
{
    Animals animals(false);
    setCompressionType(COMPRESSION_NONE);
    const QByteArray text = base64Of(AnimalFileBuilder().visualId(10).orderedChain({100, 200}).prefix(64 + 2 * 28));
    const QString saved = animalsDirectory;
    animalsDirectory = store->path() + QStringLiteral("/missing");
    StdoutCapture capture;
    // The text decodes, but the file cannot be written, so nothing enters the table. The id 30
    // still raises the highest id, and the next add gets 31.
    QCOMPARE(animals.addAnimalFromEncodedData(30, text.constData(), text.size()),
             int(Animals::LoadResult::FileNotStored));
    capture.take();
    animalsDirectory = saved;
    QCOMPARE(animals.getNumberOfAnimals(), 0);
    QCOMPARE(animals.addAnimal(headerWith(1)), 31);
}

void TestAnimals::deleteAnimal()
{
    Animals animals(false);
    QCOMPARE(animals.addAnimal(headerWith(1)), 1);
    QVERIFY(animals.deleteAnimal(1));
    QVERIFY(!fileExistsFor(1));
    QCOMPARE(animals.getNumberOfAnimals(), 0);

    // The file exists on disk only. deleteAnimal still removes it and returns true, and once the
    // file is gone it returns false.
    QVERIFY(writeHeaderFile(8, 8));
    QVERIFY(animals.deleteAnimal(8));
    QVERIFY(!fileExistsFor(8));
    QVERIFY(!animals.deleteAnimal(8));
}

void TestAnimals::deleteAllAnimals()
{
    Animals animals(false);
    QCOMPARE(animals.addAnimal(headerWith(1)), 1);
    QCOMPARE(animals.addAnimal(headerWith(2)), 2);
    // Every file is removed and the highest id is reset, so the next add gets 1.
    QVERIFY(animals.deleteAllAnimals());
    QCOMPARE(animals.getNumberOfAnimals(), 0);
    QVERIFY(QDir(animalsDirectory).entryList(QDir::Files).isEmpty());
    QCOMPARE(animals.addAnimal(headerWith(3)), 1);
}

void TestAnimals::cursorWalk()
{
    Animals animals(false);
    bool ok = true;
    // On an empty table both calls return nullptr with ok false.
    QVERIFY(animals.firstAnimal(&ok) == nullptr && !ok);
    QVERIFY(animals.currentAnimal(&ok) == nullptr && !ok);
    animals.addAnimal(headerWith(1));
    animals.addAnimal(headerWith(2));
    QCOMPARE(animals.firstAnimal(&ok)->getUINT32Value(AnimalHeader::internalId), 1u);
    QVERIFY(animals.previousAnimal(&ok) == nullptr && !ok);
    QCOMPARE(animals.nextAnimal(&ok)->getUINT32Value(AnimalHeader::internalId), 2u);
    // Stepping past either end returns nullptr and leaves the cursor in place, so currentAnimal
    // still gives 2.
    QVERIFY(animals.nextAnimal(&ok) == nullptr && !ok);
    QCOMPARE(animals.currentAnimal(&ok)->getUINT32Value(AnimalHeader::internalId), 2u);
    QVERIFY(ok);
    QCOMPARE(animals.previousAnimal(&ok)->getUINT32Value(AnimalHeader::internalId), 1u);
}

void TestAnimals::unknownFilterOperatorKeepsView()
{
    Animals animals(false);
    for (uint32_t v : {1u, 2u, 3u})
        animals.addAnimal(headerWith(v));
    StdoutCapture capture;
    // Operator 7 is unknown. It prints once per animal and keeps all three; visual > 1 then keeps
    // 2 and 3, and resetFilter brings back all three.
    animals.filterByUINT32Value(AnimalHeader::visualId, 7, 2);
    QCOMPARE(capture.take(), QByteArray("Operator not handled: 7\n").repeated(3));
    QCOMPARE(animals.getNumberOfFilteredAnimals(), 3);
    animals.filterByUINT32Value(AnimalHeader::visualId, FilterGreater, 1);
    QCOMPARE(animals.getNumberOfFilteredAnimals(), 2);
    animals.resetFilter();
    QCOMPARE(animals.getNumberOfFilteredAnimals(), 3);
}

void TestAnimals::digitFilter_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QByteArray>("digits");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("kept");

    // National IDs 276000012345678 and 276000099945678.
    QTest::newRow("window equals") << int(FilterEqual) << QByteArray("345") << 3 << 3 << 1;
    QTest::newRow("window greater") << int(FilterGreater) << QByteArray("500") << 3 << 3 << 1;
    QTest::newRow("contains in cut text") << int(FilterContains) << QByteArray("999") << 3 << 6 << 1;
    QTest::newRow("window of 30 digits from 25") << int(FilterEqual) << QByteArray("0") << 25 << 30 << 2;
    QTest::newRow("window of 25 digits") << int(FilterEqual) << QByteArray("276000099945678") << 0 << 25 << 1;
}

void TestAnimals::digitFilter()
{
    QFETCH(int, op);
    QFETCH(QByteArray, digits);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(int, kept);

    Animals animals(false);
    animals.addAnimal(headerWith(1, 276000012345678ULL));
    animals.addAnimal(headerWith(2, 276000099945678ULL));
    animals.filterByUINT64Digits(AnimalHeader::naisId, op, digits.constData(), first, count);
    // kept counts the animals, out of the two, left in the filtered view.
    QCOMPARE(animals.getNumberOfFilteredAnimals(), kept);
}

void TestAnimals::importPrinterLines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("lineLengths");

    // yEnc without compression: every byte is one character except the escaped ones (4 -> "=n", 214 -> "=@").
    QTest::newRow("header alone, 65 characters") << AnimalFileBuilder().bytes() << QList<int>({64, 1});
    QTest::newRow("exactly 128 characters")
        << AnimalFileBuilder().rfid(0xD6D6D6D6D6D6D600ULL).orderedChain({0x05060708, 0x05060709}).bytes()
        << QList<int>({64, 64});
    QTest::newRow("no file, empty text") << QByteArray() << QList<int>();
}

void TestAnimals::importPrinterLines()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, lineLengths);

    Animals animals(false);
    setEncodingType(ENCODING_YENC);
    setCompressionType(COMPRESSION_NONE);
    QCOMPARE(animals.addAnimal(headerWith(1)), 1);
    // Ids are given out as 1 to 17 in order. 17.bin is then replaced by the row's bytes, or
    // removed in the empty row.
    for (int id = 2; id <= 17; ++id)
        QCOMPARE(animals.addAnimal(headerWith(uint32_t(id))), id);
    if (file.isEmpty()) {
        QVERIFY(QFile::remove(animalsDirectory + "/17.bin"));
    } else {
        QFile out(animalsDirectory + "/17.bin");
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    }
    bool ok = false;
    AnimalHeader* record = animals.findFilteredAnimalById(17, &ok);
    QVERIFY(ok);

    StdoutCapture capture;
    const int printed = animals.printAnimalEncodedasJSON(recordingPrint, record);
    capture.take();
    const QByteArray text = printedText();
    // The return value equals the number of bytes printed.
    QCOMPARE(printed, text.size());
    QList<QByteArray> lines = text.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(lines.takeFirst(), QByteArray("  { \"cmd\": \"importAnimalData\","));
    QCOMPARE(lines.takeFirst(), QByteArray("   \"animalID\": \"17\","));
    QCOMPARE(lines.takeLast(), QByteArray("  }"));
    const QByteArray dataPrefix("   \"data\": \"");
    QVERIFY(lines.first().startsWith(dataPrefix));
    lines.first().remove(0, dataPrefix.size());
    if (lineLengths.isEmpty()) {
        QCOMPARE(lines, QList<QByteArray>({"\""}));
        return;
    }
    QCOMPARE(lines.takeLast(), QByteArray("\""));
    QList<int> lengths;
    for (const QByteArray& line : lines)
        lengths.append(line.size());
    // The data is printed in lines of 64 characters: 65 characters give 64 and 1, and exactly 128
    // give two full lines with no empty third. The closing quote has its own line, except with no
    // file, where it follows the prefix directly.
    QCOMPARE(lengths, lineLengths);
}

void TestAnimals::importPrinterStopsOnFailedPrint()
{
    Animals animals(false);
    QCOMPARE(animals.addAnimal(headerWith(1)), 1);
    bool ok = false;
    AnimalHeader* record = animals.firstAnimal(&ok);
    // The printer fails from its fourth call on, so the result is -1 and the closing brace is
    // never printed.
    failRecordingPrintAfter(3);
    QCOMPARE(animals.printAnimalEncodedasJSON(recordingPrint, record), -1);
    QVERIFY(!printedText().contains("  }"));
    failRecordingPrintAfter(-1);
}

QTEST_GUILESS_MAIN(TestAnimals)
#include "tst_animals.moc"
