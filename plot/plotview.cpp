/*
 * Shows a window of the stored rows and lets mouse and keys move it. The view keeps a span and,
 * when paused, a left edge; while following, the range is worked out afresh from the store at each
 * use. Painting first gathers the visible data under the session's lock, as joined points or as a
 * min and max for each pixel column, then sets the y range and draws without the lock. Helpers
 * that take a PointStore expect the caller to be inside read(), whose lock must not be taken
 * twice.
 */
#include "plotview.h"

#include "plotsession.h"
#include "pointstore.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace plot {

namespace {

// Spans are in units of the axis, rows or microseconds, so 10e6 is ten seconds.
constexpr double kDefaultRows = 1000;
constexpr double kDefaultUs = 10e6;

// 1, 2 or 5 times a power of ten, near `raw`.
double NiceStep(double raw)
{
    // Written as a negation so that NaN lands here too; the grid loops need a finite step above
    // zero to end.
    if (!(raw > 0) || !std::isfinite(raw))
        return 1;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double m = raw / p;
    // For 30, p is 10 and m is 3, giving 20; for 0.08, p is 0.01 and m is 8, giving 0.1.
    return (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * p;
}

// The extent of one series within one pixel column; lo and hi count only when ok is set.
struct Column {
    float lo, hi;
    bool ok;
};

} // namespace

PlotView::PlotView(PlotSession* session, QWidget* parent)
    : QWidget(parent), m_session(session), m_span(kDefaultRows)
{
    setFocusPolicy(Qt::StrongFocus);
    // Moves must arrive with no button held, or the cursor line and its reading would stand still.
    setMouseTracking(true);
    setMinimumSize(160, 100);
    // paintEvent covers the whole widget with its image, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QColor PlotView::SeriesColour(int series)
{
    static const QRgb colours[kMaxSeries] = {0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd, 0x8c564b,
                                             0xe377c2, 0x7f7f7f, 0xbcbd22, 0x17becf, 0x000080, 0x800000,
                                             0x008000, 0x808000, 0x800080, 0x000000};
    return QColor(colours[std::clamp(series, 0, kMaxSeries - 1)]);
}

void PlotView::setLabelsShown(bool on)
{
    m_labels = on;
    update();
}

void PlotView::setXAxis(XAxis axis)
{
    if (axis == m_axis)
        return;
    // Set before defaultSpan(), which depends on it. The old span and left edge are in the other
    // axis's units, so the span starts over and following makes the edge irrelevant.
    m_axis = axis;
    m_span = defaultSpan();
    setFollowing(true);
    update();
}

void PlotView::setSeriesShown(int series, bool on)
{
    if (series < 0)
        return;
    // The list grows on demand; a series beyond its end counts as shown, so new series appear by
    // themselves.
    if (m_hidden.size() <= size_t(series))
        m_hidden.resize(size_t(series) + 1, false);
    m_hidden[size_t(series)] = !on;
    update();
}

bool PlotView::seriesShown(int series) const { return size_t(series) >= m_hidden.size() || !m_hidden[size_t(series)]; }

double PlotView::defaultSpan() const { return m_axis == XAxis::Sample ? kDefaultRows : kDefaultUs; }
double PlotView::minSpan() const { return m_axis == XAxis::Sample ? 2 : 1000; }

void PlotView::setFollowing(bool on)
{
    if (on == m_follow)
        return;
    // Read while m_follow is still true: currentRange() then gives the moving range, whose left
    // edge is frozen into m_x0 so that the picture does not jump.
    if (!on)
        m_session->read([&](const PointStore& s, const ParseCounts&) {
            double x1;
            currentRange(s, &m_x0, &x1);
            return 0;
        });
    m_follow = on;
    emit followingChanged(on);
    update();
}

// The way to stop following for callers already inside read(), where setFollowing(false) would
// lock the same mutex again. The signal goes out with the lock held, so a directly connected slot
// must not read the session.
void PlotView::pause(const PointStore& s)
{
    if (!m_follow)
        return;
    double x1;
    currentRange(s, &m_x0, &x1);
    m_follow = false;
    emit followingChanged(false);
}

// The upper end is exclusive: rows 0 to 99 give 0 and 100, and on the time axis the newest time
// gets 1 us added so that its row falls inside. An empty store gives 0 and 0.
void PlotView::dataExtent(const PointStore& s, double* lo, double* hi) const
{
    if (s.empty()) {
        *lo = *hi = 0;
    } else if (m_axis == XAxis::Sample) {
        *lo = double(s.firstRow());
        *hi = double(s.endRow());
    } else {
        *lo = double(s.time(s.firstRow()));
        *hi = double(s.time(s.endRow() - 1)) + 1;
    }
}

void PlotView::currentRange(const PointStore& s, double* x0, double* x1) const
{
    if (!m_follow) {
        *x0 = m_x0;
        *x1 = m_x0 + m_span;
        return;
    }
    // With a span of 1000, rows 0 to 299 are shown in 0 to 1000, while 2500 rows starting at 0 are
    // shown from 1500 to 2500.
    double lo, hi;
    dataExtent(s, &lo, &hi);
    // Until the data fills the view it grows from the left edge.
    if (hi - lo <= m_span) {
        *x0 = lo;
        *x1 = lo + m_span;
    } else {
        *x1 = hi;
        *x0 = hi - m_span;
    }
}

void PlotView::xRange(double* x0, double* x1) const
{
    m_session->read([&](const PointStore& s, const ParseCounts&) {
        currentRange(s, x0, x1);
        return 0;
    });
}

void PlotView::setXRange(double x0, double x1)
{
    m_x0 = x0;
    // A reversed or tiny range widens to the smallest span, which keeps later divisions by the
    // width away from zero.
    m_span = std::max(x1 - x0, minSpan());
    if (m_follow) {
        m_follow = false;
        emit followingChanged(false);
    }
    update();
}

void PlotView::zoomX(double factor, int atPx)
{
    const QRect pr = plotRect();
    const double at = std::clamp(double(atPx - pr.left()) / std::max(pr.width(), 1), 0.0, 1.0);
    m_session->read([&](const PointStore& s, const ParseCounts&) {
        double x0, x1;
        currentRange(s, &x0, &x1);
        const double span = std::clamp(m_span * factor, minSpan(), 1e15);
        // Keeps the value under the mouse in place: for 0 to 1000 with at = 0.25 and factor 0.5,
        // the span becomes 500 and the edge 125, and 125 + 0.25 * 500 is still 250. While
        // following only the span changes, since the edge comes from the data.
        if (!m_follow)
            m_x0 = x0 + at * (x1 - x0) - at * span;
        m_span = span;
        return 0;
    });
    update();
}

void PlotView::panPixels(int dx)
{
    const QRect pr = plotRect();
    m_session->read([&](const PointStore& s, const ParseCounts&) {
        pause(s);
        return 0;
    });
    // Uses the edge that pause() has just frozen. Dragging right shows earlier data: 100 pixels of
    // a 500 pixel plot with a span of 1000 move the edge back by 200.
    m_x0 -= dx * m_span / std::max(pr.width(), 1);
    update();
}

void PlotView::showAll()
{
    m_session->read([&](const PointStore& s, const ParseCounts&) {
        double lo, hi;
        dataExtent(s, &lo, &hi);
        // Comes before m_x0 is set, because pause() overwrites it with the edge of the range
        // followed so far.
        pause(s);
        m_x0 = lo;
        m_span = std::max(hi - lo, minSpan());
        return 0;
    });
    update();
}

void PlotView::setAutoY(bool on)
{
    m_autoY = on;
    update();
}

void PlotView::setYRange(double lo, double hi)
{
    // Rejects NaN and empty ranges as well as reversed ones; the painting divides by this height.
    if (!(hi > lo))
        return;
    m_autoY = false;
    m_yLo = lo;
    m_yHi = hi;
    update();
    emit yRangeChanged();
}

QRect PlotView::plotRect() const
{
    if (!m_labels)
        return rect().adjusted(1, 1, -1, -1);
    // The left margin fits a six-digit number with sign and exponent, and half a text line on top
    // leaves room for a label centred on the uppermost grid line.
    const int h = fontMetrics().height();
    return rect().adjusted(fontMetrics().horizontalAdvance(QStringLiteral("-0.00000e+00")), h / 2, -h, -h - 4);
}

qint64 PlotView::rowAt(const PointStore& s, double x) const
{
    // Rounding up makes ranges half-open: 2.3 to 5 covers rows 3 and 4. The clamp is done in
    // double, before the cast, so a view far from the data cannot overflow the integer.
    if (m_axis == XAxis::Sample)
        return qint64(std::clamp(std::ceil(x), double(s.firstRow()), double(s.endRow())));
    return s.rowAtTime(qint64(std::ceil(x)));
}

double PlotView::xOfRow(const PointStore& s, qint64 row) const
{
    return m_axis == XAxis::Sample ? double(row) : double(s.time(row));
}

void PlotView::paintEvent(QPaintEvent*)
{
    // Drawn on an image of its own: the columns are written straight into
    // its pixels, which costs a third of a painter's lines.
    if (m_canvas.size() != size())
        m_canvas = QImage(size(), QImage::Format_RGB32);
    QPainter p(&m_canvas);
    p.fillRect(rect(), Qt::white);
    const QRect pr = plotRect();
    const int w = std::max(pr.width(), 1);

    // Gathered under the lock, drawn after it.
    double x0 = 0, x1 = 1;
    std::vector<int> shown;
    std::vector<std::vector<Column>> columns;
    std::vector<std::vector<QPointF>> points;  // x in data units; NaN breaks a line
    float lo = INFINITY, hi = -INFINITY;
    m_session->read([&](const PointStore& s, const ParseCounts&) {
        currentRange(s, &x0, &x1);
        for (int k = 0; k < s.seriesCount(); ++k)
            if (seriesShown(k))
                shown.push_back(k);
        if (s.empty())
            return 0;
        const qint64 r0 = rowAt(s, x0), r1 = rowAt(s, x1);
        // With no more rows than pixel columns each row becomes a point; beyond that, columns of
        // min and max are gathered. Only one of the two lists is filled, and the drawing below
        // chooses by which is not empty.
        if (r1 - r0 <= w) {
            // A row before and after the view, so that its lines reach the edges.
            const qint64 a = std::max(r0 - 1, s.firstRow()), b = std::min(r1 + 1, s.endRow());
            points.resize(shown.size());
            for (size_t k = 0; k < shown.size(); ++k) {
                points[k].reserve(size_t(b - a));
                for (qint64 r = a; r < b; ++r) {
                    const float v = s.value(shown[k], r);
                    points[k].push_back(QPointF(xOfRow(s, r), double(v)));
                    // The extra rows at either side are drawn but kept out of the automatic y
                    // range.
                    if (r >= r0 && r < r1 && !std::isnan(v)) {
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                }
            }
        } else {
            std::vector<qint64> edges(size_t(w) + 1);
            const double dx = (x1 - x0) / w;
            // Neighbouring columns share an edge, so no row is missed or counted twice: with 3000
            // rows from 0 over 600 pixels, dx is 5 and column 2 covers rows 10 to 14.
            for (int c = 0; c <= w; ++c)
                edges[size_t(c)] = rowAt(s, x0 + c * dx);
            columns.resize(shown.size(), std::vector<Column>(size_t(w)));
            for (size_t k = 0; k < shown.size(); ++k)
                for (int c = 0; c < w; ++c) {
                    Column& col = columns[k][size_t(c)];
                    col.ok = s.minMax(shown[k], edges[size_t(c)], edges[size_t(c) + 1], &col.lo, &col.hi);
                    if (col.ok) {
                        lo = std::min(lo, col.lo);
                        hi = std::max(hi, col.hi);
                    }
                }
        }
        return 0;
    });

    // With no value in view lo stays above hi and the last y range is kept. Otherwise 0 to 10
    // becomes -0.5 to 10.5, a flat 50 becomes 45 to 55, and a flat 0 becomes -1 to 1.
    if (m_autoY && lo <= hi) {
        double a = lo, b = hi;
        const double pad = b > a ? (b - a) * 0.05 : std::max(std::fabs(a) * 0.1, 1.0);
        m_yLo = a - pad;
        m_yHi = b + pad;
    }
    const double ySpan = m_yHi - m_yLo;
    auto px = [&](double x) { return pr.left() + (x - x0) / (x1 - x0) * w; };
    // The top pixel row stands for m_yHi and the bottom one for m_yLo. The clamp keeps values far
    // outside a narrow y range within what an int can hold.
    auto py = [&](double v) {
        return std::clamp(pr.top() + (m_yHi - v) / ySpan * (pr.height() - 1), -1e6, 1e6);
    };

    // The grid, and its numbers when labels are on.
    p.setPen(QColor(0xe0, 0xe0, 0xe0));
    // Aims at a line about every 40 pixels: a height of 400 and a range of 21 give 2.1, rounded to
    // 2.
    const double yStep = NiceStep(ySpan / std::max(pr.height() / 40, 1));
    const bool time = m_axis == XAxis::Time;
    // The step is chosen in seconds and turned back to microseconds: ten seconds over 900 pixels
    // give a line each second.
    const double xStep = NiceStep((x1 - x0) / (time ? 1e6 : 1) / std::max(pr.width() / 90, 1)) * (time ? 1e6 : 1);
    for (double v = std::ceil(m_yLo / yStep) * yStep; v <= m_yHi; v += yStep) {
        const int y = int(std::lround(py(v)));
        p.drawLine(pr.left(), y, pr.right(), y);
    }
    for (double v = std::ceil(x0 / xStep) * xStep; v < x1; v += xStep) {
        const int x = int(std::lround(px(v)));
        p.drawLine(x, pr.top(), x, pr.bottom());
    }
    if (m_labels) {
        p.setPen(Qt::black);
        const QFontMetrics fm = fontMetrics();
        for (double v = std::ceil(m_yLo / yStep) * yStep; v <= m_yHi; v += yStep) {
            const int y = int(std::lround(py(v)));
            // Repeated adding can leave a tiny remainder where zero is meant; it is printed as 0
            // and not as something like 2.8e-17.
            const QString t = QString::number(std::fabs(v) < yStep * 1e-6 ? 0.0 : v, 'g', 6);
            p.drawText(QRect(0, y - fm.height() / 2, pr.left() - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter, t);
        }
        for (double v = std::ceil(x0 / xStep) * xStep; v < x1; v += xStep) {
            const int x = int(std::lround(px(v)));
            const QString t = time ? QString::number(v / 1e6, 'g', 8) + QStringLiteral(" s") : QString::number(v, 'f', 0);
            p.drawText(QRect(x - 60, pr.bottom() + 3, 120, fm.height()), Qt::AlignHCenter | Qt::AlignTop, t);
        }
    }
    p.setPen(QColor(0x80, 0x80, 0x80));
    // The outline lies one pixel outside the plot on each side, so it hides no data; without
    // labels plotRect() leaves just that pixel free.
    p.drawRect(pr.adjusted(-1, -1, 0, 0));

    if (!columns.empty()) {
        // The painter is closed while the pixels are written directly. Reopening it starts with
        // fresh settings, so the clip and pens are set afterwards.
        p.end();
        uchar* bits = m_canvas.bits();
        const qsizetype stride = m_canvas.bytesPerLine();
        for (size_t k = 0; k < shown.size(); ++k) {
            const QRgb colour = SeriesColour(shown[k]).rgb();
            bool prev = false;
            int prevTop = 0, prevBottom = 0;
            for (int c = 0; c < w; ++c) {
                const Column& col = columns[k][size_t(c)];
                if (!col.ok) {
                    prev = false;
                    continue;
                }
                const int x = pr.left() + c;
                const int top = int(std::lround(py(col.hi))), bottom = int(std::lround(py(col.lo)));
                // Reaching the column before where the two do not overlap.
                int from = top, to = bottom;
                // y grows downwards: after a column at pixels 10 to 20, one at 30 to 40 is drawn
                // from 20, so a steep signal stays connected.
                if (prev && top > prevBottom)
                    from = prevBottom;
                else if (prev && bottom < prevTop)
                    to = prevTop;
                prev = true;
                // The column's own extent is remembered, without the joining piece or the cut
                // below, so the next column joins to real data.
                prevTop = top;
                prevBottom = bottom;
                // Writing to the image memory has no clipping, so the limits are applied by hand;
                // a column wholly outside ends with from > to and draws nothing.
                from = std::max(from, pr.top());
                to = std::min(to, pr.bottom());
                for (int y = from; y <= to; ++y)
                    reinterpret_cast<QRgb*>(bits + y * stride)[x] = colour;
            }
        }
        p.begin(&m_canvas);
    }
    p.setClipRect(pr);
    for (size_t k = 0; k < shown.size(); ++k) {
        p.setPen(QPen(SeriesColour(shown[k]), 0));
        if (!points.empty()) {
            QPolygonF line;
            // Draws the run gathered since the last gap. A lone value between two gaps has no line
            // to show it, so it becomes a dot.
            auto flush = [&] {
                if (line.size() == 1)
                    p.drawPoint(line[0]);
                else if (line.size() > 1)
                    p.drawPolyline(line);
                line.clear();
            };
            for (const QPointF& pt : points[k]) {
                if (std::isnan(pt.y())) {
                    flush();
                    continue;
                }
                line << QPointF(std::round(px(pt.x())), std::round(py(pt.y())));
            }
            flush();
        }
    }
    // The -1 set when the mouse leaves lies left of the plot, so no line is drawn then.
    if (m_cursorPx >= pr.left() && m_cursorPx <= pr.right()) {
        p.setPen(QPen(QColor(0x60, 0x60, 0x60), 0, Qt::DashLine));
        p.drawLine(m_cursorPx, pr.top(), m_cursorPx, pr.bottom());
    }
    p.end();
    QPainter(this).drawImage(0, 0, m_canvas);
}

QString PlotView::readingAt(int px) const
{
    const QRect pr = plotRect();
    return m_session->read([&](const PointStore& s, const ParseCounts&) {
        if (s.empty())
            return QString();
        double x0, x1;
        currentRange(s, &x0, &x1);
        const double x = x0 + double(px - pr.left()) / std::max(pr.width(), 1) * (x1 - x0);
        qint64 row = 0;
        if (m_axis == XAxis::Sample) {
            row = qint64(std::llround(x));
        } else {
            row = s.rowAtTime(qint64(std::ceil(x)));
            // Steps back when the row before is nearer, or when x lies past the last row: with
            // rows at 100 and 200 us, x = 130 reads the one at 100. A tie stays with the later
            // row.
            if (row > s.firstRow() && (row == s.endRow() || x - double(s.time(row - 1)) < double(s.time(row)) - x))
                --row;
        }
        // Beside the data the first or last row is read; the store is known not to be empty here.
        row = std::clamp(row, s.firstRow(), s.endRow() - 1);
        QString text = QStringLiteral("第 %1 行  %2 秒").arg(row).arg(double(s.time(row)) / 1e6, 0, 'f', 3);
        for (int k = 0; k < s.seriesCount(); ++k) {
            const float v = s.value(k, row);
            if (seriesShown(k) && !std::isnan(v))
                text += QStringLiteral("  %1=%2").arg(s.seriesNames()[k]).arg(double(v), 0, 'g', 7);
        }
        return text;
    });
}

void PlotView::wheelEvent(QWheelEvent* e)
{
    const double steps = e->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    // A wheel notch is 120 units, so one notch forward scales by 0.8, two by 0.64, and one back by
    // 1.25.
    const double factor = std::pow(0.8, steps);
    if (e->modifiers() & Qt::ControlModifier) {
        // The y range about the value under the mouse, fixed from now on.
        const QRect pr = plotRect();
        const double at = m_yHi - (e->position().y() - pr.top()) / std::max(pr.height() - 1, 1) * (m_yHi - m_yLo);
        // Both ends move in proportion about the value: 0 to 10 around 2 with factor 0.8 becomes
        // 0.4 to 8.4, leaving 2 a fifth of the way up.
        setYRange(at - (at - m_yLo) * factor, at + (m_yHi - at) * factor);
    } else {
        zoomX(factor, int(e->position().x()));
    }
    e->accept();
}

void PlotView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragFrom = int(e->position().x());
    }
    setFocus(Qt::MouseFocusReason);
}

void PlotView::mouseMoveEvent(QMouseEvent* e)
{
    const int x = int(e->position().x());
    // A press without sideways movement must not pan, since panning stops the following. The start
    // point moves along, so each event pans only the distance newly covered.
    if (m_dragging && x != m_dragFrom) {
        panPixels(x - m_dragFrom);
        m_dragFrom = x;
    }
    m_cursorPx = x;
    emit cursorText(readingAt(x));
    update();
}

void PlotView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        m_dragging = false;
}

void PlotView::mouseDoubleClickEvent(QMouseEvent*) { showAll(); }

void PlotView::leaveEvent(QEvent*)
{
    m_cursorPx = -1;
    emit cursorText(QString());
    update();
}

void PlotView::keyPressEvent(QKeyEvent* e)
{
    const QRect pr = plotRect();
    const int centre = pr.left() + pr.width() / 2;
    switch (e->key()) {
    case Qt::Key_Space:
        setFollowing(!m_follow);
        break;
    case Qt::Key_Left:
        // Positive pixels move as a drag to the right does, so the left key goes a tenth of the
        // plot towards earlier data.
        panPixels(std::max(pr.width() / 10, 1));
        break;
    case Qt::Key_Right:
        panPixels(-std::max(pr.width() / 10, 1));
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomX(0.5, centre);
        break;
    case Qt::Key_Minus:
        zoomX(2.0, centre);
        break;
    case Qt::Key_Home:
        m_session->read([&](const PointStore& s, const ParseCounts&) {
            double lo, hi;
            dataExtent(s, &lo, &hi);
            // As in showAll(), the pause comes before the new edge; here the span is kept.
            pause(s);
            m_x0 = lo;
            return 0;
        });
        update();
        break;
    case Qt::Key_End:
        setFollowing(true);
        break;
    case Qt::Key_0:
        showAll();
        break;
    case Qt::Key_A:
        setAutoY(true);
        // setAutoY() sends no signal itself, so listeners are told here.
        emit yRangeChanged();
        break;
    default:
        QWidget::keyPressEvent(e);
        // Leaves without accepting, so that a key unknown here can go on to the parent widget.
        return;
    }
    e->accept();
}

} // namespace plot
