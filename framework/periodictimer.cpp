/*
 * Runs the callback on signals of the kernel grid, or of a QTimer when the grid is not valid. Both
 * paths meet in tick(), which refuses re-entry while the callback runs.
 */
#include "periodictimer.h"

#include "periodicgrid.h"

#include <QPointer>
#include <QTimer>

namespace fw {

PeriodicTimer::PeriodicTimer(std::function<void()> onTick, QObject* parent)
    : QObject(parent), m_onTick(std::move(onTick))
{
    auto grid = std::make_unique<PeriodicGrid>(this, [this] { tick(); });
    if (grid->valid()) {
        m_grid = std::move(grid);
    } else {
        // No timer to be had: ticks that drift a little beat no ticks.
        m_fallback = new QTimer(this);
        m_fallback->setTimerType(Qt::PreciseTimer);
        connect(m_fallback, &QTimer::timeout, this, &PeriodicTimer::tick);
    }
}

PeriodicTimer::~PeriodicTimer() = default;

void PeriodicTimer::start(int ms)
{
    m_ms = ms < 1 ? 1 : ms;
    m_active = true;
    if (m_fallback) {
        m_fallback->start(m_ms);
        return;
    }
    m_grid->arm(m_ms);
    // On a restart from within the callback the grid stays unwatched; tick() resumes watching once
    // the callback returns.
    if (!m_inTick)
        m_grid->setWatching(true);
}

void PeriodicTimer::stop()
{
    m_active = false;
    if (m_fallback) {
        m_fallback->stop();
        return;
    }
    m_grid->disarm();
}

void PeriodicTimer::tick()
{
    // A signal that a restart or stop has dropped leaves nothing to consume.
    if (m_grid && !m_grid->consume())
        return;
    if (!m_active || m_inTick)
        return;
    // The callback may delete this timer; after that no member may be touched.
    QPointer<PeriodicTimer> alive(this);
    m_inTick = true;
    if (m_grid)
        m_grid->setWatching(false);
    m_onTick();
    if (!alive)
        return;
    m_inTick = false;
    if (m_active && m_grid)
        m_grid->setWatching(true);
}

} // namespace fw
