#include "serialcontrol.h"

#include "devicemessage.h"
#include "errors.h"
#include "portmap.h"
#include "services.h"
#include "settingstext.h"

#include <QElapsedTimer>
#include <QMetaMethod>
#include <QMetaObject>
#include <QPointer>
#include <QtDebug>

#include <exception>

namespace {

[[noreturn]] void Refuse(const QString& message) { throw fw::DispatchError(message); }

using State = comm::PortDevice::State;

// Receive events one turn of the event loop may bring at most.
constexpr int kEventsPerTurn = 64;
constexpr qint64 kTurnBudgetNs = 4'000'000;

comm::LineSettings::Flow FlowOf(short handshaking)
{
    switch (handshaking) {
    case SerialControl::HandshakeXonXoff: return comm::LineSettings::Flow::XonXoff;
    case SerialControl::HandshakeRtsCts: return comm::LineSettings::Flow::RtsCts;
    default: return comm::LineSettings::Flow::None;
    }
}

} // namespace

SerialControl::SerialControl(QWidget* parent)
    : fw::HostedControl(parent), m_device(new comm::PortDevice(this)),
      m_modemWatch(new comm::ModemWatch(m_device, this))
{
    connect(m_modemWatch, &comm::ModemWatch::changed, this, &SerialControl::modemLinesChanged);
    comm::ParseSettings(m_settingsText, &m_line);
    // The device tells from an event of its own: delivering there saves a
    // turn of the event loop per arrival.
    connect(m_device, &comm::PortDevice::readyRead, this, [this] {
        if (!m_deliveryQueued)
            deliver();
    });
    connect(m_device, &comm::PortDevice::lineError, this, &SerialControl::onLineError);
    connect(m_device, &comm::PortDevice::vanished, this, &SerialControl::onVanished);
    connect(m_device, &comm::PortDevice::returned, this, &SerialControl::onReturned);
    // Queued already: the box never opens inside a read.
    connect(m_device, &comm::PortDevice::captureFailed, this, [this](const comm::CaptureError& why) {
        fw::ShowMessageBox({window(), comm::CaptureMessage(why), QStringLiteral("记录到文件"), fw::MB_OK | fw::MB_ICONEXCLAMATION});
    });
}

SerialControl::~SerialControl()
{
    m_modemWatch->stop();  // nothing is told from inside the destructor
    closePort();
}

// ---- properties ------------------------------------------------------------

bool SerialControl::portOpen() const
{
    const State s = m_device->state();
    return s == State::Open || s == State::Draining;
}

void SerialControl::setPortOpen(bool open)
{
    if (!open) {
        closePort();
        return;
    }
    if (m_device->state() == State::Open)
        return;
    closePort();  // a vanished device, or the wait for it: start afresh
    comm::DeviceError error;
    m_device->setCaptureName(QStringLiteral("COM%1").arg(m_commPort));
    if (!m_device->open(comm::PortPath(m_commPort), m_line, &error))
        Refuse(comm::DeviceMessage(error));
    resetDelivery();
    m_refusedFull = false;
    lookAtModemLines();
}

void SerialControl::setCapturePath(const QString& path)
{
    comm::SetCapturePattern(path);
    m_device->restartCapture();
}

void SerialControl::setCaptureTimestamps(bool on)
{
    comm::SetCaptureTimestamps(on);
    m_device->restampCapture(on);
}

void SerialControl::setCommPort(short port)
{
    if (port < comm::kFirstPort || port > comm::kLastPort)
        Refuse(QStringLiteral("端口号无效：%1（须在 %2 到 %3 之间）")
                   .arg(port).arg(comm::kFirstPort).arg(comm::kLastPort));
    endWait();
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
        Refuse(QStringLiteral("输入长度（InputLen）无效：%1").arg(len));
    m_inputLen = len;
}

void SerialControl::setHandshaking(short mode)
{
    if (mode != HandshakeNone && mode != HandshakeXonXoff && mode != HandshakeRtsCts)
        Refuse(QStringLiteral("流量控制（Handshaking）无效：%1（0 无，1 XON/XOFF，2 RTS/CTS）").arg(mode));
    comm::LineSettings s = m_line;
    s.flow = FlowOf(mode);
    // On the open line at once; a device waited for takes it at its return.
    comm::DeviceError refusal;
    if (!m_device->setLine(s, &refusal))
        Refuse(QStringLiteral("无法设置流量控制：%1").arg(comm::SettingProblem(refusal)));
    m_line = s;
    m_handshaking = mode;
}

void SerialControl::setDtrEnable(bool on)
{
    m_dtrEnable = on;
    applyModemLines(comm::LineDtr, on);
}

void SerialControl::setRtsEnable(bool on)
{
    m_rtsEnable = on;
    applyModemLines(comm::LineRts, on);
}

void SerialControl::applyModemLines(unsigned line, bool on)
{
    m_device->setModemLinesAtOpen((m_dtrEnable ? comm::LineDtr : 0u) | (m_rtsEnable ? comm::LineRts : 0u));
    if (m_device->state() != State::Open)
        return;
    const comm::DeviceError why = m_device->setModemLines(line, on ? line : 0u);
    if (why.failed() && why.kind != comm::DeviceError::Kind::NotSupported)
        Refuse(QStringLiteral("无法%1 %2：%3")
                   .arg(on ? QStringLiteral("升起") : QStringLiteral("降低"),
                        line == comm::LineDtr ? QStringLiteral("DTR") : QStringLiteral("RTS"),
                        comm::DeviceMessage(why)));
}

void SerialControl::sendBreak(int ms)
{
    if (ms < kMinBreakMs || ms > kMaxBreakMs)
        Refuse(QStringLiteral("Break 时长无效：%1 毫秒（须在 %2 到 %3 毫秒之间）").arg(ms).arg(kMinBreakMs).arg(kMaxBreakMs));
    if (m_device->state() != State::Open)
        Refuse(QStringLiteral("串口未打开，无法发送 Break"));
    const comm::DeviceError why = m_device->sendBreak(ms);
    if (why.kind == comm::DeviceError::Kind::NotSupported)
        Refuse(QStringLiteral("串口 %1 不能发送 Break（伪终端等没有物理线路的设备不支持）").arg(m_device->path()));
    if (why.failed())
        Refuse(QStringLiteral("无法发送 Break：%1").arg(comm::DeviceMessage(why)));
}

bool SerialControl::modemLines(unsigned* lines) const
{
    unsigned now = 0;
    if (m_device->modemLines(&now).failed())
        return false;
    if (lines)
        *lines = now;
    return true;
}

// Polled only for those who listen: a port nobody watches costs nothing.
void SerialControl::connectNotify(const QMetaMethod& signal)
{
    if (signal == QMetaMethod::fromSignal(&SerialControl::modemLinesChanged))
        m_modemWatch->start();
}

// Qt may call this with its connection lock held, so whether anyone still
// listens is asked later, from the event loop.
void SerialControl::disconnectNotify(const QMetaMethod& signal)
{
    if (signal != QMetaMethod::fromSignal(&SerialControl::modemLinesChanged))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!isSignalConnected(QMetaMethod::fromSignal(&SerialControl::modemLinesChanged)))
                m_modemWatch->stop();
        },
        Qt::QueuedConnection);
}

// An open, a close, a loss or a return is told at once, not at the next poll.
void SerialControl::lookAtModemLines()
{
    if (m_modemWatch->active())
        m_modemWatch->step();
}

void SerialControl::setInputMode(long mode)
{
    if (mode != 0 && mode != 1)
        Refuse(QStringLiteral("输入方式（InputMode）无效：%1").arg(mode));
    m_inputMode = mode;
}

void SerialControl::setRThreshold(short threshold)
{
    if (threshold < 0)
        Refuse(QStringLiteral("接收阈值（RThreshold）无效：%1").arg(threshold));
    m_rThreshold = threshold;
    if (portOpen() && threshold > 0 && bytesWaiting() >= threshold)
        scheduleDelivery();
}

void SerialControl::setSettings(const QString& text)
{
    comm::LineSettings s;
    QString error;
    if (!comm::ParseSettings(text, &s, &error))
        Refuse(error);
    s.flow = m_line.flow;  // not part of the text
    endWait();
    comm::DeviceError refusal;
    if (!m_device->setLine(s, &refusal))
        Refuse(QStringLiteral("无法设置串口参数“%1”：%2").arg(text, comm::SettingProblem(refusal)));
    m_line = s;
    m_settingsText = text;
}

void SerialControl::output(const QVariant& data)
{
    const State state = m_device->state();
    if (state == State::Draining || (state == State::Open && m_device->lossNoticed()))
        Refuse(QStringLiteral("%1，无法发送").arg(comm::DeviceMessage(m_device->lossError())));
    if (state != State::Open)
        Refuse(QStringLiteral("串口未打开，无法发送"));

    QByteArray bytes;
    if (data.typeId() == QMetaType::QByteArray)
        bytes = data.toByteArray();
    else if (data.canConvert<QString>())
        bytes = data.toString().toLatin1();  // one byte per code unit, '?' above U+00FF
    else
        Refuse(QStringLiteral("无法发送该类型的数据（%1）").arg(QString::fromLatin1(data.typeName())));
    if (bytes.isEmpty())
        return;
    if (!m_device->fits(bytes.size())) {
        // Refused whole; the event comes with the next turn, since a
        // handler that sends must not see another handler run inside it.
        queueCode(comm::CommEvTxFull);
        const QString message =
            QStringLiteral("发送缓冲区已满：%1 字节等待发送").arg(m_device->bytesToWrite());
        const bool again = m_refusedFull;
        m_refusedFull = true;
        if (again)
            throw fw::RepeatedError(message);
        Refuse(message);
    }
    comm::DeviceError refusal;
    if (!m_device->write(bytes, &refusal))
        Refuse(QStringLiteral("发送失败：%1").arg(comm::DeviceMessage(refusal)));
    m_refusedFull = false;
}

QVariant SerialControl::input()
{
    qint64 limit = m_inBufferSize;
    if (m_inputLen > 0)
        limit = qMin<qint64>(limit, m_inputLen);
    const QByteArray data = m_device->read(limit);
    if (!data.isEmpty())
        m_readInEvent = true;
    return QVariant(data);
}

void SerialControl::raiseCommEvent(short code) { fire(code); }

// ---- opening and closing ---------------------------------------------------

void SerialControl::closePort()
{
    if (m_device->state() == State::Closed)
        return;
    m_device->close();
    resetDelivery();
    lookAtModemLines();
}

void SerialControl::endWait()
{
    if (m_device->state() == State::Waiting)
        closePort();
}

void SerialControl::resetDelivery()
{
    ++m_generation;
    m_deliveryQueued = false;
    m_retryAfterEvent = false;
    m_pendingCodes.clear();
}

// ---- events ----------------------------------------------------------------

void SerialControl::onVanished()
{
    lookAtModemLines();
    ++m_generation;
    m_deliveryQueued = false;
    scheduleDelivery();
}

void SerialControl::onReturned()
{
    lookAtModemLines();
    resetDelivery();
    m_refusedFull = false;
    queueCode(comm::CommEvDeviceBack);
}

void SerialControl::onLineError(comm::LineError error)
{
    static const short codes[] = {comm::CommEvBreak, comm::CommEvFrame, comm::CommEvOverrun,
                                  comm::CommEvRxParity};
    const short code = codes[int(error)];
    if (!m_pendingCodes.contains(code))
        m_pendingCodes << code;
}

void SerialControl::queueCode(short code)
{
    if (!m_pendingCodes.contains(code))
        m_pendingCodes << code;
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

// Bytes left after an event in which the handler read come with the next
// event, in the same turn of the event loop while the turn's budget lasts;
// a handler that read nothing hears again when new bytes arrive.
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
        if (portOpen())
            scheduleDelivery();
        return;
    }
    const State state = m_device->state();
    if (state == State::Open) {
        // While a handler keeps reading, the bytes of one device read come
        // in one turn, an event per Input: a turn of the event loop per
        // InBufferSize bytes would cost more than the bytes (what handlers
        // post runs once after them). The budget keeps painting and input
        // going under a flood.
        QElapsedTimer turn;
        turn.start();
        for (int k = 1;; ++k) {
            if (m_rThreshold <= 0 || m_device->bytesAvailable() < m_rThreshold)
                return;
            const unsigned gen = m_generation;
            if (!fire(comm::CommEvReceive))
                return;
            if (gen != m_generation || m_device->state() != State::Open || !m_readInEvent
                || m_device->bytesAvailable() < m_rThreshold)
                return;
            if (!m_pendingCodes.isEmpty() || k >= kEventsPerTurn
                || turn.nsecsElapsed() >= kTurnBudgetNs) {
                scheduleDelivery();
                return;
            }
        }
    }
    if (state == State::Draining) {
        if (m_device->bytesAvailable() > 0 && m_rThreshold > 0) {
            if (!fire(comm::CommEvReceive) || m_device->state() != State::Draining)
                return;
            if (m_readInEvent) {
                scheduleDelivery();  // more bytes, or the close, next turn
                return;
            }
        }
        // The port reads closed before the handler hears of the loss.
        m_device->finishLoss();
        resetDelivery();
        lookAtModemLines();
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
        qWarning("串口事件的处理程序出错（%s）", e.what());
    } catch (...) {
        qWarning("串口事件的处理程序出错");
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
