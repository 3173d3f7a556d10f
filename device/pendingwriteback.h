#pragma once

#include "device/preparedherd.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class QFile;

// Who a device is, as far as a pending write-back must tell devices apart: its premises ID (when it gives one)
// and the text of its devID answer.
struct DeviceIdentity
{
    quint64 premisesId = 0;
    bool premisesIdKnown = false;
    QByteArray devIdAnswer;

    bool operator==(const DeviceIdentity& other) const;
    bool operator!=(const DeviceIdentity& other) const { return !(*this == other); }
    // The name of the device's folder: a digest of both values, so that any answer text makes a valid name.
    QString folderName() const;
};

// The herd a write-back is about to send, kept on disk from before startAnimalImport (which empties the device's
// store) until the device has confirmed every animal and the calf table. A write-back that breaks off leaves it
// in place; the next run against the same device merges it into what the device then holds.
//
// Layout: <data location>/pending-write-back/<device folder>/herd-<n>/, holding "manifest.json" (the device's
// identity, the transport modes and, for each text, its place, length and SHA-256), "animals.dat" (the animals'
// transport texts one after the other: one file to sync, however large the herd) and "calfdreg.txt". A generation is
// written into a staging folder, every file and the folder are synced, and then it is renamed into place, so a
// folder named herd-<n> is always complete. Only the newest generation counts; a newer one replaces the older ones
// once it is in place.
class PendingWriteBack
{
public:
    static const int formatVersion = 1;

    enum class LoadResult {
        Loaded,
        None,
        // Damaged, of another format version or of another device: it is kept and never applied.
        Unreadable
    };

    explicit PendingWriteBack(const DeviceIdentity& identity);
    // A generation begun and neither finished nor abandoned goes with its object.
    ~PendingWriteBack();
    PendingWriteBack(const PendingWriteBack&) = delete;
    PendingWriteBack& operator=(const PendingWriteBack&) = delete;

    // <AppDataLocation>/pending-write-back
    static QString rootDirectory();
    // True when any device has a kept herd (or a folder left of one); a run need not ask its device for its
    // identity otherwise.
    static bool anyKept();
    QString deviceDirectory() const;

    // Stores the herd durably as the device's newest generation. False, with the reason, when it could not be
    // stored whole; then nothing of it is left behind.
    bool store(const PreparedHerd& herd, QString* problem);
    // store() in steps, so that the write-back need not hold every animal's text at once: beginStore, keepAnimal
    // for each animal (its text can be dropped afterwards), then finishStore, which puts the generation in place,
    // or abandonStore. False, with the reason, on a failed step; then abandonStore.
    bool beginStore(QString* problem);
    bool keepAnimal(const PreparedHerd::Animal& animal, QString* problem);
    bool finishStore(int encodingType, int compressionType, const QByteArray& calfTableText, QString* problem);
    void abandonStore();
    // The generation store() wrote, or an empty text.
    QString storedPath() const { return storedGeneration; }
    // The text of an animal of the generation store() wrote, as it was kept.
    bool readKeptText(quint32 animalId, QByteArray* text) const;

    // The newest generation of this device, read and checked whole; its folder in *path.
    LoadResult loadNewest(PreparedHerd* herd, QString* path, QString* problem) const;
    // The number of animals the newest readable generation holds, -1 when there is none.
    int newestAnimalCount() const;

    // After the device confirmed the herd store() wrote: removes it and every older generation that can be read
    // (they were applied before, or replaced). A generation that cannot be read stays for its owner to look at.
    void removeConfirmed();
    // Removes the generation at that path and every older one that can be read (the herd at the path is already
    // complete on the device).
    void removeUpTo(const QString& generationPath) const;

private:
    struct Generation
    {
        int number = 0;
        QString path;
    };
    QList<Generation> generations() const;
    LoadResult loadGeneration(const QString& path, PreparedHerd* herd, QString* problem) const;
    void removeStaleStaging() const;

    DeviceIdentity identity;
    QString storedGeneration;
    // While a generation is being stored: its staging folder, its number and the manifest's animal entries.
    QString staging;
    int stagingNumber = 0;
    QJsonArray stagedAnimals;
    std::unique_ptr<QFile> stagedTexts;
    // Where each animal's text lies in the texts file, for sending it from there.
    struct TextPlace
    {
        qint64 offset = 0;
        int length = 0;
    };
    QHash<quint32, TextPlace> textPlaces;
};
