#pragma once

#include "device/animalheader.h"

#include <cstdint>
#include <vector>

// The herd store: the device's animals, one record per animal file of the animals directory, ordered by
// visual ID, with a filtered view and a cursor over it.
class Animals
{
public:
    static const int maxNumberOfAnimals = 2000;
    // Text of one animal in transport form: the worst case of either encoding of a compressed file (yEnc
    // doubles at most) plus the terminator that base64 writes.
    static const int encodedAnimalBufferSize = 2 * MAX_SIZE_ALLOCATION + 1;

    Animals();
    explicit Animals(bool debug);
    ~Animals();
    Animals(const Animals&) = delete;
    Animals& operator=(const Animals&) = delete;

    void AnimalsInit();
    int restoreAnimals();
    bool deleteAllAnimals();
    bool restoreBackup();
    // Why addAnimal refused a header; otherwise it returns the new id.
    struct AddResult
    {
        enum Value : int {
            DuplicateVisualId = -1, // a header without any ID whose visual ID is taken
            TableFull = -2,
            DuplicateNaisId = -3,
            DuplicateRfid = -4,
            FileNotStored = -5 // the animal's file could not be created or written
        };
    };
    // What addAnimalFromEncodedData did with the device's text.
    struct LoadResult
    {
        enum Value : int {
            Loaded = 0,
            IdTaken = -1,
            // The table is full, or the text gives no valid record: the device session cannot tell them apart.
            TableFullOrInvalidText = -2,
            FileNotStored = -5 // the animal's file could not be created or written
        };
    };

    // New animal with id highestId + 1 and its file. The new id, or an AddResult.
    int addAnimal(animalHeader_t header);
    // Record from the device's transport text for that id; a LoadResult. The id counts for highestId after
    // TableFullOrInvalidText for an invalid text and after FileNotStored.
    int addAnimalFromEncodedData(unsigned int animalId, const char* text, int length);
    bool deleteAnimal(unsigned int animalId);
    bool deleteAllDatasets();
    void purgeAllDatasetsInMemory();

    AnimalHeader* firstAnimal(bool* ok);
    AnimalHeader* currentAnimal(bool* ok);
    AnimalHeader* nextAnimal(bool* ok);
    AnimalHeader* previousAnimal(bool* ok);
    int getNumberOfAnimals() const;
    int getNumberOfFilteredAnimals() const;
    void resetFilter();
    static int getMaxNumberOfAnimals();
    static int getMaxNumberOfDatasets();
    void setDebug(bool debug);

    bool existsAnimalWithUINT32Value(int type, uint32_t value) const;
    bool existsAnimalWithUINT64Value(int type, uint64_t value) const;
    AnimalHeader* findFilteredAnimalById(int animalId, bool* found);
    int indexOfFilteredAnimalById(int animalId, bool* found);
    int indexOfFilteredAnimalByRfid(uint64_t rfid, bool* found);
    int indexOfFilteredAnimalByNaisId(uint64_t naisId, bool* found);
    AnimalHeader* filteredAnimalAt(uint16_t index, bool* ok);
    AnimalHeader* filteredAnimalAtWithCursor(uint16_t index, bool* ok);

    void printContent(printCallback_t print) const;
    void printContentFiltered(printCallback_t print) const;
    int printAllAnimalsEncodedasJSON(printCallback_t print);
    int printAnimalEncodedasJSON(printCallback_t print, AnimalHeader* animal);
    // The import object of one animal around a transport text made before: what printAnimalEncodedasJSON prints.
    static int printAnimalImportObject(printCallback_t print, uint32_t animalId, const char* text, uint32_t length);

    void filterByBooleanValue(int type, bool value);
    void filterByUINT8Value(int type, int op, uint8_t value);
    void filterByUINT32Value(int type, int op, uint32_t value);
    void filterByUINT64Value(int type, int op, uint64_t value);
    void filterByUINT64Digits(int type, int op, const char* digits, int firstDigit, int digitCount);
    void filterByLastINT32Value(int type, int op, uint32_t value);
    void filterByLastUINT16Value(int type, int op, uint32_t value);
    void filterByLastUINT8Value(int type, int op, uint32_t value);

private:
    void insertAnimalSortedByVisualId(AnimalHeader* animal);
    void deleteAllRecords();
    template <typename Keep> void filterView(Keep keep);
    bool reportUnknownOperator(int op, bool handlesContains);
    int findIndexInView(bool* found, bool (*matches)(const AnimalHeader*, uint64_t), uint64_t value);

    std::vector<AnimalHeader*> animals;
    std::vector<AnimalHeader*> view;
    size_t cursor;
    bool debug;
    uint32_t highestId;
};
