// Inside the log text: its chunks, its line index and its row layouts.
#pragma once

#include "logtext.h"

#include <algorithm>
#include <cstring>

namespace fw {

inline qint64 TabStop(qint64 col) { return (col | 7) + 1; }

inline bool IsBlankUnit(char16_t u) { return u == u' ' || u == u'\t'; }

// Columns after n units from col, tabs to their stops.
template <typename T>
qint64 AdvanceCols(const T* p, qint64 n, qint64 col)
{
    for (qint64 i = 0; i < n; ++i)
        col = p[i] == u'\t' ? TabStop(col) : col + 1;
    return col;
}

// Latin-1 text: jump from tab to tab.
inline qint64 AdvanceCols(const uchar* p, qint64 n, qint64 col)
{
    const uchar* end = p + n;
    while (p < end) {
        const auto* tab = static_cast<const uchar*>(std::memchr(p, '\t', size_t(end - p)));
        if (!tab)
            return col + (end - p);
        col = TabStop(col + (tab - p));
        p = tab + 1;
    }
    return col;
}

// In a row: a tab ends at the next stop, at most at the row's end; every
// unit takes at least one column.
inline qint64 AdvanceInRow(char16_t u, qint64 col, qint64 cols)
{
    return u == u'\t' ? std::max(col + 1, std::min(TabStop(col), cols)) : col + 1;
}

struct LogText::Chunk {
    qint64 colAtStart = 0;   // column of its first unit within that unit's line
    qint64 colAtStartSgr = 0;   // the same with colour sequences hidden
    bool hasTab = false;
    bool hasEsc = false;     // an ESC, or a colour sequence that began in the chunk before
};

// Line starts are kept per chunk of text: an entry exists for every chunk
// in which at least one line starts. maxWidth lets a layout pass over the
// lines of an entry that all fit a row.
struct LogText::Entry {
    qint64 chunk = 0;
    std::vector<quint16> starts;
    qint64 cumLines = 0;
    qint64 maxWidth = 0;   // width of the widest of them
};

// The rows of one width: every row starts at a line start or at a wrap.
// Wraps are kept per chunk of text as offsets, in order.
struct LogText::Layout {
    struct Wraps {
        std::vector<quint16> at;
        qint64 before = 0;   // wraps in all earlier chunks
    };
    Layout(qint64 c, bool h) : cols(c), hide(h) {}

    qint64 cols;
    bool hide;             // colour sequences take no room
    std::vector<Wraps> chunks;
    qint64 total = 0;      // wraps in all
    qint64 rowStart = 0;   // start of the last row laid out: later text goes on from here

    void push(qint64 pos)
    {
        const size_t c = size_t(pos >> kChunkBits);
        while (chunks.size() <= c) {
            chunks.emplace_back();
            chunks.back().before = total;
        }
        chunks[c].at.push_back(quint16(pos & kChunkMask));
        ++total;
    }
    // Wraps at or before pos.
    qint64 countUpTo(qint64 pos) const;
    // The last wrap in [from, pos], or -1.
    qint64 lastIn(qint64 from, qint64 pos) const;
    // The first wrap in (pos, to), or -1.
    qint64 firstAfter(qint64 pos, qint64 to) const;
    // Drops the wraps after pos and goes on from there.
    void dropAfter(qint64 pos);
    qint64 memoryUse() const;
};

} // namespace fw
