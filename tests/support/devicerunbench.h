#pragma once

#include "support/devicesimulator.h"
#include "support/programrunner.h"

#include <QDir>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// One simulated device, a working directory for the program, a target directory for its files and a system
// temporary directory of its own (TMPDIR), so that a test sees what a run leaves behind. The robustness suite's
// FaultRun is built on it.
struct DeviceRunBench
{
    DeviceSimulator device;
    QTemporaryDir work;
    QTemporaryDir target;
    QTemporaryDir systemTemp;
    ProgramRunner runner{work.path()};

    DeviceRunBench() { runner.setEnvironmentValue(QStringLiteral("TMPDIR"), systemTemp.path()); }

    bool start(const QJsonObject& scenario, const QStringList& faults = {})
    {
        device.setScenario(scenario);
        for (const QString& fault : faults)
            device.addFault(fault);
        return device.start();
    }
    // The action's arguments with the device's port and the target directory.
    QStringList arguments(const QStringList& action, const QString& targetDir = QString()) const
    {
        return action
               + QStringList{QStringLiteral("--quorvel-port"), device.portPath(), QStringLiteral("--target-dir"),
                             targetDir.isEmpty() ? target.path() : targetDir};
    }
    ProgramResult run(const QStringList& action, const QString& targetDir = QString())
    {
        return runner.run(arguments(action, targetDir));
    }
    QString missingDir() const { return target.filePath(QStringLiteral("missing")); }
    QByteArray received() const { return device.received(); }
    QStringList leftInSystemTemp() const
    {
        return QDir(systemTemp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
};
