// An open port with nothing arriving: how often the dialog's thread wakes.
//
//   idle WHERE SECONDS   WHERE: button (the focus on "打开串口"), send (the
//                        focus in the send area, whose caret blinks) or
//                        timed (timed sending ticked and unticked again
//                        first, the focus on the button)
#pragma once

namespace bench {

int IdleCase(int argc, char** argv, const char* where, double seconds);

} // namespace bench
