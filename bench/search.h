// Finding in a big receive area, and the search's cost to the cases that
// run beside it.
//
//   search BYTES   a receive area of BYTES of lines, each with the word
//                  "bus", one "kernel panic" near the end; the time to the
//                  panic's match from the start, the time to count every
//                  "bus" (case ignored and counted), and the dialog's
//                  longest stall meanwhile
#pragma once

#include "plan.h"

#include <QString>

#include <string>
#include <vector>

class CtavoDlg;

namespace bench {

// Prints one RESULT line.
int SearchArea(int argc, char** argv, long long bytes);

// For the flood and paced cases: the dialog's find window open with
// `word` sought; after `showAfterMs` (when >= 0) its next match is shown.
void OpenSearch(CtavoDlg& d, const QString& word, int showAfterMs = -1);

// The cases, their table and their goals.
void AddSearchCases(std::vector<Case>& cases, const Plan& plan);
void PrintSearchTable(const std::vector<Case>& cases);
struct SearchGoal {
    std::string what, measured, target;
    bool pass;
};
std::vector<SearchGoal> SearchGoals(const std::vector<Case>& cases, const Plan& plan);

} // namespace bench
