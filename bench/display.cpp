#include "display.h"
#include "results.h"

#include "textcontrol.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QString>
#include <QThread>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

// Set by the display case for its flood child.
constexpr const char* kHoldVar = "LUMEO_BENCH_HOLD";
constexpr const char* kReaderVar = "LUMEO_BENCH_READER";
constexpr const char* kStackVar = "LUMEO_BENCH_STACK";  // "ROLE=PID ..." of what the case started
constexpr int kTailUnits = 4096;   // the client reads this much back at the end

double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

using Env = std::vector<std::pair<std::string, std::string>>;

struct Spawned {
    pid_t pid = -1;
    int in = -1;    // its standard input, when piped
    int out = -1;   // its standard output, when piped
};

// Starts `argv` with `env` added (an empty value removes the variable); `passFd` (when not -1) stays open in it.
// With `group` it leads a process group of its own, so that what it starts
// in turn ends with it.
Spawned Spawn(const std::vector<std::string>& argv, const Env& env, bool pipeIn, bool pipeOut,
              int passFd = -1, bool group = false)
{
    Spawned s;
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if ((pipeIn && pipe2(in, O_CLOEXEC) != 0) || (pipeOut && pipe2(out, O_CLOEXEC) != 0))
        return s;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return s;
    if (pid == 0) {
        if (group)
            setpgid(0, 0);
        if (pipeIn)
            dup2(in[0], 0);
        else if (int null = ::open("/dev/null", O_RDONLY); null >= 0)
            dup2(null, 0);
        if (pipeOut)
            dup2(out[1], 1);
        else
            dup2(2, 1);
        if (passFd >= 0)
            fcntl(passFd, F_SETFD, 0);
        for (const auto& [k, v] : env) {
            if (v.empty())
                unsetenv(k.c_str());
            else
                setenv(k.c_str(), v.c_str(), 1);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (pipeIn) {
        ::close(in[0]);
        s.in = in[1];
    }
    if (pipeOut) {
        ::close(out[1]);
        s.out = out[0];
    }
    s.pid = pid;
    return s;
}

// Reads from `fd` until a line starting with `prefix` arrives; the line
// without its end, or empty after `timeoutS` or at the end of the stream.
// Other lines go into `others` when given.
std::string AwaitLine(int fd, std::string& buffer, const std::string& prefix, double timeoutS,
                      std::string* others = nullptr)
{
    const double deadline = Now() + timeoutS;
    for (;;) {
        size_t nl;
        while ((nl = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            if (line.compare(0, prefix.size(), prefix) == 0)
                return line;
            if (others)
                *others += line + "\n";
        }
        const double left = deadline - Now();
        if (left <= 0)
            return {};
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, int(left * 1000) + 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return {};
        buffer.append(buf, size_t(n));
    }
}

// Ends a process (its group with `group`), asking first.
void End(pid_t pid, bool group = false)
{
    if (pid <= 0)
        return;
    kill(group ? -pid : pid, SIGTERM);
    const double deadline = Now() + 3;
    int status;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Now() > deadline) {
            kill(group ? -pid : pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }
}

// Waits up to `timeoutS` for a process to end by itself; false if it did not.
bool Reap(pid_t pid, double timeoutS)
{
    const double deadline = Now() + timeoutS;
    int status;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Now() > deadline)
            return false;
        usleep(10000);
    }
    return true;
}


void Skip(const std::string& why)
{
    std::fprintf(stderr, "display case skipped: %s\n", why.c_str());
    std::string reason = why;
    std::replace(reason.begin(), reason.end(), ' ', '_');
    std::printf("RESULT status=skipped reason=%s\n", reason.c_str());
    std::fflush(stdout);
}

std::string Exe()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string("lumeo_bench");
}

std::string ExeDir()
{
    const std::string p = Exe();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

// LUMEO_BENCH_WRAP, split at blanks: a profiler to run the flood under.
std::vector<std::string> Wrapper()
{
    std::vector<std::string> words;
    if (const char* w = std::getenv("LUMEO_BENCH_WRAP")) {
        std::string word;
        for (const char* c = w;; ++c) {
            if (*c == ' ' || *c == 0) {
                if (!word.empty())
                    words.push_back(word);
                word.clear();
                if (*c == 0)
                    break;
            } else {
                word += *c;
            }
        }
    }
    return words;
}

// The interpreter that Debian's accessibility bindings are built for, else
// whichever comes first.
std::string Python()
{
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Everything the case started, ended in reverse when it goes.
struct Stack {
    Spawned xserver, bus, client, flood;
    std::string runtimeDir;

    ~Stack()
    {
        if (flood.pid > 0) {
            if (flood.in >= 0)
                ::close(flood.in);
            if (!Reap(flood.pid, 10))
                End(flood.pid);
        }
        if (client.pid > 0) {
            if (client.in >= 0)
                ::close(client.in);
            if (!Reap(client.pid, 3))
                End(client.pid);
        }
        End(bus.pid, true);
        End(xserver.pid);
        for (int fd : {flood.out, client.out, bus.out, xserver.out})
            if (fd >= 0)
                ::close(fd);
        if (!runtimeDir.empty())
            QDir(QString::fromLocal8Bit(runtimeDir.c_str())).removeRecursively();
    }
};

std::string Md5Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
}

} // namespace


bool AwaitReader()
{
    if (!std::getenv(kReaderVar))
        return true;
    QElapsedTimer t;
    t.start();
    while (!QAccessible::isActive() && t.elapsed() < 15000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    // The bridge asks the registry for the client's events as it starts.
    QEventLoop settle;
    QElapsedTimer s;
    s.start();
    while (s.elapsed() < 300)
        settle.processEvents(QEventLoop::AllEvents, 10);
    return QAccessible::isActive();
}

void HoldForReader(fw::TextControl* area)
{
    if (!std::getenv(kHoldVar))
        return;
    const QString text = area->text();
    const QString tail = text.right(kTailUnits);
    std::printf("AREA length=%lld md5=%s tail_md5=%s\n", (long long)text.size(),
                Md5Hex(text.toUtf8()).c_str(), Md5Hex(tail.toUtf8()).c_str());
    std::fflush(stdout);
    QEventLoop loop;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        char buf[256];
        if (::read(0, buf, sizeof buf) <= 0)
            loop.quit();
    });
    loop.exec();
}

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

int Display(int, char**, const std::vector<std::string>& args)
{
    if (args.size() != 5 || (args[4] != "reader" && args[4] != "plain")) {
        std::printf("RESULT status=error\n");
        return 1;
    }
    const bool reader = args[4] == "reader";
    Stack st;

    char dirTemplate[] = "/tmp/lumeo-display-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        Skip("no temporary folder");
        return 0;
    }
    st.runtimeDir = dirTemplate;

    // The X server picks a free display and names it on a pipe.
    int dpy[2];
    if (pipe2(dpy, O_CLOEXEC) != 0) {
        Skip("no pipe");
        return 0;
    }
    st.xserver = Spawn({"Xvfb", "-displayfd", std::to_string(dpy[1]), "-screen", "0", "1280x1024x24",
                        "-nolisten", "tcp", "-noreset"},
                       {}, false, false, dpy[1]);
    ::close(dpy[1]);
    std::string buffer;
    std::string number = AwaitLine(dpy[0], buffer, "", 15);
    ::close(dpy[0]);
    if (st.xserver.pid < 0 || number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        Skip("the X server (Xvfb) did not start");
        return 0;
    }
    const std::string display = ":" + number;

    int addr[2];
    if (pipe2(addr, O_CLOEXEC) != 0) {
        Skip("no pipe");
        return 0;
    }
    const Env base = {{"DISPLAY", display}, {"XDG_RUNTIME_DIR", st.runtimeDir}};
    st.bus = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                    "--print-address=" + std::to_string(addr[1])},
                   base, false, false, addr[1], true);
    ::close(addr[1]);
    buffer.clear();
    const std::string address = AwaitLine(addr[0], buffer, "", 15);
    ::close(addr[0]);
    if (st.bus.pid < 0 || address.empty()) {
        Skip("the session bus (dbus-daemon) did not start");
        return 0;
    }
    Env env = base;
    env.push_back({"DBUS_SESSION_BUS_ADDRESS", address});
    env.push_back({"AT_SPI_BUS_ADDRESS", ""});

    std::string clientBuffer;
    if (reader) {
        st.client = Spawn({Python(), ExeDir() + "/display.py"}, env, true, true);
        if (st.client.pid < 0 || AwaitLine(st.client.out, clientBuffer, "READY", 30).empty()) {
            Skip("the accessibility client (python3-pyatspi, at-spi2-core) did not start");
            return 0;
        }
    }

    Env floodEnv = env;
    floodEnv.push_back({"QT_QPA_PLATFORM", "xcb"});
    floodEnv.push_back({kHoldVar, "1"});
    if (reader)
        floodEnv.push_back({kReaderVar, "1"});
    std::string known = "case=" + std::to_string(getpid()) + " xserver=" + std::to_string(st.xserver.pid)
                        + " bus=" + std::to_string(st.bus.pid);
    if (reader)
        known += " reader=" + std::to_string(st.client.pid);
    floodEnv.push_back({kStackVar, known});
    std::vector<std::string> floodArgs = Wrapper();
    for (const std::string& a : {Exe(), std::string("--case"), std::string("flood"), args[1], args[2], args[3]})
        floodArgs.push_back(a);
    st.flood = Spawn(floodArgs, floodEnv, true, true);
    if (st.flood.pid < 0) {
        Skip("the flood could not be started");
        return 0;
    }
    buffer.clear();
    const std::string result = AwaitLine(st.flood.out, buffer, "RESULT", 280);
    if (result.empty()) {
        std::printf("RESULT status=error display=%s\n", display.c_str());
        return 1;
    }
    const auto flood = Fields(result);
    std::string extra = " display=xcb reader=" + std::string(reader ? "yes" : "no");
    const std::string areaLine = flood.count("status") && flood.at("status") == "ok"
                                     ? AwaitLine(st.flood.out, buffer, "AREA", 60) : std::string();
    const auto area = Fields(areaLine);
    // By the time the area has been checked the reader and the buses have
    // long caught up: what they spent since the go is all the flood cost them.
    if (!areaLine.empty()) {
        for (const auto& [role, ns] : StackMeter(known, st.flood.pid).Totals()) {
            const auto go = flood.find("go_" + role + "_ns");
            if (go != flood.end())
                extra += " cpu_all_" + role + "_s=" + std::to_string((double(ns) - std::atof(go->second.c_str())) / 1e9);
        }
    }
    if (reader && !areaLine.empty()) {
        const std::string ask = "done " + area.at("length") + "\n";
        if (::write(st.client.in, ask.data(), ask.size()) != ssize_t(ask.size()))
            std::fprintf(stderr, "could not ask the client\n");
        const auto seen = Fields(AwaitLine(st.client.out, clientBuffer, "REPORT", 150));
        auto get = [&seen](const char* k) {
            auto it = seen.find(k);
            return it == seen.end() ? std::string("-") : it->second;
        };
        for (const char* k : {"inserts", "deletes", "other_text", "focus", "max_insert", "bad_offsets",
                              "last_insert_ns"})
            extra += std::string(" ") + k + "=" + get(k);
        // What the client saw inserted must be the area's text, unit for
        // unit, at the offsets announced; and reading back must agree.
        std::string verdict = "ok";
        if (seen.empty())
            verdict = "no-report";
        else if (get("length") != area.at("length"))
            verdict = "length-" + get("length") + "-of-" + area.at("length");
        else if (get("md5") != area.at("md5"))
            verdict = "inserted-text-differs";
        else if (get("bad_offsets") != "0")
            verdict = "offsets-wrong";
        else if (get("read_count") != area.at("length"))
            verdict = "read-count-" + get("read_count");
        else if (get("tail_md5") != area.at("tail_md5"))
            verdict = "read-tail-differs";
        extra += " reader_text=" + verdict;
    }
    std::printf("%s%s\n", result.c_str(), extra.c_str());
    std::fflush(stdout);
    return 0;
}

// ---- summary -------------------------------------------------------------------

namespace {

std::string Get(const DisplayRun& r, const std::string& k)
{
    auto it = r.values.find(k);
    return it == r.values.end() ? std::string("-") : it->second;
}

double Num(const DisplayRun& r, const std::string& k, double fallback = -1)
{
    auto it = r.values.find(k);
    return it == r.values.end() ? fallback : std::atof(it->second.c_str());
}

bool Ran(const DisplayRun& r) { return Get(r, "status") == "ok" && Get(r, "check") == "ok"; }

} // namespace

namespace {

std::string Signed(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%+.1f", v);
    return buf;
}

// Where the CPU went during the flood, process by process, against what two
// cores give in the same wall time.
void PrintStackTable(const std::vector<DisplayRun>& runs)
{
    const bool any = std::any_of(runs.begin(), runs.end(),
                                 [](const DisplayRun& r) { return r.values.count("cpu_sum_s") != 0; });
    if (!any)
        return;
    static const std::pair<const char*, const char*> kRoles[] = {
        {"main", "dialog: main thread"}, {"threads", "dialog: other threads"}, {"peer", "peer"},
        {"xserver", "X server"}, {"bus", "session bus"}, {"a11y_launcher", "a11y launcher"},
        {"a11y_bus", "a11y bus"}, {"registry", "registry"}, {"reader", "reader"}, {"case", "case"},
        {"other", "other"}};
    std::printf("\n#### CPU s during the flood, by process (on-CPU time of every thread, user and "
                "system, from the go to done; same runs as above)\n\n| case | wall s | 2 x wall s |");
    for (const auto& role : kRoles)
        std::printf(" %s |", role.second);
    std::printf(" sum | sum / (2 x wall) | kernel workers, whole machine (not in the sum) |\n|---|---:|---:|");
    for (size_t i = 0; i < std::size(kRoles); ++i)
        std::printf("---:|");
    std::printf("---:|---:|---:|\n");
    for (const DisplayRun& r : runs) {
        if (!r.values.count("cpu_sum_s"))
            continue;
        const double wall = Num(r, "wall_s");
        std::printf("| %s | %s | %s |", r.title.c_str(), Fmt(wall, 3).c_str(), Fmt(2 * wall, 3).c_str());
        for (const auto& role : kRoles)
            std::printf(" %s |", Fmt(Num(r, std::string("cpu_") + role.first + "_s", 0), 3).c_str());
        std::printf(" %s | %s | %s |\n", Fmt(Num(r, "cpu_sum_s"), 3).c_str(),
                    wall > 0 ? (Fmt(100 * Num(r, "cpu_sum_s") / (2 * wall), 0) + " %").c_str() : "-",
                    Fmt(Num(r, "cpu_kworkers_s"), 3).c_str());
    }

    // The reader may still be taking in the last inserts when the area is done.
    std::printf("\n#### With the reader: its share until it had all of the text\n\n"
                "| case | last insert read, ms after done | reader CPU s, from the go until the area was "
                "checked | a11y bus CPU s, same | registry CPU s, same |\n|---|---:|---:|---:|---:|\n");
    for (const DisplayRun& r : runs) {
        if (Get(r, "reader") != "yes" || !r.values.count("cpu_sum_s"))
            continue;
        const double last = Num(r, "last_insert_ns", 0), done = Num(r, "done_ns", 0);
        std::printf("| %s | %s | %s | %s | %s |\n", r.title.c_str(),
                    last > 0 && done > 0 ? Signed((last - done) / 1e6).c_str() : "-",
                    Fmt(Num(r, "cpu_all_reader_s"), 3).c_str(), Fmt(Num(r, "cpu_all_a11y_bus_s"), 3).c_str(),
                    Fmt(Num(r, "cpu_all_registry_s"), 3).c_str());
    }

    // The dialog's other threads by name: every name any run had.
    std::vector<std::string> names;
    for (const DisplayRun& r : runs)
        for (const auto& [key, value] : r.values)
            if (key.compare(0, 11, "cpu_thread_") == 0
                && std::find(names.begin(), names.end(), key) == names.end())
                names.push_back(key);
    if (names.empty())
        return;
    std::printf("\n#### The dialog's other threads, CPU s during the flood\n\n| case |");
    for (const std::string& n : names)
        std::printf(" %s |", n.substr(11, n.size() - 13).c_str());
    std::printf("\n|---|");
    for (size_t i = 0; i < names.size(); ++i)
        std::printf("---:|");
    std::printf("\n");
    for (const DisplayRun& r : runs) {
        if (!r.values.count("cpu_sum_s"))
            continue;
        std::printf("| %s |", r.title.c_str());
        for (const std::string& n : names)
            std::printf(" %s |", Fmt(Num(r, n, 0), 3).c_str());
        std::printf("\n");
    }
}

} // namespace

void PrintDisplayTable(const std::vector<DisplayRun>& runs, int floodRuns)
{
    if (runs.empty())
        return;
    std::printf("\n### Floods on a real display (X server of their own; with a reader: an AT-SPI "
                "client registered for text changes and focus; median of %d runs, longest stall of "
                "all)\n\n", floodRuns);
    std::printf("| case | accessibility | wall s | process CPU s | main-thread CPU s | MiB/s "
                "| peak RSS growth B/B | longest stall ms | writer done s | area paints | counter paints "
                "| text events | focus events | reader's text | shown text |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---|\n");
    for (const DisplayRun& r : runs) {
        if (Get(r, "status") == "skipped") {
            std::printf("| %s | skipped: %s |||||||||||||\n", r.title.c_str(), Get(r, "reason").c_str());
            continue;
        }
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                    r.title.c_str(), Get(r, "a11y").c_str(), Fmt(Num(r, "wall_s"), 3).c_str(),
                    Fmt(Num(r, "cpu_s"), 3).c_str(), Fmt(Num(r, "main_cpu_s"), 3).c_str(),
                    Fmt(Num(r, "mib_s"), 1).c_str(), Fmt(Num(r, "rss_per_byte"), 2).c_str(),
                    Fmt(Num(r, "stall_ms"), 1).c_str(), Fmt(Num(r, "writer_s"), 3).c_str(),
                    Fmt(Num(r, "area_paints"), 0).c_str(), Fmt(Num(r, "counter_paints"), 0).c_str(),
                    Get(r, "inserts").c_str(), Get(r, "focus").c_str(), Get(r, "reader_text").c_str(),
                    Get(r, "status") == "ok" ? Get(r, "check").c_str() : Get(r, "status").c_str());
    }
    PrintStackTable(runs);
}

std::vector<DisplayGoal> DisplayGoals(const std::vector<DisplayRun>& runs)
{
    std::vector<DisplayGoal> goals;
    for (const char* mode : {"text", "hex"}) {
        const double need = std::string(mode) == "text" ? 40 : 30;
        for (const DisplayRun& r : runs) {
            if (r.title.find(std::string(" ") + mode + " ") == std::string::npos
                || Get(r, "reader") != "yes")
                continue;
            if (Get(r, "status") == "skipped") {
                goals.push_back({r.title, "skipped: " + Get(r, "reason"), ">= " + Fmt(need, 0) + " MiB/s",
                                 false});
                continue;
            }
            const bool active = Get(r, "a11y") == "on";
            const bool read = Get(r, "reader_text") == "ok";
            goals.push_back({r.title + ": MiB/s, accessibility active, reader got all text",
                             Fmt(Num(r, "mib_s"), 1) + " MiB/s, " + (active ? "active" : "NOT active")
                                 + ", reader " + Get(r, "reader_text"),
                             ">= " + Fmt(need, 0) + " MiB/s, active, all text",
                             Ran(r) && active && read && Num(r, "mib_s") >= need});
        }
    }
    double worst = 0;
    std::string where;
    bool any = false, pass = true;
    for (const DisplayRun& r : runs) {
        if (Get(r, "status") == "skipped")
            continue;
        any = true;
        pass = pass && Ran(r);
        if (Num(r, "stall_ms") > worst) {
            worst = Num(r, "stall_ms");
            where = r.title;
        }
    }
    if (any)
        goals.push_back({"real display: longest event-loop stall, every byte shown",
                         Fmt(worst, 1) + " ms (" + where + ")", "<= 50 ms, shown text ok",
                         pass && worst <= 50});
    return goals;
}

} // namespace bench
