#pragma once

#include "device/isynchronizationdirectionmanager.h"
#include "device/quorveldatasource.h"
#include "engine/datamerger.h"
#include "engine/synchronizerlog.h"
#include "model/exitcode.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

// The second half of every synchronising action: the merge, the data source's save where asked, then the
// write-back of the device's files. Nothing is sent to the device before the merge and the save have succeeded.
// Answers the run's exit code. The rating type is the animal type's own.
template <class DS, class A>
int syncDataSource(DS* dataSource, bool saveRatings, bool updateUpstream,
                   ISynchronizationDirectionManager<A>* directionManager)
{
    // The debug lines name the feeder database in every instance.
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Reading data from Tevik database");
    QuorvelDataSource* device = QuorvelDataSource::instance();
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Merging data...");
    const DataMerger<DS, A, typename A::RatingType> merger(device, dataSource);
    if (!merger.merge(updateUpstream, directionManager)) {
        qCWarning(lcSynchronizer).noquote()
            << QCoreApplication::translate("Synchronizer", "Failure when merging data.");
        return ExitCode::MergeFailed;
    }
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Saving ratings in Tevik database.");
    if (saveRatings && !dataSource->save()) {
        qCWarning(lcSynchronizer).noquote()
            << QCoreApplication::translate("Synchronizer", "Failure when saving ratings in Tevik database.");
        return ExitCode::DataSourceNotSaved;
    }
    const QDateTime start = QDateTime::currentDateTime();
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Saving files on Quorvel.");
    const qint8 deviceCode = static_cast<qint8>(device->importData());
    if (deviceCode != QuorvelDataSource::WriteCode::Success) {
        qCWarning(lcSynchronizer).noquote()
            << QCoreApplication::translate("Synchronizer", "Failure when saving files on Quorvel. Error code: %1")
                   .arg(deviceCode);
        return ExitCode::DeviceWriteBase + deviceCode;
    }
    qCDebug(lcSynchronizer).noquote()
        << QStringLiteral("%1 s to import animal data.").arg(start.secsTo(QDateTime::currentDateTime()));
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Synchronization Done.");
    return ExitCode::Success;
}
