// The read-only log area: holds an ever-growing text (received data) at
// about one byte per code unit, wraps it at word boundaries, paints only
// what is visible, and keeps appends proportional to the appended text.
#pragma once

#include "arrivals.h"
#include "glyphcache.h"
#include "glyphtiles.h"
#include "logareamarks.h"
#include "logtext.h"
#include "textcontrol.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFont>
#include <QTimer>
#include <QPointF>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class QMenu;

namespace fw {

class TextSearch;

class LogArea : public QAbstractScrollArea, public TextControl {
    Q_OBJECT
public:
    explicit LogArea(QWidget* parent = nullptr);
    ~LogArea() override;

    // TextControl
    QWidget* widget() override { return this; }
    QString text() const override;
    qsizetype textLength() const override { return qsizetype(m_text.size()); }
    void setText(QStringView s) override;
    void appendText(QStringView s) override;
    // The area shows the caller's storage itself: no copy of the text.
    SharedText sharedText() const override { return m_text.shared(); }
    void setShared(const SharedText& s) override;
    void appendShared(const SharedText& s) override;
    bool showsText(const SharedText& s) override { return m_text.adopt(s); }
    void setSelection(qsizetype start, qsizetype end) override;
    void scrollCaretIntoView() override;
    void scrollToBottom() override;
    void copySelection() override;
    bool isReadOnly() const override { return true; }
    void setViewOption(ViewOption option, bool on) override;
    bool viewOption(ViewOption option) const override { return m_viewOptions & (1u << unsigned(option)); }
    QString stampedText(qsizetype from, qsizetype to) const override;
    void addMark(const QString& label) override;

    // The text and the selection.
    const LogText& model() const { return m_text; }
    QString textRange(qint64 from, qint64 to) const { return m_text.mid(from, to); }
    qint64 caretPosition() const { return m_caret; }
    qint64 anchorPosition() const { return m_anchor; }
    qint64 selectionStart() const { return qMin(m_anchor, m_caret); }
    qint64 selectionEnd() const { return qMax(m_anchor, m_caret); }
    bool hasSelection() const { return m_anchor != m_caret; }
    QString selectedText() const { return m_text.mid(selectionStart(), selectionEnd()); }
    // The selection with each line's time of arrival, to the clipboard.
    void copySelectionStamped();
    // When the text arrived, and the marks of events in it.
    const Arrivals& arrivals() const { return m_arrivals; }
    const EventMarks& marks() const { return m_marks; }
    void selectAll() { setSelection(0, -1); }

    // The view: its place, the end it follows, its cells.
    // The view's first line: a row, or a mark's band where they show
    // (visualLines()); without bands the first row.
    qint64 firstVisibleRow() const { return m_topRow; }
    VisualLines visualLines() const;
    // Whether scrolls to the bottom move the view: not once the user has
    // moved it away from the end, until it is back there.
    bool followsEnd() const { return m_follow; }
    // Where the area shows that text arrived below a view held away from
    // the end (viewport coordinates); empty when it does not.
    QRect moreArrivedMarker() const;
    int visibleRows() const;     // whole rows the viewport shows
    int columns() const { return int(m_text.columns()); }
    qreal charWidth() const { return m_charWidth; }
    int rowHeight() const { return m_rowHeight; }
    const QFont& displayFont() const { return m_font; }
    // Viewport x of the left edge of the text's first column.
    int textLeft() const { return m_textLeft; }

    // Viewport coordinates of a code unit's cell (empty when not shown) and
    // the boundary nearest to a point.
    QRect characterRect(qint64 pos) const;
    qint64 positionAt(const QPoint& viewportPos) const;

    // Copy and Select All; the caller owns the menu.
    QMenu* createStandardContextMenu();

    // What a search found (logareahighlight.cpp). The matches of `search`
    // get a background of their own where they show (null: none).
    void setHighlight(std::shared_ptr<const TextSearch> search);
    const TextSearch* highlight() const { return m_highlight.get(); }
    static QColor matchColor();
    // Selects [start, end) and brings it into view; the view then holds
    // there while text arrives, until the user scrolls to the end or
    // releaseMatch() follows the end again.
    void showMatch(qint64 start, qint64 end);
    void releaseMatch();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // ---- text in, refresh and the view's place (logarea.cpp) ----
    // After the text was replaced / grew: view, refresh, assistive tools
    // and the change callback.
    void replaced(const QString& old);
    void grew(qint64 oldSize, qint64 changedRow, qint64 endCol);
    // The column after the last unit `row` shows.
    qint64 endColumn(qint64 row) const;
    void scheduleRefresh();
    void refresh();
    void moveView(qint64 oldTop);
    void syncScrollBar();
    void syncScrollBarSoon();
    qint64 maxTopRow() const;
    void setTopRow(qint64 row);
    void ensureVisible(qint64 pos);
    qint64 rowOfPos(qint64 pos, qint64* col = nullptr) const;
    qint64 posAtRowCol(qint64 row, qint64 col) const;

    // ---- font and wrapping (logarea.cpp) ----
    void updateFont();
    void updateColumns();
    // After a new layout was asked for: the rest in slices while one is pending.
    void wrapLater(bool pending);
    void continueWrap();
    // The view keeps its first shown unit (or the end) over a new layout.
    void relayout(const std::function<void()>& change);

    // ---- following the end, and the marker of text that came below a
    // view held away from it (logareafollow.cpp) ----
    // After the user moved the view: it follows the end again when it
    // stands there, and holds where it is otherwise.
    void userMovedView();
    void followEnd();
    void setMoreArrived(bool on);
    QRect markerRect() const;
    void paintMarker(QPainter& p, const QPalette& pal, QPalette::ColorGroup group);

    // ---- rows painted from glyph tiles (logareatiles.cpp) ----
    // Where a paint copies glyphs from tiles: the painter's image, the
    // offset of the area there, the part to paint in its pixels, and how
    // many rows of pixels the row painted last reaches into the next one
    // (-1: not known, so the next row is blended).
    struct TilePass {
        QImage* image = nullptr;
        QPoint offset;
        QRect clip;
        int spillBelow = 0;
    };
    struct PlacedGlyph {
        quint32 glyph;
        int x;      // the cell's first pixel column in the image
        qreal at;   // its place in the area
        const GlyphTiles::Tile* tile;
        bool blend;
    };
    TilePass tilePass(QPainter& p, const QPalette& pal, QPalette::ColorGroup group);
    bool paintRowTiled(QPainter& p, const LogText::Row& r, int y, qint64 selStart, qint64 selEnd,
                       const QColor& textColor, TilePass& pass);

    // ---- colour sequences (logareacolour.cpp) ----
    // The colours of a row painted the ordinary way, sequence by sequence.
    class RowColours;
    void showColours(bool on);
    // Whether a row shows in the default colours throughout.
    bool colourFree(const LogText::Row& r) const;
    // The column from which the open end's row may change with an append.
    qint64 openEndColumn(qint64 row) const;

    // ---- painting the ordinary way (logarea.cpp) ----
    void paintRows(QPainter& p, const QRect& area, const QPalette& pal, QPalette::ColorGroup group,
                   const TilePass& tiles);
    void paintRow(QPainter& p, const LogText::Row& r, int y, qint64 selStart, qint64 selEnd,
                  const QPalette& pal, QPalette::ColorGroup group);
    void drawRun(QPainter& p, const QString& run, qint64 col, int baseline);
    void drawRunGlyphs(QPainter& p);
    void paintCode(QPainter& p, const QRectF& cell, char16_t code, const QColor& fg, const QColor& bg);

    // ---- the highlight of matches (logareahighlight.cpp) ----
    // Finds the matches that show in the rows from `first` on, `count` of them.
    void findHighlights(const LogText::Row& first, int count);
    // Whether r shows a match; then the next row's tiles cannot trust it.
    bool rowHighlighted(const LogText::Row& r, TilePass& pass) const;
    void paintHighlights(QPainter& p, const LogText::Row& r, int y);
    // After growing from oldSize: repaints from where a match may end now.
    void highlightGrew(qint64 oldSize);

    // ---- keys, mouse and the selection (logareainput.cpp) ----
    void moveCaret(qint64 pos, bool keepAnchor);
    qint64 prevBoundary(qint64 pos) const;
    qint64 nextBoundary(qint64 pos) const;
    qint64 wordStart(qint64 pos) const;
    qint64 wordEnd(qint64 pos) const;
    void selectWordAt(qint64 pos);
    void autoScroll();
    void notifyAccessibleSelection();

    // ---- time of arrival (logareagutter.cpp) ----
    int gutterWidth() const;   // 0 while it is off
    // Stamps the growth from oldSize on; true when it starts a burst.
    bool stampGrowth(qint64 oldSize);
    // The gutter of a row and the ticks of its bursts; true when a tick
    // was drawn over the text.
    bool paintStamps(QPainter& p, const LogText::Row& r, int y, const QPalette& pal, QPalette::ColorGroup group);

    // ---- event marks (logareamarks.cpp) ----
    qint64 visualOfRow(qint64 row) const;
    qint64 rowOfVisual(qint64 v, qint64* band = nullptr) const;
    void remapLines(const std::function<void()>& change);
    void paintBand(QPainter& p, qint64 mark, int y, const QPalette& pal, QPalette::ColorGroup group);
    bool paintMarkBars(QPainter& p, const VisualLines& lines, qint64 mark, const LogText::Row& r, int y,
                       const QPalette& pal, QPalette::ColorGroup group);

    // ---- assistive tools (logaccessible.cpp) ----
    // Tells assistive tools of the text appended since the last refresh,
    // at most about `most` units of it now and the rest in the next turns.
    void announceAppended(qint64 most = std::numeric_limits<qint64>::max());

    // The text and its rows.
    LogText m_text;
    unsigned m_viewOptions = 0;     // bits of ViewOption
    int m_textLeft = 0;             // the margin and what is drawn left of the text
    Arrivals m_arrivals;            // when the text arrived
    EventMarks m_marks;             // events marked in it
    QTimer m_wrapTimer;             // lays out a new width of a big text in slices
    std::shared_ptr<const TextSearch> m_highlight;  // what a search looks for
    std::vector<qint64> m_shownMatches;             // its starts in the rows painted

    // The face and its cells.
    QFont m_font;
    QFont m_smallFont;   // hex digits of codes without a glyph
    qreal m_charWidth = 8;
    int m_rowHeight = 16;
    int m_ascent = 12;
    bool m_picturesInFont = false;      // control pictures in the face, at its pitch
    bool m_picturesAvailable = false;   // in some face at least

    // Glyph runs and tiles.
    FixedPitchGlyphs m_glyphs;          // runs drawn without shaping them again
    std::vector<quint32> m_runGlyphs;   // a run's glyphs and places, kept between paints
    std::vector<QPointF> m_runPositions;
    GlyphTiles m_tiles;                 // glyphs blended once, copied where alone
    std::vector<PlacedGlyph> m_placed;  // a tiled row's glyphs, kept between paints

    // The view's place and its refresh.
    qint64 m_topRow = 0;
    bool m_syncing = false;
    qint64 m_dirtyRow = 0;          // rows from here on changed since the refresh,
    qint64 m_dirtyCol = 0;          // the first of them from this column on
    bool m_dirty = false;
    bool m_paintPending = false;    // a repaint was asked for and has not run yet
    QTimer m_refreshTimer;
    QElapsedTimer m_clock;
    qint64 m_lastRefresh = 0;       // ms on m_clock
    qint64 m_lastGrowth = 0;
    qint64 m_sizeAtRefresh = 0;     // the text's size then
    int m_streak = 0;               // growths in a row, each soon after the one before
    QTimer m_barTimer;
    QElapsedTimer m_sinceBarSync;

    // Following the end.
    bool m_bottomPending = false;   // scroll to the bottom at the next refresh
    bool m_follow = true;           // scrolls to the bottom move the view
    bool m_moreArrived = false;     // text came below a view held away from the end

    // Assistive tools.
    qint64 m_unannounced = -1;      // appended from here on, not yet told to assistive tools
    QTimer m_announceTimer;         // tells the rest of a big append, a slice a turn

    // The selection, keys and the mouse.
    qint64 m_anchor = 0;
    qint64 m_caret = 0;
    qint64 m_wantedCol = -1;        // column kept over up/down moves
    bool m_dragging = false;
    QPoint m_dragPos;
    QTimer m_autoScrollTimer;
};

} // namespace fw
