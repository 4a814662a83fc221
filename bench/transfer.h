// File sending: parsing a large hex send text, a raw send against what
// `cat` achieves to the same kind of pty, and XMODEM-1K and YMODEM to
// lrzsz's receivers against lrzsz's own senders.
//
//   transfer hex BYTES             ParseHexSend of a send text of BYTES characters
//   transfer raw BYTES             a raw send to a reading pty, then `cat` the same
//   transfer xmodem1k|ymodem BYTES to rx / rb, then sx / sb the same
#pragma once

#include "plan.h"

#include <string>
#include <vector>

namespace bench {

int TransferCase(int argc, char** argv, const std::vector<std::string>& args);
void AddTransferCases(std::vector<Case>& cases);
void PrintTransferTable(const std::vector<Case>& cases);

struct TransferGoal {
    std::string what, measured, target;
    bool pass;
};
std::vector<TransferGoal> TransferGoals(const std::vector<Case>& cases);

} // namespace bench
