#pragma once

#include "model/deregistrations.h"
#include "model/devicedata.h"

#include <QString>

#include <vector>

class AnimalHeader;
class QObject;
class QuorvelDataSource;

// The export actions: the device's animal records, read once, with the registration lists and the device data,
// written by one of the sinks. Each write answers the run's exit code.
class DeviceExport
{
public:
    // The CSV files keep the order of the device's store; the JSON files are sorted by national ID.
    enum class Order { Store, ByNaisId };

    // Collects the records, the lists and the device's maximum number of animals (a command to the device).
    DeviceExport(QuorvelDataSource* device, Order order);

    int writeCsv(const QString& targetDir, QObject* parent) const;
    int writeAnimalsJson(const QString& targetDir) const;
    int writeExportJson(const QString& targetDir, bool useRequestFile) const;
    // The HI-Tier notifications: the device's premises ID checked, the file written, then the device's pending
    // notices reset.
    int writeBirthNotifications(const QString& targetDir, QObject* parent) const;
    int writePurchaseNotifications(const QString& targetDir, QObject* parent) const;

    // By national ID, then by visual ID.
    static bool lessByNaisId(const AnimalHeader* a, const AnimalHeader* b);

private:
    int writeJson(const QString& targetDir, const QString& fileName, bool useRequestFile, int failureCode) const;
    // ExitCode::Success with the device's premises ID, or the code of the failed check.
    int notificationPremisesId(quint64* premisesId) const;
    static int notificationNotWritten(const QString& filePattern);
    static std::vector<AnimalHeader*> deviceRecords(QuorvelDataSource* device);
    static Deregistrations registrationLists(const std::vector<AnimalHeader*>& storeOrder);

    QuorvelDataSource* device;
    std::vector<AnimalHeader*> records;
    Deregistrations lists;
    DeviceData deviceData;
};
