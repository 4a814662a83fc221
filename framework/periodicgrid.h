// The system's clock that keeps a periodic timer's grid: a kernel timer
// whose expirations are signalled on an object the event loop can watch
// (a timerfd on Linux, a waitable timer on Windows). Missed periods are
// signalled once.
#pragma once

#include <QObject>

#include <functional>

namespace fw {

class PeriodicGrid {
public:
    // `expired` runs on the loop's thread for each signal.
    PeriodicGrid(QObject* parent, std::function<void()> expired);
    ~PeriodicGrid();
    PeriodicGrid(const PeriodicGrid&) = delete;
    PeriodicGrid& operator=(const PeriodicGrid&) = delete;

    // False where the system gave no timer: the caller's own stands in.
    bool valid() const;
    // The first expiration a period from now; drops any pending one.
    void arm(int ms);
    void disarm();
    // Whether signals reach `expired` (off while a tick runs).
    void setWatching(bool on);
    // Takes the pending signal; false when there was none.
    bool consume();

private:
    struct Impl;
    Impl* d;
};

} // namespace fw
