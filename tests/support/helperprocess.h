#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// The life of a stand-in a test runs as a Python helper: started with python3, ready once it prints its
// "READY ..." line, ended with SIGTERM.
class HelperProcess
{
public:
    HelperProcess() = delete;

    // Starts python3 with the arguments and waits for the ready line; the line without its end, or an empty text
    // when the helper did not become ready in time (then it is killed and *error says why, with its output).
    static QByteArray start(QProcess& process, const QStringList& arguments, int timeoutMs, QString* error);
    // True when the helper ended on SIGTERM in time with exit code 0; a helper that does not end is killed.
    static bool stop(QProcess& process, int timeoutMs, QString* error);
};
