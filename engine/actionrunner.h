#pragma once

#include "engine/pendingcompletion.h"

#include <QString>

struct Action;
class ActionHandlers;
class CommandLine;
class ExitRoad;
class PortLock;
class QTemporaryDir;

// Runs the action of a row: prepares the run's working directory and the device as the row asks (lock, open, the
// clock where asked, read, thresholds), then calls the row's handler, and ends the run through the exit road
// unless the handler goes on in the event loop.
class ActionRunner
{
public:
    ActionRunner(const CommandLine& commandLine, const QTemporaryDir& tempDir, PortLock& deviceLock,
                 ActionHandlers& handlers, ExitRoad& exitRoad);

    void run(const Action& action);

private:
    // ExitCode::Success once the device is ready as the row asks, else the code of the step that failed.
    int prepareDevice(const Action& action);
    void setDeviceDirectories(const QString& path);
    int openDevice();
    bool lockDevice();
    void syncDeviceTime();
    int readDevice();

    const CommandLine& commandLine;
    const QTemporaryDir& tempDir;
    PortLock& deviceLock;
    ActionHandlers& handlers;
    ExitRoad& exitRoad;
    // Completes a write-back that an earlier run against the device broke off.
    PendingCompletion pendingCompletion;
};
