// One serial device held open: the claim on it, its line, the bytes read
// ahead of the reader and those waiting to go out. It notices when the
// device vanishes (a USB adapter unplugged, a board resetting its USB) and,
// when asked, opens the same device again when it comes back. It knows no
// window: the hosted control (serialcontrol.h) turns it into properties and
// OnComm, and the same code serves a program without one. What it needs
// of the system comes through platform.h.
#pragma once

#include "capture.h"
#include "deviceinput.h"
#include "deviceerror.h"
#include "linesettings.h"
#include "platform.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace comm {

enum class LineError { Break, Frame, Overrun, Parity };

// What tells a waiting device at once that a tty appeared. By default the
// platform's (udev's monitor where a udev daemon runs, and none elsewhere);
// tests put in a factory of their own and raise appeared() on what it
// made. Empty: the default.
using TtyMonitorFactory = std::function<DeviceMonitor*(QObject* parent)>;
void SetTtyMonitorFactory(TtyMonitorFactory make);

// Whether a new device reopens by itself after a loss (on unless turned off).
bool ReconnectByDefault();
void SetReconnectByDefault(bool on);

// Closes every device of this process (the end of a run by a signal).
void CloseAllDevices();

class PortDevice : public QObject {
    Q_OBJECT
public:
    enum class State {
        Closed,
        Open,
        Draining,  // vanished; the bytes read before it went are still there
        Waiting,   // closed after a loss, watching for the device to return
    };

    explicit PortDevice(QObject* parent = nullptr);
    ~PortDevice() override;  // frees the device

    // Claims `path` (lock files and flock) and opens it with `line`. False
    // with *error; nothing is held then.
    bool open(const QString& path, const LineSettings& line, DeviceError* error);
    // Frees the device at once and ends a wait. A UART drops what is not on
    // the wire yet; a pty takes what is queued as far as it can now. The
    // line stays raw and without echo, so that what arrives while nobody
    // reads is neither echoed to the device nor changed. Bytes read ahead
    // and not taken are kept for the next open of the same device (a
    // reconfiguration closes and opens at once) and come first then;
    // another device's open drops them.
    void close();
    // On the open device; a refusal keeps the old line.
    bool setLine(const LineSettings& line, DeviceError* error);
    // The rate the driver holds on the open device (it may round the
    // line's); 0 when closed or where the backend cannot tell.
    qint32 actualBaudRate() const;
    // DTR and RTS (mask of LineDtr, LineRts), the modem lines now, and
    // break, on the open device; NotOpen otherwise.
    DeviceError setModemLines(unsigned mask, unsigned values);
    DeviceError modemLines(unsigned* lines);
    DeviceError setBreak(bool on);
    // Break for `ms` milliseconds, ended by a timer of the event loop (the
    // call returns at once); a break under way runs on from now. A close
    // or a loss ends it.
    DeviceError sendBreak(int ms);
    bool breakOn() const { return m_breakTimer.isActive(); }
    // Which of DTR and RTS (LineDtr, LineRts) are raised from each open
    // on, a return included; both unless set. The system raises both at
    // every open: those to be low are lowered right after it, before the
    // line is set and anything is written. Setting it changes no open
    // device (setModemLines() does).
    void setModemLinesAtOpen(unsigned raised) { m_raisedAtOpen = raised & (LineDtr | LineRts); }
    unsigned modemLinesAtOpen() const { return m_raisedAtOpen; }
    // After a loss, once the reader is done with what remains: Waiting when
    // reconnecting is on and the device can come back, otherwise Closed. A
    // pty opened by its bare /dev/pts/N path never comes back: that number
    // goes to the next pty of any program (a link re-pointed to a new pty,
    // or a by-id name, still does).
    void finishLoss();

    State state() const { return m_state; }
    // The loss was noticed and vanished() comes with the next turn.
    bool lossNoticed() const { return m_lossNoticed; }
    DeviceError lossError() const { return m_lossError; }
    QString path() const { return m_path; }          // empty when closed
    QString identity() const { return m_identity; }  // what a return is found by
    bool isPseudoTerminal() const { return m_pty; }
    int errorSignalCount() const { return m_errorSignals; }

    qint64 bytesAvailable() const;
    QByteArray read(qint64 max);
    // Prompt input: readyRead() follows every arrival at once instead of
    // gathering a stream first, for a protocol whose peer answers each
    // block and waits (a flood costs more wakes then). Off unless set;
    // kept across a close, an open and a return.
    void setPromptInput(bool on);
    bool promptInput() const { return m_promptInput; }

    // Bytes accepted but not yet taken by the device.
    qint64 bytesToWrite() const;
    // Whether `n` more bytes may wait: up to kOutputLimit beyond what the
    // device took, and any amount when nothing waits.
    bool fits(qint64 n) const;
    // Queues it all, or nothing with *error.
    bool write(const QByteArray& data, DeviceError* error);

    // The name a capture file's %P stands for (the COM name); the file
    // name of the device when none is set.
    void setCaptureName(const QString& name) { m_captureName = name; }
    const Capture& capture() const { return *m_capture; }
    Capture& capture() { return *m_capture; }
    // After the capture file changed: an open device stops recording to
    // the old one and starts on the new one, the port staying open.
    void restartCapture();
    // Stamping switched: a running session goes on, stamped or not.
    void restampCapture(bool on);

    bool reconnects() const { return m_reconnect; }
    void setReconnects(bool on);  // off also ends a wait
    // The period of the check for a return (kWatchMs unless set).
    void setWatchInterval(int ms) { m_watch.setInterval(ms); }
    // The monitor of appearing devices while waiting where there is one,
    // else null.
    DeviceMonitor* ttyMonitor() const { return m_monitor; }

    // Read ahead of the reader at most, also while it is busy; beyond that
    // the tty's own flow control holds the sender back. A larger bound
    // lengthened the dialog's stalls in a flood with a screen reader.
    static constexpr qint64 kReadAhead = 64 * 1024;
    // The most one read of the device asks for (a tty gives up to 4 KiB).
    static constexpr qint64 kReadPiece = 16 * 1024;
    static constexpr qint64 kOutputLimit = 1024 * 1024;
    // How often a waiting device looks for its return. udev's monitor tells
    // of a USB device at once; the check stays for what raises no event
    // (a pty behind a link, a device another program let go).
    static constexpr int kWatchMs = 250;

signals:
    // From an event of its own, never inside a call of the reader's.
    void readyRead();
    void lineError(comm::LineError error);
    void vanished();  // now Draining
    void returned();  // Open again, same line as at the loss
    // Recording to the capture file stopped; receiving goes on.
    void captureFailed(const comm::CaptureError& why);

private:
    bool openDevice(const QString& path, DeviceError* error, bool* claimed);
    void release(bool deviceGone);
    void onPortLost(const DeviceError& why);
    void onLoss();
    void checkLineErrors();
    void onReaderNews(unsigned gen);
    void noticeLoss(const DeviceError& cause);
    QByteArray takeUnread();  // everything read and not taken; stops reading
    void dropUnread();
    void dropCarry();
    QByteArray takeOpen(qint64 max);  // the carried bytes first, then the reader's
    void beginCapture(Capture::Marker why);
    void lookForReturn();
    void startWatching();
    void stopWatching();
    void endBreak();

    std::unique_ptr<PlatformPort> m_port;  // while open
    State m_state = State::Closed;
    bool m_pty = false;
    QString m_path;
    QString m_givenPath;  // as open() had it, kept across a return
    QString m_identity;
    LineSettings m_line;
    unsigned m_generation = 0;

    bool m_lossNoticed = false;
    DeviceError m_lossError;
    // After a loss, what was read before the device went and not taken.
    QByteArray m_in;
    qsizetype m_inPos = 0;
    // Read ahead and not taken at the last close, for the next open of the
    // same device; then taken before what the reader reads.
    QByteArray m_carry;
    qsizetype m_carryPos = 0;
    DeviceInstance m_carryFrom;
    // Whether the device can come back after a loss (not a bare pty path).
    bool m_returnable = true;

    bool m_reconnect = ReconnectByDefault();
    QTimer m_watch;
    DeviceMonitor* m_monitor = nullptr;
    DeviceNode m_deadNode;  // what the identity named when the device was lost

    Capture* m_capture = nullptr;
    QString m_captureName;

    unsigned m_raisedAtOpen = LineDtr | LineRts;
    bool m_promptInput = false;
    QTimer m_breakTimer;

    bool m_haveCounts = false;
    int m_counts[kLineCounts] = {};
    int m_errorSignals = 0;
};

} // namespace comm
