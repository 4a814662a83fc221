// Windows of their own beside the main window (the line window, the find
// window): where they first stand.
#pragma once

class QWidget;

namespace fw {

// Sizes `w` to its hint and places it beside `owner` where the screen has
// room (right, left, below, above), else where it covers the least of the
// owner, and always whole on the screen: a window manager's own placement
// put such a window partly below the screen's edge. Does nothing while
// the owner is not shown.
void PlaceBeside(QWidget* w, QWidget* owner);

} // namespace fw
