// Reads a device on a thread of its own, ahead of the one that takes the
// bytes, up to a bound. The taking thread works on what came while the
// kernel fills the tty again, instead of the two taking turns, and while
// the taker is busy (a long paint, a save) the bound adds to what the tty
// holds before a line without flow control drops bytes. Beyond the bound
// the device is not read, so the tty's own flow control holds the sender
// back. POSIX only; it knows no window.
#pragma once

#include "deviceinput.h"

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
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
    void setPrompt(bool on);
    bool prompt() const;

    // The next notification is for what comes after this.
    void acknowledge();
    qint64 available() const;
    QByteArray take(qint64 max);
    QByteArray takeAll() { return take(std::numeric_limits<qint64>::max()); }
    void clear();
    // -1 while the device reads; after its end the errno of the failed
    // read, 0 for an end of file.
    int endError() const;

    // While bytes stream in (the last telling less than kStreamGap ago),
    // a telling waits until kTellBytes wait or kTellWait has passed.
    static constexpr std::chrono::microseconds kStreamGap{2000};
    static constexpr std::chrono::microseconds kTellWait{1000};
    static constexpr qint64 kTellBytes = 16 * 1024;

private:
    void run(int fd, qint64 piece);
    void finish(int error);

    mutable std::mutex m_lock;
    std::condition_variable m_room;  // taken from, or stopping
    QByteArray m_buf;
    qsizetype m_pos = 0;
    qint64 m_limit = 0;
    bool m_notified = false;
    bool m_stopping = false;
    bool m_prompt = false;
    int m_end = -1;
    int m_wake = -1;  // eventfd that ends the thread's wait on the device
    Notify m_notify;
    std::thread m_thread;
};

} // namespace comm
