#include "winport.h"

#include "dcb.h"
#include "probe.h"
#include "winapi.h"

#include <QMetaObject>

namespace comm::win {

namespace {

DeviceError Failed(DeviceError::Kind kind, const QString& path, DWORD code)
{
    DeviceError e = DeviceError::Of(kind, path, int(code));
    e.system = WinErrorText(code);
    return e;
}

} // namespace

WinPort::WinPort(const QString& path, HANDLE handle, const QString& instanceId)
    : m_path(path), m_instanceId(instanceId), m_handle(handle)
{
    AddOwnPort(m_path);
}

WinPort::~WinPort() { close(false); }

std::unique_ptr<WinPort> WinPort::Open(const QString& path, const QString& instanceId, const LineSettings& line,
                                       DeviceError* error, bool* claimed)
{
    *claimed = false;
    if (path.isEmpty()) {
        *error = DeviceError::Of(DeviceError::Kind::NoDevice);
        return nullptr;
    }
    // Refused before the device is touched.
    DeviceError why = UartRefusal(line);
    if (why.failed()) {
        why.path = path;
        why.settings = SettingsText(line);
        *error = why;
        return nullptr;
    }
    WinApi& api = Win();
    // A port is had by one handle at a time: this program's own is
    // refused here as the system refuses it (Wine would let it through).
    DWORD code = IsOwnPort(path) ? DWORD(ERROR_ACCESS_DENIED) : 0;
    const HANDLE h = code ? INVALID_HANDLE_VALUE : OpenExclusive(path, &code);
    if (h == INVALID_HANDLE_VALUE) {
        *error = OpenRefusal(path, code);
        return nullptr;
    }
    *claimed = true;
    // Whatever takes no DCB is no serial port.
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    if (!api.GetCommState(h, &dcb)) {
        *error = Failed(DeviceError::Kind::NotATty, path, GetLastError());
        api.CloseHandle(h);
        return nullptr;
    }
    // A read returns at a pause of the line or after a short while
    // (commreader.h); writes wait as long as the line takes.
    COMMTIMEOUTS t = {};
    t.ReadIntervalTimeout = CommReader::kPauseMs;
    t.ReadTotalTimeoutConstant = CommReader::kReadWaitMs;
    if (!api.SetCommTimeouts(h, &t)) {
        *error = Failed(DeviceError::Kind::OpenFailed, path, GetLastError());
        api.CloseHandle(h);
        return nullptr;
    }
    api.SetCommMask(h, 0);
    std::unique_ptr<WinPort> p(new WinPort(path, h, instanceId));
    p->startWriter();
    // The line comes with the caller's setLine(), after DTR and RTS.
    return p;
}

DeviceInstance WinPort::instance() const
{
    DeviceInstance i;
    if (m_handle == INVALID_HANDLE_VALUE)
        return i;
    const QString com = ComName(m_path);
    i.id[0] = NameHash(m_instanceId.toUpper());
    i.id[1] = NameHash(com.isEmpty() ? m_path : com);
    i.valid = true;
    return i;
}

DeviceError WinPort::failure(DeviceError::Kind kind, DWORD code)
{
    QMetaObject::invokeMethod(this, [this] { emit errorReported(); }, Qt::QueuedConnection);
    if (IsLoss(code))
        tellLoss(code);
    return Failed(kind, m_path, code);
}

void WinPort::tellLoss(DWORD code)
{
    if (m_closing || m_lossTold.exchange(true))
        return;
    const DeviceError e = Failed(DeviceError::Kind::Unplugged, m_path, code);
    // From any thread; on the port's own, outside the call that failed.
    QMetaObject::invokeMethod(
        this, [this, e] {
            if (!m_closing)
                emit lost(e);
        },
        Qt::QueuedConnection);
}

// On Linux every open raises DTR and RTS and the caller lowers at once what
// is to stay low. On Windows it is SetCommState that puts the lines, as
// the DCB's fDtrControl and fRtsControl say, at every line set and not
// only at the open: each DCB carries the states asked for (m_dtr, m_rts),
// so that setting the line never raises a line that is to stay low.
DeviceError WinPort::setLine(const LineSettings& s)
{
    const DeviceError why = UartRefusal(s);
    if (why.failed())
        return why;
    WinApi& api = Win();
    DCB found = {};
    found.DCBlength = sizeof found;
    if (!api.GetCommState(m_handle, &found))
        return failure(DeviceError::Kind::SettingUnreadable, GetLastError());
    DCB want = MakeDcb(found, s, m_dtr, m_rts);
    if (!api.SetCommState(m_handle, &want)) {
        const DWORD code = GetLastError();
        // Told apart from the rest of the line: a rate is what a driver
        // most often cannot run.
        DCB rate = found;
        rate.BaudRate = DWORD(s.baud);
        PutModemLines(&rate, m_dtr, m_rts);
        const bool rateTaken = api.SetCommState(m_handle, &rate);
        const DWORD rateCode = rateTaken ? code : GetLastError();
        PutModemLines(&found, m_dtr, m_rts);
        api.SetCommState(m_handle, &found);
        if (!rateTaken) {
            DeviceError e = failure(DeviceError::Kind::BaudRateRefused, rateCode);
            e.baud = s.baud;
            return e;
        }
        return failure(DeviceError::Kind::SettingRefused, code);
    }
    m_handshake = s.flow == LineSettings::Flow::RtsCts;
    // A driver may round a rate it cannot run exactly; what it holds is
    // what the line runs at. The rest of the line is taken as set: a
    // driver refuses what it cannot run (a pty behind Wine keeps no
    // parity or character size, and reads back 8N whatever was asked).
    DCB held = {};
    held.DCBlength = sizeof held;
    if (!api.GetCommState(m_handle, &held))
        return failure(DeviceError::Kind::SettingUnreadable, GetLastError());
    m_actualBaud = qint32(held.BaudRate);
    return {};
}

DeviceError WinPort::setBaudRate(qint32 baud, qint32* actual)
{
    if (baud <= 0)
        return DeviceError::Of(DeviceError::Kind::SettingRefused, m_path, int(ERROR_INVALID_PARAMETER));
    WinApi& api = Win();
    DCB d = {};
    d.DCBlength = sizeof d;
    if (!api.GetCommState(m_handle, &d))
        return failure(DeviceError::Kind::SettingUnreadable, GetLastError());
    d.BaudRate = DWORD(baud);
    PutModemLines(&d, m_dtr, m_rts);
    if (!api.SetCommState(m_handle, &d))
        return failure(DeviceError::Kind::SettingRefused, GetLastError());
    if (!api.GetCommState(m_handle, &d))
        return failure(DeviceError::Kind::SettingUnreadable, GetLastError());
    m_actualBaud = qint32(d.BaudRate);
    if (actual)
        *actual = m_actualBaud;
    return {};
}

DeviceError WinPort::setModemLines(unsigned mask, unsigned values)
{
    WinApi& api = Win();
    if (mask & LineDtr) {
        const bool on = values & LineDtr;
        if (!api.EscapeCommFunction(m_handle, on ? SETDTR : CLRDTR))
            return failure(DeviceError::Kind::NotSupported, GetLastError());
        m_dtr = on;
    }
    if (mask & LineRts) {
        const bool on = values & LineRts;
        // Under RTS/CTS flow the driver drives RTS; the state asked for
        // comes back with a line without it.
        if (!m_handshake && !api.EscapeCommFunction(m_handle, on ? SETRTS : CLRRTS))
            return failure(DeviceError::Kind::NotSupported, GetLastError());
        m_rts = on;
    }
    return {};
}

DeviceError WinPort::modemLines(unsigned* lines)
{
    DWORD status = 0;
    if (!Win().GetCommModemStatus(m_handle, &status))
        return failure(DeviceError::Kind::NotSupported, GetLastError());
    unsigned out = 0;
    if (status & MS_CTS_ON)
        out |= LineCts;
    if (status & MS_DSR_ON)
        out |= LineDsr;
    if (status & MS_RING_ON)
        out |= LineRi;
    if (status & MS_RLSD_ON)
        out |= LineDcd;
    // The driver does not read its outputs back: they are as last set.
    if (m_dtr)
        out |= LineDtr;
    if (m_rts)
        out |= LineRts;
    *lines = out;
    return {};
}

DeviceError WinPort::setBreak(bool on)
{
    WinApi& api = Win();
    if (!(on ? api.SetCommBreak(m_handle) : api.ClearCommBreak(m_handle)))
        return failure(DeviceError::Kind::NotSupported, GetLastError());
    return {};
}

DeviceError WinPort::waitForModemChange(unsigned mask, QDeadlineTimer deadline)
{
    DWORD events = 0;
    if (mask & LineCts)
        events |= EV_CTS;
    if (mask & LineDsr)
        events |= EV_DSR;
    if (mask & LineRi)
        events |= EV_RING;
    if (mask & LineDcd)
        events |= EV_RLSD;
    if (!events)
        return DeviceError::Of(DeviceError::Kind::NotSupported, m_path);
    WinApi& api = Win();
    if (!api.SetCommMask(m_handle, events))
        return failure(DeviceError::Kind::NotSupported, GetLastError());
    OVERLAPPED ov = {};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DeviceError result;
    DWORD seen = 0;
    BOOL ok = api.WaitCommEvent(m_handle, &seen, &ov);
    DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    if (!ok && code == ERROR_IO_PENDING) {
        const DWORD ms = deadline.isForever() ? INFINITE : DWORD(qMax<qint64>(0, deadline.remainingTime()));
        DWORD n = 0;
        if (WaitForSingleObject(ov.hEvent, ms) != WAIT_OBJECT_0) {
            api.CancelIoEx(m_handle, &ov);
            api.GetOverlappedResult(m_handle, &ov, &n, TRUE);
            result = DeviceError::Of(DeviceError::Kind::TimedOut, m_path);
            ok = TRUE;
        } else {
            ok = api.GetOverlappedResult(m_handle, &ov, &n, FALSE);
            code = ok ? ERROR_SUCCESS : GetLastError();
        }
    }
    if (!ok)
        result = failure(DeviceError::Kind::NotSupported, code);
    api.SetCommMask(m_handle, 0);
    CloseHandle(ov.hEvent);
    return result;
}

bool WinPort::pollErrors(COMSTAT* stat) const
{
    DWORD errors = 0;
    COMSTAT own = {};
    if (!Win().ClearCommError(m_handle, &errors, stat ? stat : &own))
        return false;
    std::lock_guard<std::mutex> l(m_countLock);
    if (errors & CE_BREAK)
        ++m_counts[CountBreak];
    if (errors & CE_FRAME)
        ++m_counts[CountFrame];
    if (errors & (CE_OVERRUN | CE_RXOVER))
        ++m_counts[CountOverrun];
    if (errors & CE_RXPARITY)
        ++m_counts[CountParity];
    return true;
}

bool WinPort::lineErrorCounts(int counts[kLineCounts])
{
    if (m_handle == INVALID_HANDLE_VALUE || !pollErrors(nullptr))
        return false;
    std::lock_guard<std::mutex> l(m_countLock);
    for (int i = 0; i < kLineCounts; ++i)
        counts[i] = m_counts[i];
    return true;
}

// What the writer holds (queued, and the piece WriteFile has) and, while
// no write is pending, what the driver's queue holds: a pending write is
// the driver's queue on Windows, and counting both would count it twice.
qint64 WinPort::bytesToWrite() const
{
    qint64 held = 0;
    {
        std::lock_guard<std::mutex> l(m_writeLock);
        held = m_queue.size() + m_inFlight;
    }
    if (held > 0 || m_handle == INVALID_HANDLE_VALUE)
        return held;
    COMSTAT stat = {};
    return pollErrors(&stat) ? qint64(stat.cbOutQue) : 0;
}

DeviceError WinPort::write(const QByteArray& data)
{
    if (m_handle == INVALID_HANDLE_VALUE || m_lossTold)
        return DeviceError::Of(DeviceError::Kind::WriteFailed, m_path);
    {
        std::lock_guard<std::mutex> l(m_writeLock);
        m_queue += data;
    }
    m_writeWake.notify_one();
    return {};
}

void WinPort::startWriter()
{
    m_writerCancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_writer = std::thread([this] { runWriter(); });
}

void WinPort::stopWriter()
{
    if (!m_writer.joinable())
        return;
    {
        std::lock_guard<std::mutex> l(m_writeLock);
        m_writerStop = true;
        m_queue.clear();
    }
    m_writeWake.notify_one();
    SetEvent(m_writerCancel);
    m_writer.join();
    CloseHandle(m_writerCancel);
    m_writerCancel = nullptr;
}

void WinPort::runWriter()
{
    WinApi& api = Win();
    OVERLAPPED ov = {};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (;;) {
        QByteArray piece;
        {
            std::unique_lock<std::mutex> l(m_writeLock);
            m_writeWake.wait(l, [&] { return m_writerStop || !m_queue.isEmpty(); });
            if (m_writerStop)
                break;
            piece = m_queue.left(qsizetype(kWritePiece));
            m_queue.remove(0, piece.size());
            m_inFlight = piece.size();
        }
        qsizetype done = 0;
        bool dead = false;
        while (done < piece.size() && !dead) {
            ResetEvent(ov.hEvent);
            DWORD put = 0;
            BOOL ok = api.WriteFile(m_handle, piece.constData() + done, DWORD(piece.size() - done), &put, &ov);
            DWORD code = ok ? ERROR_SUCCESS : GetLastError();
            if (!ok && code == ERROR_IO_PENDING) {
                const HANDLE events[2] = {ov.hEvent, m_writerCancel};
                if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
                    api.CancelIoEx(m_handle, &ov);
                    api.GetOverlappedResult(m_handle, &ov, &put, TRUE);
                    dead = true;
                    break;
                }
                ok = api.GetOverlappedResult(m_handle, &ov, &put, FALSE);
                code = ok ? ERROR_SUCCESS : GetLastError();
            }
            if (!ok) {
                // A refusal that is no loss drops this piece only.
                dead = m_closing || IsLoss(code);
                if (!m_closing)
                    failure(DeviceError::Kind::WriteFailed, code);
                break;
            }
            done += qsizetype(put);
            {
                std::lock_guard<std::mutex> l(m_writeLock);
                m_inFlight = piece.size() - done;
            }
            if (put == 0 && WaitForSingleObject(m_writerCancel, 10) == WAIT_OBJECT_0)
                dead = true;
        }
        {
            std::lock_guard<std::mutex> l(m_writeLock);
            m_inFlight = 0;
            if (dead)
                m_queue.clear();
        }
        if (dead)
            break;
    }
    CloseHandle(ov.hEvent);
}

void WinPort::close(bool gone)
{
    if (m_handle == INVALID_HANDLE_VALUE)
        return;
    m_closing = true;
    m_reader.stop();  // before the handle it reads goes
    stopWriter();
    WinApi& api = Win();
    // What the driver still holds to send is dropped: freeing the port at
    // once matters more than what a close would wait for.
    if (!gone)
        api.PurgeComm(m_handle, PURGE_TXABORT | PURGE_TXCLEAR);
    api.CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    RemoveOwnPort(m_path);
}

} // namespace comm::win
