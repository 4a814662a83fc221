// The log area's widget: text in, refresh and scrolling, geometry and
// painting. Keys and the mouse are in logareainput.cpp, assistive tools'
// view in logaccessible.cpp.
#include "logarea.h"
#include "logareacolour.h"
#include "logareaimpl.h"
#include "logtextimpl.h"
#include "viewhooks.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QClipboard>
#include <QPainter>
#include <QPaintEvent>
#include <QRegion>
#include <QRawFont>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <cmath>

namespace fw {

namespace {

// A change after a quiet spell shows at once, and a refresh follows
// another no sooner than kRefreshMs. While a stream of text lasts (each of
// the last kStreamAfter growths came sooner than kQuietMs after the one
// before, and a row's worth or more came since the last refresh), the area
// shows it at a steady pace instead: with the first growth once kStreamMs
// have passed since the last refresh, so that a paint carries several
// arrivals and needs no wake-up of its own; a timer shows the last one
// kStreamLatestMs after the last refresh when no growth follows. Single
// bytes (an echo, a prompt) keep out of that pace however quickly they come.
constexpr int kRefreshMs = 15;
constexpr int kQuietMs = 50;
constexpr int kStreamAfter = 3;
constexpr int kStreamMs = 33;
constexpr int kStreamLatestMs = 50;
// While the view follows the growing end or stays where the user holds
// it, the scroll bar (whose slider hardly moves) catches up with the
// first refresh once this much time passed, instead of with every
// refresh; when no refresh comes, a timer brings it up to date
// kBarLatestMs after its last catch-up.
constexpr int kBarFollowMs = 500;
constexpr int kBarLatestMs = 600;
// A new width of a big text is laid out in slices this long, one per
// turn of the event loop.
constexpr int kWrapSliceMs = 8;

// Where the bar's slider stands with the given range and value.
QRect SliderRect(const QScrollBar* sb, int maximum, int pageStep, int value)
{
    QStyleOptionSlider opt;
    opt.initFrom(sb);
    opt.subControls = QStyle::SC_All;
    opt.orientation = sb->orientation();
    opt.minimum = sb->minimum();
    opt.maximum = maximum;
    opt.sliderPosition = value;
    opt.sliderValue = value;
    opt.singleStep = sb->singleStep();
    opt.pageStep = pageStep;
    opt.upsideDown = sb->invertedAppearance();
    return sb->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, sb);
}

} // namespace

// ---- the widget ------------------------------------------------------------

LogArea::LogArea(QWidget* parent) : QAbstractScrollArea(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(LogAreaAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    m_textLeft = kMargin;
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    // Painted whole by paintEvent, in the colour group of the moment.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);
    // A press on the bar starts from where the view stands (see eventFilter).
    verticalScrollBar()->installEventFilter(this);

    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_refreshTimer, &QTimer::timeout, this, &LogArea::refresh);
    m_announceTimer.setSingleShot(true);
    m_announceTimer.setInterval(0);
    connect(&m_announceTimer, &QTimer::timeout, this, [this] { announceAppended(kAccessibleTellSlice); });
    m_barTimer.setSingleShot(true);
    connect(&m_barTimer, &QTimer::timeout, this, &LogArea::syncScrollBar);
    m_sinceBarSync.start();
    m_autoScrollTimer.setInterval(50);
    connect(&m_autoScrollTimer, &QTimer::timeout, this, &LogArea::autoScroll);
    m_wrapTimer.setInterval(0);
    connect(&m_wrapTimer, &QTimer::timeout, this, &LogArea::continueWrap);
    m_clock.start();
    m_lastRefresh = m_lastGrowth = -kStreamLatestMs;
    updateFont();
}

LogArea::~LogArea() = default;

void LogArea::setViewOption(ViewOption option, bool on)
{
    const unsigned bit = 1u << unsigned(option);
    if (bool(m_viewOptions & bit) == on)
        return;
    auto change = [&] { m_viewOptions = on ? m_viewOptions | bit : m_viewOptions & ~bit; };
    if (option == ViewOption::EventMarks) {
        remapLines(change);
        return;
    }
    change();
    if (option == ViewOption::ArrivalTimes) {
        // The gutter takes columns from the text: its rows are laid out again.
        m_textLeft = kMargin + gutterWidth();
        updateColumns();
    }
    if (option == ViewOption::ColourEscapes)
        showColours(on);
    viewport()->update();
}

QString LogArea::text() const { return m_text.mid(0, m_text.size()); }

void LogArea::setText(QStringView s) { setShared(SharedText(s)); }

void LogArea::setShared(const SharedText& s)
{
    // Past the value limit the event carries no text: tools read the text
    // through the interface in pieces.
    announceAppended();
    const QString old = AccessibleToolsListen() && m_text.size() <= kAccessibleValueLimit ? text() : QString();
    m_text.reset(s);
    // A new text is a new arrival; the old one's times and marks go with it.
    m_arrivals.clear();
    m_marks.clear();
    stampGrowth(0);
    replaced(old);
}

void LogArea::replaced(const QString& old)
{
    m_anchor = m_caret = 0;
    m_wantedCol = -1;
    m_topRow = 0;
    m_bottomPending = false;
    // A new text (a clear, as a rule) is followed from its start.
    m_follow = true;
    setMoreArrived(false);
    m_dirty = true;
    m_dirtyRow = 0;
    m_dirtyCol = 0;
    scheduleRefresh();
    if (AccessibleToolsListen()) {
        QAccessibleTextUpdateEvent ev(this, 0, old, m_text.size() <= kAccessibleValueLimit ? text() : QString());
        SendAccessibleEvent(&ev);
    }
    notifyTextChanged();
}

void LogArea::appendText(QStringView s)
{
    const qint64 oldSize = m_text.size();
    const qint64 changedRow = m_text.firstOpenRow();
    const qint64 endCol = openEndColumn(changedRow);
    m_text.append(s);
    grew(oldSize, changedRow, endCol);
}

void LogArea::appendShared(const SharedText& s)
{
    const qint64 oldSize = m_text.size();
    const qint64 changedRow = m_text.firstOpenRow();
    const qint64 endCol = openEndColumn(changedRow);
    if (m_text.share(s))
        grew(oldSize, changedRow, endCol);
    else
        setShared(s);
}

qint64 LogArea::endColumn(qint64 row) const
{
    if (row < 0 || row >= m_text.rowCount())
        return 0;
    const LogText::Row r = m_text.rowAt(row);
    return m_text.colInRow(r, r.end);
}

void LogArea::grew(qint64 oldSize, qint64 changedRow, qint64 endCol)
{
    if (m_text.size() > oldSize) {
        // A burst's time may show in the gutter of a row that had cells,
        // and a line that now wraps shows the ticks of its bursts.
        const bool burst = stampGrowth(oldSize);
        if (viewOption(ViewOption::ArrivalTimes) && (burst || !m_text.rowAt(changedRow).lastOfLine()))
            endCol = 0;
        const qint64 now = m_clock.elapsed();
        m_streak = now - m_lastGrowth < kQuietMs ? std::min(m_streak + 1, kStreamAfter) : 0;
        m_lastGrowth = now;
        // Appended to the last row, the row keeps its cells before its old
        // end, and before its new end when a word moved down from it.
        const qint64 col = endCol > 0 ? std::min(endCol, endColumn(changedRow)) : 0;
        if (!m_dirty || changedRow < m_dirtyRow) {
            m_dirtyRow = changedRow;
            m_dirtyCol = col;
        } else if (changedRow == m_dirtyRow) {
            m_dirtyCol = std::min(m_dirtyCol, col);
        }
        m_dirty = true;
        if (m_highlight)
            highlightGrew(oldSize);
        if (!m_follow || m_dragging)
            setMoreArrived(true);
        // Told at the next refresh, together with what follows until then.
        if (m_unannounced < 0)
            m_unannounced = oldSize;
        scheduleRefresh();
    }
    notifyTextChanged();
}

void LogArea::setSelection(qsizetype start, qsizetype end)
{
    const qint64 n = m_text.size();
    if (start < 0) {
        m_anchor = m_caret;
    } else {
        m_anchor = std::min<qint64>(start, n);
        m_caret = end < 0 ? n : std::min<qint64>(end, n);
    }
    m_wantedCol = -1;
    viewport()->update();
    notifyAccessibleSelection();
}

void LogArea::scrollCaretIntoView() { ensureVisible(m_caret); }

void LogArea::copySelection()
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

int LogArea::visibleRows() const { return std::max(1, viewport()->height() / m_rowHeight); }

qint64 LogArea::maxTopRow() const { return std::max<qint64>(0, visualLines().count() - visibleRows()); }

// ---- refresh and scrolling -------------------------------------------------

void LogArea::scheduleRefresh()
{
    const bool stream = m_streak >= kStreamAfter && m_text.size() - m_sizeAtRefresh >= m_text.columns();
    const qint64 since = m_clock.elapsed() - m_lastRefresh;
    if (since >= (stream ? kStreamMs : kRefreshMs)) {
        refresh();
        return;
    }
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start(int((stream ? kStreamLatestMs : kRefreshMs) - since));
}

// At the pace above: brings the scroll bar up to date and asks for a
// repaint when the changed rows are in view. The repaint itself is posted,
// so a scroll to the bottom queued behind an append is painted with it.
void LogArea::refresh()
{
    m_refreshTimer.stop();
    m_lastRefresh = m_clock.elapsed();
    m_sizeAtRefresh = m_text.size();
    announceAppended(kAccessibleTellSlice);
    const qint64 oldTop = m_topRow;
    if (m_bottomPending) {
        // A drag that began since holds the view under the pointer.
        if (m_follow && !m_dragging) {
            m_topRow = maxTopRow();
            setMoreArrived(false);
        }
        m_bottomPending = false;
    }
    m_topRow = std::clamp<qint64>(m_topRow, 0, maxTopRow());
    syncScrollBarSoon();
    moveView(oldTop);
    const int rows = visibleRows();
    const qint64 dirtyLine = m_dirty ? visualOfRow(m_dirtyRow) : 0;
    if (m_dirty && dirtyLine <= m_topRow + rows) {
        // Only what changed: the growing end, as a rule, from the first new
        // cell of its row on. The cell before is painted too, since glyphs
        // put antialiased pixels into the next cell either way.
        QWidget* vp = viewport();
        const int first = int(std::clamp<qint64>(dirtyLine - m_topRow, 0, rows));
        const qint64 col = dirtyLine >= m_topRow ? m_dirtyCol : 0;
        const int x = col > 1 ? int(std::floor(m_textLeft + qreal(col - 1) * m_charWidth)) : 0;
        QRegion region(QRect(0, (first + 1) * m_rowHeight, vp->width(), vp->height() - (first + 1) * m_rowHeight));
        region += QRect(x, first * m_rowHeight, vp->width() - x, m_rowHeight);
        vp->update(region);
        m_paintPending = vp->isVisible();
    }
    m_dirty = false;
}

// The view now starts at m_topRow instead of `oldTop`. Within a page, what
// is shown moves with it (a pending repaint too) and only the rows that
// came into view are painted: following a growing end repaints a row or
// two per refresh, not the whole view.
void LogArea::moveView(qint64 oldTop)
{
    const qint64 shift = m_topRow - oldTop;
    if (shift == 0)
        return;
    QWidget* vp = viewport();
    if (qAbs(shift) < visibleRows())
        vp->scroll(0, -int(shift) * m_rowHeight);
    else
        vp->update();
    m_paintPending = vp->isVisible();
}

void LogArea::syncScrollBarSoon()
{
    // Only while the bar shows the end already: a jump to the end shows at once.
    const QScrollBar* sb = verticalScrollBar();
    const qint64 since = m_sinceBarSync.elapsed();
    const qint64 maxTop = maxTopRow();
    const bool atEnd = m_topRow == maxTop && m_topRow > 0 && sb->value() == sb->maximum();
    // A view held above the end, its row shown by the bar already: the
    // slider shrinks as text comes, a pixel now and then, and a repaint of
    // the tall bar costs more than the rows that came. The range catches
    // up at once when the slider would look otherwise.
    const bool held = m_topRow < maxTop && maxTop <= INT_MAX && sb->maximum() > 0 && sb->maximum() <= maxTop
                      && sb->value() == m_topRow
                      && SliderRect(sb, int(maxTop), visibleRows(), sb->value())
                             == SliderRect(sb, sb->maximum(), sb->pageStep(), sb->value());
    if ((atEnd || held) && since < kBarFollowMs) {
        if (!m_barTimer.isActive())
            m_barTimer.start(int(kBarLatestMs - since));
        return;
    }
    syncScrollBar();
}

void LogArea::syncScrollBar()
{
    m_barTimer.stop();
    m_sinceBarSync.restart();
    QScrollBar* sb = verticalScrollBar();
    const qint64 maxTop = maxTopRow();
    // Past the range of an int the bar moves in proportion.
    const int barMax = int(std::min<qint64>(maxTop, INT_MAX));
    const int value = maxTop <= INT_MAX ? int(m_topRow)
                                        : int(double(m_topRow) * double(INT_MAX) / double(maxTop));
    m_syncing = true;
    sb->setRange(0, barMax);
    sb->setPageStep(visibleRows());
    sb->setValue(value);
    m_syncing = false;
}

void LogArea::scrollContentsBy(int, int)
{
    if (m_syncing)
        return;
    const QScrollBar* sb = verticalScrollBar();
    const qint64 maxTop = maxTopRow();
    if (maxTop <= INT_MAX || sb->maximum() <= 0)
        m_topRow = sb->value();
    else
        m_topRow = qint64(double(sb->value()) * double(maxTop) / double(sb->maximum()));
    // The bar's bottom is the end, also while its range catches up with the text.
    if (sb->maximum() > 0 && sb->value() == sb->maximum())
        m_topRow = maxTop;
    m_bottomPending = false;
    userMovedView();
    viewport()->update();
}

void LogArea::setTopRow(qint64 row)
{
    m_bottomPending = false;
    row = std::clamp<qint64>(row, 0, maxTopRow());
    if (row == m_topRow)
        return;
    m_topRow = row;
    userMovedView();
    syncScrollBar();
    viewport()->update();
}

void LogArea::ensureVisible(qint64 pos)
{
    const qint64 row = visualOfRow(rowOfPos(pos));
    if (row < m_topRow)
        setTopRow(row);
    else if (row >= m_topRow + visibleRows())
        setTopRow(row - visibleRows() + 1);
}

// ---- geometry --------------------------------------------------------------

namespace {

// The platform's fixed face, or where it has none that is fixed (Wine
// without the Windows fonts answers with a proportional one, whose glyphs
// do not keep the columns) the first fixed face of the usual ones found.
QFont FixedFace()
{
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (QFontInfo(system).fixedPitch())
        return system;
    for (const char* family : {"Consolas", "Courier New", "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono",
                               "Noto Mono", "FreeMono"}) {
        QFont f(QString::fromLatin1(family));
        f.setStyleHint(QFont::TypeWriter);
        const QFontInfo info(f);
        if (info.fixedPitch() && info.family().compare(QLatin1String(family), Qt::CaseInsensitive) == 0)
            return f;
    }
    return system;
}

} // namespace

void LogArea::updateFont()
{
    // The layer gives the size; the face is the platform's fixed one, so
    // that columns (hex dumps) line up and wrapping is arithmetic.
    QFont f = FixedFace();
    const QFont given = font();
    if (given.pixelSize() > 0)
        f.setPixelSize(given.pixelSize());
    else if (given.pointSizeF() > 0)
        f.setPointSizeF(given.pointSizeF());
    f.setKerning(false);
    f.setStyleStrategy(QFont::PreferNoShaping);
    m_font = f;

    const QFontMetricsF fm(f);
    m_charWidth = std::max<qreal>(1, fm.horizontalAdvance(QLatin1Char('0')));
    m_rowHeight = std::max(1, int(std::ceil(fm.lineSpacing())));
    m_ascent = int(std::ceil(fm.ascent()));
    // Control pictures join the runs of ordinary text only when the face
    // itself has them at the same pitch; otherwise each is drawn in its cell.
    // Without the pictures in any face, a code shows as its hex digits.
    const QRawFont raw = QRawFont::fromFont(f);
    m_picturesInFont = raw.isValid();
    m_picturesAvailable = true;
    for (char32_t c = 0x2400; c <= 0x2421; ++c) {
        if (c == 0x2420)
            continue;
        if (!fm.inFontUcs4(c))
            m_picturesAvailable = m_picturesInFont = false;
        if (!raw.supportsCharacter(c)
            || std::abs(fm.horizontalAdvance(QString(QChar(char16_t(c)))) - m_charWidth) > 0.01)
            m_picturesInFont = false;
    }
    m_smallFont = f;
    m_smallFont.setPixelSize(std::max(5, (m_rowHeight - 2) / 2));
    m_textLeft = kMargin + gutterWidth();
    updateColumns();
    viewport()->update();
}

void LogArea::updateColumns()
{
    const int w = viewport()->width() - m_textLeft - kMargin;
    const qint64 cols = std::max<qint64>(1, qint64(std::floor(w / m_charWidth)));
    bool inPlace = true;
    relayout([&] { inPlace = m_text.setColumns(cols); });
    wrapLater(!inPlace);
}

void LogArea::wrapLater(bool pending)
{
    // A big text is laid out again between events; the old rows show until then.
    if (!pending)
        m_wrapTimer.stop();
    else if (!m_wrapTimer.isActive())
        m_wrapTimer.start();
}

void LogArea::continueWrap()
{
    relayout([this] {
        if (!m_text.continueWrap(kWrapSliceMs))
            return;
        m_wrapTimer.stop();
    });
}

void LogArea::relayout(const std::function<void()>& change)
{
    const bool atBottom = m_bottomPending || m_topRow >= maxTopRow();
    const qint64 oldCols = m_text.columns();
    const bool oldHide = m_text.hidesSgr();
    const qint64 topPos = m_text.rowAt(rowOfVisual(m_topRow)).start;
    change();
    if (m_text.columns() != oldCols || m_text.hidesSgr() != oldHide) {
        m_topRow = visualOfRow(m_text.rowOf(topPos).index);
        if (atBottom && m_topRow > 0)
            m_topRow = maxTopRow();
        m_topRow = std::clamp<qint64>(m_topRow, 0, maxTopRow());
        viewport()->update();
    }
    // A view held away from the end that now shows it follows it again.
    if (!m_follow && m_topRow >= maxTopRow())
        userMovedView();
    syncScrollBar();
}

void LogArea::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    updateColumns();
}

void LogArea::changeEvent(QEvent* e)
{
    QAbstractScrollArea::changeEvent(e);
    switch (e->type()) {
    case QEvent::FontChange:
        updateFont();
        break;
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
    case QEvent::ActivationChange:
        viewport()->update();
        break;
    default:
        break;
    }
}

qint64 LogArea::rowOfPos(qint64 pos, qint64* colInRow) const
{
    const LogText::Row r = m_text.rowOf(pos);
    if (colInRow)
        *colInRow = m_text.colInRow(r, pos);
    return r.index;
}

qint64 LogArea::posAtRowCol(qint64 row, qint64 col) const
{
    return m_text.posInRow(m_text.rowAt(row), col);
}

QRect LogArea::characterRect(qint64 pos) const
{
    if (pos < 0 || pos > m_text.size())
        return QRect();
    qint64 col = 0;
    const qint64 row = visualOfRow(rowOfPos(pos, &col));
    if (row < m_topRow || row > m_topRow + visibleRows())
        return QRect();
    return QRect(m_textLeft + int(col * m_charWidth), int(row - m_topRow) * m_rowHeight,
                 int(std::ceil(m_charWidth)), m_rowHeight);
}

qint64 LogArea::positionAt(const QPoint& p) const
{
    const qint64 y = p.y();
    const qint64 rowOff = y >= 0 ? y / m_rowHeight : -((-y + m_rowHeight - 1) / m_rowHeight);
    const qint64 line = m_topRow + rowOff;
    if (line < 0)
        return 0;
    // A band stands for the start of the row below it.
    qint64 band = -1;
    const qint64 row = rowOfVisual(line, &band);
    if (row >= m_text.rowCount())
        return m_text.size();
    if (band >= 0)
        return m_text.rowAt(row).start;
    const qint64 b = std::clamp<qint64>(qRound((p.x() - m_textLeft) / m_charWidth), 0, m_text.columns());
    return posAtRowCol(row, b);
}

// ---- painting --------------------------------------------------------------

void LogArea::paintEvent(QPaintEvent* e)
{
    m_paintPending = false;
    QPainter p(viewport());
    const QPalette pal = palette();
    const QPalette::ColorGroup group = !isEnabled() ? QPalette::Disabled
                                       : isActiveWindow() ? QPalette::Active
                                                          : QPalette::Inactive;
    p.setFont(m_font);
    m_glyphs.update(p.font(), viewport()->logicalDpiY(), m_charWidth);
    // The growing end's region is two rectangles (its first row from the
    // first new cell on, the rows below): each is painted under a clip of
    // its own, since glyphs drawn under a clip of several rectangles cost
    // more than those they spare.
    const QRegion& region = e->region();
    TilePass tiles = region.rectCount() <= 2 ? tilePass(p, pal, group) : TilePass();
    if (region.rectCount() == 2) {
        for (const QRect& r : region) {
            p.setClipRect(r);
            p.fillRect(r, pal.brush(group, QPalette::Base));
            paintRows(p, r, pal, group, tiles);
        }
        p.setClipping(false);
    } else {
        p.fillRect(e->rect(), pal.brush(group, QPalette::Base));
        paintRows(p, e->rect(), pal, group, tiles);
    }

    if (hasFocus() && isEnabled()) {
        const QRect r = characterRect(m_caret);
        if (!r.isNull()) {
            p.fillRect(QRect(r.left(), r.top(), 1, r.height()), pal.brush(group, QPalette::Text));
        }
    }
    if (m_moreArrived)
        paintMarker(p, pal, group);
}

void LogArea::paintRows(QPainter& p, const QRect& area, const QPalette& pal, QPalette::ColorGroup group,
                        const TilePass& tiles)
{
    // From the row above too: descenders reach a pixel into the next row,
    // and the part of the area a paint fills must get them again.
    const int first = std::max(0, area.top() / m_rowHeight - 1);
    const int last = area.bottom() / m_rowHeight;
    const VisualLines lines = visualLines();
    const qint64 line = m_topRow + first;
    if (line >= lines.count())
        return;
    // The marks' bands among the rows: the next to draw, and the row it
    // stands above.
    qint64 mark = -1;
    const qint64 row = lines.rowAt(line, &mark);
    if (mark < 0)
        mark = line - row;
    qint64 markRow = mark < lines.shown() ? lines.bandRow(mark) : std::numeric_limits<qint64>::max();
    bool rowsLeft = row < m_text.rowCount();
    const bool stamps = viewOption(ViewOption::ArrivalTimes);
    const qint64 selS = selectionStart();
    const qint64 selE = selectionEnd();
    TilePass pass = tiles;
    if (pass.image)
        pass.clip = area.translated(pass.offset) & pass.image->rect();
    const QColor textColor = pal.color(group, QPalette::Text);
    LogText::Row r = m_text.rowAt(row);
    if (m_highlight)
        findHighlights(r, last - first + 1);
    for (int vr = first; vr <= last; ++vr) {
        if (!rowsLeft || markRow <= r.index) {
            if (mark >= lines.shown())
                break;
            paintBand(p, mark, vr * m_rowHeight, pal, group);
            pass.spillBelow = -1;
            markRow = ++mark < lines.shown() ? lines.bandRow(mark) : std::numeric_limits<qint64>::max();
            continue;
        }
        // A row with a match is painted the ordinary way, its background first.
        if (!pass.image || rowHighlighted(r, pass)
            || !paintRowTiled(p, r, vr * m_rowHeight, selS, selE, textColor, pass))
            paintRow(p, r, vr * m_rowHeight, selS, selE, pal, group);
        // What is drawn over the row's cells: the next row is blended.
        const bool ticked = stamps && paintStamps(p, r, vr * m_rowHeight, pal, group);
        const bool barred = markRow == r.index + 1 && paintMarkBars(p, lines, mark, r, vr * m_rowHeight, pal, group);
        if (ticked || barred)
            pass.spillBelow = -1;
        if (!m_text.nextRow(r))
            rowsLeft = false;
    }
}

void LogArea::paintRow(QPainter& p, const LogText::Row& row, int y, qint64 selS, qint64 selE,
                       const QPalette& pal, QPalette::ColorGroup group)
{
    const qint64 cols = m_text.columns();
    const qint64 colEnd = cols;
    const LogText::Line& l = row.line;
    qint64 pos = row.start;
    qint64 col = 0;
    RowColours colours(*this, row, pal, group);
    QColor textColor = colours.fg;
    const QColor hlColor = pal.color(group, QPalette::Highlight);
    const QColor hlTextColor = pal.color(group, QPalette::HighlightedText);
    const QColor baseColor = pal.color(group, QPalette::Base);
    const int baseline = y + m_ascent;
    auto xOf = [&](qint64 c) { return m_textLeft + qreal(c) * m_charWidth; };

    QString run;
    run.reserve(int(std::min<qint64>(cols, 1024)));
    qint64 runCol = 0;
    bool runSel = false;
    auto flush = [&] {
        if (run.isEmpty())
            return;
        if (runSel || colours.bg.isValid())
            p.fillRect(QRectF(xOf(runCol), y, run.size() * m_charWidth, m_rowHeight), runSel ? hlColor : colours.bg);
        p.setPen(runSel ? hlTextColor : textColor);
        drawRun(p, run, runCol, baseline);
        run.clear();
    };
    auto cell = [&](qint64 c, qint64 width) {
        return QRectF(xOf(c), y, qreal(width) * m_charWidth, m_rowHeight);
    };
    if (m_highlight)
        paintHighlights(p, row, y);

    while (pos < row.end) {
        const char16_t u = m_text.at(pos);
        if (const int hidden = u == 0x1B ? colours.hiddenAt(pos) : 0) {
            flush();
            textColor = colours.take(pos, hidden);
            pos += hidden;
            continue;
        }
        const bool sel = pos >= selS && pos < selE;
        const char16_t glyph = RunUnit(u, m_picturesInFont);   // 0: drawn on its own

        if (glyph) {
            if (run.isEmpty() || sel != runSel) {
                flush();
                runCol = col;
                runSel = sel;
            }
            run.append(QChar(glyph));
            ++col;
            ++pos;
            continue;
        }

        flush();
        if (u == u'\t') {
            const qint64 next = std::max(col + 1, std::min(TabStop(col), colEnd));
            if (sel || colours.bg.isValid())
                p.fillRect(cell(col, next - col), sel ? hlColor : colours.bg);
            col = next;
            ++pos;
            continue;
        }
        const QRectF r = cell(col, 1);
        if (sel || colours.bg.isValid())
            p.fillRect(r, sel ? hlColor : colours.bg);
        p.setPen(sel ? hlTextColor : textColor);
        const bool code = u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
        if (code && u < 0x80 && m_picturesAvailable) {
            p.drawText(r, Qt::AlignCenter, QString(QChar(char16_t(u == 0x7F ? 0x2421 : 0x2400 + u))));
        } else if (code) {
            paintCode(p, r, u, sel ? hlTextColor : textColor, sel ? hlColor : baseColor);
        } else if (QChar::isHighSurrogate(u) && pos + 1 < row.end
                   && QChar::isLowSurrogate(m_text.at(pos + 1))) {
            const QChar pair[2] = {QChar(u), QChar(m_text.at(pos + 1))};
            p.drawText(QPointF(r.left(), baseline), QString(pair, 2));
        } else {
            p.drawText(QPointF(r.left(), baseline), QString(QChar(u)));
        }
        ++col;
        ++pos;
    }
    flush();

    // A selected line break shows as one highlighted cell after the line.
    if (row.lastOfLine() && l.next >= 0 && selS < l.next && selE > l.end)
        p.fillRect(cell(std::min(col, colEnd), 1), hlColor);
}

// A run of units that take one cell each, from column `col`. Units whose
// glyph the face holds at the pitch are placed on it from the cached
// indexes; the others keep the text drawing (a fallback face), each stretch
// of them from its own cell.
void LogArea::drawRun(QPainter& p, const QString& run, qint64 col, int baseline)
{
    const qreal y = baseline;
    const bool cached = viewHooks.glyphRuns && m_glyphs.rawFont().isValid();
    m_runGlyphs.clear();
    m_runPositions.clear();
    qsizetype textFrom = -1;
    auto drawText = [&](qsizetype end) {
        if (textFrom < 0)
            return;
        p.drawText(QPointF(m_textLeft + qreal(col + textFrom) * m_charWidth, y),
                   textFrom == 0 && end == run.size() ? run : run.mid(textFrom, end - textFrom));
        textFrom = -1;
    };
    for (qsizetype i = 0; i < run.size(); ++i) {
        const quint32 g = cached ? m_glyphs.glyph(run[i].unicode()) : 0;
        if (!g) {
            if (textFrom < 0)
                textFrom = i;
            continue;
        }
        drawText(i);
        m_runGlyphs.push_back(g);
        m_runPositions.emplace_back(m_textLeft + qreal(col + i) * m_charWidth, y);
    }
    drawText(run.size());
    drawRunGlyphs(p);
}

// The glyphs gathered in m_runGlyphs at m_runPositions, in the pen's colour.
void LogArea::drawRunGlyphs(QPainter& p)
{
    if (m_runGlyphs.empty())
        return;
    QGlyphRun glyphs;
    glyphs.setRawFont(m_glyphs.rawFont());
    glyphs.setRawData(m_runGlyphs.data(), m_runPositions.data(), int(m_runGlyphs.size()));
    p.drawGlyphRun(QPointF(0, 0), glyphs);
}

// A code without a glyph: a small block in the text colour with its two hex
// digits one above the other, so that it keeps to one cell.
void LogArea::paintCode(QPainter& p, const QRectF& r, char16_t u, const QColor& fg, const QColor& bg)
{
    QColor block = fg;
    block.setAlphaF(0.8f);
    const QRectF box = r.adjusted(0.5, 1, -0.5, -1);
    p.fillRect(box, block);
    static const char digits[] = "0123456789ABCDEF";
    p.setFont(m_smallFont);
    p.setPen(bg);
    const QRectF top(box.left(), box.top(), box.width(), box.height() / 2);
    const QRectF bottom(box.left(), box.center().y(), box.width(), box.height() / 2);
    p.drawText(top, Qt::AlignCenter, QString(QLatin1Char(digits[(u >> 4) & 0xF])));
    p.drawText(bottom, Qt::AlignCenter, QString(QLatin1Char(digits[u & 0xF])));
    p.setFont(m_font);
}

TextControl* CreateLogArea(QWidget* parent)
{
    auto* area = new LogArea(parent);
    MarkTextControl(area, area);
    return area;
}

} // namespace fw
