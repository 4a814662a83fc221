/*
 * Turns termination signals into a normal exit of the event loop: OnSignal() writes to a pipe,
 * whose notifier calls OnWake(). The pipe and notifier are set up before the handlers, so the
 * first signal already has somewhere to write.
 */
#include "signals.h"

#include "portdevice.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace app {

namespace {

int g_pipe[2] = {-1, -1};
int g_signal = 0;

void OnSignal(int sig)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    // A full pipe already holds a wake-up; nothing is lost by dropping this.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
    errno = saved;
}

void OnWake()
{
    unsigned char b[64];
    ssize_t n;
    // Empties the non-blocking pipe; if several signals are waiting, the first one read is kept.
    while ((n = ::read(g_pipe[0], b, sizeof b)) > 0) {
        if (!g_signal)
            g_signal = b[0];
    }
    if (!g_signal)
        return;
    comm::CloseAllDevices();
    QCoreApplication::exit(0);
}

} // namespace

void InstallTerminationSignals()
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, &OnWake);

    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

int TerminationSignal() { return g_signal; }

} // namespace app
