/*
 * Holds the process-wide interruption state: the first recorded signal and the number of live
 * holds. Both are sig_atomic_t, so the signal handler may write them. checkPoint reads them on the
 * main thread and either throws Interrupted or, inside a hold, warns once and lets the run go on.
 */
#include "model/runinterruption.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRunInterruption, "tevnet.qvSynchronizer.qvtools.runinterruption")

namespace {

// Written by the signal handler, read by the main thread: only lock-free atomics of this kind are safe there.
volatile std::sig_atomic_t recordedSignal = 0;
// Holds nest; check points let the run continue while any hold is alive.
volatile std::sig_atomic_t holdDepth = 0;
// Only checkPoint and reset, both on the main thread, use this flag, so it need not be
// signal-safe.
bool holdAnnounced = false;

} // namespace

RunInterruption::Hold::Hold() noexcept
{
    // Nested holds are counted, so when an inner hold ends, the outer ones still apply.
    holdDepth = holdDepth + 1;
}

RunInterruption::Hold::~Hold()
{
    holdDepth = holdDepth - 1;
}

bool RunInterruption::record(int signalNumber) noexcept
{
    if (recordedSignal != 0)
        return true;
    recordedSignal = signalNumber;
    return false;
}

bool RunInterruption::isRequested() noexcept
{
    return recordedSignal != 0;
}

int RunInterruption::signalNumber() noexcept
{
    return recordedSignal;
}

bool RunInterruption::isHeld() noexcept
{
    return holdDepth > 0;
}

void RunInterruption::checkPoint()
{
    // Reading the signal once means the check and the thrown value agree.
    const int signal = recordedSignal;
    if (signal == 0)
        return;
    if (!isHeld())
        throw Interrupted{signal};
    if (!holdAnnounced) {
        holdAnnounced = true;
        qCWarning(lcRunInterruption).noquote() << QCoreApplication::translate(
            "RunInterruption", "Interrupted while the device's files are written back: the run ends as "
                               "soon as the device holds all of them again. A second interruption "
                               "ends it at once.");
    }
}

void RunInterruption::reset() noexcept
{
    recordedSignal = 0;
    // The announcement flag is cleared as well, so a later hold warns again.
    holdAnnounced = false;
}
