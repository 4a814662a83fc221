/*
 * Forks a child process that holds the master side of a pty and runs one job on it, while the
 * parent keeps the slave open and talks to the child over two pipes. The child prepares its data,
 * reports one ready byte, and then waits for a command byte on the control pipe before anything is
 * timed. Results come back on the report pipe as raw structs and integers, so both sides must read
 * and write them in the same order. The calls go Start, WaitReady, Go, then a read that fits the
 * job. End of file on the control pipe tells the child to leave, and Stop relies on that.
 */
#include "peer.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <ctime>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace bench {

int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

namespace {

// Small enough that the pty never waits long for the next block, big
// enough that generating stays a loop of its own.
constexpr size_t kStreamBlock = 256 * 1024;

// A write may take only part of the data, so this goes on from where it stopped. On failure the
// caller learns nothing of how much had already gone out.
bool WriteAll(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

// One command byte; false at end of file (the benchmark is done with us).
bool AwaitGo(int control)
{
    char c;
    for (;;) {
        const ssize_t k = ::read(control, &c, 1);
        if (k == 1)
            return true;
        // A signal that interrupts the read is not the end of file, so the wait starts again.
        if (k < 0 && errno == EINTR)
            continue;
        return false;
    }
}

void SleepUntil(int64_t ns)
{
    timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
    // The deadline is absolute, so a sleep resumed after a signal does not grow longer, and one
    // already past returns at once. clock_nanosleep returns its error number instead of setting
    // errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// What the job sends, made before the clock starts.
void Prepare(const PeerJob& job, std::string* data, std::optional<DataStream>* source)
{
    if (job.op == PeerJob::Op::Flood && !job.stream)
        *data = Generate(job.kind, job.bytes);
    else if (job.op == PeerJob::Op::Paced)
        *data = Generate(job.kind, size_t(job.bytesPerSecond * job.seconds) + 2 * job.chunk);
    else if (job.op == PeerJob::Op::Single)
        *data = Generate(DataKind::Letters, 26);
    // A stream's period is made before the clock starts, as a flood's data.
    if (job.op == PeerJob::Op::Flood && job.stream)
        source->emplace(job.kind, job.bytes, kStreamPeriod);
}

// All of it as fast as the pty takes it, then the report.
void SendFlood(const PeerJob& job, int master, int control, int report, std::string& data,
               std::optional<DataStream>& source)
{
    if (!AwaitGo(control))
        return;
    PeerReport r;
    r.startNs = NowNs();
    if (job.stream) {
        // Only blocks written whole are counted, so a block that fails halfway is left out of the
        // total.
        while (source->Next(kStreamBlock, &data) && WriteAll(master, data.data(), data.size()))
            r.written += data.size();
    } else {
        r.written = WriteAll(master, data.data(), data.size()) ? data.size() : 0;
    }
    r.endNs = NowNs();
    WriteAll(report, &r, sizeof r);
}

// One byte at each go, with the time it went out.
void SendSingles(int master, int control, int report, const std::string& data)
{
    for (size_t k = 0; AwaitGo(control); ++k) {
        // Taken before the write, so that a latency measured from it includes the write itself.
        const int64_t t = NowNs();
        if (!WriteAll(master, &data[k % data.size()], 1))
            break;
        WriteAll(report, &t, sizeof t);
    }
}

// Chunks on an absolute schedule, noting the most any went out late.
void SendPaced(const PeerJob& job, int master, int control, int report, const std::string& data)
{
    if (!AwaitGo(control))
        return;
    PeerReport r;
    r.startNs = NowNs();
    const int64_t stop = r.startNs + int64_t(job.seconds * 1e9);
    const double nsPerChunk = double(job.chunk) * 1e9 / job.bytesPerSecond;
    size_t pos = 0;
    for (uint64_t k = 0;; ++k) {
        // Each due time is worked out from the start and not from the chunk before, so rounding
        // does not add up. 256 bytes at 11520 B/s are due every 22.2 ms. After a stall the overdue
        // chunks go out back to back until the schedule is met again.
        const int64_t due = r.startNs + int64_t(double(k) * nsPerChunk);
        if (due >= stop)
            break;
        SleepUntil(due);
        const int64_t behind = NowNs() - due;
        if (behind > r.maxBehindNs)
            r.maxBehindNs = behind;
        if (!WriteAll(master, data.data() + pos, job.chunk))
            break;
        pos += job.chunk;
        r.written += job.chunk;
    }
    r.endNs = NowNs();
    WriteAll(report, &r, sizeof r);
}

// The time each byte the dialog sends arrives, then all of them.
void RecordArrivals(const PeerJob& job, int master, int control, int report)
{
    if (!AwaitGo(control))
        return;
    std::vector<int64_t> times;
    times.reserve(job.count);
    char buf[256];
    while (times.size() < job.count) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0)
            break;  // nothing for ten seconds: report what came
        const ssize_t k = ::read(master, buf, sizeof buf);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            break;
        // One stamp serves all the bytes a read returns, since they became visible here together.
        const int64_t t = NowNs();
        for (ssize_t i = 0; i < k && times.size() < job.count; ++i)
            times.push_back(t);
    }
    // The count goes first because ReadArrivals sizes its vector by it before it reads the times.
    const uint64_t n = times.size();
    WriteAll(report, &n, sizeof n);
    WriteAll(report, times.data(), n * sizeof(int64_t));
}

[[noreturn]] void PeerMain(const PeerJob& job, int master, int control, int report)
{
    // Never outlive the case that started us.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A write to a full pty must wait here; without blocking it would fail and WriteAll would give
    // up.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) & ~O_NONBLOCK);

    std::string data;
    std::optional<DataStream> source;
    Prepare(job, &data, &source);
    // Sent only after Prepare, so that the cost of generating data stays out of the timed part.
    const char ready = 'R';
    WriteAll(report, &ready, 1);

    switch (job.op) {
    case PeerJob::Op::Flood:
        SendFlood(job, master, control, report, data, source);
        break;
    case PeerJob::Op::Single:
        SendSingles(master, control, report, data);
        break;
    case PeerJob::Op::Paced:
        SendPaced(job, master, control, report, data);
        break;
    case PeerJob::Op::Arrivals:
        RecordArrivals(job, master, control, report);
        break;
    }
    // Stay until the case is over: closing the master would hang up the line.
    while (AwaitGo(control)) {
    }
    // Leaves without running the exit handlers and static destructors inherited from the parent.
    _exit(0);
}

} // namespace

Peer::~Peer() { Stop(); }

bool Peer::Start(const PeerJob& job, std::string* error)
{
    int master = -1;
    char name[128] = {};
    if (openpty(&master, &m_slave, name, nullptr, nullptr) != 0) {
        *error = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    m_slavePath = name;
    // Raw, so that bytes pass unchanged.
    termios t;
    tcgetattr(m_slave, &t);
    cfmakeraw(&t);
    tcsetattr(m_slave, TCSANOW, &t);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);

    int ctl[2], rep[2];
    // Close-on-exec matters most for the control pipe: a program started later that held its write
    // end would keep the child from seeing end of file.
    if (pipe2(ctl, O_CLOEXEC) != 0 || pipe2(rep, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // Empties the stdio buffers, so that the child does not start with a copy of unwritten text.
    std::fflush(nullptr);
    m_pid = fork();
    if (m_pid < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    // The child must close its own copy of the control pipe's write end, or its read would never
    // meet end of file.
    if (m_pid == 0) {
        ::close(m_slave);
        ::close(ctl[1]);
        ::close(rep[0]);
        PeerMain(job, master, ctl[0], rep[1]);
    }
    ::close(master);
    ::close(ctl[0]);
    ::close(rep[1]);
    m_control = ctl[1];
    m_report = rep[0];
    return true;
}

// The timeout covers all n bytes together, however many pieces they arrive in. On false, part of
// the buffer may already be filled.
bool Peer::Read(void* out, size_t n, int timeoutMs)
{
    char* p = static_cast<char*>(out);
    const int64_t deadline = NowNs() + int64_t(timeoutMs) * 1000000;
    while (n > 0) {
        const int64_t left = (deadline - NowNs()) / 1000000;
        pollfd pf{m_report, POLLIN, 0};
        if (left < 0 || poll(&pf, 1, int(left)) <= 0)
            return false;
        const ssize_t k = ::read(m_report, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

bool Peer::WaitReady(int timeoutMs)
{
    char c = 0;
    return Read(&c, 1, timeoutMs) && c == 'R';
}

bool Peer::Go()
{
    const char c = 'G';
    return WriteAll(m_control, &c, 1);
}

// The timeout applies to the count and to the times separately, so the call can take up to twice
// as long.
bool Peer::ReadArrivals(std::vector<int64_t>* times, int timeoutMs)
{
    uint64_t n = 0;
    if (!Read(&n, sizeof n, timeoutMs))
        return false;
    times->resize(n);
    return n == 0 || Read(times->data(), n * sizeof(int64_t), timeoutMs);
}

void Peer::Stop()
{
    if (m_control >= 0)
        ::close(m_control);
    m_control = -1;
    if (m_pid > 0) {
        int status = 0;
        // Waits up to 200 times 5 ms, about a second, for the child to leave by itself. A child
        // blocked in a pty write does not look at the control pipe, and needs the kill below.
        for (int i = 0; i < 200 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            usleep(5000);
        // If the loop has already reaped the child, this returns -1 and not 0, so no signal goes
        // to a process id that is no longer ours.
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    m_pid = -1;
    if (m_report >= 0)
        ::close(m_report);
    m_report = -1;
    if (m_slave >= 0)
        ::close(m_slave);
    m_slave = -1;
}

} // namespace bench
