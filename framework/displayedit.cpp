#include "displayedit.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOptionFrame>

#include <cmath>

namespace fw {

namespace {
// The edit's own inner margin on each side, and the caret's column after
// the text: a text wider than what is left scrolls its start out of view.
constexpr int kInnerMargin = 2;
constexpr int kCaret = 1;
// Fitted text takes one of the inner margin's pixels on each side.
constexpr int kFittedMargin = -1;
} // namespace

DisplayEdit::DisplayEdit(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DisplayEdit::flush);
    connect(this, &QLineEdit::textChanged, this, &DisplayEdit::fitText);
    m_sinceFlush.start();
}

void DisplayEdit::setDisplayText(const QString& text)
{
    m_text = text;
    m_pending = true;
    const qint64 since = m_sinceFlush.elapsed();
    if (since >= kInterval)
        flush();
    else if (!m_timer.isActive())
        m_timer.start(int(kLatest - since));
}

void DisplayEdit::flush()
{
    m_timer.stop();
    m_sinceFlush.restart();
    if (!m_pending)
        return;
    m_pending = false;
    if (text() != m_text)
        setText(m_text);
}

qreal DisplayEdit::roomFor(int margin) const
{
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this);
    return r.width() - 2 * margin - 2 * kInnerMargin - kCaret;
}

void DisplayEdit::fitText()
{
    if (m_fitting)
        return;
    m_fitting = true;
    const QString s = text();
    // The font the edit inherits; a fitted font is made from it.
    const QFont base = parentWidget() ? parentWidget()->font() : QFont();
    auto width = [&s](const QFont& f) { return std::ceil(QFontMetricsF(f).horizontalAdvance(s)); };

    bool fitted = false;
    bool elided = false;
    QFont use = base;
    if (width(base) > roomFor(0)) {
        fitted = true;
        const qreal room = roomFor(kFittedMargin);
        const int basePixels = base.pixelSize() > 0
            ? base.pixelSize() : int(std::lround(QFontInfo(base).pixelSize()));
        // Unhinted, so that a condensed text has fractional advances instead
        // of whole pixels per character, which fit far fewer.
        QFont f = base;
        f.setHintingPreference(QFont::PreferNoHinting);
        bool found = false;
        // The tallest size that fits at some stretch above the floor wins,
        // at the widest stretch that fits at that size.
        for (int px = basePixels; px >= kFloorPixels && !found; --px) {
            f.setPixelSize(px);
            f.setStretch(100);
            const qreal full = width(f);
            if (full <= 0)
                break;
            int stretch = std::min(100, int(100 * room / full));
            for (; stretch >= kFloorStretch; --stretch) {
                f.setStretch(stretch);
                if (width(f) <= room) {
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            f.setPixelSize(std::min(basePixels, kFloorPixels));
            f.setStretch(kFloorStretch);
            elided = true;
        }
        use = f;
    }
    if (fitted) {
        setTextMargins(kFittedMargin, 0, kFittedMargin, 0);
        setFont(use);
    } else if (m_fitted) {
        setTextMargins(0, 0, 0, 0);
        setFont(QFont());  // inherits again
    }
    m_fitted = fitted;
    m_elided = elided;
    setToolTip(elided ? s : QString());
    m_fitting = false;
    update();
}

void DisplayEdit::changeEvent(QEvent* e)
{
    QLineEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        fitText();
}

void DisplayEdit::resizeEvent(QResizeEvent* e)
{
    QLineEdit::resizeEvent(e);
    fitText();
}

void DisplayEdit::paintEvent(QPaintEvent* e)
{
    if (!m_elided) {
        QLineEdit::paintEvent(e);
        return;
    }
    // The edit would scroll its start out of view: the frame as the edit
    // draws it, the text cut at its end with an ellipsis.
    QPainter p(this);
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &p, this);
    const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this)
                        .adjusted(kInnerMargin + kFittedMargin, 0, -(kInnerMargin + kFittedMargin), 0);
    p.setClipRect(r);
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    p.drawText(r, int(Qt::AlignLeft | Qt::AlignVCenter),
               fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
}

} // namespace fw
