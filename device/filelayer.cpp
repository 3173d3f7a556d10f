#include "device/filelayer.h"

#include "device/deviceprint.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <climits>
#include <cstring>

// Root for every device path. While it is empty, liesInsideWorkDirectory rejects every path, so
// each device-path call fails.
QString workDirectory;
QString animalsDirectory;

namespace {

QString animalFilePath(uint32_t animalId, const char* extension)
{
    // Id 42 with ".bin" gives animalsDirectory + "/42.bin".
    return animalsDirectory + QStringLiteral("/%1%2").arg(animalId).arg(QLatin1String(extension));
}

// Reading and updating accept the upper-case extension as well; an empty text when neither file exists.
QString existingAnimalFilePath(uint32_t animalId)
{
    const QString lower = animalFilePath(animalId, ".bin");
    if (QFileInfo(lower).isFile())
        return lower;
    const QString upper = animalFilePath(animalId, ".BIN");
    if (QFileInfo(upper).isFile())
        return upper;
    return QString();
}

QStringList listAnimalFiles()
{
    const QDir directory(animalsDirectory);
    // With CaseSensitive the patterns match only "*.bin" and "*.BIN", not mixed case such as
    // ".Bin". Unsorted leaves the order to the directory listing, and getAnimalFileByIndex indexes
    // that order.
    return directory.entryList({QStringLiteral("*.bin"), QStringLiteral("*.BIN")}, QDir::Files | QDir::CaseSensitive,
                               QDir::Unsorted);
}

uint32_t animalIdOfFileName(const QString& fileName, bool* ok)
{
    // The text before the first dot is read in base 10: "42.bin" gives 42, while "x.bin" sets ok
    // to false.
    return fileName.section(QLatin1Char('.'), 0, 0).toUInt(ok, 10);
}

bool isPlainFileName(const QString& name)
{
    // Rejects empty names, "." and "..", and any separator, so a name cannot point outside its
    // directory.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
#ifdef Q_OS_WIN
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':'));
#else
    return !name.contains(QLatin1Char('/'));
#endif
}

bool liesInsideWorkDirectory(const QString& cleanDirectory)
{
    if (workDirectory.isEmpty())
        return false;
    const QString root = QDir::cleanPath(workDirectory);
    if (cleanDirectory == root)
        return true;
    // The trailing slash keeps a sibling such as "/work2" from counting as inside "/work".
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return cleanDirectory.startsWith(prefix);
}

// The directory part of a mapped device path, or an empty text when it would leave the working directory.
QString mapDeviceDirectory(const char* devicePath)
{
    QString path = QString::fromUtf8(devicePath ? devicePath : "");
    const int drive = path.indexOf(QLatin1String("://"));
    if (drive >= 0)
        path = path.mid(drive + 2);
    const QString directory = QDir::cleanPath(workDirectory + QLatin1Char('/') + path);
    return liesInsideWorkDirectory(directory) ? directory : QString();
}

// Returns NotFound when the file cannot be opened or is read short. Otherwise it returns the full
// file length, not the number of bytes copied: a 10-byte file read at offset 4 copies 6 bytes to
// the buffer start and returns 10.
int readWholeFile(const QString& path, uint8_t* buffer, int capacity, uint32_t offset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileResult::NotFound;
    const qint64 fileSize = file.size();
    // Sizes above INT_MAX are reported as INT_MAX.
    const int length = fileSize > INT_MAX ? INT_MAX : int(fileSize);
    // A file that does not fit is not read at all: the caller sees its length and copies nothing.
    if (buffer == nullptr || capacity < 0 || fileSize > capacity) {
        qDebug() << "memcpy was !!NOT!! successful blob.length() " << length << " len " << capacity;
        return length;
    }
    const QByteArray blob = file.readAll();
    file.close();
    if (blob.size() != fileSize)
        return FileResult::NotFound;
    if (offset < uint32_t(blob.size()))
        memcpy(buffer, blob.constData() + offset, size_t(blob.size()) - offset);
    return length;
}

bool writeAll(QFile& file, const uint8_t* data, uint32_t length)
{
    if (length == 0)
        return true;
    // A zero length succeeds without writing anything; otherwise every byte must be written and
    // flushed.
    return file.write(reinterpret_cast<const char*>(data), qint64(length)) == qint64(length) && file.flush();
}

bool ensureDirectory(const QString& directory)
{
    // Creates any missing parent directories as well.
    return QFileInfo(directory).isDir() || QDir().mkpath(directory);
}

// Opening with ReadWrite does not truncate, so overwriting replaces only the first size bytes and
// a longer existing file keeps its tail.
int createFileAt(const QString& path, const uint8_t* data, uint32_t size, bool overwrite)
{
    const QByteArray nativePath = QDir::toNativeSeparators(path).toLocal8Bit();
    if (QFileInfo::exists(path) && !overwrite) {
        errorPrintf("err_fileAlreadyExisting - filename: %s\n", nativePath.constData());
        return FileResult::AlreadyExists;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        errorPrintf("%s\n", file.errorString().toLocal8Bit().constData());
        errorPrintf("err_fileCouldNotOpen - filename: %s\n", nativePath.constData());
        return FileResult::NotWritable;
    }
    const bool written = writeAll(file, data, size);
    file.close();
    return written ? FileResult::Ok : FileResult::NotWritable;
}

int removeFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return FileResult::NotFound;
    if (!QFile::remove(path))
        return FileResult::RemoveFailed;
    // Waits 20 ms after a successful removal before returning.
    sleepMs(20);
    return FileResult::Ok;
}

} // namespace

QString mapDevicePath(const char* devicePath, const char* fileName)
{
    const QString name = QString::fromUtf8(fileName ? fileName : "");
    if (!isPlainFileName(name))
        return QString();
    const QString directory = mapDeviceDirectory(devicePath);
    if (directory.isEmpty())
        return QString();
    return directory + QLatin1Char('/') + name;
}

bool animalFileExists(uint32_t animalId)
{
    return QFileInfo(animalFilePath(animalId, ".bin")).isFile();
}

bool fileExists(const char* devicePath, const char* fileName)
{
    const QString path = mapDevicePath(devicePath, fileName);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

int getAnimalsId(uint32_t* ids, uint16_t capacity)
{
    const QStringList names = listAnimalFiles();
    qDebug() << "   getAnimalsId " << names << " length: " << names.size();
    int count = 0;
    for (const QString& name : names) {
        // More files than the capacity give TooManyFiles, and the ids already stored stay in the
        // array.
        if (count == capacity) {
            qDebug() << "   getAnimalsId to much animals";
            return FileResult::TooManyFiles;
        }
        bool ok = false;
        // The id is stored before it is checked, so a bad name leaves 0 in that slot and returns
        // BadFileName.
        ids[count++] = animalIdOfFileName(name, &ok);
        if (!ok) {
            qDebug() << "   getAnimalsId conversion failed";
            return FileResult::BadFileName;
        }
    }
    qDebug() << "   getAnimalsId " << count;
    return count;
}

uint16_t getNumberOfAnimalFiles()
{
    const QStringList names = listAnimalFiles();
    for (const QString& name : names) {
        bool ok = false;
        animalIdOfFileName(name, &ok);
        if (!ok) {
            qDebug() << "   getAnimalsId conversion failed";
            // One name that is not a number makes the whole count 0.
            return 0;
        }
    }
    qDebug() << "   getAnimalsId " << names.size();
    // A count beyond the 16-bit range must not wrap into a small one.
    return static_cast<uint16_t>(qMin(names.size(), int(UINT16_MAX)));
}

int getContentOfFile(uint32_t animalId, uint8_t* buffer, int capacity, uint32_t offset)
{
    const QString path = existingAnimalFilePath(animalId);
    // Missing files give 0 here rather than NotFound.
    if (path.isEmpty())
        return 0;
    return readWholeFile(path, buffer, capacity, offset);
}

int getAnimalFileByIndex(uint8_t* buffer, int capacity, uint16_t position)
{
    const QStringList names = listAnimalFiles();
    if (position >= names.size())
        return 0;
    bool ok = false;
    const uint32_t animalId = animalIdOfFileName(names.at(position), &ok);
    if (!ok) {
        qDebug() << "   getting file failed";
        return 0;
    }
    return getContentOfFile(animalId, buffer, capacity, 0);
}

int readFile(const char* devicePath, const char* fileName, uint8_t* buffer, int capacity, uint32_t offset)
{
    const QString path = mapDevicePath(devicePath, fileName);
    if (path.isEmpty())
        return FileResult::NotFound;
    return readWholeFile(path, buffer, capacity, offset);
}

int createFile(uint32_t animalId, const uint8_t* data, uint32_t size, bool overwrite)
{
    return createFileAt(animalFilePath(animalId, ".bin"), data, size, overwrite);
}

int createFile(const char* devicePath, const char* fileName, const uint8_t* data, uint32_t size, bool overwrite)
{
    const QString path = mapDevicePath(devicePath, fileName);
    if (path.isEmpty())
        return FileResult::NotWritable;
    if (!ensureDirectory(QFileInfo(path).path()))
        return FileResult::NoDirectory;
    return createFileAt(path, data, size, overwrite);
}

int updateContentOfFile(uint32_t animalId, uint32_t offset, const uint8_t* data, uint32_t length)
{
    const QString path = existingAnimalFilePath(animalId);
    if (path.isEmpty())
        return FileResult::NotWritable;
    QFile file(path);
    // Unlike the device-path form, this needs an existing file and an offset strictly inside it,
    // so it cannot append.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return FileResult::NotWritable;
    if (qint64(offset) >= file.size() || !file.seek(offset))
        return FileResult::BadPosition;
    const bool written = writeAll(file, data, length);
    file.close();
    return written ? FileResult::Ok : FileResult::NotWritable;
}

int updateContentOfFile(const char* devicePath, const char* fileName, uint32_t offset, const uint8_t* data,
                        uint32_t length)
{
    const QString path = mapDevicePath(devicePath, fileName);
    if (path.isEmpty())
        return FileResult::NotWritable;
    if (!ensureDirectory(QFileInfo(path).path()))
        return FileResult::NoDirectory;
    QFile file(path);
    // ReadWrite creates a missing file; a seek beyond the end is left to QFile.
    if (!file.open(QIODevice::ReadWrite))
        return FileResult::NotWritable;
    if (!file.seek(offset))
        return FileResult::BadPosition;
    const bool written = writeAll(file, data, length);
    file.close();
    return written ? FileResult::Ok : FileResult::NotWritable;
}

int deleteAnimalFile(uint32_t animalId)
{
    // Removes only the lower-case ".bin" name.
    return removeFile(animalFilePath(animalId, ".bin"));
}

int deleteFile(const char* devicePath, const char* fileName)
{
    const QString path = mapDevicePath(devicePath, fileName);
    if (path.isEmpty())
        return FileResult::NotFound;
    return removeFile(path);
}

int deleteAllAnimalFiles()
{
    const QStringList names = listAnimalFiles();
    int removed = 0;
    for (const QString& name : names) {
        // Stops at the first failed removal; the files removed before it stay removed.
        if (!QFile::remove(animalsDirectory + QLatin1Char('/') + name))
            return FileResult::RemoveFailed;
        ++removed;
    }
    return removed;
}

void sleepMs(uint32_t milliseconds)
{
    QThread::msleep(milliseconds);
}

// Fixed results: initialization and the scan end report 0, availability reports 1, and a restore
// always reports NoBackup.
int initAnimalFiles()
{
    return 0;
}

int animalFilesAvailable()
{
    return 1;
}

int finishAnimalFilesScan()
{
    return 0;
}

int restoreFilesFromBackup()
{
    return FileResult::NoBackup;
}
