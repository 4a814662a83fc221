// The log area following its growing end: scrolls to the bottom move the
// view only while the user leaves it at the end. Once the user scrolls up
// to read, arrivals leave the view where it is and a marker at the bottom
// edge shows that more came; back at the end, the view follows again.
#include "logarea.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

namespace fw {

namespace {

// "New data": what the marker says.
const char16_t kMarkerText[] = u"有新数据";
// Pixels between the marker and the viewport's edges, and inside it.
constexpr int kMarkerInset = 2;
constexpr int kMarkerPad = 4;

} // namespace

void LogArea::scrollToBottom()
{
    // A view the user holds stays; grew() has shown that more came.
    if (!m_follow || m_dragging)
        return;
    // Also re-evaluated at the next refresh, so that text appended before
    // then is in view too.
    m_bottomPending = true;
    const qint64 top = maxTopRow();
    if (m_paintPending) {
        // The repaint already asked for shows the new rows too, and what
        // it will show moves with the view.
        if (top != m_topRow) {
            const qint64 oldTop = m_topRow;
            m_topRow = top;
            setMoreArrived(false);
            moveView(oldTop);
            syncScrollBarSoon();
        }
        return;
    }
    // Moved and painted at the next refresh, which keeps to its pace: a
    // flood of arrivals must not repaint at each one, and the rows already
    // shown move there instead of being painted again.
    if (top != m_topRow)
        scheduleRefresh();
}

void LogArea::userMovedView()
{
    m_follow = m_topRow >= maxTopRow();
    if (m_follow)
        setMoreArrived(false);
}

void LogArea::followEnd()
{
    m_follow = true;
    setTopRow(maxTopRow());
    setMoreArrived(false);
}

void LogArea::setMoreArrived(bool on)
{
    if (on == m_moreArrived)
        return;
    m_moreArrived = on;
    viewport()->update(markerRect());
}

QRect LogArea::moreArrivedMarker() const { return m_moreArrived ? markerRect() : QRect(); }

QRect LogArea::markerRect() const
{
    const QFontMetrics fm(font());
    const int h = fm.height() + 2 * kMarkerInset;
    const int w = kMarkerPad + h / 2 + kMarkerPad + fm.horizontalAdvance(QString::fromUtf16(kMarkerText)) + kMarkerPad;
    const QWidget* vp = viewport();
    QRect r(vp->width() - w - kMarkerInset, vp->height() - h - kMarkerInset, w, h);
    return r & vp->rect();
}

// Drawn over the bottom edge's rows without moving them: whatever it
// covers shows when the view moves on a row, and at the end it is gone.
void LogArea::paintMarker(QPainter& p, const QPalette& pal, QPalette::ColorGroup group)
{
    const QRect r = markerRect();
    if (r.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.brush(group, QPalette::Highlight));
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    const QColor fg = pal.color(group, QPalette::HighlightedText);
    // A downward arrow, then the words.
    const qreal a = r.height() / 2.0;
    const qreal x = r.left() + kMarkerPad;
    const qreal y = r.top() + (r.height() - a / 2) / 2;
    QPainterPath arrow;
    arrow.moveTo(x, y);
    arrow.lineTo(x + a, y);
    arrow.lineTo(x + a / 2, y + a / 2);
    arrow.closeSubpath();
    p.fillPath(arrow, fg);
    p.setFont(font());
    p.setPen(fg);
    const QRect textRect = r.adjusted(kMarkerPad + int(a) + kMarkerPad, 0, -kMarkerPad, 0);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, QString::fromUtf16(kMarkerText));
    p.restore();
}

void LogArea::wheelEvent(QWheelEvent* e)
{
    // The bar may lag behind a view that follows (syncScrollBarSoon): a
    // turn of the wheel counts from where the view stands.
    syncScrollBar();
    QAbstractScrollArea::wheelEvent(e);
}

bool LogArea::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == verticalScrollBar() && e->type() == QEvent::MouseButtonPress)
        syncScrollBar();
    return QAbstractScrollArea::eventFilter(watched, e);
}

} // namespace fw
