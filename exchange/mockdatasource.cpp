#include "exchange/mockdatasource.h"

#include "device/animalheader.h"
#include "model/runinterruption.h"

#include <cstring>

namespace {

// 1 April 2020 00:00 in device seconds, and the spread of the birth dates behind it (about half a year).
const uint firstBirthDate = 1585699200u;
const int birthDateSpread = 15778463;

// The ISO C sample generator: values 0 to 32767, always starting from the same state, so every run draws the same
// sequence whatever the C runtime does.
class Draws
{
public:
    int next()
    {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state / 65536u) % 32768u);
    }

private:
    quint32 state = 1;
};

dataset_t emptyDataset()
{
    dataset_t dataset;
    std::memset(&dataset, 0, sizeof dataset);
    return dataset;
}

} // namespace

MockDataSource::MockDataSource(uint animals, uint ratingsPerAnimal, uint idOffset, QObject* parent) : QObject(parent)
{
    try {
        generate(animals, ratingsPerAnimal, idOffset);
    } catch (...) {
        // An interrupted run leaves the constructor without the destructor.
        deleteRecords();
        throw;
    }
}

MockDataSource::~MockDataSource()
{
    deleteRecords();
}

void MockDataSource::deleteRecords()
{
    for (AnimalHeader* record : records)
        delete record;
    records.clear();
}

std::vector<AnimalHeader*> MockDataSource::getAnimals() const
{
    return records;
}

int MockDataSource::temperatureClass(int temperature)
{
    if (temperature < 3600)
        return 8;
    if (temperature < 3901)
        return 2;
    if (temperature < 4051)
        return 4;
    return 6;
}

void MockDataSource::generate(uint animals, uint ratingsPerAnimal, uint idOffset)
{
    Draws draws;
    records.reserve(animals);
    quint64 identifier = firstIdentifier + idOffset;
    for (uint i = 1; i <= animals && i != 0; ++i) {
        RunInterruption::checkPoint();
        animalHeader_t header;
        std::memset(&header, 0, sizeof header);
        header.rfidID = identifier;
        header.naisId = identifier;
        header.visualId = i;
        header.dateOfBirth = firstBirthDate + static_cast<uint>((draws.next() * 500) % birthDateSpread);
        header.gender = static_cast<uint8_t>(draws.next() % 3);
        header.animalType = static_cast<uint8_t>(draws.next() % 3);
        header.birthType = static_cast<uint8_t>(draws.next() % 2);
        header.calvingEase = static_cast<uint8_t>(draws.next() % 5);
        header.destinationOfCalf = static_cast<uint8_t>(draws.next() % 6);
        header.breed = static_cast<uint16_t>(draws.next() % 7);
        header.reasonOfLeaving = static_cast<uint8_t>(draws.next() % 14);
        header.flags = 1u << AnimalHeader::isRegistered;

        AnimalHeader* record = new AnimalHeader(header, i, false, false);
        record->readDataSetsToMemory();

        dataset_t birth = emptyDataset();
        birth.timestamp = record->getUINT32Value(AnimalHeader::dateOfBirth);
        birth.bodyWeight = draws.next() % 10000 + 35000;
        record->addNewDataset(birth, false, true);

        uint timestamp = birth.timestamp;
        const long long further = static_cast<long long>(ratingsPerAnimal) - record->getNumberOfDatasets();
        // Once the store is full the datasets are still drawn, so that the animals after this one stay the same,
        // but not offered: the store would report every refused one.
        bool storeFull = false;
        for (long long n = 0; n < further; ++n) {
            dataset_t dataset = emptyDataset();
            timestamp += static_cast<uint>(draws.next() % 3 + 1) * 3600u;
            dataset.timestamp = timestamp;
            dataset.appearanceAssessment = static_cast<uint8_t>(draws.next() % 3 * 2 + 2);
            dataset.faecesAssessment = static_cast<uint8_t>(draws.next() % 3 * 2 + 2);
            dataset.feedAssessment = static_cast<uint8_t>(draws.next() % 3 * 2 + 2);
            dataset.respiratoryAssessment = static_cast<uint8_t>(draws.next() % 3 * 2 + 2);
            dataset.temperature = static_cast<uint16_t>(draws.next() % 400 + 3750);
            dataset.ratingTemperature = static_cast<uint8_t>(temperatureClass(dataset.temperature));
            if (!storeFull)
                storeFull = record->addNewDataset(dataset, false, false) == AnimalHeader::DatasetsFull;
        }

        // Stored measurements are left to the file, so that a large herd does not stay in memory: whoever reads the
        // record loads them again. Measurements the file did not take stay in memory.
        if (record->updateStoredMeasurements(true) == 0)
            record->purgeDatasetsInMemory();
        record->resetDatasetViewIfRead();
        records.push_back(record);
        ++identifier;
    }
}
