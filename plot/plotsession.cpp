/*
 * Carries received bytes from the feeding thread to a worker that parses them and appends rows to
 * the store. Feeding, new rules and clearing only leave work or flags under the queue lock and
 * wake the worker, which takes all of it at once in run(). The store has a lock of its own, so a
 * long read holds up the worker but not the feeding.
 */
#include "plotsession.h"

#include <QDateTime>

namespace plot {

PlotSession::PlotSession(QObject* parent, qint64 capBytes, int chunkRows)
    : QObject(parent), m_store(capBytes, chunkRows)
{
    m_clock.start();
    m_startEpochMs = QDateTime::currentMSecsSinceEpoch();
    // Started last: the thread uses the queue, the store and the flags at once.
    m_worker = std::thread([this] { run(); });
}

PlotSession::~PlotSession()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_worker.join();
}

void PlotSession::feed(const QByteArray& bytes) { feedAt(bytes, nowUs()); }

void PlotSession::feedAt(const QByteArray& bytes, qint64 timeUs)
{
    if (bytes.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.push_back({bytes, timeUs});
    }
    m_wake.notify_one();
}

bool PlotSession::setRules(const ParseRules& rules, QString* error)
{
    // Checked here, so that the caller hears of a bad pattern at once.
    LineParser check;
    if (!check.setRules(rules, error))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_rules = rules;
        m_newRules = true;
    }
    m_wake.notify_one();
    return true;
}

ParseRules PlotSession::rules() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_rules;
}

// The two locks are taken one after the other, never nested: run() takes the store's and then the
// queue's, so nesting them here in the opposite order could deadlock.
void PlotSession::clear()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.clear();
        m_reset = true;
        ++m_epoch;
    }
    {
        std::lock_guard<std::mutex> lock(m_storeMutex);
        m_store.clear();
        m_counts = ParseCounts();
    }
    m_generation.fetch_add(1, std::memory_order_release);
    m_wake.notify_one();
}

void PlotSession::drain()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    // An empty queue is not enough, since the worker swaps the whole queue out before parsing it;
    // m_busy covers that batch.
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy && !m_reset && !m_newRules; });
}

void PlotSession::run()
{
    LineParser parser;
    std::vector<Row> rows;
    std::deque<Arrival> work;
    for (;;) {
        quint64 epoch = 0;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            m_busy = false;
            m_idle.notify_all();
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty() || m_reset || m_newRules; });
            if (m_stop)
                return;
            if (m_reset) {
                parser.reset();
                m_reset = false;
            }
            if (m_newRules) {
                parser.setRules(m_rules);
                m_newRules = false;
            }
            work.swap(m_queue);
            epoch = m_epoch;
            m_busy = true;
        }
        for (const Arrival& a : work) {
            // A window closing does not wait for a backlog.
            if (m_stop)
                return;
            rows.clear();
            parser.feed(a.bytes.constData(), a.bytes.size(), rows);
            std::lock_guard<std::mutex> lock(m_storeMutex);
            {
                // A clear since this work was taken: it is dropped.
                std::lock_guard<std::mutex> q(m_queueMutex);
                // Tested with the store locked: a clear that comes after the test waits for that
                // lock and then wipes these rows. On a break m_reset is still set, so the next
                // pass resets the parser, which has already read the stale bytes.
                if (epoch != m_epoch)
                    break;
            }
            m_store.setSeriesNames(parser.seriesNames());
            const int series = int(parser.seriesNames().size());
            for (const Row& r : rows)
                m_store.append(r, series, a.timeUs);
            m_counts = parser.counts();
        }
        work.clear();
        m_generation.fetch_add(1, std::memory_order_release);
    }
}

} // namespace plot
