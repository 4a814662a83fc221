// Reads a device on a thread of its own, ahead of the one that takes the
// bytes, up to a bound (readahead.h holds the bound and the tellings).
// POSIX only: the thread polls the descriptor and an eventfd that ends
// its wait; it knows no window.
#pragma once

#include "readahead.h"

#include <QByteArray>

#include <functional>
#include <limits>
#include <thread>

namespace comm {

class DeviceReader {
public:
    // Called on the reading thread when bytes are there to take or the
    // device ended, once until acknowledge().
    using Notify = std::function<void()>;

    DeviceReader() = default;
    ~DeviceReader();  // stops
    DeviceReader(const DeviceReader&) = delete;
    DeviceReader& operator=(const DeviceReader&) = delete;

    // Reads `fd` (non-blocking) until stop() or its end, `piece` at a
    // time, while fewer than `limit` bytes wait. False with errno when no
    // thread could be started.
    bool start(int fd, qint64 limit, qint64 piece, Notify notify);
    // Ends the thread; what it read stays to be taken. The fd stays open.
    void stop();

    // Prompt: every arrival is told at once, never held back to gather a
    // stream (for a peer that answers a block with a byte and waits). Off
    // unless set; kept across start() and stop().
    void setPrompt(bool on) { m_ahead.setPrompt(on); }
    bool prompt() const { return m_ahead.prompt(); }

    // The next notification is for what comes after this.
    void acknowledge() { m_ahead.acknowledge(); }
    qint64 available() const { return m_ahead.available(); }
    QByteArray take(qint64 max) { return m_ahead.take(max); }
    QByteArray takeAll() { return take(std::numeric_limits<qint64>::max()); }
    void clear() { m_ahead.clear(); }
    // -1 while the device reads; after its end the errno of the failed
    // read, 0 for an end of file.
    int endError() const { return m_ahead.endError(); }

private:
    void run(int fd, qint64 piece);

    ReadAhead m_ahead;
    int m_wake = -1;  // eventfd that ends the thread's wait on the device
    std::thread m_thread;
};

} // namespace comm
