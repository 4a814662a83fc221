// The machine a run met: its CPU, the cores it may use, its load and its
// speed of the moment, printed above the tables.
#pragma once

#include <string>

namespace bench {

std::string LoadAverage();  // the 1, 5 and 15 minute figures
double ReferenceMs();

void PrintMachine(const std::string& loadBefore, const std::string& loadAfter, double refBefore,
                  double refAfter, bool quick);

} // namespace bench
