#include "device/portlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char* const lockFilePrefix = "qvSynchronizer";
const char* const lockFileSuffix = ".lock";
// Enough for the decimal process ID and its line end.
const int holderTextLength = 32;

QString lockDirectory()
{
#ifndef Q_OS_WIN
    // The system's place for device locks, where every user may create one; else the temporary directory.
    for (const char* candidate : {"/run/lock", "/var/lock"}) {
        if (::access(candidate, W_OK | X_OK) == 0)
            return QString::fromLatin1(candidate);
    }
#endif
    return QDir::tempPath();
}

} // namespace

PortLock::~PortLock()
{
    release();
}

QString PortLock::deviceKey(const QString& portName)
{
#ifdef Q_OS_WIN
    // "COM3" and "\\.\COM3" name the same port, in any case.
    QString name = portName;
    if (name.startsWith(QLatin1String("\\\\.\\")))
        name = name.mid(4);
    return name.toUpper();
#else
    // The serial port library opens a bare name ("ttyACM0") in /dev, as it does every name that is no path.
    const bool isPath = portName.startsWith(QLatin1Char('/')) || portName.startsWith(QLatin1String("./"))
                        || portName.startsWith(QLatin1String("../"));
    const QFileInfo port(isPath ? portName : QStringLiteral("/dev/") + portName);
    const QString canonical = port.canonicalFilePath();
    // A port that does not exist cannot be opened either; its lock is that of the name.
    return canonical.isEmpty() ? port.absoluteFilePath() : canonical;
#endif
}

QString PortLock::lockFileFor(const QString& deviceKey)
{
    QString name = deviceKey;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    name.replace(QLatin1Char(':'), QLatin1Char('_'));
    return QDir(lockDirectory())
        .filePath(QLatin1String(lockFilePrefix) + (name.startsWith(QLatin1Char('_')) ? QString() : QStringLiteral("_"))
                  + name + QLatin1String(lockFileSuffix));
}

PortLock::Outcome PortLock::acquire(const QString& portName)
{
    release();
    holderId = 0;
    error.clear();
    path = lockFileFor(deviceKey(portName));
    return lockFile();
}

#ifdef Q_OS_WIN

namespace {

// The lock covers one byte far behind the process ID, so that the ID stays readable for the run that finds the
// device busy.
const DWORD lockedByteOffset = 4096;

OVERLAPPED lockedRange()
{
    OVERLAPPED range{};
    range.Offset = lockedByteOffset;
    return range;
}

} // namespace

bool PortLock::isHeld() const
{
    return handle != nullptr;
}

PortLock::Outcome PortLock::lockFile()
{
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                                    GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = QStringLiteral("error %1").arg(GetLastError());
        return Outcome::Failed;
    }
    OVERLAPPED range = lockedRange();
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        const DWORD reason = GetLastError();
        handle = file;
        holderId = holderFromFile();
        handle = nullptr;
        CloseHandle(file);
        if (reason == ERROR_LOCK_VIOLATION || reason == ERROR_IO_PENDING)
            return Outcome::Busy;
        error = QStringLiteral("error %1").arg(reason);
        return Outcome::Failed;
    }
    handle = file;
    writeOwnId();
    return Outcome::Taken;
}

void PortLock::release()
{
    if (!handle)
        return;
    OVERLAPPED range = lockedRange();
    UnlockFileEx(handle, 0, 1, 0, &range);
    CloseHandle(handle);
    handle = nullptr;
}

qint64 PortLock::holderFromFile() const
{
    char text[holderTextLength] = {};
    DWORD read = 0;
    OVERLAPPED start{};
    if (!ReadFile(handle, text, sizeof text - 1, &read, &start))
        return 0;
    return QByteArray(text, int(read)).trimmed().toLongLong();
}

void PortLock::writeOwnId()
{
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    DWORD written = 0;
    OVERLAPPED start{};
    WriteFile(handle, text.constData(), DWORD(text.size()), &written, &start);
    SetFilePointer(handle, LONG(text.size()), nullptr, FILE_BEGIN);
    SetEndOfFile(handle);
}

#else

namespace {

// Attempts when the file is removed or replaced by its last holder between opening and locking it.
const int lockAttempts = 5;

// Without O_CREAT first: an existing file in a sticky directory that another user made may be opened (not
// created) by anyone. Read only when writing is not allowed: the lock works as well, the process ID is not written.
int openLockFile(const QByteArray& name, bool* created)
{
    *created = false;
    int descriptor = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0 && errno == ENOENT) {
        descriptor = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        *created = descriptor >= 0;
    }
    if (descriptor < 0 && errno == EACCES)
        descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    return descriptor;
}

bool isSameFile(int descriptor, const QByteArray& name)
{
    struct stat opened
    { };
    struct stat named
    { };
    return ::fstat(descriptor, &opened) == 0 && ::stat(name.constData(), &named) == 0 && opened.st_dev == named.st_dev
           && opened.st_ino == named.st_ino;
}

} // namespace

bool PortLock::isHeld() const
{
    return fd >= 0;
}

PortLock::Outcome PortLock::lockFile()
{
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < lockAttempts; ++attempt) {
        bool created = false;
        const int descriptor = openLockFile(name, &created);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            error = QString::fromLocal8Bit(std::strerror(errno));
            return Outcome::Failed;
        }
        // Whoever comes next, under any login, must be able to open it.
        if (created)
            ::fchmod(descriptor, 0666);
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int reason = errno;
            fd = descriptor;
            holderId = holderFromFile();
            fd = -1;
            ::close(descriptor);
            if (reason == EWOULDBLOCK)
                return Outcome::Busy;
            error = QString::fromLocal8Bit(std::strerror(reason));
            return Outcome::Failed;
        }
        // The last holder removes the file as it lets go: a lock on a file that is no longer the one of that name
        // keeps nobody out.
        if (!isSameFile(descriptor, name)) {
            ::close(descriptor);
            continue;
        }
        fd = descriptor;
        writeOwnId();
        return Outcome::Taken;
    }
    error = QStringLiteral("the lock file keeps being replaced");
    return Outcome::Failed;
}

// Removed while it is still locked, so that no other run can lock the old file after this one let go.
void PortLock::release()
{
    if (fd < 0)
        return;
    ::unlink(QFile::encodeName(path).constData());
    ::close(fd);
    fd = -1;
}

qint64 PortLock::holderFromFile() const
{
    char text[holderTextLength] = {};
    const ssize_t count = ::pread(fd, text, sizeof text - 1, 0);
    if (count <= 0)
        return 0;
    return QByteArray(text, int(count)).trimmed().toLongLong();
}

void PortLock::writeOwnId()
{
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    if (::ftruncate(fd, 0) != 0)
        return;
    const ssize_t written = ::pwrite(fd, text.constData(), size_t(text.size()), 0);
    (void)written;
}

#endif
