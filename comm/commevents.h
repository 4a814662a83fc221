// Codes that CommEvent holds when OnComm (event 1) is raised.
#pragma once

namespace comm {

inline constexpr int kOnCommEvent = 1;

enum CommEventCode : short {
    CommEvNone = 0,
    CommEvReceive = 2,      // bytes wait to be read with Input
    CommEvBreak = 1001,     // the line was held in break
    CommEvFrame = 1004,     // a character arrived without a valid stop bit
    CommEvOverrun = 1006,   // the UART or its driver lost characters
    CommEvRxParity = 1009,  // a character arrived with a parity error
    CommEvTxFull = 1010,    // an Output was refused: the output queue is full
    CommEvDeviceLost = 1100, // the device vanished; the port is closed now
    CommEvDeviceBack = 1101  // the vanished device returned and is open again
};

} // namespace comm
