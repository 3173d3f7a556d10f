#pragma once

#include "device/pendingwriteback.h"

#include <QLoggingCategory>

class AnimalHeader;
class QuorvelDataSource;

Q_DECLARE_LOGGING_CATEGORY(lcPendingCompletion)

// Completes a write-back that an earlier run against the same device broke off: after the device was read and
// before the run's own action, the herd kept by that run is merged into what the device now holds and written back
// through the usual road. The merge adds and never overwrites: an animal the device lacks is put back with all its
// measurements, an animal it holds keeps its record and gains the measurements it lacks, a year of the calf table
// it lacks is added. json-import, which replaces the device's herd, drops the kept herd instead.
class PendingCompletion
{
public:
    // What the merge put back on the device.
    struct Restored
    {
        int animals = 0;
        int measurements = 0;
        int calfRows = 0;
        // Animals or measurements the device had no room for or refused.
        int refused = 0;

        bool isEmpty() const { return animals == 0 && measurements == 0 && calfRows == 0; }
    };

    // The two hooks of the action runner, for every action that opens the device. Before the action: the
    // completion when the run read the device, else (json-import) the note of what is kept; 0 or the exit code of
    // a failed completion. After it, with the action's exit code.
    int beforeAction(QuorvelDataSource* device, bool deviceRead);
    void afterAction(QuorvelDataSource* device, int exitCode) const;

    // Before the action of a run that read the device: 0, or the exit code of the completing write-back that
    // failed.
    int completeBeforeAction(QuorvelDataSource* device);
    // Before json-import: remembers how many animals the kept herd of this device holds.
    void noteBeforeReplacement(QuorvelDataSource* device);
    // After a successful json-import: names the kept herd its write-back replaced.
    void reportReplacement(QuorvelDataSource* device) const;

    // Merges the kept herd into the device's store (memory and working directory only).
    static Restored merge(QuorvelDataSource* device, const PreparedHerd& herd);

private:
    static AnimalHeader* findOnDevice(QuorvelDataSource* device, AnimalHeader& kept);
    static void addLackingMeasurements(AnimalHeader* onDevice, AnimalHeader& kept, Restored* restored);
    static void restoreAnimal(QuorvelDataSource* device, const PreparedHerd::Animal& animal, AnimalHeader& kept,
                              Restored* restored);
    static void mergeCalfTable(QuorvelDataSource* device, const QByteArray& text, Restored* restored);

    int animalsBeforeReplacement = -1;
};
