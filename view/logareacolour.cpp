// The log area's colour sequences: rows that hide them, and the colours
// they give the text after them. The 16 system colours come in two sets,
// one for a light background and one for a dark one, each readable on it;
// 256-colour and RGB values are taken as they are. Bold shows as the
// bright colour of the eight, so that the face keeps its pitch.
#include "logareacolour.h"
#include "logareaimpl.h"
#include "logtextimpl.h"

#include <QPalette>

namespace fw {

namespace {

// Kept dark enough to read on white (yellow, white and the bright ones
// included) ...
constexpr QRgb kOnLight[16] = {
    0x000000, 0xb21818, 0x18801a, 0x8a6d00, 0x1c4fc0, 0xa0289c, 0x0b7a85, 0x666666,
    0x555555, 0xd42020, 0x208f20, 0x9a7a00, 0x3a6ff0, 0xc040c0, 0x10909e, 0x808080,
};
// ... and light enough to read on black (black included).
constexpr QRgb kOnDark[16] = {
    0x808080, 0xe05555, 0x4ec94e, 0xd7c23a, 0x7090ff, 0xd86ad8, 0x4cc8d0, 0xd0d0d0,
    0xa0a0a0, 0xff7070, 0x70f070, 0xfff070, 0x98b4ff, 0xff90ff, 0x80f0f0, 0xffffff,
};

QColor Indexed(int i, bool darkBase)
{
    if (i < 16)
        return QColor::fromRgb(darkBase ? kOnDark[i] : kOnLight[i]);
    if (i < 232) {
        // The 6x6x6 cube.
        static const int kLevels[6] = {0, 95, 135, 175, 215, 255};
        const int k = i - 16;
        return QColor(kLevels[k / 36], kLevels[(k / 6) % 6], kLevels[k % 6]);
    }
    const int grey = 8 + 10 * (i - 232);
    return QColor(grey, grey, grey);
}

} // namespace

QColor LogArea::RowColours::colourOf(const SgrColour& c, bool bright, bool darkBase)
{
    switch (c.kind) {
    case SgrColour::Indexed:
        return Indexed(bright && c.value < 8 ? int(c.value) + 8 : int(c.value), darkBase);
    case SgrColour::Rgb:
        return QColor::fromRgb(QRgb(c.value));
    case SgrColour::Default:
        break;
    }
    return QColor();
}

void LogArea::RowColours::update()
{
    const QColor f = colourOf(m_state.fg, m_state.bold, m_dark);
    fg = f.isValid() ? f : m_default;
    bg = colourOf(m_state.bg, false, m_dark);
}

void LogArea::showColours(bool on)
{
    bool inPlace = true;
    relayout([&] { inPlace = m_text.setHideSgr(on); });
    // As for a new width: a big text is laid out again between events.
    wrapLater(!inPlace);
}

bool LogArea::colourFree(const LogText::Row& r) const
{
    if (!m_text.sgrStateAt(r.start).isDefault() || m_text.escIn(r.start, r.end))
        return false;
    if (r.next >= 0)
        m_text.rememberSgr(r.next, SgrState());
    return true;
}

qint64 LogArea::openEndColumn(qint64 row) const
{
    qint64 col = row == m_text.rowCount() - 1 ? endColumn(row) : 0;
    // A sequence not ended yet shows as text: once it ends, its cells show
    // what follows it.
    const qint64 open = m_text.openSgr();
    if (col > 0 && open >= 0 && m_text.hidesSgr()) {
        const LogText::Row r = m_text.rowOf(open);
        col = r.index == row ? std::min(col, m_text.colInRow(r, open)) : 0;
    }
    return col;
}

} // namespace fw
