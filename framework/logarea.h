// The read-only log area: holds an ever-growing text (received data) at
// about one byte per code unit, lays out and paints only what is visible,
// and keeps appends proportional to the appended text.
#pragma once

#include "textcontrol.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFont>
#include <QTimer>
#include <memory>
#include <vector>

class QMenu;

namespace fw {

// The text of a log area and its line and row model. Code units are kept
// in chunks of 64 Ki units, one byte each while they fit Latin-1 and two
// bytes in a chunk that got a wider unit. Lines break at CR LF, at a lone
// LF and at a lone CR; each line start costs two bytes. Lines wrap at a
// fixed number of columns (fixed-pitch display; a tab advances to the next
// multiple of 8 columns of its line).
class LogText {
public:
    static constexpr int kChunkBits = 16;
    static constexpr qint64 kChunkSize = qint64(1) << kChunkBits;
    static constexpr qint64 kChunkMask = kChunkSize - 1;

    struct Line {
        qint64 index = 0;   // logical line number
        qint64 start = 0;   // first code unit
        qint64 end = 0;     // where the line break (or the text) begins
        qint64 next = -1;   // start of the next line, -1 for the last one
        int entry = 0;      // where its start is recorded
        int local = 0;
    };
    struct RowPos {
        Line line;
        qint64 row = 0;     // visual row within the line
    };

    LogText();
    ~LogText();
    LogText(const LogText&) = delete;
    LogText& operator=(const LogText&) = delete;

    void clear();
    void append(QStringView s);

    qint64 size() const { return m_size; }
    char16_t at(qint64 pos) const;
    // Code units [from, to) appended to out.
    void copy(qint64 from, qint64 to, QString& out) const;
    QString mid(qint64 from, qint64 to) const;
    // Bytes held for the text and the line index (not counting slack of the
    // small bookkeeping vectors).
    qint64 memoryUse() const;

    qint64 lineCount() const;
    Line line(qint64 index) const;
    Line lineAt(qint64 pos) const;   // the line whose [start, next) holds pos
    bool nextLine(Line& l) const;
    bool prevLine(Line& l) const;

    void setColumns(qint64 columns);
    qint64 columns() const { return m_columns; }
    qint64 rowCount() const { return m_totalRows; }
    // First row of the last line: rows before it never change by appending.
    qint64 lastLineFirstRow() const { return m_totalRows - m_lastRows; }
    qint64 widthOf(const Line& l) const { return colAt(l, l.end); }
    qint64 rowsOf(const Line& l) const { return rowsFor(widthOf(l)); }
    qint64 rowsFor(qint64 width) const
    {
        return width <= m_columns ? 1 : (width + m_columns - 1) / m_columns;
    }
    // Display column of the boundary before pos (start <= pos <= end).
    qint64 colAt(const Line& l, qint64 pos) const;
    // First boundary at or after col (col >= 0), at most l.end.
    qint64 posAtCol(const Line& l, qint64 col) const;
    RowPos rowAt(qint64 row) const;   // 0 <= row < rowCount()
    qint64 firstRowOf(const Line& l) const;

private:
    struct Chunk;
    struct Entry;

    void pushStart(qint64 pos);
    void popStart();
    void finishLastLine();
    void fillLine(Line& l, int entry, int local) const;
    qint64 recomputeRows(const Entry& e, int entryIndex) const;
    Chunk& chunkFor(qint64 pos);
    template <typename T>
    qint64 store(T* dst, const char16_t* src, qint64 n, qint64 pos, Chunk& ch);
    void widen(Chunk& ch, qint64 used);
    int entryOfChunk(qint64 chunk) const;

    std::vector<Chunk> m_chunks;
    std::vector<Entry> m_entries;
    qint64 m_size = 0;
    qint64 m_columns = 80;
    qint64 m_totalRows = 1;
    qint64 m_curCol = 0;       // width of the last line so far
    qint64 m_lastRows = 1;     // rows counted for the last line
    char16_t m_prev = 0;       // last unit appended
};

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
    void setSelection(qsizetype start, qsizetype end) override;
    void scrollCaretIntoView() override;
    void scrollToBottom() override;
    void copySelection() override;
    bool isReadOnly() const override { return true; }

    const LogText& model() const { return m_text; }
    QString textRange(qint64 from, qint64 to) const { return m_text.mid(from, to); }
    qint64 caretPosition() const { return m_caret; }
    qint64 anchorPosition() const { return m_anchor; }
    qint64 selectionStart() const { return qMin(m_anchor, m_caret); }
    qint64 selectionEnd() const { return qMax(m_anchor, m_caret); }
    bool hasSelection() const { return m_anchor != m_caret; }
    QString selectedText() const { return m_text.mid(selectionStart(), selectionEnd()); }
    void selectAll() { setSelection(0, -1); }

    qint64 firstVisibleRow() const { return m_topRow; }
    int visibleRows() const;     // whole rows the viewport shows
    int columns() const { return int(m_text.columns()); }
    qreal charWidth() const { return m_charWidth; }
    int rowHeight() const { return m_rowHeight; }
    const QFont& displayFont() const { return m_font; }

    // Viewport coordinates of a code unit's cell (empty when not shown) and
    // the boundary nearest to a point.
    QRect characterRect(qint64 pos) const;
    qint64 positionAt(const QPoint& viewportPos) const;

    // Copy and Select All; the caller owns the menu.
    QMenu* createStandardContextMenu();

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

private:
    void updateFont();
    void updateColumns();
    void scheduleRefresh();
    void refresh();
    void syncScrollBar();
    void syncScrollBarSoon();
    qint64 maxTopRow() const;
    void setTopRow(qint64 row);
    void moveCaret(qint64 pos, bool keepAnchor);
    void ensureVisible(qint64 pos);
    qint64 rowOfPos(qint64 pos, qint64* col = nullptr) const;
    qint64 posAtRowCol(qint64 row, qint64 col) const;
    qint64 prevBoundary(qint64 pos) const;
    qint64 nextBoundary(qint64 pos) const;
    qint64 wordStart(qint64 pos) const;
    qint64 wordEnd(qint64 pos) const;
    void selectWordAt(qint64 pos);
    void autoScroll();
    // Paints row `row` of line l from pos (at column col); leaves both where
    // the next row of the line begins.
    void paintRow(QPainter& p, const LogText::Line& l, qint64 row, int y, qint64& pos, qint64& col,
                  qint64 selStart, qint64 selEnd, const QPalette& pal, QPalette::ColorGroup group);
    void paintCode(QPainter& p, const QRectF& cell, char16_t code, const QColor& fg, const QColor& bg);
    void notifyAccessibleSelection();

    LogText m_text;
    QFont m_font;
    QFont m_smallFont;   // hex digits of codes without a glyph
    qreal m_charWidth = 8;
    int m_rowHeight = 16;
    int m_ascent = 12;
    bool m_picturesInFont = false;      // control pictures in the face, at its pitch
    bool m_picturesAvailable = false;   // in some face at least

    qint64 m_topRow = 0;
    bool m_bottomPending = false;   // scroll to the bottom at the next refresh
    bool m_syncing = false;
    qint64 m_dirtyRow = 0;          // rows from here on changed since the refresh
    bool m_dirty = false;
    bool m_paintPending = false;    // a repaint was asked for and has not run yet
    QTimer m_refreshTimer;
    QElapsedTimer m_sinceRefresh;
    QTimer m_barTimer;
    QElapsedTimer m_sinceBarSync;

    qint64 m_anchor = 0;
    qint64 m_caret = 0;
    qint64 m_wantedCol = -1;        // column kept over up/down moves
    bool m_dragging = false;
    QPoint m_dragPos;
    QTimer m_autoScrollTimer;
};

} // namespace fw
