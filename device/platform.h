// What the device layer needs of the system, in one interface: opening a
// device (claim, line, modem lines, break, output), noticing its loss,
// telling what a returning device is matched by, and who holds a device.
// The open/loss/reconnect state machine (portdevice.h) sees only this;
// posix/ holds the Linux backend, and tests put in one of their own.
#pragma once

#include "deviceerror.h"
#include "deviceinput.h"
#include "holders.h"
#include "linesettings.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <memory>

namespace comm {

// The modem lines, as bits of a mask.
enum ModemLine : unsigned {
    LineDtr = 1u << 0,
    LineRts = 1u << 1,
    LineCts = 1u << 2,
    LineDsr = 1u << 3,
    LineDcd = 1u << 4,
    LineRi = 1u << 5,
};

// The four counts of line errors a UART keeps, in this order.
enum LineCount { CountBreak, CountFrame, CountOverrun, CountParity, kLineCounts };

// What is under a name now (a node: "the same one" or "a new one"), and
// the device behind an open one down to the instance (a pty's number
// goes to the next pty, but that one is made anew). Opaque to the state
// machine: only compared.
struct DeviceNode {
    quint64 id[2] = {};
    bool valid = false;
    bool operator==(const DeviceNode& o) const { return valid == o.valid && id[0] == o.id[0] && id[1] == o.id[1]; }
};
struct DeviceInstance {
    quint64 id[4] = {};
    bool valid = false;
    bool same(const DeviceInstance& o) const
    {
        return valid && o.valid && id[0] == o.id[0] && id[1] == o.id[1] && id[2] == o.id[2] && id[3] == o.id[3];
    }
};

// Tells at once that a device came, went or changed, and that one
// appeared (its node and links in place), for the return of a lost device
// and the device list.
class DeviceMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // A device was added, removed or changed.
    void changed();
    // A device was added or changed, and is ready to be opened.
    void appeared();
};

// One device held open: the claim on it and its line. Raises lost() when
// the device fails under it, never while the layer itself closes it or
// sets its line.
class PlatformPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isPseudoTerminal() const = 0;
    // What the device brings in; stopped by close() at the latest.
    virtual DeviceInput& input() = 0;
    virtual DeviceInstance instance() const = 0;

    // The whole line, flow control included; a refusal leaves the device
    // as the driver left it.
    virtual DeviceError setLine(const LineSettings& line) = 0;
    // Any rate the driver takes; *actual the rate read back.
    virtual DeviceError setBaudRate(qint32 baud, qint32* actual) = 0;
    // The rate the driver holds, read back after the last line was set:
    // it differs from the line's where the driver rounds. 0 where the
    // backend cannot tell.
    virtual qint32 actualBaudRate() const { return 0; }
    // Sets the lines of `mask` (LineDtr, LineRts) to those of `values`.
    virtual DeviceError setModemLines(unsigned mask, unsigned values) = 0;
    virtual DeviceError modemLines(unsigned* lines) = 0;
    // NotSupported where the device carries no break (a pty takes the
    // call and sends nothing).
    virtual DeviceError setBreak(bool on) = 0;
    // Waits until a line of `mask` changes, at most until `deadline`.
    virtual DeviceError waitForModemChange(unsigned mask, QDeadlineTimer deadline) = 0;
    // The line error counts; false where the device keeps none.
    virtual bool lineErrorCounts(int counts[kLineCounts]) = 0;

    // Bytes accepted and not yet taken by the device.
    virtual qint64 bytesToWrite() const = 0;
    // Queues all of it, or fails.
    virtual DeviceError write(const QByteArray& data) = 0;

    // Frees the device. `gone`: it vanished, nothing is handed over or
    // put back.
    virtual void close(bool gone) = 0;

signals:
    void lost(const comm::DeviceError& why);
    // Each error the system reported, lost or not, for diagnostics.
    void errorReported();
};

class Platform {
public:
    virtual ~Platform() = default;

    // Claims `path` and opens it for `line`, within `deadline` where the
    // open can take time. A line the device cannot run is refused before
    // the device is touched; the line itself is set by the caller, after
    // it has put DTR and RTS as they are to be (the system raises both at
    // every open; a board resets on their edge). Null with *error;
    // *claimed tells whether the device was claimed before it failed
    // (opened but unusable).
    virtual std::unique_ptr<PlatformPort> open(const QString& path, const LineSettings& line,
                                               QDeadlineTimer deadline, DeviceError* error,
                                               bool* claimed) = 0;
    // What a return of the device opened by `path` is found by.
    virtual QString identity(const QString& path) = 0;
    virtual DeviceNode node(const QString& path) = 0;
    // Whether `path` may be opened for reading and writing now.
    virtual bool accessible(const QString& path) = 0;
    // Who holds the device (the busy check), never opening it.
    virtual DeviceUse holders(const QString& path) = 0;
    // A monitor of appearing devices, or null where there is none.
    virtual DeviceMonitor* makeMonitor(QObject* parent) = 0;
    // Whether `path` can be had now (portprobe.h): the system's probe,
    // unless a platform answers for paths of its own.
    virtual bool probe(const QString& path, DeviceError* error);
};

// The platform in force: the system's unless a test put in its own, with
// network ports (netaddress.h) answered above either.
Platform& CurrentPlatform();
// Null brings back the system's; the caller keeps ownership.
void SetPlatform(Platform* platform);
// This system's backend.
Platform& SystemPlatform();

} // namespace comm
