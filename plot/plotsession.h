// The plot's data: received bytes queued on the receiving thread, parsed
// and stored on a worker of its own, so that the receive path pays only
// for a queued copy of its bytes; the window reads the store under its lock.
#pragma once

#include "lineparser.h"
#include "pointstore.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace plot {

class PlotSession : public QObject {
    Q_OBJECT
public:
    explicit PlotSession(QObject* parent = nullptr, qint64 capBytes = kDefaultCapBytes, int chunkRows = 65536);
    ~PlotSession() override;

    // Received bytes, stamped with the time now.
    void feed(const QByteArray& bytes);
    // The same with a given arrival time (microseconds since the session
    // started; never decreasing).
    void feedAt(const QByteArray& bytes, qint64 timeUs);
    // Microseconds since the session started, and its start on the wall clock.
    qint64 nowUs() const { return m_clock.nsecsElapsed() / 1000; }
    qint64 startMsSinceEpoch() const { return m_startEpochMs; }

    // Rules for the lines from now on; false, with the error, for a bad pattern.
    bool setRules(const ParseRules& rules, QString* error = nullptr);
    ParseRules rules() const;
    // Every point and count gone; what was queued is dropped.
    void clear();
    // Returns once the worker has taken in all that was fed.
    void drain();

    // Calls f(store, counts) with the store locked, on the calling thread.
    template <typename F>
    auto read(F&& f) const
    {
        std::lock_guard<std::mutex> lock(m_storeMutex);
        return f(m_store, m_counts);
    }
    // Grows whenever the store changes: the window repaints on a change.
    quint64 generation() const { return m_generation.load(std::memory_order_acquire); }

private:
    struct Arrival {
        QByteArray bytes;
        qint64 timeUs;
    };
    void run();

    PointStore m_store;
    ParseCounts m_counts;  // the parser's, as of the store's last change
    mutable std::mutex m_storeMutex;

    mutable std::mutex m_queueMutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Arrival> m_queue;
    bool m_busy = false;
    std::atomic<bool> m_stop{false};
    bool m_reset = false;
    bool m_newRules = false;
    ParseRules m_rules;
    quint64 m_epoch = 0;  // grows with each clear: work from before it is dropped

    std::atomic<quint64> m_generation{0};
    QElapsedTimer m_clock;
    qint64 m_startEpochMs = 0;
    std::thread m_worker;
};

} // namespace plot
