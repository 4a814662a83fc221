/*
 * Keeps the periodic grid on a Windows waitable timer that a QWinEventNotifier watches from the
 * event loop. The notifier's wait already uses up the signal, so its handler notes it in a flag,
 * and consume() reads and clears that flag. disarm() and setWatching() need the notifier, which
 * exists only when valid() is true.
 */
#include "periodicgrid.h"

#include <QWinEventNotifier>

#include <windows.h>

namespace fw {

// A synchronization timer: the wait that sees it signalled resets it, so
// periods that passed unwatched are one signal.
struct PeriodicGrid::Impl {
    HANDLE timer = nullptr;
    QWinEventNotifier* notifier = nullptr;
    bool pending = false;
};

PeriodicGrid::PeriodicGrid(QObject* parent, std::function<void()> expired) : d(new Impl)
{
#ifdef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
    d->timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
#endif
    if (!d->timer)  // systems before Windows 10 1803
        d->timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    if (!d->timer)
        return;
    d->notifier = new QWinEventNotifier(d->timer, parent);
    d->notifier->setEnabled(false);
    QObject::connect(d->notifier, &QWinEventNotifier::activated, parent, [this, expired] {
        // Set before the callback, because tick() begins with consume() and returns when the flag
        // is off.
        d->pending = true;
        expired();
    });
}

PeriodicGrid::~PeriodicGrid()
{
    // The notifier waits on the handle, so it goes before the handle is closed.
    delete d->notifier;
    if (d->timer)
        CloseHandle(d->timer);
    delete d;
}

bool PeriodicGrid::valid() const { return d->timer != nullptr; }

void PeriodicGrid::arm(int ms)
{
    LARGE_INTEGER due;
    // A negative due time counts from now: 20 ms gives -200000.
    due.QuadPart = -LONGLONG(ms) * 10000;  // relative, in 100 ns
    SetWaitableTimer(d->timer, &due, ms, nullptr, nullptr, FALSE);
    d->pending = false;
}

void PeriodicGrid::disarm()
{
    CancelWaitableTimer(d->timer);
    d->notifier->setEnabled(false);
    d->pending = false;
}

void PeriodicGrid::setWatching(bool on) { d->notifier->setEnabled(on); }

bool PeriodicGrid::consume()
{
    const bool was = d->pending;
    d->pending = false;
    return was;
}

} // namespace fw
