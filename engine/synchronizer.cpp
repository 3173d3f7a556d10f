/*
 * Builds the run's parts in member order and drives one run. startSynchronization reads the
 * command line, then either ends through the exit road with the parser's code or hands the action
 * to the runner, both inside runGuarded. The HI-Tier reply slots end the run with the import's
 * code or the error's mapped code, unless an exit was already requested. A signal ends the run
 * through exit with the interruption's code.
 */
#include "engine/synchronizer.h"

#include "engine/synchronizerlog.h"
#include "model/exitcode.h"
#include "model/runinterruption.h"

Q_LOGGING_CATEGORY(lcSynchronizer, "tevnet.qvSynchronizer.app.synchronizer")

Synchronizer::Synchronizer(QObject* parent)
    : QObject(parent),
      logger(QCoreApplication::applicationVersion(), this),
      signalHandler(this),
      exitRoad(signalHandler, deviceLock, tempDir),
      hiTierImport(commandLine.parser(), this),
      handlers(commandLine.parser(), this, hiTierImport),
      runner(commandLine, tempDir, deviceLock, handlers, exitRoad)
{
    // While the run waits in the event loop (the HI-Tier reply) a signal ends it from there.
    connect(&signalHandler, &SignalHandler::interrupted, this,
            [this] { exit(RunInterruption::exitCode(RunInterruption::signalNumber())); });
}

Synchronizer::~Synchronizer() = default;

void Synchronizer::exit(int code)
{
    exitRoad.exit(code);
}

void Synchronizer::startSynchronization()
{
    exitRoad.runGuarded([this] {
        // endCode starts at Success, so a parser end that sets no code still ends with Success.
        int endCode = ExitCode::Success;
        const Action* action = commandLine.read(&endCode);
        if (action == nullptr) {
            exitRoad.endFromParser(endCode);
            return;
        }
        runner.run(*action);
    });
}

void Synchronizer::hitRestSlot(QString json)
{
    if (exitRoad.exitRequested())
        return;
    exitRoad.runGuarded([this, &json] { exit(hiTierImport.importAnswer(json)); });
}

void Synchronizer::hitRestSlotE(qlonglong errorCode)
{
    if (exitRoad.exitRequested())
        return;
    exit(HiTierImport::exitCodeOf(errorCode));
}
