#include "posixport.h"

#include "probe.h"
#include "termios2.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace comm::posix {

namespace {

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

// The flow control's own bits: CRTSCTS, or IXON and IXOFF without IXANY
// (which would let any byte end an XOFF, a line-noise restart).
void PutFlow(termios* t, LineSettings::Flow flow)
{
    t->c_cflag &= ~tcflag_t(CRTSCTS);
    t->c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    if (flow == LineSettings::Flow::RtsCts) {
        t->c_cflag |= CRTSCTS;
    } else if (flow == LineSettings::Flow::XonXoff) {
        t->c_iflag |= IXON | IXOFF;
        t->c_cc[VSTART] = 0x11;
        t->c_cc[VSTOP] = 0x13;
    }
}

bool FlowHeld(const termios& t, LineSettings::Flow flow)
{
    termios want = t;
    PutFlow(&want, flow);
    return want.c_cflag == t.c_cflag && want.c_iflag == t.c_iflag;
}

DeviceError Errno(DeviceError::Kind kind, const QString& path, int err)
{
    return DeviceError::Of(kind, path, err);
}

DeviceError::Kind OpenKindOf(QSerialPort::SerialPortError e)
{
    switch (e) {
    case QSerialPort::DeviceNotFoundError: return DeviceError::Kind::NotFound;
    case QSerialPort::PermissionError: return DeviceError::Kind::NoPermission;
    default: return DeviceError::Kind::OpenFailed;
    }
}

} // namespace

PosixPort::PosixPort(const QString& path) : m_path(path), m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::errorOccurred, this, &PosixPort::onError);
}

PosixPort::~PosixPort() { close(false); }

std::unique_ptr<PosixPort> PosixPort::Open(const QString& path, const LineSettings& line, DeviceError* error,
                                           bool* claimed)
{
    RemoveStaleLockFiles(path);
    // Claimed before the serial library touches the line, so that a busy
    // device keeps its settings.
    const int claim = ClaimDevice(path, error);
    if (claim < 0)
        return nullptr;
    *claimed = true;
    const bool pty = IsPseudoTerminal(claim);
    if (!pty) {
        DeviceError why = UartRefusal(line);
        if (why.failed()) {
            ::close(claim);
            why.path = path;
            why.settings = SettingsText(line);
            *error = why;
            return nullptr;
        }
    }
    // The serial library gives the tty back, at its close, the settings it
    // found at its open. Found raw, they neither echo to the device what
    // arrives while the port is closed nor turn its CRs into LFs; close()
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

    std::unique_ptr<PosixPort> p(new PosixPort(path));
    QSerialPort* port = p->m_port;
    // Open on a line every tty holds, then set the wanted one piece by piece.
    port->setPortName(path);
    port->setBaudRate(QSerialPort::Baud9600);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    // The library writes and sets the line; the claim's descriptor, open
    // before it, is read by a thread of our own (devicereader.h).
    if (!port->open(QIODevice::WriteOnly)) {
        DeviceError e = DeviceError::Of(OpenKindOf(port->error()), path);
        e.system = port->errorString();
        port->clearError();
        if (haveFound)
            ::tcsetattr(claim, TCSANOW, &found);
        ::close(claim);
        *error = e;
        return nullptr;
    }
    // The library opens with O_CLOEXEC today; make sure whatever it does.
    const int fd = int(port->handle());
    const int fdFlags = ::fcntl(fd, F_GETFD);
    if (fdFlags >= 0 && !(fdFlags & FD_CLOEXEC))
        ::fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC);

    p->m_claimFd = claim;
    p->m_pty = pty;
    // The line comes with the caller's setLine(), after DTR and RTS.
    return p;
}

DeviceInstance PosixPort::instance() const
{
    DeviceInstance i;
    struct stat st;
    if (m_claimFd >= 0 && ::fstat(m_claimFd, &st) == 0 && S_ISCHR(st.st_mode)) {
        i.id[0] = quint64(st.st_rdev);
        i.id[1] = quint64(st.st_ino);
        i.id[2] = quint64(st.st_ctim.tv_sec);
        i.id[3] = quint64(st.st_ctim.tv_nsec);
        i.valid = true;
    }
    return i;
}

DeviceError PosixPort::setLine(const LineSettings& s)
{
    if (!m_pty) {
        const DeviceError why = UartRefusal(s);
        if (why.failed())
            return why;
    }
    return applyLine(s);
}

DeviceError PosixPort::applyLine(const LineSettings& s)
{
    // The setters report refusals through errorOccurred; those are no
    // sign of a vanished device.
    const bool wasQuiet = m_quiet;
    m_quiet = true;
    DeviceError e;
    if (m_pty) {
        // A pty keeps the rate and the stop bits; it has no physical line
        // and stays at 8 data bits without parity whatever one asks.
        m_port->setBaudRate(s.baud);
        m_port->setStopBits(QtStop(s.stop));
        // It does keep the flow control's bits, and XON/XOFF works on it:
        // the other end's XOFF stops what goes out. CRTSCTS is only kept,
        // a pty has no CTS line to follow.
        e = applyFlow(s.flow);
    } else if (!m_port->setBaudRate(s.baud)) {
        // Told apart from the rest of the line: a rate is what a driver
        // most often cannot run.
        e.kind = DeviceError::Kind::BaudRateRefused;
        e.baud = s.baud;
        e.system = m_port->errorString();
    } else {
        const bool ok = m_port->setDataBits(QSerialPort::DataBits(s.dataBits))
                        && m_port->setParity(QtParity(s.parity)) && m_port->setStopBits(QtStop(s.stop))
                        && m_port->setFlowControl(QSerialPort::NoFlowControl);
        if (!ok) {
            e.kind = DeviceError::Kind::SettingRefused;
            e.system = m_port->errorString();
        } else {
            termios t;
            if (::tcgetattr(writeHandle(), &t) != 0)
                e = Errno(DeviceError::Kind::SettingUnreadable, {}, errno);
            else if (!DriverHolds(t, s))
                e.kind = DeviceError::Kind::SettingNotTaken;
            else
                e = applyFlow(s.flow);
        }
    }
    // A driver may round a rate it cannot run exactly; what it holds is
    // what the line runs at.
    if (!e.failed())
        m_actualBaud = qint32(ReadAnyBaud(writeHandle()));
    m_port->clearError();
    m_quiet = wasQuiet;
    return e;
}

// Through termios directly: the serial library's XON/XOFF sets IXANY too.
// Its setters read the tty's termios afresh, so a later one keeps these
// bits (and applyLine() puts them again after its own).
DeviceError PosixPort::applyFlow(LineSettings::Flow flow)
{
    termios t;
    if (::tcgetattr(writeHandle(), &t) != 0)
        return Errno(DeviceError::Kind::SettingUnreadable, {}, errno);
    PutFlow(&t, flow);
    if (::tcsetattr(writeHandle(), TCSANOW, &t) != 0)
        return Errno(DeviceError::Kind::SettingRefused, {}, errno);
    if (::tcgetattr(writeHandle(), &t) != 0)
        return Errno(DeviceError::Kind::SettingUnreadable, {}, errno);
    if (!FlowHeld(t, flow))
        return DeviceError::Of(DeviceError::Kind::SettingNotTaken);
    return {};
}

// Past the serial library, which keeps a copy of the line of its own and
// writes it back at its next setter: a setLine() afterwards sets the rate
// again.
DeviceError PosixPort::setBaudRate(qint32 baud, qint32* actual)
{
    if (baud <= 0)
        return DeviceError::Of(DeviceError::Kind::SettingRefused, m_path, EINVAL);
    unsigned got = 0;
    if (!SetAnyBaud(writeHandle(), unsigned(baud), &got))
        return Errno(DeviceError::Kind::SettingRefused, m_path, errno);
    if (actual)
        *actual = qint32(got);
    return {};
}

DeviceError PosixPort::setModemLines(unsigned mask, unsigned values)
{
    int set = 0, clear = 0;
    if (mask & LineDtr)
        ((values & LineDtr) ? set : clear) |= TIOCM_DTR;
    if (mask & LineRts)
        ((values & LineRts) ? set : clear) |= TIOCM_RTS;
    if ((set && ::ioctl(writeHandle(), TIOCMBIS, &set) != 0)
        || (clear && ::ioctl(writeHandle(), TIOCMBIC, &clear) != 0))
        return Errno(errno == EINVAL || errno == ENOTTY ? DeviceError::Kind::NotSupported
                                                        : DeviceError::Kind::WriteFailed,
                     m_path, errno);
    return {};
}

DeviceError PosixPort::modemLines(unsigned* lines)
{
    int bits = 0;
    if (::ioctl(writeHandle(), TIOCMGET, &bits) != 0)
        return Errno(DeviceError::Kind::NotSupported, m_path, errno);
    static const struct {
        int tiocm;
        unsigned line;
    } map[] = {{TIOCM_DTR, LineDtr}, {TIOCM_RTS, LineRts}, {TIOCM_CTS, LineCts},
               {TIOCM_DSR, LineDsr}, {TIOCM_CAR, LineDcd}, {TIOCM_RNG, LineRi}};
    unsigned out = 0;
    for (const auto& m : map) {
        if (bits & m.tiocm)
            out |= m.line;
    }
    *lines = out;
    return {};
}

DeviceError PosixPort::setBreak(bool on)
{
    // A pty's TIOCSBRK succeeds and nothing reaches the other end.
    if (m_pty)
        return DeviceError::Of(DeviceError::Kind::NotSupported, m_path);
    if (::ioctl(writeHandle(), on ? TIOCSBRK : TIOCCBRK) != 0)
        return Errno(DeviceError::Kind::NotSupported, m_path, errno);
    return {};
}

// TIOCMIWAIT blocks without a bound; a bounded wait needs a thread of its
// own, which nothing asks for yet.
DeviceError PosixPort::waitForModemChange(unsigned, QDeadlineTimer)
{
    return DeviceError::Of(DeviceError::Kind::NotSupported, m_path);
}

bool PosixPort::lineErrorCounts(int counts[kLineCounts])
{
    if (m_pty)
        return false;
    serial_icounter_struct c;
    std::memset(&c, 0, sizeof c);
    if (::ioctl(writeHandle(), TIOCGICOUNT, &c) != 0)
        return false;
    counts[CountBreak] = c.brk;
    counts[CountFrame] = c.frame;
    counts[CountOverrun] = c.overrun + c.buf_overrun;
    counts[CountParity] = c.parity;
    return true;
}

qint64 PosixPort::bytesToWrite() const { return m_port->isOpen() ? m_port->bytesToWrite() : 0; }

DeviceError PosixPort::write(const QByteArray& data)
{
    // Queued in the serial library and written as the line takes it.
    if (m_port->write(data) != data.size()) {
        DeviceError e = DeviceError::Of(DeviceError::Kind::WriteFailed, m_path);
        e.system = m_port->errorString();
        return e;
    }
    // A peer that answers each block waits for it: out now, not at the
    // next turn of the event loop.
    if (m_reader.prompt())
        m_port->flush();
    return {};
}

void PosixPort::close(bool gone)
{
    m_reader.stop();  // before the descriptor it reads goes
    m_quiet = true;
    if (m_port->isOpen()) {
        termios inForce;
        const bool keepLine = !gone && m_claimFd >= 0 && ::tcgetattr(m_claimFd, &inForce) == 0;
        if (!gone) {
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
                ::tcflush(writeHandle(), TCOFLUSH);
            }
        }
        m_port->close();
        m_port->clearError();
        // The library put back what it found (raw, see Open); the rate and
        // character size in force stay until the next open.
        if (keepLine)
            ::tcsetattr(m_claimFd, TCSANOW, &inForce);
    }
    if (m_claimFd >= 0) {
        ::close(m_claimFd);
        m_claimFd = -1;
    }
    m_quiet = false;
}

void PosixPort::onError(QSerialPort::SerialPortError error)
{
    emit errorReported();
    if (m_quiet || m_claimFd < 0)
        return;
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError
        && error != QSerialPort::WriteError)
        return;
    DeviceError e = DeviceError::Of(DeviceError::Kind::Unplugged, m_path);
    e.system = m_port->errorString();
    emit lost(e);
}

} // namespace comm::posix
