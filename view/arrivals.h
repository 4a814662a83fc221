// When the received text arrived. The log area stamps each growth of its
// text; only growths that start a line or follow a quiet spell are kept,
// one entry each and at most one per millisecond, so that a flood of short
// lines costs a few bytes per arrival and not per line.
#pragma once

#include <QString>
#include <QtGlobal>
#include <deque>
#include <functional>
#include <vector>

namespace fw {

// Milliseconds since the epoch from the wall clock the capture file's
// stamps come from; a test puts a clock of its own in its place (an empty
// function gives the real one back).
qint64 ArrivalNow();
void SetArrivalClock(std::function<qint64()> clock);

// Local time of ms, as the gutter shows it ("HH:mm:ss.zzz") and as a
// stamped copy writes it ("yyyy-MM-dd HH:mm:ss.zzz").
QString ArrivalTimeOfDay(qint64 ms);
QString ArrivalDateTime(qint64 ms);

class Arrivals {
public:
    // Nothing arriving for this long ends a burst: the next arrival starts
    // a new one, which the gutter shows even inside a line.
    static constexpr qint64 kQuietMs = 100;

    void clear();
    // The text grew from `from` to `to` at ms; lineStart: a line starts in
    // [from, to). True when the growth starts a burst.
    bool grew(qint64 from, qint64 to, bool lineStart, qint64 ms);

    // The time of the unit at pos, when it is a line's first unit or a
    // burst's (-1 before the first entry).
    qint64 stampAt(qint64 pos) const;
    // Bursts that start in [from, to), in order: calls f(pos, ms) for each.
    template <typename F>
    void forBursts(qint64 from, qint64 to, F f) const
    {
        for (size_t i = lowerBound(from); i < m_pos.size() && (m_pos[i] >> 1) < to; ++i)
            if (m_pos[i] & 1)
                f(m_pos[i] >> 1, msOf(i));
    }

    size_t entries() const { return m_pos.size(); }
    // Bytes held (the entries and their blocks).
    qint64 memoryUse() const;

private:
    // A run of entries whose times are offsets from one base.
    struct Segment {
        size_t first;
        qint64 base;
    };
    size_t lowerBound(qint64 pos) const;   // first entry at or after pos
    qint64 msOf(size_t i) const;

    // Per entry: its position shifted left by one, the low bit set for a
    // burst's start, and its time as an offset from its segment's base:
    // 12 bytes, in blocks without the slack of a doubling vector.
    std::deque<qint64> m_pos;
    std::deque<quint32> m_offset;
    std::vector<Segment> m_segments;
    qint64 m_lastMs = 0;       // of the last entry
    qint64 m_lastGrowth = 0;   // of the last growth, kept or not
    bool m_any = false;        // a growth since the last clear
};

} // namespace fw
