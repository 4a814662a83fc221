#include "portdevice.h"

#include <QFileInfo>
#include <QList>
#include <QMetaObject>

#include <cerrno>

namespace comm {

namespace {

TtyMonitorFactory g_monitorFactory;
QList<PortDevice*> g_devices;
bool g_reconnect = true;

DeviceMonitor* MakeTtyMonitor(QObject* parent)
{
    if (g_monitorFactory)
        return g_monitorFactory(parent);
    return CurrentPlatform().makeMonitor(parent);
}

} // namespace

void SetTtyMonitorFactory(TtyMonitorFactory make) { g_monitorFactory = std::move(make); }
bool ReconnectByDefault() { return g_reconnect; }
void SetReconnectByDefault(bool on) { g_reconnect = on; }

void CloseAllDevices()
{
    for (PortDevice* d : std::as_const(g_devices))
        d->close();
}

PortDevice::PortDevice(QObject* parent)
    : QObject(parent), m_capture(new Capture(this))
{
    connect(m_capture, &Capture::failed, this, &PortDevice::captureFailed, Qt::QueuedConnection);
    m_watch.setInterval(kWatchMs);
    connect(&m_watch, &QTimer::timeout, this, &PortDevice::lookForReturn);
    m_breakTimer.setSingleShot(true);
    connect(&m_breakTimer, &QTimer::timeout, this, &PortDevice::endBreak);
    g_devices << this;
}

PortDevice::~PortDevice()
{
    g_devices.removeOne(this);
    close();
}

// ---- opening and closing ---------------------------------------------------

bool PortDevice::open(const QString& path, const LineSettings& line, DeviceError* error)
{
    close();
    m_line = line;
    bool claimed = false;
    if (!openDevice(path, error, &claimed))
        return false;  // what is carried waits for an open that succeeds
    m_identity = CurrentPlatform().identity(path);
    m_givenPath = path;
    // A pty's bare number is handed to the next pty of any program.
    m_returnable = !m_pty || QFileInfo(m_identity).isSymLink();
    beginCapture(Capture::Marker::Open);
    if (!m_port->instance().same(m_carryFrom)) {
        dropCarry();
    } else if (m_carry.size() > m_carryPos) {
        // Told like bytes the reader brought, from an event of its own.
        const unsigned gen = m_generation;
        QMetaObject::invokeMethod(
            this, [this, gen] {
                if (gen == m_generation && m_state == State::Open && bytesAvailable() > 0)
                    emit readyRead();
            },
            Qt::QueuedConnection);
    }
    return true;
}

// The port stays open: only the recording stops, or starts, or both.
void PortDevice::restartCapture()
{
    if (m_state != State::Open)
        return;
    if (m_capture->active())
        m_capture->end(Capture::Marker::RecordStop);
    beginCapture(Capture::Marker::RecordStart);
}

void PortDevice::restampCapture(bool on) { m_capture->setTimestamps(on); }

// The markers name the path the port was opened by (a link, a --port
// mapping) and, where they differ, what it was found by and resolved to.
void PortDevice::beginCapture(Capture::Marker why)
{
    const QString name = m_captureName.isEmpty() ? QFileInfo(m_givenPath).fileName() : m_captureName;
    QStringList also;
    if (!m_identity.isEmpty() && m_identity != m_givenPath)
        also << m_identity;
    const QString resolved = QFileInfo(m_path).canonicalFilePath();
    if (!resolved.isEmpty() && resolved != m_givenPath && !also.contains(resolved))
        also << resolved;
    QString device = m_givenPath;
    if (!also.isEmpty())
        device += QStringLiteral(" (%1)").arg(also.join(QStringLiteral(" -> ")));
    m_capture->begin(name, device, SettingsText(m_line), why);
}

bool PortDevice::openDevice(const QString& path, DeviceError* error, bool* claimed)
{
    DeviceError why;
    std::unique_ptr<PlatformPort> port = CurrentPlatform().open(path, m_line, QDeadlineTimer::Forever, &why, claimed);
    if (!port) {
        if (error)
            *error = why;
        return false;
    }
    m_port = std::move(port);
    m_pty = m_port->isPseudoTerminal();
    connect(m_port.get(), &PlatformPort::errorReported, this, [this] { ++m_errorSignals; });
    connect(m_port.get(), &PlatformPort::lost, this, &PortDevice::onPortLost);

    // First of all, as close to the system's raising as can be: a board
    // resets on the edge, and a later line or byte is too late. Lines a
    // device lacks (a pty) are no refusal of the open.
    const unsigned lowered = (LineDtr | LineRts) & ~m_raisedAtOpen;
    if (lowered)
        m_port->setModemLines(lowered, 0);
    DeviceError lineRefused = m_port->setLine(m_line);
    if (lineRefused.failed()) {
        release(false);
        lineRefused.path = path;
        lineRefused.settings = SettingsText(m_line);
        if (error)
            *error = lineRefused;
        return false;
    }

    m_haveCounts = m_port->lineErrorCounts(m_counts);

    dropUnread();
    m_port->input().setPrompt(m_promptInput);
    const unsigned gen = m_generation + 1;
    const bool reading = m_port->input().start(kReadAhead, kReadPiece, [this, gen] {
        QMetaObject::invokeMethod(this, [this, gen] { onReaderNews(gen); }, Qt::QueuedConnection);
    });
    if (!reading) {
        const int err = errno;
        release(false);
        if (error)
            *error = DeviceError::Of(DeviceError::Kind::OpenFailed, path, err);
        return false;
    }

    m_path = path;
    m_state = State::Open;
    m_generation = gen;
    m_lossNoticed = false;
    m_lossError = DeviceError();
    m_errorSignals = 0;
    return true;
}

bool PortDevice::setLine(const LineSettings& s, DeviceError* error)
{
    if (m_state == State::Open) {
        const DeviceError why = m_port->setLine(s);
        if (why.failed()) {
            // A line the device cannot run was refused before it was
            // touched; any other refusal may have left part of it set.
            if (why.kind != DeviceError::Kind::DataBitsUnsupported
                && why.kind != DeviceError::Kind::StopBitsUnsupported)
                m_port->setLine(m_line);
            if (error)
                *error = why;
            return false;
        }
    }
    m_line = s;
    return true;
}

qint32 PortDevice::actualBaudRate() const
{
    return m_state == State::Open && m_port ? m_port->actualBaudRate() : 0;
}

DeviceError PortDevice::setModemLines(unsigned mask, unsigned values)
{
    if (m_state != State::Open)
        return DeviceError::Of(DeviceError::Kind::NotOpen);
    return m_port->setModemLines(mask, values);
}

DeviceError PortDevice::modemLines(unsigned* lines)
{
    if (m_state != State::Open)
        return DeviceError::Of(DeviceError::Kind::NotOpen);
    return m_port->modemLines(lines);
}

DeviceError PortDevice::setBreak(bool on)
{
    if (m_state != State::Open)
        return DeviceError::Of(DeviceError::Kind::NotOpen);
    return m_port->setBreak(on);
}

DeviceError PortDevice::sendBreak(int ms)
{
    const DeviceError why = setBreak(true);
    if (why.failed())
        return why;
    m_breakTimer.start(ms);
    return {};
}

void PortDevice::endBreak()
{
    m_breakTimer.stop();
    if (m_state == State::Open && m_port)
        m_port->setBreak(false);
}

void PortDevice::close()
{
    stopWatching();
    if (m_breakTimer.isActive())
        endBreak();  // not left holding the line of the next owner
    if (m_state == State::Closed)
        return;
    if (m_state == State::Open) {
        // Read ahead and not taken: the next open of this device delivers
        // it first (and records it then), so that the receive area and the
        // capture file get the same bytes; another device's open drops it.
        const DeviceInstance from = m_port->instance();
        QByteArray rest = takeUnread();
        release(false);
        m_carry = std::move(rest);
        m_carryPos = 0;
        m_carryFrom = from;
        m_capture->end(Capture::Marker::Close);
    } else if (m_state == State::Draining) {
        // What the reader did not take of a lost device is dropped here.
        m_capture->end(Capture::Marker::Loss);
    }
    m_state = State::Closed;
    ++m_generation;
    m_lossNoticed = false;
    dropUnread();
    m_path.clear();
}

void PortDevice::release(bool deviceGone)
{
    m_breakTimer.stop();
    if (m_port) {
        m_port->close(deviceGone);
        m_port.reset();
    }
}

// ---- data ------------------------------------------------------------------

qint64 PortDevice::bytesAvailable() const
{
    if (m_state == State::Open)
        return (m_carry.size() - m_carryPos) + m_port->input().available();
    if (m_state == State::Draining)
        return m_in.size() - m_inPos;
    return 0;
}

QByteArray PortDevice::read(qint64 max)
{
    QByteArray out;
    if (m_state == State::Open) {
        out = takeOpen(max);
    } else {
        const qint64 n = qMin(max, bytesAvailable());
        if (n <= 0)
            return {};
        out = QByteArray(m_in.constData() + m_inPos, qsizetype(n));
        m_inPos += qsizetype(n);
    }
    // Recorded as delivered: the file holds what the reader got.
    m_capture->record(out);
    return out;
}

QByteArray PortDevice::takeOpen(qint64 max)
{
    QByteArray out;
    const qint64 carried = m_carry.size() - m_carryPos;
    if (carried > 0) {
        const qsizetype n = qsizetype(qMin(max, carried));
        out = m_carry.mid(m_carryPos, n);
        m_carryPos += n;
        if (m_carryPos == m_carry.size())
            dropCarry();
        max -= n;
    }
    if (max > 0)
        out += m_port->input().take(max);
    return out;
}

void PortDevice::setPromptInput(bool on)
{
    m_promptInput = on;
    if (m_port)
        m_port->input().setPrompt(on);
}

void PortDevice::onReaderNews(unsigned gen)
{
    if (gen != m_generation || m_state != State::Open)
        return;
    m_port->input().acknowledge();
    if (m_haveCounts)
        checkLineErrors();
    // Known before the reader hears of the last bytes: nothing more goes out.
    const int end = m_port->input().endError();
    if (end >= 0 && !m_lossNoticed)
        noticeLoss(DeviceError::Of(DeviceError::Kind::Unplugged, m_path, end));
    if (bytesAvailable() > 0)
        emit readyRead();
}

QByteArray PortDevice::takeUnread()
{
    if (m_port)
        m_port->input().stop();
    QByteArray rest = m_carry.mid(m_carryPos);
    dropCarry();
    rest += m_in.mid(m_inPos);
    if (m_port)
        rest += m_port->input().takeAll();
    dropUnread();
    return rest;
}

void PortDevice::dropCarry()
{
    m_carry.clear();
    m_carryPos = 0;
    m_carryFrom = DeviceInstance();
}

void PortDevice::dropUnread()
{
    m_in.clear();
    m_inPos = 0;
    if (m_port)
        m_port->input().clear();
}

qint64 PortDevice::bytesToWrite() const
{
    return m_state == State::Open && m_port ? m_port->bytesToWrite() : 0;
}

bool PortDevice::fits(qint64 n) const
{
    const qint64 waiting = bytesToWrite();
    return waiting == 0 || waiting + n <= kOutputLimit;
}

bool PortDevice::write(const QByteArray& data, DeviceError* error)
{
    DeviceError why;
    if (m_state != State::Open) {
        why = DeviceError::Of(DeviceError::Kind::NotOpen, m_path);
    } else if (!fits(data.size())) {
        why = DeviceError::Of(DeviceError::Kind::OutputFull, m_path);
        why.waiting = bytesToWrite();
    } else {
        why = m_port->write(data);
    }
    if (why.failed() && error)
        *error = why;
    return !why.failed();
}

// ---- loss and return -------------------------------------------------------

void PortDevice::onPortLost(const DeviceError& why)
{
    if (m_state != State::Open || m_lossNoticed)
        return;
    noticeLoss(why);
}

void PortDevice::noticeLoss(const DeviceError& cause)
{
    // Handled from the event loop, outside the notification that told it.
    m_lossNoticed = true;
    m_lossError = cause;
    m_lossError.kind = DeviceError::Kind::Unplugged;
    const unsigned gen = m_generation;
    QMetaObject::invokeMethod(
        this, [this, gen] {
            if (gen == m_generation)
                onLoss();
        },
        Qt::QueuedConnection);
}

void PortDevice::onLoss()
{
    if (m_state != State::Open)
        return;
    // Keep what was read before the device went; the reader still gets it,
    // and the capture records it as it goes, before the loss's marker.
    m_in = takeUnread();
    release(true);
    // A node still there under the identity is the dead one, not a return.
    m_deadNode = CurrentPlatform().node(m_identity);
    m_state = State::Draining;
    ++m_generation;
    emit vanished();
}

void PortDevice::finishLoss()
{
    if (m_state != State::Draining)
        return;
    m_capture->end(Capture::Marker::Loss);
    dropUnread();
    m_path.clear();
    ++m_generation;
    if (m_reconnect && m_returnable && !m_identity.isEmpty()) {
        m_state = State::Waiting;
        startWatching();
    } else {
        m_state = State::Closed;
    }
}

void PortDevice::setReconnects(bool on)
{
    m_reconnect = on;
    if (!on && m_state == State::Waiting)
        close();
}

void PortDevice::startWatching()
{
    m_watch.start();
    if (!m_monitor) {
        m_monitor = MakeTtyMonitor(this);
        if (m_monitor)
            connect(m_monitor, &DeviceMonitor::appeared, this, &PortDevice::lookForReturn);
    }
}

void PortDevice::stopWatching()
{
    m_watch.stop();
    if (m_monitor) {
        // Possibly inside its own signal.
        m_monitor->disconnect(this);
        m_monitor->deleteLater();
        m_monitor = nullptr;
    }
}

// Every open toggles DTR and RTS, which resets many boards: a returned
// device is opened once, never in a loop. Run by the watch and by udev's
// events, it does nothing unless a new node is there and accessible.
void PortDevice::lookForReturn()
{
    if (m_state != State::Waiting) {
        stopWatching();
        return;
    }
    Platform& platform = CurrentPlatform();
    const DeviceNode node = platform.node(m_identity);
    if (!node.valid) {
        m_deadNode = DeviceNode();  // gone: whatever appears under the name is new
        return;
    }
    if (node == m_deadNode)
        return;
    QString target = QFileInfo(m_identity).canonicalFilePath();
    if (target.isEmpty())
        target = m_identity;
    // A new node may be unreadable until udev gives it its group.
    if (!platform.accessible(target))
        return;
    // The probe's checks, as an open by hand passes them: a device another
    // process holds is never opened, be it the one that left or a
    // stranger's under its name. Its holders are looked at before it is
    // opened at all; the claim below checks the lock files and flock. No
    // probe of its own: that would be a second open, a second reset.
    if (platform.holders(target).busy())
        return;  // busy: quietly again next time
    bool claimed = false;
    if (!openDevice(target, nullptr, &claimed)) {
        if (claimed)
            m_deadNode = node;  // opened but unusable: not again
        return;                 // busy: quietly again next time
    }
    stopWatching();
    beginCapture(Capture::Marker::Return);
    emit returned();
}

void PortDevice::checkLineErrors()
{
    int now[kLineCounts];
    if (!m_port->lineErrorCounts(now)) {
        m_haveCounts = false;
        return;
    }
    static const LineError kinds[kLineCounts] = {LineError::Break, LineError::Frame, LineError::Overrun,
                                                 LineError::Parity};
    for (int i = 0; i < kLineCounts; ++i) {
        if (now[i] != m_counts[i])
            emit lineError(kinds[i]);
        m_counts[i] = now[i];
    }
}

} // namespace comm
