#include "device/animalheader.h"

#include <cstring>

AnimalHeader::AnimalHeader(animalHeader_t h, unsigned int id, bool, bool d) { initMembers(d); header = h; animalId = id; headerRead = true; headerLength = ACTUAL_HEADER_OFFSET; }
AnimalHeader::AnimalHeader(const char *, int, unsigned int id, bool, bool, bool d) { initMembers(d); animalId = id; }
AnimalHeader::AnimalHeader(bool d) { initMembers(d); }
AnimalHeader::AnimalHeader(const AnimalHeader &o) { initMembers(o.debug); header = o.header; animalId = o.animalId; headerRead = o.headerRead; }
AnimalHeader &AnimalHeader::operator=(const AnimalHeader &o) { header = o.header; animalId = o.animalId; headerRead = o.headerRead; return *this; }
AnimalHeader::~AnimalHeader() { deleteDatasets(); }
void AnimalHeader::initMembers(bool d) { datasetCursor = 0; datasetsRead = false; headerRead = false; headerRevision = currentHeaderRevision; std::memset(&header, 0, sizeof header); animalId = 0; headerLength = 0; storedSlotSize = datasetSize; debug = d; }
void AnimalHeader::deleteDatasets() { for (dataset_t *d : datasets) delete d; datasets.clear(); datasetView.clear(); }
void AnimalHeader::copyDatasetsFrom(const AnimalHeader &) {}
void AnimalHeader::readStoredHeader(const uint8_t *, int, bool) {}
bool AnimalHeader::loadForQuery(const char *) { return false; }
void AnimalHeader::AnimalHeaderInit() {}
void AnimalHeader::clearHeader() {}
void AnimalHeader::setDebug(bool d) { debug = d; }
bool AnimalHeader::isHeaderRead() const { return headerRead; }
bool AnimalHeader::areDatasetsRead() const { return datasetsRead; }
animalHeader_t AnimalHeader::getAnimalInfo() const { return header; }
bool AnimalHeader::updateAnimalInfo(animalHeader_t h) { header = h; return true; }
bool AnimalHeader::resetRegistrationNoticePending() { return true; }
int AnimalHeader::updateStoredHeader(bool) { return 0; }
bool AnimalHeader::getBooleanValue(int) const { return false; }
uint8_t AnimalHeader::getUINT8Value(int) const { return 0; }
uint16_t AnimalHeader::getUINT16Value(int) const { return 0; }
uint32_t AnimalHeader::getUINT32Value(int) const { return 0; }
uint64_t AnimalHeader::getUINT64Value(int) const { return 0; }
int AnimalHeader::rfidIdToString(char *, uint8_t) const { return 0; }
void AnimalHeader::readDataSetsToMemory() {}
void AnimalHeader::purgeDatasetsInMemory() { deleteDatasets(); datasetsRead = false; }
int AnimalHeader::deleteAllDatasets() { return 0; }
int AnimalHeader::deleteStoredMeasurements() { return 0; }
void AnimalHeader::parseAllDatasets(const uint8_t *, uint16_t) {}
dataset_t AnimalHeader::extractDataset(const uint8_t *, uint16_t, unsigned int, uint16_t) { dataset_t d; std::memset(&d, 0, sizeof d); return d; }
int AnimalHeader::updateStoredMeasurements(bool) { return 0; }
int AnimalHeader::addNewDataset(dataset_t, bool, bool) { return -1; }
int AnimalHeader::addNewDatasetAndStore(dataset_t d) { return addNewDataset(d, true, true); }
bool AnimalHeader::updateDataset(dataset_t, bool) { return false; }
bool AnimalHeader::updateDatasetAndStore(dataset_t d) { return updateDataset(d, true); }
std::vector<dataset_t *>::iterator AnimalHeader::findMostRecentDataset(unsigned int, bool *found) { *found = false; return datasets.end(); }
void AnimalHeader::resetDatasetView() {}
void AnimalHeader::resetDatasetViewIfRead() {}
int AnimalHeader::getNumberOfDatasets() const { return 0; }
int AnimalHeader::getNumberOfAllDatasets() const { return 0; }
#define STUBNAV(n) dataset_t AnimalHeader::n(bool *ok) { *ok = false; dataset_t d; std::memset(&d, 0, sizeof d); return d; }
STUBNAV(firstDataset) STUBNAV(nextDataset) STUBNAV(previousDataset) STUBNAV(lastDataset) STUBNAV(currentDataset)
dataset_t AnimalHeader::datasetAt(uint16_t, bool *ok) const { *ok = false; dataset_t d; std::memset(&d, 0, sizeof d); return d; }
dataset_t *AnimalHeader::datasetByPosition(uint16_t, bool *ok) { *ok = false; return nullptr; }
int AnimalHeader::indexOfDatasetByPosition(uint16_t, bool *ok) const { *ok = false; return -1; }
uint8_t AnimalHeader::extractDatasetUINT8Value(const dataset_t &, int) { return 0; }
uint16_t AnimalHeader::extractDatasetUINT16Value(const dataset_t &, int) { return 0; }
uint32_t AnimalHeader::extractDatasetUINT32Value(const dataset_t &, int) { return 0; }
int32_t AnimalHeader::extractDatasetINT32Value(const dataset_t &, int) { return 0; }
int AnimalHeader::convertFileContentToEncoded(char *, int) { return 0; }
int AnimalHeader::getFirstINT32Value(int, unsigned int *, unsigned int *) { return -1; }
int AnimalHeader::getWeightAtBirth() { return -1; }
int AnimalHeader::getLastINT32Value(int, unsigned int *) { return -1; }
uint16_t AnimalHeader::getLastUINT16Value(int, unsigned int *) { return 0; }
uint32_t AnimalHeader::getLastUINT32Value(int, unsigned int *) { return 0; }
uint8_t AnimalHeader::getLastUINT8Value(int, unsigned int *) { return 0; }
uint8_t AnimalHeader::getWorstAssessment() { return 0; }
void AnimalHeader::filterDatasetsByUINT8Value(int, int, uint8_t) {}
void AnimalHeader::filterDatasetsByUINT16Value(int, int, uint16_t) {}
void AnimalHeader::filterDatasetsByUINT32Value(int, int, uint32_t) {}
void AnimalHeader::filterDatasetsByINT32Value(int, int, int32_t) {}
void AnimalHeader::printContent(const char *, printCallback_t) const {}
void AnimalHeader::printDataset(const dataset_t &, const char *, printCallback_t) {}
void AnimalHeader::printTotalDataSets(printCallback_t) const {}
int AnimalHeader::parseHeader(const uint8_t *, int, animalHeader_t *, uint8_t *, uint16_t *) { return -1; }
void AnimalHeader::encodeHeader(const animalHeader_t &, uint8_t, uint8_t *, size_t) {}
int AnimalHeader::parseChain(const uint8_t *, uint32_t, uint16_t, std::vector<dataset_t *> &, bool) { return 0; }
void AnimalHeader::encodeDataset(const dataset_t &, uint8_t *, size_t) {}
int AnimalHeader::usedPrefixLength(const uint8_t *, size_t) { return 0; }
int AnimalHeader::decodeTransportText(const char *, int, uint8_t *, int, bool) { return -1; }
