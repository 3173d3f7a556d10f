#pragma once

#include "filecontent.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Runs the real qvSynchronizer binary in a working directory and collects what it printed.
struct ProgramResult
{
    int exitCode = -1;     // as the process reports it: the low 8 bits on POSIX
    bool finished = false; // false when the process crashed or ran into the time-out
    QByteArray out;
    QByteArray err;
};

// The exit code as a POSIX parent sees it: its low 8 bits (501 arrives as 245).
int posixCode(int code);

class ProgramRunner
{
public:
    explicit ProgramRunner(const QString& workingDirectory);

    void setEnvironmentValue(const QString& name, const QString& value);
    // The program's data location (XDG_DATA_HOME, where it keeps a write-back until the device confirmed it):
    // a folder of this runner's own unless another one is given, so that no test touches the user's own.
    QString dataHome() const { return environment.value(QStringLiteral("XDG_DATA_HOME")); }
    void setDataHome(const QString& path);
    void removeEnvironmentValue(const QString& name);
    void setStandardInput(const QByteArray& input);
    // start() leaves standard input open (a pipe nobody has written to yet) instead of closing it after the input
    // given; writeStandardInput() adds to it while the program runs.
    void keepStandardInputOpen();

    ProgramResult run(const QStringList& arguments, int timeoutMs = 60000) const;

    // Starts the program and returns at once, for tests that act while it runs; finish() collects the result.
    // The program may also be run through a shell: program "bash" and arguments {"-c", script, ...}.
    bool start(const QStringList& arguments);
    bool startCommand(const QString& program, const QStringList& arguments);
    bool sendSignal(int signalNumber);
    bool writeStandardInput(const QByteArray& input);
    // Until the started program's standard output holds `text` (true) or the time is up; finish() still returns
    // the whole output.
    bool waitForOutput(const QByteArray& text, int timeoutMs = 60000);
    qint64 processId() const;
    // Until the started program has ended (true) or the time is up; it is not killed.
    bool waitForEnd(int timeoutMs);
    ProgramResult finish(int timeoutMs = 60000);

    static QString binaryPath();

private:
    QString workingDirectory;
    QTemporaryDir ownDataHome;
    QProcessEnvironment environment;
    QByteArray standardInput;
    bool hasStandardInput = false;
    bool standardInputStaysOpen = false;
    std::unique_ptr<QProcess> running;
    QByteArray outputSoFar;
};
