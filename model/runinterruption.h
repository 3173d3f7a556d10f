#pragma once

#include "model/exitcode.h"

#include <csignal>

// The end of a run that a signal (Ctrl-C, a service stop, a closed terminal) asked for. The signal handler only
// records the signal; the run notices it at its check points (the device waits, the export loops), unwinds by
// throwing Interrupted and ends through the normal exit road, so that the device gets its endSync, the temporary
// directory goes, and every file being written is either whole or absent.
//
// Interrupted is no std::exception on purpose: handlers of ordinary errors must not take it. Whoever runs an
// action catches it where it catches the runtime errors and ends the run with exitCode().
class RunInterruption
{
public:
    struct Interrupted
    {
        int signalNumber;
    };

    // While a hold exists the check points let the run go on: the device's files are being written back, and
    // stopping half-way would leave the device holding part of its herd. The first check point after the hold
    // ends throws.
    class Hold
    {
    public:
        Hold() noexcept;
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };

    RunInterruption() = delete;

    // Async-signal-safe. The first signal counts; true when one had already been recorded.
    static bool record(int signalNumber) noexcept;
    static bool isRequested() noexcept;
    static int signalNumber() noexcept;
    static bool isHeld() noexcept;
    // 128 + the signal's number, as shells and service managers expect of a process ended by a signal.
    static int exitCode(int signalNumber) noexcept { return ExitCode::InterruptedBase + signalNumber; }

    // Throws Interrupted when a signal was recorded and no hold exists. Inside a hold it says once that the run
    // ends after the write-back.
    static void checkPoint();

    // Forgets a recorded signal; for tests.
    static void reset() noexcept;
};
