// The cost of the receive area's time of arrival.
//
//   stamps BYTES PIECE   a receive area with its gutter on, given BYTES of
//                        empty lines (CR LF) PIECE bytes an arrival, as fast
//                        as it takes them, on the real clock
#pragma once

namespace bench {

// Prints one RESULT line: the lines, the stamp entries, the bytes they
// hold, per line and per received byte, and whether the text is whole.
int StampMemory(int argc, char** argv, long long bytes, int piece);

} // namespace bench
