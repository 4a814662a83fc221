// Windows has no termination signals: the console's Ctrl+C, Ctrl+Break
// and close (and a logoff or shutdown) come to a handler on a thread of
// their own; the work is queued to the event loop as on Linux.
#include "signals.h"

#include "portdevice.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <csignal>
#include <windows.h>

namespace app {

namespace {

std::atomic<int> g_signal{0};

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    const int sig = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    int none = 0;
    if (!g_signal.compare_exchange_strong(none, sig))
        return TRUE;
    auto end = [] {
        comm::CloseAllDevices();
        QCoreApplication::exit(0);
    };
    // After a close, logoff or shutdown the process ends as soon as this
    // returns: the ports are closed first. Ctrl+C need not wait.
    QMetaObject::invokeMethod(QCoreApplication::instance(), end,
                              sig == SIGINT ? Qt::QueuedConnection : Qt::BlockingQueuedConnection);
    return TRUE;
}

} // namespace

void InstallTerminationSignals() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

int TerminationSignal() { return g_signal.load(); }

} // namespace app
