/*
 * Measures the live plot in two ways, then plans, prints and judges those measurements. For a case
 * that runs the dialog, OpenPlot brings up the window, AwaitPlotKept waits until the sent lines
 * are stored, and AddPlotResults compares the store with what was sent. PlotZoom needs no dialog:
 * it fills a plot window itself and times repaints while zooming in and out. PlotOnDisplay runs
 * such a case in a process of its own, on an X display with a window manager where it can, and
 * passes its RESULT line on. The tables and goals find their figures by case title and value name,
 * so both must agree with the code that writes them.
 */
#include "plot.h"

#include "harness.h"
#include "results.h"
#include "spawn.h"
#include "xsession.h"

#include "plotsession.h"
#include "plotview.h"
#include "plotwindow.h"
#include "pointstore.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace bench {

namespace {

// Looks the window up among the host widget's children each time instead of keeping a pointer;
// null when there is none.
plot::PlotWindow* PlotWindowOf(CtavoDlg& d) { return d.hostWidget()->findChild<plot::PlotWindow*>(); }

qint64 StoredRows(plot::PlotWindow* w)
{
    return w->session()->read([](const plot::PointStore& s, const plot::ParseCounts&) { return s.endRow(); });
}

} // namespace

QWidget* OpenPlot(CtavoDlg& d)
{
    d.Dispatch(fw::WM_SYSCOMMAND, CtavoDlg::IDM_PLOT);
    plot::PlotWindow* w = PlotWindowOf(d);
    if (!w)
        return nullptr;
    // Qt paints a window only once it is exposed, so frames counted before that would say nothing.
    // The native handle may not exist yet, hence the test for it first.
    WaitUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 5000);
    return w->view();
}

int64_t AwaitPlotKept(CtavoDlg& d, const std::string& sent)
{
    plot::PlotWindow* w = PlotWindowOf(d);
    // Counts line ends, so an unfinished last line is not waited for.
    const qint64 lines = qint64(std::count(sent.begin(), sent.end(), '\n'));
    // Gives -1 without a window or after two minutes; AddPlotResults takes a negative time to mean
    // that not everything was kept.
    if (!w || !WaitUntil([&] { return StoredRows(w) >= lines; }, 120000))
        return -1;
    return NowNs();
}

void AddPlotResults(Result& r, CtavoDlg& d, const std::string& sent, int64_t goNs, int64_t keptNs, int paints,
                    double wallS)
{
    plot::PlotWindow* w = PlotWindowOf(d);
    if (!w) {
        // The one value added in this case. It is not "ok", so the goals that ask for a good
        // plot_check fail.
        r.Add("plot_check", "no-window");
        return;
    }
    // Every ended line of the number data gives one row of eight values.
    const qint64 lines = qint64(std::count(sent.begin(), sent.end(), '\n'));
    const bool all = keptNs >= 0;
    w->session()->drain();
    // Row count, value count and last value are taken in a single read, so that they belong to the
    // same state of the store. An empty store gives -1 instead of asking for row -1.
    const auto [rows, values, lastFirst] = w->session()->read([](const plot::PointStore& s, const plot::ParseCounts&) {
        return std::make_tuple(s.endRow(), s.valueCount(), s.empty() ? -1.0f : s.value(0, s.endRow() - 1));
    });
    // The first field counts the lines in tenths, modulo 1000.
    const float wantLast = lines > 0 ? float(double((lines - 1) % 10000) / 10.0) : -1.0f;
    std::string check = "ok";
    // The first check that fails names the result. The row count must match exactly, so rows too
    // many fail as well as rows too few.
    if (!all || rows != lines)
        check = "rows-" + std::to_string(rows) + "-of-" + std::to_string(lines);
    else if (values != 8 * lines)
        check = "values-" + std::to_string(values) + "-of-" + std::to_string(8 * lines);
    else if (std::fabs(lastFirst - wantLast) > 0.01f)
        check = "last-value-differs";
    r.Add("plot_rows", double(rows));
    r.Add("plot_values", double(values));
    r.Add("plot_done_s", all ? double(keptNs - goNs) / 1e9 : -1.0);
    r.Add("plot_paints", double(paints));
    r.Add("plot_fps", wallS > 0 ? paints / wallS : -1.0);
    r.Add("plot_check", check);
}

int PlotZoom(int argc, char** argv, long long rows)
{
    QApplication app(argc, argv);
    plot::PlotWindow w(nullptr);
    w.resize(1100, 600);
    w.show();
    WaitUntil([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }, 5000);
    plot::PlotSession* session = w.session();
    // Through the parser on its worker, in blocks, as the pty would bring them.
    const std::string block = Generate(DataKind::Numbers, 49 * 20000);
    const int64_t f0 = NowNs();
    // Only whole blocks are fed, so rows must be a multiple of 20000; otherwise the stored count
    // differs and the status becomes "short". Two million rows take 100 blocks.
    for (long long done = 0; done < rows; done += 20000) {
        session->feedAt(QByteArray(block.data(), qsizetype(block.size())), done / 1000);
        // True for every 64th block, so at most about 63 MB are fed between two drains.
        if ((done / 20000) % 64 == 63)
            session->drain();
    }
    session->drain();
    // Taken after the last drain, so the fill time includes it.
    const double fillS = double(NowNs() - f0) / 1e9;
    const int64_t stored = StoredRows(&w);
    plot::PlotView* view = w.view();
    view->showAll();
    auto paint = [&] {
        const int64_t t0 = NowNs();
        // repaint() paints before it returns, where update() would only schedule a paint and the
        // time would show nothing.
        view->repaint();
        return double(NowNs() - t0) / 1e6;
    };
    paint();  // the first paint sets up what every later one reuses
    std::vector<double> steps;
    const double whole = paint();
    int in = 0;
    const int centre = view->plotRect().center().x();
    // Halves the visible range around the centre until it is 100 or less. A range of 1000 would go
    // to 500, 250, 125 and 62.5, four steps.
    for (;;) {
        double x0, x1;
        view->xRange(&x0, &x1);
        if (x1 - x0 <= 100)
            break;
        view->zoomX(0.5, centre);
        steps.push_back(paint());
        ++in;
    }
    // As many steps out as there were in, each undoing one, so the list holds twice the number of
    // steps in.
    for (int k = 0; k < in; ++k) {
        view->zoomX(2.0, centre);
        steps.push_back(paint());
    }
    std::vector<double> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    Result r;
    r.Add("status", stored == rows ? "ok" : "short");
    r.Add("rows", double(stored));
    r.Add("points", double(stored) * 8);
    r.Add("fill_s", fillS);
    r.Add("store_mib", session->read([](const plot::PointStore& s, const plot::ParseCounts&) {
        return double(s.bytesUsed()) / 1048576.0;
    }));
    r.Add("whole_ms", whole);
    r.Add("steps", double(steps.size()));
    // The number of steps is even, so this is the upper of the two middle values: with eight
    // steps, the fifth smallest.
    r.Add("step_median_ms", sorted.empty() ? -1.0 : sorted[sorted.size() / 2]);
    // The slowest step also takes in the paint of the whole range, which the median leaves out.
    r.Add("step_max_ms", sorted.empty() ? -1.0 : std::max(whole, sorted.back()));
    r.Add("display", QGuiApplication::platformName().toStdString());
    r.Print();
    return 0;
}

int PlotOnDisplay(const std::vector<std::string>& args)
{
    // Drops the leading kind; what remains is the case the new process runs.
    std::vector<std::string> inner(args.begin() + 1, args.end());
    XSession st;
    // An empty reason means that all has gone well so far. The window manager is tried only when
    // the X session started, and a failure of either leads to the offscreen run.
    std::string why = StartXSession(false, &st);
    Spawned wm;
    if (why.empty()) {
        wm = Spawn({"openbox", "--sm-disable"}, st.env, false, false, -1, true);
        if (wm.pid < 0)
            why = "the window manager (openbox) did not start";
        else
            usleep(800000);  // until it manages windows
    }
    Env env = st.env;
    if (why.empty()) {
        env.push_back({"QT_QPA_PLATFORM", "xcb"});
    } else {
        // Offscreen, and said so in the row.
        std::fprintf(stderr, "plot case offscreen: %s\n", why.c_str());
        // Replaces the environment list instead of adding to it, so nothing from the X session is
        // passed on.
        env = {{"QT_QPA_PLATFORM", "offscreen"}};
    }
    std::vector<std::string> argv = {Exe(), "--case"};
    argv.insert(argv.end(), inner.begin(), inner.end());
    Spawned c = Spawn(argv, env, false, true);
    std::string buffer;
    const std::string result = c.pid < 0 ? std::string() : AwaitLine(c.out, buffer, "RESULT", 600);
    // The RESULT line can come before the process has finished, so it gets ten seconds to leave
    // before it is ended. The window manager goes after it, so that it is there for the whole
    // measurement.
    if (c.pid > 0 && !Reap(c.pid, 10))
        End(c.pid);
    if (c.out >= 0)
        ::close(c.out);
    if (wm.pid > 0)
        End(wm.pid, true);
    if (result.empty()) {
        // A RESULT line is printed even on failure, so that whoever reads the output finds a
        // status.
        std::printf("RESULT status=error\n");
        return 1;
    }
    // The added wm value fills the display column of the tables, and so tells offscreen figures
    // from those on a real display.
    std::printf("%s wm=%s\n", result.c_str(), why.empty() ? "openbox" : "none");
    std::fflush(stdout);
    return 0;
}

void AddPlotCases(std::vector<Case>& cases, const Plan& plan)
{
    auto add = [&](const std::string& title, std::vector<std::string> args, int timeoutS, int runs) {
        Case c;
        c.title = title;
        c.args = std::move(args);
        c.timeoutS = timeoutS;
        c.runs = runs;
        cases.push_back(std::move(c));
    };
    const double seconds = plan.quick ? 10 : 30;
    // 1000 lines a second of 49 bytes.
    add("plot: paced 1000 lines/s of 8 numbers, plot open",
        {"plotx", "paced", "text", "49000", Fmt(seconds, 0), "plot"}, int(seconds) + 180, 1);
    add("plot: paced 1000 lines/s of 8 numbers", {"plotx", "paced", "text", "49000", Fmt(seconds, 0), "numbers"},
        int(seconds) + 180, 1);
    const std::string mib = std::to_string(plan.bigMiB);
    const std::string bytes = std::to_string(int64_t(plan.bigMiB) << 20);
    add("plot: flood of number lines " + mib + " MiB, plot open", {"plotx", "flood", "text", "numbers", bytes, "plot"},
        300, plan.floodRuns);
    add("plot: flood of number lines " + mib + " MiB", {"plotx", "flood", "text", "numbers", bytes}, 300,
        plan.floodRuns);
    // The second to last case is the flood with the plot open. It has to be added just before the
    // one without, or the wrong case is linked.
    cases[cases.size() - 2].inTurnsWith = cases.back().title;
    // Both are multiples of the 20000 rows PlotZoom feeds at a time, and of a million, which the
    // title divides by.
    const long long rows = plan.quick ? 2000000 : 10000000;
    add("plot: zoom over " + std::to_string(rows / 1000000) + " million rows of 8 series",
        {"plotx", "plotzoom", std::to_string(rows)}, 600, 1);
}

void PrintPlotTable(const std::vector<Case>& cases)
{
    // The heading is printed only when a plot case ran, the zoom included; the zoom has its own
    // table further down.
    bool any = false;
    for (const Case& c : cases)
        any = any || (c.ran && c.args[0] == "plotx");
    if (!any)
        return;
    std::printf("\n### The live plot (its window open through the menu entry; lines of 8 numbers, 49 B each)\n\n");
    std::printf("| case | display | wall s | MiB/s | main-thread CPU | plot frames/s | plot kept all s | rows kept | "
                "longest stall ms | lost | check |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    for (const Case& c : cases) {
        if (!c.ran || c.args[0] != "plotx" || c.args[1] == "plotzoom")
            continue;
        const bool paced = c.args[1] == "paced";
        // Paced runs report a percentage themselves. For a flood it is worked out from CPU and
        // wall time, 1.5 s in 2 s giving 75 %, and the lower bound avoids a division by zero.
        const std::string cpu = paced ? Fmt(c.Num("main_cpu_pct"), 1) + " %"
                                      : Fmt(100 * c.Num("main_cpu_s") / std::max(c.Num("wall_s"), 1e-9), 0) + " %";
        // A status other than ok hides the checks. A case run without the plot has no plot_check,
        // which reads as "-", so only its own check is shown.
        const std::string check = c.Str("status") != "ok" ? c.Str("status")
                                  : c.Str("plot_check") == "-" ? c.Str("check")
                                                               : c.Str("check") + ", plot " + c.Str("plot_check");
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", c.title.c_str(), c.Str("wm").c_str(),
                    Fmt(c.Num("wall_s"), 2).c_str(), paced ? "-" : Fmt(c.Num("mib_s"), 1).c_str(), cpu.c_str(),
                    c.Str("plot_fps") == "-" ? "-" : Fmt(c.Num("plot_fps"), 1).c_str(),
                    c.Str("plot_done_s") == "-" ? "-" : Fmt(c.Num("plot_done_s"), 2).c_str(), c.Str("plot_rows").c_str(),
                    paced ? "-" : Fmt(c.Num("stall_ms"), 1).c_str(), paced ? c.Str("lost").c_str() : "-",
                    check.c_str());
    }
    for (const Case& c : cases)
        if (c.ran && c.args[0] == "plotx" && c.args[1] == "plotzoom")
            std::printf("\n| zoom case | display | rows | store MiB | filled s | whole ms | steps | median step ms | "
                        "slowest step ms |\n|---|---|---:|---:|---:|---:|---:|---:|---:|\n"
                        "| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                        c.title.c_str(), c.Str("wm").c_str(), c.Str("rows").c_str(), Fmt(c.Num("store_mib"), 0).c_str(),
                        Fmt(c.Num("fill_s"), 1).c_str(), Fmt(c.Num("whole_ms"), 1).c_str(), c.Str("steps").c_str(),
                        Fmt(c.Num("step_median_ms"), 1).c_str(), Fmt(c.Num("step_max_ms"), 1).c_str());
}

std::vector<PlotGoal> PlotGoals(const std::vector<Case>& cases, const Plan& plan)
{
    std::vector<PlotGoal> goals;
    // Must match the title in AddPlotCases. A case that did not run gives no goal at all, neither
    // passed nor failed.
    const Case* paced = FindRan(cases, "plot: paced 1000 lines/s of 8 numbers, plot open");
    if (paced) {
        // A good figure does not count when data was lost or the plot's content was wrong.
        const bool ok = paced->Ok() && paced->Str("plot_check") == "ok" && paced->Str("lost") == "0";
        goals.push_back({"plot open, 8 series at 1000 lines/s: frames a second", Fmt(paced->Num("plot_fps"), 1),
                         ">= 30", ok && paced->Num("plot_fps") >= 30});
        // The fallback of 1e9 makes a missing value fail; the usual -1 would pass a test for at
        // most 10. Tests for at least some value can keep the -1.
        goals.push_back({"plot open, 8 series at 1000 lines/s: main-thread CPU, plot and area",
                         Fmt(paced->Num("main_cpu_pct"), 1) + " %", "<= 10 %, nothing lost",
                         ok && paced->Num("main_cpu_pct", 1e9) <= 10});
    }
    const std::string mib = std::to_string(plan.bigMiB);
    const Case* with = FindRan(cases, "plot: flood of number lines " + mib + " MiB, plot open");
    const Case* without = FindRan(cases, "plot: flood of number lines " + mib + " MiB");
    if (with) {
        const bool ok = with->Ok() && with->Str("plot_check") == "ok";
        goals.push_back({"plot open, flood of number lines: every number kept, longest stall",
                         Fmt(with->Num("stall_ms"), 1) + " ms", "<= 50 ms, all kept",
                         ok && with->Num("stall_ms", 1e9) <= 50});
        goals.push_back({"plot open, flood of number lines: MiB/s", Fmt(with->Num("mib_s"), 1), ">= 10",
                         ok && with->Num("mib_s") >= 10});
    }
    if (with && without) {
        // With 40 MiB/s against 50 the share is 0.8 and just passes. A plain flood without a
        // usable rate gives 0, which fails.
        const double share = without->Num("mib_s") > 0 ? with->Num("mib_s") / without->Num("mib_s") : 0;
        goals.push_back({"plot open: receive area's throughput against the plot closed", Fmt(100 * share, 0) + " %",
                         ">= 80 %", with->Ok() && without->Ok() && share >= 0.8});
    }
    // Found by its arguments and not by title, because the title changes with the number of rows.
    for (const Case& c : cases)
        if (c.ran && c.args[0] == "plotx" && c.args[1] == "plotzoom")
            goals.push_back({"plot zoom over " + c.Str("rows") + " rows of 8 series: slowest step",
                             Fmt(c.Num("step_max_ms"), 1) + " ms", "<= 50 ms", c.Ok() && c.Num("step_max_ms", 1e9) <= 50});
    return goals;
}

} // namespace bench
