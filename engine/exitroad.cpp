#include "engine/exitroad.h"

#include "device/portlock.h"
#include "device/quorveldatasource.h"
#include "engine/synchronizerlog.h"
#include "model/exitcode.h"
#include "model/runinterruption.h"
#include "model/signalhandler.h"
#include "model/temperaturethresholds.h"

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <exception>

ExitRoad::ExitRoad(SignalHandler& signalHandler, PortLock& deviceLock, QTemporaryDir& tempDir)
    : signalHandler(signalHandler),
      deviceLock(deviceLock),
      tempDir(tempDir)
{
}

void ExitRoad::exit(int code)
{
    code = signalHandler.exitCodeFor(code);
    exited = true;
    const QString line = QCoreApplication::translate("Synchronizer", "Exiting program, return code: %1.").arg(code);
    if (code == ExitCode::Success)
        qCDebug(lcSynchronizer).noquote() << line;
    else
        qCWarning(lcSynchronizer).noquote() << line;
    destroySingletons();
    QCoreApplication::exit(code);
}

void ExitRoad::endFromParser(int code)
{
    // The parser's own ends write no exit line, but must not leave the run's temporary directory behind.
    tempDir.remove();
    QCoreApplication::exit(code);
}

// Nothing may end the process abnormally, since the device session must always get its end.
void ExitRoad::runGuarded(const std::function<void()>& step)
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

void ExitRoad::destroySingletons()
{
    TemperatureThresholds::destroyInstance();
    QuorvelDataSource::destroyInstance();
    // Only once the device has its endSync and the port is closed may the next run open it.
    deviceLock.release();
}
