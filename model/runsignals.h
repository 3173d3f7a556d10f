#pragma once

#include <QString>
#include <QtGlobal>

#include <csignal>
#include <cstddef>

// The signals of a run and the order of the handlers that take them, in one place.
//
// Two layers of handlers take a run's signals. A layer is installed after the ones before it and removed before
// them; what a layer does not finish itself it passes on to the layer before it:
//   1. Layer::Run, the run's handler (SignalHandler), from the start of the run to its end: each ending signal
//      records the end of the run (RunInterruption), SIGPIPE is ignored.
//   2. Layer::QuietTerminal, the quiet terminal's handler (Console), only while a password prompt has switched the
//      terminal's echo and line input off: an ending signal or SIGQUIT puts the terminal back, removes this layer
//      and raises the signal again for the layer before it (the run's handler, or without one the default
//      disposition, which ends the process).
// Were the terminal's layer installed first, the run's handler would take the signals from it and the terminal
// would stay quiet when the process ends.
class RunSignals
{
public:
    enum class Layer { Run = 0, QuietTerminal = 1 };

    RunSignals() = delete;

    // "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
    static QString name(int signalNumber);

#ifndef Q_OS_WIN
    // The signals that ask the run to end: Ctrl-C, a service stop, a closed terminal.
    static constexpr int ending[] = {SIGINT, SIGTERM, SIGHUP};
    // The signals a quiet terminal must not outlive: the ending ones and SIGQUIT (Ctrl-\), which ends the process.
    static constexpr int endingTheTerminal[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    // Ignored during the run: a closed output pipe does not end it (the log file keeps every message).
    static constexpr int ignoredByTheRun[] = {SIGPIPE};

    // One layer's handler on a list of signals, with what each signal had before it.
    class Handlers
    {
    public:
        template <std::size_t N> Handlers(Layer layer, const int (&signalList)[N]) : Handlers(layer, signalList, int(N))
        {
        }
        Handlers(const Handlers&) = delete;
        Handlers& operator=(const Handlers&) = delete;

        // Installs the handler (or SIG_IGN) on every signal of the list that the process does not ignore: a signal
        // the process was started to ignore (nohup, a background job) stays ignored. The layers after this one must
        // not be installed yet.
        void install(void (*handler)(int), int flags);
        // Puts back what each signal of the list had before install(). Async-signal-safe.
        void restore() noexcept;

    private:
        Handlers(Layer layer, const int* signalList, int count);

        static constexpr int maxSignals = 4;
        Layer layer;
        const int* signalList;
        int count;
        struct sigaction previous[maxSignals]
        { };
        volatile std::sig_atomic_t handled[maxSignals]{};
    };
#endif
};
