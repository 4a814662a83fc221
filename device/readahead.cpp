/*
 * Passes bytes from a reading thread to a taker through one bounded buffer, and limits how often
 * the taker is woken. The lock guards the buffer, its read offset and the flags both sides use,
 * while the timing of a held telling belongs to the reading thread and needs no lock. After a
 * telling, m_notified suppresses further ones until the taker calls acknowledge(). begin() must
 * run before the thread starts and end() after it was joined, because m_notify is used without the
 * lock.
 */
#include "readahead.h"

#include <algorithm>
#include <atomic>

namespace comm {

namespace {

std::atomic<ReaderClock> g_clock{nullptr};

} // namespace

void SetReaderClock(ReaderClock now) { g_clock.store(now); }

std::chrono::steady_clock::time_point ReaderNow()
{
    // The pointer is atomic because a reading thread may load it while another thread sets it;
    // null selects the steady clock.
    const ReaderClock now = g_clock.load(std::memory_order_relaxed);
    return now ? now() : std::chrono::steady_clock::now();
}

void ReadAhead::begin(qint64 limit, Notify notify)
{
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_end = -1;
        m_notified = false;
        m_stopping = false;
        m_limit = limit;
    }
    m_notify = std::move(notify);
    // Dating the last telling a full gap back makes the first arrival count as following a quiet
    // spell, so it is told at once.
    m_lastTell = ReaderNow() - kStreamGap;
    m_holding = false;
}

void ReadAhead::requestStop()
{
    {
        // Set under the lock, so that a reader between testing its condition and going to sleep
        // cannot miss the wake.
        std::lock_guard<std::mutex> l(m_lock);
        m_stopping = true;
    }
    m_room.notify_all();
}

void ReadAhead::end() { m_notify = nullptr; }

qint64 ReadAhead::waitForRoom(qint64 piece)
{
    std::unique_lock<std::mutex> l(m_lock);
    m_room.wait(l, [&] { return m_stopping || m_buf.size() - m_pos < m_limit; });
    if (m_stopping)
        return 0;
    // Cut to the free room, so the buffer does not pass the bound: with a limit of 65536, 65000
    // waiting and a piece of 4096, the read may bring 536.
    return qMin(piece, m_limit - (m_buf.size() - m_pos));
}

bool ReadAhead::stopping() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_stopping;
}

void ReadAhead::tell()
{
    m_holding = false;
    m_lastTell = ReaderNow();
    m_notify();
}

ReadAhead::Clock::duration ReadAhead::tellWait() const
{
    if (!m_holding)
        return Clock::duration(-1);
    return std::max(Clock::duration::zero(), m_tellBy - ReaderNow());
}

void ReadAhead::tick()
{
    if (!m_holding || ReaderNow() < m_tellBy)
        return;
    m_holding = false;
    bool untold = false;
    {
        std::lock_guard<std::mutex> l(m_lock);
        untold = !m_notified;
        // Marked before telling and under the lock, so an acknowledge() made from within the
        // callback is not overwritten. The callback runs unlocked because the mutex is not
        // recursive.
        m_notified = true;
    }
    if (untold)
        tell();
}

void ReadAhead::arrived(const char* data, qint64 n)
{
    if (n <= 0)
        return;
    bool tellNow = false;
    {
        std::lock_guard<std::mutex> l(m_lock);
        // With 10000 bytes buffered and 6000 of them taken, the remaining 4000 move to the front.
        if (m_pos > 0 && m_pos >= m_buf.size() / 2) {
            // Moves at most what stays: a byte is moved about once.
            m_buf.remove(0, m_pos);
            m_pos = 0;
        }
        m_buf.append(data, qsizetype(n));
        if (!m_notified) {
            // Never held back up to the bound: beyond it nothing is read,
            // and nothing would come to end the wait.
            const bool streaming = !m_prompt && (m_holding || ReaderNow() - m_lastTell < kStreamGap);
            tellNow = !streaming || m_buf.size() - m_pos >= qMin(kTellBytes, m_limit);
            if (tellNow) {
                m_notified = true;
            } else if (!m_holding) {
                m_holding = true;
                m_tellBy = ReaderNow() + kTellWait;
            }
        }
    }
    if (tellNow)
        tell();
}

void ReadAhead::finish(int error)
{
    bool untold = false;
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_end = error;
        // If a telling is still unacknowledged, it stands for the end as well, and the taker finds
        // it through endError().
        untold = !m_notified;
        m_notified = true;
    }
    if (untold)
        m_notify();
}

void ReadAhead::setPrompt(bool on)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_prompt = on;
}

bool ReadAhead::prompt() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_prompt;
}

void ReadAhead::acknowledge()
{
    // Belongs before take(): bytes arriving between a take() and a later acknowledge() would go
    // untold until the next arrival.
    std::lock_guard<std::mutex> l(m_lock);
    m_notified = false;
}

qint64 ReadAhead::available() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_buf.size() - m_pos;
}

QByteArray ReadAhead::take(qint64 max)
{
    QByteArray out;
    bool wasFull = false;
    {
        std::lock_guard<std::mutex> l(m_lock);
        const qint64 held = m_buf.size() - m_pos;
        const qint64 n = qMin(max, held);
        if (n <= 0)
            return out;
        // The reader sleeps only when the buffer is at its bound, so a wake is needed only if it
        // was full before this take.
        wasFull = held >= m_limit;
        if (n == held && m_pos == 0) {
            // Taking everything from an unshifted buffer hands over its storage without copying.
            out.swap(m_buf);
        } else {
            out = QByteArray(m_buf.constData() + m_pos, qsizetype(n));
            m_pos += qsizetype(n);
        }
        if (m_pos == m_buf.size()) {
            m_buf.resize(0);
            m_pos = 0;
        }
    }
    if (wasFull)
        m_room.notify_one();
    return out;
}

void ReadAhead::clear()
{
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_buf.clear();
        m_pos = 0;
    }
    m_room.notify_one();
}

int ReadAhead::endError() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_end;
}

} // namespace comm
