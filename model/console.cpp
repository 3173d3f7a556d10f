#include "model/console.h"

#include "model/passwordentry.h"
#include "model/runinterruption.h"
#include "model/runsignals.h"

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// How often a wait for the next key or line looks whether a signal asked the run to end: the wait itself is
// woken by the signal, this only covers a signal that came just before the wait began.
constexpr int signalCheckIntervalMs = 100;

} // namespace

#ifndef Q_OS_WIN
namespace {

// While the terminal is quiet (no echo, no line input) a way out of the process must not leave it so: the state
// found before is restored at exit and by the signals that end the terminal, which are then passed on to what
// handled them before. These handlers are the quiet terminal's layer (RunSignals::Layer::QuietTerminal), above the
// run's handlers.
struct QuietTerminal
{
    int fd = -1;
    termios original{};
};

QuietTerminal quietTerminal;
RunSignals::Handlers restoringHandlers(RunSignals::Layer::QuietTerminal, RunSignals::endingTheTerminal);
volatile sig_atomic_t quietActive = 0;
volatile sig_atomic_t interruptedBySignal = 0;

void restorePreviousHandlers()
{
    restoringHandlers.restore();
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
    // No SA_RESTART: a blocked read returns when a surviving handler ran.
    restoringHandlers.install(restoreTerminalOnSignal, 0);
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

bool endRequested()
{
    return interruptedBySignal || RunInterruption::isRequested();
}

// Until fd has something to read (input, its end or an error, which the read then reports). False as soon as a
// signal asked for the end: whatever arrives after it is not read.
bool waitForInput(int fd)
{
    for (;;) {
        if (endRequested())
            return false;
        pollfd input{fd, POLLIN, 0};
        const int ready = ::poll(&input, 1, signalCheckIntervalMs);
        if (endRequested())
            return false;
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
    }
}

} // namespace
#endif

Console::Console(QObject* parent) : Console(stdin, stdout, parent)
{
}

Console::Console(std::FILE* input, std::FILE* output, QObject* parent)
    : QObject(parent),
      inputFile(input),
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
        // The console is signalled when it holds input; meanwhile a Ctrl-C or a close recorded by the run's handler
        // ends the prompt.
        while (GetFileType(input) == FILE_TYPE_CHAR && WaitForSingleObject(input, signalCheckIntervalMs) == WAIT_TIMEOUT
               && !RunInterruption::isRequested()) {
        }
        if (RunInterruption::isRequested()) {
            password.fill(QChar(0));
            out << '\n';
            out.flush();
            emit readLineCancel();
            return;
        }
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
        const ssize_t count = waitForInput(fd) ? ::read(fd, &byte, 1) : -1;
        if (count < 0 && errno == EINTR && !endRequested())
            continue;
        // End of input (the terminal went away) or a signal before Enter; a key that came with the signal is not
        // taken.
        const PasswordEntry::Step step =
            count == 1 && !endRequested() ? entry.feed(byte, echo) : PasswordEntry::Step::Cancelled;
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

// Standard input is no terminal: its next line is the password; with no line left there is none to give. The line
// is read byte by byte, so that nothing after it is taken from the input, and the wait ends at once when a signal
// asks for the end of the run: a line that arrives after the signal is never used.
void Console::readLineFromStream()
{
    QByteArray line;
    bool ended = false;
    for (;;) {
        char byte = 0;
        const int count = readInputByte(&byte);
        if (count < 0) {
            line.fill('\0');
            emit readLineCancel();
            return;
        }
        if (count == 0) {
            ended = true;
            break;
        }
        if (byte == '\n')
            break;
        line.append(byte);
    }
    if (ended && line.isEmpty()) {
        emit readLineCancel();
        return;
    }
    if (line.endsWith('\r'))
        line.chop(1);
    QString text = QString::fromLocal8Bit(line);
    line.fill('\0');
    if (text.isNull())
        text = QLatin1String("");
    emit readLineSuccess(text);
    text.fill(QChar(0));
}

#ifdef Q_OS_WIN

// A pipe says how much it holds; a console is signalled while it holds input; a file never makes anyone wait.
int Console::readInputByte(char* byte)
{
    const HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(inputFile)));
    const DWORD type = GetFileType(input);
    for (;;) {
        if (RunInterruption::isRequested())
            return -1;
        if (type == FILE_TYPE_PIPE) {
            DWORD available = 0;
            if (PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) && available == 0) {
                Sleep(signalCheckIntervalMs);
                continue;
            }
        } else if (type == FILE_TYPE_CHAR && WaitForSingleObject(input, signalCheckIntervalMs) == WAIT_TIMEOUT) {
            continue;
        }
        break;
    }
    DWORD read = 0;
    if (!ReadFile(input, byte, 1, &read, nullptr))
        return 0;
    return RunInterruption::isRequested() ? -1 : int(read);
}

#else

int Console::readInputByte(char* byte)
{
    const int fd = fileno(inputFile);
    for (;;) {
        if (!waitForInput(fd))
            return -1;
        const ssize_t count = ::read(fd, byte, 1);
        if (endRequested())
            return -1;
        if (count >= 0)
            return int(count);
        if (errno != EINTR && errno != EAGAIN)
            return 0;
    }
}

#endif
