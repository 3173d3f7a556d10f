#pragma once

#include "device/animalfile.h"
#include "device/animalmeasurements.h"
#include "device/deviceprint.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// printf-style sink for the dumps and the device import text: characters written, negative on failure.
typedef PrintCallback printCallback_t;

// Operator codes of the value filters of the herd store and of the record's dataset filters. The dataset filters
// and the herd store's last-value filters know neither FilterAll nor FilterContains.
enum FilterOperator : int {
    FilterAll = 0,      // keeps every record
    FilterContains = 1, // the field's decimal text contains the value's
    FilterEqual = 2,
    FilterGreater = 3,
    FilterLess = 4,
    FilterNotEqual = 5
};

// One animal of the device store: its header and, loaded on demand, its measurements, mirrored in its file
// "<animalId>.bin" of the animals directory. The measurements themselves are held by AnimalMeasurements; the
// record reads and writes them in the file.
class AnimalHeader
{
public:
    static const uint16_t maxNumberOfDatasets = AnimalFile::slotCount;
    static const uint16_t datasetSize = AnimalFile::slotBytes;
    static const uint16_t datasetSizeRevision0 = AnimalFile::slotBytesRevision0;
    static constexpr uint8_t currentHeaderRevision = AnimalFile::currentRevision;

    // Codes of getBooleanValue and the herd store's filterByBooleanValue: bit n of animalHeader_t::flags.
    enum Flag {
        isControl = 0,
        isAlarm,
        isFever,
        isWatch,
        isRegistered,
        isPerished,
        isRegistrationNoticePending,
        isDry
    };
    // The flag's mask in animalHeader_t::flags.
    static constexpr uint8_t flagMask(Flag flag) { return static_cast<uint8_t>(1u << flag); }

    // Codes of getUINT8Value and the herd store's filterByUINT8Value.
    enum Uint8Field {
        gender = 0,
        animalType = 1,
        birthType = 2,
        lactationNumber = 3,
        calvingEase = 4,
        destinationOfCalf = 5,
        reasonOfLeaving = 6
    };
    // Codes of getUINT16Value.
    enum Uint16Field { breed = 0 };
    // Codes of getUINT32Value, existsAnimalWithUINT32Value and filterByUINT32Value. internalId is the record's own
    // number (its file name), not a header field.
    enum Uint32Field {
        internalId = 0,
        location = 1,
        dateOfBirth = 2,
        group = 3,
        visualId = 4,
        timestampAlarm = 5,
        timestampWatch = 6,
        dateOfLastCalving = 7
    };
    // Codes of getUINT64Value, existsAnimalWithUINT64Value, filterByUINT64Value and filterByUINT64Digits.
    enum Uint64Field { rfid = 0, naisId = 1, naisIdMother = 2 };

    // Codes of the dataset getters, the history queries and the dataset filters of each width
    // (extractDatasetUINT8Value, getLastUINT8Value, filterDatasetsByUINT8Value, the herd store's
    // filterByLastUINT8Value; the same for 16, 32 and signed 32 bits).
    enum DatasetUint8Field {
        appearanceAssessment = 0,
        feedAssessment = 1,
        respiratoryAssessment = 2,
        faecesAssessment = 3,
        ratingTemperature = 4
    };
    enum DatasetUint16Field { temperature = 0 };
    enum DatasetUint32Field { timestamp = 0 };
    enum DatasetInt32Field { bodyWeight = 0 };

    // Results of the header and measurement stores besides the file layer's FileResult codes.
    enum StoreResult { StoreFailed = -1, StoreNoMemory = 1 };
    // Results of addNewDataset below 0; 0 and above it is the new record's index.
    enum AddDatasetResult {
        DatasetsNotLoaded = -1,
        DatasetsFull = AnimalMeasurements::Full,
        DatasetNotAllocated = AnimalMeasurements::NotAllocated
    };

    AnimalHeader(animalHeader_t header, unsigned int animalId, bool noStore, bool debug);
    AnimalHeader(const char* data, int length, unsigned int animalId, bool isEncoded, bool noStore, bool debug);
    explicit AnimalHeader(bool debug);
    AnimalHeader(const AnimalHeader& other);
    AnimalHeader& operator=(const AnimalHeader& other);
    ~AnimalHeader();

    void AnimalHeaderInit();
    void clearHeader();
    void setDebug(bool debug);
    bool isHeaderRead() const;
    bool areDatasetsRead() const { return measurements.isLoaded(); }
    // Result of the file store made by the constructor: 0, or the file layer's negative code.
    int getLastStoreResult() const;

    // Header.
    animalHeader_t getAnimalInfo() const;
    bool updateAnimalInfo(animalHeader_t header);
    bool resetRegistrationNoticePending();
    int updateStoredHeader(bool overwrite);
    bool getBooleanValue(int type) const;
    uint8_t getUINT8Value(int type) const;
    uint16_t getUINT16Value(int type) const;
    uint32_t getUINT32Value(int type) const;
    uint64_t getUINT64Value(int type) const;
    int rfidIdToString(char* buffer, uint8_t size) const;

    // Measurements.
    void readDataSetsToMemory();
    void purgeDatasetsInMemory();
    int deleteAllDatasets();
    int deleteStoredMeasurements();
    void parseAllDatasets(const uint8_t* area, uint16_t length);
    static dataset_t extractDataset(const uint8_t* area, uint16_t areaLength, unsigned int offset, uint16_t slotSize);
    int updateStoredMeasurements(bool all);
    int addNewDataset(dataset_t dataset, bool store, bool resetView);
    int addNewDatasetAndStore(dataset_t dataset);
    bool updateDataset(dataset_t dataset, bool store);
    bool updateDatasetAndStore(dataset_t dataset);
    std::vector<dataset_t*>::iterator findMostRecentDataset(unsigned int timestamp, bool* found)
    {
        return measurements.findMostRecent(timestamp, found, debug);
    }
    void resetDatasetView() { measurements.resetView(); }
    void resetDatasetViewIfRead();
    int getNumberOfDatasets() const { return int(measurements.view().size()); }
    int getNumberOfAllDatasets() const { return int(measurements.records().size()); }
    dataset_t firstDataset(bool* ok) { return measurements.first(ok); }
    dataset_t nextDataset(bool* ok) { return measurements.next(ok); }
    dataset_t previousDataset(bool* ok) { return measurements.previous(ok); }
    dataset_t lastDataset(bool* ok) { return measurements.last(ok); }
    dataset_t currentDataset(bool* ok) { return measurements.current(ok); }
    dataset_t datasetAt(uint16_t index, bool* ok) const { return measurements.at(index, ok); }
    dataset_t* datasetByPosition(uint16_t slot, bool* ok) { return measurements.byPosition(slot, ok); }
    int indexOfDatasetByPosition(uint16_t slot, bool* ok) const { return measurements.indexOfPosition(slot, ok); }
    static uint8_t extractDatasetUINT8Value(const dataset_t& dataset, int type);
    static uint16_t extractDatasetUINT16Value(const dataset_t& dataset, int type);
    static uint32_t extractDatasetUINT32Value(const dataset_t& dataset, int type);
    static int32_t extractDatasetINT32Value(const dataset_t& dataset, int type);

    // A record of a transport text held in memory only, with its measurements loaded: no file is read or
    // written (a pending write-back's animal before it is merged). False when the text gives no valid record.
    bool loadTransportTextInMemory(const char* text, int length, unsigned int animalId);
    // Transport: the used part of the file, compressed and encoded. Text length, 0 on failure.
    int convertFileContentToEncoded(char* out, int outSize);

    // History queries.
    int getFirstINT32Value(int type, unsigned int* timestamp, unsigned int* position);
    int getWeightAtBirth();
    int getLastINT32Value(int type, unsigned int* timestamp);
    uint16_t getLastUINT16Value(int type, unsigned int* timestamp);
    uint32_t getLastUINT32Value(int type, unsigned int* timestamp);
    uint8_t getLastUINT8Value(int type, unsigned int* timestamp);
    uint8_t getWorstAssessment();

    // View filters.
    void filterDatasetsByUINT8Value(int type, int op, uint8_t value);
    void filterDatasetsByUINT16Value(int type, int op, uint16_t value);
    void filterDatasetsByUINT32Value(int type, int op, uint32_t value);
    void filterDatasetsByINT32Value(int type, int op, int32_t value);

    // Dumps.
    void printContent(const char* prefix, printCallback_t print) const;
    static void printDataset(const dataset_t& dataset, const char* prefix, printCallback_t print);
    void printTotalDataSets(printCallback_t print) const;

private:
    void initMembers(bool debug);
    void copyFrom(const AnimalHeader& other);
    bool readStoredHeader(const uint8_t* data, int length);
    void storeTransportedFile(const uint8_t* bytes, int byteCount, bool noStore);
    bool needsMigration() const;
    int migrateFile();
    int storeWholeFile();
    bool loadForQuery(const char* name);
    void endQuery(bool loadedHere);
    template <typename T, typename Getter>
    T lastNonZeroValue(const char* name, Getter getter, T none, unsigned int* timestamp);
    template <typename T, typename Getter> void filterDatasets(Getter getter, int op, T value);

    AnimalMeasurements measurements;
    bool headerRead;
    uint8_t headerRevision;
    animalHeader_t header;
    uint32_t animalId;
    uint16_t headerLength;
    // Slot size of the file as read; 16 until a revision-0 file is migrated.
    uint16_t storedSlotSize;
    // The chain read from the file was relinked; the next store rewrites the whole file.
    bool layoutNeedsRewrite;
    int lastStoreResult = 0;
    bool debug;
};
