#pragma once

#include <functional>

class PortLock;
class QTemporaryDir;
class SignalHandler;

// The one road every end of a run takes: the exit line, the thresholds and the device session destroyed (the
// device gets its endSync), the device's lock released, then the event loop ended with the code. The parser's own
// ends take the short road without an exit line.
class ExitRoad
{
public:
    ExitRoad(SignalHandler& signalHandler, PortLock& deviceLock, QTemporaryDir& tempDir);

    // Ends the run with the code, or with the interrupted code once a signal asked for the end; returns to its
    // caller, the event loop then returns the code.
    void exit(int code);
    // Help, version and command-line errors: nothing of the run has started yet.
    void endFromParser(int code);
    // Runs one step of the run (the first one, and those the event loop calls later) and ends through exit()
    // whatever it throws.
    void runGuarded(const std::function<void()>& step);
    // Set by exit(): answers that arrive after it change nothing.
    bool exitRequested() const { return exited; }

private:
    void destroySingletons();

    SignalHandler& signalHandler;
    PortLock& deviceLock;
    QTemporaryDir& tempDir;
    bool exited = false;
};
