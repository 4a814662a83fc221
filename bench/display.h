// Floods on a real X server, with and without an assistive client that
// listens as a screen reader does.
//
//   display MODE KIND BYTES reader|plain
//
// The case starts its own X server and a private session bus (with the
// reader: the accessibility bus and the client of display.py), runs the
// ordinary flood case on that display in a child and prints the child's
// RESULT line with what the client saw added. Without an X server, a bus
// or the client it prints status=skipped and says why.
#pragma once

#include <string>
#include <vector>

namespace fw {
class TextControl;
}

namespace bench {

int Display(int argc, char** argv, const std::vector<std::string>& args);

// In the flood's child: with a reader expected, waits until the toolkit's
// accessibility is active; false when it did not come.
bool AwaitReader();
// In the flood's child, after its RESULT line: under the display case it
// prints the area's length and digest and keeps the dialog running (so the
// client can read it) until its standard input closes.
void HoldForReader(fw::TextControl* area);

} // namespace bench
