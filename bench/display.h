// Floods on a real X server, with and without an assistive client that
// listens as a screen reader does.
//
//   display MODE KIND BYTES reader|plain
//
// The case starts its own X server and a private session bus (with the
// reader: the accessibility bus and the client of display.py), runs the
// ordinary flood case on that display in a child and prints the child's
// RESULT line with what the client saw added. Without an X server, a bus
// or the client it prints status=skipped and says why.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace fw {
class TextControl;
}

namespace bench {

int Display(int argc, char** argv, const std::vector<std::string>& args);

// In the flood's child: with a reader expected, waits until the toolkit's
// accessibility is active; false when it did not come.
bool AwaitReader();
// In the flood's child, after its RESULT line: under the display case it
// prints the area's length and digest and keeps the dialog running (so the
// client can read it) until its standard input closes.
void HoldForReader(fw::TextControl* area);

// In the flood's child under the display case: the CPU time (on-CPU time
// of every thread, user and system) that each process of the case spends
// between Begin and End: the X server, the session bus, the accessibility
// bus and its registry, the reader, the peer, the case itself, and this
// process's main thread and other threads by name; apart, the kernel's
// workers (whole machine: they move the pty's data). Elsewhere it measures
// nothing and gives no fields.
class StackMeter {
public:
    // For this process, with the roles' pids the display case passed on.
    StackMeter();
    // For `subject` (its threads apart), with "ROLE=PID ..." as known.
    StackMeter(const std::string& known, pid_t subject);

    void Begin();
    void End();
    // "cpu_ROLE_s" by role, "cpu_thread_NAME_s" for the subject's other
    // threads, "cpu_threads_s" their sum and "cpu_sum_s" all of it but the
    // kernel's workers ("cpu_kworkers_s"); and
    // "go_ROLE_ns", each other process's role's total at Begin.
    std::vector<std::pair<std::string, double>> Fields() const;
    // Each role's on-CPU nanoseconds so far, the subject's threads apart.
    std::map<std::string, long long> Totals() const;

private:
    struct Task {
        std::string role;
        long long ns = 0;
    };
    using Tasks = std::map<std::pair<pid_t, pid_t>, Task>;  // (process, thread)
    Tasks Sample() const;
    void Parse(const std::string& known);

    bool m_active = false;
    pid_t m_subject = -1;
    std::map<std::string, pid_t> m_known;  // role -> pid
    Tasks m_begin;
    std::map<std::string, long long> m_spent;  // role -> ns
};

// The display cases' table and goals, for the benchmark's summary.
struct DisplayRun {
    std::string title;
    std::map<std::string, std::string> values;
};
struct DisplayGoal {
    std::string what, measured, target;
    bool pass;
};
void PrintDisplayTable(const std::vector<DisplayRun>& runs, int floodRuns);
std::vector<DisplayGoal> DisplayGoals(const std::vector<DisplayRun>& runs);

} // namespace bench
