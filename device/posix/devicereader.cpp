/*
 * Runs one thread that waits on the device and on an eventfd, and passes what it reads to m_ahead,
 * which both threads share. start() ends an earlier run first, and stop() returns only once the
 * thread has finished. The caller keeps ownership of the device descriptor and must hold it open
 * until then.
 */
#include "devicereader.h"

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

DeviceReader::~DeviceReader() { stop(); }

bool DeviceReader::start(int fd, qint64 limit, qint64 piece, Notify notify)
{
    stop();
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        return false;
    // Comes before the thread is created, because run() uses m_ahead at once.
    m_ahead.begin(limit, std::move(notify));
    try {
        m_thread = std::thread([this, fd, piece] { run(fd, piece); });
    } catch (const std::system_error& e) {
        ::close(m_wake);
        m_wake = -1;
        m_ahead.end();
        // Set last, so that the cleanup calls above cannot overwrite the cause.
        errno = e.code().value();
        return false;
    }
    return true;
}

void DeviceReader::stop()
{
    if (!m_thread.joinable())
        return;
    // Two wakes are needed: requestStop() reaches a thread waiting for room, the eventfd one that
    // sleeps in ppoll().
    m_ahead.requestStop();
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    // Joined before the eventfd is closed, since the thread still polls that descriptor.
    m_thread.join();
    ::close(m_wake);
    m_wake = -1;
    m_ahead.end();
}

void DeviceReader::run(int fd, qint64 piece)
{
    pthread_setname_np(pthread_self(), "PortReader");
    std::vector<char> chunk(static_cast<size_t>(piece));
    for (;;) {
        const qint64 want = m_ahead.waitForRoom(piece);
        if (want <= 0)
            return;  // stopping
        pollfd p[2] = {{fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const auto left = m_ahead.tellWait();
        // A negative time means no limit, so ppoll() sleeps until an event. Otherwise 1500 ms
        // becomes 1 s and 500000000 ns.
        const bool holding = left.count() >= 0;
        timespec wait{};
        if (holding) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = time_t(ns / 1000000000);
            wait.tv_nsec = long(ns % 1000000000);
        }
        const int ready = ::ppoll(p, 2, holding ? &wait : nullptr, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            m_ahead.finish(errno);
            return;
        }
        if (p[1].revents)
            return;  // stopping
        // A wait that timed out comes here too, with no events set, and then starts the next
        // round.
        m_ahead.tick();
        if (!p[0].revents)
            continue;
        const ssize_t n = ::read(fd, chunk.data(), size_t(want));
        if (n > 0) {
            m_ahead.arrived(chunk.data(), n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // Hung up with nothing to read: no use waiting on it again.
            if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                m_ahead.finish(EIO);
                return;
            }
            continue;
        }
        m_ahead.finish(n == 0 ? 0 : errno);
        return;
    }
}

} // namespace comm
