#pragma once

#include "device/animalheader.h"
#include "device/filelayer.h"
#include "device/isynchronizationdirectionmanager.h"
#include "device/quorveldatasource.h"
#include "device/targetconverter.h"
#include "model/deregistrationentry.h"
#include "model/deregistrations.h"
#include "model/synchronizationdirection.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QString>

#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcDataMerger)

// Brings one loaded data source and the device's animal table into agreement, in memory and in the animal files
// of the working directory; nothing goes to the serial port here. Three phases:
//  1. every data-source animal is matched to a device animal (or created there), the device header and, when
//     asked, the data-source animal are updated, and the ratings are exchanged both ways;
//  2. every device animal no data-source animal matched is created in the data source, deleted on the device or
//     left alone, as the direction manager says;
//  3. the data source's registration and deregistration lists are applied to the device.
// A failed step makes the result false and the merge goes on; the caller then neither saves the data source nor
// writes the device's files back, so a partial merge never leaves the program.
template <class DS, class A, class R> class DataMerger
{
public:
    DataMerger(QuorvelDataSource* device, DS* dataSource) : dataSource(dataSource), device(device) { }
    virtual ~DataMerger() { }

    DataMerger(const DataMerger&) = delete;
    DataMerger& operator=(const DataMerger&) = delete;

    virtual bool merge(bool updateUpstream, ISynchronizationDirectionManager<A>* directionManager) const;

private:
    using Manager = ISynchronizationDirectionManager<A>;

    // Destinations of a calf up to this one keep it on the farm; a registered calf with a later one has left.
    static const quint8 lastDestinationOnFarm = 5;

    // Every text comes marked with QT_TRANSLATE_NOOP and its context: lupdate reads the members defined outside
    // this template as belonging to its last parameter, so tr() would give them the wrong context.
    static QString text(const char* source) { return QCoreApplication::translate("DataMerger", source); }
    static uint internalIdOf(const AnimalHeader* record) { return record->getUINT32Value(AnimalHeader::internalId); }
    static uint visualIdOf(const AnimalHeader* record) { return record->getUINT32Value(AnimalHeader::visualId); }
    static quint64 naisIdOf(const AnimalHeader* record) { return record->getUINT64Value(AnimalHeader::naisId); }

    // The device's datasets that a rating of the animal shares a timestamp with, by that rating.
    using PairedDatasets = std::unordered_map<const R*, dataset_t>;

    // Phase 1.
    bool mergeSourceAnimal(A* animal, bool updateUpstream, Manager* manager, TargetConverter& converter,
                           std::set<uint>* matchedIds) const;
    AnimalHeader* createDeviceAnimal(A* animal, TargetConverter& converter, std::set<uint>* matchedIds,
                                     bool* result) const;
    bool takeTransponderFromOtherAnimal(A* animal, const AnimalHeader* wearer) const;
    bool exchangeRatings(A* animal, AnimalHeader* record, TargetConverter& converter) const;
    std::vector<dataset_t> datasetsMissingIn(A* animal, AnimalHeader* record, PairedDatasets* paired) const;
    bool addRatingOf(const dataset_t& dataset, A* animal, TargetConverter& converter) const;
    bool rewriteDatasets(A* animal, AnimalHeader* record, TargetConverter& converter,
                         const PairedDatasets& paired) const;

    // Phase 2.
    bool mergeDeviceOnlyAnimals(Manager* manager, TargetConverter& converter, const std::set<uint>& matchedIds) const;
    bool createSourceAnimal(AnimalHeader* record, TargetConverter& converter, bool* result) const;
    bool deleteDeviceAnimal(uint internalId) const;

    // Phase 3.
    bool applyRegistrationLists() const;
    bool applyRegistration(const DeregistrationEntry& entry) const;
    bool applyDeregistration(const DeregistrationEntry& entry) const;
    AnimalHeader* findByInternalId(uint internalId) const;
    AnimalHeader* findByNaisId(quint64 naisId) const;

    DS* dataSource;
    QuorvelDataSource* device;
};

template <class DS, class A, class R>
bool DataMerger<DS, A, R>::merge(bool updateUpstream, ISynchronizationDirectionManager<A>* directionManager) const
{
    TargetConverter converter(nullptr);
    bool result = true;
    std::set<uint> matchedIds;

    bool ok = false;
    for (A* animal = dataSource->getFirstAnimal(&ok); ok; animal = dataSource->getNextAnimal(&ok)) {
        if (!mergeSourceAnimal(animal, updateUpstream, directionManager, converter, &matchedIds))
            result = false;
    }
    if (!mergeDeviceOnlyAnimals(directionManager, converter, matchedIds))
        result = false;
    if (!applyRegistrationLists())
        result = false;
    return result;
}

template <class DS, class A, class R>
bool DataMerger<DS, A, R>::mergeSourceAnimal(A* animal, bool updateUpstream, Manager* manager,
                                             TargetConverter& converter, std::set<uint>* matchedIds) const
{
    bool result = true;
    bool found = false;
    AnimalHeader* record = converter.findDeviceAnimal(&found, device, *animal);
    if (found) {
        // Two source animals on one device animal would copy one animal's measurements onto the other.
        if (matchedIds->count(internalIdOf(record)) != 0) {
            qCWarning(lcDataMerger).noquote() << text(
                QT_TRANSLATE_NOOP("DataMerger", "Quorvel animal matched by a second animal of the data source: "))
                                              << visualIdOf(record)
                                              << text(QT_TRANSLATE_NOOP("DataMerger", "; second animal: "))
                                              << animal->getVisualID();
            return false;
        }
        matchedIds->insert(internalIdOf(record));
        qCDebug(lcDataMerger) << "Matching animal found: " << visualIdOf(record);
        if (!takeTransponderFromOtherAnimal(animal, record))
            result = false;
        if (!converter.updateDeviceHeader(*animal, record, manager->getVisualIdDirection(animal))) {
            qCWarning(lcDataMerger).noquote()
                << text(QT_TRANSLATE_NOOP("DataMerger", "Could not update Quorvel header: ")) << animal->getVisualID();
            result = false;
        }
    } else {
        if (manager->getDirectionForSourceOnlyAnimal(animal) != DirectionDownstream)
            return true;
        if (!takeTransponderFromOtherAnimal(animal, nullptr))
            result = false;
        record = createDeviceAnimal(animal, converter, matchedIds, &result);
        if (record == nullptr)
            return false;
    }

    if (updateUpstream && !converter.updateUpstreamAnimal(*record, animal, manager->getVisualIdDirection(animal))) {
        qCWarning(lcDataMerger).noquote()
            << text(QT_TRANSLATE_NOOP("DataMerger", "Could not update upstream header: ")) << animal->getVisualID();
        result = false;
    }
    if (!exchangeRatings(animal, record, converter))
        result = false;
    return result;
}

// The new device record, looked up again whatever the device answered: null when it cannot be found.
template <class DS, class A, class R>
AnimalHeader* DataMerger<DS, A, R>::createDeviceAnimal(A* animal, TargetConverter& converter,
                                                       std::set<uint>* matchedIds, bool* result) const
{
    qCDebug(lcDataMerger) << "Creating new animal for quoralDS: " << animal->getVisualID();
    const int code = device->addAnimal(converter.toAnimalHeader(*animal));
    if (code < 0) {
        qCWarning(lcDataMerger).noquote()
            << text(QT_TRANSLATE_NOOP("DataMerger", "Could not add newly created Quorvel header: "))
            << animal->getVisualID() << text(QT_TRANSLATE_NOOP("DataMerger", "; Code: ")) << code;
        *result = false;
    } else {
        matchedIds->insert(uint(code));
    }
    bool found = false;
    AnimalHeader* record = converter.findDeviceAnimal(&found, device, *animal);
    if (!found) {
        qCWarning(lcDataMerger).noquote()
            << text(QT_TRANSLATE_NOOP("DataMerger", "Could not load newly created Quorvel header: "))
            << animal->getVisualID();
        *result = false;
        return nullptr;
    }
    return record;
}

// Collars move from calf to calf: the data source says who wears one now. Another device animal that still holds
// the animal's transponder gives it up and keeps everything else, so that no two device animals share one and no
// measurement follows the collar to another animal.
template <class DS, class A, class R>
bool DataMerger<DS, A, R>::takeTransponderFromOtherAnimal(A* animal, const AnimalHeader* wearer) const
{
    const quint64 rfid = animal->getRfidID();
    if (rfid == 0)
        return true;
    bool found = false;
    AnimalHeader* holder = device->findAnimalByRfid(&found, rfid);
    if (!found || holder == wearer)
        return true;
    qCWarning(lcDataMerger).noquote()
        << text(QT_TRANSLATE_NOOP(
                    "DataMerger",
                    "Transponder %1 moves from Quorvel animal %2 (national ID %3) to animal %4 (national ID %5); "
                    "the Quorvel animal keeps everything else."))
               .arg(rfid)
               .arg(visualIdOf(holder))
               .arg(naisIdOf(holder))
               .arg(animal->getVisualID())
               .arg(animal->getNaisId());
    animalHeader_t header = holder->getAnimalInfo();
    header.rfidID = 0;
    if (holder->updateAnimalInfo(header))
        return true;
    qCWarning(lcDataMerger).noquote() << text(QT_TRANSLATE_NOOP("DataMerger", "Could not update Quorvel header: "))
                                      << visualIdOf(holder);
    return false;
}

// Afterwards the animal holds its own ratings plus one for every device dataset it lacked, and the device record
// holds exactly the animal's ratings as datasets; at equal timestamps the data source's values win where it has
// them, and the device's stay where it has none.
template <class DS, class A, class R>
bool DataMerger<DS, A, R>::exchangeRatings(A* animal, AnimalHeader* record, TargetConverter& converter) const
{
    record->readDataSetsToMemory();
    // Rewriting a record whose measurements were not loaded would replace them by the source's alone.
    if (!record->areDatasetsRead()) {
        qCWarning(lcDataMerger).noquote()
            << text(QT_TRANSLATE_NOOP("DataMerger", "Could not load the measurements of Quorvel animal: "))
            << visualIdOf(record);
        return false;
    }
    bool result = true;
    PairedDatasets paired;
    for (const dataset_t& dataset : datasetsMissingIn(animal, record, &paired)) {
        if (!addRatingOf(dataset, animal, converter))
            result = false;
    }
    if (!rewriteDatasets(animal, record, converter, paired)) {
        record->resetDatasetViewIfRead();
        return false;
    }
    // Stored whole: the write-back reads the file, so the record need not keep 582 measurements per animal in memory.
    record->purgeDatasetsInMemory();
    return result;
}

// Walks both time-ordered lists side by side; equal timestamps pair one to one in order.
template <class DS, class A, class R>
std::vector<dataset_t> DataMerger<DS, A, R>::datasetsMissingIn(A* animal, AnimalHeader* record,
                                                               PairedDatasets* paired) const
{
    std::vector<dataset_t> missing;
    bool datasetOk = false;
    bool ratingOk = false;
    dataset_t dataset = record->firstDataset(&datasetOk);
    R* rating = animal->getFirstRating(&ratingOk);
    while (datasetOk) {
        const quint32 ratingTime = ratingOk ? quint32(rating->getTimestamp()) : 0;
        if (ratingOk && ratingTime < quint32(dataset.timestamp)) {
            rating = animal->getNextRating(&ratingOk);
            continue;
        }
        if (ratingOk && ratingTime == quint32(dataset.timestamp)) {
            paired->emplace(rating, dataset);
            rating = animal->getNextRating(&ratingOk);
        } else {
            missing.push_back(dataset);
        }
        dataset = record->nextDataset(&datasetOk);
    }
    return missing;
}

template <class DS, class A, class R>
bool DataMerger<DS, A, R>::addRatingOf(const dataset_t& dataset, A* animal, TargetConverter& converter) const
{
    std::unique_ptr<R> rating(converter.toRating(dataset));
    if (!rating) {
        qCWarning(lcDataMerger).noquote()
            << text(QT_TRANSLATE_NOOP("DataMerger", "Could not create new tevik rating."));
        return false;
    }
    if (!animal->addRating(rating.get())) {
        qCWarning(lcDataMerger).noquote()
            << text(QT_TRANSLATE_NOOP("DataMerger", "Could not add rating to tevik animal."));
        return false;
    }
    rating.release();
    return true;
}

template <class DS, class A, class R>
bool DataMerger<DS, A, R>::rewriteDatasets(A* animal, AnimalHeader* record, TargetConverter& converter,
                                           const PairedDatasets& paired) const
{
    bool result = true;
    if (record->deleteAllDatasets() != FileResult::Ok) {
        qCWarning(lcDataMerger).noquote()
            << text(QT_TRANSLATE_NOOP("DataMerger", "Could not store the measurements of Quorvel animal: "))
            << visualIdOf(record);
        result = false;
    }
    const int animalType = animal->getAnimalType() == -1 ? 0 : animal->getAnimalType();
    bool ok = false;
    for (R* rating = animal->getFirstRating(&ok); ok; rating = animal->getNextRating(&ok)) {
        rating->computeRatingTemperature(animalType);
        const auto deviceDataset = paired.find(rating);
        const dataset_t dataset = deviceDataset == paired.end()
                                      ? converter.toDataset(*rating)
                                      : converter.toDatasetOver(*rating, deviceDataset->second);
        const int index = record->addNewDataset(dataset, false, false);
        if (index < 0) {
            qCWarning(lcDataMerger).noquote()
                << text(QT_TRANSLATE_NOOP("DataMerger", "Could not add rating to quoral animal:")) << index;
            result = false;
        }
    }
    // A record whose file keeps its old measurements would go back to the device as if nothing had changed.
    if (record->updateStoredMeasurements(true) != FileResult::Ok) {
        qCWarning(lcDataMerger).noquote()
            << text(QT_TRANSLATE_NOOP("DataMerger", "Could not store the measurements of Quorvel animal: "))
            << visualIdOf(record);
        result = false;
    }
    return result;
}

template <class DS, class A, class R>
bool DataMerger<DS, A, R>::mergeDeviceOnlyAnimals(Manager* manager, TargetConverter& converter,
                                                  const std::set<uint>& matchedIds) const
{
    bool result = true;
    // Deleting moves the walk's position in the device table: deletions wait until the walk has ended.
    std::vector<uint> idsToDelete;
    bool ok = false;
    for (AnimalHeader* record = device->firstAnimal(&ok); ok; record = device->nextAnimal(&ok)) {
        if (matchedIds.count(internalIdOf(record)) != 0)
            continue;
        const int direction = manager->getDirectionForDeviceOnlyAnimal(record);
        if (direction == DirectionDownstream)
            idsToDelete.push_back(internalIdOf(record));
        else if (direction == DirectionUpstream && !createSourceAnimal(record, converter, &result))
            break;
    }
    for (uint internalId : idsToDelete) {
        if (!deleteDeviceAnimal(internalId))
            result = false;
    }
    return result;
}

// False ends phase 2's walk: the animal could not be made or the data source refused it.
template <class DS, class A, class R>
bool DataMerger<DS, A, R>::createSourceAnimal(AnimalHeader* record, TargetConverter& converter, bool* result) const
{
    qCDebug(lcDataMerger) << "Animal not found:" << visualIdOf(record) << "creating...";
    std::unique_ptr<A> animal(new A());
    if (!converter.headerToAnimal(*record, animal.get())) {
        qCWarning(lcDataMerger).noquote()
            << text(QT_TRANSLATE_NOOP("DataMerger", "Could not create upstream header: ")) << visualIdOf(record);
        *result = false;
        return false;
    }
    record->readDataSetsToMemory();
    if (!record->areDatasetsRead()) {
        qCWarning(lcDataMerger).noquote()
            << text(QT_TRANSLATE_NOOP("DataMerger", "Could not load the measurements of Quorvel animal: "))
            << visualIdOf(record);
        *result = false;
    }
    bool ok = false;
    for (dataset_t dataset = record->firstDataset(&ok); ok; dataset = record->nextDataset(&ok)) {
        if (!addRatingOf(dataset, animal.get(), converter))
            *result = false;
    }
    // The record was not changed: its file still holds every measurement.
    record->purgeDatasetsInMemory();
    bool accepted = false;
    dataSource->addAnimal(&accepted, animal.get());
    if (!accepted) {
        *result = false;
        return false;
    }
    animal.release();
    return true;
}

// A record that stays in the table would go back to the device with the write-back.
template <class DS, class A, class R> bool DataMerger<DS, A, R>::deleteDeviceAnimal(uint internalId) const
{
    if (device->deleteAnimal(internalId))
        return true;
    qCWarning(lcDataMerger).noquote() << text(QT_TRANSLATE_NOOP("DataMerger", "Could not delete Quorvel animal: "))
                                      << internalId;
    return false;
}

template <class DS, class A, class R> bool DataMerger<DS, A, R>::applyRegistrationLists() const
{
    // A copy: deleting device animals must not depend on what the data source does with its lists meanwhile.
    const Deregistrations lists = *dataSource->getDeregistrations();
    bool result = true;
    for (const DeregistrationEntry& entry : lists.registrations()) {
        if (!applyRegistration(entry))
            result = false;
    }
    for (const DeregistrationEntry& entry : lists.deregistrations()) {
        if (!applyDeregistration(entry))
            result = false;
    }
    return result;
}

// A calf whose destination lies beyond the farm (above 5) leaves the device; otherwise its pending notice is
// cleared, since the herd software has registered it. Internal ids are the device's file numbers and are given
// anew (json-import numbers the herd from 1): an entry that also names a national ID acts only on the animal
// that carries it.
template <class DS, class A, class R>
bool DataMerger<DS, A, R>::applyRegistration(const DeregistrationEntry& entry) const
{
    AnimalHeader* record = findByInternalId(entry.internalId());
    if (record != nullptr && entry.naisId() != 0 && naisIdOf(record) != entry.naisId())
        record = nullptr;
    if (record == nullptr)
        record = findByNaisId(entry.naisId());
    if (record == nullptr) {
        qCWarning(lcDataMerger).noquote()
            << text(QT_TRANSLATE_NOOP("DataMerger", "Could not mark animal as registered (internalId: "))
            << entry.internalId() << text(QT_TRANSLATE_NOOP("DataMerger", "; naisId: ")) << entry.naisId()
            << text(QT_TRANSLATE_NOOP("DataMerger", ")!"));
        return true;
    }
    if (record->getUINT8Value(AnimalHeader::destinationOfCalf) > lastDestinationOnFarm)
        return deleteDeviceAnimal(internalIdOf(record));
    if (!record->getBooleanValue(AnimalHeader::isRegistrationNoticePending))
        return true;
    if (record->resetRegistrationNoticePending())
        return true;
    // The device would keep the notice pending and the next notification export would announce the calf again.
    qCWarning(lcDataMerger).noquote() << text(
        QT_TRANSLATE_NOOP("DataMerger", "Resetting isBirthAnnouncementPending failed (internalId: "))
                                      << entry.internalId() << text(QT_TRANSLATE_NOOP("DataMerger", "; naisId: "))
                                      << entry.naisId() << text(QT_TRANSLATE_NOOP("DataMerger", ")!"));
    return false;
}

// An entry naming both IDs deletes only when they belong to the same device animal.
template <class DS, class A, class R>
bool DataMerger<DS, A, R>::applyDeregistration(const DeregistrationEntry& entry) const
{
    AnimalHeader* record = nullptr;
    if (entry.internalId() != 0) {
        record = findByInternalId(entry.internalId());
        if (record != nullptr && entry.naisId() != 0 && naisIdOf(record) != entry.naisId())
            record = nullptr;
    } else {
        record = findByNaisId(entry.naisId());
    }
    if (record == nullptr)
        return true;
    return deleteDeviceAnimal(internalIdOf(record));
}

template <class DS, class A, class R> AnimalHeader* DataMerger<DS, A, R>::findByInternalId(uint internalId) const
{
    if (internalId == 0)
        return nullptr;
    bool found = false;
    AnimalHeader* record = device->findAnimalByInternalId(&found, int(internalId));
    return found ? record : nullptr;
}

template <class DS, class A, class R> AnimalHeader* DataMerger<DS, A, R>::findByNaisId(quint64 naisId) const
{
    if (naisId == 0)
        return nullptr;
    bool found = false;
    AnimalHeader* record = device->findAnimalByNaisId(&found, naisId);
    return found ? record : nullptr;
}
