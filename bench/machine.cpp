#include "machine.h"

#include "runner.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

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

} // namespace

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

void PrintMachine(const std::string& loadBefore, const std::string& loadAfter, double refBefore,
                  double refAfter, bool quick)
{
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
}

} // namespace bench
