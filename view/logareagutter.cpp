// The log area's time of arrival: each growth of the text is stamped, the
// gutter left of the text shows the time at the first row of each line,
// and a stamped copy puts the time before each line.
//
// A line's time is its first unit's. A line that takes more than one row
// (a long line, or a hex display, which has no line breaks) also shows its
// bursts: an arrival after a quiet spell (Arrivals::kQuietMs) is the start
// of a burst; a row after the line's first one shows the time of the first
// burst that starts in it, and each burst start after a row's first column
// gets a tick at the top of its cell. Lines that fit a row show only their
// own time, so that a line typed or echoed in pieces does not fill with ticks.
#include "arrivals.h"
#include "logarea.h"
#include "logareaimpl.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <cmath>

namespace fw {

namespace {
// "HH:mm:ss.zzz", and the pixels between it, its rule and the text.
constexpr int kGutterColumns = 12;
constexpr int kGutterGap = 4;
} // namespace

int LogArea::gutterWidth() const
{
    if (!viewOption(ViewOption::ArrivalTimes))
        return 0;
    return int(std::ceil(kGutterColumns * m_charWidth)) + 2 * kGutterGap + 1;
}

bool LogArea::stampGrowth(qint64 oldSize)
{
    const qint64 size = m_text.size();
    if (size <= oldSize)
        return false;
    // The line that holds the last new unit starts in the growth, or none does.
    const bool lineStart = m_text.lineAt(size - 1).start >= oldSize;
    return m_arrivals.grew(oldSize, size, lineStart, ArrivalNow());
}

bool LogArea::paintStamps(QPainter& p, const LogText::Row& r, int y, const QPalette& pal,
                          QPalette::ColorGroup group)
{
    qint64 ms = -1;
    const bool firstRow = r.start == r.line.start;
    // The empty line after the last break has no unit yet.
    if (firstRow && r.line.start < m_text.size())
        ms = m_arrivals.stampAt(r.line.start);
    bool ticked = false;
    if (!(firstRow && r.lastOfLine())) {
        const QColor tick = pal.color(group, QPalette::PlaceholderText);
        const int h = std::max(2, m_rowHeight / 4);
        m_arrivals.forBursts(r.start, r.end, [&](qint64 pos, qint64 at) {
            if (ms < 0)
                ms = at;
            if (pos == r.start)
                return;
            const int x = int(std::floor(m_textLeft + qreal(m_text.colInRow(r, pos)) * m_charWidth));
            p.fillRect(QRect(x, y, 1, h), tick);
            ticked = true;
        });
    }
    const int ruleX = m_textLeft - kGutterGap - 1;
    p.fillRect(QRect(ruleX, y, 1, m_rowHeight), pal.color(group, QPalette::Midlight));
    if (ms >= 0) {
        p.setPen(pal.color(group, QPalette::PlaceholderText));
        p.drawText(QPointF(kMargin, y + m_ascent), ArrivalTimeOfDay(ms));
    }
    return ticked;
}

QString LogArea::stampedText(qint64 from, qint64 to) const
{
    QString out;
    from = std::clamp<qint64>(from, 0, m_text.size());
    to = std::clamp<qint64>(to, from, m_text.size());
    if (from == to)
        return out;
    LogText::Line l = m_text.lineAt(from);
    for (;;) {
        const qint64 end = std::min(l.next < 0 ? m_text.size() : l.next, to);
        const qint64 ms = m_arrivals.stampAt(l.start);
        if (ms >= 0)
            out += QLatin1Char('[') + ArrivalDateTime(ms) + QLatin1String("] ");
        m_text.copy(std::max(l.start, from), end, out);
        if (end >= to || !m_text.nextLine(l))
            break;
    }
    return out;
}

void LogArea::copySelectionStamped()
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(stampedText(selectionStart(), selectionEnd()));
}

} // namespace fw
