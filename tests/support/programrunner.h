#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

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
// The whole content of a file the program left, or nothing when it cannot be read.
QByteArray readFile(const QString& path);

class ProgramRunner
{
public:
    explicit ProgramRunner(const QString& workingDirectory);

    void setEnvironmentValue(const QString& name, const QString& value);
    void removeEnvironmentValue(const QString& name);
    void setStandardInput(const QByteArray& input);

    ProgramResult run(const QStringList& arguments, int timeoutMs = 60000) const;

    // Starts the program and returns at once, for tests that act while it runs; finish() collects the result.
    // The program may also be run through a shell: program "bash" and arguments {"-c", script, ...}.
    bool start(const QStringList& arguments);
    bool startCommand(const QString& program, const QStringList& arguments);
    bool sendSignal(int signalNumber);
    ProgramResult finish(int timeoutMs = 60000);

    static QString binaryPath();

private:
    QString workingDirectory;
    QProcessEnvironment environment;
    QByteArray standardInput;
    bool hasStandardInput = false;
    std::unique_ptr<QProcess> running;
};
