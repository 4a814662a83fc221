// The log area's event marks: where their bands stand among the rows, and
// how they are drawn. The area's y and row arithmetic goes through
// visualLines() alone, so that with no marks shown nothing changes.
#include "logareamarks.h"
#include "arrivals.h"
#include "logarea.h"
#include "logareaimpl.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace fw {

// ---- the lines: rows and bands ---------------------------------------------

qint64 VisualLines::count() const { return m_text.rowCount() + m_n; }

qint64 VisualLines::bandRow(qint64 mark) const
{
    const qint64 pos = std::min(m_marks.at(mark).pos, m_text.size());
    const LogText::Row r = m_text.rowOf(pos);
    return r.start == pos ? r.index : r.index + 1;
}

bool VisualLines::insideRow(qint64 mark, qint64 row, qint64* col) const
{
    const qint64 pos = std::min(m_marks.at(mark).pos, m_text.size());
    const LogText::Row r = m_text.rowOf(pos);
    if (r.index != row || r.start == pos)
        return false;
    *col = m_text.colInRow(r, pos);
    return true;
}

qint64 VisualLines::ofRow(qint64 row) const
{
    if (m_n == 0)
        return row;
    // Bands above the row: bandRow is monotone in the marks' order.
    qint64 lo = 0, hi = m_n;
    while (lo < hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        if (bandRow(mid) <= row)
            lo = mid + 1;
        else
            hi = mid;
    }
    return row + lo;
}

qint64 VisualLines::rowAt(qint64 v, qint64* band) const
{
    *band = -1;
    if (m_n == 0)
        return v;
    // Band k stands at line bandRow(k) + k, strictly rising in k: k bands
    // stand before line v.
    qint64 lo = 0, hi = m_n;
    while (lo < hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        if (bandRow(mid) + mid < v)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < m_n && bandRow(lo) + lo == v) {
        *band = lo;
        return bandRow(lo);
    }
    return v - lo;
}

// ---- the area's side -------------------------------------------------------

VisualLines LogArea::visualLines() const { return VisualLines(m_text, m_marks, viewOption(ViewOption::EventMarks)); }

qint64 LogArea::visualOfRow(qint64 row) const { return visualLines().ofRow(row); }

qint64 LogArea::rowOfVisual(qint64 v, qint64* band) const
{
    qint64 b = -1;
    const qint64 row = visualLines().rowAt(v, &b);
    if (band)
        *band = b;
    return row;
}

void LogArea::addMark(const QString& label)
{
    const bool shown = viewOption(ViewOption::EventMarks);
    const bool atBottom = m_bottomPending || m_topRow >= maxTopRow();
    m_marks.add(m_text.size(), ArrivalNow(), label);
    if (!shown)
        return;
    // A view at the end keeps showing it; the band is painted with what
    // follows it.
    if (atBottom && m_follow && !m_dragging)
        m_topRow = maxTopRow();
    syncScrollBar();
    viewport()->update();
}

// Switching the bands on or off keeps the row at the top of the view (or
// the end, when the view stood there).
void LogArea::remapLines(const std::function<void()>& change)
{
    const bool atBottom = m_bottomPending || m_topRow >= maxTopRow();
    const qint64 row = rowOfVisual(m_topRow);
    change();
    m_topRow = atBottom && m_topRow > 0 ? maxTopRow() : std::clamp<qint64>(visualOfRow(row), 0, maxTopRow());
    if (!m_follow && m_topRow >= maxTopRow())
        userMovedView();
    syncScrollBar();
    viewport()->update();
}

// A band: a rule across the row with the event and its time on it. With
// the gutter the time stands there, as a line's does; without it, first,
// so that an area too narrow for the whole label cuts the event's details
// rather than when it came.
void LogArea::paintBand(QPainter& p, qint64 mark, int y, const QPalette& pal, QPalette::ColorGroup group)
{
    const EventMark& m = m_marks.at(mark);
    const QString time = ArrivalTimeOfDay(m.ms);
    const bool gutter = gutterWidth() > 0;
    const QString label = gutter ? QStringLiteral("—— %1 ——").arg(m.label)
                                 : QStringLiteral("—— %1 · %2 ——").arg(time, m.label);
    const QColor rule = pal.color(group, QPalette::Mid);
    const int mid = y + m_rowHeight / 2;
    p.setPen(pal.color(group, QPalette::PlaceholderText));
    if (gutter)
        p.drawText(QPointF(kMargin, y + m_ascent), time);
    const QRectF box(m_textLeft, y, viewport()->width() - m_textLeft - kMargin, m_rowHeight);
    const QString shown = QFontMetrics(p.font()).elidedText(label, Qt::ElideRight, int(box.width()));
    QRectF used;
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown, &used);
    const int from = int(std::ceil(used.right())) + int(m_charWidth);
    if (from < viewport()->width() - kMargin)
        p.fillRect(QRect(from, mid, viewport()->width() - kMargin - from, 1), rule);
}

// A mark inside a row: a thin bar at its column says where, and its band
// stands below the row.
bool LogArea::paintMarkBars(QPainter& p, const VisualLines& lines, qint64 mark, const LogText::Row& r, int y,
                            const QPalette& pal, QPalette::ColorGroup group)
{
    bool any = false;
    qint64 col = 0;
    for (; mark < lines.shown() && lines.bandRow(mark) == r.index + 1; ++mark) {
        if (!lines.insideRow(mark, r.index, &col))
            continue;
        const int x = int(std::floor(m_textLeft + qreal(col) * m_charWidth));
        p.fillRect(QRect(x - 1, y, 2, m_rowHeight), pal.color(group, QPalette::Highlight));
        any = true;
    }
    return any;
}

} // namespace fw
