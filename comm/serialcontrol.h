// The serial component that dialogs host (class name "lumeo.serial"). It
// raises OnComm (event 1) from the main thread's event loop, one event per
// turn of the loop; the handler reads CommEvent and then Input. Bytes left
// after an event in which the handler read come with the next event.
//
// When the device vanishes (a USB adapter unplugged), the device and its
// locks are released at once; the bytes read before still come with
// further events (PortOpen stays TRUE meanwhile), then the port closes and
// a last OnComm brings CommEvDeviceLost.
//
// Property writes while the port is open: Settings takes effect at once
// (a real UART that refuses it throws and keeps the old line); CommPort
// names the port of the next open; InBufferSize, InputLen, InputMode and
// RThreshold take effect at once; OutBufferSize is only kept, since
// output never loses bytes beyond it (they are queued).
#pragma once

#include "commevents.h"
#include "hosted.h"
#include "linesettings.h"

#include <QByteArray>
#include <QList>
#include <QSerialPort>
#include <QString>
#include <QVariant>

class SerialControl : public fw::HostedControl {
    Q_OBJECT
public:
    explicit SerialControl(QWidget* parent = nullptr);
    ~SerialControl() override;  // closes an open port

    // Open state; TRUE also while bytes of a vanished device still wait.
    bool portOpen() const { return m_state != State::Closed; }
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
    QString settings() const { return m_settingsText; }
    void setSettings(const QString& settings);

    // Sends a QString (each code unit one byte, above U+00FF '?') or a
    // QByteArray as is. Throws while closed or when the device vanished.
    void output(const QVariant& data);
    // Waiting bytes (QByteArray), each once, at most InBufferSize (and
    // InputLen when set). Empty when closed; never throws.
    QVariant input();
    short commEvent() const { return m_commEvent; }

    // Sets CommEvent to `code` and raises OnComm now.
    void raiseCommEvent(short code);

    // Looking inside, for diagnostics and tests.
    qint64 bytesWaiting() const;
    QString devicePath() const { return m_devicePath; }  // empty when closed
    bool isPseudoTerminal() const { return m_pty; }
    int errorSignalCount() const { return m_errorSignals; }

    // Bytes the component keeps read ahead of Input at most; beyond that
    // the device's own flow control holds the sender back.
    static constexpr qint64 kReadAhead = 64 * 1024;

private:
    enum class State { Closed, Open, Draining };

    void openPort();
    void closePort();
    void releaseDevice(bool deviceGone);
    bool applyLine(const comm::LineSettings& s, QString* reason);
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void onDeviceGone();
    void scheduleDelivery();
    void deliver();
    bool fire(short code);  // false when the handler destroyed the component
    void checkLineErrors();

    QSerialPort* m_port = nullptr;
    State m_state = State::Closed;
    int m_claimFd = -1;  // holds the flock on the device
    bool m_pty = false;
    QString m_devicePath;

    short m_commPort = 1;
    short m_inBufferSize = 1024;
    short m_outBufferSize = 512;
    short m_inputLen = 0;
    long m_inputMode = 0;
    short m_rThreshold = 0;
    QString m_settingsText = QStringLiteral("9600,n,8,1");
    comm::LineSettings m_line;
    short m_commEvent = 0;

    // Event delivery: at most one queued delivery at a time.
    bool m_deliveryQueued = false;
    bool m_inEvent = false;
    bool m_retryAfterEvent = false;
    bool m_readInEvent = false;
    unsigned m_generation = 0;  // bumps at every open and close
    QList<short> m_pendingCodes;

    // A vanished device: what it had delivered before it went.
    bool m_goneQueued = false;
    QString m_goneReason;
    QByteArray m_rest;
    qsizetype m_restPos = 0;

    // Line error counters of the driver, when it keeps them.
    bool m_haveCounts = false;
    int m_counts[4] = {};

    int m_errorSignals = 0;
    bool m_releasing = false;
};
