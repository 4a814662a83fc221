#include "portdevice.h"

#include "holders.h"
#include "identity.h"
#include "probe.h"
#include "udev.h"

#include <QFileInfo>
#include <QList>
#include <QMetaObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace comm {

namespace {

TtyMonitorFactory g_monitorFactory;
QList<PortDevice*> g_devices;
bool g_reconnect = true;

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

// "19200,n,8,1": the line as messages name it.
QString SettingsText(const LineSettings& s)
{
    static const char parity[] = {'n', 'o', 'e', 'm', 's'};
    static const char* const stop[] = {"1", "1.5", "2"};
    return QStringLiteral("%1,%2,%3,%4")
        .arg(s.baud)
        .arg(QLatin1Char(parity[int(s.parity)]))
        .arg(s.dataBits)
        .arg(QLatin1String(stop[int(s.stop)]));
}

UdevMonitor* MakeTtyMonitor(QObject* parent)
{
    if (g_monitorFactory)
        return g_monitorFactory(parent);
    if (!UdevRunning(DeviceRoots()))
        return nullptr;
    auto* monitor = new UdevMonitor(parent);
    if (monitor->isValid())
        return monitor;
    delete monitor;
    return nullptr;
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
    : QObject(parent), m_port(new QSerialPort(this)), m_capture(new Capture(this))
{
    connect(m_capture, &Capture::failed, this, &PortDevice::captureFailed, Qt::QueuedConnection);
    connect(m_port, &QSerialPort::errorOccurred, this, &PortDevice::onError);
    m_watch.setInterval(kWatchMs);
    connect(&m_watch, &QTimer::timeout, this, &PortDevice::lookForReturn);
    g_devices << this;
}

PortDevice::~PortDevice()
{
    g_devices.removeOne(this);
    close();
}

// ---- opening and closing ---------------------------------------------------

bool PortDevice::open(const QString& path, const LineSettings& line, QString* reason)
{
    close();
    m_line = line;
    bool claimed = false;
    if (!openDevice(path, reason, &claimed))
        return false;  // what is carried waits for an open that succeeds
    m_identity = DeviceIdentity(path);
    m_givenPath = path;
    // A pty's bare number is handed to the next pty of any program.
    m_returnable = !m_pty || QFileInfo(m_identity).isSymLink();
    beginCapture(Capture::Marker::Open);
    if (!InstanceOf(m_claimFd).same(m_carryFrom)) {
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

bool PortDevice::openDevice(const QString& path, QString* reason, bool* claimed)
{
    RemoveStaleLockFiles(path);
    // Claimed before the serial library touches the line, so that a busy
    // device keeps its settings.
    const int claim = ClaimDevice(path, reason);
    if (claim < 0)
        return false;
    *claimed = true;
    const bool pty = IsPseudoTerminal(claim);
    if (!pty) {
        const QString why = UartRefusal(m_line);
        if (!why.isEmpty()) {
            ::close(claim);
            *reason = QStringLiteral("无法以“%1”打开串口 %2：%3").arg(SettingsText(m_line), path, why);
            return false;
        }
    }
    // The serial library gives the tty back, at its close, the settings it
    // found at its open. Found raw, they neither echo to the device what
    // arrives while the port is closed nor turn its CRs into LFs; release()
    // then puts back the line that was in force.
    termios found;
    const bool haveFound = ::tcgetattr(claim, &found) == 0;
    if (haveFound) {
        termios raw = found;
        raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        raw.c_oflag &= ~tcflag_t(OPOST);
        raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        ::tcsetattr(claim, TCSANOW, &raw);
    }

    // Open on a line every tty holds, then set the wanted one piece by piece.
    m_port->setPortName(path);
    m_port->setBaudRate(QSerialPort::Baud9600);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    // The library writes and sets the line; the claim's descriptor, open
    // before it, is read by a thread of our own (devicereader.h).
    if (!m_port->open(QIODevice::WriteOnly)) {
        const QString why = m_port->errorString();
        m_port->clearError();
        if (haveFound)
            ::tcsetattr(claim, TCSANOW, &found);
        ::close(claim);
        *reason = QStringLiteral("无法打开串口 %1（%2）").arg(path, why);
        return false;
    }
    // The library opens with O_CLOEXEC today; make sure whatever it does.
    const int fd = int(m_port->handle());
    const int fdFlags = ::fcntl(fd, F_GETFD);
    if (fdFlags >= 0 && !(fdFlags & FD_CLOEXEC))
        ::fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC);

    m_claimFd = claim;
    m_pty = pty;
    QString why;
    if (!applyLine(m_line, &why)) {
        release(false);
        *reason = QStringLiteral("无法以“%1”打开串口 %2：%3").arg(SettingsText(m_line), path, why);
        return false;
    }

    serial_icounter_struct c;
    std::memset(&c, 0, sizeof c);
    m_haveCounts = !pty && ::ioctl(fd, TIOCGICOUNT, &c) == 0;
    m_counts[0] = c.brk;
    m_counts[1] = c.frame;
    m_counts[2] = c.overrun + c.buf_overrun;
    m_counts[3] = c.parity;

    dropUnread();
    const unsigned gen = m_generation + 1;
    const bool reading = m_reader.start(claim, kReadAhead, kReadPiece, [this, gen] {
        QMetaObject::invokeMethod(this, [this, gen] { onReaderNews(gen); }, Qt::QueuedConnection);
    });
    if (!reading) {
        const QString why = qt_error_string(errno);
        release(false);
        *reason = QStringLiteral("无法打开串口 %1（%2）").arg(path, why);
        return false;
    }

    m_path = path;
    m_state = State::Open;
    m_generation = gen;
    m_lossNoticed = false;
    m_lossReason.clear();
    m_errorSignals = 0;
    return true;
}

bool PortDevice::setLine(const LineSettings& s, QString* reason)
{
    if (m_state == State::Open) {
        if (!m_pty) {
            const QString why = UartRefusal(s);
            if (!why.isEmpty()) {
                *reason = why;
                return false;
            }
        }
        if (!applyLine(s, reason)) {
            applyLine(m_line, nullptr);
            return false;
        }
    }
    m_line = s;
    return true;
}

bool PortDevice::applyLine(const LineSettings& s, QString* reason)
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
            *reason = QStringLiteral("串口驱动拒绝了这些参数（%1）").arg(m_port->errorString());
        if (ok) {
            termios t;
            if (::tcgetattr(int(m_port->handle()), &t) != 0) {
                ok = false;
                if (reason)
                    *reason = QStringLiteral("无法读回串口参数（%1）").arg(qt_error_string(errno));
            } else if (!DriverHolds(t, s)) {
                ok = false;
                if (reason)
                    *reason = QStringLiteral("串口驱动没有采用这些参数");
            }
        }
    }
    m_port->clearError();
    m_releasing = wasReleasing;
    return ok;
}

void PortDevice::close()
{
    stopWatching();
    if (m_state == State::Closed)
        return;
    if (m_state == State::Open) {
        // Read ahead and not taken: the next open of this device delivers
        // it first (and records it then), so that the receive area and the
        // capture file get the same bytes; another device's open drops it.
        const Instance from = InstanceOf(m_claimFd);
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
    m_releasing = true;
    m_reader.stop();  // before the descriptor it reads goes
    if (m_port->isOpen()) {
        termios inForce;
        const bool keepLine = !deviceGone && m_claimFd >= 0 && ::tcgetattr(m_claimFd, &inForce) == 0;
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
        // The library put back what it found (raw, see openDevice); the
        // rate and character size in force stay until the next open.
        if (keepLine)
            ::tcsetattr(m_claimFd, TCSANOW, &inForce);
    }
    if (m_claimFd >= 0) {
        ::close(m_claimFd);
        m_claimFd = -1;
    }
    m_releasing = false;
}

// ---- data ------------------------------------------------------------------

qint64 PortDevice::bytesAvailable() const
{
    if (m_state == State::Open)
        return (m_carry.size() - m_carryPos) + m_reader.available();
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
        out += m_reader.take(max);
    return out;
}

void PortDevice::onReaderNews(unsigned gen)
{
    if (gen != m_generation || m_state != State::Open)
        return;
    m_reader.acknowledge();
    if (m_haveCounts)
        checkLineErrors();
    // Known before the reader hears of the last bytes: nothing more goes out.
    const int end = m_reader.endError();
    if (end >= 0 && !m_lossNoticed)
        noticeLoss(end == 0 ? QStringLiteral("读到文件末尾") : qt_error_string(end));
    if (bytesAvailable() > 0)
        emit readyRead();
}

QByteArray PortDevice::takeUnread()
{
    m_reader.stop();
    QByteArray rest = m_carry.mid(m_carryPos);
    dropCarry();
    rest += m_in.mid(m_inPos);
    rest += m_reader.takeAll();
    dropUnread();
    return rest;
}

void PortDevice::dropCarry()
{
    m_carry.clear();
    m_carryPos = 0;
    m_carryFrom = Instance();
}

void PortDevice::dropUnread()
{
    m_in.clear();
    m_inPos = 0;
    m_reader.clear();
}

qint64 PortDevice::bytesToWrite() const
{
    return m_state == State::Open ? m_port->bytesToWrite() : 0;
}

bool PortDevice::fits(qint64 n) const
{
    const qint64 waiting = bytesToWrite();
    return waiting == 0 || waiting + n <= kOutputLimit;
}

bool PortDevice::write(const QByteArray& data, QString* reason)
{
    if (m_state != State::Open) {
        *reason = QStringLiteral("串口未打开");
        return false;
    }
    if (!fits(data.size())) {
        *reason = QStringLiteral("已有 %1 字节等待发送").arg(bytesToWrite());
        return false;
    }
    // Queued in the serial library and written as the line takes it.
    if (m_port->write(data) != data.size()) {
        *reason = QStringLiteral("写入串口失败（%1）").arg(m_port->errorString());
        return false;
    }
    return true;
}

// ---- loss and return -------------------------------------------------------

void PortDevice::onError(QSerialPort::SerialPortError error)
{
    ++m_errorSignals;
    if (m_state != State::Open || m_releasing || m_lossNoticed)
        return;
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError
        && error != QSerialPort::WriteError)
        return;
    noticeLoss(m_port->errorString());
}

void PortDevice::noticeLoss(const QString& cause)
{
    // Handled from the event loop, outside the notification that told it.
    m_lossNoticed = true;
    m_lossReason = QStringLiteral("设备已断开（%1）").arg(cause);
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
    m_deadNode = NodeOf(m_identity);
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

PortDevice::Node PortDevice::NodeOf(const QString& path)
{
    Node n;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode)) {
        n.dev = st.st_dev;
        n.ino = st.st_ino;
        n.valid = true;
    }
    return n;
}

PortDevice::Instance PortDevice::InstanceOf(int fd)
{
    Instance i;
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
        i.rdev = st.st_rdev;
        i.ino = st.st_ino;
        i.ctime = st.st_ctim;
        i.valid = true;
    }
    return i;
}

void PortDevice::startWatching()
{
    m_watch.start();
    if (!m_monitor) {
        m_monitor = MakeTtyMonitor(this);
        if (m_monitor)
            connect(m_monitor, &UdevMonitor::appeared, this, &PortDevice::lookForReturn);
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
    const Node node = NodeOf(m_identity);
    if (!node.valid) {
        m_deadNode = Node();  // gone: whatever appears under the name is new
        return;
    }
    if (node == m_deadNode)
        return;
    QString target = QFileInfo(m_identity).canonicalFilePath();
    if (target.isEmpty())
        target = m_identity;
    // A new node may be unreadable until udev gives it its group.
    if (::access(QFile::encodeName(target).constData(), R_OK | W_OK) != 0)
        return;
    // The probe's checks, as an open by hand passes them: a device another
    // process holds is never opened, be it the one that left or a
    // stranger's under its name. Its holders are looked at before it is
    // opened at all; the claim below checks the lock files and flock. No
    // probe of its own: that would be a second open, a second reset.
    if (FindDeviceUse(target).busy())
        return;  // busy: quietly again next time
    QString reason;
    bool claimed = false;
    if (!openDevice(target, &reason, &claimed)) {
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
    serial_icounter_struct c;
    std::memset(&c, 0, sizeof c);
    if (::ioctl(int(m_port->handle()), TIOCGICOUNT, &c) != 0) {
        m_haveCounts = false;
        return;
    }
    const int now[4] = {c.brk, c.frame, c.overrun + c.buf_overrun, c.parity};
    static const LineError kinds[4] = {LineError::Break, LineError::Frame, LineError::Overrun,
                                       LineError::Parity};
    for (int i = 0; i < 4; ++i) {
        if (now[i] != m_counts[i])
            emit lineError(kinds[i]);
        m_counts[i] = now[i];
    }
}

} // namespace comm
