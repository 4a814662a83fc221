#include "glyphcache.h"

#include <QFontDatabase>
#include <QList>
#include <QString>
#include <cmath>

namespace fw {

namespace {

// Fills `out` with the glyphs for the units first, first + 1, ... that the
// face itself holds and that advance by the pitch; the others stay 0.
template <size_t N>
void Lookup(const QRawFont& raw, char16_t first, qreal pitch, std::array<quint32, N>& out)
{
    out.fill(0);
    QString units;
    units.reserve(int(N));
    for (size_t i = 0; i < N; ++i)
        units.append(QChar(char16_t(first + i)));
    const QList<quint32> glyphs = raw.glyphIndexesForString(units);
    if (glyphs.size() != units.size())
        return;   // a unit took other than one glyph: leave all to the text drawing
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
    for (size_t i = 0; i < N; ++i) {
        const char16_t u = char16_t(first + i);
        if (glyphs[int(i)] == 0 || !raw.supportsCharacter(QChar(u)))
            continue;
        if (std::abs(advances[int(i)].x() - pitch) > 1.0 / 128 || advances[int(i)].y() != 0)
            continue;
        out[i] = glyphs[int(i)];
    }
}

} // namespace

void FixedPitchGlyphs::update(const QFont& font, int dpi, qreal pitch)
{
    // A point size gives other pixels at another resolution.
    if (pitch == m_pitch && dpi == m_dpi && font == m_font)
        return;
    m_font = font;
    m_dpi = dpi;
    m_pitch = pitch;
    m_raw = QRawFont::fromFont(font, QFontDatabase::Latin);
    m_latin.fill(0);
    m_pictures.fill(0);
    if (!m_raw.isValid())
        return;
    Lookup(m_raw, 0, pitch, m_latin);
    Lookup(m_raw, kPicturesFirst, pitch, m_pictures);
    // Units the rows never draw as themselves stay with the text drawing.
    for (char16_t u = 0; u < 0x20; ++u)
        m_latin[u] = 0;
    for (char16_t u = 0x7F; u < 0xA0; ++u)
        m_latin[u] = 0;
    m_latin[0xAD] = 0;
}

} // namespace fw
