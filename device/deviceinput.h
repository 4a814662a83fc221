// What an open device brings in: read ahead of the one that takes the
// bytes, on a thread of the backend's, up to a bound, and taken from
// here. Beyond the bound the device is not read, so that its own flow
// control holds the sender back.
#pragma once

#include <QByteArray>

#include <chrono>
#include <functional>
#include <limits>

namespace comm {

// The time the backend's reading threads hold their tellings back by;
// tests put in a clock of their own, so that a loaded machine cannot
// change what they see. Null: the steady clock.
using ReaderClock = std::chrono::steady_clock::time_point (*)();
void SetReaderClock(ReaderClock now);

class DeviceInput {
public:
    // Called on the reading thread when bytes are there to take or the
    // device ended, once until acknowledge().
    using Notify = std::function<void()>;

    virtual ~DeviceInput() = default;

    // Reads `piece` at a time while fewer than `limit` bytes wait. False
    // with errno when reading could not start.
    virtual bool start(qint64 limit, qint64 piece, Notify notify) = 0;
    // Ends reading; what was read stays to be taken.
    virtual void stop() = 0;

    // Prompt: every arrival is told at once, none held back to gather a
    // stream; for request/answer protocols. Off unless set.
    virtual void setPrompt(bool on) = 0;

    // The next notification is for what comes after this.
    virtual void acknowledge() = 0;
    virtual qint64 available() const = 0;
    virtual QByteArray take(qint64 max) = 0;
    QByteArray takeAll() { return take(std::numeric_limits<qint64>::max()); }
    virtual void clear() = 0;
    // -1 while the device reads; after its end the errno of the failed
    // read, 0 for an end of file.
    virtual int endError() const = 0;
};

} // namespace comm
