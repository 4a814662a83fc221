/*
 * Runs one non-blocking connection as a state machine driven by socket signals and a single timer.
 * A raw TCP connection is Ready once connected; an RFC 2217 one first negotiates until the server
 * agrees to COM-PORT-OPTION. Incoming bytes go through pump() and absorb() into m_in, with telnet
 * events split off to handle(), and leave by take(). In Ready, reading stops at the taker's limit,
 * and setReading() or take() queues a further pump. Errors, timeouts and disconnects end in
 * fail(), which sets the final stage and tells the taker.
 */
#include "netconnection.h"

#include <QMetaObject>
#include <QTcpSocket>

#include <atomic>

namespace comm::net {

using namespace telnet;

namespace {

// Counted up before use, so the first connection gets 1; the number tells a new connection from an
// earlier one to the same address.
std::atomic<quint64> g_serial{0};
constexpr qint64 kReadChunk = 64 * 1024;

} // namespace

NetConnection::NetConnection(const NetAddress& address, QObject* parent)
    : QObject(parent), m_address(address), m_socket(new QTcpSocket(this)), m_serial(++g_serial)
{
    // Qt's read buffer is unbounded by default, so without this a pump() that stops at the limit
    // would leave the socket gathering data without end.
    m_socket->setReadBufferSize(kSocketBuffer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &NetConnection::onTimeout);
    connect(m_socket, &QTcpSocket::connected, this, &NetConnection::onConnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &NetConnection::onSocketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &NetConnection::onDisconnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &NetConnection::pump);
}

NetConnection::~NetConnection()
{
    // abort() can emit disconnected, which would run fail() on an object being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
}

void NetConnection::start()
{
    m_timer.start(kConnectMs);
    // The name is looked up by Qt's resolver on a thread of its own.
    m_socket->connectToHost(m_address.host, m_address.port);
}

void NetConnection::setStage(Stage s)
{
    if (m_stage == s)
        return;
    m_stage = s;
    emit progress();
}

void NetConnection::fail(const DeviceError& why)
{
    // The first cause wins: a closing peer can raise errorOccurred and then disconnected, and the
    // second must not replace m_error.
    if (!alive())
        return;
    m_timer.stop();
    m_error = why;
    m_error.path = m_address.url();
    const bool wasReady = m_stage == Stage::Ready;
    // What came before the end is still delivered.
    if (wasReady) {
        // The taker's limit does not apply here, as abort() below discards what the socket still
        // holds. Telnet events among these last bytes are kept out of the data but not acted on.
        while (m_socket->bytesAvailable() > 0) {
            const QByteArray chunk = m_socket->read(kReadChunk);
            if (chunk.isEmpty())
                break;
            if (rfc2217()) {
                QList<TelnetEvent> events;
                m_decoder.decode(chunk, &m_in, &events);
            } else {
                m_in.append(chunk);
            }
        }
    }
    // Must come before abort(): the stage is still a live one, so a disconnected signal would pass
    // the alive() check and run fail() again.
    m_socket->disconnect(this);
    m_socket->abort();
    setStage(wasReady ? Stage::Dropped : Stage::Failed);
    // Told after the stage has changed, so the taker finds alive() false and can tell the end from
    // new data.
    tell();
}

void NetConnection::onConnected()
{
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (!rfc2217()) {
        m_timer.stop();
        setStage(Stage::Ready);
        return;
    }
    // Restarting the one timer replaces the connect bound; onTimeout() tells the two apart by the
    // stage.
    m_timer.start(kNegotiateMs);
    setStage(Stage::Negotiating);
    offer(kWill, kBinary);
    offer(kDo, kBinary);
    offer(kWill, kSuppressGoAhead);
    offer(kDo, kSuppressGoAhead);
    offer(kWill, kComPort);
    pump();
}

void NetConnection::onSocketError()
{
    DeviceError e = DeviceError::Of(DeviceError::Kind::NetworkFailed);
    e.system = m_socket->errorString();
    fail(e);
}

void NetConnection::onDisconnected()
{
    DeviceError e = DeviceError::Of(DeviceError::Kind::NetworkFailed);
    e.system = m_socket->errorString();
    fail(e);
}

void NetConnection::onTimeout()
{
    DeviceError e;
    if (m_stage == Stage::Connecting) {
        e = DeviceError::Of(DeviceError::Kind::TimedOut);
        e.seconds = kConnectMs / 1000;
    } else {
        e = DeviceError::Of(DeviceError::Kind::NegotiationTimedOut);
        e.seconds = kNegotiateMs / 1000;
    }
    fail(e);
}

void NetConnection::offer(unsigned char verb, unsigned char option)
{
    // WILL and WONT share m_will, DO and DONT share m_do, and a verb is sent just when it changes
    // its flag. This stops the two ends answering each other forever: after our WILL for binary,
    // the server's DO leads back here, finds the flag true and sends nothing.
    bool* said = (verb == kWill || verb == kWont) ? &m_will[option] : &m_do[option];
    const bool on = verb == kWill || verb == kDo;
    if (*said == on)
        return;
    *said = on;
    m_socket->write(TelnetCommand(verb, option));
}

void NetConnection::handle(const TelnetEvent& e)
{
    if (e.kind == TelnetEvent::Kind::Option) {
        const unsigned char o = e.option;
        const bool ours = o == kBinary || o == kSuppressGoAhead || o == kComPort;
        switch (e.verb) {
        case kDo:
            if (ours) {
                offer(kWill, o);
                // Agreement to COM-PORT-OPTION alone ends the negotiation, whatever became of the
                // other options. The stage test keeps a repeated DO from running this twice.
                if (o == kComPort && m_stage == Stage::Negotiating) {
                    m_timer.stop();
                    // The state of the lines and errors, told as they change.
                    sendControl(kSetLineStateMask, kLineBreak | kLineFraming | kLineParity | kLineOverrun);
                    sendControl(kSetModemStateMask, 0xFF);
                    setStage(Stage::Ready);
                }
            } else if (!m_will[o]) {
                // For a foreign option the flag means that a refusal went out. offer() would send
                // nothing here, since WONT is no change from a flag that starts false.
                m_will[o] = true;  // refused once, not again
                m_socket->write(TelnetCommand(kWont, o));
            }
            break;
        case kDont:
            // A refusal during negotiation ends the connection; once Ready, the same DONT is
            // answered with WONT and the connection stays.
            if (o == kComPort && m_stage == Stage::Negotiating) {
                fail(DeviceError::Of(DeviceError::Kind::OptionRefused));
                return;
            }
            if (m_will[o] && ours)
                offer(kWont, o);
            break;
        case kWill:
            if (o == kBinary || o == kSuppressGoAhead) {
                offer(kDo, o);
            } else if (o != kComPort && !m_do[o]) {
                m_do[o] = true;
                m_socket->write(TelnetCommand(kDont, o));
            }
            break;
        case kWont:
            if (m_do[o] && ours)
                offer(kDont, o);
            break;
        default:
            break;
        }
        return;
    }
    if (e.option != kComPort || e.payload.isEmpty())
        return;
    const auto code = static_cast<unsigned char>(e.payload.at(0));
    const QByteArray value = e.payload.mid(1);
    if (code == kServerOffset + kSetBaudRate && value.size() == 4) {
        // The rate comes most significant byte first: 00 01 C2 00 builds up as 0, 1, 450, 115200.
        // The cast keeps a byte such as C2 from being sign-extended.
        quint32 baud = 0;
        for (const char c : value)
            baud = (baud << 8) | static_cast<unsigned char>(c);
        m_serverBaud = qint32(baud);
    } else if (code == kServerOffset + kNotifyModemState && value.size() >= 1) {
        m_modemState = static_cast<unsigned char>(value.at(0));
        m_modemKnown = true;
        tell();
    } else if (code == kServerOffset + kNotifyLineState && value.size() >= 1) {
        const auto bits = static_cast<unsigned char>(value.at(0));
        if (bits & kLineBreak)
            ++m_lineCounts[CountBreak];
        if (bits & kLineFraming)
            ++m_lineCounts[CountFrame];
        if (bits & kLineOverrun)
            ++m_lineCounts[CountOverrun];
        if (bits & kLineParity)
            ++m_lineCounts[CountParity];
        tell();
    }
}

void NetConnection::absorb(const QByteArray& chunk)
{
    if (!rfc2217()) {
        m_in.append(chunk);
        return;
    }
    QList<TelnetEvent> events;
    const bool ok = m_decoder.decode(chunk, &m_in, &events);
    // Events decoded ahead of a broken subnegotiation are still handled before the error below
    // ends the connection.
    for (const TelnetEvent& e : std::as_const(events)) {
        handle(e);
        if (!alive())
            return;
    }
    if (!ok) {
        DeviceError e = DeviceError::Of(DeviceError::Kind::ProtocolBroken);
        e.system = QStringLiteral("subnegotiation longer than %1 bytes").arg(TelnetDecoder::kMaxSubnegotiation);
        fail(e);
    }
}

void NetConnection::pump()
{
    m_pumpQueued = false;
    const qint64 before = available();
    // While the options are negotiated everything is read, for the answers
    // in it; once ready, up to the taker's bound.
    while (alive() && m_socket->bytesAvailable() > 0) {
        // Tested before a read, so m_in can pass the limit by up to a chunk: with a limit of
        // 100000 and 99999 waiting, raw TCP may still add 65536. The limit starts at 0, so a Ready
        // connection reads nothing until setReading().
        if (m_stage == Stage::Ready && available() >= m_limit)
            break;
        const QByteArray chunk = m_socket->read(kReadChunk);
        if (chunk.isEmpty())
            break;
        absorb(chunk);
    }
    if (available() > before)
        tell();
}

void NetConnection::tell()
{
    if (!m_reading || m_notified || !m_notify)
        return;
    // Set before the call, so news that arises inside the callback does not call it again.
    m_notified = true;
    m_notify();
}

void NetConnection::setReading(qint64 limit, std::function<void()> notify)
{
    m_limit = limit;
    m_notify = std::move(notify);
    m_reading = true;
    m_notified = false;
    if (available() > 0 || !alive())
        tell();
    // Bytes the socket already holds raise no new readyRead, so a pump is queued to fetch them.
    if (!m_pumpQueued && alive()) {
        m_pumpQueued = true;
        QMetaObject::invokeMethod(this, &NetConnection::pump, Qt::QueuedConnection);
    }
}

void NetConnection::stopReading()
{
    m_reading = false;
    m_notify = nullptr;
}

QByteArray NetConnection::take(qint64 max)
{
    const qint64 n = qMin(max, available());
    if (n <= 0)
        return {};
    QByteArray out = m_in.mid(m_inPos, qsizetype(n));
    m_inPos += qsizetype(n);
    // Taken bytes stay at the front of m_in until cutting them off is cheap: more than 64 KiB
    // taken, and more than half of the buffer. With 100000 of 150000 taken, the cut moves 50000
    // bytes, fewer than were taken.
    if (m_inPos == m_in.size()) {
        m_in.clear();
        m_inPos = 0;
    } else if (m_inPos > kReadChunk && m_inPos * 2 > m_in.size()) {
        m_in.remove(0, m_inPos);
        m_inPos = 0;
    }
    // Room again: what the socket holds comes in.
    if (alive() && m_socket->bytesAvailable() > 0 && !m_pumpQueued) {
        m_pumpQueued = true;
        QMetaObject::invokeMethod(this, &NetConnection::pump, Qt::QueuedConnection);
    }
    return out;
}

void NetConnection::clear()
{
    m_in.clear();
    m_inPos = 0;
}

qint64 NetConnection::bytesToWrite() const { return alive() ? m_socket->bytesToWrite() : 0; }

bool NetConnection::write(const QByteArray& data, bool flush)
{
    if (m_stage != Stage::Ready)
        return false;
    const QByteArray out = rfc2217() ? TelnetEscape(data) : data;
    // Compared with the escaped length, which exceeds data.size() when the data holds 0xFF bytes,
    // as telnet doubles them.
    if (m_socket->write(out) != out.size())
        return false;
    if (flush)
        m_socket->flush();
    return true;
}

void NetConnection::sendControl(unsigned char command, unsigned char value)
{
    if (rfc2217() && alive())
        m_socket->write(ComPortCommand(command, value));
}

void NetConnection::sendBaud(quint32 baud)
{
    if (rfc2217() && alive())
        m_socket->write(ComPortBaud(baud));
}

} // namespace comm::net
