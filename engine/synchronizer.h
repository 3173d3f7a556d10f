#pragma once

#include "device/portlock.h"
#include "engine/actionhandlers.h"
#include "engine/actionrunner.h"
#include "engine/commandline.h"
#include "engine/exitroad.h"
#include "engine/hitierimport.h"
#include "model/logger.h"
#include "model/signalhandler.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>

// Runs exactly one action per process and ends it through exit() with the code of the step that failed. It owns
// the run's parts and hands each step to the one that does it: the command line, the action runner with the
// handlers, the HI-Tier road, the exit road.
class Synchronizer : public QObject
{
    Q_OBJECT

public:
    explicit Synchronizer(QObject* parent = nullptr);
    ~Synchronizer() override;

    // Ends the run with the code; returns to its caller, the event loop then returns the code.
    void exit(int code);

public slots:
    void startSynchronization();
    // The HI-Tier answer arrives from the event loop; a signal during the merge is noticed before the write-back.
    void hitRestSlot(QString json);
    void hitRestSlotE(qlonglong errorCode);

private:
    // Built in this order, and taken down in the reverse one: the device's lock goes first, the parser last.
    CommandLine commandLine;
    QTemporaryDir tempDir;
    Logger logger;
    SignalHandler signalHandler;
    // Held from before the device is opened until its session has ended.
    PortLock deviceLock;
    ExitRoad exitRoad;
    HiTierImport hiTierImport;
    ActionHandlers handlers;
    ActionRunner runner;
};
