// Saving a big receive area: the text goes to disk straight from the
// storage the member and the area share, without a second copy in memory.
//
//   save BYTES     a receive area of BYTES log text, saved by the button
#pragma once

namespace bench {

// Prints one RESULT line: rss_growth (peak, bytes) over the save, its
// time, the file's size and whether the file holds exactly the text.
int SaveArea(int argc, char** argv, long long bytes);

} // namespace bench
