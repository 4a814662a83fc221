// For the main dialog, which knows no widget: the find window of a
// receive area.
#pragma once

#include <functional>

namespace fw {
class TextControl;
}

// Opens the area's find window beside its main window, or raises the one
// that is open and selects its text. `hexShown` tells whether the area
// shows received bytes as hex now; the pattern follows it.
void OpenFindWindow(fw::TextControl* area, std::function<bool()> hexShown);
