// The display case's own X server and private session bus, and with a
// reader the accessibility client of display.py on them.
#pragma once

#include "spawn.h"

#include <string>

namespace bench {

// Everything the case started, ended in reverse when it goes.
struct XSession {
    Spawned xserver, bus, client;
    Spawned flood;  // the flood case the display case runs on it
    std::string runtimeDir;
    std::string display;       // ":N"
    Env env;                   // the display, the runtime folder and the bus, for what runs on them
    std::string clientBuffer;  // what the client wrote that was not yet read

    ~XSession();
};

// Starts the X server, the bus and (with `reader`) the client; empty when
// all came up, else what did not (the reason the case is skipped).
std::string StartXSession(bool reader, XSession* s);

} // namespace bench
