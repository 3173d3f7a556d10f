/*
 * Gives signals readable names for messages. On POSIX, it installs and restores one layer's
 * sigaction handlers and counts how many signals each layer currently holds. A debug assertion
 * uses these counts to catch a layer installed while a later layer is already in place.
 */
#include "model/runsignals.h"

namespace {

#ifndef Q_OS_WIN
// The count comes from the last enum value, so any layer added after QuietTerminal must change
// this line.
constexpr int layerCount = int(RunSignals::Layer::QuietTerminal) + 1;
// How many signals each layer has taken, for the order of the layers.
volatile std::sig_atomic_t installedPerLayer[layerCount]{};

bool laterLayerInstalled(RunSignals::Layer layer)
{
    // Only layers after the given one are checked; earlier layers may be installed.
    for (int later = int(layer) + 1; later < layerCount; ++later) {
        if (installedPerLayer[later] > 0)
            return true;
    }
    return false;
}
#endif

} // namespace

QString RunSignals::name(int signalNumber)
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
    default:
        // Any other signal, such as SIGQUIT, is named by its number.
        return QStringLiteral("signal %1").arg(signalNumber);
    }
}

#ifndef Q_OS_WIN

RunSignals::Handlers::Handlers(Layer layer, const int* signalList, int count)
    : layer(layer),
      signalList(signalList),
      count(count)
{
    // The previous and handled arrays have room for only maxSignals signals.
    Q_ASSERT(count <= maxSignals);
}

void RunSignals::Handlers::install(void (*handler)(int), int flags)
{
    Q_ASSERT_X(!laterLayerInstalled(layer), "RunSignals::Handlers::install",
               "a layer of signal handlers goes in before the layers after it");
    struct sigaction action
    { };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    for (int i = 0; i < count; ++i) {
        struct sigaction current
        { };
        // A signal this object already handles is skipped, so a second install cannot overwrite
        // the saved disposition with its own handler. A signal whose disposition cannot be read is
        // skipped too.
        if (handled[i] || sigaction(signalList[i], nullptr, &current) != 0)
            continue;
        // sa_handler is only meaningful without SA_SIGINFO; a signal that is ignored that way
        // stays ignored.
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
            continue;
        // The previous disposition is saved for restore, and the layer is counted only when
        // installation succeeds.
        if (sigaction(signalList[i], &action, &previous[i]) == 0) {
            handled[i] = 1;
            installedPerLayer[int(layer)] = installedPerLayer[int(layer)] + 1;
        }
    }
}

void RunSignals::Handlers::restore() noexcept
{
    for (int i = 0; i < count; ++i) {
        if (handled[i]) {
            // The handled flag is cleared, so a second restore changes nothing.
            sigaction(signalList[i], &previous[i], nullptr);
            handled[i] = 0;
            installedPerLayer[int(layer)] = installedPerLayer[int(layer)] - 1;
        }
    }
}

#endif
