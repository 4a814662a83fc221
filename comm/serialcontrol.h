// The serial component that dialogs host (class name "lumeo.serial"). It
// raises OnComm (event 1) from the main thread's event loop; the handler
// reads CommEvent and then Input. Bytes left after an event in which the
// handler read come with the next event, within the same turn of the loop
// for a few milliseconds, then in the next. The device itself is a
// comm::PortDevice; this class gives it properties and events.
//
// When the device vanishes (a USB adapter unplugged), the device and its
// locks are released at once; the bytes read before still come with
// further events (PortOpen stays TRUE meanwhile), then the port closes and
// a last OnComm brings CommEvDeviceLost. With reconnecting on, the
// component then watches for the same device, reopens it with the line in
// force at the loss and raises CommEvDeviceBack; PortOpen reads FALSE
// while it waits, and writing PortOpen, CommPort or Settings ends the wait.
// A return passes the probe's checks (never a device another process
// holds), and a pty mapped by its bare /dev/pts/N path is not waited for:
// that number goes to whichever pty comes next.
//
// Property writes while the port is open: Settings takes effect at once
// (a real UART that refuses it throws and keeps the old line); CommPort
// names the port of the next open; InBufferSize, InputLen, InputMode and
// RThreshold take effect at once; OutBufferSize is only kept: output
// waits in a queue bounded by PortDevice::kOutputLimit instead.
// Handshaking, DTREnable and RTSEnable take effect at once on an open port
// and hold from every open on, a return included: DTR and RTS to be low
// are lowered right after the system's open raised them, before the line
// is set or a byte written.
#pragma once

#include "commevents.h"
#include "hosted.h"
#include "linesettings.h"
#include "modemwatch.h"
#include "portdevice.h"

#include <QList>
#include <QString>
#include <QVariant>

class SerialControl : public fw::HostedControl {
    Q_OBJECT
public:
    explicit SerialControl(QWidget* parent = nullptr);
    ~SerialControl() override;  // closes an open port

    // Open state; TRUE also while bytes of a vanished device still wait,
    // FALSE while waiting for it to return.
    bool portOpen() const;
    // FALSE closes and frees the device at once and always succeeds; a UART
    // drops what is not on the wire yet, a pty takes what is queued first.
    // TRUE opens the port that CommPort and Settings describe; failure
    // throws fw::DispatchError. TRUE on an open port does nothing.
    void setPortOpen(bool open);

    short commPort() const { return m_commPort; }
    void setCommPort(short port);  // 1..15
    short inBufferSize() const { return m_inBufferSize; }
    void setInBufferSize(short size);  // >= 1: most bytes one Input returns
    short outBufferSize() const { return m_outBufferSize; }
    void setOutBufferSize(short size);  // >= 1
    short inputLen() const { return m_inputLen; }
    void setInputLen(short len);  // 0: all waiting bytes, n: at most n
    long inputMode() const { return m_inputMode; }
    void setInputMode(long mode);  // 0 text, 1 binary: both give bytes
    short rThreshold() const { return m_rThreshold; }
    void setRThreshold(short threshold);  // 0: no receive events
    // Flow control: 0 none (the default), 1 XON/XOFF, 2 RTS/CTS; others
    // throw. A driver's refusal throws and keeps the old one.
    enum Handshaking : short { HandshakeNone = 0, HandshakeXonXoff = 1, HandshakeRtsCts = 2 };
    short handshaking() const { return m_handshaking; }
    void setHandshaking(short mode);
    // DTR and RTS: raised (the default, as the system opens) or low. A
    // device without modem lines (a pty) keeps the choice for the next
    // open; any other refusal of the open device throws.
    bool dtrEnable() const { return m_dtrEnable; }
    void setDtrEnable(bool on);
    bool rtsEnable() const { return m_rtsEnable; }
    void setRtsEnable(bool on);
    // Holds the line in break for `ms` (kMinBreakMs..kMaxBreakMs) and
    // returns at once; a timer ends it, a close ends it early. Throws
    // while closed and where the device carries no break (a pty).
    void sendBreak(int ms);
    static constexpr int kMinBreakMs = 1;
    static constexpr int kMaxBreakMs = 10000;
    // The modem lines now (comm::ModemLine bits); false, nothing set,
    // while closed or where the device has none (a pty).
    bool modemLines(unsigned* lines) const;
    QString settings() const { return m_settingsText; }
    void setSettings(const QString& settings);
    // Reopen a vanished device when it returns; off also ends a wait.
    bool autoReconnect() const { return m_device->reconnects(); }
    void setAutoReconnect(bool on) { m_device->setReconnects(on); }
    // The capture file of every port (empty: none) and its stamping; an
    // open port follows at once.
    QString capturePath() const { return comm::CapturePattern(); }
    void setCapturePath(const QString& path);
    bool captureTimestamps() const { return comm::CaptureTimestamps(); }
    void setCaptureTimestamps(bool on);

    // Sends a QString (each code unit one byte, above U+00FF '?') or a
    // QByteArray as is. Throws while closed or when the device vanished.
    // Data that does not fit the output queue is refused whole: it throws
    // "发送缓冲区已满" and OnComm brings CommEvTxFull with the next turn.
    void output(const QVariant& data);
    // Waiting bytes (QByteArray), each once, at most InBufferSize (and
    // InputLen when set). Empty when closed; never throws.
    QVariant input();
    short commEvent() const { return m_commEvent; }

    // Sets CommEvent to `code` and raises OnComm now.
    void raiseCommEvent(short code);

    // Looking inside, for diagnostics and tests.
    comm::PortDevice* device() const { return m_device; }
    qint64 bytesWaiting() const { return m_device->bytesAvailable(); }
    QString devicePath() const { return m_device->path(); }  // empty when closed
    bool isPseudoTerminal() const { return m_device->isPseudoTerminal(); }
    int errorSignalCount() const { return m_device->errorSignalCount(); }
    // The rate the driver runs the open port at: the Settings rate, or the
    // one it rounded that to; 0 when closed or unknown.
    qint32 actualBaudRate() const { return m_device->actualBaudRate(); }
    bool waitingForDevice() const { return m_device->state() == comm::PortDevice::State::Waiting; }

    static constexpr qint64 kReadAhead = comm::PortDevice::kReadAhead;

signals:
    // CTS, DSR, DCD or RI changed, or the lines became known or unknown
    // (an open, a close). Followed only while something is connected to
    // it, by a poll (comm::ModemWatch) that tells within 100 ms.
    void modemLinesChanged();

protected:
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    void applyModemLines(unsigned line, bool on);
    void lookAtModemLines();
    void closePort();
    void endWait();
    void resetDelivery();
    void onVanished();
    void onReturned();
    void onLineError(comm::LineError error);
    void queueCode(short code);
    void scheduleDelivery();
    void deliver();
    bool fire(short code);  // false when the handler destroyed the component

    comm::PortDevice* m_device = nullptr;
    comm::ModemWatch* m_modemWatch = nullptr;

    short m_commPort = 1;
    short m_inBufferSize = 1024;
    short m_outBufferSize = 512;
    short m_inputLen = 0;
    long m_inputMode = 0;
    short m_rThreshold = 0;
    short m_handshaking = HandshakeNone;
    bool m_dtrEnable = true;
    bool m_rtsEnable = true;
    QString m_settingsText = QStringLiteral("9600,n,8,1");
    comm::LineSettings m_line;
    short m_commEvent = 0;

    // Event delivery: at most one queued delivery at a time.
    bool m_deliveryQueued = false;
    bool m_inEvent = false;
    bool m_retryAfterEvent = false;
    bool m_readInEvent = false;
    unsigned m_generation = 0;  // bumps at every open, close, loss and return
    QList<short> m_pendingCodes;

    // A full queue was reported and nothing was accepted since.
    bool m_refusedFull = false;
};
