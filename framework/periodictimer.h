// A timer on the thread's event loop whose ticks stay on a fixed grid of
// periods from its start, to the millisecond and below: the kernel keeps
// the grid, so a tick that is handled late does not move the next ones.
// A tick that comes when one or more periods have passed unhandled (the
// loop was busy) is one tick: the missed ones are dropped, never delivered
// in a burst. While the handler of a tick runs (a message box, say), the
// timer does not tick again.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QTimer;

namespace fw {

class PeriodicGrid;

class PeriodicTimer : public QObject {
    Q_OBJECT
public:
    explicit PeriodicTimer(std::function<void()> onTick, QObject* parent = nullptr);
    ~PeriodicTimer() override;

    // Starts, or restarts with a fresh countdown, with a period of `ms`
    // (at least 1).
    void start(int ms);
    void stop();
    bool isActive() const { return m_active; }
    int interval() const { return m_ms; }
    // Kept on the kernel's grid; false only where the kernel gave no timer
    // descriptor, and the loop's own precise timer stands in.
    bool onGrid() const { return m_grid != nullptr; }

private:
    void tick();

    std::function<void()> m_onTick;
    std::unique_ptr<PeriodicGrid> m_grid;
    QTimer* m_fallback = nullptr;
    int m_ms = 0;
    bool m_active = false;
    bool m_inTick = false;
};

} // namespace fw
