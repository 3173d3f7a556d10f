/*
 * Turns SIGINT, SIGTERM and SIGHUP, or on Windows the console control events, into a recorded run
 * interruption and an interrupted() signal on the event loop. The low-level handlers only record
 * the signal through RunInterruption and then wake the loop: on Unix by writing a byte to a
 * non-blocking pipe that a QSocketNotifier watches, and on Windows through a queued call.
 * takeSignalFromPipe then emits interrupted() unless exitCodeFor() has already reported the
 * interruption. The constructor installs the handlers and the destructor restores the previous
 * ones, and the low-level handlers reach the object through activeHandler.
 */
#include "engine/signalhandler.h"

#include "model/runinterruption.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <csignal>

#ifdef Q_OS_WIN
#include <QMetaObject>
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcSignalHandler, "tevnet.qvSynchronizer.app.signalhandler")

namespace {

SignalHandler* activeHandler = nullptr;

#ifdef Q_OS_WIN

BOOL WINAPI onConsoleControl(DWORD event)
{
    // Ctrl+C counts as SIGINT; every other console event (break, close, logoff, shutdown) counts
    // as SIGTERM.
    const int signalNumber = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    // When record answers true, the process ends at once with the interrupted code and never
    // returns to the loop.
    if (RunInterruption::record(signalNumber))
        ExitProcess(UINT(RunInterruption::exitCode(signalNumber)));
    QMetaObject::invokeMethod(activeHandler, "takeSignalFromPipe", Qt::QueuedConnection);
    // Returning TRUE marks the event as handled, so the default handler does not end the process.
    return TRUE;
}

#else

constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int endingSignalCount = sizeof(endingSignals) / sizeof(endingSignals[0]);

struct sigaction previousActions[endingSignalCount];
struct sigaction previousPipeAction;
int wakePipe[2] = {-1, -1};

// Only async-signal-safe calls: the byte wakes the event loop in case the run is waiting there.
void onEndingSignal(int signalNumber)
{
    // errno is saved and restored so that the interrupted code does not see the errno left by the
    // write.
    const int savedErrno = errno;
    if (RunInterruption::record(signalNumber))
        _exit(RunInterruption::exitCode(signalNumber));
    const char byte = char(signalNumber);
    const ssize_t written = ::write(wakePipe[1], &byte, 1);
    (void)written;
    errno = savedErrno;
}

bool makeWakePipe()
{
    if (::pipe(wakePipe) != 0)
        return false;
    // Close-on-exec keeps the pipe out of started programs. Non-blocking mode keeps the handler's
    // write from stalling on a full pipe and lets the read loop stop once the pipe is empty.
    for (int fd : wakePipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

#endif

} // namespace

SignalHandler::SignalHandler(QObject* parent) : QObject(parent)
{
    activeHandler = this;
    install();
}

SignalHandler::~SignalHandler()
{
    restore();
    activeHandler = nullptr;
}

#ifdef Q_OS_WIN

void SignalHandler::install()
{
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

void SignalHandler::restore()
{
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
}

void SignalHandler::takeSignalFromPipe()
{
    if (!reported && RunInterruption::isRequested())
        emit interrupted();
}

#else

void SignalHandler::install()
{
    struct sigaction ignore
    { };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // With SIGPIPE ignored, a write to a closed pipe or socket fails with an error instead of
    // ending the process.
    sigaction(SIGPIPE, &ignore, &previousPipeAction);

    // Without the pipe, signals are still recorded; only the event loop is not woken.
    if (makeWakePipe()) {
        notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &SignalHandler::takeSignalFromPipe);
    }
    struct sigaction action
    { };
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    // Blocking waits are restarted; the device waits look at the recorded signal several times a second.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < endingSignalCount; ++i) {
        sigaction(endingSignals[i], nullptr, &previousActions[i]);
        // A signal the process was started to ignore (nohup, a background job) stays ignored.
        if (!(previousActions[i].sa_flags & SA_SIGINFO) && previousActions[i].sa_handler == SIG_IGN)
            continue;
        sigaction(endingSignals[i], &action, nullptr);
    }
}

void SignalHandler::restore()
{
    for (int i = 0; i < endingSignalCount; ++i)
        sigaction(endingSignals[i], &previousActions[i], nullptr);
    sigaction(SIGPIPE, &previousPipeAction, nullptr);
    // The notifier is deleted before the pipe's ends are closed, so it never watches a closed
    // descriptor.
    delete notifier;
    notifier = nullptr;
    for (int& fd : wakePipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SignalHandler::takeSignalFromPipe()
{
    char bytes[16];
    // Every pending byte is drained so the notifier does not fire again for signals already seen;
    // several signals lead to a single check.
    while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
    if (!reported && RunInterruption::isRequested())
        emit interrupted();
}

#endif

int SignalHandler::exitCodeFor(int code)
{
    if (!RunInterruption::isRequested())
        return code;
    const int signalNumber = RunInterruption::signalNumber();
    // Only the first call logs the warning. Every call made while a request is recorded answers
    // the interrupted code instead of the code it was given.
    if (!reported) {
        reported = true;
        qCWarning(lcSignalHandler).noquote() << tr("The run was interrupted (%1).").arg(signalName(signalNumber));
    }
    return RunInterruption::exitCode(signalNumber);
}

QString SignalHandler::signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
#ifndef Q_OS_WIN
    case SIGHUP:
        return QStringLiteral("SIGHUP");
#endif
    // Any other number is shown as "signal" followed by the number.
    default:
        return QStringLiteral("signal %1").arg(signalNumber);
    }
}
