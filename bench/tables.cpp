/*
 * Turns the finished cases into Markdown tables on standard output. PrintTables sets the order and
 * passes on the plan's run counts and durations where a heading names them. All table functions
 * here but the timed one work alike: they print a heading and the column lines, go through the
 * whole list, skip a case that did not run or is of another kind (args[0]), and print a row for
 * each that remains. The figures are looked up by name, so a name here has to match the one its
 * case reported.
 */
#include "tables.h"

#include "results.h"
#include "network.h"
#include "plot.h"
#include "search.h"
#include "transfer.h"

#include <cstdio>
#include <string>

namespace bench {

// Only the title and the values go on, in the order of cases; ran is tested first, so args[0] is
// read only for a case that ran.
std::vector<DisplayRun> DisplayRunsOf(const std::vector<Case>& cases)
{
    std::vector<DisplayRun> runs;
    for (const Case& c : cases)
        if (c.ran && c.args[0] == "display")
            runs.push_back({c.title, c.values});
    return runs;
}

namespace {

// Every flood: the plain, the captured, the endless line and the streamed.
void FloodTable(const std::vector<Case>& cases, const Plan& plan)
{
    std::printf("\n### Floods (peer writes N bytes as fast as the pty takes them; median of %d runs, "
                "%d for the %s MiB log floods with and without a capture, which take turns; "
                "longest stall of all)\n\n",
                plan.floodRuns, plan.comparedRuns, std::to_string(plan.bigMiB).c_str());
    std::printf("| case | wall s | process CPU s | main-thread CPU s | MiB/s | peak RSS growth B/B "
                "| longest stall ms | writer done s | area paints | counter paints | shown text |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    for (const Case& c : cases) {
        if (!c.ran || c.args[0] != "flood")
            continue;
        // A run that ended ok shows the result of its text check. Any other shows its status and
        // how much had come in: 5242880 received bytes give 5 MiB.
        std::string status = c.Str("check");
        if (c.Str("status") != "ok")
            status = c.Str("status") + " (" + Fmt(c.Num("received") / 1048576.0, 2) + " MiB in)";
        // The cells of this row and the columns of the two header lines, eleven each, have to
        // change together.
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", c.title.c_str(),
                    Fmt(c.Num("wall_s"), 3).c_str(), Fmt(c.Num("cpu_s"), 3).c_str(),
                    Fmt(c.Num("main_cpu_s"), 3).c_str(), Fmt(c.Num("mib_s"), 1).c_str(),
                    Fmt(c.Num("rss_per_byte"), 2).c_str(), Fmt(c.Num("stall_ms"), 1).c_str(),
                    Fmt(c.Num("writer_s"), 3).c_str(), Fmt(c.Num("area_paints"), 0).c_str(),
                    Fmt(c.Num("counter_paints"), 0).c_str(), status.c_str());
    }
}

void ResizeTable(const std::vector<Case>& cases)
{
    std::printf("\n### Resize after a flood (the receive area narrower and back, %s; until its rows are "
                "in place and painted)\n\n", "6 times");
    std::printf("| case | text units | rows after | longest stall ms | settle max ms | settle mean ms "
                "| shown text |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---|\n");
    for (const Case& c : cases) {
        if (!c.ran || c.args[0] != "resize")
            continue;
        // The last cell holds the check only when the status is ok; otherwise it holds the status,
        // while the other cells still print whatever figures the case has.
        std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", c.title.c_str(), Fmt(c.Num("text_units"), 0).c_str(),
                    Fmt(c.Num("rows"), 0).c_str(), Fmt(c.Num("stall_ms"), 1).c_str(),
                    Fmt(c.Num("settle_max_ms"), 1).c_str(), Fmt(c.Num("settle_mean_ms"), 1).c_str(),
                    c.Str("status") == "ok" ? c.Str("check").c_str() : c.Str("status").c_str());
    }
}

void LatencyTable(const std::vector<Case>& cases)
{
    std::printf("\n### Latency at idle (peer writes one byte; until it is in the area and painted)\n\n");
    std::printf("| mode | tries | median ms | 90th pct ms | worst ms | best ms | missed |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    for (const Case& c : cases) {
        if (!c.ran || c.args[0] != "latency")
            continue;
        // The row is named by args[1], the mode, not by the title. Tries and missed are printed as
        // the text the case holds, the times through Fmt.
        std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", c.args[1].c_str(), c.Str("tries").c_str(),
                    Fmt(c.Num("median_ms"), 2).c_str(), Fmt(c.Num("p90_ms"), 2).c_str(),
                    Fmt(c.Num("worst_ms"), 2).c_str(), Fmt(c.Num("best_ms"), 2).c_str(),
                    c.Str("missed").c_str());
    }
}

void PacedTable(const std::vector<Case>& cases, double pacedSeconds)
{
    // The planned length is rounded to whole seconds for the heading, so 9.6 would read as 10 s.
    std::printf("\n### Paced lines (256-byte chunks of log lines, %.0f s)\n\n", pacedSeconds);
    std::printf("| case | sent bytes | lost | main-thread CPU %% | process CPU %% | area paints/s "
                "| counter paints/s | peer late ms | peak RSS growth MiB | shown text |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    for (const Case& c : cases) {
        if (!c.ran || c.args[0] != "paced")
            continue;
        // The growth is held in bytes and shown in MiB, so it is divided by 1048576: 3145728 gives
        // 3.
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", c.title.c_str(),
                    Fmt(c.Num("sent"), 0).c_str(), c.Str("lost").c_str(),
                    Fmt(c.Num("main_cpu_pct"), 1).c_str(), Fmt(c.Num("cpu_pct"), 1).c_str(),
                    Fmt(c.Num("area_paints_per_s"), 1).c_str(),
                    Fmt(c.Num("counter_paints_per_s"), 1).c_str(), Fmt(c.Num("peer_late_ms"), 1).c_str(),
                    Fmt(c.Num("rss_growth") / 1048576.0, 1).c_str(),
                    c.Str("status") == "ok" ? c.Str("check").c_str() : c.Str("status").c_str());
    }
}

void TimedTable(const std::vector<Case>& cases, int timedRuns)
{
    std::printf("\n### Timed sending (\"x\" every period; arrival times at the pty master; median "
                "of %d runs by drift)\n\n", timedRuns);
    std::printf("| period | periods | mean ms | sends/s | min ms | max ms | periods > 1.5 x | drift ms "
                "| missed periods | largest lag ms | main-thread CPU %% |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const char* period : {"10", "1"}) {
        // Cases are found by title, "timed send 10 ms" and then "timed send 1 ms", which fixes the
        // order of the rows whatever the order of cases. A title changed where the cases are made
        // has to be changed here too, or its row is left out without a word.
        const Case* c = FindRan(cases, std::string("timed send ") + period + " ms");
        if (!c)
            continue;
        std::printf("| %s ms | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", period,
                    c->Str("periods").c_str(), Fmt(c->Num("mean_ms"), 4).c_str(),
                    Fmt(c->Num("sends_per_s"), 1).c_str(), Fmt(c->Num("min_ms"), 2).c_str(),
                    Fmt(c->Num("max_ms"), 2).c_str(), c->Str("late_periods").c_str(),
                    Signed(c->Num("drift_ms", 0), 2).c_str(), c->Str("missed_periods").c_str(),
                    Fmt(c->Num("max_lag_ms"), 2).c_str(), Fmt(c->Num("main_cpu_pct"), 1).c_str());
    }
}

void ReconnectTable(const std::vector<Case>& cases)
{
    std::printf("\n### Reconnect (a device returns under its link; until the port is open again)\n\n");
    std::printf("| tries | missed | median ms | 90th pct ms | worst ms | best ms |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|\n");
    for (const Case& c : cases) {
        if (!c.ran || c.args[0] != "reconnect")
            continue;
        // The rows have no name column, so several reconnect cases would be told apart only by
        // their figures.
        std::printf("| %s | %s | %s | %s | %s | %s |\n", c.Str("tries").c_str(), c.Str("missed").c_str(),
                    Fmt(c.Num("median_ms"), 1).c_str(), Fmt(c.Num("p90_ms"), 1).c_str(),
                    Fmt(c.Num("worst_ms"), 1).c_str(), Fmt(c.Num("best_ms"), 1).c_str());
    }
}

void IdleTable(const std::vector<Case>& cases)
{
    std::printf("\n### Idle (port open on a pty, nothing arriving, 10 s; the dialog thread's voluntary "
                "context switches)\n\n");
    // The column line and the alignment line are printed in one call here; both have four columns,
    // as has the row below.
    std::printf("| case | wake-ups | wake-ups/s | main-thread CPU %% |\n|---|---:|---:|---:|\n");
    for (const Case& c : cases) {
        if (!c.ran || c.args[0] != "idle")
            continue;
        std::printf("| %s | %s | %s | %s |\n", c.title.c_str(), Fmt(c.Num("wakeups"), 0).c_str(),
                    Fmt(c.Num("wakeups_per_s"), 1).c_str(), Fmt(c.Num("main_cpu_pct"), 2).c_str());
    }
}

void SaveTable(const std::vector<Case>& cases)
{
    std::printf("\n### Saving the receive area (filled through the exchange; the save button, "
                "UTF-16LE to a file in a temporary folder)\n\n");
    std::printf("| case | text units | file MiB | save s | MiB/s | peak RSS growth MiB | file |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---|\n");
    // SaveArea's RESULT line uses these names, with the growth in bytes. When no dialog came up it
    // gives only status=no-dialog, and the file column then shows that.
    for (const Case& c : cases)
        if (c.ran && c.args[0] == "save")
            std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", c.title.c_str(), Fmt(c.Num("units"), 0).c_str(),
                        Fmt(c.Num("file_mib"), 1).c_str(), Fmt(c.Num("save_s"), 2).c_str(),
                        Fmt(c.Num("save_mib_s"), 0).c_str(), Fmt(c.Num("rss_growth") / 1048576.0, 1).c_str(),
                        c.Str("status") == "ok" ? c.Str("check").c_str() : c.Str("status").c_str());
}

} // namespace

void PrintTables(const std::vector<Case>& cases, const Plan& plan)
{
    // The guard keeps a heading without rows out of the output when no case of that kind ran.
    if (RanAny(cases, "flood"))
        FloodTable(cases, plan);
    // Called without a guard, so the list it gets is empty when no display case ran.
    PrintDisplayTable(DisplayRunsOf(cases), plan.floodRuns);
    if (RanAny(cases, "resize"))
        ResizeTable(cases);
    if (RanAny(cases, "latency"))
        LatencyTable(cases);
    if (RanAny(cases, "paced"))
        PacedTable(cases, plan.pacedSeconds);
    // The guard goes by kind but the rows go by title, so both have to fit for a timed case to
    // show up.
    if (RanAny(cases, "timed"))
        TimedTable(cases, plan.timedRuns);
    if (RanAny(cases, "reconnect"))
        ReconnectTable(cases);
    if (RanAny(cases, "idle"))
        IdleTable(cases);
    if (RanAny(cases, "save"))
        SaveTable(cases);
    if (RanAny(cases, "transfer"))
        PrintTransferTable(cases);
    // These three are called on every run, with the full list of cases.
    PrintSearchTable(cases);
    PrintNetworkTable(cases);
    PrintPlotTable(cases);
}

} // namespace bench
