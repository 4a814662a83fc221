// One measurement, run in a process of its own (peak memory only grows,
// so every case starts fresh). It prints one line
//   RESULT key=value key=value ...
// on standard output and returns the process's exit code.
//
//   flood   MODE KIND BYTES     MODE text|hex, KIND log|random|nobreak
//   resize  MODE KIND BYTES     a flood, then the receive area resized 6 times
//   latency MODE TRIES
//   paced   MODE BYTES_PER_S SECONDS
//   timed   SENDS PERIOD_MS
//   save    BYTES               a receive area of BYTES log text, saved by its button
#pragma once

#include <string>
#include <vector>

namespace bench {

int RunCase(int argc, char** argv, const std::vector<std::string>& args);

} // namespace bench
