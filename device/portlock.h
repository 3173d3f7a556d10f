#pragma once

#include <QString>

// One run at a time talks to one device, however its port is named: the lock belongs to the device, not to the
// name the run was given (on POSIX the port's path with every symbolic link resolved, on Windows the port name).
// It is a lock of the operating system on a small file in the system's lock directory, so it ends with the process
// that holds it: a run that was killed or lost its power leaves nothing behind that blocks the next one. The file
// holds the process ID of the run that holds the lock, so that a run that finds the device busy can name it.
class PortLock
{
public:
    enum class Outcome { Taken, Busy, Failed };

    PortLock() = default;
    ~PortLock();

    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // Takes the lock of the device behind the port; a lock already held is released first.
    Outcome acquire(const QString& portName);
    void release();
    bool isHeld() const;

    // After Busy: the process ID of the run that holds the lock, or 0 when its file does not tell.
    qint64 holder() const { return holderId; }
    // After Failed: why the lock could not be taken.
    QString errorString() const { return error; }
    QString lockFilePath() const { return path; }

    // The device behind a port name, as the lock knows it.
    static QString deviceKey(const QString& portName);
    // The lock file of a device.
    static QString lockFileFor(const QString& deviceKey);

private:
    Outcome lockFile();
    qint64 holderFromFile() const;
    void writeOwnId();

#ifdef Q_OS_WIN
    void* handle = nullptr;
#else
    int fd = -1;
#endif
    QString path;
    QString error;
    qint64 holderId = 0;
};
