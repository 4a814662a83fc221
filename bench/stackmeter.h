// The CPU time of every process the display case started, and of the
// flood's own threads, read from /proc.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace bench {

// Set by the display case for its flood child: "ROLE=PID ..." of what the
// case started.
constexpr const char* kStackVar = "LUMEO_BENCH_STACK";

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

} // namespace bench
