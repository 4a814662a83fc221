/*
 * Presents a ready connection as a PlatformPort. Line settings and modem outputs become
 * COM-PORT-OPTION commands sent without waiting for an answer, and what the server reports is read
 * from the state the connection stores. Over raw TCP, setLine() succeeds without sending anything
 * and the other line controls are not supported. close() hands a ready connection to the park
 * callback or destroys it, and leaves m_conn empty, which the other methods test before using it.
 */
#include "netport.h"

#include "netstatus.h"

namespace comm::net {

using namespace telnet;

namespace {

// RFC 2217's values for SET-PARITY. They start at 1 because 0 asks for the present setting instead
// of changing it.
unsigned char ParityCode(LineSettings::Parity p)
{
    switch (p) {
    case LineSettings::Parity::None: return 1;
    case LineSettings::Parity::Odd: return 2;
    case LineSettings::Parity::Even: return 3;
    case LineSettings::Parity::Mark: return 4;
    case LineSettings::Parity::Space: return 5;
    }
    return 1;
}

// Codes, not a number of bits: 3 stands for one and a half.
unsigned char StopCode(LineSettings::Stop s)
{
    switch (s) {
    case LineSettings::Stop::One: return 1;
    case LineSettings::Stop::Two: return 2;
    case LineSettings::Stop::OneAndHalf: return 3;
    }
    return 1;
}

unsigned char FlowCode(LineSettings::Flow f)
{
    switch (f) {
    case LineSettings::Flow::None: return kControlFlowNone;
    case LineSettings::Flow::XonXoff: return kControlFlowXonXoff;
    case LineSettings::Flow::RtsCts: return kControlFlowHardware;
    }
    return kControlFlowNone;
}

} // namespace

NetPort::NetPort(std::unique_ptr<NetConnection> connection, Park park)
    : m_conn(std::move(connection)), m_park(std::move(park)), m_url(m_conn->address().url())
{
    // The unique_ptr is the owner; a QObject parent would delete the connection a second time.
    m_conn->setParent(nullptr);
    connect(m_conn.get(), &NetConnection::progress, this, &NetPort::onProgress);
}

// Does nothing after an earlier close(); otherwise a ready connection is parked, not cut.
NetPort::~NetPort() { close(false); }

DeviceInstance NetPort::instance() const
{
    DeviceInstance i;
    if (m_conn) {
        i.id[0] = m_conn->serial();
        i.valid = true;
    }
    return i;
}

DeviceError NetPort::notSupported() const { return DeviceError::Of(DeviceError::Kind::NotSupported, m_url); }

DeviceError NetPort::setLine(const LineSettings& s)
{
    if (!m_conn)
        return DeviceError::Of(DeviceError::Kind::NotOpen, m_url);
    if (!m_conn->rfc2217()) {
        // The server's line is set at the server; said once a connection.
        if (!m_conn->settingsTold()) {
            // The flag lives in the connection, so it outlasts this port when the connection is
            // parked and used again.
            m_conn->setSettingsTold();
            NetState st = NetStatus().state(m_url);
            st.settingsStayLocal = true;
            NetStatus().set(m_url, st);
        }
        return {};
    }
    // The server's UART is a real one: what it cannot run is refused here.
    const DeviceError why = UartRefusal(s);
    // Checked before any command goes out, so a refused setting leaves the server's line as it
    // was.
    if (why.failed())
        return why;
    m_conn->sendBaud(quint32(s.baud));
    m_conn->sendControl(kSetDataSize, static_cast<unsigned char>(s.dataBits));
    m_conn->sendControl(kSetParity, ParityCode(s.parity));
    m_conn->sendControl(kSetStopSize, StopCode(s.stop));
    m_conn->sendControl(kSetControl, FlowCode(s.flow));
    m_baud = s.baud;
    return {};
}

DeviceError NetPort::setBaudRate(qint32 baud, qint32* actual)
{
    if (!m_conn || !m_conn->rfc2217())
        return notSupported();
    if (baud <= 0)
        return DeviceError::Of(DeviceError::Kind::SettingRefused, m_url);
    m_conn->sendBaud(quint32(baud));
    m_baud = baud;
    // The rate asked for, as the server's answer comes later; actualBaudRate() gives it then.
    if (actual)
        *actual = baud;
    return {};
}

// The server's answer where it came, else the rate asked for.
qint32 NetPort::actualBaudRate() const
{
    if (!m_conn || !m_conn->rfc2217())
        return 0;
    // The server's rate is 0 until it answers, and one above 2147483647 turns negative when
    // stored; both fall back to m_baud.
    return m_conn->serverBaud() > 0 ? m_conn->serverBaud() : m_baud;
}

DeviceError NetPort::setModemLines(unsigned mask, unsigned values)
{
    if (!m_conn || !m_conn->rfc2217())
        return notSupported();
    if (mask & LineDtr)
        m_conn->sendControl(kSetControl, (values & LineDtr) ? kControlDtrOn : kControlDtrOff);
    if (mask & LineRts)
        m_conn->sendControl(kSetControl, (values & LineRts) ? kControlRtsOn : kControlRtsOff);
    // Lines outside the mask keep their remembered state: with DTR on, a call with RTS alone in
    // mask and values leaves both on.
    m_lines = (m_lines & ~mask) | (values & mask);
    return {};
}

DeviceError NetPort::modemLines(unsigned* lines)
{
    if (!m_conn || !m_conn->rfc2217())
        return notSupported();
    const unsigned char m = m_conn->modemState();
    // DTR and RTS are our outputs, so they come from what setModemLines() kept. The four inputs
    // come from the server's last notification and read as off before the first.
    unsigned out = m_lines & (LineDtr | LineRts);
    if (m & kModemCts)
        out |= LineCts;
    if (m & kModemDsr)
        out |= LineDsr;
    if (m & kModemDcd)
        out |= LineDcd;
    if (m & kModemRi)
        out |= LineRi;
    *lines = out;
    return {};
}

DeviceError NetPort::setBreak(bool on)
{
    if (!m_conn || !m_conn->rfc2217())
        return notSupported();
    m_conn->sendControl(kSetControl, on ? kControlBreakOn : kControlBreakOff);
    return {};
}

// There is no blocking wait; a modem change reaches the taker through the notify callback given to
// start().
DeviceError NetPort::waitForModemChange(unsigned, QDeadlineTimer) { return notSupported(); }

bool NetPort::lineErrorCounts(int counts[kLineCounts])
{
    if (!m_conn || !m_conn->rfc2217())
        return false;
    for (int i = 0; i < kLineCounts; ++i)
        counts[i] = m_conn->lineCounts()[i];
    return true;
}

qint64 NetPort::bytesToWrite() const { return m_conn ? m_conn->bytesToWrite() : 0; }

DeviceError NetPort::write(const QByteArray& data)
{
    // The prompt flag makes the connection flush at once instead of leaving the bytes to the event
    // loop.
    if (!m_conn || !m_conn->write(data, m_conn->prompt())) {
        DeviceError e = DeviceError::Of(DeviceError::Kind::WriteFailed, m_url);
        if (m_conn)
            e.system = m_conn->error().system;
        return e;
    }
    return {};
}

void NetPort::close(bool gone)
{
    if (!m_conn)
        return;
    // Cut before the connection is handed on, so that while parked it neither signals this port
    // nor calls its reader's callback.
    m_conn->disconnect(this);
    m_conn->stopReading();
    // Both branches leave m_conn empty, so a second close() returns at the top.
    if (!gone && m_conn->stage() == NetConnection::Stage::Ready && m_park) {
        m_park(std::move(m_conn));
    } else {
        m_conn.reset();
    }
}

void NetPort::onProgress()
{
    // NetPlatform::open() hands over a Ready connection, so what passes this test is its drop.
    if (!m_conn || m_conn->alive())
        return;
    emit errorReported();
    // The connection's own reason; the layer tells it as a loss.
    emit lost(m_conn->error());
}

bool NetPort::start(qint64 limit, qint64, Notify notify)
{
    if (!m_conn)
        return false;
    m_conn->setReading(limit, std::move(notify));
    return true;
}

void NetPort::stop()
{
    if (m_conn)
        m_conn->stopReading();
}

void NetPort::setPrompt(bool on)
{
    if (m_conn)
        m_conn->setPrompt(on);
}

void NetPort::acknowledge()
{
    if (m_conn)
        m_conn->acknowledge();
}

qint64 NetPort::available() const { return m_conn ? m_conn->available() : 0; }

QByteArray NetPort::take(qint64 max) { return m_conn ? m_conn->take(max) : QByteArray(); }

void NetPort::clear()
{
    if (m_conn)
        m_conn->clear();
}

} // namespace comm::net
