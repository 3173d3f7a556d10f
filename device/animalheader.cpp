/*
 * Holds one animal's header and, when loaded, its measurement records, and moves them between
 * memory, the stored animal file and the device's transport text. readStoredHeader keeps the
 * file's header length and slot size, so stored slots remain readable in their old layout. Before
 * each write, needsMigration decides the path: a header other than 64 bytes, 16-byte slots or
 * layoutNeedsRewrite send the write through migrateFile and storeWholeFile, which rewrite the
 * whole file. Otherwise only the header or a run of slots is written. Records must be loaded
 * before they are added or updated. History queries load them on demand and drop them afterwards.
 */
#include "device/animalheader.h"

#include "device/deviceprint.h"
#include "device/filelayer.h"
#include "device/transportencoding.h"
#include "device/zeroedbuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

const uint16_t noLink = AnimalFile::noLink;

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Construction

void AnimalHeader::initMembers(bool debugFlag)
{
    // headerLength 0 makes needsMigration true, so a store made from this state rewrites the whole
    // file.
    headerRead = false;
    headerRevision = currentHeaderRevision;
    memset(&header, 0, sizeof header);
    animalId = 0;
    headerLength = 0;
    storedSlotSize = datasetSize;
    layoutNeedsRewrite = false;
    debug = debugFlag;
}

AnimalHeader::AnimalHeader(animalHeader_t newHeader, unsigned int id, bool noStore, bool debugFlag)
{
    initMembers(debugFlag);
    if (debug)
        debugPrintf("______AnHead full2 const %p\n", static_cast<void*>(this));
    // With this 64-byte length and the 28-byte slots set by initMembers, needsMigration is false,
    // so updateStoredHeader writes the header directly instead of migrating.
    headerLength = ACTUAL_HEADER_OFFSET;
    header = newHeader;
    headerRead = true;
    headerRevision = currentHeaderRevision;
    animalId = id;
    // With noStore the object is built in memory and the store is not touched.
    if (noStore) {
        if (debug)
            debugPrintf("\n\n\n%s\nNOT ALLOWED\n\n\n", "AnimalHeader");
        return;
    }
    // updateStoredHeader replaces the first 64 bytes of an existing file or creates a full-size
    // one.
    lastStoreResult = updateStoredHeader(true);
    if (lastStoreResult != FileResult::Ok)
        debugPrintf("%s updateStoredHeader error\n", "AnimalHeader");
}

AnimalHeader::AnimalHeader(const char* data, int length, unsigned int id, bool isEncoded, bool noStore, bool debugFlag)
{
    initMembers(debugFlag);
    if (debug)
        debugPrintf("______AnHead full const1 %p\n", static_cast<void*>(this));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
    int byteCount = length;
    std::unique_ptr<uint8_t[]> decoded;
    if (isEncoded) {
        if (debug)
            debugPrintf("______AnHead decode\n");
        // If this allocation fails, the object stays empty with headerRead false.
        decoded.reset(new (std::nothrow) uint8_t[AnimalFile::decodeBufferSize]);
        if (!decoded) {
            debugPrintf("allocation of buffer for decoding failed!\n");
            return;
        }
        // A failed decode gives -1, which the byteCount > 3 test below rejects.
        byteCount = AnimalFile::decodeTransportText(data, length, decoded.get(), AnimalFile::decodeBufferSize, debug);
        bytes = decoded.get();
    }
    // When the bytes hold no valid header, nothing is stored and animalId stays 0.
    if (byteCount > 3 && readStoredHeader(bytes, byteCount)) {
        animalId = id;
        // Transport text is stored as a whole file together with its measurements. Raw bytes only
        // get their header written, and updateStoredHeader migrates first when their header length
        // is not 64.
        if (isEncoded)
            storeTransportedFile(bytes, byteCount, noStore);
        else if (!noStore && (lastStoreResult = updateStoredHeader(true)) != FileResult::Ok)
            debugPrintf("%s updateStoredHeader error\n", "AnimalHeader");
    }
}

AnimalHeader::AnimalHeader(bool debugFlag)
{
    initMembers(debugFlag);
    if (debug)
        debugPrintf("______AnHead empty const0 %p\n", static_cast<void*>(this));
}

AnimalHeader::AnimalHeader(const AnimalHeader& other)
{
    // The copy takes the source's debug flag, then copies the header state and the records.
    initMembers(other.debug);
    if (debug)
        debugPrintf("______%s deep copy %p\n", "AnimalHeader", static_cast<void*>(this));
    copyFrom(other);
}

AnimalHeader& AnimalHeader::operator=(const AnimalHeader& other)
{
    if (debug)
        debugPrintf("______ %s %p operator=\n", "operator=", static_cast<void*>(this));
    if (this == &other)
        return *this;
    // This object's records are freed before the source's are copied in. The self-assignment test
    // above keeps them from being freed when both are the same object.
    measurements.deleteAll();
    copyFrom(other);
    return *this;
}

AnimalHeader::~AnimalHeader()
{
    if (debug) {
        for (const dataset_t* d : measurements.records())
            debugPrintf("%s addr: %p\n", "~AnimalHeader", static_cast<const void*>(d));
    }
    measurements.deleteAll();
    if (debug)
        debugPrintf("______%s %p after delete\n", "~AnimalHeader", static_cast<void*>(this));
}

void AnimalHeader::copyFrom(const AnimalHeader& other)
{
    headerRead = other.headerRead;
    headerRevision = other.headerRevision;
    header = other.header;
    animalId = other.animalId;
    headerLength = other.headerLength;
    storedSlotSize = other.storedSlotSize;
    layoutNeedsRewrite = other.layoutNeedsRewrite;
    // measurements.copyFrom gets this object's debug flag. For operator= that is the target's own
    // flag, not the source's.
    measurements.copyFrom(other.measurements, debug);
}

bool AnimalHeader::readStoredHeader(const uint8_t* data, int length)
{
    uint8_t fileRevision = 0;
    uint16_t fileHeaderLength = 0;
    const int rc = AnimalFile::parseHeader(data, length, &header, &fileRevision, &fileHeaderLength);
    headerRevision = fileRevision;
    // Example: a revision-0 file with header length 17 leaves headerLength 17 and storedSlotSize
    // 16, so the next store rewrites the file.
    headerLength = fileHeaderLength;
    if (rc == AnimalFile::HeaderLengthTooLarge)
        debugPrintf("headerLength not compatible bufDecodedLength: %i, headerLength: %u\n", length,
                    unsigned(fileHeaderLength));
    if (rc == AnimalFile::HeaderLengthTooSmall)
        debugPrintf("headerLength too small for headerRevision: %u, headerLength: %u\n", unsigned(fileRevision),
                    unsigned(fileHeaderLength));
    // Every failure resets the header, its length and its revision, so no fields from an earlier
    // read survive.
    if (rc != AnimalFile::HeaderRead) {
        memset(&header, 0, sizeof header);
        headerLength = 0;
        headerRevision = currentHeaderRevision;
        return false;
    }
    if (fileRevision > currentHeaderRevision && debug)
        debugPrintf("headerRevision is 0x%02x; not implemented\n", unsigned(fileRevision));
    // The slots keep the layout of the file's own revision until the file is rewritten.
    storedSlotSize = fileRevision == 0 ? datasetSizeRevision0 : datasetSize;
    headerRead = true;
    // After a successful read, later writes encode the revision-4 fields. Any field an older file
    // lacked was read as 0.
    headerRevision = currentHeaderRevision;
    return true;
}

bool AnimalHeader::loadTransportTextInMemory(const char* text, int length, unsigned int id)
{
    const std::unique_ptr<uint8_t[]> decoded(new (std::nothrow) uint8_t[AnimalFile::decodeBufferSize]);
    if (!decoded) {
        debugPrintf("allocation of buffer for decoding failed!\n");
        return false;
    }
    const int byteCount =
        AnimalFile::decodeTransportText(text, length, decoded.get(), AnimalFile::decodeBufferSize, debug);
    // A failed header read has already cleared the previous header fields, while the records in
    // memory are kept.
    if (byteCount <= 3 || !readStoredHeader(decoded.get(), byteCount))
        return false;
    animalId = id;
    measurements.deleteAll();
    // parseHeader guarantees headerLength ≤ byteCount, so the area length cannot wrap. The slots
    // are read with the file's own slot size.
    measurements.appendChain(decoded.get() + headerLength, uint32_t(byteCount) - headerLength, storedSlotSize, animalId,
                             debug);
    // Nothing is written to the store here; the records stay in memory until purged.
    measurements.setLoaded(true);
    resetDatasetView();
    return true;
}

// The device's file reaches the store in one piece, in the layout this program writes: header length 64 and
// 28-byte slots from byte 64, every byte behind the records zero.
void AnimalHeader::storeTransportedFile(const uint8_t* bytes, int byteCount, bool noStore)
{
    // Example: 148 decoded bytes after a 64-byte header leave an 84-byte area, which is three
    // 28-byte slots.
    const uint32_t areaLength = uint32_t(byteCount) - headerLength;
    if (measurements.appendChain(bytes + headerLength, areaLength, storedSlotSize, animalId, debug))
        layoutNeedsRewrite = true;
    measurements.setLoaded(true);
    if (noStore) {
        // With noStore, the records read from the text are dropped again and only the header stays
        // in memory.
        purgeDatasetsInMemory();
        return;
    }
    // The layout values are switched before storing because storeWholeFile always writes a 64-byte
    // header and 28-byte slots. They are not restored on failure; layoutNeedsRewrite carries the
    // pending rewrite instead.
    headerLength = ACTUAL_HEADER_OFFSET;
    storedSlotSize = datasetSize;
    lastStoreResult = storeWholeFile();
    if (lastStoreResult != FileResult::Ok) {
        // The measurements stay in memory, marked, so that a later store can still write them whole.
        debugPrintf("%s updateStoredHeader error\n", "AnimalHeader");
        layoutNeedsRewrite = true;
        resetDatasetView();
        return;
    }
    // After a successful store the records are dropped, and later queries read them back from the
    // file.
    purgeDatasetsInMemory();
}

void AnimalHeader::AnimalHeaderInit()
{
    measurements.deleteAll();
    measurements.setLoaded(false);
    headerRead = false;
    // Unlike the constructors, this also turns debug output off and drops the records.
    // storedSlotSize and layoutNeedsRewrite keep their values.
    debug = false;
    headerLength = 0;
    memset(&header, 0, sizeof header);
    headerRevision = currentHeaderRevision;
}

void AnimalHeader::clearHeader()
{
    memset(&header, 0, sizeof header);
    headerLength = 0;
    headerRead = false;
    // Only the loaded mark is cleared here. addNewDataset and updateDataset refuse to work until
    // records are read again.
    measurements.setLoaded(false);
}

void AnimalHeader::setDebug(bool debugFlag)
{
    debug = debugFlag;
}

bool AnimalHeader::isHeaderRead() const
{
    return headerRead;
}

int AnimalHeader::getLastStoreResult() const
{
    return lastStoreResult;
}

// ---------------------------------------------------------------------------------------------------------
// Header

animalHeader_t AnimalHeader::getAnimalInfo() const
{
    return header;
}

bool AnimalHeader::updateAnimalInfo(animalHeader_t newHeader)
{
    // The new header replaces the old one in memory even when the store that follows fails.
    header = newHeader;
    if (updateStoredHeader(true) == FileResult::Ok)
        return true;
    debugPrintf("%s updateStoredHeader error\n", "updateAnimalInfo");
    return false;
}

bool AnimalHeader::resetRegistrationNoticePending()
{
    // Only the bits of flagMask(isRegistrationNoticePending) are cleared; all other flag bits keep
    // their values.
    header.flags = static_cast<uint8_t>(header.flags & ~flagMask(isRegistrationNoticePending));
    if (updateStoredHeader(true) == FileResult::Ok)
        return true;
    debugPrintf("%s updateStoredHeader error\n", "resetRegistrationNoticePending");
    return false;
}

bool AnimalHeader::needsMigration() const
{
    // Any one of these three conditions sends the next header or measurement write through
    // migrateFile.
    return headerLength != ACTUAL_HEADER_OFFSET || storedSlotSize != datasetSize || layoutNeedsRewrite;
}

int AnimalHeader::updateStoredHeader(bool overwrite)
{
    if (debug)
        debugPrintf("%s overwrite: %s\n", "updateStoredHeader", boolText(overwrite));
    if (needsMigration())
        return migrateFile();
    uint8_t bytes[ACTUAL_HEADER_OFFSET];
    AnimalFile::encodeHeader(header, headerRevision, bytes, sizeof bytes);
    int result = 0;
    // Only an existing file with overwrite set has just its first 64 bytes replaced. Otherwise a
    // 16384-byte file is created from the buffer with the header at its front, and it replaces an
    // existing file when overwrite is false.
    if (overwrite && animalFileExists(animalId)) {
        result = updateContentOfFile(animalId, 0, bytes, ACTUAL_HEADER_OFFSET);
    } else {
        const ZeroedBuffer file(MAX_SIZE_ALLOCATION);
        if (file.get() == nullptr) {
            debugPrintf("%s createFile MAX_SIZE_ALLOCATION allocation failed\n", "updateStoredHeader");
            return StoreFailed;
        }
        memcpy(file.get(), bytes, ACTUAL_HEADER_OFFSET);
        result = createFile(animalId, file.get(), MAX_SIZE_ALLOCATION);
    }
    if (debug)
        debugPrintf("%s done\n", "updateStoredHeader");
    return result;
}

// Moves the records of a file with another header length or 16-byte slots to the layout this program writes.
// The whole file is rewritten, so nothing of the old layout stays behind the records.
int AnimalHeader::migrateFile()
{
    // Records are loaded in the old layout before headerLength and storedSlotSize change, because
    // readDataSetsToMemory reads with those values.
    if (!measurements.isLoaded()) {
        readDataSetsToMemory();
        // A file that exists but cannot be read must not get a header that no longer fits its slots.
        if (!measurements.isLoaded() && animalFileExists(animalId))
            return StoreFailed;
        // A file that does not exist yet counts as having no records, so the new file gets the
        // header alone.
        measurements.setLoaded(true);
        measurements.resetView();
    }
    const uint16_t oldHeaderLength = headerLength;
    const uint16_t oldSlotSize = storedSlotSize;
    headerLength = ACTUAL_HEADER_OFFSET;
    storedSlotSize = datasetSize;
    // Every record is marked, so storeWholeFile writes all of them in the 28-byte layout.
    measurements.markAllForWrite();
    const int result = storeWholeFile();
    if (result != FileResult::Ok) {
        // On failure the old layout values come back, so a later attempt still reads the stored
        // file in the layout it is in.
        headerLength = oldHeaderLength;
        storedSlotSize = oldSlotSize;
        return result;
    }
    layoutNeedsRewrite = false;
    return FileResult::Ok;
}

int AnimalHeader::storeWholeFile()
{
    const ZeroedBuffer file(MAX_SIZE_ALLOCATION);
    if (file.get() == nullptr) {
        debugPrintf("%s createFile MAX_SIZE_ALLOCATION allocation failed\n", "updateStoredHeader");
        return StoreFailed;
    }
    // The header fills bytes 0 to 63 and the slots start at byte 64. createFile then receives the
    // whole 16384-byte buffer.
    AnimalFile::encodeHeader(header, headerRevision, file.get(), ACTUAL_HEADER_OFFSET);
    measurements.encodeSlots(file.get(), MAX_SIZE_ALLOCATION, ACTUAL_HEADER_OFFSET);
    const int result = createFile(animalId, file.get(), MAX_SIZE_ALLOCATION, true);
    if (result == FileResult::Ok)
        measurements.markAllWritten();
    return result;
}

bool AnimalHeader::getBooleanValue(int type) const
{
    // The unsigned cast turns a negative type into a large value, so it fails this range test too.
    // Valid types are the bit numbers 0 to isDry.
    if (unsigned(type) > unsigned(isDry)) {
        debugPrintf(" %s - type not handled in function: %i\n", "getBooleanValue", type);
        return false;
    }
    // Example: type 3 with flags 0x08 gives true.
    return (header.flags >> type) & 1u;
}

uint8_t AnimalHeader::getUINT8Value(int type) const
{
    switch (type) {
    case gender:
        return header.gender;
    case animalType:
        return header.animalType;
    case birthType:
        return header.birthType;
    case lactationNumber:
        return header.lactationNumber;
    case calvingEase:
        return header.calvingEase;
    case destinationOfCalf:
        return header.destinationOfCalf;
    case reasonOfLeaving:
        return header.reasonOfLeaving;
    // An unknown type returns 0, the same value as a stored 0.
    default:
        debugPrintf(" %s - type not handled in function: %i\n", "getUINT8Value", type);
        return 0;
    }
}

uint16_t AnimalHeader::getUINT16Value(int type) const
{
    if (type == breed)
        return header.breed;
    debugPrintf(" %s - type not handled in function: %i\n", "getUINT16Value", type);
    return 0;
}

uint32_t AnimalHeader::getUINT32Value(int type) const
{
    switch (type) {
    case internalId:
        // internalId gives the object's animalId, which printContent shows as the data file's
        // name; it is not a header field.
        return animalId;
    case location:
        return header.location;
    case dateOfBirth:
        return header.dateOfBirth;
    case group:
        return header.group;
    case visualId:
        return header.visualId;
    case timestampAlarm:
        return header.timestampAlarm;
    case timestampWatch:
        return header.timestampWatch;
    case dateOfLastCalving:
        return header.dateOfLastCalving;
    default:
        debugPrintf(" %s - type not handled in function: %i\n", "getUINT32Value", type);
        return 0;
    }
}

uint64_t AnimalHeader::getUINT64Value(int type) const
{
    switch (type) {
    case rfid:
        return header.rfidID;
    case naisId:
        return header.naisId;
    case naisIdMother:
        return header.naisIdMother;
    default:
        debugPrintf(" %s - type not handled in function: %i\n", "getUINT64Value", type);
        return 0;
    }
}

int AnimalHeader::rfidIdToString(char* buffer, uint8_t size) const
{
    if (buffer == nullptr)
        return -1;
    // snprintf truncates to size bytes including the terminator but returns the full length, so a
    // result ≥ size means the number did not fit. For example, a 15-digit number needs size 16.
    return snprintf(buffer, size, "%llu", static_cast<unsigned long long>(header.rfidID));
}

// ---------------------------------------------------------------------------------------------------------
// Measurements

void AnimalHeader::readDataSetsToMemory()
{
    if (debug)
        debugPrintf("%s\n", "readDataSetsToMemory");
    // Records already loaded are kept and only the view is reset. Call purgeDatasetsInMemory first
    // to force a reread.
    if (measurements.isLoaded()) {
        if (debug)
            debugPrintf("%s purgeDatasetsInMemory before calling if required\n", "readDataSetsToMemory");
        measurements.resetView();
        return;
    }
    const ZeroedBuffer buffer(MAX_SIZE_ALLOCATION);
    if (debug)
        debugPrintf("before allocation array %p\n", static_cast<void*>(buffer.get()));
    if (buffer.get() == nullptr) {
        debugPrintf("%s - allocation failed\n", "readDataSetsToMemory");
        return;
    }
    if (debug)
        debugPrintf("%s array != NULL\n", "readDataSetsToMemory");
    const int fileLength = getContentOfFile(animalId, buffer.get(), MAX_SIZE_ALLOCATION, headerLength);
    // Only a file that could be read whole and holds its header has measurements to show.
    if (fileLength <= 0 || fileLength > MAX_SIZE_ALLOCATION || fileLength < int(headerLength)) {
        debugPrintf("getContentOfFile failed\n");
        // After a failed read the records stay not loaded, which is what migrateFile checks before
        // refusing a rewrite.
        return;
    }
    // After the checks above, fileLength - headerLength lies between 0 and 16384, so the uint16_t
    // cast keeps it whole.
    parseAllDatasets(buffer.get(), static_cast<uint16_t>(fileLength - headerLength));
    // Writes never extend an animal file, so a short one is written whole at the next store.
    if (fileLength < MAX_SIZE_ALLOCATION)
        layoutNeedsRewrite = true;
    measurements.setLoaded(true);
    measurements.resetView();
    if (debug)
        debugPrintf("%s done\n", "readDataSetsToMemory");
}

void AnimalHeader::purgeDatasetsInMemory()
{
    if (debug)
        debugPrintf("%s\n", "purgeDatasetsInMemory");
    measurements.deleteAll();
    measurements.setLoaded(false);
}

int AnimalHeader::deleteAllDatasets()
{
    purgeDatasetsInMemory();
    // After the purge, the empty set counts as loaded, so new records can be added without reading
    // the emptied file.
    measurements.setLoaded(true);
    return deleteStoredMeasurements();
}

int AnimalHeader::deleteStoredMeasurements()
{
    // All 16320 bytes after the 64-byte header are overwritten with the ZeroedBuffer contents.
    const int size = MAX_SIZE_ALLOCATION - ACTUAL_HEADER_OFFSET;
    const ZeroedBuffer zeros(size);
    if (zeros.get() == nullptr) {
        debugPrintf("%s MAX_SIZE_ALLOCATION-ACTUAL_HEADER_OFFSET allocation failed\n", "deleteStoredMeasurements");
        return 0;
    }
    const int result = updateContentOfFile(animalId, ACTUAL_HEADER_OFFSET, zeros.get(), size);
    // When the header length is not 64, the stored layout still differs, so the rewrite flag stays
    // set.
    if (result == FileResult::Ok && headerLength == ACTUAL_HEADER_OFFSET)
        layoutNeedsRewrite = false;
    // Negative file results pass through; any other result is reported as Ok.
    return result < 0 ? result : FileResult::Ok;
}

void AnimalHeader::parseAllDatasets(const uint8_t* area, uint16_t length)
{
    if (length == 0) {
        if (debug)
            debugPrintf("Empty dataset array passed");
        return;
    }
    // A true result from appendChain or from markStaleSlots sets layoutNeedsRewrite for the next
    // store.
    if (measurements.appendChain(area, length, storedSlotSize, animalId, debug))
        layoutNeedsRewrite = true;
    if (measurements.markStaleSlots(area, length, storedSlotSize))
        layoutNeedsRewrite = true;
}

int AnimalHeader::updateStoredMeasurements(bool all)
{
    // A file in an old layout is rewritten whole instead, and that rewrite writes these records
    // too.
    if (needsMigration())
        return migrateFile();
    const ZeroedBuffer buffer(MAX_SIZE_ALLOCATION);
    if (buffer.get() == nullptr) {
        debugPrintf("%s ERROR in memory\n", "updateStoredMeasurements");
        return StoreNoMemory;
    }
    const uint16_t lowest = measurements.lowestSlotToWrite(all);
    // noLink from lowestSlotToWrite means no record needs writing.
    if (lowest == noLink)
        return FileResult::Ok;
    const uint16_t highest = measurements.encodeRunFrom(lowest, buffer.get(), MAX_SIZE_ALLOCATION, debug);
    // The run covers every slot from the lowest written one to the highest, so no record is cut off.
    const uint32_t runLength = uint32_t(highest - lowest + 1) * datasetSize;
    // Example: lowest 2 and highest 4 write 3 × 28 = 84 bytes at offset 64 + 2 × 28 = 120.
    // headerLength is 64 here because no migration was needed.
    const int result =
        updateContentOfFile(animalId, headerLength + uint32_t(lowest) * datasetSize, buffer.get(), runLength);
    if (debug)
        debugPrintf("inside updateContentOfFile: %i\n", result);
    // When the write fails, the marks stay, so the same run is written again next time.
    if (result < 0)
        return result;
    measurements.markWrittenFrom(lowest);
    if (debug)
        debugPrintf("%s DONE\n", "updateStoredMeasurements");
    return FileResult::Ok;
}

int AnimalHeader::addNewDataset(dataset_t dataset, bool store, bool resetView)
{
    if (debug)
        debugPrintf("%s\n", "addNewDataset");
    // Records must have been read, or the set emptied by deleteAllDatasets, before anything can be
    // added.
    if (!measurements.isLoaded()) {
        puts("dataSets must be read before adding new dataSet");
        return DatasetsNotLoaded;
    }
    const int result = measurements.insert(dataset, debug);
    // The store's result is not returned; the caller gets the result of insert.
    if (store)
        updateStoredMeasurements(false);
    if (resetView && measurements.isLoaded())
        measurements.resetView();
    return result;
}

int AnimalHeader::addNewDatasetAndStore(dataset_t dataset)
{
    return addNewDataset(dataset, true, true);
}

bool AnimalHeader::updateDataset(dataset_t dataset, bool store)
{
    if (!measurements.isLoaded()) {
        puts("dataSets must be read before adding new dataSet");
        return false;
    }
    // The record is handed to updateInView, and the view is reset afterwards whether or not it was
    // updated.
    const bool updated = measurements.updateInView(dataset);
    if (store)
        updateStoredMeasurements(false);
    measurements.resetView();
    return updated;
}

bool AnimalHeader::updateDatasetAndStore(dataset_t dataset)
{
    return updateDataset(dataset, true);
}

void AnimalHeader::resetDatasetViewIfRead()
{
    if (measurements.isLoaded())
        measurements.resetView();
}

dataset_t AnimalHeader::extractDataset(const uint8_t* area, uint16_t areaLength, unsigned int offset, uint16_t slotSize)
{
    return AnimalFile::extractDataset(area, areaLength, offset, slotSize);
}

uint8_t AnimalHeader::extractDatasetUINT8Value(const dataset_t& dataset, int type)
{
    switch (type) {
    case appearanceAssessment:
        return dataset.appearanceAssessment;
    case feedAssessment:
        return dataset.feedAssessment;
    case respiratoryAssessment:
        return dataset.respiratoryAssessment;
    case faecesAssessment:
        return dataset.faecesAssessment;
    case ratingTemperature:
        return dataset.ratingTemperature;
    default:
        debugPrintf(" %s - type not handled in function: %i\n", "extractDatasetUINT8Value", type);
        return 0;
    }
}

uint16_t AnimalHeader::extractDatasetUINT16Value(const dataset_t& dataset, int type)
{
    if (type == temperature)
        return dataset.temperature;
    debugPrintf(" %s - type not handled in function: %i\n", "extractDatasetUINT16Value", type);
    return 0;
}

uint32_t AnimalHeader::extractDatasetUINT32Value(const dataset_t& dataset, int type)
{
    if (type == timestamp)
        return dataset.timestamp;
    debugPrintf(" %s - type not handled in function: %i\n", "extractDatasetUINT32Value", type);
    return 0;
}

int32_t AnimalHeader::extractDatasetINT32Value(const dataset_t& dataset, int type)
{
    if (type == bodyWeight)
        return dataset.bodyWeight;
    debugPrintf(" %s - type not handled in function: %i\n", "extractDatasetINT32Value", type);
    return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Transport

int AnimalHeader::convertFileContentToEncoded(char* out, int outSize)
{
    // A file still in an older layout goes to the device as this program writes it.
    if (needsMigration() && animalFileExists(animalId))
        migrateFile();
    const ZeroedBuffer file(ANIMAL_FILE_READ_BUFFER_SIZE);
    const ZeroedBuffer compressed(ANIMAL_COMPRESSED_BUFFER_SIZE);
    if (file.get() == nullptr || compressed.get() == nullptr) {
        debugPrintf("%s - allocation failed\n", "convertFileContentToEncoded");
        return 0;
    }
    // The whole file is read from offset 0 so that usedPrefixLength sees the header and its length
    // field. The migration result above is not checked; the file is read as it is stored.
    const int fileLength = getContentOfFile(animalId, file.get(), MAX_SIZE_ALLOCATION, 0);
    // Only the header and the leading slots in use are compressed. For example, three records send
    // 148 of the 16384 bytes.
    const int size = fileLength > 0 && fileLength <= MAX_SIZE_ALLOCATION
                         ? AnimalFile::usedPrefixLength(file.get(), size_t(fileLength))
                         : 0;
    uint32_t compressedLength = 0;
    int rc = 0;
    if (size == 0) {
        debugPrintf("%s getContentOfFile failed\n", "convertFileContentToEncoded");
        return 0;
    }
    if (out == nullptr || outSize <= 0) {
        debugPrintf("%s - buffer is invalid\n", "convertFileContentToEncoded");
        return 0;
    }
    if ((rc =
             u2Compress(file.get(), uint32_t(size), compressed.get(), &compressedLength, ANIMAL_COMPRESSED_BUFFER_SIZE))
        != 0) {
        debugPrintf("%s - something went wrong on compressio: %i\n", "convertFileContentToEncoded", rc);
        return 0;
    }
    // The encoded text length is returned, and 0 means that some step failed.
    const int result = int(encodeData(compressed.get(), compressedLength, out, uint32_t(outSize)));
    if (result == 0)
        debugPrintf("%s - something went wrong; i32_fileContentSize: %i\n", "convertFileContentToEncoded", size);
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// History queries

bool AnimalHeader::loadForQuery(const char* name)
{
    // Returns true only when this call did the loading, so endQuery drops only what the query
    // itself loaded. Records a caller had loaded stay in place.
    if (measurements.isLoaded())
        return false;
    if (debug)
        debugPrintf(" %s - dataset haven't been read\n", name);
    readDataSetsToMemory();
    return true;
}

void AnimalHeader::endQuery(bool loadedHere)
{
    if (loadedHere)
        purgeDatasetsInMemory();
}

int AnimalHeader::getFirstINT32Value(int type, unsigned int* timestamp, unsigned int* position)
{
    *timestamp = 0;
    *position = 0xFFFFFFFF;
    // position stays 0xFFFFFFFF and the result stays -1 when no record holds a non-zero value.
    const bool loadedHere = loadForQuery("getFirstINT32Value");
    int result = -1;
    if (measurements.records().empty() && debug)
        debugPrintf(" %s - no data available\n", "getFirstINT32Value");
    // Walks all records in time order, ignoring any filter, and stops at the first non-zero value.
    for (const dataset_t* d : measurements.records()) {
        const int32_t value = extractDatasetINT32Value(*d, type);
        if (value != 0) {
            *timestamp = d->timestamp;
            *position = d->actualPosition;
            result = value;
            break;
        }
    }
    endQuery(loadedHere);
    return result;
}

int AnimalHeader::getWeightAtBirth()
{
    unsigned int timestamp = 0;
    unsigned int position = 0;
    const int weight = getFirstINT32Value(bodyWeight, &timestamp, &position);
    // -1 with no position set means no weight was recorded at all.
    if (weight == -1 && position == 0xFFFFFFFF)
        return -1;
    // Compares whole days. With dateOfBirth 172800 (day 2), a weight stamped 200000 also falls on
    // day 2 and counts, while one stamped 260000 falls on day 3 and gives -1.
    return timestamp / 86400 == header.dateOfBirth / 86400 ? weight : -1;
}

template <typename T, typename Getter>
T AnimalHeader::lastNonZeroValue(const char* name, Getter getter, T none, unsigned int* timestamp)
{
    *timestamp = 0;
    const bool loadedHere = loadForQuery(name);
    T result = none;
    // Unlike getFirstINT32Value, this reads the filtered view and walks it from its newest end.
    const std::vector<dataset_t*>& view = measurements.view();
    if (view.empty() && debug)
        debugPrintf(" %s - no data available\n", name);
    for (auto it = view.rbegin(); it != view.rend(); ++it) {
        const T value = getter(**it);
        // A 0 field means no value, so the latest record that has one wins. none is returned when
        // every record holds 0.
        if (value != 0) {
            *timestamp = (*it)->timestamp;
            result = value;
            break;
        }
    }
    endQuery(loadedHere);
    return result;
}

int AnimalHeader::getLastINT32Value(int type, unsigned int* timestamp)
{
    // A missing weight gives -1, while the unsigned variants give 0.
    return lastNonZeroValue<int32_t>(
        "getLastINT32Value", [type](const dataset_t& d) { return extractDatasetINT32Value(d, type); }, -1, timestamp);
}

uint16_t AnimalHeader::getLastUINT16Value(int type, unsigned int* timestamp)
{
    return lastNonZeroValue<uint16_t>(
        "getLastUINT16Value", [type](const dataset_t& d) { return extractDatasetUINT16Value(d, type); }, 0, timestamp);
}

uint32_t AnimalHeader::getLastUINT32Value(int type, unsigned int* timestamp)
{
    return lastNonZeroValue<uint32_t>(
        "getLastUINT32Value", [type](const dataset_t& d) { return extractDatasetUINT32Value(d, type); }, 0, timestamp);
}

uint8_t AnimalHeader::getLastUINT8Value(int type, unsigned int* timestamp)
{
    return lastNonZeroValue<uint8_t>(
        "getLastUINT8Value", [type](const dataset_t& d) { return extractDatasetUINT8Value(d, type); }, 0, timestamp);
}

uint8_t AnimalHeader::getWorstAssessment()
{
    const bool loadedHere = loadForQuery("getWorstAssessment");
    unsigned int timestamp = 0;
    uint8_t worst = 0;
    // The outer load keeps the records loaded across all four calls, so none of them reloads or
    // purges. The result is the highest of the four latest non-zero assessments.
    for (int type : {appearanceAssessment, faecesAssessment, feedAssessment, respiratoryAssessment})
        worst = std::max(worst, getLastUINT8Value(type, &timestamp));
    endQuery(loadedHere);
    return worst;
}

// ---------------------------------------------------------------------------------------------------------
// Filters

template <typename T, typename Getter> void AnimalHeader::filterDatasets(Getter getter, int op, T value)
{
    // Filtering does nothing while the records are not loaded.
    if (!measurements.isLoaded())
        return;
    if (op < FilterEqual || op > FilterNotEqual) {
        // An unknown operator prints one message per record in the view and filters nothing.
        for (size_t i = 0; i < measurements.view().size(); ++i)
            debugPrintf("Operator not handled: %i\n", op);
        return;
    }
    // The predicate goes to keepInView. Every in-range operator other than equal, greater and less
    // compares with !=.
    measurements.keepInView([&](const dataset_t& d) {
        const T field = getter(d);
        switch (op) {
        case FilterEqual:
            return field == value;
        case FilterGreater:
            return field > value;
        case FilterLess:
            return field < value;
        default:
            return field != value;
        }
    });
}

void AnimalHeader::filterDatasetsByUINT8Value(int type, int op, uint8_t value)
{
    filterDatasets<uint8_t>([type](const dataset_t& d) { return extractDatasetUINT8Value(d, type); }, op, value);
}

void AnimalHeader::filterDatasetsByUINT16Value(int type, int op, uint16_t value)
{
    filterDatasets<uint16_t>([type](const dataset_t& d) { return extractDatasetUINT16Value(d, type); }, op, value);
}

void AnimalHeader::filterDatasetsByUINT32Value(int type, int op, uint32_t value)
{
    filterDatasets<uint32_t>([type](const dataset_t& d) { return extractDatasetUINT32Value(d, type); }, op, value);
}

void AnimalHeader::filterDatasetsByINT32Value(int type, int op, int32_t value)
{
    filterDatasets<int32_t>([type](const dataset_t& d) { return extractDatasetINT32Value(d, type); }, op, value);
}

// ---------------------------------------------------------------------------------------------------------
// Dumps

void AnimalHeader::printContent(const char* prefix, printCallback_t print) const
{
    if (print == nullptr)
        return;
    const char* p = prefix != nullptr ? prefix : "";
    print("%s--------------\n", p);
    print("%sAnimalHeaderClass context\n", p);
    print("%sfilename of data: %u.dat\n", p, animalId);
    print("%sgender %u\n", p, unsigned(header.gender));
    print("%slocation: %u\n", p, header.location);
    // dateOfBirth and the other timestamps print in hex.
    print("%sdate of birth: 0x%04x\n", p, header.dateOfBirth);
    print("%sgroup: %u\n", p, header.group);
    print("%svisualId: %u\n", p, header.visualId);
    print("%sanimalType: %u\n", p, unsigned(header.animalType));
    print("%sbirthType: %u\n", p, unsigned(header.birthType));
    print("%sisRegistrationNoticePending: %s\n", p, boolText(getBooleanValue(isRegistrationNoticePending)));
    print("%sisControl: %s\n", p, boolText(getBooleanValue(isControl)));
    print("%sisDry: %s\n", p, boolText(getBooleanValue(isDry)));
    print("%sisAlarm: %s\n", p, boolText(getBooleanValue(isAlarm)));
    print("%sisFever: %s\n", p, boolText(getBooleanValue(isFever)));
    print("%sisWatch: %s\n", p, boolText(getBooleanValue(isWatch)));
    print("%sisRegistered: %s\n", p, boolText(getBooleanValue(isRegistered)));
    print("%sisPerished: %s\n", p, boolText(getBooleanValue(isPerished)));
    print("%stimestampAlarm: 0x%04x\n", p, header.timestampAlarm);
    print("%stimestampWatch: 0x%04x\n", p, header.timestampWatch);
    print("%sdateOfLastCalving: 0x%04x\n", p, header.dateOfLastCalving);
    print("%slactationNumber: %u\n", p, unsigned(header.lactationNumber));
    // The 64-bit naisIdMother prints as its high and low 32-bit halves.
    print("%snaisIdMother: 0x%04x%04x\n", p, unsigned(header.naisIdMother >> 32), unsigned(header.naisIdMother));
    print("%scalvingEase: %u\n", p, unsigned(header.calvingEase));
    print("%sdestinationOfCalf: %u\n", p, unsigned(header.destinationOfCalf));
    print("%sbreed: %u\n", p, unsigned(header.breed));
    print("%sreasonOfLeaving: %u\n", p, unsigned(header.reasonOfLeaving));
    print("%sheaderLength: %u\n", p, unsigned(headerLength));
    // The count is shown only when records are loaded, so an unread file is not reported as empty.
    if (measurements.isLoaded())
        print("%snbOfDatasets: %zu\n", p, measurements.records().size());
    else
        print("%snbOfDatasets: not read\n", p);
    print("%s--------------\n", p);
}

void AnimalHeader::printDataset(const dataset_t& d, const char* prefix, printCallback_t print)
{
    if (print == nullptr)
        return;
    const char* p = prefix != nullptr ? prefix : "";
    print("%s#########################\n", p);
    print("%s##AnimalHeader::printDataset##\n", p);
    print("%s########## begin ########\n", p);
    print("%s#########################\n", p);
    print("%s    temperature:    %u\n", p, unsigned(d.temperature));
    print("%s    timestamp:      0x%08x\n", p, d.timestamp);
    print("%s    apperanceAsse:  0x%08x\n", p, unsigned(d.appearanceAssessment));
    print("%s    faecesAssesst:  0x%08x\n", p, unsigned(d.faecesAssessment));
    print("%s    feedAssessme:   0x%08x\n", p, unsigned(d.feedAssessment));
    print("%s    respiratoryA:   0x%08x\n", p, unsigned(d.respiratoryAssessment));
    print("%s    ratingTemper:   0x%08x\n", p, unsigned(d.ratingTemperature));
    // A negative bodyWeight prints as its two's-complement bits.
    print("%s    bodyWeight:     0x%08x\n", p, unsigned(d.bodyWeight));
    print("%s    next:           0x%04x\n", p, unsigned(d.next));
    print("%s    previous:       0x%04x\n", p, unsigned(d.previous));
    print("%s    actualPosition: 0x%04x\n", p, unsigned(d.actualPosition));
    print("%s    mustBeWritten:  %s\n", p, boolText(d.mustBeWritten));
    print("%s#######################\n", p);
    print("%s########## end ########\n", p);
    print("%s#######################\n", p);
}

void AnimalHeader::printTotalDataSets(printCallback_t print) const
{
    if (print == nullptr)
        return;
    print("#########################\n");
    print("##AnimalHeader::printTotalDataSets##\n");
    print("########## begin ########\n");
    print("#########################\n");
    // Prints every record, not just those in the filtered view.
    print("%s totalsize %zu\n", "printTotalDataSets", measurements.records().size());
    for (const dataset_t* d : measurements.records()) {
        print("\n");
        printDataset(*d, "   ", print);
    }
    print("#######################\n");
    print("########## end ########\n");
    print("#######################\n");
}
