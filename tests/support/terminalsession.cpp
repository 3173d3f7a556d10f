/*
 * Runs a program on a new pseudo-terminal. start() opens the pair, keeps the slave's first
 * settings in `initial` and forks a child that becomes a session leader, with the slave as its
 * controlling terminal and its three standard streams. The parent keeps both ends: it reads the
 * master into `output`, writes keys to it, and reads the current terminal settings through the
 * slave. pid becomes -1 once the child has been reaped, so readToEnd and waitForEnd never wait for
 * it twice, and status keeps its wait status.
 */
#include "terminalsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

TerminalSession::~TerminalSession()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (master >= 0)
        close(master);
    if (slave >= 0)
        close(slave);
}

bool TerminalSession::start(const QString& program, const QStringList& arguments, const QStringList& environment,
                            const QString& workingDirectory)
{
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return false;
    if (tcgetattr(slave, &initial) != 0)
        return false;
    // Everything the child needs is prepared before the fork: after it, only async-signal-safe calls.
    const QByteArray path = QFile::encodeName(program);
    // argv[0] is the program's own path.
    std::vector<QByteArray> argumentBytes{path};
    for (const QString& argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    // The pointers are taken only after argumentBytes is complete, so they point at the data each
    // QByteArray finally holds.
    for (QByteArray& argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> settings;
    for (const QString& entry : environment)
        settings.push_back(entry.toLocal8Bit());
    const QByteArray directory = QFile::encodeName(workingDirectory);

    pid = fork();
    if (pid == 0) {
        setsid();
        // This only works after setsid, which leaves the child a session leader with no
        // controlling terminal yet.
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        close(master);
        close(slave);
        // Exit codes 126 (chdir failed) and 127 (execv returned) reach the test as the wait
        // status.
        if (!directory.isEmpty() && chdir(directory.constData()) != 0)
            _exit(126);
        for (QByteArray& setting : settings)
            putenv(setting.data());
        // execv does not search PATH, so program must be a path.
        execv(path.constData(), argv.data());
        _exit(127);
    }
    return pid > 0;
}

bool TerminalSession::readAvailable(int waitMs)
{
    pollfd ready{master, POLLIN, 0};
    // A time-out or a poll error still counts as open; only a read of 0 or an error returns false.
    if (poll(&ready, 1, waitMs) <= 0)
        return true;
    char buffer[4096];
    const ssize_t count = read(master, buffer, sizeof(buffer));
    if (count <= 0)
        return false; // the slave side has no writer left
    output.append(buffer, int(count));
    return true;
}

QByteArray TerminalSession::readUntil(const QByteArray& expected, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // endsWith, not contains: the expected text must be the last thing printed, such as a prompt
    // waiting for input.
    while (!output.endsWith(expected) && timer.elapsed() < timeoutMs) {
        if (!readAvailable(100))
            break;
    }
    return output;
}

QByteArray TerminalSession::readToEnd(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (pid > 0 && timer.elapsed() < timeoutMs) {
        readAvailable(100);
        // WNOHANG keeps the loop reading while it checks whether the child has ended.
        if (waitpid(pid, &status, WNOHANG) == pid)
            pid = -1;
    }
    // What the program wrote just before it ended.
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0 || !readAvailable(0))
            break;
    }
    return output;
}

bool TerminalSession::waitForQuietMode(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // True once the program has switched both echo and line input off, as a password read
        // does.
        if ((currentMode().c_lflag & (ECHO | ICANON)) == 0)
            return true;
        // qWait keeps the test's event loop running between checks.
        QTest::qWait(10);
    }
    return false;
}

bool TerminalSession::type(const QByteArray& keys)
{
    return write(master, keys.constData(), size_t(keys.size())) == keys.size();
}

int TerminalSession::waitForEnd(int timeoutMs)
{
    // Returns the status already collected, or -1 when no program was started.
    if (pid <= 0)
        return status;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return status;
        }
        QTest::qWait(10);
    }
    return -1;
}

termios TerminalSession::currentMode() const
{
    termios mode{};
    tcgetattr(slave, &mode);
    return mode;
}
