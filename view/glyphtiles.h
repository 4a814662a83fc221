// Glyphs of the fixed face blended once over the background, so that a row
// of ordinary text is painted by copying the pixels each glyph covers
// instead of blending every glyph again at every paint (blending is most of
// what painting a stream of text costs). A copy gives the pixels blending
// gives only where one glyph alone covers a pixel of the background; the
// row painter (logarea.cpp) blends every glyph whose pixels meet another's.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QRgb>
#include <QtGlobal>

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

class QWidget;

namespace fw {

class GlyphTiles {
public:
    struct Tile {
        // The covered pixels' box, from the cell's first pixel column and
        // the row's top (negative: left of the cell, above the row).
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        std::vector<quint32> pixels;  // width × height, blended over the background
        std::vector<quint64> ink;     // per row, a bit per pixel the glyph touches
        bool usable = false;          // false: wider than a word of bits, or reaching the canvas's edge
    };

    GlyphTiles();
    ~GlyphTiles();

    // The image a painter draws into, and the whole-pixel offset of its
    // logical coordinates there, when copied pixels land where its drawing
    // would: a 32-bit image at one pixel per unit, a mere translation, full
    // opacity and plain source-over. Null otherwise.
    static QImage* TargetOf(const QPainter& p, QPoint* offset);

    // Keeps the tiles while the face, row geometry, colours and format stay.
    void prepare(const QRawFont& raw, int rowHeight, int ascent, QRgb pen, QRgb base,
                 QImage::Format format, QPainter::RenderHints hints);
    // The glyph at a position whose fraction of a pixel is `phase` sixty-
    // fourths (the painter's fixed-point grid). Made on first use.
    const Tile& tile(quint32 glyph, int phase);
    // The furthest right any tile made so far reaches, from its cell.
    int maxRight() const { return m_maxRight; }

    // Copies the tile's covered pixels to the 32-bit pixels at `bits`, with
    // its cell at `x` and the row's top at `y`, inside `clip` only (which
    // lies inside the image).
    static void copy(const Tile& t, uchar* bits, qsizetype bytesPerLine, int x, int y, const QRect& clip);
    // Whether two tiles placed at cells `ax` and `bx` touch a pixel in common.
    static bool meet(const Tile& a, int ax, const Tile& b, int bx);

private:
    Tile make(quint32 glyph, int phase);
    void learnPhases();

    QRawFont m_raw;
    int m_rowHeight = 0;
    int m_ascent = 0;
    QRgb m_pen = 0;
    QRgb m_base = 0;
    QImage::Format m_format = QImage::Format_Invalid;
    QPainter::RenderHints m_hints;
    int m_maxRight = 0;
    bool m_phasesKnown = false;
    std::array<int, 64> m_phaseOf{};   // a phase's tiles are those of this one
    std::unordered_map<quint64, Tile> m_tiles;
    std::unique_ptr<QWidget> m_canvas;  // draws a glyph exactly as the area's painter would
};

} // namespace fw
