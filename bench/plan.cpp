/*
 * Turns the command line into a Plan, the Plan into an ordered list of cases, and finds cases
 * again once they have run. ParseArguments has to come first, because the sizes it settles go into
 * the titles as well as the arguments. A title is also a key: comparisons name their partner by it
 * and FindRan looks it up, so a changed wording must be changed wherever it is spelled out. The
 * first argument of a case is its kind, which RanAny tests.
 */
#include "plan.h"

#include "colour.h"
#include "results.h"
#include "network.h"
#include "plot.h"
#include "search.h"
#include "transfer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace bench {

namespace {

void Usage()
{
    std::puts("usage: lumeo_bench [--quick] [--only TEXT]\n"
              "  --quick      1 and 8 MiB floods only, paced lines for 10 s (for development)\n"
              "  --only TEXT  run only the cases whose title contains TEXT");
}

} // namespace

// An --only without a text after it falls through to the usage, as an unknown option does, with
// exit code 2; only --help and -h give 0. When --only is repeated the last one counts.
bool ParseArguments(int argc, char** argv, Plan* plan, int* exitCode)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            plan->quick = true;
        } else if (a == "--only" && i + 1 < argc) {
            plan->only = argv[++i];
        } else {
            Usage();
            *exitCode = a == "--help" || a == "-h" ? 0 : 2;
            return false;
        }
    }
    // Done after the loop, so that the order of the options makes no difference.
    if (plan->quick) {
        plan->sizes = {1, 8};
        plan->pacedSeconds = 10;
    }
    // The largest size, 32 or with --quick 8. Being taken from the list, it ensures that AddFloods
    // makes a plain flood of this size to compare with.
    plan->bigMiB = plan->sizes.back();
    return true;
}

namespace {

// The new case goes to the end of the list, and some callers set further fields through
// cases.back() right after.
void Add(std::vector<Case>& cases, const std::string& title, std::vector<std::string> args, int timeoutS,
         int runs = 1)
{
    Case c;
    c.title = title;
    c.args = std::move(args);
    c.timeoutS = timeoutS;
    c.runs = runs;
    cases.push_back(std::move(c));
}

void AddFloods(std::vector<Case>& cases, const Plan& plan)
{
    // Two modes, two kinds of data and three sizes make twelve cases, or eight with --quick. Only
    // sizes above 16 MiB get the longer timeout.
    for (const char* mode : {"text", "hex"})
        for (const char* kind : {"log", "random"})
            for (int mib : plan.sizes)
                Add(cases, std::string("flood ") + mode + " " + kind + " " + std::to_string(mib) + " MiB",
                    {"flood", mode, kind, std::to_string(int64_t(mib) << 20)}, mib > 16 ? 240 : 150,
                    plan.floodRuns);
    // The same flood while every byte is also recorded to a file (--log),
    // against the flood without: a flood's wall time varies by a tenth or
    // more from run to run, so the two take turns and run more often.
    for (const char* mode : {"text", "hex"}) {
        // Must be spelled exactly as the loop above builds it, or the search below finds no
        // partner.
        const std::string plain = std::string("flood ") + mode + " log " + std::to_string(plan.bigMiB) + " MiB";
        Add(cases, plain + ", capture",
            {"flood", mode, "log", std::to_string(int64_t(plan.bigMiB) << 20), "capture"}, 240,
            plan.comparedRuns);
        for (Case& c : cases)
            if (c.title == plain) {
                // Raised from floodRuns to comparedRuns, so that both sides of the comparison run
                // equally often.
                c.runs = plan.comparedRuns;
                c.inTurnsWith = plain + ", capture";
            }
        // The search added nothing to the list, so the last case is still the capture flood; the
        // two now name each other.
        cases.back().inTurnsWith = plain;
    }
    // The text flood with the time of arrival in the gutter, against the
    // flood without (which takes turns with its capture run).
    Add(cases, "flood text log " + std::to_string(plan.bigMiB) + " MiB, gutter",
        {"flood", "text", "log", std::to_string(int64_t(plan.bigMiB) << 20), "gutter"}, 240, plan.comparedRuns);
    for (const char* mode : {"text", "hex"})
        Add(cases, std::string("endless line ") + mode + " 4 MiB",
            {"flood", mode, "nobreak", std::to_string(4 << 20)}, 150, plan.floodRuns);
}

void AddResizes(std::vector<Case>& cases, const Plan& plan)
{
    for (const char* mode : {"text", "hex"})
        Add(cases, std::string("resize ") + mode + " log " + std::to_string(plan.bigMiB) + " MiB",
            {"resize", mode, "log", std::to_string(int64_t(plan.bigMiB) << 20)}, 240);
}

void AddLatencies(std::vector<Case>& cases, const Plan& plan)
{
    for (const char* mode : {"text", "hex"})
        Add(cases, std::string("latency ") + mode, {"latency", mode, std::to_string(plan.latencyTries)}, 120);
}

void AddPaced(std::vector<Case>& cases, const Plan& plan)
{
    // The rate goes to the case as text, and its first character picks the label: '3' gives 300
    // KB/s, anything else 11.5 KB/s. The timeout is the sending time plus two minutes, 180 s for
    // the usual 60.
    for (const char* rate : {"300000", "11520"})
        for (const char* mode : {"text", "hex"})
            Add(cases, std::string("paced ") + (rate[0] == '3' ? "300 KB/s " : "11.5 KB/s ") + mode,
                {"paced", mode, rate, Fmt(plan.pacedSeconds, 0)}, int(plan.pacedSeconds) + 120);
}

void AddTimedSends(std::vector<Case>& cases, const Plan& plan)
{
    Add(cases, "timed send 10 ms", {"timed", std::to_string(plan.timedSends), "10"}, 120, plan.timedRuns);
    // These runs are ranked by their drift instead of the default wall time when the median run is
    // picked.
    cases.back().medianBy = "drift_abs_ms";
    // The least period the box takes: five seconds of it.
    Add(cases, "timed send 1 ms", {"timed", std::to_string(plan.timedSends1ms), "1"}, 120, plan.timedRuns);
    cases.back().medianBy = "drift_abs_ms";
}

void AddIdle(std::vector<Case>& cases)
{
    // Only the first letter is tested for the title: "send" gives the send area, while "timed"
    // gives the button with the note on timed sending.
    for (const char* where : {"button", "send", "timed"})
        Add(cases, std::string("idle, focus ") + (where[0] == 's' ? "in the send area" : "on a button") +
                       (where[0] == 't' ? ", after timed sending" : ""),
            {"idle", where, "10"}, 60);
}

void AddDisplays(std::vector<Case>& cases, const Plan& plan)
{
    for (const char* mode : {"text", "hex"})
        for (const char* who : {"plain", "reader"})
            Add(cases, std::string("display ") + mode + " log " + std::to_string(plan.bigMiB) + " MiB" +
                           (who[0] == 'r' ? ", reader" : ""),
                {"display", mode, "log", std::to_string(int64_t(plan.bigMiB) << 20), who}, 320,
                plan.floodRuns);
}

} // namespace

std::vector<Case> PlanCases(const Plan& plan)
{
    std::vector<Case> cases;
    AddFloods(cases, plan);
    AddColourFloods(cases, plan);
    AddResizes(cases, plan);
    AddLatencies(cases, plan);
    AddPaced(cases, plan);
    AddTimedSends(cases, plan);
    Add(cases, "reconnect", {"reconnect", "20"}, 120);
    AddIdle(cases);
    // Streamed: the peer could not hold it twice. About a minute and a half.
    if (!plan.quick)
        Add(cases, "flood text log 1 GiB, streamed", {"flood", "text", "log", std::to_string(1ll << 30), "stream"},
            900);
    AddDisplays(cases, plan);
    Add(cases, "save a 512 MiB area", {"save", std::to_string(512ll << 20)}, 300);
    // The stamps' memory on a flood of empty lines: a line an arrival, and
    // 4 KiB an arrival as a pty read brings them.
    Add(cases, "stamps of empty lines, 2 B an arrival", {"stamps", std::to_string(16ll << 20), "2"}, 120);
    Add(cases, "stamps of empty lines, 4 KiB an arrival", {"stamps", std::to_string(32ll << 20), "4096"}, 120);
    AddTransferCases(cases);
    AddSearchCases(cases, plan);
    AddNetworkCases(cases, plan);
    AddPlotCases(cases, plan);
    return cases;
}

// The first case of this title that ran, or null. The pointer goes into the vector, so it holds
// only until cases are added or removed.
const Case* FindRan(const std::vector<Case>& cases, const std::string& title)
{
    for (const Case& c : cases)
        if (c.title == title && c.ran)
            return &c;
    return nullptr;
}

bool RanAny(const std::vector<Case>& cases, const char* kind)
{
    // Reads args[0] unchecked, so a case that ran must have at least one argument.
    return std::any_of(cases.begin(), cases.end(), [&](const Case& c) { return c.ran && c.args[0] == kind; });
}

} // namespace bench
