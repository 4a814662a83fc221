// lumeo_bench: receive throughput, memory, event-loop stalls, latency,
// paced lines and timed sending of the real main dialog, offscreen, on a
// pseudo-terminal. Each case runs in a fresh child process (this program
// again, with --case), which forks the far end of the line in turn.
//
//   lumeo_bench [--quick] [--only TEXT]
//
// The steps: the plan the arguments ask for, its cases run, the machine
// they met, the tables and the goals.
#include "cases.h"
#include "goals.h"
#include "machine.h"
#include "plan.h"
#include "runner.h"
#include "tables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--case") == 0) {
        std::vector<std::string> args(argv + 2, argv + argc);
        int qtArgc = 1;
        return bench::RunCase(qtArgc, argv, args);
    }
    bench::Plan plan;
    int exitCode = 0;
    if (!bench::ParseArguments(argc, argv, &plan, &exitCode))
        return exitCode;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    std::vector<bench::Case> cases = bench::PlanCases(plan);
    const std::string loadBefore = bench::LoadAverage();
    const double refBefore = bench::ReferenceMs();
    const double start = bench::Now();
    bench::RunCases(cases, plan);
    const double total = bench::Now() - start;
    const std::string loadAfter = bench::LoadAverage();
    const double refAfter = bench::ReferenceMs();
    bench::PrintMachine(loadBefore, loadAfter, refBefore, refAfter, plan.quick);
    bench::PrintTables(cases, plan);
    bench::PrintGoals(cases, plan);
    std::printf("\nTotal run time %.0f s.\n", total);
    return 0;
}
