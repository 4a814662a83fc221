// Each case in a fresh child process (this program again, with --case);
// several runs of a case stand for it by their median.
#pragma once

#include "plan.h"

#include <string>
#include <vector>

namespace bench {

double Now();  // monotonic seconds

// Runs every case the plan chose, its runs in turns with those of the case
// it is compared with, and reports progress on standard error.
void RunCases(std::vector<Case>& cases, const Plan& plan);

} // namespace bench
