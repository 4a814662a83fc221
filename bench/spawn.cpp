/*
 * Starts helper processes, reads their output by lines and ends them. Spawn returns the pid with
 * the parent's ends of the pipes asked for, and the caller has to close those. AwaitLine then
 * waits on such an output for a known line, and each pid is finally collected through End or Reap.
 * The waits measure against a monotonic clock, so setting the system time does not shorten or
 * stretch them.
 */
#include "spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

Spawned Spawn(const std::vector<std::string>& argv, const Env& env, bool pipeIn, bool pipeOut,
              int passFd, bool group)
{
    Spawned s;
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // Close-on-exec keeps these ends out of helpers started later, which would otherwise hold a
    // pipe open and delay its end of stream. The copies dup2 makes below do not carry the flag. On
    // failure pid stays -1, which End ignores.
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
        // The flag is cleared in the child's own descriptor table, so the parent's descriptor
        // keeps its setting.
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

// The caller keeps buffer between calls, since a read may bring more than the line sought. With
// prefix "B", the text "A\nB1\nC" returns "B1", puts "A" into others and leaves "C" for the next
// call.
std::string AwaitLine(int fd, std::string& buffer, const std::string& prefix, double timeoutS,
                      std::string* others)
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

void End(pid_t pid, bool group)
{
    // Needed for a failed Spawn: kill with -1 would signal every process this user may signal.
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

// After true the pid is collected and the system may give it to another process, so it must not be
// passed to End. After false it is still running and has yet to be ended.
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

std::string Exe()
{
    char buf[4096];
    // readlink adds no terminating zero, so the string is built from the length it returns.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string("lumeo_bench");
}

std::string ExeDir()
{
    const std::string p = Exe();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

} // namespace bench
