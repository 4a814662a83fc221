// The goal table: each goal, what the run measured against it, and
// whether it was met.
#pragma once

#include "plan.h"

#include <vector>

namespace bench {

void PrintGoals(const std::vector<Case>& cases, const Plan& plan);

} // namespace bench
