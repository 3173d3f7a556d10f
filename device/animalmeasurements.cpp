/*
 * Owns the heap records of one animal's measurements and keeps them in the order their timestamps
 * rise, with every record also naming its file slot and the slots of its chain neighbours. Records
 * come from the file through appendChain or from insert, which always takes the next free slot and
 * splices it into the chain. The mustBeWritten marks collect what the file store must rewrite:
 * lowestSlotToWrite and encodeRunFrom encode the run from the lowest marked slot, and
 * markWrittenFrom or markAllWritten clear the marks afterwards. datasetView holds a subset of the
 * same pointers, not owning them, and datasetCursor walks it; resetView must follow any change to
 * datasets, since the view would otherwise keep stale pointers.
 */
#include "device/animalmeasurements.h"

#include "device/deviceprint.h"

#include <cinttypes>
#include <cstdio>
#include <new>

namespace {

const uint16_t noLink = AnimalFile::noLink;
const uint16_t slotCount = AnimalFile::slotCount;
const uint16_t slotBytes = AnimalFile::slotBytes;

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// Only the measured values are copied; the slot, the links and the write mark of the target stay
// as they were.
void copyValues(dataset_t* target, const dataset_t& source)
{
    target->temperature = source.temperature;
    target->timestamp = source.timestamp;
    target->appearanceAssessment = source.appearanceAssessment;
    target->feedAssessment = source.feedAssessment;
    target->respiratoryAssessment = source.respiratoryAssessment;
    target->faecesAssessment = source.faecesAssessment;
    target->ratingTemperature = source.ratingTemperature;
    target->bodyWeight = source.bodyWeight;
}

} // namespace

AnimalMeasurements::~AnimalMeasurements()
{
    deleteAll();
}

void AnimalMeasurements::deleteAll()
{
    // Only datasets owns the records; datasetView points at the same ones, so it is only emptied
    // here, never deleted through.
    for (dataset_t* d : datasets)
        delete d;
    // The lists' room goes as well: a store of 2000 purged animals would otherwise keep about 14 KB each.
    std::vector<dataset_t*>().swap(datasets);
    std::vector<dataset_t*>().swap(datasetView);
    datasetCursor = 0;
}

// Appends deep copies; if an allocation fails the copy stops there, keeping the records made so
// far, and the view still covers them.
void AnimalMeasurements::copyFrom(const AnimalMeasurements& other, bool debug)
{
    loaded = other.loaded;
    datasets.reserve(other.datasets.size());
    for (const dataset_t* d : other.datasets) {
        dataset_t* copy = new (std::nothrow) dataset_t(*d);
        if (copy == nullptr) {
            puts("Could not allocate dataset_t.");
            break;
        }
        if (debug)
            debugPrintf("addr: %p\n", static_cast<void*>(copy));
        datasets.push_back(copy);
    }
    resetView();
}

bool AnimalMeasurements::appendChain(const uint8_t* area, uint32_t length, uint16_t slotSize, unsigned int animalId,
                                     bool debug)
{
    AnimalFile::parseChain(area, length, slotSize, datasets, debug);
    // A chain is in order when its records hold the slots 0 to n-1 and every link names its neighbour. The file
    // of a chain linked anew is rewritten at the next store, so that the slots and links this program writes
    // always agree.
    const size_t n = datasets.size();
    bool ordered = true;
    bool slotsInRange = true;
    // Example of a chain in order: slots 0, 1, 2 in read order with previous links noLink, 0, 1
    // and next links 1, 2, noLink.
    for (size_t i = 0; i < n; ++i) {
        const dataset_t* d = datasets[i];
        if (d->actualPosition >= n)
            slotsInRange = false;
        const uint16_t expectedPrevious = i == 0 ? noLink : datasets[i - 1]->actualPosition;
        const uint16_t expectedNext = i + 1 == n ? noLink : datasets[i + 1]->actualPosition;
        if (d->previous != expectedPrevious || d->next != expectedNext)
            ordered = false;
    }
    if (ordered && slotsInRange)
        return false;
    debugPrintf("measurement chain of animal %u is malformed; %u records kept\n", animalId, unsigned(n));
    // Slots are numbered anew only if one lies outside 0 to n-1; otherwise the read slots are kept
    // and only the links are rebuilt.
    if (!slotsInRange) {
        for (size_t i = 0; i < n; ++i)
            datasets[i]->actualPosition = static_cast<uint16_t>(i);
    }
    relinkInReadOrder();
    return true;
}

void AnimalMeasurements::relinkInReadOrder()
{
    const size_t n = datasets.size();
    for (size_t i = 0; i < n; ++i) {
        datasets[i]->previous = i == 0 ? noLink : datasets[i - 1]->actualPosition;
        datasets[i]->next = i + 1 == n ? noLink : datasets[i + 1]->actualPosition;
        // Every record is marked so that the next store writes the new links of each slot.
        datasets[i]->mustBeWritten = true;
    }
}

// Slots in use that the chain does not reach would travel to the device with the used prefix and look like
// records once the chain grows into them: the next store rewrites the whole file, which clears them.
bool AnimalMeasurements::markStaleSlots(const uint8_t* area, uint32_t length, uint16_t slotSize)
{
    // Slots from n onward should be free; the scan stops with false when the area ends before a
    // whole slot.
    for (size_t slot = datasets.size(); slot < slotCount; ++slot) {
        const size_t offset = slot * slotSize;
        if (offset + slotSize > length)
            return false;
        if (AnimalFile::slotInUse(area + offset)) {
            markAllForWrite();
            return true;
        }
    }
    return false;
}

std::vector<dataset_t*>::iterator AnimalMeasurements::findMostRecent(unsigned int timestamp, bool* found, bool debug)
{
    *found = false;
    auto mostRecent = datasets.end();
    // The scan stops at the first record later than timestamp, so it relies on datasets being in
    // ascending timestamp order. With 100, 300 and timestamp 200 it ends on 100; with timestamp 50
    // nothing qualifies and end() is returned with found false.
    for (auto it = datasets.begin(); it != datasets.end() && (*it)->timestamp <= timestamp; ++it)
        mostRecent = it;
    *found = mostRecent != datasets.end();
    if (debug)
        debugPrintf("%s DONE mostRecentIterator: %p\n", "findMostRecentDataset",
                    *found ? static_cast<void*>(*mostRecent) : nullptr);
    return mostRecent;
}

int AnimalMeasurements::insert(const dataset_t& dataset, bool debug)
{
    const size_t n = datasets.size();
    if (n >= slotCount) {
        debugPrintf(" !!!!maximum number of datasets reached!!!!\n");
        return Full;
    }
    // Allocated before the chain is touched, so a failed allocation leaves the links unchanged.
    dataset_t* record = new (std::nothrow) dataset_t(AnimalFile::emptyDataset());
    if (record == nullptr) {
        puts("Could not allocate new dataset_t.");
        return NotAllocated;
    }
    bool found = false;
    const auto mostRecent = findMostRecent(dataset.timestamp, &found, debug);
    if (debug)
        debugPrintf(found ? "findMostRecentDataset successful\n" : "findMostRecentDataset not successful\n");
    dataset_t* before = found ? *mostRecent : nullptr;
    // Example: timestamps 100 in slot 0 and 300 in slot 1, new record 200: before is the first
    // record, insertAt is 1 and after is the 300 record. The new record takes slot 2 with previous
    // 0 and next 1; the first record's next and the second's previous become 2, and 1 is returned.
    const size_t insertAt = found ? size_t(mostRecent - datasets.begin()) + 1 : 0;
    dataset_t* after = insertAt < n ? datasets[insertAt] : nullptr;
    if (debug) {
        debugPrintf("mostRecentIterator %p\n", static_cast<void*>(before));
        debugPrintf("futureSet %p\n", static_cast<void*>(after));
        debugPrintf("   increaseIterator: %s ; mostRecentIterator: %p ; databegin: %p\n", boolText(found),
                    static_cast<void*>(before), n > 0 ? static_cast<void*>(datasets.front()) : nullptr);
    }
    copyValues(record, dataset);
    const uint16_t slot = static_cast<uint16_t>(n);
    record->actualPosition = slot;
    record->mustBeWritten = true;
    if (before != nullptr) {
        record->next = before->next;
        record->previous = before->actualPosition;
        before->next = slot;
        before->mustBeWritten = true;
    } else {
        record->next = after != nullptr ? after->actualPosition : noLink;
        record->previous = noLink;
    }
    if (after != nullptr) {
        after->previous = slot;
        after->mustBeWritten = true;
    }
    datasets.insert(datasets.begin() + long(insertAt), record);
    if (debug)
        debugPrintf("%s DONE\n\n", "addNewDataset");
    return int(insertAt);
}

// Searches only the view, so a record filtered out of it cannot be updated; with several records
// in the same slot the last one found wins.
bool AnimalMeasurements::updateInView(const dataset_t& dataset)
{
    dataset_t* target = nullptr;
    for (dataset_t* d : datasetView) {
        if (d->actualPosition == dataset.actualPosition)
            target = d;
    }
    if (target == nullptr)
        return false;
    copyValues(target, dataset);
    target->mustBeWritten = true;
    return true;
}

void AnimalMeasurements::markAllForWrite()
{
    for (dataset_t* d : datasets)
        d->mustBeWritten = true;
}

void AnimalMeasurements::markAllWritten()
{
    for (dataset_t* d : datasets)
        d->mustBeWritten = false;
}

// Used after the run starting at slot has been written; records below it keep their marks.
void AnimalMeasurements::markWrittenFrom(uint16_t slot)
{
    for (dataset_t* d : datasets) {
        if (d->actualPosition >= slot)
            d->mustBeWritten = false;
    }
}

void AnimalMeasurements::encodeSlots(uint8_t* file, size_t fileSize, size_t headerLength) const
{
    for (const dataset_t* d : datasets) {
        // Each record goes to its own slot after the header, whatever its place in the list;
        // records with a slot outside the file are skipped.
        const size_t offset = headerLength + size_t(d->actualPosition) * slotBytes;
        if (d->actualPosition < slotCount)
            AnimalFile::encodeDataset(*d, file + offset, fileSize - offset);
    }
}

uint16_t AnimalMeasurements::lowestSlotToWrite(bool all) const
{
    // noLink is returned when nothing needs writing, which is above any valid slot.
    uint16_t lowest = noLink;
    for (const dataset_t* d : datasets) {
        if (all || d->mustBeWritten)
            lowest = std::min(lowest, d->actualPosition);
    }
    return lowest;
}

uint16_t AnimalMeasurements::encodeRunFrom(uint16_t lowest, uint8_t* buffer, size_t capacity, bool debug) const
{
    uint16_t highest = 0;
    for (const dataset_t* d : datasets) {
        if (d->actualPosition < lowest || d->actualPosition >= slotCount)
            continue;
        // The buffer starts at slot lowest: with lowest 3, the record of slot 5 lands two slots
        // in. The result is the highest slot encoded, 0 when none was.
        const size_t offset = size_t(d->actualPosition - lowest) * slotBytes;
        if (debug) {
            debugPrintf("POINTER %p\n", static_cast<const void*>(d));
            debugPrintf("actual offset in bytes %" PRIu16 " actual position %u\n", static_cast<uint16_t>(offset),
                        unsigned(d->actualPosition));
        }
        AnimalFile::encodeDataset(*d, buffer + offset, capacity - offset);
        highest = std::max(highest, d->actualPosition);
    }
    return highest;
}

void AnimalMeasurements::resetView()
{
    datasetView = datasets;
    datasetCursor = 0;
}

// Every navigation call passes through here: the cursor moves only on success, so a next past the
// end leaves it on the last record.
dataset_t AnimalMeasurements::atCursor(size_t position, bool* ok)
{
    *ok = false;
    if (!loaded || position >= datasetView.size())
        return AnimalFile::emptyDataset();
    datasetCursor = position;
    *ok = true;
    return *datasetView[position];
}

dataset_t AnimalMeasurements::first(bool* ok)
{
    return atCursor(0, ok);
}

dataset_t AnimalMeasurements::next(bool* ok)
{
    return atCursor(datasetCursor + 1, ok);
}

dataset_t AnimalMeasurements::previous(bool* ok)
{
    // At the first record there is no previous one, and a cursor beyond the view is refused before
    // it would be decremented.
    if (datasetCursor == 0 || datasetCursor > datasetView.size()) {
        *ok = false;
        return AnimalFile::emptyDataset();
    }
    return atCursor(datasetCursor - 1, ok);
}

dataset_t AnimalMeasurements::last(bool* ok)
{
    if (datasetView.empty()) {
        *ok = false;
        return AnimalFile::emptyDataset();
    }
    return atCursor(datasetView.size() - 1, ok);
}

dataset_t AnimalMeasurements::current(bool* ok)
{
    return atCursor(datasetCursor, ok);
}

// Reads by view index without moving the cursor.
dataset_t AnimalMeasurements::at(uint16_t index, bool* ok) const
{
    *ok = false;
    if (!loaded || index >= datasetView.size())
        return AnimalFile::emptyDataset();
    *ok = true;
    return *datasetView[index];
}

dataset_t* AnimalMeasurements::byPosition(uint16_t slot, bool* ok)
{
    *ok = false;
    if (!loaded)
        return nullptr;
    dataset_t* match = nullptr;
    for (dataset_t* d : datasetView) {
        if (d->actualPosition == slot)
            match = d;
    }
    *ok = match != nullptr;
    return match;
}

// Unlike byPosition, this returns the first match and does not check whether the measurements are
// loaded; -1 means no record of the view uses that slot.
int AnimalMeasurements::indexOfPosition(uint16_t slot, bool* ok) const
{
    *ok = false;
    for (size_t i = 0; i < datasetView.size(); ++i) {
        if (datasetView[i]->actualPosition == slot) {
            *ok = true;
            return int(i);
        }
    }
    return -1;
}
