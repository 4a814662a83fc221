// Network ports through Debian's ser2net on the loopback, against a local
// pty in the same run. Both read by the device layer as fast as it can,
// so that what the figures show is the network path's own cost (ser2net's
// included), not the receive area's.
//
//   network flood BYTES   BYTES from a pty straight, then through ser2net's
//                         telnet(rfc2217) connector to a pty; in turns, 3 each
//   network latency TRIES one byte at idle through ser2net, 20-40 ms apart
#pragma once

#include "plan.h"

#include <memory>
#include <string>
#include <vector>

namespace bench {

int NetworkCase(int argc, char** argv, const std::vector<std::string>& args);

// ser2net in front of a pty, for the flood cases through the window;
// stopped when it goes.
class Ser2netRoute {
public:
    Ser2netRoute();
    ~Ser2netRoute();
    // *url: the port's name for `slave`.
    bool Start(const std::string& slave, std::string* url);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
void AddNetworkCases(std::vector<Case>& cases, const Plan& plan);
void PrintNetworkTable(const std::vector<Case>& cases);

struct NetworkGoal {
    std::string what, measured, target;
    bool pass;
};
std::vector<NetworkGoal> NetworkGoals(const std::vector<Case>& cases);

} // namespace bench
