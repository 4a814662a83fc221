/*
 * Times our file sending against reference programs over pseudo-terminals, and the parsing of hex
 * text on its own. AddTransferCases lists the cases; TransferCase runs one by its arguments and
 * prints a result, whose figures PrintTransferTable and TransferGoals look up by the same names.
 * In a raw send a Reader thread empties the pty's master; in a protocol send a Bridge thread
 * carries the bytes between the sender's pty and a receiver process. Our own sender works on the
 * calling thread's event loop, so waits there have to let the loop run.
 */
#include "transfer.h"

#include "harness.h"
#include "results.h"

#include "devicelinks.h"
#include "filesender.h"
#include "portdevice.h"
#include "sendformat.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace bench {

namespace {

constexpr int kRuns = 3;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // With three values this is the second smallest; an even count gives the upper of the two
    // middle ones. No values give -1.
    return v.empty() ? -1 : v[v.size() / 2];
}

// ---- hex ---------------------------------------------------------------------

int HexCase(size_t chars)
{
    QString text;
    text.reserve(qsizetype(chars));
    static const char digits[] = "0123456789ABCDEF";
    // The fixed seed gives the same text at each start, so that times can be compared.
    QRandomGenerator gen(1);
    // Each byte takes three characters, two digits and a blank, and only whole triples are added:
    // 1048576 asked for gives 349525 bytes in 1048575 characters.
    while (size_t(text.size()) + 3 <= chars) {
        const int b = int(gen.bounded(256));
        text += QLatin1Char(digits[b >> 4]);
        text += QLatin1Char(digits[b & 15]);
        text += QLatin1Char(' ');
    }
    std::vector<double> ms;
    QByteArray out;
    bool ok = true;
    for (int i = 0; i < 5; ++i) {
        HexSendError err;
        const int64_t t0 = NowNs();
        // The call stands before ok, so that all five parses run and are timed even after one has
        // failed.
        ok = ParseHexSend(text, &out, &err) && ok;
        ms.push_back(double(NowNs() - t0) / 1e6);
    }
    Result r;
    r.Add("status", ok && out.size() == text.size() / 3 ? "ok" : "parse-failed");
    r.Add("parse_ms", Median(ms));
    r.Add("chars", double(text.size()));
    r.Print();
    return 0;
}

// ---- the line ----------------------------------------------------------------

struct PtyPair {
    // Both ends stay open for the object's life: on Linux, reading a master whose last slave has
    // closed gives an error, which would end a Reader as soon as the sender exits. -1 marks an end
    // that was not opened.
    int master = -1, slave = -1;
    std::string path;
    PtyPair()
    {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        // Close-on-exec keeps both ends out of the programs that Start runs, except for the copies
        // dup2 makes as 0 and 1, which do not inherit the flag.
        path = name;
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        // Raw mode turns off echo, line editing and the translation of line ends, which would
        // change binary data on its way.
        termios t;
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    ~PtyPair()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
};

// Reads the master as fast as it gives until `bytes` came.
class Reader {
public:
    Reader(int fd, int64_t bytes) : m_thread([this, fd, bytes] {
        std::vector<char> buf(1 << 20);
        while (m_got < bytes) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            // EINTR and EAGAIN are tried again; another error ends the reading, so Done can be
            // true with fewer bytes than wanted, and RawCase compares Got as well.
            if (n > 0)
                m_got += n;
            else if (n < 0 && errno != EINTR && errno != EAGAIN)
                break;
        }
        // Stored before m_done, so whoever sees Done also sees the time.
        m_doneNs = NowNs();
        m_done = true;
    }) {}
    // Waits for the loop to end, so the descriptor has to stay open until then; RawCase declares
    // the PtyPair first, which closes it after this.
    ~Reader() { m_thread.join(); }
    bool Done() const { return m_done; }
    int64_t DoneNs() const { return m_doneNs; }
    int64_t Got() const { return m_got; }

private:
    std::atomic<int64_t> m_got{0};
    std::atomic<bool> m_done{false};
    std::atomic<int64_t> m_doneNs{0};
    // Declared last: members are initialised in this order, and the thread uses the three above as
    // soon as it starts.
    std::thread m_thread;
};

// Runs argv[0], looked up in PATH, with in and out as its standard input and output, and in the
// folder dir unless that is empty. The child exits with 126 when it cannot enter the folder and
// 127 when it cannot run the program; the caller collects it with Reap.
pid_t Start(const std::vector<std::string>& argv, int in, int out, const std::string& dir)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!dir.empty() && ::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        std::vector<char*> a;
        for (const std::string& s : argv)
            a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        ::execvp(a[0], a.data());
        ::_exit(127);
    }
    return pid;
}

// Whether `pid` ended (its status in *status), letting the loop run.
bool Reap(pid_t pid, int* status, int timeoutMs)
{
    return WaitUntil([&] { return ::waitpid(pid, status, WNOHANG) == pid; }, timeoutMs);
}

bool WriteRandomFile(const QString& path, int64_t bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator gen(5);
    QByteArray piece(1 << 20, '\0');
    for (int64_t done = 0; done < bytes; done += piece.size()) {
        gen.fillRange(reinterpret_cast<quint32*>(piece.data()), piece.size() / 4);
        // The last piece is cut to what is left: 2621440 bytes go out as two pieces of 1 MiB and
        // one of 524288.
        const qsizetype n = qsizetype(std::min<int64_t>(piece.size(), bytes - done));
        if (f.write(piece.constData(), n) != n)
            return false;
    }
    return true;
}

// A send of ours over a device on `path`; false when it did not end Done.
bool SendOurs(const std::string& path, const QString& file, transfer::Mode mode, const std::function<bool()>& over,
              int64_t* rssGrowth)
{
    comm::PortDevice device;
    comm::LineSettings line;
    line.baud = 115200;
    if (!device.open(QString::fromStdString(path), line, nullptr))
        return false;
    // Built in this order so that they go in the reverse one: the sender before the link it uses,
    // the link before the device.
    transfer::PortDeviceLink link(&device);
    transfer::FileSender sender(&link);
    // Connected before start, so that the receiver's first answers reach the sender.
    QObject::connect(&device, &comm::PortDevice::readyRead, &sender,
                     [&] { sender.receive(device.read(device.bytesAvailable())); });
    bool done = false;
    QObject::connect(&sender, &transfer::FileSender::finished, &sender,
                     [&](transfer::Outcome o, const QString&) { done = o == transfer::Outcome::Done; });
    transfer::Options o;
    o.mode = mode;
    const int64_t rss0 = PeakRss();
    if (!sender.start(file, o, nullptr))
        return false;
    // over is the caller's own condition beyond the sender having stopped: for a raw send, that
    // the Reader is done. Both have to hold within five minutes.
    const bool ended = WaitUntil([&] { return !sender.running() && over(); }, 300000);
    if (rssGrowth)
        *rssGrowth = PeakRss() - rss0;
    Idle(0);  // the finished signal
    return ended && done;
}

int RawCase(int64_t bytes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("raw.bin"));
    if (!dir.isValid() || !WriteRandomFile(file, bytes))
        return Fail("cannot write the file");
    std::vector<double> ours, cat;
    int64_t rssGrowth = 0;
    bool ok = true;
    for (int run = 0; run < kRuns && ok; ++run) {
        {
            // Each send gets a pty and a Reader of its own, so that bytes left from one cannot
            // count for the next. The clock runs from before the device is opened until the Reader
            // has the last byte.
            PtyPair pty;
            Reader reader(pty.master, bytes);
            const int64_t t0 = NowNs();
            int64_t growth = 0;
            ok = SendOurs(pty.path, file, transfer::Mode::Raw, [&] { return reader.Done(); }, &growth) &&
                 reader.Got() == bytes;
            ours.push_back(double(reader.DoneNs() - t0) / 1e9);
            rssGrowth = std::max(rssGrowth, growth);
        }
        {
            PtyPair pty;
            Reader reader(pty.master, bytes);
            const int64_t t0 = NowNs();
            const pid_t pid = Start({"cat", file.toStdString()}, pty.slave, pty.slave, "");
            int status = 0;
            // cat can exit while its last bytes are still in the pty, so its end is not enough:
            // the Reader has to be done too.
            ok = Reap(pid, &status, 300000) && WaitUntil([&] { return reader.Done(); }, 60000) && ok;
            cat.push_back(double(reader.DoneNs() - t0) / 1e9);
        }
    }
    Result r;
    r.Add("status", ok ? "ok" : "failed");
    r.Add("ours_s", Median(ours));
    r.Add("ref_s", Median(cat));
    r.Add("mib_s", double(bytes) / 1048576.0 / Median(ours));
    r.Add("ref_mib_s", double(bytes) / 1048576.0 / Median(cat));
    r.Add("rss_growth", double(rssGrowth));
    r.Print();
    return 0;
}

// ---- the receivers -----------------------------------------------------------

// Carries the port pty's bytes to the receiver's pty, and the receiver's
// pipe to the port pty (where it writes to a pty, the flush it does as it
// exits drops its last answer before anyone can read it).
class Bridge {
public:
    Bridge(int port, int far, int from) : m_thread([=] {
        std::vector<char> toFar, toPort;
        char buf[65536];
        while (!m_stop) {
            // The port is read only while less than 1 MiB waits for the receiver, which holds back
            // a faster sender; one more read can take the buffer to at most 1114111 bytes. POLLOUT
            // is asked for only when there is something to write, since otherwise poll would
            // return at once, over and over.
            pollfd fds[3] = {{port, short((toFar.size() < (1u << 20) ? POLLIN : 0) | (toPort.empty() ? 0 : POLLOUT)), 0},
                             {from, POLLIN, 0},
                             {far, short(toFar.empty() ? 0 : POLLOUT), 0}};
            // The limit of 20 ms lets the loop see m_stop when nothing moves.
            if (::poll(fds, 3, 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(port, buf, sizeof buf);
                if (n > 0)
                    toFar.insert(toFar.end(), buf, buf + n);
            } else if (fds[0].revents & (POLLHUP | POLLERR)) {
                ::usleep(1000);
            }
            if (fds[1].revents & POLLIN) {
                const ssize_t n = ::read(from, buf, sizeof buf);
                if (n > 0)
                    toPort.insert(toPort.end(), buf, buf + n);
            }
            if (!toFar.empty()) {
                // A write may take only a part; the rest stays at the front for the next round.
                // ProtocolCase makes both masters non-blocking, so that a full pty cannot hold up
                // the other direction.
                const ssize_t n = ::write(far, toFar.data(), toFar.size());
                if (n > 0)
                    toFar.erase(toFar.begin(), toFar.begin() + n);
            }
            if (!toPort.empty()) {
                const ssize_t n = ::write(port, toPort.data(), toPort.size());
                if (n > 0)
                    toPort.erase(toPort.begin(), toPort.begin() + n);
            }
        }
    }) {}
    ~Bridge()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

bool SameFile(const QString& a, const QString& b, int64_t size)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    // Compares the first size bytes only: XMODEM fills up its last block and carries no length, so
    // a received file may be longer than the one sent.
    return fa.read(size) == fb.read(size);
}

int ProtocolCase(bool batch, int64_t bytes)
{
    const std::string receiver = batch ? "rb" : "rx";
    const std::string theirs = batch ? "sb" : "sx";
    if (QStandardPaths::findExecutable(QString::fromStdString(receiver)).isEmpty() ||
        QStandardPaths::findExecutable(QString::fromStdString(theirs)).isEmpty())
        return Fail("lrzsz is not installed");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("image.bin"));
    if (!dir.isValid() || !WriteRandomFile(file, bytes))
        return Fail("cannot write the file");
    std::vector<double> ours, ref;
    bool ok = true;
    for (int run = 0; run < 2 * kRuns && ok; ++run) {
        // Runs 0, 2 and 4 are ours, 1, 3 and 5 the reference's, so that a slow spell of the
        // machine falls on both.
        const bool mine = run % 2 == 0;
        // A new folder each time, so that a file from an earlier run cannot pass for this one's.
        QTemporaryDir into;
        PtyPair port, far;
        ::fcntl(far.master, F_SETFL, ::fcntl(far.master, F_GETFL) | O_NONBLOCK);
        ::fcntl(port.master, F_SETFL, ::fcntl(port.master, F_GETFL) | O_NONBLOCK);
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return Fail("no pipe");
        double seconds = -1;
        {
            Bridge bridge(port.master, far.master, pipeFds[0]);
            std::vector<std::string> rargs{receiver, "-b", "-q"};
            // XMODEM sends no file name, so rx has to be given one, and -c asks for CRC; YMODEM's
            // header names the file, which arrives as image.bin.
            if (!batch)
                rargs.insert(rargs.end(), {"-c", "got.bin"});
            const int64_t t0 = NowNs();
            pid_t sender = -1;
            bool sent = true;
            int status = 0;
            if (mine) {
                const pid_t rx = Start(rargs, far.slave, pipeFds[1], into.path().toStdString());
                sent = SendOurs(port.path, file, batch ? transfer::Mode::Ymodem : transfer::Mode::Xmodem1K,
                                [] { return true; }, nullptr);
                // Reap comes first in the condition, so the receiver is waited for even when our
                // send failed.
                sent = Reap(rx, &status, 300000) && sent && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            } else {
                sender = Start({theirs, "-k", "-b", "-q", file.toStdString()}, port.slave, port.slave, "");
                const pid_t rx = Start(rargs, far.slave, pipeFds[1], into.path().toStdString());
                int senderStatus = 0;
                sent = Reap(rx, &status, 300000) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
                sent = Reap(sender, &senderStatus, 300000) && sent;
            }
            seconds = double(NowNs() - t0) / 1e9;
            ok = sent && SameFile(file, into.filePath(batch ? QStringLiteral("image.bin") : QStringLiteral("got.bin")),
                                  bytes);
        }
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        (mine ? ours : ref).push_back(seconds);
    }
    Result r;
    r.Add("status", ok ? "ok" : "failed");
    r.Add("ours_s", Median(ours));
    r.Add("ref_s", Median(ref));
    r.Add("mib_s", double(bytes) / 1048576.0 / Median(ours));
    r.Add("ref_mib_s", double(bytes) / 1048576.0 / Median(ref));
    r.Print();
    return 0;
}

} // namespace

int TransferCase(int argc, char** argv, const std::vector<std::string>& args)
{
    QCoreApplication app(argc, argv);
    if (args.size() != 3)
        return Fail("bad transfer case");
    const int64_t bytes = std::strtoll(args[2].c_str(), nullptr, 10);
    if (args[1] == "hex")
        return HexCase(size_t(bytes));
    if (args[1] == "raw")
        return RawCase(bytes);
    if (args[1] == "xmodem1k" || args[1] == "ymodem")
        return ProtocolCase(args[1] == "ymodem", bytes);
    return Fail("unknown transfer case " + args[1]);
}

void AddTransferCases(std::vector<Case>& cases)
{
    auto add = [&](const std::string& title, std::vector<std::string> args, int timeoutS) {
        Case c;
        c.title = title;
        c.args = std::move(args);
        c.timeoutS = timeoutS;
        cases.push_back(std::move(c));
    };
    // The first argument picks these cases out for the table and the goals, and TransferGoals cuts
    // "file send: " off the protocol titles by its length, so that prefix has to stay.
    add("file send: hex parse 1 MiB", {"transfer", "hex", std::to_string(1 << 20)}, 60);
    add("file send: raw 64 MiB", {"transfer", "raw", std::to_string(64 << 20)}, 300);
    add("file send: XMODEM-1K 4 MiB", {"transfer", "xmodem1k", std::to_string(4 << 20)}, 600);
    add("file send: YMODEM 4 MiB", {"transfer", "ymodem", std::to_string(4 << 20)}, 600);
}

void PrintTransferTable(const std::vector<Case>& cases)
{
    std::printf("\n### File send (ours against the reference to the same kind of pty; median of %d runs each, "
                "in turns)\n\n",
                kRuns);
    std::printf("| case | ours s | ours MiB/s | reference | reference s | reference MiB/s | peak RSS growth MiB | "
                "status |\n|---|---:|---:|---|---:|---:|---:|---|\n");
    for (const Case& c : cases) {
        if (!c.ran || c.args[0] != "transfer")
            continue;
        // Only a parse time exists here; it is in ms and the column in s, so 12.5 gives 0.0125.
        if (c.args[1] == "hex") {
            std::printf("| %s | %s | - | - | - | - | - | %s |\n", c.title.c_str(),
                        Fmt(c.Num("parse_ms") / 1000.0, 4).c_str(), c.Str("status").c_str());
            continue;
        }
        const char* ref = c.args[1] == "raw" ? "cat" : c.args[1] == "ymodem" ? "sb to rb" : "sx to rx";
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", c.title.c_str(), Fmt(c.Num("ours_s"), 3).c_str(),
                    Fmt(c.Num("mib_s"), 1).c_str(), ref, Fmt(c.Num("ref_s"), 3).c_str(),
                    Fmt(c.Num("ref_mib_s"), 1).c_str(),
                    c.args[1] == "raw" ? Fmt(c.Num("rss_growth") / 1048576.0, 1).c_str() : "-",
                    c.Str("status").c_str());
    }
}

std::vector<TransferGoal> TransferGoals(const std::vector<Case>& cases)
{
    std::vector<TransferGoal> goals;
    for (const Case& c : cases) {
        if (!c.ran || c.args[0] != "transfer")
            continue;
        const bool ok = c.Ok();
        if (c.args[1] == "hex") {
            goals.push_back({"hex parse of a 1 MiB send text", ok ? Fmt(c.Num("parse_ms"), 1) + " ms" : c.Str("status"),
                             "<= 50 ms", ok && c.Num("parse_ms") <= 50});
        } else if (c.args[1] == "raw") {
            // The same bytes go both ways, so the times give the share of the rate: 0.46 s for cat
            // and 0.5 s for ours make 0.92, which meets the 90 %.
            const double share = c.Num("ref_s") / c.Num("ours_s");
            const double growth = c.Num("rss_growth") / 1048576.0;
            goals.push_back({"raw file send of 64 MiB to a reading pty",
                             ok ? Fmt(100 * share, 0) + " % of cat's rate, peak RSS growth " + Fmt(growth, 1) + " MiB"
                                : c.Str("status"),
                             ">= 90 % of cat, < 8 MiB", ok && share >= 0.9 && growth < 8});
        } else {
            // Turned round from the raw case, so smaller is better: 11 s against 10 s give 1.1,
            // within the limit.
            const double ratio = c.Num("ours_s") / c.Num("ref_s");
            goals.push_back({c.title.substr(std::string("file send: ").size()) + " to lrzsz over a pty",
                             ok ? Fmt(ratio, 2) + " x lrzsz's own sender" : c.Str("status"), "<= 1.2 x",
                             ok && ratio <= 1.2});
        }
    }
    return goals;
}

} // namespace bench
