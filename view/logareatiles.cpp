// The log area's rows of ordinary text painted from tiles (glyphtiles.h).
// A row's pixels come out as blending every glyph in turn would give them:
// a glyph is copied only when none drawn before it, in its row or in the
// row above, touches any pixel it touches; the others are blended, in
// order, after the copies. A row with anything else (a selection, a unit
// drawn on its own) is painted the ordinary way.
#include "logarea.h"
#include "logareaimpl.h"
#include "logtextimpl.h"
#include "viewhooks.h"

#include <QPainter>

namespace fw {

LogArea::TilePass LogArea::tilePass(QPainter& p, const QPalette& pal, QPalette::ColorGroup group)
{
    TilePass pass;
    if (!viewHooks.glyphRuns || !viewHooks.glyphTiles || !m_glyphs.rawFont().isValid())
        return pass;
    const QBrush& base = pal.brush(group, QPalette::Base);
    if (base.style() != Qt::SolidPattern || base.color().alpha() != 255)
        return pass;
    pass.image = GlyphTiles::TargetOf(p, &pass.offset);
    if (pass.image)
        m_tiles.prepare(m_glyphs.rawFont(), m_rowHeight, m_ascent, pal.color(group, QPalette::Text).rgba(),
                        base.color().rgba(), pass.image->format(), p.renderHints());
    return pass;
}

bool LogArea::paintRowTiled(QPainter& p, const LogText::Row& row, int y, qint64 selS, qint64 selE,
                            const QColor& textColor, TilePass& pass)
{
    const int above = pass.spillBelow;
    pass.spillBelow = -1;   // unless every unit of the row is a tile's glyph
    if (m_text.hidesSgr() && !colourFree(row))
        return false;
    const qint64 colEnd = m_text.columns();
    qint64 col = 0;
    int spill = 0;
    m_placed.clear();
    for (qint64 pos = row.start; pos < row.end; ++pos) {
        const char16_t u = m_text.at(pos);
        if (u == u'\t') {
            col = std::max(col + 1, std::min(TabStop(col), colEnd));
            continue;
        }
        const char16_t g = RunUnit(u, m_picturesInFont);
        const quint32 glyph = g ? m_glyphs.glyph(g) : 0;
        if (!glyph)
            return false;
        const qreal at = m_textLeft + qreal(col) * m_charWidth;
        // The painter's fixed-point grid: 1/64 of a pixel.
        const int fixed = qRound((at + pass.offset.x()) * 64);
        const GlyphTiles::Tile& t = m_tiles.tile(glyph, fixed & 63);
        if (!t.usable)
            return false;
        if (t.width > 0)
            spill = std::max(spill, t.top + t.height - m_rowHeight);
        m_placed.push_back({glyph, fixed >> 6, at, &t, false});
        ++col;
    }
    pass.spillBelow = spill;
    if (above < 0 || (selS < selE && selE > row.start && selS <= row.end))
        return false;

    // Which glyphs touch a pixel that one drawn before them touches.
    const int maxRight = m_tiles.maxRight();
    for (size_t i = 0; i < m_placed.size(); ++i) {
        PlacedGlyph& g = m_placed[i];
        const GlyphTiles::Tile& t = *g.tile;
        if (t.width == 0)
            continue;
        g.blend = t.top < above;   // the row above may reach these rows of pixels
        const int inkLeft = g.x + t.left;
        for (size_t j = i; !g.blend && j-- > 0;) {
            if (m_placed[j].x + maxRight <= inkLeft)
                break;
            g.blend = GlyphTiles::meet(*m_placed[j].tile, m_placed[j].x, t, g.x);
        }
    }

    const int top = y + pass.offset.y();
    // The painter's own image, written in place as its engine writes it,
    // without the copy a non-const access could make.
    uchar* bits = const_cast<uchar*>(pass.image->constBits());
    const qsizetype bpl = pass.image->bytesPerLine();
    m_runGlyphs.clear();
    m_runPositions.clear();
    for (const PlacedGlyph& g : m_placed) {
        if (g.tile->width == 0)
            continue;
        if (g.blend) {
            m_runGlyphs.push_back(g.glyph);
            m_runPositions.emplace_back(g.at, y + m_ascent);
        } else {
            GlyphTiles::copy(*g.tile, bits, bpl, g.x, top, pass.clip);
            ++viewHooks.tiledGlyphs;
        }
    }
    if (!m_runGlyphs.empty()) {
        p.setPen(textColor);
        drawRunGlyphs(p);
    }
    return true;
}

} // namespace fw
