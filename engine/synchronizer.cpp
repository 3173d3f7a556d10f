#include "engine/synchronizer.h"

#include "engine/downstreamsynchronizationdirectionmanager.h"
#include "engine/exitcode.h"

#include "device/animalheader.h"
#include "device/filelayer.h"
#include "device/quorveldatasource.h"
#include "exchange/csvdatasink.h"
#include "exchange/csvhitbirthdatasink.h"
#include "exchange/csvpurchaseddatasink.h"
#include "exchange/herdeplusdatasource.h"
#include "exchange/jsondatasink.h"
#include "exchange/mockdatasource.h"
#include "exchange/tevikdatasource.h"
#include "exchange/teviksynchronizationdirectionmanager.h"
#include "hitier/hitdatasource.h"
#include "hitier/hitrestinterface.h"
#include "model/dataconverter.h"
#include "model/datasourcefilter.h"
#include "model/deregistrations.h"
#include "model/devicedata.h"
#include "model/runinterruption.h"
#include "model/temperaturethresholds.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcSynchronizer, "tevnet.qvSynchronizer.app.synchronizer")

namespace {

void printToStream(const QString& text, FILE* stream)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

bool isGermanSystemLocale()
{
    return QLocale::system().name().startsWith(QLatin1String("de"));
}

QString framed(const QString& text)
{
    return QStringLiteral("\n") + text + QStringLiteral("\n");
}

} // namespace

Synchronizer::Synchronizer(QObject* parent)
    : QObject(parent),
      logger(QCoreApplication::applicationVersion(), this),
      signalHandler(this),
      syncTimeOption(QStringLiteral("sync-time"), tr("Sync system time of Quorvel")),
      quorvelPortOption(QStringList{QStringLiteral("s"), QStringLiteral("quorvel-port")},
                        tr("Serial port associated with Quorvel"), QStringLiteral("COMX"))
{
    // While the run waits in the event loop (the HI-Tier reply) a signal ends it from there.
    connect(&signalHandler, &SignalHandler::interrupted, this,
            [this] { exit(RunInterruption::exitCode(RunInterruption::signalNumber())); });
}

Synchronizer::~Synchronizer() = default;

void Synchronizer::exit(int code)
{
    code = signalHandler.exitCodeFor(code);
    exitRequested = true;
    const QString line = tr("Exiting program, return code: %1.").arg(code);
    if (code == ExitCode::Success)
        qCDebug(lcSynchronizer).noquote() << line;
    else
        qCWarning(lcSynchronizer).noquote() << line;
    destroySingletons();
    QCoreApplication::exit(code);
}

// Each step of a run, the first one and those the event loop calls later, ends through exit() whatever it throws:
// nothing may end the process abnormally, since the device session must always get its end.
void Synchronizer::runGuarded(const std::function<void()>& step)
{
    try {
        step();
    } catch (const RunInterruption::Interrupted& interruption) {
        exit(RunInterruption::exitCode(interruption.signalNumber));
    } catch (const std::exception& error) {
        qCWarning(lcSynchronizer).noquote() << QString::fromLocal8Bit(error.what());
        exit(ExitCode::RuntimeError);
    }
}

void Synchronizer::startSynchronization()
{
    runGuarded([this] {
        QString action;
        if (readCommandLine(&action) == ParseOutcome::Ended)
            return;
        runAction(action);
    });
}

// The HI-Tier answer arrives from the event loop; a signal during the merge is noticed before the write-back.
void Synchronizer::hitRestSlot(QString json)
{
    if (exitRequested)
        return;
    runGuarded([this, &json] { exit(importHiTierAnswer(json)); });
}

int Synchronizer::importHiTierAnswer(const QString& json)
{
    HitDataSource source(json, hiTierFilter(), this);
    if (!source.loadAnimals()) {
        qCWarning(lcSynchronizer).noquote() << tr("Failure when parsing data retrieved from HI Tier database.");
        return ExitCode::DataSourceNotLoaded;
    }
    DownstreamSynchronizationDirectionManager directions(parser.isSet(QStringLiteral("delete-missing")));
    return syncDataSource<HitDataSource, AnimalDataHerde, RatingData>(&source, false, false, &directions);
}

void Synchronizer::hitRestSlotE(qlonglong errorCode)
{
    if (exitRequested)
        return;
    exit(static_cast<int>(errorCode & 0xFFFFFFFF));
}

DataSourceFilter Synchronizer::hiTierFilter() const
{
    DataSourceFilter filter;
    // A text that is no number gives 0: no bound.
    filter.setMinAge(parser.value(QStringLiteral("min-age")).toInt(nullptr, 10));
    filter.setMaxAge(parser.value(QStringLiteral("max-age")).toInt(nullptr, 10));
    if (parser.isSet(QStringLiteral("date-entrance")))
        filter.setDateEntrance(
            QDate::fromString(parser.value(QStringLiteral("date-entrance")), QStringLiteral("dd.MM.yyyy")));
    const bool femaleOnly = parser.isSet(QStringLiteral("female-only"));
    const bool maleOnly = parser.isSet(QStringLiteral("male-only"));
    if (femaleOnly && maleOnly)
        filter.setSex(bothSexesSelected);
    else if (femaleOnly)
        filter.setSex(femaleSelected);
    else if (maleOnly)
        filter.setSex(maleSelected);
    return filter;
}

// ---------------------------------------------------------------------------------------------------------------
// Command line

// The order of the rows is the order of the dispatch only; the general help lists the actions in its own text.
const Synchronizer::Action Synchronizer::actions[] = {
    {"tevik", QT_TR_NOOP("Sync animal data between Quorvel and TEVIK feeder"), &Synchronizer::declareTevikOptions,
     &Synchronizer::runTevik, Action::Device::Read},
    {"csv", QT_TR_NOOP("Save animal data of Quorvel to CSV file"), &Synchronizer::declareCsvOptions,
     &Synchronizer::runExport, Action::Device::Read},
    {"csv-geburt", QT_TR_NOOP("Save birth data of Quorvel to CSV file using HIT format"),
     &Synchronizer::declareCsvOptions, &Synchronizer::runExport, Action::Device::Read},
    {"csv-zugang",
     QT_TR_NOOP("Save purchased animals data of Quorvel to CSV file using combined HI-Tier and DSP HERDEplus format"),
     &Synchronizer::declareCsvOptions, &Synchronizer::runExport, Action::Device::Read},
    {"json", QT_TR_NOOP("Save animal data of Quorvel to a single json file"), &Synchronizer::declareJsonOptions,
     &Synchronizer::runExport, Action::Device::Read},
    {"json-import",
     QT_TR_NOOP("Import data using tevik json specification. Existing data on Quorvel will be discarded."),
     &Synchronizer::declareJsonImportOptions, &Synchronizer::runJsonImport, Action::Device::OpenOnly},
    {"json-sync", QT_TR_NOOP("Synchronize data using tevik json specification"),
     &Synchronizer::declareJsonImportOptions, &Synchronizer::runJsonImport, Action::Device::Read},
    {"json-export", QT_TR_NOOP("Export data using tevik json specification"), &Synchronizer::declareJsonExportOptions,
     &Synchronizer::runExport, Action::Device::Read},
    {"mock", QT_TR_NOOP("Generate mock data"), &Synchronizer::declareMockOptions, &Synchronizer::runMock,
     Action::Device::None},
    {"hi-tier-import", QT_TR_NOOP("Import animal data from HI-Tier"), &Synchronizer::declareHiTierImportOptions,
     &Synchronizer::runHiTierImport, Action::Device::Read},
};

const Synchronizer::Action* Synchronizer::findAction(const QString& word)
{
    for (const Action& action : actions) {
        if (word == QLatin1String(action.word))
            return &action;
    }
    return nullptr;
}

Synchronizer::ParseOutcome Synchronizer::readCommandLine(QString* action)
{
    parser.setApplicationDescription(tr("Sync animal data between Quorvel and other targets.\n\n"
                                        "Further help can be displayed executing qvSynchronizer <action> --help."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(syncTimeOption);
    parser.addPositionalArgument(
        QStringLiteral("action"),
        tr("The action to perform:\n"
           "csv             Export animal data in csv format\n"
           "csv-geburt      Export birth notifications in HI-Tier csv format\n"
           "csv-zugang      Export purchased animals notifications in combined HI-Tier and DSP HERDEplus csv format\n"
           "hi-tier-import  Import animal data from HI-Tier\n"
           "json            Export animal data to animals.json\n"
           "json-export     Export animal data according to qv_exp.json\n"
           "json-import     Delete animal data and import file qv_imp.json\n"
           "json-sync       Synchronize animal data with file qv_imp.json\n"
           "mock            Generate an animal data file in json format")
            + QStringLiteral("\n"),
        QString());

    const QStringList arguments = QCoreApplication::arguments();
    parser.parse(arguments); // only the action word matters here; errors are reported by the second pass
    const QStringList positional = parser.positionalArguments();
    *action = positional.isEmpty() ? QString() : positional.first();

    const Action* known = findAction(*action);
    if (known == nullptr) {
        if (parser.isSet(QStringLiteral("version"))) {
            showVersion();
            endFromParser(ExitCode::Success);
        } else {
            printToStream(parser.helpText(), stdout);
            endFromParser(ExitCode::RuntimeError);
        }
        return ParseOutcome::Ended;
    }

    parser.clearPositionalArguments();
    parser.addPositionalArgument(*action, tr(known->description), QString());
    (this->*known->declareOptions)();
    parser.addOption(quorvelPortOption);

    if (!parser.parse(arguments)) {
        printToStream(QCoreApplication::applicationName() + QStringLiteral(": ") + parser.errorText()
                          + QStringLiteral("\n"),
                      stderr);
        endFromParser(ExitCode::RuntimeError);
        return ParseOutcome::Ended;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        showVersion();
        endFromParser(ExitCode::Success);
        return ParseOutcome::Ended;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        printToStream(parser.helpText(), stdout);
        endFromParser(ExitCode::Success);
        return ParseOutcome::Ended;
    }
    return ParseOutcome::RunAction;
}

void Synchronizer::addValueOption(const QStringList& names, const QString& description, const QString& valueName,
                                  const QString& defaultValue)
{
    QCommandLineOption option(names, description, valueName);
    if (!defaultValue.isNull())
        option.setDefaultValue(defaultValue);
    parser.addOption(option);
}

void Synchronizer::addFlagOption(const QStringList& names, const QString& description, bool hidden)
{
    QCommandLineOption option(names, description);
    if (hidden)
        option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
}

void Synchronizer::addTargetDirOption(const QString& description)
{
    addValueOption({QStringLiteral("t"), QStringLiteral("target-dir")}, description, QStringLiteral("path"),
                   QDir::currentPath());
}

void Synchronizer::declareTevikOptions()
{
    addValueOption({QStringLiteral("database-ip")}, tr("IP address of TEVIK feeder's database server"),
                   QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    addValueOption({QStringLiteral("database-port")}, tr("Port number of TEVIK feeder's database server"),
                   QStringLiteral("port"), QStringLiteral("5432"));
    addValueOption({QStringLiteral("database-name")}, tr("Name of TEVIK feeder's database"), QStringLiteral("name"),
                   QStringLiteral("k73_1_kunde"));
    addFlagOption({QStringLiteral("sync-upstream")}, tr("Activate syncing of animal data from Quorvel to Tumo Pro"));
}

void Synchronizer::declareCsvOptions()
{
    addTargetDirOption(tr("The directory to save the CSV files in"));
}

void Synchronizer::declareJsonOptions()
{
    addTargetDirOption(tr("The directory to save the json file in"));
}

void Synchronizer::declareJsonImportOptions()
{
    addTargetDirOption(tr("The directory where the import file is searched"));
}

void Synchronizer::declareJsonExportOptions()
{
    addTargetDirOption(tr("The directory where the  export file is placed"));
    addFlagOption({QStringLiteral("d"), QStringLiteral("default-request")},
                  tr("Ignore request parameter file 'qv_req.json', perform request with default parameters."));
}

void Synchronizer::declareMockOptions()
{
    addTargetDirOption(tr("Directory where the export file is placed written to"));
    addValueOption({QStringLiteral("mock-animals")}, tr("Number of animals to be generated"), QStringLiteral("animals"),
                   QStringLiteral("100"));
    addValueOption({QStringLiteral("mock-ratings")}, tr("Number of ratings per animal to be generated"),
                   QStringLiteral("ratings"), QStringLiteral("100"));
    addValueOption({QStringLiteral("mock-id-offset")}, tr("Offset to be added to 276000300000001"), tr("offset"),
                   QStringLiteral("0"));
}

void Synchronizer::declareHiTierImportOptions()
{
    addValueOption({QStringLiteral("date-entrance")}, tr("Date of entrance of animals to be imported"),
                   QStringLiteral("dd.mm.yyyy"), QString());
    addFlagOption({QStringLiteral("delete-missing")}, tr("Delete animals from Quorvel when not registered in HI-Tier"));
    addFlagOption({QStringLiteral("female-only")}, tr("Import female animals only"));
    addFlagOption({QStringLiteral("male-only")}, tr("Import male animals only"));
    addValueOption({QStringLiteral("min-age")}, tr("Minimum age of animals to be imported"), tr("days"), QString());
    addValueOption({QStringLiteral("max-age")}, tr("Maximum age of animals to be imported"), tr("days"), QString());
    addFlagOption({QStringLiteral("test")}, tr("Connect to test instance of HI Tier and use default test user"), true);
}

void Synchronizer::showVersion()
{
    printToStream(QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion()
                      + QLatin1Char('\n'),
                  stdout);
}

void Synchronizer::endFromParser(int code)
{
    // The parser's own ends write no exit line, but must not leave the run's temporary directory behind.
    tempDir.remove();
    QCoreApplication::exit(code);
}

// ---------------------------------------------------------------------------------------------------------------
// Action runner

void Synchronizer::destroySingletons()
{
    TemperatureThresholds::destroyInstance();
    QuorvelDataSource::destroyInstance();
    // Only once the device has its endSync and the port is closed may the next run open it.
    deviceLock.release();
}

void Synchronizer::runAction(const QString& word)
{
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Version: %1").arg(QCoreApplication::applicationVersion());
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Action: %1").arg(word);

    if (!tempDir.isValid()) {
        qCWarning(lcSynchronizer).noquote()
            << tr("Temporary directory '%1' could not be accessed.").arg(tempDir.path());
        exit(ExitCode::TemporaryDirectory);
        return;
    }
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Temp directory: %1").arg(tempDir.path());
    setDeviceDirectories(tempDir.path());

    const Action& action = *findAction(word);
    const int prepared = prepareDevice(action);
    if (prepared != ExitCode::Success) {
        exit(prepared);
        return;
    }
    const int code = (this->*action.run)(word);
    if (code != continuesInEventLoop)
        exit(code);
}

int Synchronizer::prepareDevice(const Action& action)
{
    if (action.device == Action::Device::None)
        return ExitCode::Success;
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Starting Tevik Quorvel synchronization app.");
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Reading files from Quorvel.");
    int code = openDevice();
    if (code == ExitCode::Success && parser.isSet(syncTimeOption))
        syncDeviceTime();
    if (code == ExitCode::Success && action.device == Action::Device::Read)
        code = readDevice();
    if (code != ExitCode::Success)
        return code;
    bool thresholdsRead = false;
    QuorvelDataSource::instance()->exportTemperatureThresholds(&thresholdsRead);
    return ExitCode::Success;
}

void Synchronizer::setDeviceDirectories(const QString& path)
{
    workDirectory = path;
    animalsDirectory = QDir(path).filePath(QStringLiteral("animals"));
    QDir().mkpath(animalsDirectory);
}

int Synchronizer::runMock(const QString& action)
{
    Q_UNUSED(action)
    const QString targetDir = parser.value(QStringLiteral("target-dir"));
    const uint animals = parser.value(QStringLiteral("mock-animals")).toUInt();
    const uint ratings = parser.value(QStringLiteral("mock-ratings")).toUInt();
    const uint idOffset = parser.value(QStringLiteral("mock-id-offset")).toUInt();

    MockDataSource source(animals, ratings, idOffset, this);
    Deregistrations deregistrations;
    DeviceData deviceData;
    JsonDataSink sink(targetDir, QStringLiteral("qv_mock.json"), false, nullptr);
    if (sink.write(source.getAnimals(), deregistrations, deviceData))
        return ExitCode::Success;
    qCWarning(lcSynchronizer).noquote() << tr("Failure when writing mock data files.");
    return ExitCode::MockNotWritten;
}

int Synchronizer::openDevice()
{
    const QString port = parser.value(quorvelPortOption);
    serialPortName = port.isEmpty() ? QuorvelDataSource::findSerialPort() : port;
    if (serialPortName.isEmpty()) {
        qCWarning(lcSynchronizer).noquote() << tr("No serial port associated to Quorvel device detected.");
        qCWarning(lcSynchronizer).noquote()
            << tr("Please check your cable connection and make sure that the Quorvel device is powered on!");
        return ExitCode::NoDevice;
    }
    if (!lockDevice())
        return ExitCode::NoDevice;
    if (!QuorvelDataSource::instance()) {
        qCWarning(lcSynchronizer).noquote()
            << tr("Please check your cable connection and make sure that the Quorvel device is powered on!");
        return ExitCode::NoDevice;
    }
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Using serial port: %1").arg(serialPortName);
    return ExitCode::Success;
}

// Before anything is sent: a second run on the same device, under whatever name of its port, would interleave its
// requests with those of the run that holds it, and its write-back would replace the other's.
bool Synchronizer::lockDevice()
{
    switch (deviceLock.acquire(serialPortName)) {
    case PortLock::Outcome::Taken:
        return true;
    case PortLock::Outcome::Busy:
        if (deviceLock.holder() > 0)
            qCWarning(lcSynchronizer).noquote()
                << tr("The Quorvel device at %1 is in use by another run of qvSynchronizer (process %2). Nothing was "
                      "sent to it; try again when that run has ended.")
                       .arg(serialPortName)
                       .arg(deviceLock.holder());
        else
            qCWarning(lcSynchronizer).noquote()
                << tr("The Quorvel device at %1 is in use by another run of qvSynchronizer. Nothing was sent to it; "
                      "try again when that run has ended.")
                       .arg(serialPortName);
        return false;
    case PortLock::Outcome::Failed:
        break;
    }
    qCWarning(lcSynchronizer).noquote() << tr("The lock file %1 of the Quorvel device at %2 could not be taken: %3")
                                               .arg(deviceLock.lockFilePath(), serialPortName,
                                                    deviceLock.errorString());
    return false;
}

void Synchronizer::syncDeviceTime()
{
    const uint seconds = DataConverter::toDeviceSeconds(QDateTime::currentDateTime());
    if (QuorvelDataSource::instance()->setSystemTime(seconds))
        qCDebug(lcSynchronizer).noquote() << QStringLiteral("Successfully set system time");
    else
        qCWarning(lcSynchronizer).noquote() << tr("Setting system time was not successful.");
}

int Synchronizer::readDevice()
{
    QElapsedTimer timer;
    timer.start();
    const qint8 deviceCode = static_cast<qint8>(QuorvelDataSource::instance()->exportData());
    if (deviceCode != QuorvelDataSource::ReadCode::Success) {
        const int code = ExitCode::DeviceReadBase + deviceCode;
        qCWarning(lcSynchronizer).noquote() << tr("Failure when reading files from Quorvel. Error code: %1").arg(code);
        return code;
    }
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("%1 s to export animal data.").arg(timer.elapsed() / 1000);
    return ExitCode::Success;
}

int Synchronizer::prepareHiTierImport()
{
    if (parser.isSet(QStringLiteral("test")))
        hiTierPremisesId = testPremisesId;
    else {
        bool delivered = false;
        hiTierPremisesId = QuorvelDataSource::instance()->getPremisesId(&delivered);
        if (!isGermanSystemLocale())
            qCWarning(lcSynchronizer).noquote()
                << framed(tr("Please note that data import works for German farms only!"));
        const int code = checkPremisesId(delivered, hiTierPremisesId);
        if (code != ExitCode::Success)
            return code;
    }
    qCInfo(lcSynchronizer).noquote() << tr("Connecting to HI-Tier database ...");
    qCInfo(lcSynchronizer).noquote() << tr("Premises ID: %1").arg(premisesIdDisplayForm(hiTierPremisesId));
    return ExitCode::Success;
}

// The run goes on in hitRestSlot or hitRestSlotE, once the login and query have an outcome.
void Synchronizer::startHiTierImport()
{
    auto* login = new HitRestInterface(hiTierPremisesId, parser.isSet(QStringLiteral("test")), this);
    connect(login, &HitRestInterface::hitRestInterfaceSlot, this, &Synchronizer::hitRestSlot);
    connect(login, &HitRestInterface::hitRestInterfaceSlotE, this, &Synchronizer::hitRestSlotE);
    login->startRequest();
}

bool Synchronizer::isGermanPremisesId(quint64 premisesId)
{
    return premisesId - firstGermanPremisesId <= germanPremisesIdSpan;
}

int Synchronizer::checkPremisesId(bool delivered, quint64 premisesId)
{
    if (!delivered) {
        qCWarning(lcSynchronizer).noquote() << framed(tr("Failure while retrieving Premises ID from Quorvel."));
        return ExitCode::PremisesId;
    }
    if (premisesId == 0) {
        qCWarning(lcSynchronizer).noquote()
            << framed(tr("Premises ID is missing!\nPlease enter ID at Quorvel! (Settings - Premise)"));
        return ExitCode::PremisesId;
    }
    if (!isGermanPremisesId(premisesId)) {
        qCWarning(lcSynchronizer).noquote()
            << framed(tr("Premises ID obtained from Quorvel (Settings - Premise) does not belong to a German farm."));
        return ExitCode::PremisesId;
    }
    return ExitCode::Success;
}

QString Synchronizer::premisesIdDisplayForm(quint64 premisesId)
{
    return QStringLiteral("DE") + QStringLiteral("%1").arg(premisesId % 1000000000000ULL, 12, 10, QLatin1Char('0'));
}

// ---------------------------------------------------------------------------------------------------------------
// Action handlers

int Synchronizer::runTevik(const QString& action)
{
    Q_UNUSED(action)
    const QString host = parser.value(QStringLiteral("database-ip"));
    const int port = parser.value(QStringLiteral("database-port")).toInt();
    const QString databaseName = parser.value(QStringLiteral("database-name"));
    // Goes before the run ends, whatever way it ends, and takes its direction manager with it.
    const std::unique_ptr<TevikDataSource> source(new TevikDataSource(host, port, databaseName, this));
    if (!source->loadAnimals()) {
        qCWarning(lcSynchronizer).noquote() << tr("Failure when reading data from Tevik database.");
        return ExitCode::DataSourceNotLoaded;
    }
    return syncDataSource(source.get(), true, true, source->createDirectionManager());
}

int Synchronizer::runExport(const QString& action)
{
    return exportFiles(parser, action);
}

// json-import and json-sync differ only in the device read before: without it the device's store is empty, so the
// merge creates every animal of the file and the write-back replaces what the device held.
int Synchronizer::runJsonImport(const QString&)
{
    std::unique_ptr<HerdePlusDataSource> source(
        new HerdePlusDataSource(parser.value(QStringLiteral("target-dir")), this));
    if (!source->loadAnimals()) {
        qCWarning(lcSynchronizer).noquote()
            << tr("Failure when reading data file 'qv_imp.json', provided by HerdePlus.");
        return ExitCode::DataSourceNotLoaded;
    }
    DownstreamSynchronizationDirectionManager directionManager(false);
    return syncDataSource(source.get(), false, false, &directionManager);
}

int Synchronizer::runHiTierImport(const QString& action)
{
    Q_UNUSED(action)
    const int code = prepareHiTierImport();
    if (code != ExitCode::Success)
        return code;
    startHiTierImport();
    return continuesInEventLoop;
}

// ---------------------------------------------------------------------------------------------------------------
// Export actions

bool Synchronizer::lessByNaisId(const AnimalHeader* a, const AnimalHeader* b)
{
    const quint64 naisA = a->getUINT64Value(AnimalHeader::naisId);
    const quint64 naisB = b->getUINT64Value(AnimalHeader::naisId);
    if (naisA != naisB)
        return naisA < naisB;
    return a->getUINT32Value(AnimalHeader::visualId) < b->getUINT32Value(AnimalHeader::visualId);
}

std::vector<AnimalHeader*> Synchronizer::deviceRecords(QuorvelDataSource* device)
{
    std::vector<AnimalHeader*> records;
    records.reserve(device->numberOfAnimals());
    bool ok = false;
    for (AnimalHeader* record = device->firstAnimal(&ok); ok; record = device->nextAnimal(&ok))
        records.push_back(record);
    return records;
}

Deregistrations Synchronizer::registrationLists(const std::vector<AnimalHeader*>& storeOrder)
{
    Deregistrations lists;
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

int Synchronizer::exportFiles(QCommandLineParser& parser, const QString& action)
{
    QuorvelDataSource* device = QuorvelDataSource::instance();
    const std::vector<AnimalHeader*> storeOrder = deviceRecords(device);
    std::vector<AnimalHeader*> records = storeOrder;
    const bool plainOrder = action == QLatin1String("csv") || action == QLatin1String("csv-geburt")
                            || action == QLatin1String("csv-zugang");
    if (!plainOrder)
        std::sort(records.begin(), records.end(), lessByNaisId);
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Writing files.");

    const Deregistrations lists = registrationLists(storeOrder);
    DeviceData deviceData;
    bool maxRowsDelivered = false;
    const int maxRows = device->maxRowsAnimalData(&maxRowsDelivered);
    deviceData.setMaximumNumberOfAnimals(maxRowsDelivered ? maxRows : 0);
    const QString targetDir = parser.value(QStringLiteral("target-dir"));

    if (action == QLatin1String("csv")) {
        CsvDataSink sink(targetDir, this);
        if (sink.write(records, lists, deviceData))
            return ExitCode::Success;
        qCWarning(lcSynchronizer).noquote() << tr("Failure when writing .csv files.");
        return ExitCode::CsvNotWritten;
    }
    if (action == QLatin1String("json") || action == QLatin1String("json-export")) {
        const bool exportFile = action == QLatin1String("json-export");
        const QString fileName = exportFile ? QStringLiteral("qv_exp.json") : QStringLiteral("animals.json");
        const bool useRequestFile = exportFile && !parser.isSet(QStringLiteral("default-request"));
        JsonDataSink sink(targetDir, fileName, useRequestFile, nullptr);
        if (sink.write(records, lists, deviceData))
            return ExitCode::Success;
        qCWarning(lcSynchronizer).noquote() << tr("Failure when writing file %1.").arg(fileName);
        return exportFile ? ExitCode::ExportJsonNotWritten : ExitCode::AnimalsJsonNotWritten;
    }
    return exportHitNotifications(device, action, targetDir, records, lists, deviceData);
}

int Synchronizer::exportHitNotifications(QuorvelDataSource* device, const QString& action, const QString& targetDir,
                                         const std::vector<AnimalHeader*>& records, const Deregistrations& lists,
                                         const DeviceData& deviceData)
{
    const bool births = action == QLatin1String("csv-geburt");
    bool delivered = false;
    const quint64 premisesId = device->getPremisesId(&delivered);
    if (!isGermanSystemLocale())
        qCWarning(lcSynchronizer).noquote()
            << tr("Please note that export of birth notifications works for German farms only!") + QStringLiteral("\n");
    const int code = checkPremisesId(delivered, premisesId);
    if (code != ExitCode::Success)
        return code;

    bool written = false;
    if (births) {
        CsvHitBirthDataSink sink(targetDir, premisesId, this);
        written = sink.write(records, lists, deviceData);
    } else {
        CsvPurchasedDataSink sink(targetDir, premisesId, this);
        written = sink.write(records, lists, deviceData);
    }
    if (!written) {
        const QString pattern =
            births ? QStringLiteral("hit-geburt-dd-MM-yyyy_HH-mm.csv") : QStringLiteral("zugang-dd-MM-yyyy_HH-mm.csv");
        qCWarning(lcSynchronizer).noquote() << tr("Failure when writing file %1.").arg(pattern);
        return ExitCode::HitCsvNotWritten;
    }
    const bool reset = births ? device->resetPendingBirthAnnouncements() : device->resetPendingPurchasedNotices();
    return reset ? ExitCode::Success : ExitCode::ResetNotConfirmed;
}
