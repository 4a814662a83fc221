#include "periodictimer.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace fw {

PeriodicTimer::PeriodicTimer(std::function<void()> onTick, QObject* parent)
    : QObject(parent), m_onTick(std::move(onTick))
{
    m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        m_notifier->setEnabled(false);
        connect(m_notifier, &QSocketNotifier::activated, this, &PeriodicTimer::tick);
    } else {
        // Out of descriptors: ticks that drift a little beat no ticks.
        m_fallback = new QTimer(this);
        m_fallback->setTimerType(Qt::PreciseTimer);
        connect(m_fallback, &QTimer::timeout, this, &PeriodicTimer::tick);
    }
}

PeriodicTimer::~PeriodicTimer()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void PeriodicTimer::start(int ms)
{
    m_ms = ms < 1 ? 1 : ms;
    m_active = true;
    if (m_fallback) {
        m_fallback->start(m_ms);
        return;
    }
    timespec period{};
    period.tv_sec = m_ms / 1000;
    period.tv_nsec = long(m_ms % 1000) * 1000000L;
    const itimerspec spec{period, period};  // first tick a period from now
    ::timerfd_settime(m_fd, 0, &spec, nullptr);
    // Expirations of the earlier countdown are not ticks of this one.
    uint64_t stale = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_fd, &stale, sizeof stale);
    if (!m_inTick)
        m_notifier->setEnabled(true);
}

void PeriodicTimer::stop()
{
    m_active = false;
    if (m_fallback) {
        m_fallback->stop();
        return;
    }
    const itimerspec off{};
    ::timerfd_settime(m_fd, 0, &off, nullptr);
    m_notifier->setEnabled(false);
}

void PeriodicTimer::tick()
{
    // However many periods have passed since the last tick, this is one.
    uint64_t expirations = 0;
    if (m_fd >= 0 && ::read(m_fd, &expirations, sizeof expirations) != ssize_t(sizeof expirations))
        return;
    if (!m_active || m_inTick)
        return;
    QPointer<PeriodicTimer> alive(this);
    m_inTick = true;
    if (m_notifier)
        m_notifier->setEnabled(false);
    m_onTick();
    if (!alive)
        return;
    m_inTick = false;
    if (m_active && m_notifier)
        m_notifier->setEnabled(true);
}

} // namespace fw
