/*
 * Judges the benchmark's cases against fixed targets and prints the verdicts as one Markdown
 * table. Each helper looks up its cases by title or by arguments, works out a value, and appends
 * finished text and a verdict to a shared list; PrintGoals calls them in turn and prints the list
 * at the end. A helper whose cases did not run generally appends nothing, so a partial run gives a
 * shorter table instead of misses. A case that ran but failed does count as a miss. Since the
 * lookup is by title, the titles built here must match those of the cases character by character.
 */
#include "goals.h"

#include "colour.h"
#include "results.h"
#include "network.h"
#include "plot.h"
#include "search.h"
#include "tables.h"
#include "transfer.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace bench {

namespace {

const char* Mark(bool pass) { return pass ? "pass" : "**miss**"; }

// Measured and target are ready-made text for the table. The verdict is worked out beforehand from
// the numbers, so changing a limit means changing both the comparison and the target text.
struct Goal {
    std::string what, measured, target;
    bool pass;
};

// The comma goes before every part but the first: "log 21.5" and "random 20.3" become "log 21.5,
// random 20.3".
std::string Join(const std::vector<std::string>& parts)
{
    std::string s;
    for (const auto& p : parts)
        s += (s.empty() ? "" : ", ") + p;
    return s;
}

using Goals = std::vector<Goal>;

// The text and hex modes, each over its log and random floods.
constexpr const char* kModes[] = {"text", "hex"};
constexpr const char* kKinds[] = {"log", "random"};

void ReconnectGoal(const std::vector<Case>& cases, Goals& goals)
{
    // A reconnect case that failed shows its status in place of a time, and misses whatever time
    // it recorded.
    if (const Case* c = FindRan(cases, "reconnect"))
        goals.push_back({"reconnect: worst time from a device's return to the port open",
                         c->Ok() ? Fmt(c->Num("worst_ms"), 0) + " ms" : c->Str("status"), "< 1000 ms",
                         c->Ok() && c->Num("worst_ms") < 1000});
}

// Checks that time grows in step with size by comparing each big flood with the 1 MiB flood of the
// same mode and kind.
void LinearCostGoals(const std::vector<Case>& cases, int bigMiB, Goals& goals)
{
    const std::string big = std::to_string(bigMiB) + " MiB";
    // The big flood has bigMiB times the bytes, and may take a quarter more than that many times
    // as long: for 32 MiB the limit is 1.25 * 32 = 40x.
    const double linearLimit = 1.25 * bigMiB;
    for (const char* mode : kModes) {
        std::vector<std::string> parts;
        bool pass = true, any = false;
        for (const char* kind : kKinds) {
            const std::string stem = std::string("flood ") + mode + " " + kind + " ";
            const Case* one = FindRan(cases, stem + "1 MiB");
            const Case* many = FindRan(cases, stem + big);
            // The ratio needs both sizes; a kind that lacks one of them neither passes nor fails.
            if (!one || !many)
                continue;
            any = true;
            // A flood that did not finish has no time worth comparing, so the kind is marked as
            // such and the division is passed over.
            if (!one->Ok() || !many->Ok()) {
                pass = false;
                parts.push_back(std::string(kind) + " not finished");
                continue;
            }
            // With 0.05 s for 1 MiB and 1.8 s for 32 MiB the ratio is 36x, within the limit of
            // 40x.
            const double ratio = many->Num("wall_s") / one->Num("wall_s");
            pass = pass && ratio <= linearLimit;
            parts.push_back(std::string(kind) + " " + Fmt(ratio, 1) + "x");
        }
        if (any)
            goals.push_back({std::string("linear cost, ") + mode + ": time(" + big + ") / time(1 MiB)",
                             Join(parts), "<= " + Fmt(linearLimit, 0) + "x", pass});
    }
}

// One goal a mode over its log and random floods of size `big`: each
// kind's value as shown, and the goal met where every flood finished and
// each value meets it.
template <typename Value, typename Meets>
void PerModeGoal(const std::vector<Case>& cases, const char* mode, const std::string& big, const std::string& what,
                 const std::string& target, int digits, Value value, Meets meets, Goals& goals)
{
    // The caller supplies the reading and the test as callables, so throughput with its lower
    // bound and memory with its upper bound share this loop.
    std::vector<std::string> parts;
    bool pass = true, any = false;
    for (const char* kind : kKinds) {
        const Case* c = FindRan(cases, std::string("flood ") + mode + " " + kind + " " + big);
        if (!c)
            continue;
        any = true;
        const double v = value(*c);
        // The verdict only ever goes from true to false, so one bad kind fails the whole mode. Its
        // value is still listed beside the other's.
        pass = pass && c->Ok() && meets(v);
        parts.push_back(std::string(kind) + " " + Fmt(v, digits));
    }
    // Without this test a mode with no floods at all would be reported as passed, since pass
    // starts out true.
    if (any)
        goals.push_back({what, Join(parts), target, pass});
}

void ThroughputGoals(const std::vector<Case>& cases, const std::string& big, Goals& goals)
{
    for (const char* mode : kModes) {
        // Text must reach 20 MiB/s and hex 8 MiB/s, each at the big size.
        const double need = std::string(mode) == "text" ? 20 : 8;
        // A flood that failed is shown as 0, so a rate from an unfinished run does not appear in
        // the table.
        PerModeGoal(
            cases, mode, big, std::string("throughput, ") + mode + " at " + big + ", MiB/s", ">= " + Fmt(need, 0), 1,
            [](const Case& c) { return c.Ok() ? c.Num("mib_s") : 0; }, [&](double v) { return v >= need; }, goals);
    }
}

void FloodStallGoal(const std::vector<Case>& cases, Goals& goals)
{
    double worst = 0;
    std::string where;
    bool any = false, pass = true;
    for (const Case& c : cases) {
        // Floods of every size count here, except those whose third argument is "nobreak". The
        // order of the tests matters: args[2] is read only once the case is known to be a flood,
        // so a flood case must have at least three arguments.
        if (!c.ran || c.args[0] != "flood" || c.args[2] == "nobreak")
            continue;
        any = true;
        pass = pass && c.Ok();
        // Only a longer stall replaces the worst, so the title shown is the first case that
        // reached it. A failed flood still takes part, though it has already made the goal miss.
        if (c.Num("stall_ms") > worst) {
            worst = c.Num("stall_ms");
            where = c.title;
        }
    }
    // The limit is applied once, to the worst stall; 50 ms itself still passes.
    pass = pass && worst <= 50;
    if (any)
        goals.push_back({"longest event-loop stall in any flood",
                         Fmt(worst, 1) + " ms (" + where + ")", "<= 50 ms", pass});
}

void MemoryGoals(const std::vector<Case>& cases, const std::string& big, Goals& goals)
{
    for (const char* mode : kModes) {
        // The limit is in bytes of growth for each byte received: 1.5 for text, 4.5 for hex. At 32
        // MiB that lets the text mode grow by 48 MiB and the hex mode by 144 MiB.
        const double limit = std::string(mode) == "text" ? 1.5 : 4.5;
        PerModeGoal(
            cases, mode, big, std::string("peak RSS growth, ") + mode + " at " + big + ", bytes per byte",
            "<= " + Fmt(limit, 1), 2, [](const Case& c) { return c.Num("rss_per_byte"); },
            [&](double v) { return v <= limit; }, goals);
    }
}

void LatencyGoals(const std::vector<Case>& cases, Goals& goals)
{
    for (const char* mode : kModes) {
        if (const Case* c = FindRan(cases, std::string("latency ") + mode)) {
            // The fallback of 1e9 lies far above both limits, so a latency that was not recorded
            // counts as a miss and not as a very good one.
            const double med = c->Num("median_ms", 1e9), worst = c->Num("worst_ms", 1e9);
            // No keystroke or byte count enters the verdict beyond "missed", which must be 0: good
            // times from a run that missed some samples do not pass.
            goals.push_back({std::string("latency at idle, ") + mode,
                             "median " + Fmt(med, 2) + " ms, worst " + Fmt(worst, 2) + " ms",
                             "median < 5 ms, worst < 20 ms",
                             c->Ok() && c->Num("missed") == 0 && med < 5 && worst < 20});
        }
    }
}

void PacedGoals(const std::vector<Case>& cases, Goals& goals)
{
    for (const char* rate : {"300 KB/s", "11.5 KB/s"}) {
        // The first character tells the two rates apart: "300 KB/s" may use 25 % of the main
        // thread, "11.5 KB/s" only 2 %. Another rate that starts with 3 would get the higher limit
        // too.
        const double limit = rate[0] == '3' ? 25 : 2;
        std::vector<std::string> parts;
        bool pass = true, any = false;
        for (const char* mode : kModes) {
            const Case* c = FindRan(cases, std::string("paced ") + rate + " " + mode);
            if (!c)
                continue;
            any = true;
            // Four conditions hold together: the case finished, the CPU share is within the limit,
            // nothing was lost and the shown text checked out. The loss is compared as text, so
            // only a plain "0" will do.
            pass = pass && c->Ok() && c->Num("main_cpu_pct", 1e9) <= limit && c->Str("lost") == "0"
                   && c->Str("check") == "ok";
            parts.push_back(std::string(mode) + " " + Fmt(c->Num("main_cpu_pct"), 1) + " %, lost " +
                            c->Str("lost"));
        }
        if (any)
            goals.push_back({std::string("paced ") + rate + ": main-thread CPU, bytes lost", Join(parts),
                             "<= " + Fmt(limit, 0) + " %, 0 lost", pass});
    }
}

// A stall goal over the text and hex forms of one case.
void StallGoal(const std::vector<Case>& cases, const std::string& goal, const std::string& before,
               const std::string& after, Goals& goals)
{
    // The verdict covers both modes together, so a stall over 50 ms in one of them misses the goal
    // even if the other is well below.
    std::vector<std::string> parts;
    bool pass = true, any = false;
    for (const char* mode : kModes) {
        // The mode is set between the two pieces, which must bring their own blanks: "endless line
        // ", "text" and " 4 MiB" give "endless line text 4 MiB".
        const Case* c = FindRan(cases, before + mode + after);
        if (!c)
            continue;
        any = true;
        pass = pass && c->Ok() && c->Num("stall_ms") <= 50;
        // The status follows the time in brackets if the case failed, which explains a miss beside
        // a short stall.
        parts.push_back(std::string(mode) + " " + Fmt(c->Num("stall_ms"), 1) + " ms" +
                        (c->Ok() ? "" : " (" + c->Str("status") + ")"));
    }
    if (any)
        goals.push_back({goal, Join(parts), "<= 50 ms", pass});
}

void CaptureGoal(const std::vector<Case>& cases, const std::string& big, Goals& goals)
{
    std::vector<std::string> parts;
    bool pass = true, any = false;
    for (const char* mode : kModes) {
        // The plain title doubles as the start of the title with capture, so the two runs differ
        // in nothing else by name.
        const std::string plain = std::string("flood ") + mode + " log " + big;
        const Case* with = FindRan(cases, plain + ", capture");
        const Case* without = FindRan(cases, plain);
        if (!with || !without)
            continue;
        any = true;
        // A plain run with no rate gives a share of 0, which avoids the division and makes the
        // goal miss.
        const double share = without->Num("mib_s") > 0
                                 ? with->Num("mib_s") / without->Num("mib_s") : 0;
        // The file must hold exactly as many bytes as were received. Speed does not make up for
        // it: 46 against 50 MiB/s is a share of 0.92 and passes only with a whole file.
        const bool whole = with->Num("captured") == with->Num("received");
        pass = pass && with->Ok() && whole && share >= 0.9;
        parts.push_back(std::string(mode) + " " + Fmt(100 * share, 0) + " %" +
                        (whole ? "" : " (file incomplete)"));
    }
    if (any)
        goals.push_back({"capture running: throughput at " + big + " against none, file whole",
                         Join(parts), ">= 90 %, every byte", pass});
}

void TimedSendGoals(const std::vector<Case>& cases, Goals& goals)
{
    if (const Case* c = FindRan(cases, "timed send 10 ms")) {
        // Values that were not recorded fall back to 1e9 and fail both tests below.
        const double mean = c->Num("mean_ms", 1e9), drift = c->Num("drift_ms", 1e9);
        // Mean and drift are tested apart because a small error in each period adds up: a mean of
        // 10.01 ms is well within 1 ms, yet over 1000 periods it comes to 10 ms. Drift counts in
        // both directions, hence fabs.
        goals.push_back({"timed send at 10 ms: mean period, drift over " + c->Str("periods") + " periods",
                         "mean " + Fmt(mean, 3) + " ms, drift " + Signed(drift, 2) + " ms",
                         "mean within 1 ms of 10 ms, drift under 10 ms",
                         c->Ok() && std::fabs(mean - 10) <= 1 && std::fabs(drift) < 10});
    }
    if (const Case* c = FindRan(cases, "timed send 1 ms")) {
        // The two fallbacks point opposite ways, 0 for the rate and 1e9 for the drift, so that a
        // missing value fails either test.
        const double rate = c->Num("sends_per_s", 0), drift = c->Num("drift_ms", 1e9);
        // At a period of 1 ms the limit of 5 periods is 5 ms, which is why the drift in
        // milliseconds is compared with 5 directly. A rate of 995 with a drift of -3.2 ms passes.
        goals.push_back({"timed send at 1 ms: sends a second, drift over " + c->Str("periods") + " periods",
                         Fmt(rate, 1) + " a second, drift " + Signed(drift, 2) + " ms",
                         "990 to 1010 a second, drift under 5 periods",
                         c->Ok() && rate >= 990 && rate <= 1010 && std::fabs(drift) < 5});
    }
}

void IdleGoal(const std::vector<Case>& cases, Goals& goals)
{
    std::vector<std::string> parts;
    bool pass = true, any = false;
    for (const Case& c : cases) {
        // Takes in every idle case by its first argument, not by title; the second argument labels
        // its figure, so an idle case needs at least two.
        if (!c.ran || c.args[0] != "idle")
            continue;
        any = true;
        // A case without a wake-up count reads as 1e9 and misses, rather than passing as perfectly
        // quiet.
        pass = pass && c.Ok() && c.Num("wakeups_per_s", 1e9) <= 10;
        parts.push_back(c.args[1] + " " + Fmt(c.Num("wakeups_per_s"), 1));
    }
    if (any)
        goals.push_back({"idle open port: main-thread wake-ups per second", Join(parts), "<= 10", pass});
}

void StreamedGoal(const std::vector<Case>& cases, Goals& goals)
{
    if (const Case* big = FindRan(cases, "flood text log 1 GiB, streamed")) {
        // The reference title is fixed at 32 MiB and does not follow the plan's big size. If no
        // such flood ran, the goal stays in the table but misses.
        const Case* ref = FindRan(cases, "flood text log 32 MiB");
        // Main-thread CPU is divided by bytes to make the sizes comparable: 33 s for 1 GiB against
        // 1 s for 32 MiB is 33 / 32, about 1.03x. The fallback of 1 keeps the divisor from being 0
        // when the byte count is missing.
        const double perByte = big->Num("main_cpu_s") / big->Num("bytes", 1);
        const double refPerByte = ref ? ref->Num("main_cpu_s") / ref->Num("bytes", 1) : -1;
        // The ratio of -1 marks that there is nothing to compare with; the verdict asks for a
        // ratio above 0, so that it cannot slip under the 1.2 limit.
        const double ratio = ref && ref->Ok() ? perByte / refPerByte : -1;
        goals.push_back({"1 GiB text flood: cost per byte against 32 MiB, peak RSS growth per byte",
                         (ratio > 0 ? Fmt(ratio, 2) + "x" : std::string("no 32 MiB run")) + ", " +
                             Fmt(big->Num("rss_per_byte"), 2) + " B/B" + (big->Ok() ? "" : " (" + big->Str("status") + ")"),
                         "<= 1.2x, <= 1.5 B/B",
                         big->Ok() && ratio > 0 && ratio <= 1.2 && big->Num("rss_per_byte") <= 1.5});
    }
}

// Holds two independent goals: the cost in speed of the gutter, which needs a pair of floods, and
// the memory taken by the stamps, which needs only the stamps cases.
void StampGoals(const std::vector<Case>& cases, const std::string& big, Goals& goals)
{
    const Case* with = FindRan(cases, "flood text log " + big + ", gutter");
    const Case* without = FindRan(cases, "flood text log " + big);
    if (with && without) {
        const double share = without->Num("mib_s") > 0 ? with->Num("mib_s") / without->Num("mib_s") : 0;
        const bool shown = with->Str("check") == "ok";
        // The share must be at least 0.9 and the text complete; if the text check failed, its
        // result follows the percentage.
        goals.push_back({"time of arrival shown: text throughput at " + big + " against none, every byte shown",
                         Fmt(100 * share, 0) + " %" + (shown ? "" : " (" + with->Str("check") + ")"),
                         ">= 90 %, every byte", with->Ok() && shown && share >= 0.9});
    }
    std::vector<std::string> parts;
    bool pass = true, any = false;
    for (const Case& c : cases)
        if (c.ran && c.args[0] == "stamps") {
            any = true;
            const double perLine = c.Num("per_line", 1e9), perByte = c.Num("per_byte", 1e9);
            // Both limits apply to each piece size: one bounds the cost of a line, the other that
            // of a received byte. The fallbacks of 1e9 make an unrecorded figure miss.
            pass = pass && c.Ok() && c.Str("check") == "ok" && perLine <= 16 && perByte <= 0.5;
            parts.push_back(c.Str("piece") + " B: " + Fmt(perLine, 3) + " B/line, " + Fmt(perByte, 4) + " B/B");
        }
    if (any)
        goals.push_back({"stamps of a flood of empty lines: memory", Join(parts), "<= 16 B a line, <= 0.5 B a byte",
                         pass});
}

void SaveGoal(const std::vector<Case>& cases, Goals& goals)
{
    // Growth is recorded in bytes and divided by 1048576 for show: 32505856 bytes appear as 31.0
    // MiB. The peak must also have been reset, shown by peak_reset being 1, since otherwise it
    // could include memory used before the save.
    if (const Case* c = FindRan(cases, "save a 512 MiB area"))
        goals.push_back({"save of a 512 MiB area: peak RSS growth", Fmt(c->Num("rss_growth") / 1048576.0, 1) + " MiB",
                         "< 64 MiB", c->Ok() && c->Num("peak_reset") == 1 && c->Num("rss_growth") < 64 * 1048576.0});
}

void PrintGoalTable(const Goals& goals, bool quick)
{
    // A quick run changes only this heading; the sizes and limits in the rows were settled when
    // the goals were made.
    std::printf("\n### Goals%s\n\n", quick ? " (quick run: 8 MiB stands in for 32 MiB)" : "");
    std::printf("| goal | measured | target | result |\n|---|---|---|---|\n");
    for (const Goal& g : goals)
        std::printf("| %s | %s | %s | %s |\n", g.what.c_str(), g.measured.c_str(), g.target.c_str(),
                    Mark(g.pass));
}

} // namespace

// The order of the calls is the order of the rows. Nothing is printed until all goals are in the
// list.
void PrintGoals(const std::vector<Case>& cases, const Plan& plan)
{
    const std::string big = std::to_string(plan.bigMiB) + " MiB";
    Goals goals;
    ReconnectGoal(cases, goals);
    LinearCostGoals(cases, plan.bigMiB, goals);
    ThroughputGoals(cases, big, goals);
    FloodStallGoal(cases, goals);
    MemoryGoals(cases, big, goals);
    LatencyGoals(cases, goals);
    PacedGoals(cases, goals);
    StallGoal(cases, "4 MiB endless line: longest stall", "endless line ", " 4 MiB", goals);
    CaptureGoal(cases, big, goals);
    // ColourGoal fills these two through pointers, and they serve both calls in turn. That works
    // because push_back copies the text into the list before the second call writes to it; they
    // are read only when the call returns true.
    std::string colours;
    bool coloursPass = false;
    if (ColourGoal(cases, big, &colours, &coloursPass, ", colours"))
        goals.push_back({"colour escapes shown: throughput at " + big + " of coloured log lines against the option off",
                         colours, ">= 90 %, every byte shown", coloursPass});
    if (ColourGoal(cases, big, &colours, &coloursPass, ", gutter, marks and colours"))
        goals.push_back({"gutter, marks and colours shown: throughput at " + big
                             + " of coloured log lines against none of them",
                         colours, ">= 90 %, every byte shown", coloursPass});
    StallGoal(cases, "resize of a " + big + " area: longest stall", "resize ", " log " + big, goals);
    TimedSendGoals(cases, goals);
    IdleGoal(cases, goals);
    StreamedGoal(cases, goals);
    SaveGoal(cases, goals);
    StampGoals(cases, big, goals);
    // Each of these groups has a goal type of its own with the same four fields, which are copied
    // over one by one to join the table.
    for (const TransferGoal& g : TransferGoals(cases))
        goals.push_back({g.what, g.measured, g.target, g.pass});
    // The display goals work on runs and not on cases, so the cases are converted first.
    for (const DisplayGoal& g : DisplayGoals(DisplayRunsOf(cases)))
        goals.push_back({g.what, g.measured, g.target, g.pass});
    for (const SearchGoal& g : SearchGoals(cases, plan))
        goals.push_back({g.what, g.measured, g.target, g.pass});
    for (const NetworkGoal& g : NetworkGoals(cases))
        goals.push_back({g.what, g.measured, g.target, g.pass});
    for (const PlotGoal& g : PlotGoals(cases, plan))
        goals.push_back({g.what, g.measured, g.target, g.pass});
    PrintGoalTable(goals, plan.quick);
}

} // namespace bench
