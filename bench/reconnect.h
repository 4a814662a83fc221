// Time from a vanished device's return to its port being open again.
#pragma once

namespace bench {

// `tries` unplug-and-return rounds on pseudo-terminals behind a link, as a
// udev name outlives its device. Prints one RESULT line.
int Reconnect(int argc, char** argv, int tries);

} // namespace bench
