// SIGTERM, SIGINT and SIGHUP end the program as closing its window would:
// every port is closed (its locks released) and every capture completed,
// then all event loops end, nested ones included (a message box, the file
// dialog, a menu), and the program exits with status 0.
//
// The handler only writes the signal's number into a pipe; the work runs
// from the event loop. sigaction rather than signalfd: signalfd needs the
// signals blocked, and a blocked mask is inherited by child processes.
#pragma once

namespace app {

// Once, after the QApplication exists.
void InstallTerminationSignals();

// The signal that ended the run, or 0.
int TerminationSignal();

} // namespace app
