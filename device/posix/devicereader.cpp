#include "devicereader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace comm {

namespace {

std::atomic<ReaderClock> g_clock{nullptr};

std::chrono::steady_clock::time_point Now()
{
    const ReaderClock now = g_clock.load(std::memory_order_relaxed);
    return now ? now() : std::chrono::steady_clock::now();
}

} // namespace

void SetReaderClock(ReaderClock now) { g_clock.store(now); }

DeviceReader::~DeviceReader() { stop(); }

bool DeviceReader::start(int fd, qint64 limit, qint64 piece, Notify notify)
{
    stop();
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        return false;
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_end = -1;
        m_notified = false;
        m_stopping = false;
        m_limit = limit;
    }
    m_notify = std::move(notify);
    try {
        m_thread = std::thread([this, fd, piece] { run(fd, piece); });
    } catch (const std::system_error& e) {
        ::close(m_wake);
        m_wake = -1;
        m_notify = nullptr;
        errno = e.code().value();
        return false;
    }
    return true;
}

void DeviceReader::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_stopping = true;
    }
    m_room.notify_all();
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    m_thread.join();
    ::close(m_wake);
    m_wake = -1;
    m_notify = nullptr;
}

void DeviceReader::setPrompt(bool on)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_prompt = on;
}

bool DeviceReader::prompt() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_prompt;
}

void DeviceReader::acknowledge()
{
    std::lock_guard<std::mutex> l(m_lock);
    m_notified = false;
}

qint64 DeviceReader::available() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_buf.size() - m_pos;
}

QByteArray DeviceReader::take(qint64 max)
{
    QByteArray out;
    bool wasFull = false;
    {
        std::lock_guard<std::mutex> l(m_lock);
        const qint64 held = m_buf.size() - m_pos;
        const qint64 n = qMin(max, held);
        if (n <= 0)
            return out;
        wasFull = held >= m_limit;
        if (n == held && m_pos == 0) {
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

void DeviceReader::clear()
{
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_buf.clear();
        m_pos = 0;
    }
    m_room.notify_one();
}

int DeviceReader::endError() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_end;
}

void DeviceReader::run(int fd, qint64 piece)
{
    using Clock = std::chrono::steady_clock;
    pthread_setname_np(pthread_self(), "PortReader");
    std::vector<char> chunk(static_cast<size_t>(piece));
    // While bytes stream in, telling the taker of every piece the tty hands
    // over (4 KiB) costs both threads a wake each time: the telling waits a
    // little for more. The first bytes after a quiet spell are told at once.
    Clock::time_point lastTell = Now() - kStreamGap;
    Clock::time_point tellBy{};
    bool holding = false;
    auto tell = [&] {
        holding = false;
        lastTell = Now();
        m_notify();
    };
    for (;;) {
        qint64 want = 0;
        {
            std::unique_lock<std::mutex> l(m_lock);
            m_room.wait(l, [&] { return m_stopping || m_buf.size() - m_pos < m_limit; });
            if (m_stopping)
                return;
            want = qMin(piece, m_limit - (m_buf.size() - m_pos));
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        timespec wait{};
        if (holding) {
            const auto left = std::max(Clock::duration::zero(), tellBy - Now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = time_t(ns / 1000000000);
            wait.tv_nsec = long(ns % 1000000000);
        }
        const int ready = ::ppoll(p, 2, holding ? &wait : nullptr, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            finish(errno);
            return;
        }
        if (p[1].revents)
            return;  // stopping
        if (holding && Now() >= tellBy) {
            holding = false;
            bool untold = false;
            {
                std::lock_guard<std::mutex> l(m_lock);
                untold = !m_notified;
                m_notified = true;
            }
            if (untold)
                tell();
        }
        if (!p[0].revents)
            continue;
        const ssize_t n = ::read(fd, chunk.data(), size_t(want));
        if (n > 0) {
            bool tellNow = false;
            {
                std::lock_guard<std::mutex> l(m_lock);
                if (m_pos > 0 && m_pos >= m_buf.size() / 2) {
                    // Moves at most what stays: a byte is moved about once.
                    m_buf.remove(0, m_pos);
                    m_pos = 0;
                }
                m_buf.append(chunk.data(), qsizetype(n));
                if (!m_notified) {
                    // Never held back up to the bound: beyond it nothing is
                    // read, and nothing would come to end the wait.
                    const bool streaming = !m_prompt && (holding || Now() - lastTell < kStreamGap);
                    tellNow = !streaming || m_buf.size() - m_pos >= qMin(kTellBytes, m_limit);
                    if (tellNow) {
                        m_notified = true;
                    } else if (!holding) {
                        holding = true;
                        tellBy = Now() + kTellWait;
                    }
                }
            }
            if (tellNow)
                tell();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // Hung up with nothing to read: no use waiting on it again.
            if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                finish(EIO);
                return;
            }
            continue;
        }
        finish(n == 0 ? 0 : errno);
        return;
    }
}

void DeviceReader::finish(int error)
{
    bool tell = false;
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_end = error;
        tell = !m_notified;
        m_notified = true;
    }
    if (tell)
        m_notify();
}

} // namespace comm
