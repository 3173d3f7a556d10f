#pragma once

#include "device/isynchronizationdirectionmanager.h"
#include "device/portlock.h"
#include "engine/datamerger.h"
#include "engine/exitcode.h"
#include "engine/signalhandler.h"
#include "model/logger.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDateTime>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <vector>

class AnimalHeader;
class DataSourceFilter;
class Deregistrations;
class DeviceData;
class QuorvelDataSource;

Q_DECLARE_LOGGING_CATEGORY(lcSynchronizer)

// Runs exactly one action per process and ends it through exit() with the code of the step that failed.
class Synchronizer : public QObject
{
    Q_OBJECT

public:
    explicit Synchronizer(QObject* parent = nullptr);
    ~Synchronizer() override;

    // Ends the run with the code; returns to its caller, the event loop then returns the code.
    void exit(int code);

    int exportFiles(QCommandLineParser& parser, const QString& action);

    // The second half of every synchronising action: the merge, the data source's save where asked, then the
    // write-back of the device's files. Nothing is sent to the device before the merge and the save have
    // succeeded. Answers the run's exit code.
    template <class DS, class A, class R = typename A::RatingType>
    static int syncDataSource(DS* dataSource, bool saveRatings, bool updateUpstream,
                              ISynchronizationDirectionManager<A>* directionManager);

    static bool lessByNaisId(const AnimalHeader* a, const AnimalHeader* b);

    // The premises-ID checks shared by hi-tier-import and the HI-Tier CSV exports: 0 when usable, else 14.
    static int checkPremisesId(bool delivered, quint64 premisesId);
    static QString premisesIdDisplayForm(quint64 premisesId);

    static constexpr quint64 testPremisesId = 276010000000001ULL;
    static constexpr quint64 firstGermanPremisesId = 276000000000000ULL;
    static constexpr quint64 germanPremisesIdSpan = 999999999999ULL;
    static bool isGermanPremisesId(quint64 premisesId);

public slots:
    void startSynchronization();
    void hitRestSlot(QString json);
    void hitRestSlotE(qlonglong errorCode);

private:
    enum class ParseOutcome { RunAction, Ended };

    // What a handler answers instead of an exit code when the run goes on in a slot of the event loop.
    static constexpr int continuesInEventLoop = -1;

    // One action of the command line. The parser, the action's help and the runner read only this table: a new
    // action is one row, its option declaration and its handler.
    struct Action
    {
        enum class Device { None, OpenOnly, Read };
        const char* word;
        const char* description; // translated in the context "Synchronizer"
        void (Synchronizer::*declareOptions)();
        // Runs once the device is ready as the row asks; answers the exit code or continuesInEventLoop.
        int (Synchronizer::*run)(const QString& action);
        Device device;
    };
    static const Action actions[];
    static const Action* findAction(const QString& word);

    // command line
    ParseOutcome readCommandLine(QString* action);
    void declareTevikOptions();
    void declareCsvOptions();
    void declareJsonOptions();
    void declareJsonImportOptions();
    void declareJsonExportOptions();
    void declareMockOptions();
    void declareHiTierImportOptions();
    void addValueOption(const QStringList& names, const QString& description, const QString& valueName,
                        const QString& defaultValue);
    void addFlagOption(const QStringList& names, const QString& description, bool hidden = false);
    void addTargetDirOption(const QString& description);
    void showVersion();
    void endFromParser(int code);

    // action runner
    void runAction(const QString& action);
    int prepareDevice(const Action& action);
    void setDeviceDirectories(const QString& path);
    int openDevice();
    bool lockDevice();
    void syncDeviceTime();
    int readDevice();
    int prepareHiTierImport();
    void startHiTierImport();
    int importHiTierAnswer(const QString& json);
    void runGuarded(const std::function<void()>& step);
    DataSourceFilter hiTierFilter() const;
    void destroySingletons();

    // action handlers
    int runTevik(const QString& action);
    int runExport(const QString& action);
    int runJsonImport(const QString& action);
    int runMock(const QString& action);
    int runHiTierImport(const QString& action);

    // export actions
    static std::vector<AnimalHeader*> deviceRecords(QuorvelDataSource* device);
    static Deregistrations registrationLists(const std::vector<AnimalHeader*>& storeOrder);
    int exportHitNotifications(QuorvelDataSource* device, const QString& action, const QString& targetDir,
                               const std::vector<AnimalHeader*>& records, const Deregistrations& lists,
                               const DeviceData& deviceData);

    QCommandLineParser parser;
    QTemporaryDir tempDir;
    Logger logger;
    SignalHandler signalHandler;
    // Held from before the device is opened until its session has ended.
    PortLock deviceLock;
    QCommandLineOption syncTimeOption;
    QCommandLineOption quorvelPortOption;
    quint64 hiTierPremisesId = 0;
    // Set by exit(): answers that arrive after it change nothing.
    bool exitRequested = false;

    // The sex selections of the HI-Tier filter: the animals' gender codes, or both options given.
    enum { maleSelected = 0, femaleSelected = 1, bothSexesSelected = 3 };
};

template <class DS, class A, class R>
int Synchronizer::syncDataSource(DS* dataSource, bool saveRatings, bool updateUpstream,
                                 ISynchronizationDirectionManager<A>* directionManager)
{
    // The debug lines name the feeder database in every instance.
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Reading data from Tevik database");
    QuorvelDataSource* device = QuorvelDataSource::instance();
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Merging data...");
    const DataMerger<DS, A, R> merger(device, dataSource);
    if (!merger.merge(updateUpstream, directionManager)) {
        qCWarning(lcSynchronizer).noquote() << tr("Failure when merging data.");
        return ExitCode::MergeFailed;
    }
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Saving ratings in Tevik database.");
    if (saveRatings && !dataSource->save()) {
        qCWarning(lcSynchronizer).noquote() << tr("Failure when saving ratings in Tevik database.");
        return ExitCode::DataSourceNotSaved;
    }
    const QDateTime start = QDateTime::currentDateTime();
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Saving files on Quorvel.");
    const qint8 deviceCode = static_cast<qint8>(device->importData());
    if (deviceCode != QuorvelDataSource::WriteCode::Success) {
        qCWarning(lcSynchronizer).noquote()
            << tr("Failure when saving files on Quorvel. Error code: %1").arg(deviceCode);
        return ExitCode::DeviceWriteBase + deviceCode;
    }
    qCDebug(lcSynchronizer).noquote()
        << QStringLiteral("%1 s to import animal data.").arg(start.secsTo(QDateTime::currentDateTime()));
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Synchronization Done.");
    return ExitCode::Success;
}
