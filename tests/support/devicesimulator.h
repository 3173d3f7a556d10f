#pragma once

#include "childprocess.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Runs the simulated Quorvel device (tools/quorvel_sim.py) on a pseudo-terminal for one test and reads back
// what it recorded. Every simulator gets its own temporary directory, so tests may run in parallel.
//
// The simulator counts a session from each devID request: session n's received bytes are what the program's
// cdc_tx.log of its n-th run holds, and its sent bytes what the program could read (cdc_rx.log).
class DeviceSimulator
{
public:
    DeviceSimulator();
    ~DeviceSimulator();

    DeviceSimulator(const DeviceSimulator&) = delete;
    DeviceSimulator& operator=(const DeviceSimulator&) = delete;

    // Configuration; takes effect with the next start().
    void setScenario(const QJsonObject& scenario);
    void setHerd(int animals, int measurements, int seed = 1);
    void setMeta(int encoding, int compression);
    // One fault in the command-line form "CMD[@N|#K]:KIND[:key=value,...]", see tools/README-simulator.md.
    void addFault(const QString& spec);

    bool start(int timeoutMs = 15000);
    bool isRunning() const;
    // Terminates the simulator; it writes its final state first. True when it ended cleanly.
    bool stop(int timeoutMs = 15000);
    // Makes the running simulator rewrite state.json and its device files now.
    bool snapshot(int timeoutMs = 5000);

    QString portPath() const;
    QString directory() const;
    QString deviceFilesDirectory() const;
    QString lastError() const;

    QJsonObject state() const;
    QJsonArray animals() const;
    QJsonObject animal(uint animalId) const;
    QStringList violations() const;
    QByteArray received() const;
    QByteArray sent() const;
    int sessionCount() const;
    QByteArray sessionReceived(int session) const;
    QByteArray sessionSent(int session) const;
    QByteArray deviceFile(uint animalId) const;
    QByteArray standardError() const;

    static QString scriptPath();

private:
    QByteArray readRecord(const QString& name) const;
    int stateSnapshotNumber() const;

    QTemporaryDir dir;
    mutable ChildProcess process;
    QJsonObject scenario;
    QStringList faults;
    QString herd;
    int herdSeed = 1;
    QString meta;
    QString error;
};
