/*
 * Sets up the run's signal handling. On POSIX, the ending signals reach a handler that records the
 * signal and writes a byte to a non-blocking pipe. A QSocketNotifier watches the pipe's read end,
 * so the event loop wakes and emits interrupted(). SIGPIPE is ignored. On Windows, a console
 * control handler records the signal and queues takeSignalFromPipe. On either platform, a second
 * signal ends the process at once. exitCodeFor turns a recorded signal into the exit code and
 * warns once.
 */
#include "model/signalhandler.h"

#include "model/runinterruption.h"
#include "model/runsignals.h"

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

// The constructor sets this and the destructor clears it; the Windows handler uses it to queue the
// slot.
SignalHandler* activeHandler = nullptr;

#ifdef Q_OS_WIN

BOOL WINAPI onConsoleControl(DWORD event)
{
    // Every console event other than Ctrl-C (break, close, logoff, shutdown) counts as SIGTERM.
    const int signalNumber = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    if (RunInterruption::record(signalNumber))
        ExitProcess(UINT(RunInterruption::exitCode(signalNumber)));
    // The console handler runs on a thread of its own, so the slot is queued to run on the handler
    // object's thread.
    QMetaObject::invokeMethod(activeHandler, "takeSignalFromPipe", Qt::QueuedConnection);
    // Returning TRUE marks the event as handled, so the default handling, which ends the process,
    // does not run.
    return TRUE;
}

#else

// The run's layer of signal handlers (RunSignals): installed first, so the quiet terminal's goes above it.
RunSignals::Handlers endingHandlers(RunSignals::Layer::Run, RunSignals::ending);
// These objects are file-scope globals so that the signal handler and the wake pipe can reach them
// without an instance.
RunSignals::Handlers ignoredHandlers(RunSignals::Layer::Run, RunSignals::ignoredByTheRun);
int wakePipe[2] = {-1, -1};

// Only async-signal-safe calls: the byte wakes the event loop in case the run is waiting there.
void onEndingSignal(int signalNumber)
{
    // errno is saved and restored because write may change it under the interrupted code.
    const int savedErrno = errno;
    if (RunInterruption::record(signalNumber))
        _exit(RunInterruption::exitCode(signalNumber));
    // The byte's value does not matter, because the slot drains and discards it.
    const char byte = char(signalNumber);
    const ssize_t written = ::write(wakePipe[1], &byte, 1);
    (void)written;
    errno = savedErrno;
}

bool makeWakePipe()
{
    // Without a pipe, no notifier is made, but the check points still see the recorded signal.
    if (::pipe(wakePipe) != 0)
        return false;
    // Non-blocking ends keep the handler's write from blocking and let the drain loop stop on an
    // empty pipe. FD_CLOEXEC keeps the ends out of child processes.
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
    // Installing here makes the run's layer go in before anything else of the run, as RunSignals
    // requires.
    install();
}

SignalHandler::~SignalHandler()
{
    // Handlers are removed before the pipe is closed, so no signal handler writes to a closed or
    // reused descriptor.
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
    // SIGPIPE is ignored first. The pipe is made before the ending handlers are installed, so the
    // first ending signal already has a pipe to write to.
    ignoredHandlers.install(SIG_IGN, 0);
    if (makeWakePipe()) {
        notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &SignalHandler::takeSignalFromPipe);
    }
    // Blocking waits are restarted; the device waits look at the recorded signal several times a second.
    endingHandlers.install(onEndingSignal, SA_RESTART);
}

void SignalHandler::restore()
{
    endingHandlers.restore();
    ignoredHandlers.restore();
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
    // The pipe is drained until read fails with EAGAIN, so one wake-up does not leave bytes that
    // fire the notifier again.
    while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
    // Once exitCodeFor has reported the end, no further interrupted() is emitted.
    if (!reported && RunInterruption::isRequested())
        emit interrupted();
}

#endif

int SignalHandler::exitCodeFor(int code)
{
    if (!RunInterruption::isRequested())
        return code;
    const int signalNumber = RunInterruption::signalNumber();
    if (!reported) {
        // Only the first call after a signal logs the warning; later calls just return the code.
        reported = true;
        qCWarning(lcSignalHandler).noquote() << tr("The run was interrupted (%1).").arg(RunSignals::name(signalNumber));
    }
    return RunInterruption::exitCode(signalNumber);
}
