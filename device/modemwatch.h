// Follows the modem lines of a device and tells when one it cannot set
// (CTS, DSR, DCD, RI) changes, and whether they can be known at all: not
// while the device is closed, nor where it has no modem lines (a pty).
//
// Polled on the event loop, every kPollMs: TIOCMIWAIT would need a thread
// blocked in the kernel that neither a close nor a deadline wakes, and
// several USB adapters' drivers do not implement it or miss lines; a
// TIOCMGET per poll costs little, and only while someone watches.
#pragma once

#include "platform.h"

#include <QObject>
#include <QTimer>

namespace comm {

class PortDevice;

class ModemWatch : public QObject {
    Q_OBJECT
public:
    explicit ModemWatch(PortDevice* device, QObject* parent = nullptr);

    // Polling on (with a first look now) or off; off forgets the lines.
    void start();
    void stop();
    bool active() const { return m_timer.isActive(); }
    // One look at the device: what each tick of the poll runs, and what a
    // test runs as its own clock.
    void step();

    bool known() const { return m_known; }
    unsigned lines() const { return m_lines; }  // ModemLine bits, 0 when unknown

    // A change is told within a poll, well inside 100 ms.
    static constexpr int kPollMs = 25;
    static constexpr unsigned kInputs = LineCts | LineDsr | LineDcd | LineRi;

signals:
    // An input line changed, or the lines became known or unknown.
    void changed();

private:
    PortDevice* m_device;
    QTimer m_timer;
    bool m_known = false;
    unsigned m_lines = 0;
};

} // namespace comm
