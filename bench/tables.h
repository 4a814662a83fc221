// The tables of a run's figures, one per kind of case, in Markdown.
#pragma once

#include "displaysummary.h"
#include "plan.h"

#include <vector>

namespace bench {

void PrintTables(const std::vector<Case>& cases, const Plan& plan);

// The display cases that ran, for their table and their goals.
std::vector<DisplayRun> DisplayRunsOf(const std::vector<Case>& cases);

} // namespace bench
