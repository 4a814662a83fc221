#include "cases.h"

#include "harness.h"
#include "idle.h"
#include "display.h"
#include "reconnect.h"
#include "stackmeter.h"
#include "stamps.h"
#include "network.h"
#include "plot.h"
#include "search.h"
#include "store.h"
#include "transfer.h"

#include "capture.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

namespace bench {

namespace {

// ---- cases -------------------------------------------------------------------

// What a flood took from the go until done.
struct FloodSpent {
    bool done = false;
    int64_t t0 = 0, t1 = 0;          // CLOCK_MONOTONIC of the go and of done
    int64_t cpu = 0, processCpu = 0;  // ns: the main thread's, the process's
    int64_t rss0 = 0, rss1 = 0;       // peak RSS before and after
};

// From the go until all of the bytes are shown, or the time is up.
FloodSpent RunFlood(Bench& b, size_t bytes, TickMeter& ticks, PaintProbe& probe, StackMeter& stack)
{
    Session& s = b.session;
    QEventLoop loop;
    probe.Arm([&] { return s.AllShown(int64_t(bytes)); }, &loop);
    const int timeoutMs = bytes > (256u << 20) ? 900000 : bytes > (16u << 20) ? 150000 : 60000;

    FloodSpent f;
    stack.Begin();
    f.rss0 = PeakRss();
    const int64_t cpu0 = ThreadCpuNs();
    const int64_t pcpu0 = ProcessCpuNs();
    ticks.Begin();
    f.t0 = NowNs();
    b.peer.Go();
    f.done = Run(loop, timeoutMs);
    probe.Disarm();
    f.t1 = f.done ? probe.DoneNs() : NowNs();
    f.cpu = ThreadCpuNs() - cpu0;
    f.processCpu = ProcessCpuNs() - pcpu0;
    ticks.End();
    stack.End();
    f.rss1 = PeakRss();
    return f;
}

// Whether the dialog shows exactly what the flood sent.
std::string CheckFlood(Session& s, DataKind kind, size_t bytes, bool hex, bool done, bool stream)
{
    if (!done)
        return "not-done";
    if (stream) {
        DataStream source(kind, bytes, kStreamPeriod);
        return s.Check([&](std::string* block) { return source.Next(16 << 20, block); }, hex);
    }
    return s.Check(Generate(kind, bytes), hex);
}

// The capture file's size once it caught up with what was received.
double CapturedBytes(const QString& capturePath, int64_t received)
{
    // The writer flushes at least every 200 ms: the file must catch up.
    QElapsedTimer wait;
    wait.start();
    while (QFileInfo(capturePath).size() < received && wait.elapsed() < 5000)
        Idle(20);
    return double(QFileInfo(capturePath).size());
}

// With the option "capture", every received byte is also recorded to a
// file in a temporary folder, as --log does. With "stream", the peer
// generates its data as it sends and the check generates it again block by
// block.
int Flood(int argc, char** argv, bool hex, DataKind kind, size_t bytes, const std::string& option = {})
{
    const bool capture = option == "capture";
    const bool stream = option == "stream";
    QTemporaryDir captureDir;
    const QString capturePath = captureDir.filePath(QStringLiteral("capture.log"));
    if (capture)
        comm::SetCapturePattern(capturePath);
    PeerJob job;
    job.op = PeerJob::Op::Flood;
    job.kind = kind;
    job.bytes = bytes;
    job.stream = stream;
    Bench b;
    // With "ser2net" the dialog's port is ser2net's telnet(rfc2217)
    // connector in front of the peer's pty.
    std::unique_ptr<Ser2netRoute> server;
    if (option == "ser2net") {
        b.route = [&server](const std::string& slave, std::string* path) {
            server = std::make_unique<Ser2netRoute>();
            return server->Start(slave, path);
        };
    }
    if (!b.Start(argc, argv, job, hex))
        return Fail(b.error);
    if (!AwaitReader())
        return Fail("accessibility did not become active");
    Session& s = b.session;
    // With "gutter" the receive area shows each line's time of arrival,
    // with "colours" it shows colour escapes.
    if (option == "gutter" || option == "all")
        s.Dlg().SetViewOption(fw::ViewOption::ArrivalTimes, true);
    if (option == "colours" || option == "all")
        s.Dlg().SetViewOption(fw::ViewOption::ColourEscapes, true);
    if (option == "all")
        s.Dlg().SetViewOption(fw::ViewOption::EventMarks, true);
    // With "search", the find window counts a common word as the flood brings it.
    if (option == "search")
        OpenSearch(s.Dlg(), QStringLiteral("timeout"));
    // With "plot", the plot window takes in the flood's number lines.
    QWidget* plotView = option == "plot" ? OpenPlot(s.Dlg()) : nullptr;
    std::unique_ptr<PaintCounter> plotPaints(plotView ? new PaintCounter(plotView) : nullptr);

    // The meters stay until the case ends, the tick timer running.
    TickMeter ticks;
    PaintProbe probe(s.Viewport());
    PaintCounter areaPaints(s.Viewport());
    PaintCounter counterPaints(s.Dlg().GetDlgItem(IDC_EDIT_RECEIVECOUNT)->widget());
    Idle(50);
    areaPaints.Reset();
    counterPaints.Reset();
    StackMeter stack;
    // Made before the go: making it takes longer than the flood.
    const std::string plotted = plotPaints ? Generate(kind, bytes) : std::string();
    if (plotPaints)
        plotPaints->Reset();
    const FloodSpent f = RunFlood(b, bytes, ticks, probe, stack);
    const int64_t plotKept = plotPaints ? AwaitPlotKept(s.Dlg(), plotted) : -1;

    PeerReport pr;
    const bool reported = b.peer.ReadReport(&pr, f.done ? 5000 : 10);
    const int64_t received = s.Received();
    const double wall = double(f.t1 - f.t0) / 1e9;

    Result r;
    r.Add("status", f.done ? "ok" : "timeout");
    r.Add("bytes", double(bytes));
    r.Add("received", double(received));
    r.Add("wall_s", wall);
    r.Add("cpu_s", double(f.processCpu) / 1e9);
    r.Add("main_cpu_s", double(f.cpu) / 1e9);
    r.Add("mib_s", double(received) / 1048576.0 / wall);
    r.Add("writer_s", reported ? double(pr.endNs - f.t0) / 1e9 : -1.0);
    r.Add("rss_growth", double(f.rss1 - f.rss0));
    r.Add("rss_per_byte", received > 0 ? double(f.rss1 - f.rss0) / double(received) : -1.0);
    r.Add("stall_ms", ticks.MaxGapMs());
    r.Add("area_paints", double(areaPaints.Count()));
    r.Add("counter_paints", double(counterPaints.Count()));
    r.Add("check", CheckFlood(s, kind, bytes, hex, f.done, stream));
    r.Add("a11y", QAccessible::isActive() ? "on" : "off");
    // CLOCK_MONOTONIC of the go and of done: a profile's window.
    r.Add("go_ns", double(f.t0));
    r.Add("done_ns", double(f.t1));
    for (const auto& [key, seconds] : stack.Fields())
        r.Add(key, seconds);
    if (capture)
        r.Add("captured", CapturedBytes(capturePath, received));
    if (plotPaints)
        AddPlotResults(r, s.Dlg(), plotted, f.t0, plotKept, plotPaints->Count(), wall);
    r.Print();
    HoldForReader(s.Text());
    return 0;
}

// A flood of N bytes, then the receive area resized narrower and back a few
// times; each new width counts as settled when its rows are in place and a
// paint with the last row in view has finished.
int Resize(int argc, char** argv, bool hex, DataKind kind, size_t bytes)
{
    PeerJob job;
    job.op = PeerJob::Op::Flood;
    job.kind = kind;
    job.bytes = bytes;
    Bench b;
    if (!b.Start(argc, argv, job, hex))
        return Fail(b.error);
    Session& s = b.session;
    if (!s.Log())
        return Fail("the receive area is not a log area");
    PaintProbe probe(s.Viewport());
    {
        QEventLoop loop;
        probe.Arm([&] { return s.AllShown(int64_t(bytes)); }, &loop);
        b.peer.Go();
        if (!Run(loop, 150000))
            return Fail("the flood did not finish");
        probe.Disarm();
    }
    Idle(300);

    TickMeter ticks;
    QWidget* area = s.Area();
    const QSize size0 = area->size();
    const double factors[] = {0.6, 1.0, 0.75, 1.0, 0.5, 1.0};
    double settleMax = 0, settleSum = 0;
    int settled = 0;
    Idle(50);
    ticks.Begin();
    for (double f : factors) {
        const int64_t t0 = NowNs();
        area->resize(std::max(40, int(size0.width() * f)), size0.height());
        QEventLoop loop;
        probe.Arm([&] { return !s.Log()->model().wrapPending() && s.AllShown(int64_t(bytes)); }, &loop);
        const bool done = Run(loop, 20000);
        probe.Disarm();
        if (!done)
            break;
        const double ms = double(probe.DoneNs() - t0) / 1e6;
        settleMax = std::max(settleMax, ms);
        settleSum += ms;
        ++settled;
    }
    ticks.End();

    Result r;
    const int count = int(std::size(factors));
    r.Add("status", settled == count ? "ok" : "timeout");
    r.Add("bytes", double(bytes));
    r.Add("text_units", double(s.Text()->textLength()));
    r.Add("resizes", double(count));
    r.Add("stall_ms", ticks.MaxGapMs());
    r.Add("settle_max_ms", settleMax);
    r.Add("settle_mean_ms", settled ? settleSum / settled : -1.0);
    r.Add("rows", double(s.Log()->model().rowCount()));
    r.Add("check", settled == count ? s.Check(Generate(kind, bytes), hex) : std::string("not-done"));
    r.Print();
    return 0;
}

int Latency(int argc, char** argv, bool hex, int tries)
{
    PeerJob job;
    job.op = PeerJob::Op::Single;
    Bench b;
    if (!b.Start(argc, argv, job, hex))
        return Fail(b.error);
    Session& s = b.session;
    PaintProbe probe(s.Viewport());

    std::vector<double> ms;
    int missed = 0;
    srand(7);
    for (int i = 0; i < tries; ++i) {
        const int64_t target = s.Received() + 1;
        QEventLoop loop;
        probe.Arm([&] { return s.AllShown(target); }, &loop);
        b.peer.Go();
        const bool done = Run(loop, 2000);
        probe.Disarm();
        int64_t sent = 0;
        if (!b.peer.Read(&sent, sizeof sent, 2000) || !done) {
            ++missed;
            WaitUntil([&] { return s.Received() >= target; }, 2000);
        } else {
            ms.push_back(double(probe.DoneNs() - sent) / 1e6);
        }
        // At idle: the next byte comes a while after the last one was shown.
        Idle(20 + rand() % 20);
    }
    std::sort(ms.begin(), ms.end());
    Result r;
    r.Add("status", ms.empty() ? "error" : "ok");
    r.Add("tries", double(tries));
    r.Add("missed", double(missed));
    if (!ms.empty()) {
        r.Add("median_ms", ms[ms.size() / 2]);
        r.Add("p90_ms", ms[ms.size() * 9 / 10]);
        r.Add("worst_ms", ms.back());
        r.Add("best_ms", ms.front());
    }
    r.Print();
    return 0;
}

// With `numbers` the lines are of numbers; with `plot` as well, the plot
// window takes them in.
int Paced(int argc, char** argv, bool hex, double rate, double seconds, bool search = false, bool numbers = false,
          bool plot = false)
{
    PeerJob job;
    job.op = PeerJob::Op::Paced;
    job.kind = numbers || plot ? DataKind::Numbers : DataKind::Log;
    job.bytesPerSecond = rate;
    job.chunk = 256;
    job.seconds = seconds;
    Bench b;
    if (!b.Start(argc, argv, job, hex))
        return Fail(b.error);
    Session& s = b.session;
    // The find window open, showing a match of a common word soon after the go.
    if (search)
        OpenSearch(s.Dlg(), QStringLiteral("retry"), 2000);
    QWidget* plotView = plot ? OpenPlot(s.Dlg()) : nullptr;
    std::unique_ptr<PaintCounter> plotPaints(plotView ? new PaintCounter(plotView) : nullptr);
    // No tick meter here: its wake-ups would count in the CPU share.
    PaintCounter areaPaints(s.Viewport());
    PaintCounter counterPaints(s.Dlg().GetDlgItem(IDC_EDIT_RECEIVECOUNT)->widget());
    Idle(50);
    areaPaints.Reset();
    counterPaints.Reset();
    if (plotPaints)
        plotPaints->Reset();

    const int64_t rss0 = PeakRss();
    const int64_t cpu0 = ThreadCpuNs();
    const int64_t pcpu0 = ProcessCpuNs();
    const int64_t t0 = NowNs();
    b.peer.Go();
    PeerReport pr;
    const bool reported = WaitReadable(b.peer.ReportFd(), int(seconds * 1000) + 60000)
                          && b.peer.ReadReport(&pr, 5000);
    // Whatever the pty still held comes in now; a byte not counted by then is lost.
    const bool drained = reported && WaitUntil([&] { return s.Received() >= int64_t(pr.written); }, 5000);
    const int64_t t1 = NowNs();
    const int64_t cpu1 = ThreadCpuNs();
    const int64_t pcpu1 = ProcessCpuNs();
    const int64_t rss1 = PeakRss();
    const double wall = double(t1 - t0) / 1e9;
    const std::string plotted = plotPaints && drained ? Generate(job.kind, pr.written) : std::string();
    const int64_t plotKept = plotPaints && drained ? AwaitPlotKept(s.Dlg(), plotted) : -1;

    Result r;
    r.Add("status", reported ? "ok" : "timeout");
    r.Add("sent", reported ? double(pr.written) : -1.0);
    r.Add("received", double(s.Received()));
    r.Add("lost", reported ? double(int64_t(pr.written) - s.Received()) : -1.0);
    r.Add("drained", drained ? "yes" : "no");
    r.Add("wall_s", wall);
    r.Add("main_cpu_pct", 100.0 * double(cpu1 - cpu0) / 1e9 / wall);
    r.Add("cpu_pct", 100.0 * double(pcpu1 - pcpu0) / 1e9 / wall);
    r.Add("peer_late_ms", reported ? double(pr.maxBehindNs) / 1e6 : -1.0);
    r.Add("area_paints_per_s", double(areaPaints.Count()) / wall);
    r.Add("counter_paints_per_s", double(counterPaints.Count()) / wall);
    r.Add("rss_growth", double(rss1 - rss0));
    r.Add("check", drained ? s.Check(Generate(job.kind, pr.written), hex) : std::string("not-done"));
    if (plotPaints)
        AddPlotResults(r, s.Dlg(), plotted, t0, plotKept, plotPaints->Count(), wall);
    r.Print();
    return 0;
}

int Timed(int argc, char** argv, int sends, int periodMs)
{
    PeerJob job;
    job.op = PeerJob::Op::Arrivals;
    job.count = size_t(sends) + 1;
    Bench b;
    if (!b.Start(argc, argv, job, false))
        return Fail(b.error);
    Session& s = b.session;
    CtavoDlg& d = s.Dlg();

    d.SetDlgItemText(IDC_EDIT_SEND, QStringLiteral("x"));
    b.peer.Go();
    Idle(50);
    const int64_t cpu0 = ThreadCpuNs();
    const int64_t t0 = NowNs();
    // Period first, then the box: the same turn of the loop, so no send
    // goes out between the two.
    d.SetDlgItemText(IDC_EDIT_INTERVAL, QString::number(periodMs));
    s.Click(IDC_CHECK_TIMEDSEND);
    std::vector<int64_t> at;
    const bool reported = WaitReadable(b.peer.ReportFd(), sends * periodMs * 3 + 15000)
                          && b.peer.ReadArrivals(&at, 5000);
    const int64_t cpu1 = ThreadCpuNs();
    const int64_t t1 = NowNs();
    s.Click(IDC_CHECK_TIMEDSEND);

    Result r;
    const bool ok = reported && at.size() == size_t(sends) + 1;
    r.Add("status", ok ? "ok" : "short");
    r.Add("arrived", double(at.size()));
    const double period = periodMs;
    if (at.size() >= 2) {
        const size_t n = at.size() - 1;
        const double mean = double(at[n] - at[0]) / double(n) / 1e6;
        double lo = 1e9, hi = 0, maxLag = 0;
        int late = 0;
        for (size_t k = 1; k <= n; ++k) {
            const double gap = double(at[k] - at[k - 1]) / 1e6;
            lo = std::min(lo, gap);
            hi = std::max(hi, gap);
            late += gap > 1.5 * period;
            maxLag = std::max(maxLag, std::fabs(double(at[k] - at[0]) / 1e6 - period * double(k)));
        }
        // Drift: how far the last send stands from the grid of periods
        // that starts at the first; a timer that re-arms late piles this
        // up, and so does every tick that is dropped.
        const double endLag = double(at[n] - at[0]) / 1e6 - period * double(n);
        r.Add("periods", double(n));
        r.Add("mean_ms", mean);
        r.Add("sends_per_s", 1000.0 / mean);
        r.Add("min_ms", lo);
        r.Add("max_ms", hi);
        r.Add("drift_ms", endLag);
        r.Add("drift_abs_ms", std::fabs(endLag));
        // Whole periods the drift stands for: ticks that found the loop
        // busy for a period or more and were dropped.
        r.Add("missed_periods", std::round(endLag / period) + 0.0);  // never "-0"
        r.Add("max_lag_ms", maxLag);
        r.Add("late_periods", double(late));
        r.Add("first_ms", double(at[0] - t0) / 1e6);
    }
    r.Add("main_cpu_pct", 100.0 * double(cpu1 - cpu0) / double(t1 - t0));
    r.Print();
    return 0;
}

} // namespace

int RunCase(int argc, char** argv, const std::vector<std::string>& args)
{
    if (args.empty())
        return Fail("no case given");
    const std::string& name = args[0];
    bool hex = false;
    const bool option = args.size() == 5
                        && (args[4] == "capture" || args[4] == "stream" || args[4] == "gutter" || args[4] == "colours"
                            || args[4] == "search" || args[4] == "all" || args[4] == "ser2net"
                            || args[4] == "plot");
    if (name == "flood" && (args.size() == 4 || option) && ParseMode(args[1], &hex)) {
        DataKind kind;
        if (!ParseKind(args[2], &kind))
            return Fail("unknown data kind " + args[2]);
        return Flood(argc, argv, hex, kind, size_t(std::strtoull(args[3].c_str(), nullptr, 10)),
                     option ? args[4] : std::string());
    }
    if (name == "resize" && args.size() == 4 && ParseMode(args[1], &hex)) {
        DataKind kind;
        if (!ParseKind(args[2], &kind))
            return Fail("unknown data kind " + args[2]);
        return Resize(argc, argv, hex, kind, size_t(std::strtoull(args[3].c_str(), nullptr, 10)));
    }
    if (name == "latency" && args.size() == 3 && ParseMode(args[1], &hex))
        return Latency(argc, argv, hex, std::atoi(args[2].c_str()));
    const bool searching = args.size() == 5 && args[4] == "search";
    const bool numbers = args.size() == 5 && args[4] == "numbers";
    const bool plotting = args.size() == 5 && args[4] == "plot";
    if (name == "paced" && (args.size() == 4 || searching || numbers || plotting) && ParseMode(args[1], &hex))
        return Paced(argc, argv, hex, std::atof(args[2].c_str()), std::atof(args[3].c_str()), searching, numbers,
                     plotting);
    if (name == "plotx" && args.size() >= 2)
        return PlotOnDisplay(args);
    if (name == "plotzoom" && args.size() == 2)
        return PlotZoom(argc, argv, std::atoll(args[1].c_str()));
    if (name == "search" && args.size() == 2)
        return SearchArea(argc, argv, std::atoll(args[1].c_str()));
    if (name == "display")
        return Display(argc, argv, args);
    if (name == "reconnect" && args.size() == 2)
        return Reconnect(argc, argv, std::atoi(args[1].c_str()));
    if (name == "stamps" && args.size() == 3)
        return StampMemory(argc, argv, std::atoll(args[1].c_str()), std::atoi(args[2].c_str()));
    if (name == "save" && args.size() == 2)
        return SaveArea(argc, argv, std::atoll(args[1].c_str()));
    if (name == "idle" && args.size() == 3)
        return IdleCase(argc, argv, args[1].c_str(), std::atof(args[2].c_str()));
    if (name == "transfer")
        return TransferCase(argc, argv, args);
    if (name == "network")
        return NetworkCase(argc, argv, args);
    if (name == "timed" && args.size() == 3)
        return Timed(argc, argv, std::atoi(args[1].c_str()), std::atoi(args[2].c_str()));
    return Fail("bad case arguments");
}

} // namespace bench
