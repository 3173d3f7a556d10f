/*
 * Keeps the herd bound for a device on disk as numbered generations and reads them back checked. A
 * store runs beginStore, keepAnimal once per animal, then finishStore. Texts are appended to one
 * open file while their places and digests collect in a JSON array and a hash; then the calf table
 * and the manifest are written and synced, and the staging folder is renamed to herd-<n>. Loading
 * takes the generations in ascending number, rejects a manifest of another format, version or
 * device, and checks every text against its recorded length and SHA-256. removeUpTo deletes
 * generations in that same order and stops at the given one.
 */
#include "device/pendingwriteback.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

// Messages from removing generations go to this category.
Q_LOGGING_CATEGORY(lcPendingWriteBack, "tevnet.qvSynchronizer.qvtarget.pendingwriteback")

namespace {

// These names make up the on-disk layout; a renamed folder prefix or file name would leave
// generations already on disk unfound by generations() or unreadable by loadGeneration.
const char* const rootFolderName = "pending-write-back";
const char* const generationPrefix = "herd-";
const char* const stagingPrefix = "staging-";
const char* const manifestName = "manifest.json";
const char* const calfTableName = "calfdreg.txt";
const char* const textsName = "animals.dat";
const char* const formatName = "qvSynchronizer pending write-back";
// A manifest is small: a full device's list of 2000 animals takes about 300 KB.
const qint64 maximumManifestSize = 16 * 1024 * 1024;
// A transport text never exceeds what the device link accepts; a full device's 2000 texts stay far below the cap
// of the texts file.
const qint64 maximumTextSize = 1024 * 1024;
// The texts file is read whole into memory on load; this cap bounds that read.
const qint64 maximumTextsSize = 4LL * 1024 * 1024 * 1024;

// Lower-case hex of SHA-256, 64 characters; the manifest stores it as text and loading compares it
// as text.
QString hexDigest(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The bytes written so far are on the disk, not only in the system's cache, when this returns true.
bool syncFile(QFile& file)
{
    // flush only hands Qt's buffer to the system; the sync call that follows forces it to the
    // disk.
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// A short write counts as a failure, as does a failed open or sync.
bool writeFileSynced(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && syncFile(file);
}

// A rename or a new entry is durable only once the folder holding it is synced (POSIX); NTFS journals its
// metadata, and a folder cannot be opened as a file there.
bool syncDirectory(const QString& path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path)
    return true;
#else
    // The folder is opened read-only only to get a descriptor for fsync.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
#endif
}

// The size is checked before anything is read, so an oversized file is refused without loading it;
// a read error after the open also gives false.
bool readWhole(const QString& path, qint64 limit, QByteArray* bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return false;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// One manifest entry: the name the loader resolves inside the generation folder, and the length
// and digest it checks against.
QJsonObject fileEntry(const QString& name, const QByteArray& bytes)
{
    return QJsonObject{{QStringLiteral("file"), name},
                       {QStringLiteral("length"), double(bytes.size())},
                       {QStringLiteral("sha256"), hexDigest(bytes)}};
}

} // namespace

bool DeviceIdentity::operator==(const DeviceIdentity& other) const
{
    return premisesIdKnown == other.premisesIdKnown && premisesId == other.premisesId
           && devIdAnswer == other.devIdAnswer;
}

QString DeviceIdentity::folderName() const
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    // An unknown premises ID hashes as "-", which QByteArray::number never yields for an unsigned
    // value, so it cannot collide with a known ID. The newline keeps the ID's digits apart from
    // the answer bytes. For example, ID 1234 hashes "1234\n" followed by the answer.
    digest.addData(premisesIdKnown ? QByteArray::number(premisesId) : QByteArrayLiteral("-"));
    digest.addData(QByteArrayLiteral("\n"));
    digest.addData(devIdAnswer);
    // The premises ID in front lets a farmer tell the folders apart; 16 bytes of digest keep them apart.
    const QString premises = premisesIdKnown ? QString::number(premisesId) : QStringLiteral("unknown");
    // The first 32 hex characters are 16 digest bytes; ID 1234 gives "1234-" followed by those 32
    // characters, and an unknown ID gives "unknown-" followed by them.
    return premises + QLatin1Char('-') + QString::fromLatin1(digest.result().toHex().left(32));
}

PendingWriteBack::PendingWriteBack(const DeviceIdentity& deviceIdentity) : identity(deviceIdentity)
{
}

PendingWriteBack::~PendingWriteBack()
{
    // Only an unfinished staging folder is removed; a generation already renamed into place stays
    // on disk.
    abandonStore();
}

QString PendingWriteBack::rootDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QLatin1String(rootFolderName));
}

bool PendingWriteBack::anyKept()
{
    return !QDir(rootDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
}

QString PendingWriteBack::deviceDirectory() const
{
    return QDir(rootDirectory()).filePath(identity.folderName());
}

QList<PendingWriteBack::Generation> PendingWriteBack::generations() const
{
    QList<Generation> found;
    const QDir directory(deviceDirectory());
    const QStringList names =
        directory.entryList({QLatin1String(generationPrefix) + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool isNumber = false;
        // The text after "herd-" must parse as a positive decimal: "herd-0" and "herd-x" are
        // ignored, and "herd-07" counts as 7.
        const int number = name.mid(int(qstrlen(generationPrefix))).toInt(&isNumber, 10);
        if (isNumber && number > 0)
            found.append({number, directory.filePath(name)});
    }
    // The sort is numeric, so herd-10 comes after herd-9; last() is the newest.
    std::sort(found.begin(), found.end(), [](const Generation& a, const Generation& b) { return a.number < b.number; });
    return found;
}

void PendingWriteBack::removeStaleStaging() const
{
    // A staging folder is left only by a run that died while writing it; it was never in place.
    const QDir directory(deviceDirectory());
    const QStringList names =
        directory.entryList({QLatin1String(stagingPrefix) + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        QDir(directory.filePath(name)).removeRecursively();
}

bool PendingWriteBack::beginStore(QString* problem)
{
    // Starting over drops any earlier staging and the text places, and clearing storedGeneration
    // means readKeptText and removeConfirmed no longer refer to an earlier stored generation.
    abandonStore();
    storedGeneration.clear();
    const QString deviceFolder = deviceDirectory();
    if (!QDir().mkpath(deviceFolder)) {
        *problem = QCoreApplication::translate("PendingWriteBack", "the folder %1 could not be created")
                       .arg(QDir::toNativeSeparators(deviceFolder));
        return false;
    }
    removeStaleStaging();
    const QList<Generation> existing = generations();
    // The next number follows the highest in place: with herd-1 and herd-3 present, the new
    // generation becomes herd-4.
    stagingNumber = existing.isEmpty() ? 1 : existing.last().number + 1;
    staging =
        QDir(deviceFolder).filePath(QLatin1String(stagingPrefix) + QString::number(QCoreApplication::applicationPid()));
    QDir(staging).removeRecursively();
    if (!QDir().mkpath(staging)) {
        *problem = QCoreApplication::translate("PendingWriteBack", "the folder %1 could not be created")
                       .arg(QDir::toNativeSeparators(staging));
        staging.clear();
        return false;
    }
    // The texts file stays open across every keepAnimal call until finishStore syncs and closes
    // it.
    stagedTexts = std::make_unique<QFile>(QDir(staging).filePath(QLatin1String(textsName)));
    if (!stagedTexts->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *problem = QCoreApplication::translate("PendingWriteBack", "%1 could not be written")
                       .arg(QDir::toNativeSeparators(stagedTexts->fileName()));
        abandonStore();
        return false;
    }
    return true;
}

bool PendingWriteBack::keepAnimal(const PreparedHerd::Animal& animal, QString* problem)
{
    // The place is taken before the write, so the first text lies at 0 and, after a 120-byte text,
    // the next lies at 120.
    const qint64 offset = stagedTexts ? stagedTexts->pos() : 0;
    if (!stagedTexts || stagedTexts->write(animal.transportText) != animal.transportText.size()) {
        *problem = QCoreApplication::translate("PendingWriteBack", "%1 could not be written")
                       .arg(QDir::toNativeSeparators(QDir(staging).filePath(QLatin1String(textsName))));
        return false;
    }
    stagedAnimals.append(QJsonObject{{QStringLiteral("animalId"), double(animal.animalId)},
                                     {QStringLiteral("visualId"), double(animal.visualId)},
                                     {QStringLiteral("offset"), double(offset)},
                                     {QStringLiteral("length"), double(animal.transportText.size())},
                                     {QStringLiteral("sha256"), hexDigest(animal.transportText)}});
    // A repeated animal ID makes this entry point to the later text, while the manifest lists
    // both.
    textPlaces.insert(animal.animalId, {offset, int(animal.transportText.size())});
    return true;
}

bool PendingWriteBack::finishStore(int encodingType, int compressionType, const QByteArray& calfTableText,
                                   QString* problem)
{
    const QDir folder(staging);
    // The texts must be on the disk before the manifest names their digests.
    if (!stagedTexts || !syncFile(*stagedTexts)) {
        *problem = QCoreApplication::translate("PendingWriteBack", "%1 could not be written")
                       .arg(QDir::toNativeSeparators(folder.filePath(QLatin1String(textsName))));
        return false;
    }
    stagedTexts->close();
    const QString calfPath = folder.filePath(QLatin1String(calfTableName));
    if (staging.isEmpty() || !writeFileSynced(calfPath, calfTableText)) {
        *problem = QCoreApplication::translate("PendingWriteBack", "%1 could not be written")
                       .arg(QDir::toNativeSeparators(calfPath));
        return false;
    }
    // The premises ID is stored as a string because a JSON number is a double and cannot hold
    // every 64-bit value exactly; the devID answer is Base64 because it may hold any bytes.
    const QJsonObject manifest{{QStringLiteral("format"), QLatin1String(formatName)},
                               {QStringLiteral("version"), formatVersion},
                               {QStringLiteral("premisesIdKnown"), identity.premisesIdKnown},
                               {QStringLiteral("premisesId"), QString::number(identity.premisesId)},
                               {QStringLiteral("devId"), QString::fromLatin1(identity.devIdAnswer.toBase64())},
                               {QStringLiteral("encodingType"), encodingType},
                               {QStringLiteral("compressionType"), compressionType},
                               {QStringLiteral("animals"), stagedAnimals},
                               {QStringLiteral("calfTable"), fileEntry(QLatin1String(calfTableName), calfTableText)}};
    const QString manifestPath = folder.filePath(QLatin1String(manifestName));
    // The manifest is written after the files it describes, and the folder is synced so that all
    // three entries last before the rename.
    if (!writeFileSynced(manifestPath, QJsonDocument(manifest).toJson()) || !syncDirectory(staging)) {
        *problem = QCoreApplication::translate("PendingWriteBack", "%1 could not be written")
                       .arg(QDir::toNativeSeparators(manifestPath));
        return false;
    }
    const QString target =
        QDir(deviceDirectory()).filePath(QLatin1String(generationPrefix) + QString::number(stagingNumber));
    // The rename is the step that makes the generation visible under its herd-<n> name; until then
    // a crash leaves only a staging folder, which removeStaleStaging clears.
    if (!QDir().rename(staging, target) || !syncDirectory(deviceDirectory())) {
        *problem = QCoreApplication::translate("PendingWriteBack", "%1 could not be put in place")
                       .arg(QDir::toNativeSeparators(target));
        return false;
    }
    // The parent folders may have been made just now; their entries must last as well.
    syncDirectory(rootDirectory());
    // textPlaces is kept here so that readKeptText can serve texts from the generation now in
    // place.
    staging.clear();
    stagedAnimals = QJsonArray();
    stagedTexts.reset();
    storedGeneration = target;
    return true;
}

void PendingWriteBack::abandonStore()
{
    // Resetting the pointer closes the texts file before its folder is removed.
    stagedTexts.reset();
    textPlaces.clear();
    if (!staging.isEmpty())
        QDir(staging).removeRecursively();
    staging.clear();
    stagedAnimals = QJsonArray();
}

bool PendingWriteBack::store(const PreparedHerd& herd, QString* problem)
{
    // Each step runs only while the previous ones succeeded; the first failure leaves its reason
    // in *problem.
    bool stored = beginStore(problem);
    for (size_t i = 0; stored && i < herd.animals.size(); ++i)
        stored = keepAnimal(herd.animals[i], problem);
    stored = stored && finishStore(herd.encodingType, herd.compressionType, herd.calfTableText, problem);
    if (!stored)
        abandonStore();
    return stored;
}

bool PendingWriteBack::readKeptText(quint32 animalId, QByteArray* text) const
{
    const auto place = textPlaces.constFind(animalId);
    // Texts are served only from a generation that finishStore has put in place and while the
    // places gathered for it remain.
    if (storedGeneration.isEmpty() || place == textPlaces.constEnd())
        return false;
    QFile texts(QDir(storedGeneration).filePath(QLatin1String(textsName)));
    if (!texts.open(QIODevice::ReadOnly) || !texts.seek(place->offset))
        return false;
    *text = texts.read(place->length);
    return text->size() == place->length;
}

PendingWriteBack::LoadResult PendingWriteBack::loadGeneration(const QString& path, PreparedHerd* herd,
                                                              QString* problem) const
{
    const QDir folder(path);
    QByteArray manifestBytes;
    // The manifest is read under its size cap first; every later check depends on it.
    if (!readWhole(folder.filePath(QLatin1String(manifestName)), maximumManifestSize, &manifestBytes)) {
        *problem = QCoreApplication::translate("PendingWriteBack", "its manifest cannot be read");
        return LoadResult::Unreadable;
    }
    QJsonParseError parseError;
    const QJsonObject manifest = QJsonDocument::fromJson(manifestBytes, &parseError).object();
    if (parseError.error != QJsonParseError::NoError
        || manifest.value(QStringLiteral("format")).toString() != QLatin1String(formatName)) {
        *problem = QCoreApplication::translate("PendingWriteBack", "its manifest is damaged");
        return LoadResult::Unreadable;
    }
    // A missing version reads as -1, so it never matches formatVersion.
    const int version = manifest.value(QStringLiteral("version")).toInt(-1);
    if (version != formatVersion) {
        *problem = QCoreApplication::translate("PendingWriteBack", "it has the format version %1, this program "
                                                                   "reads version %2")
                       .arg(version)
                       .arg(formatVersion);
        return LoadResult::Unreadable;
    }
    DeviceIdentity stored;
    stored.premisesIdKnown = manifest.value(QStringLiteral("premisesIdKnown")).toBool();
    stored.premisesId = manifest.value(QStringLiteral("premisesId")).toString().toULongLong();
    stored.devIdAnswer = QByteArray::fromBase64(manifest.value(QStringLiteral("devId")).toString().toLatin1());
    // A manifest from another device's identity is refused even if it sits in this device's
    // folder.
    if (stored != identity) {
        *problem = QCoreApplication::translate("PendingWriteBack", "it belongs to another device");
        return LoadResult::Unreadable;
    }

    // Every file must be there with the length and digest the manifest gives: a half-written or altered text
    // would put a wrong animal on the device.
    auto readChecked = [&folder, problem](const QJsonObject& entry, QByteArray* bytes) {
        const QString name = entry.value(QStringLiteral("file")).toString();
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
            || !readWhole(folder.filePath(name), maximumTextSize, bytes)
            || bytes->size() != entry.value(QStringLiteral("length")).toInt(-1)
            || hexDigest(*bytes) != entry.value(QStringLiteral("sha256")).toString()) {
            *problem = QCoreApplication::translate("PendingWriteBack", "its file %1 is missing or damaged").arg(name);
            return false;
        }
        return true;
    };
    PreparedHerd loaded;
    loaded.encodingType = manifest.value(QStringLiteral("encodingType")).toInt();
    loaded.compressionType = manifest.value(QStringLiteral("compressionType")).toInt();
    const QJsonArray animalEntries = manifest.value(QStringLiteral("animals")).toArray();
    QByteArray texts;
    if (!readWhole(folder.filePath(QLatin1String(textsName)), maximumTextsSize, &texts)) {
        *problem = QCoreApplication::translate("PendingWriteBack", "its file %1 is missing or damaged")
                       .arg(QLatin1String(textsName));
        return LoadResult::Unreadable;
    }
    loaded.animals.reserve(size_t(animalEntries.size()));
    for (const QJsonValue& value : animalEntries) {
        const QJsonObject entry = value.toObject();
        PreparedHerd::Animal animal;
        animal.animalId = quint32(entry.value(QStringLiteral("animalId")).toDouble());
        animal.visualId = quint32(entry.value(QStringLiteral("visualId")).toDouble());
        // Missing values read as -1 and are refused. For example, offset 100 with length 50 in a
        // 140-byte texts file gives 150 > 140 and is rejected.
        const qint64 offset = qint64(entry.value(QStringLiteral("offset")).toDouble(-1));
        const qint64 length = qint64(entry.value(QStringLiteral("length")).toDouble(-1));
        if (offset < 0 || length < 0 || length > maximumTextSize || offset + length > texts.size()
            || hexDigest(texts.mid(int(offset), int(length))) != entry.value(QStringLiteral("sha256")).toString()) {
            *problem =
                QCoreApplication::translate("PendingWriteBack", "the text of its animal %1 is missing or damaged")
                    .arg(animal.visualId);
            return LoadResult::Unreadable;
        }
        animal.transportText = texts.mid(int(offset), int(length));
        loaded.animals.push_back(std::move(animal));
    }
    if (!readChecked(manifest.value(QStringLiteral("calfTable")).toObject(), &loaded.calfTableText))
        return LoadResult::Unreadable;
    *herd = std::move(loaded);
    return LoadResult::Loaded;
}

PendingWriteBack::LoadResult PendingWriteBack::loadNewest(PreparedHerd* herd, QString* path, QString* problem) const
{
    const QList<Generation> found = generations();
    // *path is set only when a generation exists, even if that generation then proves unreadable.
    if (found.isEmpty())
        return LoadResult::None;
    *path = found.last().path;
    return loadGeneration(found.last().path, herd, problem);
}

int PendingWriteBack::newestAnimalCount() const
{
    PreparedHerd herd;
    QString path;
    QString problem;
    // Both an unreadable newest generation and a missing one give -1.
    return loadNewest(&herd, &path, &problem) == LoadResult::Loaded ? int(herd.animals.size()) : -1;
}

void PendingWriteBack::removeConfirmed()
{
    if (storedGeneration.isEmpty())
        return;
    removeUpTo(storedGeneration);
    // Clearing the path makes a second call do nothing.
    storedGeneration.clear();
}

void PendingWriteBack::removeUpTo(const QString& generationPath) const
{
    bool allGone = true;
    for (const Generation& generation : generations()) {
        PreparedHerd herd;
        QString problem;
        const bool last = generation.path == generationPath;
        // Older generations must load before they are removed; an unreadable one is skipped and
        // kept. The target itself is removed without being loaded.
        if (!last && loadGeneration(generation.path, &herd, &problem) != LoadResult::Loaded) {
            allGone = false;
            continue;
        }
        if (!QDir(generation.path).removeRecursively()) {
            allGone = false;
            qCWarning(lcPendingWriteBack).noquote()
                << QCoreApplication::translate("PendingWriteBack",
                                               "The completed write-back in %1 could not be removed.")
                       .arg(QDir::toNativeSeparators(generation.path));
        }
        // Generations newer than the target stay. For example, with herd-1 unreadable, herd-3 as
        // the target and herd-4 present, herd-2 and herd-3 go while herd-1 and herd-4 remain.
        if (last)
            break;
    }
    // Only an empty folder goes; one that still holds an unreadable generation stays.
    if (allGone)
        QDir().rmdir(deviceDirectory());
}
