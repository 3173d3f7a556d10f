#include "programrunner.h"

#include <QProcess>

ProgramRunner::ProgramRunner(const QString& workingDirectory)
    : workingDirectory(workingDirectory),
      environment(QProcessEnvironment::systemEnvironment())
{
    environment.remove("QT_LOGGING_RULES");
    environment.insert("LANG", "C.UTF-8");
    environment.remove("LC_ALL");
    environment.remove("LC_MESSAGES");
    environment.remove("LANGUAGE");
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
    hasStandardInput = true;
}

QString ProgramRunner::binaryPath()
{
    return QStringLiteral(QV_BINARY);
}

ProgramResult ProgramRunner::run(const QStringList& arguments, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    process.start(binaryPath(), arguments);
    ProgramResult result;
    if (!process.waitForStarted(10000))
        return result;
    if (hasStandardInput)
        process.write(standardInput);
    process.closeWriteChannel();
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.finished = result.finished && process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}
