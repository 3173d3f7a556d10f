/*
 * Finds a herd that an earlier run kept for this device, merges it into the device's current data,
 * and writes the result back before the run's own action. Each kept animal is read from its
 * transport text under the kept herd's encoding and compression. It is matched to a device animal
 * by national ID, then transponder ID, or by visual ID for animals with neither, and gains either
 * its missing measurements or is put back whole. The calf-table years the device lacks follow, and
 * each outcome is counted in Restored. For json-import only the kept herd's size is noted before
 * the action and checked after it.
 */
#include "engine/pendingcompletion.h"

#include "device/animalheader.h"
#include "device/animals.h"
#include "device/calfderegistrations.h"
#include "device/quorveldatasource.h"
#include "device/transportencoding.h"
#include "model/exitcode.h"

#include <QCoreApplication>
#include <QDir>

#include <map>
#include <vector>

Q_LOGGING_CATEGORY(lcPendingCompletion, "tevnet.qvSynchronizer.app.pendingcompletion")

namespace {

QString tr(const char* text)
{
    // All texts use the PendingCompletion translation context.
    return QCoreApplication::translate("PendingCompletion", text);
}

// The kept texts are in the transport modes of the run that kept them; the device's own modes come back after
// the merge, for the write-back that follows.
class TransportModesScope
{
public:
    // The transport modes are global settings, so the saved ones are restored when the scope ends,
    // on every return path and on an exception as well.
    TransportModesScope(int encoding, int compression)
        : savedEncoding(getEncodingType()),
          savedCompression(getCompressionType())
    {
        setEncodingType(encoding);
        setCompressionType(compression);
    }
    ~TransportModesScope()
    {
        setEncodingType(savedEncoding);
        setCompressionType(savedCompression);
    }
    // Copying is forbidden because each copy would restore the modes again when it is destroyed.
    TransportModesScope(const TransportModesScope&) = delete;
    TransportModesScope& operator=(const TransportModesScope&) = delete;

private:
    int savedEncoding;
    int savedCompression;
};

bool hasNoIdentifier(const AnimalHeader& animal)
{
    // An animal counts as having no identifier only when both its national ID and its transponder
    // ID are 0.
    return animal.getUINT64Value(AnimalHeader::naisId) == 0 && animal.getUINT64Value(AnimalHeader::rfid) == 0;
}

} // namespace

int PendingCompletion::beforeAction(QuorvelDataSource* device, bool deviceRead)
{
    // When nothing is kept at all, neither the completion nor the note is done.
    if (!PendingWriteBack::anyKept())
        return ExitCode::Success;
    if (deviceRead)
        return completeBeforeAction(device);
    // A run that did not read the device (json-import) only notes the size of the kept herd.
    noteBeforeReplacement(device);
    return ExitCode::Success;
}

void PendingCompletion::afterAction(QuorvelDataSource* device, int exitCode) const
{
    if (exitCode == ExitCode::Success)
        reportReplacement(device);
}

int PendingCompletion::completeBeforeAction(QuorvelDataSource* device)
{
    PendingWriteBack pending(device->identity());
    PreparedHerd herd;
    QString path;
    QString problem;
    // An unreadable folder is warned about but still answers Success, so the run's own action goes
    // on.
    switch (pending.loadNewest(&herd, &path, &problem)) {
    case PendingWriteBack::LoadResult::None:
        return ExitCode::Success;
    case PendingWriteBack::LoadResult::Unreadable:
        qCWarning(lcPendingCompletion).noquote()
            << tr("The kept write-back in %1 cannot be used (%2); it is kept and not applied. Remove the folder by "
                  "hand once its herd is no longer needed.")
                   .arg(QDir::toNativeSeparators(path), problem);
        return ExitCode::Success;
    case PendingWriteBack::LoadResult::Loaded:
        break;
    }
    const Restored restored = merge(device, herd);
    qCDebug(lcPendingCompletion).noquote()
        << QStringLiteral("Kept write-back %1: %2 calf table rows restored, %3 not restored.")
               .arg(path)
               .arg(restored.calfRows)
               .arg(restored.refused);
    // isEmpty looks only at the animals, measurements and calf rows put back; refused entries are
    // not counted.
    if (restored.isEmpty()) {
        // The device already holds all of it (a run that ended after the last confirmation).
        qCWarning(lcPendingCompletion).noquote()
            << tr("The write-back kept in %1 is already complete on the device: 0 animals and 0 measurements "
                  "restored; it is removed.")
                   .arg(QDir::toNativeSeparators(path));
        pending.removeUpTo(path);
        return ExitCode::Success;
    }
    qCWarning(lcPendingCompletion).noquote()
        << tr("An earlier write-back to this device broke off: %1 animals and %2 measurements of the herd kept in %3 "
              "were restored; the completed herd is written back now.")
               .arg(restored.animals)
               .arg(restored.measurements)
               .arg(QDir::toNativeSeparators(path));
    // The merge changed only memory and the working directory; this write-back is what carries the
    // merge to the device.
    const qint8 deviceCode = device->importData();
    if (deviceCode != QuorvelDataSource::WriteCode::Success) {
        qCWarning(lcPendingCompletion).noquote()
            << tr("Failure when completing the write-back on Quorvel. Error code: %1").arg(deviceCode);
        // The device code is added to the base: device code 3 ends the run with DeviceWriteBase +
        // 3.
        return ExitCode::DeviceWriteBase + deviceCode;
    }
    return ExitCode::Success;
}

void PendingCompletion::noteBeforeReplacement(QuorvelDataSource* device)
{
    // A negative count, as reportReplacement reads it, means nothing is kept for this device.
    animalsBeforeReplacement = PendingWriteBack(device->identity()).newestAnimalCount();
}

void PendingCompletion::reportReplacement(QuorvelDataSource* device) const
{
    // The replacement is reported only when a herd was kept before the import and none is found
    // after it.
    if (animalsBeforeReplacement < 0)
        return;
    const PendingWriteBack pending(device->identity());
    if (pending.newestAnimalCount() >= 0)
        return;
    qCWarning(lcPendingCompletion).noquote()
        << tr("json-import replaced the device's herd: the write-back an earlier run had kept for this device, with "
              "%1 animals, was removed.")
               .arg(animalsBeforeReplacement);
}

PendingCompletion::Restored PendingCompletion::merge(QuorvelDataSource* device, const PreparedHerd& herd)
{
    Restored restored;
    // The scope is set before the first animal is read and lasts until the calf table is merged,
    // since both are in the modes of the run that kept them.
    const TransportModesScope modes(herd.encodingType, herd.compressionType);
    for (const PreparedHerd::Animal& animal : herd.animals) {
        AnimalHeader kept(false);
        // An animal whose text cannot be read is counted as refused and skipped, and the rest of
        // the herd is still merged.
        if (!kept.loadTransportTextInMemory(animal.transportText.constData(), animal.transportText.size(),
                                            animal.animalId)) {
            qCWarning(lcPendingCompletion).noquote()
                << tr("Animal %1 of the kept write-back could not be read; it is not restored.").arg(animal.visualId);
            ++restored.refused;
            continue;
        }
        AnimalHeader* onDevice = findOnDevice(device, kept);
        if (onDevice != nullptr)
            addLackingMeasurements(onDevice, kept, &restored);
        else
            restoreAnimal(device, animal, kept, &restored);
    }
    mergeCalfTable(device, herd.calfTableText, &restored);
    return restored;
}

// The same animal as the merge of the synchronising actions finds it: by national ID, then by transponder ID; an
// animal without either by its visual ID among the animals without either.
AnimalHeader* PendingCompletion::findOnDevice(QuorvelDataSource* device, AnimalHeader& kept)
{
    bool found = false;
    const quint64 naisId = kept.getUINT64Value(AnimalHeader::naisId);
    const quint64 rfid = kept.getUINT64Value(AnimalHeader::rfid);
    // A national ID that is not found on the device falls through to the transponder ID.
    if (naisId != 0) {
        AnimalHeader* animal = device->findAnimalByNaisId(&found, naisId);
        if (found)
            return animal;
    }
    if (rfid != 0) {
        AnimalHeader* animal = device->findAnimalByRfid(&found, rfid);
        if (found)
            return animal;
    }
    // An animal that has either ID but matched nothing is treated as new to the device; its visual
    // ID is never used for the match.
    if (!hasNoIdentifier(kept))
        return nullptr;
    const quint32 visualId = kept.getUINT32Value(AnimalHeader::visualId);
    bool ok = false;
    // A linear scan in which only device animals that also lack both IDs can match.
    for (AnimalHeader* animal = device->firstAnimal(&ok); ok; animal = device->nextAnimal(&ok)) {
        if (hasNoIdentifier(*animal) && animal->getUINT32Value(AnimalHeader::visualId) == visualId)
            return animal;
    }
    return nullptr;
}

// A kept measurement is lacking when the device has fewer measurements at its time than the kept herd: what the
// device recorded meanwhile, or changed at the same time, stays as it is.
void PendingCompletion::addLackingMeasurements(AnimalHeader* onDevice, AnimalHeader& kept, Restored* restored)
{
    onDevice->readDataSetsToMemory();
    // Counts the device's measurements per timestamp, so that each kept measurement uses up one at
    // its time. For example, the device holds two at time 100, and the kept animal holds three at
    // 100 and one at 200. The first two at 100 are matched, while the third at 100 and the one at
    // 200 are lacking.
    std::map<quint32, int> onDeviceAt;
    bool ok = false;
    for (dataset_t d = onDevice->firstDataset(&ok); ok; d = onDevice->nextDataset(&ok))
        ++onDeviceAt[d.timestamp];
    std::vector<dataset_t> lacking;
    for (dataset_t d = kept.firstDataset(&ok); ok; d = kept.nextDataset(&ok)) {
        // operator[] inserts 0 for a timestamp the device lacks, which makes that measurement
        // lacking.
        int& count = onDeviceAt[d.timestamp];
        if (count > 0)
            --count;
        else
            lacking.push_back(d);
    }
    if (lacking.empty()) {
        // The dataset view is reset on both paths, since readDataSetsToMemory ran in either case.
        onDevice->resetDatasetViewIfRead();
        return;
    }
    int added = 0;
    for (const dataset_t& d : lacking) {
        // A negative answer means the device refused this measurement; the remaining ones are
        // still tried.
        if (onDevice->addNewDataset(d, false, false) >= 0)
            ++added;
    }
    // The stored measurements are updated once, after all the additions.
    onDevice->updateStoredMeasurements(true);
    onDevice->resetDatasetViewIfRead();
    restored->measurements += added;
    if (added < int(lacking.size())) {
        restored->refused += int(lacking.size()) - added;
        qCWarning(lcPendingCompletion).noquote()
            << tr("Animal %1 has no room for %2 measurements of the kept write-back; they are not restored.")
                   .arg(onDevice->getUINT32Value(AnimalHeader::visualId))
                   .arg(int(lacking.size()) - added);
    }
}

void PendingCompletion::restoreAnimal(QuorvelDataSource* device, const PreparedHerd::Animal& animal, AnimalHeader& kept,
                                      Restored* restored)
{
    // The count is taken before the restore, because all of the animal's measurements count as
    // restored when it succeeds.
    const int datasets = kept.getNumberOfAllDatasets();
    const int result = device->restoreAnimal(animal.animalId, animal.transportText);
    if (result == Animals::LoadResult::Loaded) {
        ++restored->animals;
        restored->measurements += datasets;
        return;
    }
    if (result == Animals::LoadResult::IdTaken) {
        // The device gave the id to an animal of its own since; the kept one gets a new id.
        const int newId = device->addAnimal(kept.getAnimalInfo());
        bool found = false;
        // An id of 0 or below means the addition failed: the lookup is skipped and the animal ends
        // as refused.
        AnimalHeader* added = newId > 0 ? device->findAnimalByInternalId(&found, newId) : nullptr;
        if (found) {
            ++restored->animals;
            // A fresh tally, whose measurements and refusals are then added to the caller's
            // totals.
            Restored measurements;
            addLackingMeasurements(added, kept, &measurements);
            restored->measurements += measurements.measurements;
            restored->refused += measurements.refused;
            return;
        }
    }
    // Reached for any other load result, and for an id conflict whose new animal could not be
    // added or found.
    ++restored->refused;
    qCWarning(lcPendingCompletion).noquote()
        << tr("Animal %1 of the kept write-back could not be put back on the device (code %2).")
               .arg(animal.visualId)
               .arg(result);
}

void PendingCompletion::mergeCalfTable(QuorvelDataSource* device, const QByteArray& text, Restored* restored)
{
    std::vector<uint8_t> decoded(CALF_DECODED_BUFFER_SIZE, 0);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(text.constData());
    uint32_t length = uint32_t(text.size());
    // Whether to decode depends on the modes that TransportModesScope set in merge(), which are
    // those of the run that kept the herd.
    if (getEncodingType() != ENCODING_NONE) {
        length = decodeData(text.constData(), uint32_t(text.size()), decoded.data(), uint32_t(decoded.size()));
        data = decoded.data();
    }
    // A text no longer than the header holds no rows and adds nothing.
    if (length <= CALF_DEREGISTRATIONS_HEADER_LENGTH)
        return;
    CalfDeregistrations kept(false);
    kept.parseAllRows(data + CALF_DEREGISTRATIONS_HEADER_LENGTH,
                      uint16_t(qMin<uint32_t>(length - CALF_DEREGISTRATIONS_HEADER_LENGTH, UINT16_MAX)));
    for (uint16_t i = 0; i < kept.getNumberOfRows(); ++i) {
        const CalfDeregistrationsRow row = kept.getRowCopyAt(i);
        const int year = row.getINT32Value(CalfDeregistrationsRow::VALUE_YEAR);
        bool found = false;
        // A year the device already holds keeps the device's own row; only missing years are
        // added.
        device->findCalfDeregistrationsRow(&found, quint16(year));
        if (found)
            continue;
        // A negative answer from the device counts the row as refused.
        if (device->addCalfDeregistrationsRow(year, row.getINT32Value(CalfDeregistrationsRow::VALUE_DEREGISTRATIONS),
                                              row.getINT32Value(CalfDeregistrationsRow::VALUE_DEATHS))
            >= 0)
            ++restored->calfRows;
        else
            ++restored->refused;
    }
}
