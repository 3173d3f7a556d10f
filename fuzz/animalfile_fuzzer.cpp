// A stored animal file as the device store meets it: the header and chain parsers over the bare bytes, then
// the record's own road (restore, load, add one measurement, store), after which the file must read back as
// exactly the records it held plus the new one, in the layout this program writes.
#include "device/animalfile.h"
#include "device/animalheader.h"
#include "device/filelayer.h"
#include "fuzz/support/temporaryanimalstore.h"

#include <QFile>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const uint32_t animalId = 1;

void check(bool condition)
{
    if (!condition)
        abort();
}

QString animalFilePath()
{
    return animalsDirectory + QStringLiteral("/1.bin");
}

void checkChain(const std::vector<dataset_t*>& records)
{
    check(records.size() <= AnimalHeader::maxNumberOfDatasets);
    bool seen[AnimalHeader::maxNumberOfDatasets] = {};
    for (const dataset_t* d : records) {
        check(d->actualPosition < AnimalHeader::maxNumberOfDatasets);
        check(!seen[d->actualPosition]);
        seen[d->actualPosition] = true;
    }
}

void parseBareBytes(const uint8_t* data, size_t size)
{
    check(AnimalFile::usedPrefixLength(data, size) <= int(size));
    animalHeader_t header;
    uint8_t revision = 0;
    uint16_t headerLength = 0;
    const int length = size > 0x7FFFFFFF ? 0x7FFFFFFF : int(size);
    if (AnimalFile::parseHeader(data, length, &header, &revision, &headerLength) != AnimalFile::HeaderRead)
        return;
    check(headerLength <= size);
    std::vector<dataset_t*> records;
    AnimalFile::parseChain(data + headerLength, uint32_t(size - headerLength),
                           revision == 0 ? AnimalFile::slotBytesRevision0 : AnimalFile::slotBytes, records);
    checkChain(records);
    for (dataset_t* d : records)
        delete d;
}

int readBackCount(const QByteArray& file)
{
    AnimalHeader record(file.constData(), file.size(), animalId, false, true, false);
    check(record.isHeaderRead());
    record.readDataSetsToMemory();
    check(record.areDatasetsRead());
    return record.getNumberOfDatasets();
}

void runRecordRoad(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return;
    QFile::remove(animalFilePath());
    {
        QFile file(animalFilePath());
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    AnimalHeader record(reinterpret_cast<const char*>(data), int(size), animalId, false, true, false);
    if (!record.isHeaderRead())
        return;
    record.readDataSetsToMemory();
    if (!record.areDatasetsRead())
        return;
    const int before = record.getNumberOfDatasets();
    dataset_t added;
    memset(&added, 0, sizeof added);
    added.timestamp = 0x80000000u;
    const int index = record.addNewDataset(added, false, true);
    check(before < AnimalHeader::maxNumberOfDatasets ? index >= 0 : index == AnimalHeader::DatasetsFull);
    if (record.updateStoredMeasurements(true) != 0)
        return;
    const int expected = index >= 0 ? before + 1 : before;

    QFile file(animalFilePath());
    check(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    check(stored.size() >= 64 && stored.size() <= 16384);
    if (expected > 0) {
        // Every record from slot 0 on, nothing in use behind them.
        check(AnimalFile::usedPrefixLength(reinterpret_cast<const uint8_t*>(stored.constData()), size_t(stored.size()))
              == 64 + 28 * expected);
    }
    check(readBackCount(stored) == expected);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    useTemporaryAnimalStore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact copy, so that a read past the end is caught.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size > 0)
        memcpy(copy.get(), data, size);
    parseBareBytes(copy.get(), size);
    runRecordRoad(copy.get(), size);
    return 0;
}
