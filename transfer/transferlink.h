// What a file transfer needs of the line: room in the output queue, a way
// to queue bytes, how much still waits to go out, whether the line is
// still there, and a clock for the protocol's timeouts. The received bytes
// are handed to the sender by whoever reads the line (a tap of the main
// window, or a test reading the device), so that the same sender runs
// against the main window's serial component and against a bare device.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

namespace transfer {

class Link {
public:
    virtual ~Link() = default;

    // Whether `n` more bytes may be queued now.
    virtual bool fits(qint64 n) const = 0;
    // Queues all of it; false with *why, a sentence for the user.
    virtual bool write(const QByteArray& bytes, QString* why) = 0;
    // Bytes queued and not yet taken by the device.
    virtual qint64 bytesToWrite() const = 0;
    // Empty while the line can be used; otherwise why it cannot.
    virtual QString lost() const = 0;
    // On while a protocol waits for an answer to each block: the received
    // bytes are handed on at once rather than gathered. Off afterwards.
    virtual void setPromptInput(bool on) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 msecs() const = 0;  // any origin, never going back
};

// The clock of a real transfer.
class SteadyClock : public Clock {
public:
    SteadyClock() { m_timer.start(); }
    qint64 msecs() const override { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};

} // namespace transfer
