#pragma once

#include "device/animalfile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// One animal's measurements in memory: the records in time order, linked as the chain of the animal's file links
// them, and a view of them with a cursor. The animal record (AnimalHeader) reads them from its file and writes
// them back; the records own their slots and their write marks.
class AnimalMeasurements
{
public:
    // Why insert refused a measurement; otherwise it returns the new record's index.
    enum InsertResult { Full = -2, NotAllocated = -3 };

    AnimalMeasurements() = default;
    ~AnimalMeasurements();
    AnimalMeasurements(const AnimalMeasurements&) = delete;
    AnimalMeasurements& operator=(const AnimalMeasurements&) = delete;

    // Whether the records stand for the file's measurements (read from it, or the file's were deleted).
    bool isLoaded() const { return loaded; }
    void setLoaded(bool value) { loaded = value; }

    // Deletes every record; the view is empty. Whether the records count as loaded does not change.
    void deleteAll();
    // The other's records and its loaded mark; the view holds them all.
    void copyFrom(const AnimalMeasurements& other, bool debug);

    // Appends the chain of a dataset area in time order. A chain read from a damaged file is linked anew in the
    // order it was read and every record is marked to be written: true then, and the file must be rewritten
    // whole.
    bool appendChain(const uint8_t* area, uint32_t length, uint16_t slotSize, unsigned int animalId, bool debug);
    // True when a slot in use lies beyond the chain; every record is then marked to be written.
    bool markStaleSlots(const uint8_t* area, uint32_t length, uint16_t slotSize);

    // A new record with the values of the measurement, in time order after the last record not later than it,
    // in the next free slot. Its index, or an InsertResult.
    int insert(const dataset_t& dataset, bool debug);
    // The record of the view in the measurement's slot takes its values; false when the view has none.
    bool updateInView(const dataset_t& dataset);
    // The last record not later than the time stamp.
    std::vector<dataset_t*>::iterator findMostRecent(unsigned int timestamp, bool* found, bool debug);

    void markAllForWrite();
    void markAllWritten();
    // Marks the records from that slot on as written.
    void markWrittenFrom(uint16_t slot);
    // Every record into a whole file image, at its slot after the header.
    void encodeSlots(uint8_t* file, size_t fileSize, size_t headerLength) const;
    // The lowest slot to be written (every slot with all), or AnimalFile::noLink when there is none.
    uint16_t lowestSlotToWrite(bool all) const;
    // The records from the lowest slot on, encoded from the start of the buffer as that slot; the highest slot
    // written.
    uint16_t encodeRunFrom(uint16_t lowest, uint8_t* buffer, size_t capacity, bool debug) const;

    const std::vector<dataset_t*>& records() const { return datasets; }
    const std::vector<dataset_t*>& view() const { return datasetView; }
    void resetView();
    // Keeps in the view the records for which keep is true; the cursor goes back to the first.
    template <typename Keep> void keepInView(Keep keep);

    dataset_t first(bool* ok);
    dataset_t next(bool* ok);
    dataset_t previous(bool* ok);
    dataset_t last(bool* ok);
    dataset_t current(bool* ok);
    dataset_t at(uint16_t index, bool* ok) const;
    dataset_t* byPosition(uint16_t slot, bool* ok);
    int indexOfPosition(uint16_t slot, bool* ok) const;

private:
    dataset_t atCursor(size_t position, bool* ok);
    void relinkInReadOrder();

    std::vector<dataset_t*> datasets;
    std::vector<dataset_t*> datasetView;
    size_t datasetCursor = 0;
    bool loaded = false;
};

template <typename Keep> void AnimalMeasurements::keepInView(Keep keep)
{
    const auto dropped = [&keep](const dataset_t* d) { return !keep(*d); };
    datasetView.erase(std::remove_if(datasetView.begin(), datasetView.end(), dropped), datasetView.end());
    datasetCursor = 0;
}
