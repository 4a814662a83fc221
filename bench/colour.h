// The colour flood: log lines, each in a colour of its own as boards
// colour their logs (an SGR sequence before the line, a reset after it),
// sent with "颜色转义" off and on; with it on, the flood keeps at least 90 %
// of its throughput without it, and the area shows every byte.
#pragma once

#include "plan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The sequence that opens log line number `seq` (its reset follows the line).
void AppendColourStart(uint64_t seq, std::string& out);
constexpr const char kColourReset[] = "\x1b[0m";

// The flood without the option and with it, in turns, and with every view
// option on.
void AddColourFloods(std::vector<Case>& cases, const Plan& plan);
// The goal's measure in *measured and whether it passed, for the flood
// with `which` (", colours" or ", gutter, marks and colours") against the
// flood with nothing on; false when the cases did not run.
bool ColourGoal(const std::vector<Case>& cases, const std::string& big, std::string* measured, bool* pass,
                const char* which);

} // namespace bench
