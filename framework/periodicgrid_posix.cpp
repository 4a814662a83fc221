#include "periodicgrid.h"

#include <QSocketNotifier>

#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace fw {

struct PeriodicGrid::Impl {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
};

PeriodicGrid::PeriodicGrid(QObject* parent, std::function<void()> expired) : d(new Impl)
{
    d->fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (d->fd < 0)
        return;
    d->notifier = new QSocketNotifier(d->fd, QSocketNotifier::Read, parent);
    d->notifier->setEnabled(false);
    QObject::connect(d->notifier, &QSocketNotifier::activated, parent, [expired] { expired(); });
}

PeriodicGrid::~PeriodicGrid()
{
    delete d->notifier;
    if (d->fd >= 0)
        ::close(d->fd);
    delete d;
}

bool PeriodicGrid::valid() const { return d->fd >= 0; }

void PeriodicGrid::arm(int ms)
{
    timespec period{};
    period.tv_sec = ms / 1000;
    period.tv_nsec = long(ms % 1000) * 1000000L;
    const itimerspec spec{period, period};  // first tick a period from now
    ::timerfd_settime(d->fd, 0, &spec, nullptr);
    // Expirations of the earlier countdown are not ticks of this one.
    consume();
}

void PeriodicGrid::disarm()
{
    const itimerspec off{};
    ::timerfd_settime(d->fd, 0, &off, nullptr);
    d->notifier->setEnabled(false);
}

void PeriodicGrid::setWatching(bool on) { d->notifier->setEnabled(on); }

bool PeriodicGrid::consume()
{
    // However many periods have passed since the last read, this is one.
    uint64_t expirations = 0;
    return ::read(d->fd, &expirations, sizeof expirations) == ssize_t(sizeof expirations);
}

} // namespace fw
