/*
 * Reads the device's animal records once into a vector, builds the registration and deregistration
 * lists from them and asks the device for its maximum number of animals; each write method then
 * hands these three to one sink and turns the sink's answer into an exit code. The notification
 * writes add two steps around the sink: the premises ID is checked first, and the device's pending
 * notices are reset only after the file has been written.
 */
#include "engine/deviceexport.h"

#include "device/animalheader.h"
#include "device/quorveldatasource.h"
#include "engine/premisesid.h"
#include "engine/synchronizerlog.h"
#include "exchange/csvdatasink.h"
#include "exchange/csvhitbirthdatasink.h"
#include "exchange/csvpurchaseddatasink.h"
#include "exchange/jsondatasink.h"
#include "model/exitcode.h"

#include <QCoreApplication>

#include <algorithm>

DeviceExport::DeviceExport(QuorvelDataSource* device, Order order) : device(device)
{
    const std::vector<AnimalHeader*> storeOrder = deviceRecords(device);
    records = storeOrder;
    if (order == Order::ByNaisId)
        std::sort(records.begin(), records.end(), lessByNaisId);
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Writing files.");

    // The lists are built from the store order, not from the sorted records, so their order is the
    // same whatever Order was asked for.
    lists = registrationLists(storeOrder);
    bool maxRowsDelivered = false;
    // When the device does not deliver a value, 0 is passed on instead of whatever maxRows holds.
    const int maxRows = device->maxRowsAnimalData(&maxRowsDelivered);
    deviceData.setMaximumNumberOfAnimals(maxRowsDelivered ? maxRows : 0);
}

// Several animals can share one national ID, 0 among them: the visual ID then decides, e.g. two
// records with national ID 0 and visual IDs 12 and 7 sort as 7, 12. Records equal in both keep no
// defined relative order under std::sort.
bool DeviceExport::lessByNaisId(const AnimalHeader* a, const AnimalHeader* b)
{
    const quint64 naisA = a->getUINT64Value(AnimalHeader::naisId);
    const quint64 naisB = b->getUINT64Value(AnimalHeader::naisId);
    if (naisA != naisB)
        return naisA < naisB;
    return a->getUINT32Value(AnimalHeader::visualId) < b->getUINT32Value(AnimalHeader::visualId);
}

std::vector<AnimalHeader*> DeviceExport::deviceRecords(QuorvelDataSource* device)
{
    std::vector<AnimalHeader*> records;
    // Only a capacity hint; the walk below decides how many records are taken.
    records.reserve(device->numberOfAnimals());
    bool ok = false;
    for (AnimalHeader* record = device->firstAnimal(&ok); ok; record = device->nextAnimal(&ok))
        records.push_back(record);
    return records;
}

Deregistrations DeviceExport::registrationLists(const std::vector<AnimalHeader*>& storeOrder)
{
    Deregistrations lists;
    // One record can land in both lists: a pending notice with isRegistered false adds the same
    // entry to each.
    for (const AnimalHeader* record : storeOrder) {
        const DeregistrationEntry entry(record->getUINT32Value(AnimalHeader::internalId),
                                        record->getUINT64Value(AnimalHeader::naisId));
        if (record->getBooleanValue(AnimalHeader::isRegistrationNoticePending))
            lists.addRegistration(entry);
        if (!record->getBooleanValue(AnimalHeader::isRegistered))
            lists.addDeregistration(entry);
    }
    return lists;
}

int DeviceExport::writeCsv(const QString& targetDir, QObject* parent) const
{
    CsvDataSink sink(targetDir, parent);
    if (sink.write(records, lists, deviceData))
        return ExitCode::Success;
    qCWarning(lcSynchronizer).noquote() << QCoreApplication::translate("Synchronizer",
                                                                       "Failure when writing .csv files.");
    return ExitCode::CsvNotWritten;
}

int DeviceExport::writeAnimalsJson(const QString& targetDir) const
{
    return writeJson(targetDir, QStringLiteral("animals.json"), false, ExitCode::AnimalsJsonNotWritten);
}

int DeviceExport::writeExportJson(const QString& targetDir, bool useRequestFile) const
{
    return writeJson(targetDir, QStringLiteral("qv_exp.json"), useRequestFile, ExitCode::ExportJsonNotWritten);
}

int DeviceExport::writeJson(const QString& targetDir, const QString& fileName, bool useRequestFile,
                            int failureCode) const
{
    JsonDataSink sink(targetDir, fileName, useRequestFile, nullptr);
    if (sink.write(records, lists, deviceData))
        return ExitCode::Success;
    qCWarning(lcSynchronizer).noquote()
        << QCoreApplication::translate("Synchronizer", "Failure when writing file %1.").arg(fileName);
    return failureCode;
}

int DeviceExport::writeBirthNotifications(const QString& targetDir, QObject* parent) const
{
    quint64 premisesId = 0;
    // A failed check returns its code before any file is written, so nothing is reset either.
    const int code = notificationPremisesId(&premisesId);
    if (code != ExitCode::Success)
        return code;
    CsvHitBirthDataSink sink(targetDir, premisesId, parent);
    // The pattern only names the file in the warning. The reset is skipped, so the notices stay
    // pending and the next export announces them again.
    if (!sink.write(records, lists, deviceData))
        return notificationNotWritten(QStringLiteral("hit-geburt-dd-MM-yyyy_HH-mm.csv"));
    // The file exists even when this answers ResetNotConfirmed.
    return device->resetPendingBirthAnnouncements() ? ExitCode::Success : ExitCode::ResetNotConfirmed;
}

int DeviceExport::writePurchaseNotifications(const QString& targetDir, QObject* parent) const
{
    quint64 premisesId = 0;
    const int code = notificationPremisesId(&premisesId);
    if (code != ExitCode::Success)
        return code;
    CsvPurchasedDataSink sink(targetDir, premisesId, parent);
    if (!sink.write(records, lists, deviceData))
        return notificationNotWritten(QStringLiteral("zugang-dd-MM-yyyy_HH-mm.csv"));
    return device->resetPendingPurchasedNotices() ? ExitCode::Success : ExitCode::ResetNotConfirmed;
}

int DeviceExport::notificationPremisesId(quint64* premisesId) const
{
    bool delivered = false;
    *premisesId = device->getPremisesId(&delivered);
    // Only a warning: the export still goes on, and the check below alone decides the result.
    if (!PremisesId::isGermanSystemLocale())
        qCWarning(lcSynchronizer).noquote()
            << QCoreApplication::translate(
                   "Synchronizer", "Please note that export of birth notifications works for German farms only!")
                   + QStringLiteral("\n");
    // The delivered flag is passed on so that the check can tell a value the device did not
    // deliver from one it did.
    return PremisesId::check(delivered, *premisesId);
}

int DeviceExport::notificationNotWritten(const QString& filePattern)
{
    qCWarning(lcSynchronizer).noquote()
        << QCoreApplication::translate("Synchronizer", "Failure when writing file %1.").arg(filePattern);
    return ExitCode::HitCsvNotWritten;
}
