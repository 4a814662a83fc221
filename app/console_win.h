#pragma once

namespace app {

// A window program starts without a console: its answers on the command
// line (--help, --version, --list-ports) go to the console of the program
// that started it, unless its output was already sent elsewhere.
void AttachParentConsole();

} // namespace app
