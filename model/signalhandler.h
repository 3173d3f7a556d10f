#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// Turns the ending signals (RunSignals::ending: SIGINT, SIGTERM, SIGHUP) into an orderly end of the run and ignores
// SIGPIPE, so that a closed output pipe does not end the run (the log file keeps every message). Its handlers are
// the run's layer (RunSignals::Layer::Run): made before anything else of the run, so that the quiet terminal's
// handlers of a password prompt go above them. The handler records the signal for the check
// points of RunInterruption and wakes the event loop, which emits interrupted() when the run is waiting there. A
// second signal ends the process at once with 128 + its number.
//
// One instance per process; its destructor puts the previous dispositions back.
class SignalHandler : public QObject
{
    Q_OBJECT

public:
    explicit SignalHandler(QObject* parent = nullptr);
    ~SignalHandler() override;

    // The code a run ends with: 128 + the signal once a signal asked for the end, else the code given. The first
    // call after a signal warns that the run was interrupted.
    int exitCodeFor(int code);

signals:
    // A signal arrived while the event loop was running and the run has not ended yet.
    void interrupted();

private slots:
    void takeSignalFromPipe();

private:
    void install();
    void restore();

    QSocketNotifier* notifier = nullptr;
    bool reported = false;
};
