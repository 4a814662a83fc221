// What a backend's reading thread reads ahead of the one that takes the
// bytes, up to a bound, and when it tells the taker: the part of reading
// that knows no system. The taking thread works on what came while the
// driver fills its buffer again, instead of the two taking turns, and
// while the taker is busy (a long paint, a save) the bound adds to what
// the driver holds before a line without flow control drops bytes.
// Beyond the bound the device is not read, so the driver's own flow
// control holds the sender back.
//
// The reading thread waits for room, reads what it may, hands it in with
// arrived(), and, while a telling is held back, wakes by tellWait() at the
// latest to run tick(). Everything else is the taker's.
#pragma once

#include "deviceinput.h"

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>

namespace comm {

// The reader clock (deviceinput.h SetReaderClock): the steady clock
// unless a test put in its own.
std::chrono::steady_clock::time_point ReaderNow();

class ReadAhead {
public:
    using Clock = std::chrono::steady_clock;
    using Notify = std::function<void()>;

    ReadAhead() = default;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Before a reading thread starts: reading up to `limit`, told through
    // `notify`. What was read before stays.
    void begin(qint64 limit, Notify notify);
    // Wakes a reading thread waiting for room; it then stops.
    void requestStop();
    // After the reading thread ended: no more tellings.
    void end();

    // ---- the reading thread
    // Waits for room; how much the next read may bring (at most `piece`),
    // or 0 once a stop was asked for.
    qint64 waitForRoom(qint64 piece);
    bool stopping() const;
    // `n` bytes read from the device.
    void arrived(const char* data, qint64 n);
    // How long the reading thread may wait for the device before tick():
    // negative while no telling is held back (wait as long as it takes).
    Clock::duration tellWait() const;
    // Tells what was held back once its time has come.
    void tick();
    // The device ended: `error` the errno of the failed read, 0 for an
    // end of file. Told once.
    void finish(int error);

    // ---- the taker (DeviceInput)
    void setPrompt(bool on);
    bool prompt() const;
    void acknowledge();
    qint64 available() const;
    QByteArray take(qint64 max);
    void clear();
    int endError() const;

    // While bytes stream in (the last telling less than kStreamGap ago),
    // a telling waits until kTellBytes wait or kTellWait has passed.
    static constexpr std::chrono::microseconds kStreamGap{2000};
    static constexpr std::chrono::microseconds kTellWait{1000};
    static constexpr qint64 kTellBytes = 16 * 1024;

private:
    void tell();

    mutable std::mutex m_lock;
    std::condition_variable m_room;  // taken from, or stopping
    QByteArray m_buf;
    qsizetype m_pos = 0;
    qint64 m_limit = 0;
    bool m_notified = false;
    bool m_stopping = false;
    bool m_prompt = false;
    int m_end = -1;
    Notify m_notify;

    // The reading thread's own: while bytes stream in, telling the taker of
    // every piece the driver hands over (4 KiB) costs both threads a wake
    // each time, so the telling waits a little for more. The first bytes
    // after a quiet spell are told at once.
    Clock::time_point m_lastTell{};
    Clock::time_point m_tellBy{};
    bool m_holding = false;
};

} // namespace comm
