#include "glyphtiles.h"

#include <QGlyphRun>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace fw {

namespace {

// Draws one glyph the way the log area does: through a painter on a widget
// (the glyph format a painter picks depends on that) rendered into an image.
class TileCanvas : public QWidget {
public:
    QRawFont raw;
    quint32 glyph = 0;
    QPointF at;
    QColor pen;
    QColor fill;
    QPainter::RenderHints hints;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHints(~QPainter::RenderHints(), false);
        p.setRenderHints(hints, true);
        p.fillRect(rect(), fill);
        p.setPen(pen);
        QGlyphRun run;
        run.setRawFont(raw);
        run.setRawData(&glyph, &at, 1);
        p.drawGlyphRun(QPointF(0, 0), run);
    }
};

quint32 Pixel(const QImage& img, int x, int y)
{
    return reinterpret_cast<const quint32*>(img.constScanLine(y))[x];
}

} // namespace

GlyphTiles::GlyphTiles() = default;
GlyphTiles::~GlyphTiles() = default;

QImage* GlyphTiles::TargetOf(const QPainter& p, QPoint* offset)
{
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    if (image->devicePixelRatio() != 1.0 || p.opacity() != 1.0
        || p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return nullptr;
    *offset = QPoint(int(t.dx()), int(t.dy()));
    return image;
}

void GlyphTiles::prepare(const QRawFont& raw, int rowHeight, int ascent, QRgb pen, QRgb base,
                         QImage::Format format, QPainter::RenderHints hints)
{
    if (raw == m_raw && rowHeight == m_rowHeight && ascent == m_ascent && pen == m_pen && base == m_base
        && format == m_format && hints == m_hints)
        return;
    m_raw = raw;
    m_rowHeight = rowHeight;
    m_ascent = ascent;
    m_pen = pen;
    m_base = base;
    m_format = format;
    m_hints = hints;
    m_maxRight = 0;
    m_phasesKnown = false;
    m_tiles.clear();
}

const GlyphTiles::Tile& GlyphTiles::tile(quint32 glyph, int phase)
{
    if (!m_phasesKnown)
        learnPhases();
    const quint64 key = (quint64(glyph) << 6) | quint64(m_phaseOf[size_t(phase & 63)]);
    auto it = m_tiles.find(key);
    if (it == m_tiles.end()) {
        it = m_tiles.emplace(key, make(glyph, m_phaseOf[size_t(phase & 63)])).first;
        if (it->second.usable && it->second.width > 0)
            m_maxRight = std::max(m_maxRight, it->second.left + it->second.width);
    }
    return it->second;
}

// The painter places a glyph on a grid finer than its font engine draws
// it: the engine draws a few positions within a pixel, or one, and every
// glyph of the face alike. Phases whose drawings of a few detailed glyphs
// match share their tiles, so that a pitch of a fraction of a pixel makes
// as few tiles as the engine makes drawings.
void GlyphTiles::learnPhases()
{
    m_phasesKnown = true;
    const QList<quint32> probes = m_raw.glyphIndexesForString(QStringLiteral("W@%ag"));
    std::vector<std::pair<QByteArray, int>> seen;
    for (int phase = 0; phase < 64; ++phase) {
        QByteArray signature;
        for (quint32 g : probes) {
            const Tile t = make(g, phase);
            const int box[4] = {t.left, t.top, t.width, t.height};
            signature.append(reinterpret_cast<const char*>(box), sizeof box);
            signature.append(reinterpret_cast<const char*>(t.pixels.data()), qsizetype(t.pixels.size() * 4));
        }
        auto same = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == signature; });
        if (same == seen.end()) {
            seen.emplace_back(signature, phase);
            m_phaseOf[size_t(phase)] = phase;
        } else {
            m_phaseOf[size_t(phase)] = same->second;
        }
    }
}

GlyphTiles::Tile GlyphTiles::make(quint32 glyph, int phase)
{
    Tile t;
    if (!m_canvas)
        m_canvas = std::make_unique<TileCanvas>();
    auto* canvas = static_cast<TileCanvas*>(m_canvas.get());
    // Room enough around the cell for whatever a glyph of the face reaches;
    // one that reaches the edge is left to blending.
    const int cellX = m_rowHeight / 2 + 4;
    const int rowTop = m_rowHeight / 2 + 2;
    const int w = 2 * m_rowHeight + 8;
    const int h = 2 * m_rowHeight + 4;
    canvas->resize(w, h);
    canvas->raw = m_raw;
    canvas->glyph = glyph;
    canvas->at = QPointF(cellX + phase / 64.0, rowTop + m_ascent);
    canvas->hints = m_hints;

    auto render = [&](QColor pen, QColor fill) {
        canvas->pen = pen;
        canvas->fill = fill;
        QImage img(w, h, m_format);
        canvas->render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
        return img;
    };
    const QImage blended = render(QColor::fromRgba(m_pen), QColor::fromRgba(m_base));
    // Light on black shows every pixel the glyph touches, however faintly.
    const QImage touched = render(Qt::white, Qt::black);
    const quint32 base = Pixel(blended, 0, 0);
    const quint32 black = Pixel(touched, 0, 0);

    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
        const auto* b = reinterpret_cast<const quint32*>(blended.constScanLine(y));
        const auto* k = reinterpret_cast<const quint32*>(touched.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (b[x] != base || k[x] != black) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = y;
            }
    }
    if (x1 < 0) {   // a blank: nothing to copy
        t.usable = true;
        return t;
    }
    // A glyph at the canvas's edge may reach beyond it: leave it to blending.
    if (x0 == 0 || y0 == 0 || x1 == w - 1 || y1 == h - 1 || x1 - x0 + 1 > 64)
        return t;
    t.left = x0 - cellX;
    t.top = y0 - rowTop;
    t.width = x1 - x0 + 1;
    t.height = y1 - y0 + 1;
    t.pixels.resize(size_t(t.width) * size_t(t.height));
    t.ink.assign(size_t(t.height), 0);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            const quint32 px = Pixel(blended, x0 + x, y0 + y);
            t.pixels[size_t(y) * size_t(t.width) + size_t(x)] = px;
            if (px != base || Pixel(touched, x0 + x, y0 + y) != black)
                t.ink[size_t(y)] |= quint64(1) << x;
        }
    t.usable = true;
    return t;
}

void GlyphTiles::copy(const Tile& t, uchar* bits, qsizetype bytesPerLine, int x, int y, const QRect& clip)
{
    const int x0 = x + t.left;
    quint64 columns = ~quint64(0);   // those of the tile inside the clip
    const int cut = clip.left() - x0;
    if (cut > 0)
        columns = cut >= 64 ? 0 : columns << cut;
    const int keep = clip.right() + 1 - x0;
    if (keep < 64)
        columns = keep <= 0 ? 0 : columns & ((quint64(1) << keep) - 1);
    const int y0 = y + t.top;
    const int first = std::max(0, clip.top() - y0);
    const int last = std::min(t.height, clip.bottom() + 1 - y0);
    if (!columns || first >= last)
        return;
    uchar* line = bits + qsizetype(y0 + first) * bytesPerLine;
    for (int r = first; r < last; ++r, line += bytesPerLine) {
        quint64 m = t.ink[size_t(r)] & columns;
        if (!m)
            continue;
        auto* d = reinterpret_cast<quint32*>(line) + x0;
        const quint32* s = t.pixels.data() + size_t(r) * size_t(t.width);
        do {
            const int b = __builtin_ctzll(m);
            d[b] = s[b];
            m &= m - 1;
        } while (m);
    }
}

bool GlyphTiles::meet(const Tile& a, int ax, const Tile& b, int bx)
{
    if (a.width == 0 || b.width == 0)
        return false;
    const int al = ax + a.left;
    const int bl = bx + b.left;
    if (al >= bl + b.width || bl >= al + a.width)
        return false;
    const int top = std::max(a.top, b.top);
    const int bottom = std::min(a.top + a.height, b.top + b.height);
    const int d = bl - al;   // b's first column in a's columns
    for (int y = top; y < bottom; ++y) {
        const quint64 ma = a.ink[size_t(y - a.top)];
        const quint64 mb = b.ink[size_t(y - b.top)];
        const quint64 shifted = d >= 0 ? (d < 64 ? mb << d : 0) : (-d < 64 ? mb >> -d : 0);
        if (ma & shifted)
            return true;
    }
    return false;
}

} // namespace fw
