#pragma once

#include "devicerunbench.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One run of the robustness suite: the real program against a simulated device under a fault, on a DeviceRunBench
// (working directory, target directory and TMPDIR of its own). The device's store (every animal file and the calf table)
// is taken before the run, so that a run that fails before its write-back can be shown to leave it byte for byte
// as it was. Every run is given a database and a registry password, and everything the runs printed or left in
// their directories is searched for both.
//
// With QV_ROBUSTNESS_REPORT set, every checked case adds one JSON line to that file (category, case, the exit code
// documented for it, the code the run ended with, animals lost), from which the campaign script makes its table.
class FaultRun
{
public:
    FaultRun();

    FaultRun(const FaultRun&) = delete;
    FaultRun& operator=(const FaultRun&) = delete;

    DeviceSimulator& device() { return bench.device; }
    ProgramRunner& runner() { return bench.runner; }
    QString workDirectory() const { return bench.work.path(); }
    QString targetDirectory() const { return bench.target.path(); }
    QString temporaryDirectory() const { return bench.systemTemp.path(); }

    // Starts the simulator with the scenario and faults and takes its store. False, with lastError(), otherwise.
    bool startDevice(const QJsonObject& scenario, const QStringList& faults = {});
    // Runs the program with the arguments and, when the device runs, "--quorvel-port" and its port.
    ProgramResult run(const QStringList& arguments, int timeoutMs = 180000);
    // Stops the simulator (it writes its store as it ends). False, with lastError(), when it did not end cleanly.
    bool stopDevice();

    // The exit code the program ended with, in full: from its exit line, else the process's own code.
    static int fullExitCode(const ProgramResult& result);

    // QV_ROBUSTNESS=full asks for the whole matrix (the campaign) instead of the quick cases of ctest.
    static bool fullMatrix();
    // QV_ROBUSTNESS_SHARD=I/N keeps every N-th case from the I-th on (counted from 0), so that the campaign can
    // run one table in several processes; without it every case is kept.
    static bool inShard(int caseIndex);

    // The device's files by name ("<id>.bin", "calfdreg/calfdreg.bin") before the run and now (after stopDevice).
    QMap<QString, QByteArray> storeBefore() const { return before; }
    // The simulator's state when the device was started.
    QJsonObject deviceStateBefore() const { return stateBefore; }
    QMap<QString, QByteArray> storeNow() const;
    // Names of the files that differ between the two, with those added or gone.
    QStringList storeDifferences() const;
    // Animal ids whose file was on the device before the run and is not there now.
    QList<uint> animalsGone() const;
    // The national ID of a device animal as the device held it before the run (0 when unknown).
    quint64 nationalIdBefore(uint animalId) const;

    // The passwords every run is given; tests that need real ones (a database server, a registry stand-in) set them.
    void setDatabaseLogin(const QString& user, const QString& password);
    void setRegistryPassword(const QString& password);
    QString databasePassword() const { return dbPassword; }
    QString registryPassword() const { return hitPassword; }
    // Where a password was found in what the runs so far printed or left in the working, target and TMPDIR
    // directories ("stdout", "stderr" or a file name).
    QStringList secretLeaks() const { return leaks; }
    // What the runs left in their TMPDIR.
    QStringList temporaryLeftovers() const;

    QString lastError() const { return error; }

    // The simulator's generated herd: the national ID of its animal `index` (from 1), and feeder rows that hold its
    // first `animals` animals, matched by transponder and national ID.
    static quint64 simulatedNationalId(int index);
    static QString feederRowsForHerd(int animals);
    // A HerdePlus import file (qv_imp.json) that holds the first `animals` animals of that herd.
    static QByteArray importFileForHerd(int animals);

    void report(const QString& category, const QString& name, int documentedCode, int exitCode, int animalsLost = 0,
                int measurementsLost = 0) const;

    // The device as another run finds it later: a scenario that holds the animals (header and measurements) and
    // the calf rows of a simulator's state, with the other members of the scenario it was started with.
    static QJsonObject scenarioFromState(const QJsonObject& scenario, const QJsonObject& state);
    // What a device holds, by national ID: the animal's measurement times, in order.
    static QMap<quint64, QList<quint32>> measurementTimes(const QJsonArray& animals);
    // National IDs and measurements of `before` that `after` lacks (an animal counts with its measurements).
    static int animalsMissing(const QMap<quint64, QList<quint32>>& before, const QMap<quint64, QList<quint32>>& after);
    static int measurementsMissing(const QMap<quint64, QList<quint32>>& before,
                                   const QMap<quint64, QList<quint32>>& after);
    // Where the runs keep a write-back until the device confirmed it (below the runner's own data location), and
    // the generations kept there.
    QString keptWriteBackDirectory() const;
    QStringList keptWriteBacks() const;

private:
    static QMap<QString, QByteArray> readStore(const QString& directory);
    void searchSecrets(const ProgramResult& result);
    void searchSecretsIn(const QString& directory);
    QList<QByteArray> secrets() const;

    DeviceRunBench bench;
    QMap<QString, QByteArray> before;
    QJsonObject stateBefore;
    QString dbPassword;
    QString hitPassword;
    QStringList leaks;
    QString error;
};
