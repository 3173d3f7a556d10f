#include "device/animals.h"

Animals::Animals() : Animals(true) {}
Animals::Animals(bool d) : cursor(0), debug(d), highestId(0) {}
Animals::~Animals() { deleteAllRecords(); }
void Animals::deleteAllRecords() { for (AnimalHeader *a : animals) delete a; animals.clear(); view.clear(); }
void Animals::AnimalsInit() {}
int Animals::restoreAnimals() { return 0; }
bool Animals::deleteAllAnimals() { return true; }
bool Animals::restoreBackup() { return false; }
int Animals::addAnimal(animalHeader_t) { return -5; }
int Animals::addAnimalFromEncodedData(unsigned int, const char *, int) { return -2; }
bool Animals::deleteAnimal(unsigned int) { return false; }
bool Animals::deleteAllDatasets() { return true; }
void Animals::purgeAllDatasetsInMemory() {}
AnimalHeader *Animals::firstAnimal(bool *ok) { *ok = false; return nullptr; }
AnimalHeader *Animals::currentAnimal(bool *ok) { *ok = false; return nullptr; }
AnimalHeader *Animals::nextAnimal(bool *ok) { *ok = false; return nullptr; }
AnimalHeader *Animals::previousAnimal(bool *ok) { *ok = false; return nullptr; }
int Animals::getNumberOfAnimals() const { return int(animals.size()); }
int Animals::getNumberOfFilteredAnimals() const { return int(view.size()); }
void Animals::resetFilter() { view = animals; cursor = 0; }
int Animals::getMaxNumberOfAnimals() { return maxNumberOfAnimals; }
int Animals::getMaxNumberOfDatasets() { return AnimalHeader::maxNumberOfDatasets; }
void Animals::setDebug(bool d) { debug = d; }
bool Animals::existsAnimalWithUINT32Value(int, uint32_t) const { return false; }
bool Animals::existsAnimalWithUINT64Value(int, uint64_t) const { return false; }
AnimalHeader *Animals::findFilteredAnimalById(int, bool *found) { *found = false; return nullptr; }
int Animals::indexOfFilteredAnimalById(int, bool *found) { *found = false; return -1; }
int Animals::indexOfFilteredAnimalByRfid(uint64_t, bool *found) { *found = false; return -1; }
int Animals::indexOfFilteredAnimalByNaisId(uint64_t, bool *found) { *found = false; return -1; }
AnimalHeader *Animals::filteredAnimalAt(uint16_t, bool *ok) { *ok = false; return nullptr; }
AnimalHeader *Animals::filteredAnimalAtWithCursor(uint16_t, bool *ok) { *ok = false; return nullptr; }
void Animals::printContent(printCallback_t) const {}
void Animals::printContentFiltered(printCallback_t) const {}
int Animals::printAllAnimalsEncodedasJSON(printCallback_t) { return -1; }
int Animals::printAnimalEncodedasJSON(printCallback_t, AnimalHeader *) { return -1; }
void Animals::filterByBooleanValue(int, bool) {}
void Animals::filterByUINT8Value(int, int, uint8_t) {}
void Animals::filterByUINT32Value(int, int, uint32_t) {}
void Animals::filterByUINT64Value(int, int, uint64_t) {}
void Animals::filterByUINT64Digits(int, int, const char *, int, int) {}
void Animals::filterByLastINT32Value(int, int, uint32_t) {}
void Animals::filterByLastUINT16Value(int, int, uint32_t) {}
void Animals::filterByLastUINT8Value(int, int, uint32_t) {}
void Animals::insertAnimalSortedByVisualId(AnimalHeader *a) { animals.push_back(a); }
