#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs the real qvSynchronizer binary in a working directory and collects what it printed.
struct ProgramResult
{
    int exitCode = -1;     // as the process reports it: the low 8 bits on POSIX
    bool finished = false; // false when the process crashed or ran into the time-out
    QByteArray out;
    QByteArray err;
};

class ProgramRunner
{
public:
    explicit ProgramRunner(const QString& workingDirectory);

    void setEnvironmentValue(const QString& name, const QString& value);
    void removeEnvironmentValue(const QString& name);
    void setStandardInput(const QByteArray& input);

    ProgramResult run(const QStringList& arguments, int timeoutMs = 60000) const;

    static QString binaryPath();

private:
    QString workingDirectory;
    QProcessEnvironment environment;
    QByteArray standardInput;
    bool hasStandardInput = false;
};
