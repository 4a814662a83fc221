// The glyphs of a fixed-pitch face for the units a log row draws most:
// Latin-1 and the control pictures. Looked up once per face, so that runs
// of ordinary text are drawn from glyph indexes on the pitch instead of
// being laid out and shaped again at every paint.
#pragma once

#include <QFont>
#include <QRawFont>
#include <QtGlobal>
#include <array>

namespace fw {

class FixedPitchGlyphs {
public:
    // Looks the glyphs up again when the face, the device's resolution or
    // the pitch changed. `font` is the font as the painter resolved it for
    // its device.
    void update(const QFont& font, int dpi, qreal pitch);
    // The face's own glyph for `u` when it advances by exactly the pitch;
    // 0 when the unit needs the ordinary text drawing (a fallback face, a
    // glyph of another width, or a unit outside the table).
    quint32 glyph(char16_t u) const
    {
        if (u < m_latin.size())
            return m_latin[u];
        if (u >= kPicturesFirst && u < kPicturesFirst + m_pictures.size())
            return m_pictures[u - kPicturesFirst];
        return 0;
    }
    const QRawFont& rawFont() const { return m_raw; }

private:
    static constexpr char16_t kPicturesFirst = 0x2400;
    QFont m_font;
    int m_dpi = -1;
    qreal m_pitch = -1;
    QRawFont m_raw;
    std::array<quint32, 256> m_latin{};
    std::array<quint32, 0x22> m_pictures{};   // U+2400..U+2421
};

} // namespace fw
