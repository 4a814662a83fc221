#include "loopback_win.h"

#include "boardframes.h"
#include "deviceinput.h"

#include <QDir>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace demo {

namespace {

constexpr DWORD kPipeBuffer = 64 * 1024;
constexpr DWORD kBoardEndsMs = 2000;  // the board ends within milliseconds of its input

comm::DeviceError Win32Error(comm::DeviceError::Kind kind, const QString& path, DWORD code)
{
    comm::DeviceError e = comm::DeviceError::Of(kind, path);
    e.system = qt_error_string(int(code));
    return e;
}

LineParams ParamsOf(const comm::LineSettings& s)
{
    static const char parity[] = {'N', 'O', 'E', 'M', 'S'};
    LineParams p;
    p.baud = s.baud;
    p.dataBits = s.dataBits;
    p.parity = parity[int(s.parity)];
    // 1.5 stop bits go out as a UART sends them, the second stop bit cut short.
    p.stopBits = s.stop == comm::LineSettings::Stop::One ? 1 : 2;
    return p;
}

std::wstring Wide(const QString& s) { return s.toStdWString(); }

// A command line argument as the C runtime's parser reads it back.
QString Quoted(const QString& arg)
{
    QString out = QStringLiteral("\"");
    int slashes = 0;
    for (QChar c : arg) {
        if (c == QLatin1Char('\\')) {
            ++slashes;
            continue;
        }
        out += QString(c == QLatin1Char('"') ? 2 * slashes + 1 : slashes, QLatin1Char('\\'));
        slashes = 0;
        out += c;
    }
    return out + QString(2 * slashes, QLatin1Char('\\')) + QLatin1Char('"');
}

} // namespace

// One open of the demo port: the board program, the two pipes to it and a
// thread that writes to one and reads the other, both overlapped so that
// neither waits on the other and close() can end both at once.
class LoopbackPort : public comm::PlatformPort, private comm::DeviceInput {
public:
    LoopbackPort(DemoPlatform* platform, const comm::LineSettings& line)
        : m_platform(platform), m_line(ParamsOf(line))
    {
        static std::atomic<quint64> opens{0};
        m_instance.id[0] = ++opens;
        m_instance.id[1] = ::GetCurrentProcessId();
        m_instance.valid = true;
    }
    ~LoopbackPort() override { close(false); }

    // Starts the board and the thread; false with *error.
    bool start(const QString& program, bool paced, comm::DeviceError* error);

    bool isPseudoTerminal() const override { return false; }
    comm::DeviceInput& input() override { return *this; }
    comm::DeviceInstance instance() const override { return m_instance; }

    comm::DeviceError setLine(const comm::LineSettings& line) override
    {
        const comm::DeviceError refusal = comm::UartRefusal(line);
        if (refusal.failed())
            return refusal;
        setParams(ParamsOf(line));
        return {};
    }
    comm::DeviceError setBaudRate(qint32 baud, qint32* actual) override
    {
        LineParams p = params();
        p.baud = baud;
        setParams(p);
        if (actual)
            *actual = baud;
        return {};
    }
    qint32 actualBaudRate() const override { return params().baud; }
    // Wired as a null-modem cable: the board answers RTS with CTS and DTR
    // with DSR and DCD.
    comm::DeviceError setModemLines(unsigned mask, unsigned values) override
    {
        m_modem = (m_modem & ~mask) | (values & mask);
        return {};
    }
    comm::DeviceError modemLines(unsigned* lines) override
    {
        unsigned out = m_modem & (comm::LineDtr | comm::LineRts);
        if (m_modem & comm::LineRts)
            out |= comm::LineCts;
        if (m_modem & comm::LineDtr)
            out |= comm::LineDsr | comm::LineDcd;
        *lines = out;
        return {};
    }
    comm::DeviceError setBreak(bool) override { return comm::DeviceError::Of(comm::DeviceError::Kind::NotSupported); }
    comm::DeviceError waitForModemChange(unsigned, QDeadlineTimer) override
    {
        return comm::DeviceError::Of(comm::DeviceError::Kind::NotSupported);
    }
    bool lineErrorCounts(int[comm::kLineCounts]) override { return false; }

    qint64 bytesToWrite() const override
    {
        std::lock_guard<std::mutex> l(m_lock);
        return qint64(m_toBoard.size());
    }
    comm::DeviceError write(const QByteArray& data) override
    {
        queue(frames::Frame(frames::kData, data.toStdString()));
        return {};
    }

    void close(bool gone) override;

private:
    // DeviceInput: what the board sent.
    bool start(qint64 limit, qint64 piece, Notify notify) override
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_limit = limit;
        m_piece = piece;
        m_notify = std::move(notify);
        m_notified = false;
        m_reading = true;
        ::SetEvent(m_wake);
        return true;
    }
    void stop() override
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_reading = false;
        m_notify = nullptr;  // nothing is told after this
    }
    // Each arrival is told at once: the board's pipe hands over what it
    // wrote in large pieces, so there is no stream of small ones to gather.
    void setPrompt(bool) override {}
    void acknowledge() override
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_notified = false;
    }
    qint64 available() const override
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_in.size() - m_inPos;
    }
    QByteArray take(qint64 max) override
    {
        std::lock_guard<std::mutex> l(m_lock);
        const qint64 n = qMin(max, qint64(m_in.size() - m_inPos));
        if (n <= 0)
            return {};
        QByteArray out(m_in.constData() + m_inPos, qsizetype(n));
        m_inPos += qsizetype(n);
        if (m_inPos == m_in.size()) {
            m_in.clear();
            m_inPos = 0;
        }
        ::SetEvent(m_wake);  // room again
        return out;
    }
    void clear() override
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_in.clear();
        m_inPos = 0;
        ::SetEvent(m_wake);
    }
    int endError() const override
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_end;
    }

    LineParams params() const
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_line;
    }
    void setParams(const LineParams& p)
    {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_line = p;
        }
        queue(frames::LineFrame(p));
    }
    void queue(const std::string& frame)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_toBoard += frame;
        ::SetEvent(m_wake);
    }
    // Called with m_lock held.
    void tell()
    {
        if (m_notified || !m_notify)
            return;
        m_notified = true;
        m_notify();  // only posts: it never calls back into this port
    }
    void finish(int error)
    {
        std::lock_guard<std::mutex> l(m_lock);
        if (m_end >= 0)
            return;
        m_end = error;
        tell();
    }
    void run();

    DemoPlatform* const m_platform;  // outlives its ports
    comm::DeviceInstance m_instance;
    unsigned m_modem = comm::LineDtr | comm::LineRts;

    HANDLE m_process = nullptr;
    HANDLE m_write = INVALID_HANDLE_VALUE;  // our end of the board's input
    HANDLE m_read = INVALID_HANDLE_VALUE;   // our end of the board's output
    HANDLE m_wake = nullptr;                // something to write, room to read, or stopping
    std::thread m_thread;

    mutable std::mutex m_lock;
    LineParams m_line;
    std::string m_toBoard;
    QByteArray m_in;
    qsizetype m_inPos = 0;
    qint64 m_limit = 0;
    qint64 m_piece = 0;
    bool m_reading = false;
    bool m_notified = false;
    bool m_stopping = false;
    int m_end = -1;
    Notify m_notify;
};

bool LoopbackPort::start(const QString& program, bool paced, comm::DeviceError* error)
{
    const QString path = m_platform->path();
    static std::atomic<unsigned> serial{0};
    const QString base = QStringLiteral("\\\\.\\pipe\\lumeo-demo-%1-%2-")
                             .arg(::GetCurrentProcessId())
                             .arg(++serial);
    // Our ends are overlapped; the board's are plain handles it inherits
    // as its standard input and output.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    auto pipe = [&](const QString& name, DWORD ourAccess, DWORD theirAccess, HANDLE* ours, HANDLE* theirs) {
        const std::wstring w = Wide(name);
        *ours = ::CreateNamedPipeW(w.c_str(), ourAccess | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, kPipeBuffer,
                                   kPipeBuffer, 0, nullptr);
        if (*ours == INVALID_HANDLE_VALUE)
            return false;
        *theirs = ::CreateFileW(w.c_str(), theirAccess, 0, &inherit, OPEN_EXISTING, 0, nullptr);
        return *theirs != INVALID_HANDLE_VALUE;
    };
    HANDLE boardIn = INVALID_HANDLE_VALUE, boardOut = INVALID_HANDLE_VALUE;
    const bool piped = pipe(base + QStringLiteral("in"), PIPE_ACCESS_OUTBOUND, GENERIC_READ, &m_write, &boardIn)
                       && pipe(base + QStringLiteral("out"), PIPE_ACCESS_INBOUND, GENERIC_WRITE, &m_read, &boardOut);
    DWORD failure = piped ? 0 : ::GetLastError();

    if (piped) {
        // Only these two handles go to the board: no other child of the
        // program may keep the board's line open, nor the board another's.
        HANDLE handles[2] = {boardIn, boardOut};
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        std::vector<char> list(size);
        auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
        const bool limited = ::InitializeProcThreadAttributeList(attributes, 1, 0, &size)
                             && ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                            handles, sizeof handles, nullptr, nullptr);
        STARTUPINFOEXW si = {};
        si.StartupInfo.cb = sizeof si;
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = boardIn;
        si.StartupInfo.hStdOutput = boardOut;
        si.StartupInfo.hStdError = nullptr;
        si.lpAttributeList = limited ? attributes : nullptr;
        QString command = Quoted(QDir::toNativeSeparators(program));
        if (paced)
            command += QStringLiteral(" --paced");
        std::wstring line = Wide(command);
        const std::wstring exe = Wide(QDir::toNativeSeparators(program));
        PROCESS_INFORMATION pi = {};
        if (::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE,
                             CREATE_NO_WINDOW | (limited ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr, nullptr,
                             &si.StartupInfo, &pi)) {
            ::CloseHandle(pi.hThread);
            m_process = pi.hProcess;
        } else {
            failure = ::GetLastError();
        }
        if (limited)
            ::DeleteProcThreadAttributeList(attributes);
    }
    // Only the board holds its ends: its input ends when ours closes.
    if (boardIn != INVALID_HANDLE_VALUE)
        ::CloseHandle(boardIn);
    if (boardOut != INVALID_HANDLE_VALUE)
        ::CloseHandle(boardOut);
    if (!m_process) {
        *error = Win32Error(comm::DeviceError::Kind::OpenFailed, path, failure);
        return false;
    }

    m_wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The board knows the line before anything else comes.
    m_toBoard = frames::LineFrame(m_line);
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        *error = comm::DeviceError::Of(comm::DeviceError::Kind::OpenFailed, path, e.code().value());
        close(true);
        return false;
    }
    return true;
}

void LoopbackPort::run()
{
    OVERLAPPED readOv = {}, writeOv = {};
    readOv.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writeOv.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<char> chunk;
    std::string out;  // the front of m_toBoard, under way
    bool reading = false, readEnded = false, writing = false;
    auto ended = [&] {
        readEnded = true;
        const DWORD why = ::GetLastError();
        finish(why == ERROR_BROKEN_PIPE ? 0 : int(why));  // the board is gone
    };
    for (;;) {
        ::ResetEvent(m_wake);  // before looking: what comes later sets it again
        DWORD want = 0;
        {
            std::lock_guard<std::mutex> l(m_lock);
            if (m_stopping)
                break;
            const qint64 held = m_in.size() - m_inPos;
            if (!reading && !readEnded && m_reading && held < m_limit)
                want = DWORD(qMin(m_piece, m_limit - held));
            if (!writing && !m_toBoard.empty())
                out = m_toBoard.substr(0, kPipeBuffer);
        }
        if (want > 0) {
            chunk.resize(want);
            ::ResetEvent(readOv.hEvent);
            if (::ReadFile(m_read, chunk.data(), want, nullptr, &readOv) || ::GetLastError() == ERROR_IO_PENDING)
                reading = true;
            else
                ended();
        }
        if (!writing && !out.empty()) {
            ::ResetEvent(writeOv.hEvent);
            if (::WriteFile(m_write, out.data(), DWORD(out.size()), nullptr, &writeOv)
                || ::GetLastError() == ERROR_IO_PENDING) {
                writing = true;
            } else {
                // Nobody reads what the user sends any more.
                out.clear();
                std::lock_guard<std::mutex> l(m_lock);
                m_toBoard.clear();
            }
        }
        HANDLE waits[3] = {m_wake};
        DWORD n = 1;
        if (reading)
            waits[n++] = readOv.hEvent;
        if (writing)
            waits[n++] = writeOv.hEvent;
        ::WaitForMultipleObjects(n, waits, FALSE, INFINITE);

        DWORD got = 0;
        if (reading && ::WaitForSingleObject(readOv.hEvent, 0) == WAIT_OBJECT_0) {
            reading = false;
            if (::GetOverlappedResult(m_read, &readOv, &got, FALSE)) {
                std::lock_guard<std::mutex> l(m_lock);
                if (m_inPos > 0 && m_inPos >= m_in.size() / 2) {
                    // Moves at most what stays: a byte is moved about once.
                    m_in.remove(0, m_inPos);
                    m_inPos = 0;
                }
                m_in.append(chunk.data(), qsizetype(got));
                tell();
            } else {
                ended();
            }
        }
        if (writing && ::WaitForSingleObject(writeOv.hEvent, 0) == WAIT_OBJECT_0) {
            writing = false;
            const bool ok = ::GetOverlappedResult(m_write, &writeOv, &got, FALSE);
            out.clear();
            std::lock_guard<std::mutex> l(m_lock);
            if (ok)
                m_toBoard.erase(0, got);
            else
                m_toBoard.clear();
        }
    }
    // Stopping: what is under way is given up.
    DWORD ignored = 0;
    if (reading && ::CancelIoEx(m_read, &readOv))
        ::GetOverlappedResult(m_read, &readOv, &ignored, TRUE);
    if (writing && ::CancelIoEx(m_write, &writeOv))
        ::GetOverlappedResult(m_write, &writeOv, &ignored, TRUE);
    ::CloseHandle(readOv.hEvent);
    ::CloseHandle(writeOv.hEvent);
}

void LoopbackPort::close(bool)
{
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_stopping = true;
            m_notify = nullptr;
        }
        ::SetEvent(m_wake);
        m_thread.join();
    }
    // The board's input ends, and so does the board; its output has no
    // reader any more, should it be writing.
    for (HANDLE* h : {&m_write, &m_read}) {
        if (*h != INVALID_HANDLE_VALUE)
            ::CloseHandle(*h);
        *h = INVALID_HANDLE_VALUE;
    }
    if (m_process) {
        if (::WaitForSingleObject(m_process, kBoardEndsMs) != WAIT_OBJECT_0)
            ::TerminateProcess(m_process, 1);
        ::CloseHandle(m_process);
        m_process = nullptr;
        m_platform->m_open = false;
    }
    if (m_wake) {
        ::CloseHandle(m_wake);
        m_wake = nullptr;
    }
}

DemoPlatform::DemoPlatform(const QString& path, const QString& program, bool paced)
    : m_path(path), m_program(program), m_paced(paced)
{
}

bool DemoPlatform::isBoard(const QString& path) const { return path.compare(m_path, Qt::CaseInsensitive) == 0; }

std::unique_ptr<comm::PlatformPort> DemoPlatform::open(const QString& path, const comm::LineSettings& line,
                                                       QDeadlineTimer deadline, comm::DeviceError* error,
                                                       bool* claimed)
{
    if (!isBoard(path))
        return comm::SystemPlatform().open(path, line, deadline, error, claimed);
    *claimed = false;
    if (m_open) {
        *error = comm::DeviceError::Of(comm::DeviceError::Kind::Busy, path);
        return nullptr;
    }
    const comm::DeviceError refusal = comm::UartRefusal(line);
    if (refusal.failed()) {
        *error = refusal;
        error->path = path;
        return nullptr;
    }
    auto port = std::make_unique<LoopbackPort>(this, line);
    if (!port->start(m_program, m_paced, error))
        return nullptr;
    m_open = true;
    *claimed = true;
    return port;
}

// A board that ended under an open port (it crashed, it was killed) does
// not come back on its own: with no identity the port closes, and the
// next open starts a board anew.
QString DemoPlatform::identity(const QString& path)
{
    return isBoard(path) ? QString() : comm::SystemPlatform().identity(path);
}

comm::DeviceNode DemoPlatform::node(const QString& path)
{
    return isBoard(path) ? comm::DeviceNode() : comm::SystemPlatform().node(path);
}

bool DemoPlatform::accessible(const QString& path)
{
    return isBoard(path) ? true : comm::SystemPlatform().accessible(path);
}

comm::DeviceUse DemoPlatform::holders(const QString& path)
{
    if (!isBoard(path))
        return comm::SystemPlatform().holders(path);
    comm::DeviceUse use;
    use.own = m_open;
    return use;
}

comm::DeviceMonitor* DemoPlatform::makeMonitor(QObject* parent) { return comm::SystemPlatform().makeMonitor(parent); }

bool DemoPlatform::probe(const QString& path, comm::DeviceError* error)
{
    if (!isBoard(path))
        return comm::SystemPlatform().probe(path, error);
    if (m_open && error)
        *error = comm::DeviceError::Of(comm::DeviceError::Kind::Busy, path);
    return !m_open;
}

} // namespace demo
