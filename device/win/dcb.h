// A line as the comm driver takes it: the DCB made from LineSettings and
// the states DTR and RTS are to keep.
#pragma once

#include "linesettings.h"

#include <windows.h>

namespace comm::win {

// `found` (what GetCommState gave) with the line of `s` put in: any rate
// (the DCB takes any DWORD), binary, no error abort (a line error must
// not stop reading until it is cleared), DTR as `dtr` and RTS as `rts`
// unless the flow control drives RTS itself.
DCB MakeDcb(const DCB& found, const LineSettings& s, bool dtr, bool rts);

// DTR and RTS of `d` put to the states asked for; RTS stays with the
// driver where the DCB has it drive RTS for flow control.
void PutModemLines(DCB* d, bool dtr, bool rts);

} // namespace comm::win
