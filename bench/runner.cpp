/*
 * Runs the chosen cases one after another, each run in a child made by fork and exec of this same
 * program. The child's standard output and error come back through two pipes, and the fields of
 * its RESULT line become the case's values. RunCases repeats a case, alternating with a partner
 * where it names one, then settles on the median run. A failed run ends the repeats of its case,
 * and its values are the ones kept.
 */
#include "runner.h"

#include "results.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

namespace {

Values ParseResult(const std::string& out)
{
    Values v;
    // The last RESULT counts, so the word may turn up earlier in the output. The cut keeps the
    // blank after it, because Fields drops what stands before the first blank: " status=ok
    // tries=5" gives both items.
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
    // Pending output is written before the fork, so the child does not start with a copy of it in
    // its buffers.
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
        // The pointers lead into the strings of args, so args must not change between here and
        // execv.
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
    // A stream ends when the last write end of its pipe is closed. That is why the parent closes
    // its own copies above; with them open, the loop would run on to the deadline.
    bool outOpen = true, errOpen = true;
    char buf[4096];
    while (outOpen || errOpen) {
        const double left = deadline - Now();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        // poll skips a negative descriptor, so a stream that has ended is no longer looked at
        // while the other is still read.
        pollfd p[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        // The added millisecond makes up for the cut to a whole number: with 0.4 ms left, a
        // timeout of 0 would make the loop spin until the deadline.
        const int r = poll(p, 2, int(left * 1000) + 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up sets revents too, though only POLLIN was asked for; the read then returns
            // 0 and closes that stream.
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
    // The status is overwritten even when a RESULT line was read before the deadline passed. A
    // child that printed no fields is told apart by how it ended: by a signal or by itself.
    if (timedOut)
        v["status"] = "killed";
    else if (v.empty())
        v["status"] = WIFSIGNALED(status) ? "crashed" : "error";
    return v;
}

} // namespace

void RunCases(std::vector<Case>& cases, const Plan& plan)
{
    int index = 0;
    auto chosen = [&](const Case& c) { return plan.Chosen(c); };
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
            // Dropping the good runs makes settle return early, so the failed run's values stay in
            // the case.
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
                // A run without the key sorts last, behind those that have a figure.
                auto it = v.find(key);
                return it == v.end() ? 1e300 : std::atof(it->second.c_str());
            };
            return num(a) < num(b);
        });
        // Of 3 sorted runs this is index 1; of 4 it is index 2, the higher of the middle two.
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
        // Only a case that has not run yet can be the partner. For turns to happen, the case that
        // sets inTurnsWith must therefore stand before the one it names; otherwise it runs alone.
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
        // With 3 runs here and 1 for the partner the order is mine, theirs, mine, mine.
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
}

} // namespace bench
