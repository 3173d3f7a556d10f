/*
 * Runs each action once the runner has made the device ready: every handler reads its options from
 * the parsed command line by long name and answers an exit code. The export handlers give the
 * device's singleton data source to a DeviceExport in the order their output needs. The Tevik and
 * HerdePlus handlers load an external source and pass it with a direction manager to
 * syncDataSource. Mock writes generated animals to a json file. The HI-Tier import only starts and
 * returns continuesInEventLoop, so the runner leaves the exit to the import.
 */
#include "engine/actionhandlers.h"

#include "device/quorveldatasource.h"
#include "engine/deviceexport.h"
#include "engine/downstreamsynchronizationdirectionmanager.h"
#include "engine/hitierimport.h"
#include "engine/syncdatasource.h"
#include "engine/synchronizerlog.h"
#include "exchange/herdeplusdatasource.h"
#include "exchange/jsondatasink.h"
#include "exchange/mockdatasource.h"
#include "exchange/tevikdatasource.h"
#include "exchange/teviksynchronizationdirectionmanager.h"
#include "model/deregistrations.h"
#include "model/devicedata.h"
#include "model/exitcode.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <memory>

ActionHandlers::ActionHandlers(const QCommandLineParser& parser, QObject* owner, HiTierImport& hiTierImport)
    : parser(parser),
      owner(owner),
      hiTierImport(hiTierImport)
{
}

QString ActionHandlers::targetDir() const
{
    // Only rows whose declaration calls addTargetDirOption have this option, and there it defaults
    // to the directory the run was started in.
    return parser.value(QStringLiteral("target-dir"));
}

int ActionHandlers::runTevik()
{
    const QString host = parser.value(QStringLiteral("database-ip"));
    // Text that is not a number becomes 0 here; when the option is absent, its default 5432 is
    // used.
    const int port = parser.value(QStringLiteral("database-port")).toInt();
    const QString databaseName = parser.value(QStringLiteral("database-name"));
    // Goes before the run ends, whatever way it ends, and takes its direction manager with it.
    const std::unique_ptr<TevikDataSource> source(new TevikDataSource(host, port, databaseName, owner));
    if (!source->loadAnimals()) {
        qCWarning(lcSynchronizer).noquote()
            << QCoreApplication::translate("Synchronizer", "Failure when reading data from Tevik database.");
        return ExitCode::DataSourceNotLoaded;
    }
    // Both flags are set here, whereas the HerdePlus import clears both. The direction manager
    // comes from the source, which keeps it for as long as the source lives.
    return syncDataSource(source.get(), true, true, source->createDirectionManager());
}

int ActionHandlers::runCsv()
{
    // The three CSV handlers differ only in the writer they call, and each one exports in store
    // order. The json handlers use ByNaisId instead.
    const DeviceExport deviceExport(QuorvelDataSource::instance(), DeviceExport::Order::Store);
    return deviceExport.writeCsv(targetDir(), owner);
}

int ActionHandlers::runCsvGeburt()
{
    const DeviceExport deviceExport(QuorvelDataSource::instance(), DeviceExport::Order::Store);
    return deviceExport.writeBirthNotifications(targetDir(), owner);
}

int ActionHandlers::runCsvZugang()
{
    const DeviceExport deviceExport(QuorvelDataSource::instance(), DeviceExport::Order::Store);
    return deviceExport.writePurchaseNotifications(targetDir(), owner);
}

int ActionHandlers::runJson()
{
    const DeviceExport deviceExport(QuorvelDataSource::instance(), DeviceExport::Order::ByNaisId);
    return deviceExport.writeAnimalsJson(targetDir());
}

int ActionHandlers::runJsonExport()
{
    const DeviceExport deviceExport(QuorvelDataSource::instance(), DeviceExport::Order::ByNaisId);
    // This is true unless --default-request is given; that option's description says the request
    // file qv_req.json is then ignored.
    return deviceExport.writeExportJson(targetDir(), !parser.isSet(QStringLiteral("default-request")));
}

// json-import and json-sync differ only in the device read before (their rows): without it the device's store is
// empty, so the merge creates every animal of the file and the write-back replaces what the device held.
int ActionHandlers::runJsonImport()
{
    return importHerdePlusFile();
}

int ActionHandlers::runJsonSync()
{
    return importHerdePlusFile();
}

int ActionHandlers::importHerdePlusFile()
{
    std::unique_ptr<HerdePlusDataSource> source(new HerdePlusDataSource(targetDir(), owner));
    if (!source->loadAnimals()) {
        qCWarning(lcSynchronizer).noquote() << QCoreApplication::translate(
            "Synchronizer", "Failure when reading data file 'qv_imp.json', provided by HerdePlus.");
        return ExitCode::DataSourceNotLoaded;
    }
    // Lives on the stack through the whole syncDataSource call, which returns before this frame
    // ends. The source is freed by its unique_ptr on every way out.
    DownstreamSynchronizationDirectionManager directionManager(false);
    return syncDataSource(source.get(), false, false, &directionManager);
}

int ActionHandlers::runMock()
{
    // toUInt gives 0 for text that is not a number, so --mock-animals abc generates no animals.
    // The defaults are 100, 100 and 0.
    const uint animals = parser.value(QStringLiteral("mock-animals")).toUInt();
    const uint ratings = parser.value(QStringLiteral("mock-ratings")).toUInt();
    const uint idOffset = parser.value(QStringLiteral("mock-id-offset")).toUInt();

    MockDataSource source(animals, ratings, idOffset, owner);
    Deregistrations deregistrations;
    DeviceData deviceData;
    JsonDataSink sink(targetDir(), QStringLiteral("qv_mock.json"), false, nullptr);
    // Empty deregistrations and device data go to the sink alongside the generated animals.
    if (sink.write(source.getAnimals(), deregistrations, deviceData))
        return ExitCode::Success;
    qCWarning(lcSynchronizer).noquote() << QCoreApplication::translate("Synchronizer",
                                                                       "Failure when writing mock data files.");
    return ExitCode::MockNotWritten;
}

int ActionHandlers::runHiTierImport()
{
    // A failing prepare ends the run at once with its own code. Only on success does start hand
    // the work to the event loop.
    const int code = hiTierImport.prepare();
    if (code != ExitCode::Success)
        return code;
    hiTierImport.start();
    return continuesInEventLoop;
}
