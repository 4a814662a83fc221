// What a search found, in the log area: every match that shows gets a
// background of its own, looked for at paint time in the painted rows
// only, and the match the user went to is selected and held in view.
#include "logarea.h"

#include "textsearch.h"

#include <QPainter>

#include <algorithm>

namespace fw {

void LogArea::setHighlight(std::shared_ptr<const TextSearch> search)
{
    if (search && !search->isValid())
        search.reset();
    if (!search && !m_highlight)
        return;
    m_highlight = std::move(search);
    m_shownMatches.clear();
    viewport()->update();
}

QColor LogArea::matchColor()
{
    // Pale amber: apart from the selection's colour and readable under text.
    return QColor(0xff, 0xe0, 0x66);
}

void LogArea::showMatch(qint64 start, qint64 end)
{
    setSelection(start, end);
    ensureVisible(end);
    ensureVisible(start);
    // Arrivals leave the match where it is (the marker says that more came).
    m_follow = false;
    m_bottomPending = false;
}

void LogArea::releaseMatch()
{
    if (!m_follow)
        followEnd();
}

void LogArea::findHighlights(const LogText::Row& first, int count)
{
    m_shownMatches.clear();
    LogText::Row last = first;
    for (int i = 1; i < count && m_text.nextRow(last); ++i) {
    }
    const SearchText text = SearchText::whole(m_text.shared());
    m_highlight->findAll(text, first.start - m_highlight->length() + 1, last.end, m_shownMatches);
}

bool LogArea::rowHighlighted(const LogText::Row& r, TilePass& pass) const
{
    if (!m_highlight)
        return false;
    const qint64 len = m_highlight->length();
    const auto it = std::upper_bound(m_shownMatches.begin(), m_shownMatches.end(), r.start - len);
    const bool shown = it != m_shownMatches.end() && *it < r.end;
    if (shown)
        pass.spillBelow = -1;
    return shown;
}

void LogArea::paintHighlights(QPainter& p, const LogText::Row& r, int y)
{
    const qint64 len = m_highlight->length();
    const QColor colour = matchColor();
    for (auto it = std::upper_bound(m_shownMatches.begin(), m_shownMatches.end(), r.start - len);
         it != m_shownMatches.end() && *it < r.end; ++it) {
        const qint64 c0 = m_text.colInRow(r, std::max(*it, r.start));
        const qint64 c1 = m_text.colInRow(r, std::min(*it + len, r.end));
        p.fillRect(QRectF(m_textLeft + qreal(c0) * m_charWidth, y, qreal(c1 - c0) * m_charWidth, m_rowHeight),
                   colour);
    }
}

void LogArea::highlightGrew(qint64 oldSize)
{
    // A match that began before the new text may end in it.
    qint64 col = 0;
    const qint64 row = rowOfPos(std::max<qint64>(0, oldSize - m_highlight->scanLength()), &col);
    if (row < m_dirtyRow) {
        m_dirtyRow = row;
        m_dirtyCol = col;
    } else if (row == m_dirtyRow) {
        m_dirtyCol = std::min(m_dirtyCol, col);
    }
}

} // namespace fw
