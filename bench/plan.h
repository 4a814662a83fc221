// The cases of a run and the figures they are run with, as the command
// line chose them.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace bench {

using Values = std::map<std::string, std::string>;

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

// The figures of a run; --quick makes it shorter.
struct Plan {
    bool quick = false;
    std::string only;  // the cases whose title holds it; all when empty
    std::vector<int> sizes{1, 8, 32};
    int bigMiB = 32;
    double pacedSeconds = 60;
    int latencyTries = 200;
    int timedSends = 1000;
    int timedSends1ms = 5000;
    int floodRuns = 3;
    int comparedRuns = 5;
    int timedRuns = 3;

    bool Chosen(const Case& c) const { return only.empty() || c.title.find(only) != std::string::npos; }
};

// The plan the arguments ask for; false, with the exit code, when they ask
// for the usage or are wrong.
bool ParseArguments(int argc, char** argv, Plan* plan, int* exitCode);

std::vector<Case> PlanCases(const Plan& plan);

// The case of this title, once it ran.
const Case* FindRan(const std::vector<Case>& cases, const std::string& title);
// Whether any case of this kind (its first argument) ran.
bool RanAny(const std::vector<Case>& cases, const char* kind);

} // namespace bench
