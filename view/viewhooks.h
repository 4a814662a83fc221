// Switches and counters of the log area for tests and the benchmark. The
// switches turn a fast path off, so that its result can be held against
// the plain one; the program itself never changes them.
#pragma once

#include <QtGlobal>

class QAccessibleEvent;

namespace fw {

struct ViewHooks {
    // Off: the area draws every run of text through the ordinary text
    // drawing, as a reference for the glyph runs it draws otherwise.
    bool glyphRuns = true;
    // Off: every glyph of a run is blended, none copied from a tile.
    bool glyphTiles = true;
    // Glyphs copied from tiles so far.
    qint64 tiledGlyphs = 0;
    // Set: the area's text events go here in place of the platform's
    // bridge (the offscreen platform has none and drops them).
    void (*accessibleEventSink)(QAccessibleEvent*) = nullptr;
};

extern ViewHooks viewHooks;

} // namespace fw
