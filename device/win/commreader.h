// Reads a COM port on a thread of its own, ahead of the one that takes
// the bytes, up to a bound (readahead.h holds the bound and the
// tellings): overlapped ReadFile on the port's handle, whose timeouts
// make a read return at a pause of the line or after a short while.
#pragma once

#include "readahead.h"

#include <QByteArray>

#include <functional>
#include <thread>

#include <windows.h>

namespace comm::win {

class CommReader {
public:
    using Notify = std::function<void()>;

    CommReader() = default;
    ~CommReader();  // stops
    CommReader(const CommReader&) = delete;
    CommReader& operator=(const CommReader&) = delete;

    // Reads `port` until stop() or its loss, `piece` at a time, while
    // fewer than `limit` bytes wait. False with errno when no thread or
    // event could be had.
    bool start(HANDLE port, qint64 limit, qint64 piece, Notify notify);
    // Ends the thread, its read cancelled; what it read stays. The
    // handle stays open.
    void stop();

    ReadAhead& ahead() { return m_ahead; }
    const ReadAhead& ahead() const { return m_ahead; }

    // A read returns once the line paused kPauseMs after a byte, the piece
    // is full, or kReadWaitMs passed: a line that streams without a pause
    // is still told of at that pace, and an idle one costs a read that
    // often. ReadTotalTimeoutMultiplier = MAXDWORD with a constant would
    // return at the first byte on Windows, but Wine then waits for the
    // whole piece; these work alike on both (on Windows rounded up to the
    // system's timer tick).
    static constexpr DWORD kPauseMs = 1;
    static constexpr DWORD kReadWaitMs = 20;
    // Failed reads in a row that are no loss before reading gives up.
    static constexpr int kRetries = 20;

private:
    void run(HANDLE port, qint64 piece);

    ReadAhead m_ahead;
    HANDLE m_stop = nullptr;  // an event: set, the thread ends its wait and leaves
    std::thread m_thread;
};

} // namespace comm::win
