#include "exchange/csvhitdatasink.h"

#include "device/animalheader.h"
#include "model/dataconverter.h"
#include "model/deregistrations.h"
#include "model/runinterruption.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <QTextCodec>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <QRegularExpression>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

// The notification exports report under the engine's category, as part of the export action.
Q_LOGGING_CATEGORY(lcCsvHitDataSink, "tevnet.qvSynchronizer.app.synchronizer")

namespace {

// Lines end in CR LF on every platform, so they are written as bytes and never through text-mode translation.
bool writeLine(QIODevice& file, const QString& line)
{
    const QByteArray bytes = QTextCodec::codecForLocale()->fromUnicode(line) + "\r\n";
    return file.write(bytes) == bytes.size();
}

// Enough for every notification of a minute; the first free name is normally the first or the second.
const int maximumNameNumber = 999;

enum class Placement { Placed, NameTaken, Failed };

bool syncToDisk(QFileDevice& file)
{
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

#ifndef Q_OS_WIN
// The bits the process's umask clears. Linux shows it without a change; elsewhere it is read by setting it and
// putting it back at once.
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QRegularExpressionMatch line =
            QRegularExpression(QStringLiteral("^Umask:\\s*([0-7]+)$"), QRegularExpression::MultilineOption)
                .match(QString::fromLatin1(status.readAll()));
        bool ok = false;
        const uint mask = line.captured(1).toUInt(&ok, 8);
        if (line.hasMatch() && ok)
            return mode_t(mask);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}
#endif

// The temporary file is made readable for its owner alone; the placed file gets the permissions of every other
// export, 0666 less the umask, so that an upload tool or share under another account can read it.
bool giveExportPermissions(QFileDevice& file)
{
#ifdef Q_OS_WIN
    Q_UNUSED(file)
    return true;
#else
    return ::fchmod(file.handle(), 0666 & ~currentUmask()) == 0;
#endif
}

// Gives the written file its name only when no file of that name exists; never replaces one, also not one that
// another run creates at the same moment.
Placement placeUnderName(const QString& writtenPath, const QString& targetPath)
{
#ifdef Q_OS_WIN
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(writtenPath).utf16()),
                    reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(targetPath).utf16()), 0))
        return Placement::Placed;
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Placement::NameTaken : Placement::Failed;
#else
    const QByteArray from = QFile::encodeName(writtenPath);
    const QByteArray to = QFile::encodeName(targetPath);
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return Placement::Placed;
    }
    if (errno == EEXIST)
        return Placement::NameTaken;
    // A file system without hard links: the check and the rename are two steps there.
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        return Placement::Failed;
    if (QFileInfo::exists(targetPath))
        return Placement::NameTaken;
    return ::rename(from.constData(), to.constData()) == 0 ? Placement::Placed : Placement::Failed;
#endif
}

const AnimalHeader* firstRecordWithInternalId(const std::vector<AnimalHeader*>& animals, uint internalId)
{
    for (const AnimalHeader* animal : animals) {
        if (animal != nullptr && animal->getUINT32Value(AnimalHeader::internalId) == internalId)
            return animal;
    }
    return nullptr;
}

QString emptyForZero(uint value)
{
    return value == 0 ? QString() : QString::number(value);
}

} // namespace

CsvHitDataSink::CsvHitDataSink(const QString& targetDir, quint64 premisesId, QObject* parent)
    : QObject(parent),
      targetDir(targetDir),
      premisesId(premisesId)
{
}

CsvHitDataSink::~CsvHitDataSink() = default;

bool CsvHitDataSink::write(const std::vector<AnimalHeader*>& animals, const Deregistrations& deregistrations,
                           const DeviceData&)
{
    if (!QFileInfo(targetDir).isDir()) {
        qCWarning(lcCsvHitDataSink) << "Target directory" << targetDir << "does not exist.";
        return false;
    }
    qCDebug(lcCsvHitDataSink) << "Using target directory:" << targetDir;

    // The name is taken once: its time stamp must not change while the file is written.
    const QString name = fileName();
    QTemporaryFile file(QDir(targetDir).filePath(name + QStringLiteral(".XXXXXX")));
    if (!file.open()) {
        qCWarning(lcCsvHitDataSink) << "Could not open files for writing.";
        return false;
    }

    bool written = writeLine(file, headerLine());
    int rows = 0;
    for (const DeregistrationEntry& entry : deregistrations.registrations()) {
        RunInterruption::checkPoint();
        const AnimalHeader* record = firstRecordWithInternalId(animals, entry.internalId());
        if (!acceptsAnimal(record))
            continue;
        written = writeLine(file, csvLine(record)) && written;
        ++rows;
    }

    if (rows == 0) {
        // A file of only the header would be refused by the bulk import; the temporary file goes with its object.
        qCWarning(lcCsvHitDataSink).noquote()
            << tr("No pending registration announcements for export found on Quorvel.");
        return true;
    }

    if (!written || !file.flush() || !giveExportPermissions(file) || !syncToDisk(file)) {
        qCWarning(lcCsvHitDataSink) << "Could not write animal csv file. " << static_cast<int>(file.error());
        return false;
    }
    return placeUnderFreeName(file, name);
}

QString CsvHitDataSink::numberedFileName(const QString& name, int number)
{
    if (number <= 1)
        return name;
    const QString suffix = QStringLiteral(".csv");
    const QString stem = name.endsWith(suffix) ? name.left(name.size() - suffix.size()) : name;
    return stem + QStringLiteral("-%1").arg(number) + (name.endsWith(suffix) ? suffix : QString());
}

bool CsvHitDataSink::placeUnderFreeName(QTemporaryFile& file, const QString& name) const
{
    // A file of an earlier run is never replaced: the device's notices in it may already have been reset.
    file.close();
    const QDir dir(targetDir);
    for (int number = 1; number <= maximumNameNumber; ++number) {
        const QString path = dir.filePath(numberedFileName(name, number));
        const Placement placement = placeUnderName(file.fileName(), path);
        if (placement == Placement::Placed) {
            file.setAutoRemove(false);
            qCDebug(lcCsvHitDataSink) << "Written file" << path;
            return true;
        }
        if (placement == Placement::Failed) {
            qCWarning(lcCsvHitDataSink) << "Could not write file" << path << qt_error_string();
            return false;
        }
    }
    qCWarning(lcCsvHitDataSink) << "Could not write file" << dir.filePath(name) << "every numbered name is taken";
    return false;
}

QString CsvHitDataSink::dateText(uint deviceSecs)
{
    return DataConverter::toDateString(deviceSecs, systemTimeZone);
}

QString CsvHitDataSink::breedText(quint16 breed)
{
    return emptyForZero(breed);
}

QString CsvHitDataSink::calvingEaseText(quint8 calvingEase)
{
    return emptyForZero(calvingEase);
}

QString CsvHitDataSink::destinationText(quint8 destination)
{
    return emptyForZero(destination);
}

QString CsvHitDataSink::sexCode(quint8 sex)
{
    switch (sex) {
    case 0:
        return QStringLiteral("1");
    case 1:
        return QStringLiteral("2");
    case 2:
        qCWarning(lcCsvHitDataSink) << "Invalid DeviceBirthType: " << 2 << " (Unknown)!";
        return QString();
    default:
        qCWarning(lcCsvHitDataSink) << "Unknown DeviceBirthType: " << int(sex) << "!";
        return QString();
    }
}

QString CsvHitDataSink::multipleBirthCode(quint8 birthType)
{
    if (birthType <= 3)
        return QString::number(birthType + 1);
    qCWarning(lcCsvHitDataSink) << "Unknown DeviceBirthType: " << int(birthType) << "!";
    return QString();
}
