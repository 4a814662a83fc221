// lumeo_bench: receive throughput, memory, event-loop stalls, latency,
// paced lines and timed sending of the real main dialog, offscreen, on a
// pseudo-terminal. Each case runs in a fresh child process (this program
// again, with --case), which forks the far end of the line in turn.
//
//   lumeo_bench [--quick] [--only TEXT]
#include "cases.h"
#include "display.h"
#include "results.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace {

using Values = std::map<std::string, std::string>;
using bench::Fields;
using bench::Fmt;

struct Case {
    std::string title;              // shown in the tables
    std::vector<std::string> args;  // after --case
    int timeoutS = 0;
    int runs = 1;
    std::string medianBy = "wall_s";  // with several runs: the median run by this value
    std::string inTurnsWith;          // a case it is compared with: their runs alternate
    Values values;
    bool ran = false;

    double Num(const std::string& key, double fallback = -1) const
    {
        auto it = values.find(key);
        return it == values.end() ? fallback : std::atof(it->second.c_str());
    }
    std::string Str(const std::string& key) const
    {
        auto it = values.find(key);
        return it == values.end() ? std::string("-") : it->second;
    }
    // Ran to the end, and the dialog showed exactly what was sent.
    bool Ok() const { return ran && Str("status") == "ok" && (Str("check") == "-" || Str("check") == "ok"); }
};

double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

Values ParseResult(const std::string& out)
{
    Values v;
    const size_t at = out.rfind("RESULT");
    if (at == std::string::npos)
        return v;
    size_t pos = at + 6;
    const size_t end = out.find('\n', pos);
    const std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    return Fields(line);
}

// Runs this program again for one case and collects its RESULT line; what
// it says on standard error is kept and shown only when the case failed.
Values RunChild(const Case& c, std::string* errors)
{
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return {{"status", "error"}};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return {{"status", "error"}};
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]})
            ::close(fd);
        std::vector<std::string> args{"lumeo_bench", "--case"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    std::string text;
    const double deadline = Now() + c.timeoutS;
    bool timedOut = false;
    bool outOpen = true, errOpen = true;
    char buf[4096];
    while (outOpen || errOpen) {
        const double left = deadline - Now();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        const int r = poll(p, 2, int(left * 1000) + 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!p[i].revents)
                continue;
            const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
            if (n <= 0)
                (i == 0 ? outOpen : errOpen) = false;
            else
                (i == 0 ? text : *errors).append(buf, size_t(n));
        }
    }
    if (timedOut)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ::close(out[0]);
    ::close(err[0]);
    Values v = ParseResult(text);
    if (timedOut)
        v["status"] = "killed";
    else if (v.empty())
        v["status"] = WIFSIGNALED(status) ? "crashed" : "error";
    return v;
}

std::string Signed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%+.*f", decimals, v);
    return buf;
}

const char* Mark(bool pass) { return pass ? "pass" : "**miss**"; }

struct Goal {
    std::string what, measured, target;
    bool pass;
};

std::string Join(const std::vector<std::string>& parts)
{
    std::string s;
    for (const auto& p : parts)
        s += (s.empty() ? "" : ", ") + p;
    return s;
}

std::string LoadAverage()
{
    char buf[128] = {};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(buf, sizeof buf, f))
            buf[0] = 0;
        std::fclose(f);
    }
    std::string s(buf);
    // The first three fields: 1, 5 and 15 minutes.
    size_t end = 0;
    for (int i = 0; i < 3 && end != std::string::npos; ++i)
        end = s.find(' ', end + (i ? 1 : 0));
    return s.substr(0, end);
}

std::string CpuModel()
{
    std::string model = "unknown CPU";
    if (FILE* f = std::fopen("/proc/cpuinfo", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "model name", 10) == 0) {
                const char* colon = std::strchr(line, ':');
                if (colon) {
                    model = colon + 2;
                    while (!model.empty() && (model.back() == '\n' || model.back() == ' '))
                        model.pop_back();
                }
                break;
            }
        }
        std::fclose(f);
    }
    return model;
}

// A fixed piece of CPU work, timed: the machine's speed of the moment, to
// tell a slower run from a slower machine (virtual machines vary).
double ReferenceMs()
{
    std::vector<unsigned char> buf(16 << 20);
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = (unsigned char)(i * 2654435761u >> 13);
    const double t = Now();
    uint64_t h = 1469598103934665603ull;
    for (int round = 0; round < 4; ++round)
        for (unsigned char b : buf)
            h = (h ^ b) * 1099511628211ull;
    const double ms = (Now() - t) * 1000;
    volatile uint64_t sink = h;
    (void)sink;
    return ms;
}

void Usage()
{
    std::puts("usage: lumeo_bench [--quick] [--only TEXT]\n"
              "  --quick      1 and 8 MiB floods only, paced lines for 10 s (for development)\n"
              "  --only TEXT  run only the cases whose title contains TEXT");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--case") == 0) {
        std::vector<std::string> args(argv + 2, argv + argc);
        int qtArgc = 1;
        return bench::RunCase(qtArgc, argv, args);
    }
    bool quick = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            quick = true;
        } else if (a == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else {
            Usage();
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    const std::vector<int> sizes = quick ? std::vector<int>{1, 8} : std::vector<int>{1, 8, 32};
    const int bigMiB = sizes.back();
    const double pacedSeconds = quick ? 10 : 60;
    const int latencyTries = 200;
    const int timedSends = 1000;
    const int timedSends1ms = 5000;
    const int floodRuns = 3;
    const int comparedRuns = 5;
    const int timedRuns = 3;

    std::vector<Case> cases;
    auto add = [&](const std::string& title, std::vector<std::string> args, int timeoutS, int runs = 1) {
        Case c;
        c.title = title;
        c.args = std::move(args);
        c.timeoutS = timeoutS;
        c.runs = runs;
        cases.push_back(std::move(c));
    };
    for (const char* mode : {"text", "hex"})
        for (const char* kind : {"log", "random"})
            for (int mib : sizes)
                add(std::string("flood ") + mode + " " + kind + " " + std::to_string(mib) + " MiB",
                    {"flood", mode, kind, std::to_string(int64_t(mib) << 20)}, mib > 16 ? 240 : 150, floodRuns);
    // The same flood while every byte is also recorded to a file (--log),
    // against the flood without: a flood's wall time varies by a tenth or
    // more from run to run, so the two take turns and run more often.
    for (const char* mode : {"text", "hex"}) {
        const std::string plain = std::string("flood ") + mode + " log " + std::to_string(bigMiB) + " MiB";
        add(plain + ", capture", {"flood", mode, "log", std::to_string(int64_t(bigMiB) << 20), "capture"}, 240,
            comparedRuns);
        for (Case& c : cases)
            if (c.title == plain) {
                c.runs = comparedRuns;
                c.inTurnsWith = plain + ", capture";
            }
        cases.back().inTurnsWith = plain;
    }
    for (const char* mode : {"text", "hex"})
        add(std::string("endless line ") + mode + " 4 MiB",
            {"flood", mode, "nobreak", std::to_string(4 << 20)}, 150, floodRuns);
    for (const char* mode : {"text", "hex"})
        add(std::string("resize ") + mode + " log " + std::to_string(bigMiB) + " MiB",
            {"resize", mode, "log", std::to_string(int64_t(bigMiB) << 20)}, 240);
    for (const char* mode : {"text", "hex"})
        add(std::string("latency ") + mode, {"latency", mode, std::to_string(latencyTries)}, 120);
    for (const char* rate : {"300000", "11520"})
        for (const char* mode : {"text", "hex"})
            add(std::string("paced ") + (rate[0] == '3' ? "300 KB/s " : "11.5 KB/s ") + mode,
                {"paced", mode, rate, Fmt(pacedSeconds, 0)}, int(pacedSeconds) + 120);
    add("timed send 10 ms", {"timed", std::to_string(timedSends), "10"}, 120, timedRuns);
    cases.back().medianBy = "drift_abs_ms";
    // The least period the box takes: five seconds of it.
    add("timed send 1 ms", {"timed", std::to_string(timedSends1ms), "1"}, 120, timedRuns);
    cases.back().medianBy = "drift_abs_ms";
    add("reconnect", {"reconnect", "20"}, 120);
    for (const char* where : {"button", "send", "timed"})
        add(std::string("idle, focus ") + (where[0] == 's' ? "in the send area" : "on a button") +
                (where[0] == 't' ? ", after timed sending" : ""),
            {"idle", where, "10"}, 60);
    // Streamed: the peer could not hold it twice. About a minute and a half.
    if (!quick)
        add("flood text log 1 GiB, streamed", {"flood", "text", "log", std::to_string(1ll << 30), "stream"},
            900);
    for (const char* mode : {"text", "hex"})
        for (const char* who : {"plain", "reader"})
            add(std::string("display ") + mode + " log " + std::to_string(bigMiB) + " MiB" +
                    (who[0] == 'r' ? ", reader" : ""),
                {"display", mode, "log", std::to_string(int64_t(bigMiB) << 20), who}, 320, floodRuns);
    add("save a 512 MiB area", {"save", std::to_string(512ll << 20)}, 300);

    const std::string loadBefore = LoadAverage();
    const double refBefore = ReferenceMs();
    const double start = Now();
    int index = 0;
    auto chosen = [&](const Case& c) { return only.empty() || c.title.find(only) != std::string::npos; };
    const int selected = int(std::count_if(cases.begin(), cases.end(), chosen));
    // Short runs on a shared machine are noisy: the median run stands for
    // the case, and the longest stall of all runs is kept.
    struct Runs {
        explicit Runs(Case* of) : c(of) {}
        Case* c;
        std::vector<Values> ok;
        double worstStall = 0;
        bool failed = false;
    };
    auto runOnce = [](Runs& r) {
        if (r.failed)
            return;
        std::string errors;
        r.c->values = RunChild(*r.c, &errors);
        r.c->ran = true;
        if (!r.c->Ok()) {
            std::fprintf(stderr, " %s: %s\n%s", r.c->title.c_str(), r.c->Str("status").c_str(), errors.c_str());
            r.ok.clear();
            r.failed = true;
            return;
        }
        r.worstStall = std::max(r.worstStall, r.c->Num("stall_ms", 0));
        r.ok.push_back(r.c->values);
    };
    auto settle = [](Runs& r) {
        if (r.ok.size() <= 1)
            return;
        const std::string& key = r.c->medianBy;
        std::sort(r.ok.begin(), r.ok.end(), [&key](const Values& a, const Values& b) {
            auto num = [&key](const Values& v) {
                auto it = v.find(key);
                return it == v.end() ? 1e300 : std::atof(it->second.c_str());
            };
            return num(a) < num(b);
        });
        r.c->values = r.ok[r.ok.size() / 2];
        if (r.c->values.count("stall_ms"))
            r.c->values["stall_ms"] = std::to_string(r.worstStall);
    };
    for (Case& c : cases) {
        if (!chosen(c) || c.ran)
            continue;
        // A case compared with another runs in turns with it, so that both
        // meet the machine as it is at the same time.
        Case* partner = nullptr;
        for (Case& o : cases)
            if (&o != &c && !c.inTurnsWith.empty() && o.title == c.inTurnsWith && chosen(o) && !o.ran)
                partner = &o;
        if (partner)
            std::fprintf(stderr, "[%d-%d/%d] %s, in turns with %s ...", index + 1, index + 2, selected,
                         c.title.c_str(), partner->title.c_str());
        else
            std::fprintf(stderr, "[%d/%d] %s ...", index + 1, selected, c.title.c_str());
        index += partner ? 2 : 1;
        const double t = Now();
        Runs mine(&c), theirs(partner);
        for (int k = 0; k < std::max(c.runs, partner ? partner->runs : 0); ++k) {
            if (k < c.runs)
                runOnce(mine);
            if (partner && k < partner->runs)
                runOnce(theirs);
        }
        settle(mine);
        if (partner)
            settle(theirs);
        std::fprintf(stderr, " %s (%.1f s)\n", c.Str("status").c_str(), Now() - t);
    }
    const double total = Now() - start;
    const std::string loadAfter = LoadAverage();
    const double refAfter = ReferenceMs();
    char when[64];
    const time_t wallClock = time(nullptr);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", std::gmtime(&wallClock));
    // The cores this run may use: fewer than the machine has when it is
    // held to some (taskset -c 0,1 stands in for a two-core machine).
    cpu_set_t usable;
    const long cores = sched_getaffinity(0, sizeof usable, &usable) == 0 ? long(CPU_COUNT(&usable))
                                                                        : sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("%s, %ld cores, %s; load average %s before, %s after; reference loop %.0f ms "
                "before, %.0f ms after%s.\n",
                CpuModel().c_str(), cores, when, loadBefore.c_str(),
                loadAfter.c_str(), refBefore, refAfter, quick ? "; quick run" : "");

    auto find = [&](const std::string& title) -> const Case* {
        for (const Case& c : cases)
            if (c.title == title && c.ran)
                return &c;
        return nullptr;
    };

    auto ranAny = [&](const char* kind) {
        return std::any_of(cases.begin(), cases.end(),
                           [&](const Case& c) { return c.ran && c.args[0] == kind; });
    };

    // ---- tables --------------------------------------------------------------

    if (ranAny("flood")) {
        std::printf("\n### Floods (peer writes N bytes as fast as the pty takes them; median of %d runs, "
                    "%d for the %s MiB log floods with and without a capture, which take turns; "
                    "longest stall of all)\n\n",
                    floodRuns, comparedRuns, std::to_string(bigMiB).c_str());
        std::printf("| case | wall s | process CPU s | main-thread CPU s | MiB/s | peak RSS growth B/B "
                    "| longest stall ms | writer done s | area paints | counter paints | shown text |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
        for (const Case& c : cases) {
            if (!c.ran || c.args[0] != "flood")
                continue;
            std::string status = c.Str("check");
            if (c.Str("status") != "ok")
                status = c.Str("status") + " (" + Fmt(c.Num("received") / 1048576.0, 2) + " MiB in)";
            std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", c.title.c_str(),
                        Fmt(c.Num("wall_s"), 3).c_str(), Fmt(c.Num("cpu_s"), 3).c_str(),
                        Fmt(c.Num("main_cpu_s"), 3).c_str(), Fmt(c.Num("mib_s"), 1).c_str(),
                        Fmt(c.Num("rss_per_byte"), 2).c_str(), Fmt(c.Num("stall_ms"), 1).c_str(),
                        Fmt(c.Num("writer_s"), 3).c_str(), Fmt(c.Num("area_paints"), 0).c_str(),
                        Fmt(c.Num("counter_paints"), 0).c_str(), status.c_str());
        }
    }

    std::vector<bench::DisplayRun> displayRuns;
    for (const Case& c : cases)
        if (c.ran && c.args[0] == "display")
            displayRuns.push_back({c.title, c.values});
    bench::PrintDisplayTable(displayRuns, floodRuns);

    if (ranAny("resize")) {
        std::printf("\n### Resize after a flood (the receive area narrower and back, %s; until its rows are "
                    "in place and painted)\n\n", "6 times");
        std::printf("| case | text units | rows after | longest stall ms | settle max ms | settle mean ms "
                    "| shown text |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---|\n");
        for (const Case& c : cases) {
            if (!c.ran || c.args[0] != "resize")
                continue;
            std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", c.title.c_str(), Fmt(c.Num("text_units"), 0).c_str(),
                        Fmt(c.Num("rows"), 0).c_str(), Fmt(c.Num("stall_ms"), 1).c_str(),
                        Fmt(c.Num("settle_max_ms"), 1).c_str(), Fmt(c.Num("settle_mean_ms"), 1).c_str(),
                        c.Str("status") == "ok" ? c.Str("check").c_str() : c.Str("status").c_str());
        }
    }

    if (ranAny("latency")) {
        std::printf("\n### Latency at idle (peer writes one byte; until it is in the area and painted)\n\n");
        std::printf("| mode | tries | median ms | 90th pct ms | worst ms | best ms | missed |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
        for (const Case& c : cases) {
            if (!c.ran || c.args[0] != "latency")
                continue;
            std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", c.args[1].c_str(), c.Str("tries").c_str(),
                        Fmt(c.Num("median_ms"), 2).c_str(), Fmt(c.Num("p90_ms"), 2).c_str(),
                        Fmt(c.Num("worst_ms"), 2).c_str(), Fmt(c.Num("best_ms"), 2).c_str(),
                        c.Str("missed").c_str());
        }
    }

    if (ranAny("paced")) {
        std::printf("\n### Paced lines (256-byte chunks of log lines, %.0f s)\n\n", pacedSeconds);
        std::printf("| case | sent bytes | lost | main-thread CPU %% | process CPU %% | area paints/s "
                    "| counter paints/s | peer late ms | peak RSS growth MiB | shown text |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
        for (const Case& c : cases) {
            if (!c.ran || c.args[0] != "paced")
                continue;
            std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", c.title.c_str(),
                        Fmt(c.Num("sent"), 0).c_str(), c.Str("lost").c_str(),
                        Fmt(c.Num("main_cpu_pct"), 1).c_str(), Fmt(c.Num("cpu_pct"), 1).c_str(),
                        Fmt(c.Num("area_paints_per_s"), 1).c_str(),
                        Fmt(c.Num("counter_paints_per_s"), 1).c_str(), Fmt(c.Num("peer_late_ms"), 1).c_str(),
                        Fmt(c.Num("rss_growth") / 1048576.0, 1).c_str(),
                        c.Str("status") == "ok" ? c.Str("check").c_str() : c.Str("status").c_str());
        }
    }

    if (ranAny("timed")) {
        std::printf("\n### Timed sending (\"x\" every period; arrival times at the pty master; median "
                    "of %d runs by drift)\n\n", timedRuns);
        std::printf("| period | periods | mean ms | sends/s | min ms | max ms | periods > 1.5 x | drift ms "
                    "| missed periods | largest lag ms | main-thread CPU %% |\n");
        std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        for (const char* period : {"10", "1"}) {
            const Case* c = find(std::string("timed send ") + period + " ms");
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

    if (ranAny("reconnect")) {
        std::printf("\n### Reconnect (a device returns under its link; until the port is open again)\n\n");
        std::printf("| tries | missed | median ms | 90th pct ms | worst ms | best ms |\n");
        std::printf("|---:|---:|---:|---:|---:|---:|\n");
        for (const Case& c : cases) {
            if (!c.ran || c.args[0] != "reconnect")
                continue;
            std::printf("| %s | %s | %s | %s | %s | %s |\n", c.Str("tries").c_str(), c.Str("missed").c_str(),
                        Fmt(c.Num("median_ms"), 1).c_str(), Fmt(c.Num("p90_ms"), 1).c_str(),
                        Fmt(c.Num("worst_ms"), 1).c_str(), Fmt(c.Num("best_ms"), 1).c_str());
        }
    }

    if (ranAny("idle")) {
        std::printf("\n### Idle (port open on a pty, nothing arriving, 10 s; the dialog thread's voluntary "
                    "context switches)\n\n");
        std::printf("| case | wake-ups | wake-ups/s | main-thread CPU %% |\n|---|---:|---:|---:|\n");
        for (const Case& c : cases) {
            if (!c.ran || c.args[0] != "idle")
                continue;
            std::printf("| %s | %s | %s | %s |\n", c.title.c_str(), Fmt(c.Num("wakeups"), 0).c_str(),
                        Fmt(c.Num("wakeups_per_s"), 1).c_str(), Fmt(c.Num("main_cpu_pct"), 2).c_str());
        }
    }

    if (ranAny("save")) {
        std::printf("\n### Saving the receive area (filled through the exchange; the save button, "
                    "UTF-16LE to a file in a temporary folder)\n\n");
        std::printf("| case | text units | file MiB | save s | MiB/s | peak RSS growth MiB | file |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---|\n");
        for (const Case& c : cases)
            if (c.ran && c.args[0] == "save")
                std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", c.title.c_str(), Fmt(c.Num("units"), 0).c_str(),
                            Fmt(c.Num("file_mib"), 1).c_str(), Fmt(c.Num("save_s"), 2).c_str(),
                            Fmt(c.Num("save_mib_s"), 0).c_str(), Fmt(c.Num("rss_growth") / 1048576.0, 1).c_str(),
                            c.Str("status") == "ok" ? c.Str("check").c_str() : c.Str("status").c_str());
    }

    // ---- goals ---------------------------------------------------------------

    std::vector<Goal> goals;
    if (const Case* c = find("reconnect"))
        goals.push_back({"reconnect: worst time from a device's return to the port open",
                         c->Ok() ? Fmt(c->Num("worst_ms"), 0) + " ms" : c->Str("status"), "< 1000 ms",
                         c->Ok() && c->Num("worst_ms") < 1000});
    const std::string big = std::to_string(bigMiB) + " MiB";
    const double linearLimit = 1.25 * bigMiB;
    for (const char* mode : {"text", "hex"}) {
        std::vector<std::string> parts;
        bool pass = true, any = false;
        for (const char* kind : {"log", "random"}) {
            const std::string stem = std::string("flood ") + mode + " " + kind + " ";
            const Case* one = find(stem + "1 MiB");
            const Case* many = find(stem + big);
            if (!one || !many)
                continue;
            any = true;
            if (!one->Ok() || !many->Ok()) {
                pass = false;
                parts.push_back(std::string(kind) + " not finished");
                continue;
            }
            const double ratio = many->Num("wall_s") / one->Num("wall_s");
            pass = pass && ratio <= linearLimit;
            parts.push_back(std::string(kind) + " " + Fmt(ratio, 1) + "x");
        }
        if (any)
            goals.push_back({std::string("linear cost, ") + mode + ": time(" + big + ") / time(1 MiB)",
                             Join(parts), "<= " + Fmt(linearLimit, 0) + "x", pass});
    }
    for (const char* mode : {"text", "hex"}) {
        const double need = std::string(mode) == "text" ? 20 : 8;
        std::vector<std::string> parts;
        bool pass = true, any = false;
        for (const char* kind : {"log", "random"}) {
            const Case* c = find(std::string("flood ") + mode + " " + kind + " " + big);
            if (!c)
                continue;
            any = true;
            const double v = c->Ok() ? c->Num("mib_s") : 0;
            pass = pass && c->Ok() && v >= need;
            parts.push_back(std::string(kind) + " " + Fmt(v, 1));
        }
        if (any)
            goals.push_back({std::string("throughput, ") + mode + " at " + big + ", MiB/s", Join(parts),
                             ">= " + Fmt(need, 0), pass});
    }
    {
        double worst = 0;
        std::string where;
        bool any = false, pass = true;
        for (const Case& c : cases) {
            if (!c.ran || c.args[0] != "flood" || c.args[2] == "nobreak")
                continue;
            any = true;
            pass = pass && c.Ok();
            if (c.Num("stall_ms") > worst) {
                worst = c.Num("stall_ms");
                where = c.title;
            }
        }
        pass = pass && worst <= 50;
        if (any)
            goals.push_back({"longest event-loop stall in any flood",
                             Fmt(worst, 1) + " ms (" + where + ")", "<= 50 ms", pass});
    }
    for (const char* mode : {"text", "hex"}) {
        const double limit = std::string(mode) == "text" ? 1.5 : 4.5;
        std::vector<std::string> parts;
        bool pass = true, any = false;
        for (const char* kind : {"log", "random"}) {
            const Case* c = find(std::string("flood ") + mode + " " + kind + " " + big);
            if (!c)
                continue;
            any = true;
            pass = pass && c->Ok() && c->Num("rss_per_byte") <= limit;
            parts.push_back(std::string(kind) + " " + Fmt(c->Num("rss_per_byte"), 2));
        }
        if (any)
            goals.push_back({std::string("peak RSS growth, ") + mode + " at " + big + ", bytes per byte",
                             Join(parts), "<= " + Fmt(limit, 1), pass});
    }
    for (const char* mode : {"text", "hex"}) {
        if (const Case* c = find(std::string("latency ") + mode)) {
            const double med = c->Num("median_ms", 1e9), worst = c->Num("worst_ms", 1e9);
            goals.push_back({std::string("latency at idle, ") + mode,
                             "median " + Fmt(med, 2) + " ms, worst " + Fmt(worst, 2) + " ms",
                             "median < 5 ms, worst < 20 ms",
                             c->Ok() && c->Num("missed") == 0 && med < 5 && worst < 20});
        }
    }
    for (const char* rate : {"300 KB/s", "11.5 KB/s"}) {
        const double limit = rate[0] == '3' ? 25 : 2;
        std::vector<std::string> parts;
        bool pass = true, any = false;
        for (const char* mode : {"text", "hex"}) {
            const Case* c = find(std::string("paced ") + rate + " " + mode);
            if (!c)
                continue;
            any = true;
            pass = pass && c->Ok() && c->Num("main_cpu_pct", 1e9) <= limit && c->Str("lost") == "0"
                   && c->Str("check") == "ok";
            parts.push_back(std::string(mode) + " " + Fmt(c->Num("main_cpu_pct"), 1) + " %, lost " +
                            c->Str("lost"));
        }
        if (any)
            goals.push_back({std::string("paced ") + rate + ": main-thread CPU, bytes lost", Join(parts),
                             "<= " + Fmt(limit, 0) + " %, 0 lost", pass});
    }
    // A stall goal over the text and hex forms of one case.
    auto stallGoal = [&](const std::string& goal, const std::string& before,
                         const std::string& after) {
        std::vector<std::string> parts;
        bool pass = true, any = false;
        for (const char* mode : {"text", "hex"}) {
            const Case* c = find(before + mode + after);
            if (!c)
                continue;
            any = true;
            pass = pass && c->Ok() && c->Num("stall_ms") <= 50;
            parts.push_back(std::string(mode) + " " + Fmt(c->Num("stall_ms"), 1) + " ms" +
                            (c->Ok() ? "" : " (" + c->Str("status") + ")"));
        }
        if (any)
            goals.push_back({goal, Join(parts), "<= 50 ms", pass});
    };
    stallGoal("4 MiB endless line: longest stall", "endless line ", " 4 MiB");
    {
        std::vector<std::string> parts;
        bool pass = true, any = false;
        for (const char* mode : {"text", "hex"}) {
            const std::string plain = std::string("flood ") + mode + " log " + big;
            const Case* with = find(plain + ", capture");
            const Case* without = find(plain);
            if (!with || !without)
                continue;
            any = true;
            const double share = without->Num("mib_s") > 0
                                     ? with->Num("mib_s") / without->Num("mib_s") : 0;
            const bool whole = with->Num("captured") == with->Num("received");
            pass = pass && with->Ok() && whole && share >= 0.9;
            parts.push_back(std::string(mode) + " " + Fmt(100 * share, 0) + " %" +
                            (whole ? "" : " (file incomplete)"));
        }
        if (any)
            goals.push_back({"capture running: throughput at " + big + " against none, file whole",
                             Join(parts), ">= 90 %, every byte", pass});
    }
    stallGoal("resize of a " + big + " area: longest stall", "resize ", " log " + big);
    if (const Case* c = find("timed send 10 ms")) {
        const double mean = c->Num("mean_ms", 1e9), drift = c->Num("drift_ms", 1e9);
        goals.push_back({"timed send at 10 ms: mean period, drift over " + c->Str("periods") + " periods",
                         "mean " + Fmt(mean, 3) + " ms, drift " + Signed(drift, 2) + " ms",
                         "mean within 1 ms of 10 ms, drift under 10 ms",
                         c->Ok() && std::fabs(mean - 10) <= 1 && std::fabs(drift) < 10});
    }
    if (const Case* c = find("timed send 1 ms")) {
        const double rate = c->Num("sends_per_s", 0), drift = c->Num("drift_ms", 1e9);
        goals.push_back({"timed send at 1 ms: sends a second, drift over " + c->Str("periods") + " periods",
                         Fmt(rate, 1) + " a second, drift " + Signed(drift, 2) + " ms",
                         "990 to 1010 a second, drift under 5 periods",
                         c->Ok() && rate >= 990 && rate <= 1010 && std::fabs(drift) < 5});
    }

    {
        std::vector<std::string> parts;
        bool pass = true, any = false;
        for (const Case& c : cases) {
            if (!c.ran || c.args[0] != "idle")
                continue;
            any = true;
            pass = pass && c.Ok() && c.Num("wakeups_per_s", 1e9) <= 10;
            parts.push_back(c.args[1] + " " + Fmt(c.Num("wakeups_per_s"), 1));
        }
        if (any)
            goals.push_back({"idle open port: main-thread wake-ups per second", Join(parts), "<= 10", pass});
    }
    if (const Case* big = find("flood text log 1 GiB, streamed")) {
        const Case* ref = find("flood text log 32 MiB");
        const double perByte = big->Num("main_cpu_s") / big->Num("bytes", 1);
        const double refPerByte = ref ? ref->Num("main_cpu_s") / ref->Num("bytes", 1) : -1;
        const double ratio = ref && ref->Ok() ? perByte / refPerByte : -1;
        goals.push_back({"1 GiB text flood: cost per byte against 32 MiB, peak RSS growth per byte",
                         (ratio > 0 ? Fmt(ratio, 2) + "x" : std::string("no 32 MiB run")) + ", " +
                             Fmt(big->Num("rss_per_byte"), 2) + " B/B" + (big->Ok() ? "" : " (" + big->Str("status") + ")"),
                         "<= 1.2x, <= 1.5 B/B",
                         big->Ok() && ratio > 0 && ratio <= 1.2 && big->Num("rss_per_byte") <= 1.5});
    }
    if (const Case* c = find("save a 512 MiB area"))
        goals.push_back({"save of a 512 MiB area: peak RSS growth", Fmt(c->Num("rss_growth") / 1048576.0, 1) + " MiB",
                         "< 64 MiB", c->Ok() && c->Num("peak_reset") == 1 && c->Num("rss_growth") < 64 * 1048576.0});

    for (const bench::DisplayGoal& g : bench::DisplayGoals(displayRuns))
        goals.push_back({g.what, g.measured, g.target, g.pass});

    std::printf("\n### Goals%s\n\n", quick ? " (quick run: 8 MiB stands in for 32 MiB)" : "");
    std::printf("| goal | measured | target | result |\n|---|---|---|---|\n");
    for (const Goal& g : goals)
        std::printf("| %s | %s | %s | %s |\n", g.what.c_str(), g.measured.c_str(), g.target.c_str(),
                    Mark(g.pass));
    std::printf("\nTotal run time %.0f s.\n", total);
    return 0;
}
