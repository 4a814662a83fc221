#include "serialcontrol.h"

#include "errors.h"
#include "portmap.h"
#include "probe.h"

#include <QMetaObject>
#include <QPointer>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using comm::LineSettings;

[[noreturn]] void Refuse(const QString& message) { throw fw::DispatchError(message); }

QSerialPort::Parity QtParity(LineSettings::Parity p)
{
    switch (p) {
    case LineSettings::Parity::Odd: return QSerialPort::OddParity;
    case LineSettings::Parity::Even: return QSerialPort::EvenParity;
    case LineSettings::Parity::Mark: return QSerialPort::MarkParity;
    case LineSettings::Parity::Space: return QSerialPort::SpaceParity;
    case LineSettings::Parity::None: break;
    }
    return QSerialPort::NoParity;
}

// termios sends 1.5 stop bits as the second stop bit of 5-bit characters,
// so "1.5" asks for CSTOPB like "2".
QSerialPort::StopBits QtStop(LineSettings::Stop s)
{
    return s == LineSettings::Stop::One ? QSerialPort::OneStop : QSerialPort::TwoStop;
}

// What a UART driver must show after taking the settings.
bool DriverHolds(const termios& t, const LineSettings& s)
{
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    if ((t.c_cflag & CSIZE) != sizes[s.dataBits - 5])
        return false;
    const bool twoStop = (t.c_cflag & CSTOPB) != 0;
    if (twoStop != (s.stop != LineSettings::Stop::One))
        return false;
    const tcflag_t parity = t.c_cflag & (PARENB | PARODD | CMSPAR);
    switch (s.parity) {
    case LineSettings::Parity::None: return (parity & PARENB) == 0;
    case LineSettings::Parity::Odd: return parity == (PARENB | PARODD);
    case LineSettings::Parity::Even: return parity == PARENB;
    case LineSettings::Parity::Mark: return parity == (PARENB | PARODD | CMSPAR);
    case LineSettings::Parity::Space: return parity == (PARENB | CMSPAR);
    }
    return false;
}

} // namespace

SerialControl::SerialControl(QWidget* parent) : fw::HostedControl(parent), m_port(new QSerialPort(this))
{
    comm::ParseSettings(m_settingsText, &m_line);
    // Unbounded by default; bounded, a flood holds the sender back through
    // the tty's own flow instead of piling up here.
    m_port->setReadBufferSize(kReadAhead);
    connect(m_port, &QSerialPort::readyRead, this, &SerialControl::onReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &SerialControl::onError);
}

SerialControl::~SerialControl() { closePort(); }

// ---- properties ------------------------------------------------------------

void SerialControl::setPortOpen(bool open)
{
    if (!open) {
        closePort();
        return;
    }
    if (m_state == State::Open)
        return;
    if (m_state == State::Draining)
        closePort();  // the device is gone already; start afresh
    openPort();
}

void SerialControl::setCommPort(short port)
{
    if (port < comm::kFirstPort || port > comm::kLastPort)
        Refuse(QStringLiteral("端口号无效：%1（须在 %2 到 %3 之间）")
                   .arg(port).arg(comm::kFirstPort).arg(comm::kLastPort));
    m_commPort = port;
}

void SerialControl::setInBufferSize(short size)
{
    if (size < 1)
        Refuse(QStringLiteral("接收缓冲区大小无效：%1").arg(size));
    m_inBufferSize = size;
}

void SerialControl::setOutBufferSize(short size)
{
    if (size < 1)
        Refuse(QStringLiteral("发送缓冲区大小无效：%1").arg(size));
    m_outBufferSize = size;
}

void SerialControl::setInputLen(short len)
{
    if (len < 0)
        Refuse(QStringLiteral("InputLen 无效：%1").arg(len));
    m_inputLen = len;
}

void SerialControl::setInputMode(long mode)
{
    if (mode != 0 && mode != 1)
        Refuse(QStringLiteral("InputMode 无效：%1").arg(mode));
    m_inputMode = mode;
}

void SerialControl::setRThreshold(short threshold)
{
    if (threshold < 0)
        Refuse(QStringLiteral("RThreshold 无效：%1").arg(threshold));
    m_rThreshold = threshold;
    if (m_state != State::Closed && threshold > 0 && bytesWaiting() >= threshold)
        scheduleDelivery();
}

void SerialControl::setSettings(const QString& text)
{
    LineSettings s;
    QString error;
    if (!comm::ParseSettings(text, &s, &error))
        Refuse(error);
    if (m_state == State::Open) {
        if (!m_pty) {
            const QString why = comm::UartRefusal(s);
            if (!why.isEmpty())
                Refuse(QStringLiteral("无法设置串口参数“%1”：%2").arg(text, why));
        }
        QString reason;
        if (!applyLine(s, &reason)) {
            applyLine(m_line, nullptr);
            Refuse(QStringLiteral("无法设置串口参数“%1”：%2").arg(text, reason));
        }
    }
    m_line = s;
    m_settingsText = text;
}

void SerialControl::output(const QVariant& data)
{
    if (m_state == State::Draining || (m_state == State::Open && m_goneQueued))
        Refuse(QStringLiteral("串口设备已断开，无法发送：%1").arg(m_goneReason));
    if (m_state != State::Open)
        Refuse(QStringLiteral("串口未打开，无法发送：port is closed"));

    QByteArray bytes;
    if (data.typeId() == QMetaType::QByteArray)
        bytes = data.toByteArray();
    else if (data.canConvert<QString>())
        bytes = data.toString().toLatin1();  // one byte per code unit, '?' above U+00FF
    else
        Refuse(QStringLiteral("无法发送该类型的数据：%1").arg(QString::fromLatin1(data.typeName())));
    if (bytes.isEmpty())
        return;
    // Queued in the serial library and written as the line takes it.
    if (m_port->write(bytes) != bytes.size())
        Refuse(QStringLiteral("发送失败：%1").arg(m_port->errorString()));
}

QVariant SerialControl::input()
{
    qint64 limit = m_inBufferSize;
    if (m_inputLen > 0)
        limit = qMin<qint64>(limit, m_inputLen);
    QByteArray data;
    if (m_state == State::Open) {
        const qint64 n = qMin(limit, m_port->bytesAvailable());
        if (n > 0)
            data = m_port->read(n);
    } else if (m_state == State::Draining) {
        const qsizetype n = qsizetype(qMin<qint64>(limit, m_rest.size() - m_restPos));
        data = m_rest.mid(m_restPos, n);
        m_restPos += n;
    }
    if (!data.isEmpty())
        m_readInEvent = true;
    return QVariant(data);
}

void SerialControl::raiseCommEvent(short code) { fire(code); }

qint64 SerialControl::bytesWaiting() const
{
    if (m_state == State::Open)
        return m_port->bytesAvailable();
    if (m_state == State::Draining)
        return m_rest.size() - m_restPos;
    return 0;
}

// ---- opening and closing ---------------------------------------------------

void SerialControl::openPort()
{
    const QString path = comm::PortPath(m_commPort);
    QString reason;
    comm::RemoveStaleLockFiles(path);
    // Claimed before the serial library touches the line, so that a busy
    // device keeps its settings.
    const int claim = comm::ClaimDevice(path, &reason);
    if (claim < 0)
        Refuse(reason);
    const bool pty = comm::IsPseudoTerminal(claim);
    if (!pty) {
        const QString why = comm::UartRefusal(m_line);
        if (!why.isEmpty()) {
            ::close(claim);
            Refuse(QStringLiteral("无法以“%1”打开串口 %2：%3").arg(m_settingsText, path, why));
        }
    }

    // Open on a line every tty holds, then set the wanted one piece by piece.
    m_port->setPortName(path);
    m_port->setBaudRate(QSerialPort::Baud9600);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port->open(QIODevice::ReadWrite)) {
        const QString why = m_port->errorString();
        m_port->clearError();
        ::close(claim);
        Refuse(QStringLiteral("无法打开串口 %1：%2").arg(path, why));
    }
    // The library opens with O_CLOEXEC today; make sure whatever it does.
    const int fd = int(m_port->handle());
    const int fdFlags = ::fcntl(fd, F_GETFD);
    if (fdFlags >= 0 && !(fdFlags & FD_CLOEXEC))
        ::fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC);

    m_claimFd = claim;
    m_pty = pty;
    if (!applyLine(m_line, &reason)) {
        releaseDevice(false);
        Refuse(QStringLiteral("无法以“%1”打开串口 %2：%3").arg(m_settingsText, path, reason));
    }

    serial_icounter_struct c;
    std::memset(&c, 0, sizeof c);
    m_haveCounts = !pty && ::ioctl(fd, TIOCGICOUNT, &c) == 0;
    m_counts[0] = c.brk;
    m_counts[1] = c.frame;
    m_counts[2] = c.overrun + c.buf_overrun;
    m_counts[3] = c.parity;

    m_devicePath = path;
    m_state = State::Open;
    ++m_generation;
    m_deliveryQueued = false;
    m_goneQueued = false;
    m_goneReason.clear();
    m_pendingCodes.clear();
    m_errorSignals = 0;
    if (m_port->bytesAvailable() > 0)
        scheduleDelivery();
}

bool SerialControl::applyLine(const LineSettings& s, QString* reason)
{
    // The setters report refusals through errorOccurred; those are no
    // sign of a vanished device.
    const bool wasReleasing = m_releasing;
    m_releasing = true;
    bool ok = true;
    if (m_pty) {
        // A pty keeps the rate and the stop bits; it has no physical line
        // and stays at 8 data bits without parity whatever one asks.
        m_port->setBaudRate(s.baud);
        m_port->setStopBits(QtStop(s.stop));
    } else {
        ok = m_port->setBaudRate(s.baud) && m_port->setDataBits(QSerialPort::DataBits(s.dataBits))
             && m_port->setParity(QtParity(s.parity)) && m_port->setStopBits(QtStop(s.stop))
             && m_port->setFlowControl(QSerialPort::NoFlowControl);
        if (!ok && reason)
            *reason = m_port->errorString();
        if (ok) {
            termios t;
            if (::tcgetattr(int(m_port->handle()), &t) != 0) {
                ok = false;
                if (reason)
                    *reason = qt_error_string(errno);
            } else if (!DriverHolds(t, s)) {
                ok = false;
                if (reason)
                    *reason = QStringLiteral("the driver did not take the line settings");
            }
        }
    }
    m_port->clearError();
    m_releasing = wasReleasing;
    return ok;
}

void SerialControl::closePort()
{
    if (m_state == State::Closed)
        return;
    if (m_state == State::Open)
        releaseDevice(false);
    m_state = State::Closed;
    ++m_generation;
    m_deliveryQueued = false;
    m_retryAfterEvent = false;
    m_goneQueued = false;
    m_pendingCodes.clear();
    m_rest.clear();
    m_restPos = 0;
    m_devicePath.clear();
}

void SerialControl::releaseDevice(bool deviceGone)
{
    m_releasing = true;
    if (m_port->isOpen()) {
        if (!deviceGone) {
            if (m_pty) {
                // A pty never makes close wait: hand over what is queued
                // as far as the other side takes it now.
                for (int i = 0; i < 64 && m_port->bytesToWrite() > 0; ++i) {
                    if (!m_port->waitForBytesWritten(0))
                        break;
                }
            } else {
                // A UART's close waits until its output is on the wire, up to
                // half a minute; freeing the device at once matters more.
                ::tcflush(int(m_port->handle()), TCOFLUSH);
            }
        }
        m_port->close();
        m_port->clearError();
    }
    if (m_claimFd >= 0) {
        ::close(m_claimFd);
        m_claimFd = -1;
    }
    m_releasing = false;
}

// ---- events ----------------------------------------------------------------

void SerialControl::onReadyRead()
{
    if (m_state != State::Open)
        return;
    if (m_haveCounts)
        checkLineErrors();
    scheduleDelivery();
}

void SerialControl::onError(QSerialPort::SerialPortError error)
{
    ++m_errorSignals;
    if (m_state != State::Open || m_releasing || m_goneQueued)
        return;
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError
        && error != QSerialPort::WriteError)
        return;
    // The library keeps signalling a hung-up tty as fast as it can; stop
    // it from the event loop, outside its own notification.
    m_goneQueued = true;
    m_goneReason = QStringLiteral("device disconnected (%1)").arg(m_port->errorString());
    const unsigned gen = m_generation;
    QMetaObject::invokeMethod(
        this, [this, gen] {
            if (gen == m_generation)
                onDeviceGone();
        },
        Qt::QueuedConnection);
}

void SerialControl::onDeviceGone()
{
    if (m_state != State::Open)
        return;
    // Keep what was read before the device went; it is still delivered.
    m_rest = m_port->readAll();
    m_restPos = 0;
    releaseDevice(true);
    m_state = State::Draining;
    ++m_generation;
    m_deliveryQueued = false;
    scheduleDelivery();
}

void SerialControl::scheduleDelivery()
{
    if (m_deliveryQueued)
        return;
    m_deliveryQueued = true;
    const unsigned gen = m_generation;
    QMetaObject::invokeMethod(
        this, [this, gen] {
            if (gen == m_generation)
                deliver();
        },
        Qt::QueuedConnection);
}

// One OnComm per turn of the event loop. Bytes left after an event in which
// the handler read come with the next turn; a handler that read nothing
// hears again when new bytes arrive.
void SerialControl::deliver()
{
    m_deliveryQueued = false;
    if (m_inEvent) {
        m_retryAfterEvent = true;  // a handler runs a loop of its own
        return;
    }
    if (!m_pendingCodes.isEmpty()) {
        if (!fire(m_pendingCodes.takeFirst()))
            return;
        if (m_state != State::Closed)
            scheduleDelivery();
        return;
    }
    if (m_state == State::Open) {
        if (m_rThreshold <= 0 || m_port->bytesAvailable() < m_rThreshold)
            return;
        if (!fire(comm::CommEvReceive))
            return;
        if (m_state == State::Open && m_readInEvent && m_port->bytesAvailable() >= m_rThreshold)
            scheduleDelivery();
        return;
    }
    if (m_state == State::Draining) {
        if (m_restPos < m_rest.size() && m_rThreshold > 0) {
            if (!fire(comm::CommEvReceive) || m_state != State::Draining)
                return;
            if (m_readInEvent) {
                scheduleDelivery();  // more bytes, or the close, next turn
                return;
            }
        }
        closePort();
        fire(comm::CommEvDeviceLost);
    }
}

bool SerialControl::fire(short code)
{
    QPointer<SerialControl> self(this);
    const bool outer = !m_inEvent;
    m_commEvent = code;
    m_inEvent = true;
    if (outer)
        m_readInEvent = false;
    try {
        FireEvent(comm::kOnCommEvent);
    } catch (const std::exception& e) {
        qWarning("OnComm handler failed: %s", e.what());
    } catch (...) {
        qWarning("OnComm handler failed");
    }
    if (!self)
        return false;
    if (outer) {
        m_inEvent = false;
        if (m_retryAfterEvent) {
            m_retryAfterEvent = false;
            scheduleDelivery();
        }
    }
    return true;
}

void SerialControl::checkLineErrors()
{
    serial_icounter_struct c;
    std::memset(&c, 0, sizeof c);
    if (::ioctl(int(m_port->handle()), TIOCGICOUNT, &c) != 0) {
        m_haveCounts = false;
        return;
    }
    const int now[4] = {c.brk, c.frame, c.overrun + c.buf_overrun, c.parity};
    static const short codes[4] = {comm::CommEvBreak, comm::CommEvFrame, comm::CommEvOverrun,
                                   comm::CommEvRxParity};
    for (int i = 0; i < 4; ++i) {
        if (now[i] != m_counts[i] && !m_pendingCodes.contains(codes[i]))
            m_pendingCodes << codes[i];
        m_counts[i] = now[i];
    }
}
