// The display cases' tables and goals, for the benchmark's summary.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bench {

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
