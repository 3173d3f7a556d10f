#pragma once

#include <QProcess>

// A process that a test starts and that must not outlive it: when the test aborts (a fatal failure, its time-out,
// a signal), the child gets SIGTERM instead of lingering with the test's ports, files and inherited descriptors.
class ChildProcess : public QProcess
{
    Q_OBJECT

public:
    explicit ChildProcess(QObject* parent = nullptr);

protected:
    void setupChildProcess() override;
};
