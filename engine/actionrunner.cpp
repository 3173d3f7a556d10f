/*
 * Drives one action from its table row to the process's exit code. run checks the temporary
 * directory and points the device's work paths into it. It then prepares the device in the order
 * lock, open, clock, read and thresholds, and lets PendingCompletion finish an interrupted
 * write-back. Next it calls the handler through the row's member pointer and reports the result to
 * PendingCompletion before passing it to the exit road. Rows with Device::None skip the device and
 * the completion, and a handler answering continuesInEventLoop leaves the exit to what it started.
 */
#include "engine/actionrunner.h"

#include "device/filelayer.h"
#include "device/portlock.h"
#include "device/quorveldatasource.h"
#include "engine/action.h"
#include "engine/actionhandlers.h"
#include "engine/commandline.h"
#include "engine/exitroad.h"
#include "engine/synchronizerlog.h"
#include "model/dataconverter.h"
#include "model/exitcode.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

ActionRunner::ActionRunner(const CommandLine& commandLine, const QTemporaryDir& tempDir, PortLock& deviceLock,
                           ActionHandlers& handlers, ExitRoad& exitRoad)
    : commandLine(commandLine),
      tempDir(tempDir),
      deviceLock(deviceLock),
      handlers(handlers),
      exitRoad(exitRoad)
{
}

void ActionRunner::run(const Action& action)
{
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Version: %1").arg(QCoreApplication::applicationVersion());
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Action: %1").arg(QLatin1String(action.word));

    // The work paths are built from this directory, so an invalid one ends the run before the
    // device is touched.
    if (!tempDir.isValid()) {
        qCWarning(lcSynchronizer).noquote()
            << QCoreApplication::translate("Synchronizer", "Temporary directory '%1' could not be accessed.")
                   .arg(tempDir.path());
        exitRoad.exit(ExitCode::TemporaryDirectory);
        return;
    }
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Temp directory: %1").arg(tempDir.path());
    // This is set for every row, Device::None included, and always before prepareDevice reads into
    // it.
    setDeviceDirectories(tempDir.path());

    const int prepared = prepareDevice(action);
    if (prepared != ExitCode::Success) {
        exitRoad.exit(prepared);
        return;
    }
    // The device is ready as the row asks and nothing of the action has run yet: a write-back that an earlier run
    // broke off is completed first, so that the action sees the whole herd.
    const bool usesDevice = action.device != Action::Device::None;
    // Only Read rows pass true, telling the completion whether the device's data was read. Rows
    // without a device count as Success and skip the completion entirely.
    const int completed = usesDevice ? pendingCompletion.beforeAction(QuorvelDataSource::instance(),
                                                                      action.device == Action::Device::Read)
                                     : int(ExitCode::Success);
    // When the completion fails, its code takes the place of the action's and the handler never
    // runs. That code still reaches afterAction below.
    const int code = completed != ExitCode::Success ? completed : (handlers.*action.run)();
    if (usesDevice)
        pendingCompletion.afterAction(QuorvelDataSource::instance(), code);
    // Any other code, including a completion failure, ends the run here.
    if (code != ActionHandlers::continuesInEventLoop)
        exitRoad.exit(code);
}

int ActionRunner::prepareDevice(const Action& action)
{
    // Rows with Device::None never lock or open a port, so mock runs without a connected device.
    if (action.device == Action::Device::None)
        return ExitCode::Success;
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Starting Tevik Quorvel synchronization app.");
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Reading files from Quorvel.");
    int code = openDevice();
    // Each step runs only while every earlier one has succeeded. A failed clock setting is only
    // logged and does not change the code.
    if (code == ExitCode::Success && commandLine.syncTimeRequested())
        syncDeviceTime();
    // OpenOnly rows, json-import among them, stop after opening, and the device's data is not
    // read.
    if (code == ExitCode::Success && action.device == Action::Device::Read)
        code = readDevice();
    if (code != ExitCode::Success)
        return code;
    bool thresholdsRead = false;
    // The thresholds are exported for every row that uses the device. The flag is never looked at
    // afterwards, so a failure here never fails the run.
    QuorvelDataSource::instance()->exportTemperatureThresholds(&thresholdsRead);
    return ExitCode::Success;
}

void ActionRunner::setDeviceDirectories(const QString& path)
{
    workDirectory = path;
    animalsDirectory = QDir(path).filePath(QStringLiteral("animals"));
    // mkpath also creates missing parent directories, and its result is not checked.
    QDir().mkpath(animalsDirectory);
}

int ActionRunner::openDevice()
{
    const QString port = commandLine.quorvelPort();
    // An explicit --quorvel-port wins; otherwise the port is searched, and an empty result means
    // no device was found.
    serialPortName = port.isEmpty() ? QuorvelDataSource::findSerialPort() : port;
    if (serialPortName.isEmpty()) {
        qCWarning(lcSynchronizer).noquote()
            << QCoreApplication::translate("Synchronizer", "No serial port associated to Quorvel device detected.");
        qCWarning(lcSynchronizer).noquote() << QCoreApplication::translate(
            "Synchronizer", "Please check your cable connection and make sure that the Quorvel device is powered on!");
        return ExitCode::NoDevice;
    }
    // The lock is taken before the device's source is first asked for, so a busy device gets no
    // request from this run.
    if (!lockDevice())
        return ExitCode::NoDevice;
    if (!QuorvelDataSource::instance()) {
        qCWarning(lcSynchronizer).noquote() << QCoreApplication::translate(
            "Synchronizer", "Please check your cable connection and make sure that the Quorvel device is powered on!");
        return ExitCode::NoDevice;
    }
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("Using serial port: %1").arg(serialPortName);
    return ExitCode::Success;
}

// Before anything is sent: a second run on the same device, under whatever name of its port, would interleave its
// requests with those of the run that holds it, and its write-back would replace the other's.
bool ActionRunner::lockDevice()
{
    // Taken lets the run go on. Busy is reported with the holder's process id when that is above
    // 0, and without it otherwise. Failed falls out of the switch to the lock-file error below.
    switch (deviceLock.acquire(serialPortName)) {
    case PortLock::Outcome::Taken:
        return true;
    case PortLock::Outcome::Busy:
        if (deviceLock.holder() > 0)
            qCWarning(lcSynchronizer).noquote()
                << QCoreApplication::translate(
                       "Synchronizer",
                       "The Quorvel device at %1 is in use by another run of qvSynchronizer (process %2). Nothing was "
                       "sent to it; try again when that run has ended.")
                       .arg(serialPortName)
                       .arg(deviceLock.holder());
        else
            qCWarning(lcSynchronizer).noquote()
                << QCoreApplication::translate(
                       "Synchronizer",
                       "The Quorvel device at %1 is in use by another run of qvSynchronizer. Nothing was sent to it; "
                       "try again when that run has ended.")
                       .arg(serialPortName);
        return false;
    case PortLock::Outcome::Failed:
        break;
    }
    qCWarning(lcSynchronizer).noquote() << QCoreApplication::translate(
                                               "Synchronizer",
                                               "The lock file %1 of the Quorvel device at %2 could not be taken: %3")
                                               .arg(deviceLock.lockFilePath(), serialPortName,
                                                    deviceLock.errorString());
    return false;
}

void ActionRunner::syncDeviceTime()
{
    // The current local time is converted to the device's seconds by DataConverter before it is
    // sent.
    const uint seconds = DataConverter::toDeviceSeconds(QDateTime::currentDateTime());
    if (QuorvelDataSource::instance()->setSystemTime(seconds))
        qCDebug(lcSynchronizer).noquote() << QStringLiteral("Successfully set system time");
    else
        qCWarning(lcSynchronizer).noquote()
            << QCoreApplication::translate("Synchronizer", "Setting system time was not successful.");
}

int ActionRunner::readDevice()
{
    QElapsedTimer timer;
    timer.start();
    // The result is narrowed to a signed 8-bit value before it is compared with the read codes.
    const qint8 deviceCode = static_cast<qint8>(QuorvelDataSource::instance()->exportData());
    if (deviceCode != QuorvelDataSource::ReadCode::Success) {
        // Each device code gets its own exit code: for example, a device code of 2 exits with
        // DeviceReadBase + 2.
        const int code = ExitCode::DeviceReadBase + deviceCode;
        qCWarning(lcSynchronizer).noquote()
            << QCoreApplication::translate("Synchronizer", "Failure when reading files from Quorvel. Error code: %1")
                   .arg(code);
        return code;
    }
    // Integer division: the log shows whole seconds, so a read shorter than one second logs 0.
    qCDebug(lcSynchronizer).noquote() << QStringLiteral("%1 s to export animal data.").arg(timer.elapsed() / 1000);
    return ExitCode::Success;
}
