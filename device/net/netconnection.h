// One TCP connection to a serial server, made without blocking: the
// connect (name lookup included, off this thread in Qt's resolver) and,
// for RFC 2217, the telnet option negotiation, each within its bound.
// Then the data in both directions, the server's line and modem state,
// and its end. Raw TCP carries the bytes as they are.
#pragma once

#include "deviceerror.h"
#include "netaddress.h"
#include "platform.h"
#include "telnetcodec.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>

class QTcpSocket;

namespace comm::net {

class NetConnection : public QObject {
    Q_OBJECT
public:
    enum class Stage { Connecting, Negotiating, Ready, Failed, Dropped };

    // The bounds: the server accepts within kConnectMs (the name lookup
    // included), and settles COM-PORT-OPTION within kNegotiateMs after.
    static constexpr int kConnectMs = 5000;
    static constexpr int kNegotiateMs = 3000;
    // What the socket reads ahead of the taker at most, beyond the taker's
    // own bound; past both, TCP's window holds the server back.
    static constexpr qint64 kSocketBuffer = 256 * 1024;

    explicit NetConnection(const NetAddress& address, QObject* parent = nullptr);
    ~NetConnection() override;

    void start();
    Stage stage() const { return m_stage; }
    bool alive() const { return m_stage == Stage::Connecting || m_stage == Stage::Negotiating || m_stage == Stage::Ready; }
    const DeviceError& error() const { return m_error; }
    const NetAddress& address() const { return m_address; }
    bool rfc2217() const { return m_address.scheme == NetAddress::Scheme::Rfc2217; }
    quint64 serial() const { return m_serial; }

    // Data: read ahead while fewer than the limit wait; notify (once until
    // acknowledge()) when there is news: data, a line or modem change, the end.
    void setReading(qint64 limit, std::function<void()> notify);
    void stopReading();
    void acknowledge() { m_notified = false; }
    qint64 available() const { return m_in.size() - m_inPos; }
    QByteArray take(qint64 max);
    void clear();

    qint64 bytesToWrite() const;
    bool write(const QByteArray& data, bool flush);
    void setPrompt(bool on) { m_prompt = on; }
    bool prompt() const { return m_prompt; }

    // COM-PORT-OPTION commands to the server (RFC 2217 only).
    void sendControl(unsigned char command, unsigned char value);
    void sendBaud(quint32 baud);
    // The server's state as it last told it.
    unsigned char modemState() const { return m_modemState; }
    bool modemStateKnown() const { return m_modemKnown; }
    qint32 serverBaud() const { return m_serverBaud; }
    const int* lineCounts() const { return m_lineCounts; }

    // Raw TCP: the line's settings stay here, said once a connection.
    bool settingsTold() const { return m_settingsTold; }
    void setSettingsTold() { m_settingsTold = true; }

signals:
    // The stage changed.
    void progress();

private:
    void onConnected();
    void onSocketError();
    void onDisconnected();
    void onTimeout();
    void pump();
    void absorb(const QByteArray& chunk);
    void handle(const TelnetEvent& e);
    void offer(unsigned char verb, unsigned char option);
    void tell();
    void fail(const DeviceError& why);
    void setStage(Stage s);

    NetAddress m_address;
    QTcpSocket* m_socket;
    QTimer m_timer;
    Stage m_stage = Stage::Connecting;
    DeviceError m_error;
    quint64 m_serial;

    TelnetDecoder m_decoder;
    // What we said of each option, so that no answer is sent twice.
    bool m_will[256] = {};
    bool m_do[256] = {};

    QByteArray m_in;
    qsizetype m_inPos = 0;
    qint64 m_limit = 0;
    bool m_reading = false;
    bool m_notified = false;
    bool m_prompt = false;
    bool m_pumpQueued = false;
    std::function<void()> m_notify;

    unsigned char m_modemState = 0;
    bool m_modemKnown = false;
    qint32 m_serverBaud = 0;
    int m_lineCounts[kLineCounts] = {};
    bool m_settingsTold = false;
};

} // namespace comm::net
