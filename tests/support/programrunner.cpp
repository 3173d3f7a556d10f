/*
 * Starts the program under test as a child process, in an environment that does not carry the
 * caller's locale or logging settings. run() does the whole run in one call, and start() or
 * startCommand() keep the process in `running` so a test can act on it before finish(). The
 * setters change `environment` and `standardInput`, which only take effect at the next start.
 * startProcess and finishProcess are shared by both paths. waitForOutput drains standard output
 * into outputSoFar, and finish() puts that part back in front of the rest.
 */
#include "programrunner.h"

#include "childprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>

#ifndef Q_OS_WIN
#include <signal.h>
#endif

int posixCode(int code)
{
    // Keeps the low byte only, so 256 becomes 0 and 255 stays 255.
    return code & 0xFF;
}

ProgramRunner::ProgramRunner(const QString& workingDirectory)
    : workingDirectory(workingDirectory),
      environment(QProcessEnvironment::systemEnvironment())
{
    environment.remove("QT_LOGGING_RULES");
    environment.insert("LANG", "C.UTF-8");
    // LC_ALL and LC_MESSAGES take precedence over LANG, so they are removed to make C.UTF-8 the
    // locale the program actually uses.
    environment.remove("LC_ALL");
    environment.remove("LC_MESSAGES");
    environment.remove("LANGUAGE");
    // The registry settings of the developer's own shell must not send a test run to the registry.
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QLatin1String("QV_HIT_")))
            environment.remove(name);
    }
    // ownDataHome is constructed before this body runs, so its path is already valid here.
    setDataHome(ownDataHome.path());
}

void ProgramRunner::setDataHome(const QString& path)
{
    environment.insert(QStringLiteral("XDG_DATA_HOME"), path);
}

void ProgramRunner::setEnvironmentValue(const QString& name, const QString& value)
{
    environment.insert(name, value);
}

void ProgramRunner::removeEnvironmentValue(const QString& name)
{
    environment.remove(name);
}

void ProgramRunner::setStandardInput(const QByteArray& input)
{
    standardInput = input;
    // The flag tells an empty input from none: an empty array still leads to a write of nothing
    // and a closed standard input.
    hasStandardInput = true;
}

QString ProgramRunner::binaryPath()
{
    return QStringLiteral(QV_BINARY);
}

namespace {

bool startProcess(QProcess& process, const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment, const QString& workingDirectory, const QByteArray* input,
                  bool keepInputOpen = false)
{
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    // Gives the program 10 s to start; run() then returns a default result (exitCode -1, finished
    // false).
    if (!process.waitForStarted(10000))
        return false;
    if (input)
        process.write(*input);
    // Closing the write channel gives the program end-of-file on standard input, so a program that
    // reads it does not block until the time-out.
    if (!keepInputOpen)
        process.closeWriteChannel();
    return true;
}

ProgramResult finishProcess(QProcess& process, int timeoutMs)
{
    ProgramResult result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        // The kill and the short wait make the exit code and any output that is left readable.
        process.kill();
        process.waitForFinished(5000);
    }
    // Counts a crash as not finished, and a killed process as well, since its exit status is then
    // not normal.
    result.finished = result.finished && process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace

ProgramResult ProgramRunner::run(const QStringList& arguments, int timeoutMs) const
{
    // Uses a local process, so run() leaves any program started with start() untouched.
    ChildProcess process;
    if (!startProcess(process, binaryPath(), arguments, environment, workingDirectory,
                      hasStandardInput ? &standardInput : nullptr))
        return ProgramResult();
    return finishProcess(process, timeoutMs);
}

bool ProgramRunner::start(const QStringList& arguments)
{
    return startCommand(binaryPath(), arguments);
}

bool ProgramRunner::startCommand(const QString& program, const QStringList& arguments)
{
    // Replaces any earlier started process and drops the output drained from it.
    running.reset(new ChildProcess);
    outputSoFar.clear();
    return startProcess(*running, program, arguments, environment, workingDirectory,
                        hasStandardInput ? &standardInput : nullptr, standardInputStaysOpen);
}

void ProgramRunner::keepStandardInputOpen()
{
    standardInputStaysOpen = true;
}

bool ProgramRunner::writeStandardInput(const QByteArray& input)
{
    // Only true when every byte was queued and written within 5 s, and false when nothing was
    // started.
    return running && running->write(input) == input.size() && running->waitForBytesWritten(5000);
}

bool ProgramRunner::waitForOutput(const QByteArray& text, int timeoutMs)
{
    if (!running)
        return false;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        outputSoFar += running->readAllStandardOutput();
        // Matches against everything drained so far, so text that arrives split over two reads is
        // still found.
        if (outputSoFar.contains(text))
            return true;
        const qint64 left = timeoutMs - waited.elapsed();
        // Checked after the search, so output read in this round is still matched even when the
        // program has already ended.
        if (left <= 0 || running->state() != QProcess::Running)
            return false;
        // Waits at most 100 ms a round, so the time-out and the process state are checked again at
        // least that often.
        running->waitForReadyRead(int(std::min<qint64>(left, 100)));
    }
}

bool ProgramRunner::waitForEnd(int timeoutMs)
{
    // Checks NotRunning first because waitForFinished returns false for a process that has already
    // ended.
    return running && (running->state() == QProcess::NotRunning || running->waitForFinished(timeoutMs));
}

qint64 ProgramRunner::processId() const
{
    return running ? running->processId() : 0;
}

bool ProgramRunner::sendSignal(int signalNumber)
{
#ifdef Q_OS_WIN
    Q_UNUSED(signalNumber)
    return false;
#else
    // Sends the raw signal to the child's pid, and only while it is still running.
    return running && running->state() == QProcess::Running
           && ::kill(static_cast<pid_t>(running->processId()), signalNumber) == 0;
#endif
}

ProgramResult ProgramRunner::finish(int timeoutMs)
{
    if (!running)
        return ProgramResult();
    ProgramResult result = finishProcess(*running, timeoutMs);
    // waitForOutput has already taken this part out of the process's buffer, so finishProcess only
    // reads the rest.
    result.out.prepend(outputSoFar);
    outputSoFar.clear();
    // Leaves the runner ready for another start().
    running.reset();
    return result;
}
