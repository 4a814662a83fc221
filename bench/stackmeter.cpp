#include "stackmeter.h"

#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace bench {

namespace {

// A /proc file's first line.
std::string ProcLine(const std::string& path)
{
    std::ifstream f(path);
    std::string line;
    std::getline(f, line);
    return line;
}

// The numeric entries of a /proc folder.
std::vector<pid_t> ProcIds(const std::string& dir)
{
    std::vector<pid_t> ids;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9')
                ids.push_back(pid_t(std::atol(e->d_name)));
        closedir(d);
    }
    return ids;
}

struct ProcStat {
    std::string comm;
    pid_t ppid = 0, pgrp = 0;
};

// The name may hold blanks and parentheses: the fields follow its last ')'.
bool ReadStat(const std::string& path, ProcStat* st)
{
    const std::string line = ProcLine(path);
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    st->comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    rest >> state >> st->ppid >> st->pgrp;
    return bool(rest);
}

// A thread's name as a field name: letters and digits, runs of others as one '_'.
std::string FieldName(const std::string& name)
{
    std::string out;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += c;
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    return out.empty() ? std::string("unnamed") : out;
}

} // namespace

StackMeter::StackMeter() : m_subject(getpid())
{
    if (const char* known = std::getenv(kStackVar))
        Parse(known);
}

StackMeter::StackMeter(const std::string& known, pid_t subject) : m_subject(subject)
{
    Parse(known);
}

void StackMeter::Parse(const std::string& known)
{
    m_active = true;
    std::istringstream words(known);
    std::string word;
    while (words >> word)
        if (const size_t eq = word.find('='); eq != std::string::npos)
            m_known[word.substr(0, eq)] = pid_t(std::atol(word.c_str() + eq + 1));
}

void StackMeter::Begin()
{
    if (!m_active)
        return;
    m_spent.clear();
    m_begin = Sample();
}

void StackMeter::End()
{
    if (!m_active)
        return;
    // A task that came after Begin spent all of its time in between; one
    // that ended before End is lost (none of the case's usually do).
    for (const auto& [key, task] : Sample()) {
        const auto before = m_begin.find(key);
        m_spent[task.role] += task.ns - (before == m_begin.end() ? 0 : before->second.ns);
    }
}

std::vector<std::pair<std::string, double>> StackMeter::Fields() const
{
    std::vector<std::pair<std::string, double>> fields;
    if (!m_active)
        return fields;
    long long sum = 0, threads = 0;
    for (const auto& [role, ns] : m_spent) {
        fields.push_back({"cpu_" + role + "_s", double(ns) / 1e9});
        if (role != "kworkers")
            sum += ns;
        if (role.compare(0, 7, "thread_") == 0)
            threads += ns;
    }
    fields.push_back({"cpu_threads_s", double(threads) / 1e9});
    fields.push_back({"cpu_sum_s", double(sum) / 1e9});
    std::map<std::string, long long> atGo;
    for (const auto& [key, task] : m_begin)
        if (key.first != m_subject)
            atGo[task.role] += task.ns;
    for (const auto& [role, ns] : atGo)
        fields.push_back({"go_" + role + "_ns", double(ns)});
    return fields;
}

std::map<std::string, long long> StackMeter::Totals() const
{
    std::map<std::string, long long> totals;
    if (m_active)
        for (const auto& [key, task] : Sample())
            if (key.first != m_subject)
                totals[task.role] += task.ns;
    return totals;
}

// Every thread of the case's processes with its time on a CPU so far
// (schedstat: nanoseconds, user and system). The accessibility bus and the
// registry are started by the session bus's activation and left to init,
// but stay in its process group; the peer is this process's child.
StackMeter::Tasks StackMeter::Sample() const
{
    const pid_t self = m_subject;
    const auto knownPid = [this](const char* role) {
        const auto it = m_known.find(role);
        return it == m_known.end() ? pid_t(-1) : it->second;
    };
    const pid_t bus = knownPid("bus");
    const auto roleOf = [&](pid_t pid, const ProcStat& st) -> std::string {
        for (const auto& [role, p] : m_known)
            if (p == pid)
                return role;
        if (st.ppid == self)
            return "peer";
        if (st.ppid == knownPid("reader"))
            return "reader";
        // The kernel's workers move the pty's data to the reading side; they
        // serve the whole machine, so this counts others' work too.
        if (st.ppid == 2 && st.comm.rfind("kworker/", 0) == 0)
            return "kworkers";
        if (bus <= 0 || st.pgrp != bus)
            return {};
        return st.comm == "dbus-daemon"                ? "a11y_bus"
               : st.comm.rfind("at-spi-bus", 0) == 0  ? "a11y_launcher"
               : st.comm.rfind("at-spi2-reg", 0) == 0 ? "registry"
                                                      : "other";
    };
    Tasks tasks;
    for (pid_t pid : ProcIds("/proc")) {
        const std::string dir = "/proc/" + std::to_string(pid);
        ProcStat st;
        if (!ReadStat(dir + "/stat", &st))
            continue;
        const std::string role = pid == self ? std::string("main") : roleOf(pid, st);
        if (role.empty())
            continue;
        for (pid_t tid : ProcIds(dir + "/task")) {
            const std::string task = dir + "/task/" + std::to_string(tid);
            Task t;
            t.role = role;
            if (pid == self && tid != self) {
                ProcStat ts;
                t.role = ReadStat(task + "/stat", &ts) ? "thread_" + FieldName(ts.comm) : "thread_unnamed";
            }
            t.ns = std::atoll(ProcLine(task + "/schedstat").c_str());
            tasks[{pid, tid}] = t;
        }
    }
    return tasks;
}

} // namespace bench
