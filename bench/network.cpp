/*
 * Measures what a serial port reached through ser2net costs against a local pty, both in the bare
 * device layer and in the whole window. AddNetworkCases plans the cases; the device-layer ones
 * come back through NetworkCase, which floods a line or times single bytes and prints a result
 * line. Window floods are ordinary flood cases, and Ser2netRoute can put a server in front of
 * their pty. PrintNetworkTable and NetworkGoals then read the collected results, telling the kinds
 * apart by title prefix and arguments, so planning and reading must change together.
 */
#include "network.h"

#include "harness.h"
#include "results.h"

#include "masterflood.h"
#include "portdevice.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace bench {

namespace {

// Shared by the loop in FloodCase, the runs asked for the window cases and the table heading, so
// the three agree. Being odd, it leaves a true middle value for the median.
constexpr int kRuns = 3;

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values: 1, 2, 3, 4 yields 3. An empty list yields -1.
double MedianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Owns both descriptors of a pty pair. Holding the slave open for the object's whole life keeps
// the master from seeing a hangup when a reader closes the path between runs. When openpty fails,
// the path stays empty.
struct PtyEnds {
    int master = -1;
    int slave = -1;
    QString path;
    PtyEnds()
    {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        path = QString::fromLocal8Bit(name);
        // Raw mode, since the line discipline would otherwise echo, translate line ends and act on
        // control bytes, and random data would not arrive unchanged.
        termios t;
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyEnds()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
};

// ser2net with one telnet(rfc2217) connector on a free port of the
// loopback, for `device`.
class Server {
public:
    bool Start(const QString& device)
    {
        {
            // Port 0 lets the kernel pick a free port. The inner scope closes the probe before
            // ser2net has to bind the same number.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        QFile f(dir.filePath(QStringLiteral("ser2net.yaml")));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        // ser2net's own buffers are 64 bytes unless set, which holds it at
        // a few MiB/s whatever its client does; a lab sets them for a fast line.
        QTextStream(&f) << "connection: &rfc\n  accepter: telnet(rfc2217),tcp,127.0.0.1," << port
                        << "\n  connector: serialdev," << device << ",9600n81,local\n"
                        << "  options:\n    dev-to-net-bufsize: 65536\n    net-to-dev-bufsize: 65536\n";
        // The file must be complete on disk before the server process reads it.
        f.close();
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With -n ser2net stays in the foreground, so proc is the server itself: its state shows
        // an early exit, and terminating it stops the server.
        proc.start(QStringLiteral("ser2net"), {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"),
                                               f.fileName(), QStringLiteral("-P"),
                                               dir.filePath(QStringLiteral("pid"))});
        if (!proc.waitForStarted(5000))
            return false;
        // Started does not yet mean accepting, so this looks every 20 ms for the listening socket,
        // for 10 s at most, and gives up early when the process has ended.
        QDeadlineTimer deadline(10000);
        while (!Listening()) {
            if (deadline.hasExpired() || proc.state() != QProcess::Running)
                return false;
            QThread::msleep(20);
        }
        return true;
    }
    ~Server()
    {
        // Asks first and kills only after 5 s. The members go after this body, so the directory
        // with the configuration is removed once the process is done with.
        proc.terminate();
        if (!proc.waitForFinished(5000))
            proc.kill();
        proc.waitForFinished(5000);
    }
    QString Url() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port); }

private:
    bool Listening() const
    {
        QFile tcp(QStringLiteral("/proc/net/tcp"));
        if (!tcp.open(QIODevice::ReadOnly))
            return false;
        const QByteArray want = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray& line : tcp.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() > 3 && f[1] == want && f[3] == "0A")
                return true;
        }
        return false;
    }

    QTemporaryDir dir;
    QProcess proc;
    quint16 port = 0;
};

// The fixed seed gives the same bytes in each run, so figures from different runs compare like
// with like.
QByteArray Pattern(qsizetype n)
{
    QByteArray out(n, Qt::Uninitialized);
    std::mt19937 gen(7);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char(gen() & 0xFF);
    return out;
}

// Seconds from the first write to the last byte read, or -1 when the bytes
// did not arrive exact.
double Flood(const QString& path, int master, const QByteArray& data)
{
    comm::PortDevice d;
    comm::DeviceError error;
    if (!d.open(path, comm::LineSettings(), &error))
        return -1;
    double s = 0;
    const QByteArray got = FloodFromMaster(master, data, d, 300000, &s);
    d.close();
    return got == data ? s : -1;
}

// Both lines are flooded in each round, so a drift in the machine's speed touches both figures.
// The first failed flood ends the loop and its -1 still enters the list, so the medians mean
// something only when the status is ok.
int FloodCase(qint64 bytes)
{
    PtyEnds local, remote;
    Server server;
    if (!server.Start(remote.path))
        return Fail("ser2net did not start (./setup.sh bench installs it)");
    const QByteArray data = Pattern(bytes);
    std::vector<double> pty, net;
    bool ok = true;
    for (int i = 0; i < kRuns && ok; ++i) {
        const double a = Flood(local.path, local.master, data);
        const double b = Flood(server.Url(), remote.master, data);
        ok = a > 0 && b > 0;
        pty.push_back(a);
        net.push_back(b);
    }
    Result r;
    r.Add("status", ok ? "ok" : "failed");
    r.Add("pty_s", MedianOf(pty));
    r.Add("net_s", MedianOf(net));
    // 268435456 bytes are 256 MiB; a median of 2 s makes 128 MiB/s.
    r.Add("pty_mib_s", double(bytes) / 1048576.0 / MedianOf(pty));
    r.Add("net_mib_s", double(bytes) / 1048576.0 / MedianOf(net));
    r.Print();
    return ok ? 0 : 1;
}

int LatencyCase(int tries)
{
    PtyEnds remote;
    Server server;
    if (!server.Start(remote.path))
        return Fail("ser2net did not start (./setup.sh bench installs it)");
    comm::PortDevice d;
    comm::DeviceError error;
    if (!d.open(server.Url(), comm::LineSettings(), &error))
        return Fail("the network port did not open");
    std::mt19937 gen(3);
    std::vector<double> ms;
    bool ok = true;
    for (int i = 0; i < tries && ok; ++i) {
        // A pause of 20 to 40 ms, varied so that the writes do not keep step with some periodic
        // timer along the way.
        const QDeadlineTimer pause(20 + int(gen() % 21));
        while (!pause.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(pause.remainingTime()));
        // Drops whatever is still waiting, so the timed read cannot be satisfied by an older byte.
        d.read(1 << 20);
        QElapsedTimer clock;
        clock.start();
        ok = ::write(remote.master, "x", 1) == 1;
        QByteArray got;
        while (ok && got.isEmpty() && clock.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            got = d.read(1);
        }
        // A wrong byte, a failed write or 5 s without an answer ends the case; the time of that
        // last try is still recorded.
        ok = ok && got == "x";
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    Result r;
    r.Add("status", ok ? "ok" : "failed");
    r.Add("median_ms", MedianOf(ms));
    r.Add("worst_ms", ms.empty() ? -1 : *std::max_element(ms.begin(), ms.end()));
    r.Print();
    return ok ? 0 : 1;
}

} // namespace

// Keeps the Server type, local to this source, out of the header.
struct Ser2netRoute::Impl {
    Server server;
};

Ser2netRoute::Ser2netRoute() : m(std::make_unique<Impl>()) {}
// Defaulted here because the unique_ptr needs the complete Impl to delete it. Destruction stops
// ser2net, so the route must outlive the port that uses its URL.
Ser2netRoute::~Ser2netRoute() = default;

// Has the shape of Bench::route: takes the slave's path and gives back what to open instead. The
// URL is written only on success.
bool Ser2netRoute::Start(const std::string& slave, std::string* url)
{
    if (!m->server.Start(QString::fromLocal8Bit(slave.c_str())))
        return false;
    *url = m->server.Url().toStdString();
    return true;
}

// Expects three arguments: "network", then "flood" with a byte count or "latency" with a number of
// tries.
int NetworkCase(int argc, char** argv, const std::vector<std::string>& args)
{
    QCoreApplication app(argc, argv);
    if (args.size() != 3)
        return Fail("bad network case");
    if (QStandardPaths::findExecutable(QStringLiteral("ser2net")).isEmpty())
        return Fail("ser2net is not installed (./setup.sh bench installs it)");
    if (args[1] == "flood")
        return FloodCase(std::strtoll(args[2].c_str(), nullptr, 10));
    if (args[1] == "latency")
        return LatencyCase(std::atoi(args[2].c_str()));
    return Fail("unknown network case " + args[1]);
}

void AddNetworkCases(std::vector<Case>& cases, const Plan& plan)
{
    // Through the window: the text log flood from a pty straight, and the
    // same through ser2net to a pty, in turns.
    const std::string bytes = std::to_string(qint64(plan.bigMiB) << 20);
    // Each of the two window cases names the other by its full title, so both are built from this
    // one string.
    const std::string title = "network: window flood text log " + std::to_string(plan.bigMiB) + " MiB";
    Case pty;
    pty.title = title + ", pty";
    pty.args = {"flood", "text", "log", bytes};
    pty.timeoutS = 240;
    pty.runs = kRuns;
    pty.inTurnsWith = title + ", ser2net";
    cases.push_back(pty);
    Case net = pty;
    net.title = title + ", ser2net";
    // Must stay the last argument: the table and the goals recognise the ser2net variant by it.
    net.args.push_back("ser2net");
    net.inTurnsWith = pty.title;
    cases.push_back(net);

    Case flood;
    flood.title = "network: device layer flood " + std::to_string(plan.bigMiB) + " MiB through ser2net";
    flood.args = {"network", "flood", std::to_string(qint64(plan.bigMiB) << 20)};
    // One child does all the floods, kRuns over each line, hence the longer limit.
    flood.timeoutS = 600;
    cases.push_back(flood);
    Case latency;
    latency.title = "network: latency through ser2net";
    latency.args = {"network", "latency", std::to_string(plan.latencyTries)};
    latency.timeoutS = 120;
    cases.push_back(latency);
}

// The window cases have "flood" as their first argument, so only the title prefix marks them as
// belonging here.
bool IsNetworkCase(const Case& c)
{
    return c.args[0] == "network" || c.title.rfind("network:", 0) == 0;
}

void PrintNetworkTable(const std::vector<Case>& cases)
{
    bool any = false;
    for (const Case& c : cases)
        any = any || (c.ran && IsNetworkCase(c));
    if (!any)
        return;
    std::printf("\n### Network ports (ser2net on the loopback; floods: median of %d runs each, in turns)\n\n", kRuns);
    std::printf("| case | pty MiB/s | ser2net MiB/s | median ms | worst ms | status |\n|---|---:|---:|---:|---:|---|\n");
    for (const Case& c : cases) {
        if (!c.ran || !IsNetworkCase(c))
            continue;
        // A window case has a single rate, which goes in the column of its line, with -1 for the
        // other; a device-layer flood carries both rates itself.
        const bool window = c.args[0] == "flood";
        const bool through = window && c.args.back() == "ser2net";
        std::printf("| %s | %s | %s | %s | %s | %s |\n", c.title.c_str(),
                    Fmt(window ? (through ? -1 : c.Num("mib_s")) : c.Num("pty_mib_s"), 1).c_str(),
                    Fmt(window ? (through ? c.Num("mib_s") : -1) : c.Num("net_mib_s"), 1).c_str(),
                    Fmt(c.Num("median_ms"), 2).c_str(), Fmt(c.Num("worst_ms"), 2).c_str(), c.Str("status").c_str());
    }
}

std::vector<NetworkGoal> NetworkGoals(const std::vector<Case>& cases)
{
    std::vector<NetworkGoal> goals;
    const Case* pty = nullptr;
    const Case* through = nullptr;
    for (const Case& c : cases) {
        if (!c.ran || !IsNetworkCase(c))
            continue;
        const bool ok = c.Ok();
        if (c.args[0] == "flood") {
            (c.args.back() == "ser2net" ? through : pty) = &c;
        } else if (c.args[1] == "flood") {
            const double share = c.Num("net_mib_s") / c.Num("pty_mib_s");
            // Always counted as met: it only helps to tell whether a slow window flood is due to
            // the device layer.
            goals.push_back({"device layer alone: flood through ser2net against a local pty (for diagnosis)",
                             ok ? Fmt(100 * share, 0) + " % of the pty's rate" : c.Str("status"), "none", true});
        } else {
            goals.push_back({"one byte at idle through ser2net",
                             ok ? "median " + Fmt(c.Num("median_ms"), 2) + " ms" : c.Str("status"), "median <= 5 ms",
                             ok && c.Num("median_ms") <= 5});
        }
    }
    // The two window floods are judged only as a pair; if just one ran, there is no goal line. For
    // example, 120 MiB/s through ser2net against 200 on the pty is a share of 0.6, shown as 60 %
    // and met. The share counts only when both cases are ok.
    if (pty && through) {
        const bool ok = pty->Ok() && through->Ok();
        const double share = through->Num("mib_s") / pty->Num("mib_s");
        goals.push_back({"text log flood in the window through ser2net on the loopback against a local pty",
                         ok ? Fmt(100 * share, 0) + " % of the pty's rate, every byte shown" : "not every byte shown",
                         ">= 50 %, every byte shown", ok && share >= 0.5});
    }
    return goals;
}

} // namespace bench
