#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <termios.h>

// A program on the slave side of a pseudo-terminal that the test holds as the user's keyboard and screen. The
// program is the session leader with the terminal as its controlling terminal, so that Ctrl-C reaches it as SIGINT.
class TerminalSession
{
public:
    TerminalSession() = default;
    ~TerminalSession();

    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // environment: "NAME=value" entries set on top of the test's own environment, a bare "NAME" removes one;
    // workingDirectory may be empty.
    bool start(const QString& program, const QStringList& arguments, const QStringList& environment = {},
               const QString& workingDirectory = QString());

    // Collects the terminal's output until it ends with `expected` or the time is up; all output so far.
    QByteArray readUntil(const QByteArray& expected, int timeoutMs = 20000);
    // Collects the terminal's output until the program has ended; all output so far.
    QByteArray readToEnd(int timeoutMs = 60000);
    // Until echo and line input are both off.
    bool waitForQuietMode(int timeoutMs = 20000);
    bool type(const QByteArray& keys);
    // The wait status, or -1 when the program did not end in time.
    int waitForEnd(int timeoutMs = 20000);

    termios currentMode() const;

    termios initial{};
    pid_t pid = -1;

private:
    bool readAvailable(int waitMs);

    int master = -1;
    int slave = -1;
    int status = -1;
    QByteArray output;
};
