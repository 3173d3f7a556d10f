/*
 * Drives the simulator script as a child process and reads back the files it writes into this
 * object's own temporary directory. start() writes the scenario to scenario.json and builds the
 * command line from the scenario, herd, meta and fault settings. It then launches the process with
 * standard error going to stderr.log; stop() and snapshot() end or signal the running process.
 * Every query reads its file on demand: state.json, violations.log and the logs under records, the
 * session logs numbered from 1, and one .bin file per animal under device. Nothing is cached, so
 * each call sees what the simulator last wrote.
 */
#include "devicesimulator.h"

#include "helperprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

#ifndef Q_OS_WIN
#include <signal.h>
#endif

DeviceSimulator::DeviceSimulator()
{
    // Keeps the two streams apart; start() then sends standard error to a file, which
    // standardError() reads.
    process.setProcessChannelMode(QProcess::SeparateChannels);
}

DeviceSimulator::~DeviceSimulator()
{
    // Stopping here keeps the simulator from outliving the object that owns its temporary
    // directory.
    if (isRunning())
        stop();
}

QString DeviceSimulator::scriptPath()
{
    // QV_TOOLS_DIR must be a string literal, because it is joined with the script name by the
    // preprocessor.
    return QStringLiteral(QV_TOOLS_DIR "/quorvel_sim.py");
}

void DeviceSimulator::setScenario(const QJsonObject& value)
{
    scenario = value;
}

void DeviceSimulator::setHerd(int animals, int measurements, int seed)
{
    // For example, 3 animals with 10 measurements each gives "3x10"; start() passes it with the
    // seed only when it is non-empty.
    herd = QStringLiteral("%1x%2").arg(animals).arg(measurements);
    herdSeed = seed;
}

void DeviceSimulator::setMeta(int encoding, int compression)
{
    // For example, encoding 2 with compression 1 gives "2.1".
    meta = QStringLiteral("%1.%2").arg(encoding).arg(compression);
}

void DeviceSimulator::addFault(const QString& spec)
{
    faults << spec;
}

bool DeviceSimulator::start(int timeoutMs)
{
    if (!dir.isValid()) {
        error = QStringLiteral("no temporary directory");
        return false;
    }
    const QString scenarioPath = dir.filePath("scenario.json");
    QFile file(scenarioPath);
    // The scenario is written even when it is empty; a failed open or write returns before any
    // process is started.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(scenario).toJson()) < 0) {
        error = QStringLiteral("cannot write ") + scenarioPath;
        return false;
    }
    file.close();
    QStringList arguments{scriptPath(),
                          "--link",
                          portPath(),
                          "--scenario",
                          scenarioPath,
                          "--record-dir",
                          dir.filePath("records"),
                          "--bin-dir",
                          deviceFilesDirectory()};
    // An empty herd string means setHerd was never called, so neither --herd nor --seed is passed.
    if (!herd.isEmpty())
        arguments << "--herd" << herd << "--seed" << QString::number(herdSeed);
    if (!meta.isEmpty())
        arguments << "--meta" << meta;
    for (const QString& fault : faults)
        arguments << "--fault" << fault;
    // Set before starting, so that the error path below and later standardError() calls can read
    // the script's diagnostics from the file.
    process.setStandardErrorFile(dir.filePath("stderr.log"));
    // A non-empty result from HelperProcess::start counts as a successful start.
    if (!HelperProcess::start(process, arguments, timeoutMs, &error).isEmpty())
        return true;
    // Appends whatever the script wrote to stderr.log, so a failing start reports the script's own
    // output.
    error = QStringLiteral("simulator ") + error + QString::fromUtf8(standardError());
    return false;
}

bool DeviceSimulator::isRunning() const
{
    return process.state() != QProcess::NotRunning;
}

bool DeviceSimulator::stop(int timeoutMs)
{
    return HelperProcess::stop(process, timeoutMs, &error);
}

int DeviceSimulator::stateSnapshotNumber() const
{
    // Gives -1 when state.json is missing or has no snapshot field, so a first snapshot numbered 0
    // or higher still counts as newer.
    return state().value("snapshot").toInt(-1);
}

bool DeviceSimulator::snapshot(int timeoutMs)
{
#ifdef Q_OS_WIN
    Q_UNUSED(timeoutMs)
    error = QStringLiteral("snapshots need POSIX signals");
    return false;
#else
    if (!isRunning())
        return false;
    // The counter is read before signalling, so only a strictly newer state.json ends the wait,
    // never one from an earlier snapshot.
    const int before = stateSnapshotNumber();
    ::kill(static_cast<pid_t>(process.processId()), SIGUSR1);
    QElapsedTimer timer;
    timer.start();
    // This polls every 20 ms; with the default 5000 ms it reads state.json at most about 250 times
    // before giving up.
    while (timer.elapsed() < timeoutMs) {
        if (stateSnapshotNumber() > before)
            return true;
        QThread::msleep(20);
    }
    error = QStringLiteral("no snapshot within the time-out");
    return false;
#endif
}

QString DeviceSimulator::portPath() const
{
    return dir.filePath("quorvel-port");
}

QString DeviceSimulator::directory() const
{
    return dir.path();
}

QString DeviceSimulator::deviceFilesDirectory() const
{
    return dir.filePath("device");
}

QString DeviceSimulator::lastError() const
{
    return error;
}

QByteArray DeviceSimulator::readRecord(const QString& name) const
{
    QFile file(QDir(dir.filePath("records")).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QJsonObject DeviceSimulator::state() const
{
    return QJsonDocument::fromJson(readRecord("state.json")).object();
}

QJsonArray DeviceSimulator::animals() const
{
    return state().value("animals").toArray();
}

QJsonObject DeviceSimulator::animal(uint animalId) const
{
    for (const QJsonValue& value : animals()) {
        // JSON numbers come back as doubles, so the ID is compared numerically; an unknown ID
        // yields an empty object.
        if (value.toObject().value("animalID").toDouble() == animalId)
            return value.toObject();
    }
    return QJsonObject();
}

QStringList DeviceSimulator::violations() const
{
    // Gives one entry per non-empty line; a missing log gives an empty list.
    return QString::fromUtf8(readRecord("violations.log")).split('\n', Qt::SkipEmptyParts);
}

QByteArray DeviceSimulator::received() const
{
    return readRecord("received.log");
}

QByteArray DeviceSimulator::sent() const
{
    return readRecord("sent.log");
}

int DeviceSimulator::sessionCount() const
{
    int count = 0;
    // Counts consecutive session files from 1 upward and stops at the first gap, so files for
    // sessions 1, 2 and 4 give a count of 2.
    while (QFileInfo::exists(
        QDir(dir.filePath("records")).filePath(QStringLiteral("session-%1-received.log").arg(count + 1))))
        ++count;
    return count;
}

QByteArray DeviceSimulator::sessionReceived(int session) const
{
    return readRecord(QStringLiteral("session-%1-received.log").arg(session));
}

QByteArray DeviceSimulator::sessionSent(int session) const
{
    return readRecord(QStringLiteral("session-%1-sent.log").arg(session));
}

QByteArray DeviceSimulator::deviceFile(uint animalId) const
{
    // The file is named after the animal ID, so 17 reads device/17.bin; a missing file gives an
    // empty array.
    QFile file(QDir(deviceFilesDirectory()).filePath(QStringLiteral("%1.bin").arg(animalId)));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QByteArray DeviceSimulator::standardError() const
{
    QFile file(dir.filePath("stderr.log"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}
