#include "model/console.h"

#include "model/passwordentry.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>
#endif

#ifndef Q_OS_WIN
namespace {

// While the terminal is quiet (no echo, no line input) a way out of the process must not leave it so: the state
// found before is restored at exit and by these signals, which are then passed on to what handled them before.
constexpr int restoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int restoringSignalCount = sizeof(restoringSignals) / sizeof(restoringSignals[0]);

struct QuietTerminal
{
    int fd = -1;
    termios original{};
    struct sigaction previous[restoringSignalCount]
    { };
    volatile sig_atomic_t handled[restoringSignalCount]{};
};

QuietTerminal quietTerminal;
volatile sig_atomic_t quietActive = 0;
volatile sig_atomic_t interruptedBySignal = 0;

void restorePreviousHandlers()
{
    for (int i = 0; i < restoringSignalCount; ++i) {
        if (quietTerminal.handled[i]) {
            sigaction(restoringSignals[i], &quietTerminal.previous[i], nullptr);
            quietTerminal.handled[i] = 0;
        }
    }
}

void restoreOriginalMode()
{
    if (quietActive) {
        tcsetattr(quietTerminal.fd, TCSANOW, &quietTerminal.original);
        quietActive = 0;
    }
}

// Only async-signal-safe calls: tcsetattr, sigaction, raise.
void restoreTerminalOnSignal(int signalNumber)
{
    const int savedErrno = errno;
    restoreOriginalMode();
    restorePreviousHandlers();
    interruptedBySignal = 1;
    // Blocked until this handler returns, then delivered to the disposition found before (by default: the end).
    raise(signalNumber);
    errno = savedErrno;
}

void restoreTerminalAtExit()
{
    restoreOriginalMode();
}

void installRestoringHandlers()
{
    for (int i = 0; i < restoringSignalCount; ++i) {
        struct sigaction current
        { };
        if (sigaction(restoringSignals[i], nullptr, &current) != 0)
            continue;
        // A signal the process ignores (nohup) stays ignored.
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action
        { };
        action.sa_handler = restoreTerminalOnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: a blocked read returns when a surviving handler ran
        if (sigaction(restoringSignals[i], &action, &quietTerminal.previous[i]) == 0)
            quietTerminal.handled[i] = 1;
    }
}

// Switches echo and line input off; signals (Ctrl-C) stay on. False when fd is no terminal.
bool enterQuietMode(int fd)
{
    termios mode{};
    if (tcgetattr(fd, &mode) != 0)
        return false;
    if (!quietActive) {
        static const bool exitHookRegistered = (std::atexit(restoreTerminalAtExit) == 0);
        Q_UNUSED(exitHookRegistered);
        quietTerminal.fd = fd;
        quietTerminal.original = mode;
        installRestoringHandlers();
        quietActive = 1;
    }
    mode.c_lflag &= ~tcflag_t(ECHO | ICANON);
    mode.c_lflag |= ISIG;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &mode) != 0) {
        restoreOriginalMode();
        restorePreviousHandlers();
        return false;
    }
    return true;
}

void leaveQuietMode()
{
    restoreOriginalMode();
    restorePreviousHandlers();
}

void switchOnEchoAndLineInput(int fd)
{
    termios mode{};
    if (tcgetattr(fd, &mode) != 0)
        return;
    mode.c_lflag |= tcflag_t(ECHO | ICANON);
    tcsetattr(fd, TCSANOW, &mode);
}

} // namespace
#endif

Console::Console(QObject* parent) : Console(stdin, stdout, parent)
{
}

Console::Console(std::FILE* input, std::FILE* output, QObject* parent)
    : QObject(parent),
      inputFile(input),
      in(input, QIODevice::ReadOnly),
      out(output, QIODevice::WriteOnly)
{
}

#ifdef Q_OS_WIN

void Console::setEcho(bool on)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    GetConsoleMode(input, &mode);
    const DWORD lineAndEcho = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
    mode = on ? (mode | lineAndEcho) : (mode & ~lineAndEcho);
    SetConsoleMode(input, mode);
}

void Console::readPassword()
{
    readFromTerminal();
}

// The console delivers UTF-16 code units; a read of none means there is no console to read from.
void Console::readFromTerminal()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    QString password;
    for (;;) {
        wchar_t unit = 0;
        DWORD unitsRead = 0;
        if (!ReadConsoleW(input, &unit, 1, &unitsRead, nullptr) || unitsRead == 0) {
            password.fill(QChar(0));
            readLineFromStream();
            return;
        }
        if (unit == L'\b') {
            password.chop(1);
            out << "\b \b";
        } else if (unit == L'\r' || unit == L'\n') {
            out << '\n';
            out.flush();
            emit readLineSuccess(password);
            password.fill(QChar(0));
            return;
        } else {
            password.append(QChar(static_cast<ushort>(unit)));
            out << '*';
        }
        out.flush();
    }
}

#else

void Console::setEcho(bool on)
{
    if (!on)
        enterQuietMode(STDIN_FILENO);
    else if (quietActive)
        leaveQuietMode();
    else
        switchOnEchoAndLineInput(STDIN_FILENO);
}

void Console::readPassword()
{
    if (enterQuietMode(fileno(inputFile)))
        readFromTerminal();
    else
        readLineFromStream();
}

void Console::readFromTerminal()
{
    const int fd = fileno(inputFile);
    interruptedBySignal = 0;
    PasswordEntry entry;
    QByteArray echo;
    for (;;) {
        char byte = 0;
        const ssize_t count = ::read(fd, &byte, 1);
        if (count < 0 && errno == EINTR && !interruptedBySignal)
            continue;
        // End of input (the terminal went away, or a signal that the process survived) before Enter.
        const PasswordEntry::Step step = count == 1 ? entry.feed(byte, echo) : PasswordEntry::Step::Cancelled;
        if (step == PasswordEntry::Step::Continue) {
            out << QString::fromLatin1(echo);
            out.flush();
            continue;
        }
        out << '\n';
        out.flush();
        leaveQuietMode();
        if (step == PasswordEntry::Step::Cancelled) {
            entry.clear();
            emit readLineCancel();
            return;
        }
        QString password = entry.text();
        entry.clear();
        emit readLineSuccess(password);
        password.fill(QChar(0));
        return;
    }
}

#endif

void Console::writeLine(const QString& text)
{
    out << text << '\n';
    out.flush();
}

// Standard input is no terminal: its next line is the password; with no line left there is none to give.
void Console::readLineFromStream()
{
    QString line = in.readLine();
    if (line.isNull()) {
        emit readLineCancel();
        return;
    }
    emit readLineSuccess(line);
    line.fill(QChar(0));
}
