/*
 * Shows a read-only, fixed-pitch log that can grow very large and wraps by column count. LogText
 * holds the text in fixed-size chunks with an index of line starts, so positions, lines, columns
 * and visual rows convert into each other without a scan of the whole text. LogArea keeps a top
 * row, a caret and an anchor over that model; an append marks the first changed row, and
 * rate-limited refreshes then ask for a repaint. Row numbers hold for one column count, so
 * setColumns makes earlier ones void. An accessibility adapter offers the same positions to
 * assistive tools.
 */
#include "logarea.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QRawFont>
#include <QScrollBar>
#include <QVariant>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace fw {

// ---- text model ------------------------------------------------------------

struct LogText::Chunk {
    // Once a chunk is set up, one of the two buffers is in use. It starts as Latin-1 and is
    // converted whole when the first unit above 0xFF arrives, so a test for narrow tells a reader
    // which buffer to use.
    std::unique_ptr<uchar[]> narrow;
    std::unique_ptr<char16_t[]> wide;
    qint64 colAtStart = 0;   // column of its first unit within that unit's line
    // Covers the whole chunk, not one line: while false, a column is plain subtraction; once true,
    // the chunk's text has to be scanned for tabs.
    bool hasTab = false;
};

// Line starts are kept per chunk of text: an entry exists for every chunk
// in which at least one line starts. Rows are summed per entry, so a width
// change only has to look at entries that hold a line wider than a row.
struct LogText::Entry {
    qint64 chunk = 0;
    std::vector<quint16> starts;
    qint64 cumRows = 0;    // rows of the lines of all earlier entries
    qint64 cumLines = 0;
    qint64 rows = 0;       // rows of the lines starting here
    // Does not shrink until clear, since lines only grow. setColumns and rowAt compare it with the
    // column count to learn that each line here takes one row.
    qint64 maxWidth = 0;   // width of the widest of them
};

namespace {

// Tabs stop at every eighth column: columns 0 to 7 all go to 8, and 8 goes to 16, so a tab takes
// at least one column.
inline qint64 TabStop(qint64 col) { return (col | 7) + 1; }

template <typename T>
qint64 AdvanceCols(const T* p, qint64 n, qint64 col)
{
    for (qint64 i = 0; i < n; ++i)
        col = p[i] == u'\t' ? TabStop(col) : col + 1;
    return col;
}

// Latin-1 text: jump from tab to tab.
qint64 AdvanceCols(const uchar* p, qint64 n, qint64 col)
{
    // With the bytes of ab, a tab and c from column 0, memchr finds the tab at distance 2, TabStop
    // gives 8, and the rest adds 1, so the result is 9.
    const uchar* end = p + n;
    while (p < end) {
        const auto* tab = static_cast<const uchar*>(std::memchr(p, '\t', size_t(end - p)));
        if (!tab)
            return col + (end - p);
        col = TabStop(col + (tab - p));
        p = tab + 1;
    }
    return col;
}

// Scans from p while col < target; returns the units passed.
template <typename T>
qint64 ScanToCol(const T* p, qint64 n, qint64& col, qint64 target)
{
    qint64 i = 0;
    while (i < n && col < target) {
        col = p[i] == u'\t' ? TabStop(col) : col + 1;
        ++i;
    }
    return i;
}

// Same contract as the template, but plain stretches are skipped at once. For ab, tab, c and
// target 5, the stretch of 2 stays short of 5, the tab takes col to 8 and 3 is returned: a tab
// that spans the target counts as passed, and col can end beyond it. With target 2 the scan stops
// in front of the tab.
qint64 ScanToCol(const uchar* p, qint64 n, qint64& col, qint64 target)
{
    qint64 i = 0;
    while (i < n && col < target) {
        const auto* tab = static_cast<const uchar*>(std::memchr(p + i, '\t', size_t(n - i)));
        const qint64 plain = (tab ? tab - p : n) - i;
        if (col + plain >= target) {
            i += target - col;
            col = target;
            break;
        }
        col += plain;
        i += plain;
        if (i < n) {
            col = TabStop(col);
            ++i;
        }
    }
    return i;
}

} // namespace

LogText::LogText() { clear(); }
LogText::~LogText() = default;

// An empty text still has one line and one row: the first entry, with its start at 0, is what lets
// the other methods use m_entries.back() and find a line for every position. The column count is
// left alone, so the text set next wraps at the present width.
void LogText::clear()
{
    m_chunks.clear();
    m_chunks.shrink_to_fit();
    m_entries.clear();
    m_entries.shrink_to_fit();
    Entry first;
    first.starts.push_back(0);
    first.rows = 1;
    m_entries.push_back(std::move(first));
    m_size = 0;
    m_totalRows = 1;
    m_curCol = 0;
    m_lastRows = 1;
    m_prev = 0;
}

// Meant for appending: pos may lie in an existing chunk or be the first unit of the next one. A
// new chunk records m_curCol, which must therefore be current here; store writes it back before it
// returns. Adding a chunk can move the vector's storage, so a Chunk reference from before the call
// must not be used after it.
LogText::Chunk& LogText::chunkFor(qint64 pos)
{
    const size_t c = size_t(pos >> kChunkBits);
    if (c == m_chunks.size()) {
        m_chunks.emplace_back();
        Chunk& ch = m_chunks.back();
        ch.colAtStart = m_curCol;
        ch.narrow.reset(new uchar[kChunkSize]);
    }
    return m_chunks[c];
}

// Just the used units are copied; the rest of the new buffer stays uninitialised until store fills
// it. Dropping narrow is what switches at, copy and the column scans over to the wide buffer.
void LogText::widen(Chunk& ch, qint64 used)
{
    std::unique_ptr<char16_t[]> w(new char16_t[kChunkSize]);
    for (qint64 i = 0; i < used; ++i)
        w[i] = ch.narrow[i];
    ch.wide = std::move(w);
    ch.narrow.reset();
}

// Adds the difference to the rows counted before, so it can be called repeatedly while a line
// grows: going from 1 row to 3 adds 2 to the entry and to the total. m_lastRows must hold what has
// already been counted for this line, or the sums drift.
void LogText::finishLastLine()
{
    Entry& e = m_entries.back();
    const qint64 rows = rowsFor(m_curCol);
    e.rows += rows - m_lastRows;
    m_totalRows += rows - m_lastRows;
    m_lastRows = rows;
    if (m_curCol > e.maxWidth)
        e.maxWidth = m_curCol;
}

// Starts an empty line, counted as one row. A line in a new chunk opens a new entry whose running
// totals come from the last one; the rows of the previous line have to be final by then, which is
// why store calls finishLastLine first. The new start may lie just past the text stored so far, in
// a chunk that does not exist yet.
void LogText::pushStart(qint64 pos)
{
    const qint64 c = pos >> kChunkBits;
    if (m_entries.back().chunk != c) {
        Entry& last = m_entries.back();
        last.starts.shrink_to_fit();
        Entry e;
        e.chunk = c;
        e.cumRows = last.cumRows + last.rows;
        e.cumLines = last.cumLines + qint64(last.starts.size());
        m_entries.push_back(std::move(e));
    }
    Entry& e = m_entries.back();
    e.starts.push_back(quint16(pos & kChunkMask));
    e.rows += 1;
    m_totalRows += 1;
    m_curCol = 0;
    m_lastRows = 1;
}

// Drops the last line, which is empty: the CR that began it turned out to
// be the first half of a CR LF.
void LogText::popStart()
{
    // pushStart gave this line exactly one row and it has no text, so taking one row off restores
    // the sums. If it was the only start in its chunk, the entry goes too. The first entry cannot
    // empty this way, because its start at 0 did not come from a CR.
    Entry& e = m_entries.back();
    e.starts.pop_back();
    e.rows -= 1;
    m_totalRows -= 1;
    if (e.starts.empty())
        m_entries.pop_back();
}

// Copies units and keeps the line index in step in a single pass, returning how many were taken.
// For a byte buffer it stops at the first unit above 0xFF, leaving m_curCol and m_prev as of the
// unit before, so append can go on from there after widening. m_size is not changed here; pos is
// the position of the first unit.
template <typename T>
qint64 LogText::store(T* dst, const char16_t* src, qint64 n, qint64 pos, Chunk& ch)
{
    qint64 col = m_curCol;
    char16_t prev = m_prev;
    qint64 k = 0;
    for (; k < n; ++k) {
        const char16_t u = src[k];
        if constexpr (sizeof(T) == 1) {
            if (u > 0xFF)
                break;
        }
        dst[k] = T(u);
        if (u > u'\r') {
            ++col;
        } else if (u == u'\n' || u == u'\r') {
            m_curCol = col;
            // For CR LF, the CR has already finished its line and begun an empty one. At the LF
            // that empty line is removed and begun again one unit later, so a, CR, LF, b gives
            // starts 0 and 3, not 0, 2 and 3. m_prev carries the CR over chunk borders and over
            // separate appends.
            if (u == u'\n' && prev == u'\r') {
                popStart();
            } else {
                finishLastLine();
            }
            pushStart(pos + k + 1);
            col = 0;
        } else if (u == u'\t') {
            ch.hasTab = true;
            col = TabStop(col);
        } else {
            ++col;
        }
        prev = u;
    }
    m_curCol = col;
    m_prev = prev;
    return k;
}

// Fills the last chunk, then further ones. For ab followed by a CJK character in a fresh chunk,
// store takes 2 units and stops, both are counted, the chunk is widened with 2 used units, and the
// loop comes back to the same chunk through the wide branch. New chunks start narrow again, so one
// wide character doubles the memory of its own chunk only.
void LogText::append(QStringView s)
{
    const char16_t* src = s.utf16();
    const qint64 n = s.size();
    qint64 i = 0;
    while (i < n) {
        Chunk& ch = chunkFor(m_size);
        const qint64 off = m_size & kChunkMask;
        const qint64 take = std::min(kChunkSize - off, n - i);
        qint64 done;
        if (ch.narrow) {
            done = store(ch.narrow.get() + off, src + i, take, m_size, ch);
            if (done < take) {
                // A unit wider than Latin-1: this chunk holds UTF-16 from now on.
                i += done;
                m_size += done;
                widen(ch, off + done);
                continue;
            }
        } else {
            done = store(ch.wide.get() + off, src + i, take, m_size, ch);
        }
        i += done;
        m_size += done;
    }
    // The last line has no break yet, so its rows are brought up to date here; a later append goes
    // on from the same m_curCol.
    finishLastLine();
}

// No range check: pos must be below the size. At the size itself the chunk may not exist.
char16_t LogText::at(qint64 pos) const
{
    const Chunk& ch = m_chunks[size_t(pos >> kChunkBits)];
    const qint64 off = pos & kChunkMask;
    return ch.narrow ? char16_t(ch.narrow[off]) : ch.wide[off];
}

void LogText::copy(qint64 from, qint64 to, QString& out) const
{
    from = std::clamp<qint64>(from, 0, m_size);
    to = std::clamp<qint64>(to, from, m_size);
    while (from < to) {
        const Chunk& ch = m_chunks[size_t(from >> kChunkBits)];
        const qint64 off = from & kChunkMask;
        const qint64 len = std::min(kChunkSize - off, to - from);
        if (ch.narrow)
            out.append(QLatin1String(reinterpret_cast<const char*>(ch.narrow.get() + off), len));
        else
            out.append(QStringView(ch.wide.get() + off, len));
        from += len;
    }
}

QString LogText::mid(qint64 from, qint64 to) const
{
    QString out;
    from = std::clamp<qint64>(from, 0, m_size);
    to = std::clamp<qint64>(to, from, m_size);
    out.reserve(qsizetype(to - from));
    copy(from, to, out);
    return out;
}

qint64 LogText::memoryUse() const
{
    qint64 bytes = qint64(m_chunks.capacity() * sizeof(Chunk) + m_entries.capacity() * sizeof(Entry));
    for (const Chunk& ch : m_chunks)
        bytes += ch.narrow ? kChunkSize : 2 * kChunkSize;
    for (const Entry& e : m_entries)
        bytes += qint64(e.starts.capacity() * sizeof(quint16));
    return bytes;
}

qint64 LogText::lineCount() const
{
    const Entry& e = m_entries.back();
    return e.cumLines + qint64(e.starts.size());
}

// Derives a line from the index: next is the start of the following line, or -1 for the last, and
// end leaves out the break. For ab, CR, LF, cd the starts are 0 and 4, so end is first 3, then 2
// because a CR stands before the LF. The test against start keeps it from reading before the line,
// as for an LF at position 0.
void LogText::fillLine(Line& l, int entry, int local) const
{
    const Entry& e = m_entries[size_t(entry)];
    const qint64 base = e.chunk << kChunkBits;
    l.entry = entry;
    l.local = local;
    l.index = e.cumLines + local;
    l.start = base + e.starts[size_t(local)];
    if (size_t(local) + 1 < e.starts.size()) {
        l.next = base + e.starts[size_t(local) + 1];
    } else if (size_t(entry) + 1 < m_entries.size()) {
        const Entry& n = m_entries[size_t(entry) + 1];
        l.next = (n.chunk << kChunkBits) + n.starts.front();
    } else {
        l.next = -1;
    }
    if (l.next < 0) {
        l.end = m_size;
    } else {
        l.end = l.next - 1;
        if (l.end > l.start && at(l.end) == u'\n' && at(l.end - 1) == u'\r')
            --l.end;
    }
}

LogText::Line LogText::line(qint64 index) const
{
    index = std::clamp<qint64>(index, 0, lineCount() - 1);
    auto it = std::upper_bound(m_entries.begin(), m_entries.end(), index,
                               [](qint64 v, const Entry& e) { return v < e.cumLines; });
    const int entry = int(it - m_entries.begin()) - 1;
    Line l;
    fillLine(l, entry, int(index - m_entries[size_t(entry)].cumLines));
    return l;
}

// A chunk that lies wholly inside a long line has no entry, so the result is the last entry at or
// before it, and its chunk number may be smaller than the one asked for.
int LogText::entryOfChunk(qint64 chunk) const
{
    auto it = std::upper_bound(m_entries.begin(), m_entries.end(), chunk,
                               [](qint64 v, const Entry& e) { return v < e.chunk; });
    return std::max(0, int(it - m_entries.begin()) - 1);
}

// A position on a line break belongs to the line it ends, and the size of the text belongs to the
// last line.
LogText::Line LogText::lineAt(qint64 pos) const
{
    pos = std::clamp<qint64>(pos, 0, m_size);
    const qint64 c = pos >> kChunkBits;
    int entry = entryOfChunk(c);
    int local;
    const Entry& e = m_entries[size_t(entry)];
    if (e.chunk == c) {
        const quint16 off = quint16(pos & kChunkMask);
        local = int(std::upper_bound(e.starts.begin(), e.starts.end(), off) - e.starts.begin()) - 1;
        // The chunk has line starts, but all of them after pos: the line began earlier and is the
        // last one of the previous entry. The first entry has a start at 0, so it does not get
        // here.
        if (local < 0) {
            --entry;
            local = int(m_entries[size_t(entry)].starts.size()) - 1;
        }
    } else {
        local = int(e.starts.size()) - 1;
    }
    Line l;
    fillLine(l, entry, local);
    return l;
}

bool LogText::nextLine(Line& l) const
{
    if (l.next < 0)
        return false;
    if (size_t(l.local) + 1 < m_entries[size_t(l.entry)].starts.size())
        fillLine(l, l.entry, l.local + 1);
    else
        fillLine(l, l.entry + 1, 0);
    return true;
}

bool LogText::prevLine(Line& l) const
{
    if (l.local > 0)
        fillLine(l, l.entry, l.local - 1);
    else if (l.entry > 0)
        fillLine(l, l.entry - 1, int(m_entries[size_t(l.entry) - 1].starts.size()) - 1);
    else
        return false;
    return true;
}

// pos has to lie within the line. The count begins at the chunk's recorded column, not at the
// line's start, so even in a line of many chunks at most one is scanned, and none at all without a
// tab.
qint64 LogText::colAt(const Line& l, qint64 pos) const
{
    if (pos <= l.start)
        return 0;
    if (l.next < 0 && pos >= m_size)
        return m_curCol;
    const qint64 c = (pos - 1) >> kChunkBits;
    const Chunk& ch = m_chunks[size_t(c)];
    qint64 from, col;
    if (c == (l.start >> kChunkBits)) {
        from = l.start;
        col = 0;
    } else {
        from = c << kChunkBits;
        col = ch.colAtStart;
    }
    if (!ch.hasTab)
        return col + (pos - from);
    const qint64 off = from & kChunkMask;
    return ch.narrow ? AdvanceCols(ch.narrow.get() + off, pos - from, col)
                     : AdvanceCols(ch.wide.get() + off, pos - from, col);
}

// The reverse of colAt. Where a tab spans the column it returns the position after the tab, and
// past the line's width it returns the end; with a, tab, b, column 4 gives position 2, whose
// column is 8.
qint64 LogText::posAtCol(const Line& l, qint64 col) const
{
    if (col <= 0 || l.end <= l.start)
        return l.start;
    const qint64 cs = l.start >> kChunkBits;
    // Taken from end - 1, so that each chunk searched begins inside this line. Their recorded
    // columns then rise steadily, which the binary search needs; a chunk that begins in a later
    // line would start again from a low column.
    const qint64 ce = (l.end - 1) >> kChunkBits;
    // The last chunk of the line that begins at or before the column.
    qint64 lo = cs + 1, hi = ce + 1;
    while (lo < hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        if (m_chunks[size_t(mid)].colAtStart <= col)
            lo = mid + 1;
        else
            hi = mid;
    }
    qint64 c = lo - 1;
    // The column recorded for the chunk where the line starts belongs to whatever line that chunk
    // began in, so there the count begins at 0 from the line's start.
    qint64 p = c == cs ? l.start : c << kChunkBits;
    qint64 cur = c == cs ? 0 : m_chunks[size_t(c)].colAtStart;
    while (p < l.end && cur < col) {
        const Chunk& ch = m_chunks[size_t(p >> kChunkBits)];
        const qint64 off = p & kChunkMask;
        const qint64 n = std::min(kChunkSize - off, l.end - p);
        if (!ch.hasTab) {
            const qint64 step = std::min(n, col - cur);
            p += step;
            cur += step;
        } else {
            p += ch.narrow ? ScanToCol(ch.narrow.get() + off, n, cur, col)
                           : ScanToCol(ch.wide.get() + off, n, cur, col);
        }
    }
    return p;
}

qint64 LogText::recomputeRows(const Entry& e, int entryIndex) const
{
    Line l;
    fillLine(l, entryIndex, 0);
    qint64 rows = 0;
    for (size_t i = 0; i < e.starts.size(); ++i) {
        if (i > 0)
            nextLine(l);
        rows += rowsOf(l);
    }
    return rows;
}

// Rebuilds all row totals for a new width. An entry whose widest line fits needs no look at the
// text: 200 lines up to 90 columns wide are 200 rows at 120 columns, while at 80 they are measured
// again. m_lastRows has to follow, since finishLastLine subtracts it at the next append.
void LogText::setColumns(qint64 columns)
{
    columns = std::max<qint64>(1, columns);
    if (columns == m_columns)
        return;
    m_columns = columns;
    qint64 cum = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        e.cumRows = cum;
        e.rows = e.maxWidth <= columns ? qint64(e.starts.size()) : recomputeRows(e, int(i));
        cum += e.rows;
    }
    m_totalRows = cum;
    m_lastRows = rowsFor(m_curCol);
}

LogText::RowPos LogText::rowAt(qint64 row) const
{
    row = std::clamp<qint64>(row, 0, m_totalRows - 1);
    auto it = std::upper_bound(m_entries.begin(), m_entries.end(), row,
                               [](qint64 v, const Entry& e) { return v < e.cumRows; });
    const int entry = int(it - m_entries.begin()) - 1;
    const Entry& e = m_entries[size_t(entry)];
    qint64 r = row - e.cumRows;
    RowPos rp;
    // With one row per line, the offset in the entry is the line's number; otherwise the lines are
    // walked, each taking its rows off r until r falls within one.
    if (e.maxWidth <= m_columns) {
        fillLine(rp.line, entry, int(std::min<qint64>(r, qint64(e.starts.size()) - 1)));
        return rp;
    }
    fillLine(rp.line, entry, 0);
    for (;;) {
        const qint64 rows = rowsOf(rp.line);
        if (r < rows || rp.line.next < 0) {
            rp.row = std::min(r, rows - 1);
            return rp;
        }
        r -= rows;
        nextLine(rp.line);
    }
}

// The reverse of rowAt for a line's first row, with the same shortcut; the walk stays within one
// entry.
qint64 LogText::firstRowOf(const Line& l) const
{
    const Entry& e = m_entries[size_t(l.entry)];
    if (e.maxWidth <= m_columns)
        return e.cumRows + l.local;
    qint64 row = e.cumRows;
    Line k;
    fillLine(k, l.entry, 0);
    for (int i = 0; i < l.local; ++i) {
        row += rowsOf(k);
        nextLine(k);
    }
    return row;
}

// ---- accessibility ---------------------------------------------------------

namespace {

constexpr int kMargin = 2;
constexpr int kRefreshMs = 15;
// While the view follows the growing end, the scroll bar (whose slider
// hardly moves) catches up at this pace instead of with every refresh.
constexpr int kBarFollowMs = 100;
// Assistive tools read a control's value whole; past this size they get
// the text through the text interface in pieces instead.
constexpr qint64 kAccessibleValueLimit = 1 << 20;
// Word scans stop here, so that a huge line without blanks never stalls.
constexpr qint64 kWordScanLimit = 1 << 16;
// What the primary selection gets at most when the mouse selects.
constexpr qint64 kPrimarySelectionLimit = 1 << 24;

inline bool IsWordUnit(char16_t u) { return QChar(u).isLetterOrNumber() || u == u'_'; }

// Accessibility offsets are ints while positions here are 64-bit, so larger ones are reported as
// INT_MAX instead of wrapping to negative numbers.
inline int ClampInt(qint64 v) { return int(std::clamp<qint64>(v, INT_MIN, INT_MAX)); }

class LogAreaAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LogAreaAccessible(LogArea* w) : QAccessibleWidget(w, QAccessible::EditableText) {}

    LogArea* area() const { return static_cast<LogArea*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast matters: the text interface is a second base class, so its address can differ
        // from that of the object, and a void pointer carries no type to correct it by.
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.editable = false;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return area()->textLength() <= kAccessibleValueLimit ? area()->text() : QString();
        return QAccessibleWidget::text(t);
    }

    void selection(int index, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (index == 0 && area()->hasSelection()) {
            *startOffset = ClampInt(area()->selectionStart());
            *endOffset = ClampInt(area()->selectionEnd());
        }
    }
    int selectionCount() const override { return area()->hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        area()->setSelection(startOffset, endOffset);
    }
    void removeSelection(int index) override
    {
        // A negative start drops the selection onto the caret, which stays where it is.
        if (index == 0)
            area()->setSelection(-1, 0);
    }
    void setSelection(int index, int startOffset, int endOffset) override
    {
        if (index == 0)
            area()->setSelection(startOffset, endOffset);
    }
    int cursorPosition() const override { return ClampInt(area()->caretPosition()); }
    void setCursorPosition(int position) override { area()->setSelection(position, position); }

    QString text(int startOffset, int endOffset) const override
    {
        return area()->textRange(startOffset, endOffset);
    }
    int characterCount() const override { return ClampInt(area()->textLength()); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override
    {
        qint64 s, e;
        segment(offset, type, s, e);
        return result(s, e, startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override
    {
        qint64 s, e;
        segment(offset, type, s, e);
        if (s <= 0)
            return result(0, 0, startOffset, endOffset);
        segment(s - 1, type, s, e);
        return result(s, e, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override
    {
        qint64 s, e;
        segment(offset, type, s, e);
        const qint64 n = area()->textLength();
        if (e >= n)
            return result(n, n, startOffset, endOffset);
        segment(e, type, s, e);
        return result(s, e, startOffset, endOffset);
    }

    QRect characterRect(int offset) const override
    {
        const QRect r = area()->characterRect(offset);
        if (r.isEmpty())
            return QRect();
        return QRect(area()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint p = area()->viewport()->mapFromGlobal(point);
        if (!area()->viewport()->rect().contains(p))
            return -1;
        return ClampInt(area()->positionAt(p));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // Both ends are saved separately, since a selection made backwards has its caret before
        // its anchor; restoring them in the order anchor, caret keeps its direction. The end of
        // the range is what comes into view, because the caret goes there.
        const qint64 caret = area()->caretPosition();
        const qint64 anchor = area()->anchorPosition();
        // Scroll by moving the caret there and back.
        area()->setSelection(startIndex, endIndex);
        area()->scrollCaretIntoView();
        area()->setSelection(anchor, caret);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        Q_UNUSED(offset);
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

private:
    QString result(qint64 s, qint64 e, int* startOffset, int* endOffset) const
    {
        *startOffset = ClampInt(s);
        *endOffset = ClampInt(e);
        return area()->textRange(s, e);
    }

    // Finds the segment around an offset as a half-open range; the before and after methods reach
    // its neighbours by calling it again with s - 1 or e. At 80 columns, in a line of 200 plain
    // characters starting at 1000, offset 1100 has column 100, so row 1, and a line boundary gives
    // 1080 to 1160.
    void segment(qint64 offset, QAccessible::TextBoundaryType type, qint64& s, qint64& e) const
    {
        const LogText& t = area()->model();
        const qint64 n = t.size();
        offset = std::clamp<qint64>(offset, 0, n);
        switch (type) {
        case QAccessible::CharBoundary:
            s = offset;
            e = std::min(n, offset + 1);
            if (e < n && s < e && QChar::isHighSurrogate(t.at(s)) && QChar::isLowSurrogate(t.at(e)))
                ++e;
            return;
        case QAccessible::WordBoundary: {
            s = offset;
            e = std::min(n, offset + 1);
            // Letters, digits and underscore group into a word; any other unit is a segment of its
            // own. The bounds cap the scan at 65536 units each way, so a longer word is cut there.
            if (offset < n && IsWordUnit(t.at(offset))) {
                const qint64 lo = std::max<qint64>(0, offset - kWordScanLimit);
                const qint64 hi = std::min(n, offset + kWordScanLimit);
                while (s > lo && IsWordUnit(t.at(s - 1)))
                    --s;
                while (e < hi && IsWordUnit(t.at(e)))
                    ++e;
            }
            return;
        }
        case QAccessible::LineBoundary: {
            // A visual row, with the line break after its line's last row.
            const LogText::Line l = t.lineAt(offset);
            const qint64 cols = t.columns();
            const qint64 rows = t.rowsOf(l);
            qint64 r = std::min(t.colAt(l, std::min(offset, l.end)) / cols, rows - 1);
            s = t.posAtCol(l, r * cols);
            e = r + 1 < rows ? t.posAtCol(l, (r + 1) * cols) : (l.next < 0 ? n : l.next);
            return;
        }
        case QAccessible::SentenceBoundary:
        case QAccessible::ParagraphBoundary: {
            const LogText::Line l = t.lineAt(offset);
            s = l.start;
            e = l.next < 0 ? n : l.next;
            return;
        }
        case QAccessible::NoBoundary:
            s = 0;
            e = n;
            return;
        }
        s = e = offset;
    }
};

QAccessibleInterface* LogAreaAccessibleFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("fw::LogArea") && object && object->isWidgetType())
        return new LogAreaAccessible(static_cast<LogArea*>(object));
    return nullptr;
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

    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    viewport()->setCursor(Qt::IBeamCursor);
    // Painted whole by paintEvent, in the colour group of the moment.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);

    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_refreshTimer, &QTimer::timeout, this, &LogArea::refresh);
    m_barTimer.setSingleShot(true);
    connect(&m_barTimer, &QTimer::timeout, this, &LogArea::syncScrollBar);
    m_sinceBarSync.start();
    m_autoScrollTimer.setInterval(50);
    connect(&m_autoScrollTimer, &QTimer::timeout, this, &LogArea::autoScroll);
    m_sinceRefresh.start();
    updateFont();
}

LogArea::~LogArea() = default;

QString LogArea::text() const { return m_text.mid(0, m_text.size()); }

void LogArea::setText(QStringView s)
{
    // Past the value limit the event carries no text: tools read the text
    // through the interface in pieces.
    const bool accessible = QAccessible::isActive();
    // Copied before the clear below, and only when a tool is listening, as it costs a second copy
    // of the text.
    const QString old = accessible && m_text.size() <= kAccessibleValueLimit ? text() : QString();
    m_text.clear();
    m_text.append(s);
    m_anchor = m_caret = 0;
    m_wantedCol = -1;
    m_topRow = 0;
    m_bottomPending = false;
    m_dirty = true;
    m_dirtyRow = 0;
    scheduleRefresh();
    if (accessible) {
        QAccessibleTextUpdateEvent ev(this, 0, old,
                                      s.size() <= kAccessibleValueLimit ? s.toString() : QString());
        QAccessible::updateAccessibility(&ev);
    }
    notifyTextChanged();
}

void LogArea::appendText(QStringView s)
{
    const qint64 oldSize = m_text.size();
    // Taken before the append: new text can lengthen the last line, so the repaint has to begin at
    // that line's first row, not at the lines added after it.
    const qint64 changedRow = m_text.lastLineFirstRow();
    m_text.append(s);
    if (!s.isEmpty()) {
        m_dirtyRow = m_dirty ? std::min(m_dirtyRow, changedRow) : changedRow;
        m_dirty = true;
        scheduleRefresh();
        if (QAccessible::isActive()) {
            QAccessibleTextInsertEvent ev(this, ClampInt(oldSize), s.toString());
            QAccessible::updateAccessibility(&ev);
        }
    }
    notifyTextChanged();
}

// start becomes the anchor and end the caret, so end may be the smaller one. A negative start
// drops the selection, a negative end means the end of the text, and larger values are cut to the
// size. Nothing is scrolled.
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

void LogArea::scrollToBottom()
{
    // Also re-evaluated at the next refresh, so that text appended before
    // then is in view too.
    m_bottomPending = true;
    const qint64 top = maxTopRow();
    if (m_paintPending) {
        // The repaint already asked for shows the new rows too.
        if (top != m_topRow) {
            m_topRow = top;
            syncScrollBar();
        }
        return;
    }
    // m_topRow is already the new one when refresh compares it, so refresh would see no scroll;
    // marking the top row as changed makes it repaint all the same.
    if (top != m_topRow) {
        m_topRow = top;
        m_dirtyRow = m_dirty ? std::min(m_dirtyRow, top) : top;
        m_dirty = true;
    }
    scheduleRefresh();
}

void LogArea::copySelection()
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

// A row cut off by the lower edge is not counted: 205 pixels at 20 per row give 10. This is why
// refresh and characterRect still treat row m_topRow + visibleRows() as in view.
int LogArea::visibleRows() const { return std::max(1, viewport()->height() / m_rowHeight); }

qint64 LogArea::maxTopRow() const { return std::max<qint64>(0, m_text.rowCount() - visibleRows()); }

// ---- refresh and scrolling -------------------------------------------------

void LogArea::scheduleRefresh()
{
    // Refreshes at once when the last one is 15 ms or more ago, otherwise at the end of that time:
    // 4 ms after a refresh the timer is set to 11. Calls in between find it running and add
    // nothing.
    if (m_refreshTimer.isActive())
        return;
    const qint64 since = m_sinceRefresh.elapsed();
    if (since >= kRefreshMs)
        refresh();
    else
        m_refreshTimer.start(int(kRefreshMs - since));
}

// At most one per kRefreshMs: brings the scroll bar up to date and asks for a
// repaint when the changed rows are in view. The repaint itself is posted,
// so a scroll to the bottom queued behind an append is painted with it.
void LogArea::refresh()
{
    m_refreshTimer.stop();
    m_sinceRefresh.restart();
    const qint64 oldTop = m_topRow;
    if (m_bottomPending) {
        m_topRow = maxTopRow();
        m_bottomPending = false;
    }
    m_topRow = std::clamp<qint64>(m_topRow, 0, maxTopRow());
    syncScrollBarSoon();
    const bool inView = m_dirty && m_dirtyRow <= m_topRow + visibleRows();
    if (inView || m_topRow != oldTop) {
        viewport()->update();
        // A hidden viewport gets no paint event to clear the flag, which would then keep
        // scrollToBottom from asking for a refresh.
        m_paintPending = viewport()->isVisible();
    }
    m_dirty = false;
}

void LogArea::syncScrollBarSoon()
{
    const qint64 since = m_sinceBarSync.elapsed();
    if (m_topRow == maxTopRow() && m_topRow > 0 && since < kBarFollowMs) {
        if (!m_barTimer.isActive())
            m_barTimer.start(int(kBarFollowMs - since));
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
    // Setting the range and value can call scrollContentsBy, which would take the bar's value as
    // the user's wish: it would cancel a pending scroll to the bottom and, past INT_MAX rows,
    // replace m_topRow with a rounded one.
    m_syncing = true;
    sb->setRange(0, barMax);
    sb->setPageStep(visibleRows());
    sb->setValue(value);
    m_syncing = false;
}

// The deltas are ignored and the top row is read from the bar, since the whole viewport is
// repainted, not shifted. A scroll by the user also cancels a pending scroll to the bottom.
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
    m_bottomPending = false;
    viewport()->update();
}

void LogArea::setTopRow(qint64 row)
{
    // Comes before the test for no change: asking for the row already shown still has to cancel a
    // pending jump to the end.
    m_bottomPending = false;
    row = std::clamp<qint64>(row, 0, maxTopRow());
    if (row == m_topRow)
        return;
    m_topRow = row;
    syncScrollBar();
    viewport()->update();
}

// Scrolls no further than needed: a row above becomes the first, a row below the last whole one.
// With 10 visible rows and top row 0, row 12 gives top row 3.
void LogArea::ensureVisible(qint64 pos)
{
    const qint64 row = rowOfPos(pos);
    if (row < m_topRow)
        setTopRow(row);
    else if (row >= m_topRow + visibleRows())
        setTopRow(row - visibleRows() + 1);
}

// ---- geometry --------------------------------------------------------------

void LogArea::updateFont()
{
    // The layer gives the size; the face is the platform's fixed one, so
    // that columns (hex dumps) line up and wrapping is arithmetic.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont given = font();
    if (given.pixelSize() > 0)
        f.setPixelSize(given.pixelSize());
    else if (given.pointSizeF() > 0)
        f.setPointSizeF(given.pointSizeF());
    // Kerning or shaping could give a pair of characters another width than two cells, while x
    // positions here are computed as column times m_charWidth.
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
    // Codes 0x00 to 0x1F use the pictures from 0x2400 on and 0x7F uses 0x2421; 0x2420 is passed
    // over because no code maps to it. A single failure decides for the whole set.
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
    // Two digits have to fit one above the other: a row of 18 pixels gives 8 each, and the size
    // does not go below 5.
    m_smallFont.setPixelSize(std::max(5, (m_rowHeight - 2) / 2));
    updateColumns();
    viewport()->update();
}

// Refits the wrapping to the viewport: 644 pixels less 2 on each side, at 8 per character, give 80
// columns. Whether the view was at the end is asked first, because the row count it depends on
// changes below.
void LogArea::updateColumns()
{
    const int w = viewport()->width() - 2 * kMargin;
    const qint64 cols = std::max<qint64>(1, qint64(std::floor(w / m_charWidth)));
    const bool atBottom = m_bottomPending || m_topRow >= maxTopRow();
    if (cols != m_text.columns()) {
        // Keep the first shown unit at the top.
        const LogText::RowPos rp = m_text.rowAt(m_topRow);
        const qint64 topPos = m_text.posAtCol(rp.line, rp.row * m_text.columns());
        // The position had to be found with the old column count and is turned into a row with the
        // new one: in a single long line without tabs, row 10 at 80 columns is position 800, which
        // is row 8 at 100.
        m_text.setColumns(cols);
        m_topRow = rowOfPos(topPos);
    }
    // A view that followed the end goes on doing so. One at row 0 is left there, so a text that no
    // longer fits after the change still shows its beginning.
    if (atBottom && m_topRow > 0)
        m_topRow = maxTopRow();
    m_topRow = std::clamp<qint64>(m_topRow, 0, maxTopRow());
    syncScrollBar();
    viewport()->update();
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
    pos = std::clamp<qint64>(pos, 0, m_text.size());
    const LogText::Line l = m_text.lineAt(pos);
    const qint64 cols = m_text.columns();
    const qint64 c = m_text.colAt(l, std::min(pos, l.end));
    const qint64 r = std::min(c / cols, m_text.rowsOf(l) - 1);
    if (colInRow)
        *colInRow = c - r * cols;
    return m_text.firstRowOf(l) + r;
}

qint64 LogArea::posAtRowCol(qint64 row, qint64 col) const
{
    const LogText::RowPos rp = m_text.rowAt(row);
    const qint64 cols = m_text.columns();
    // Columns past the end of a short line land on its end. Where the line goes on in another row,
    // column cols is already the first position of that row.
    return m_text.posAtCol(rp.line, rp.row * cols + std::clamp<qint64>(col, 0, cols));
}

QRect LogArea::characterRect(qint64 pos) const
{
    if (pos < 0 || pos > m_text.size())
        return QRect();
    qint64 col = 0;
    const qint64 row = rowOfPos(pos, &col);
    if (row < m_topRow || row > m_topRow + visibleRows())
        return QRect();
    return QRect(kMargin + int(col * m_charWidth), int(row - m_topRow) * m_rowHeight,
                 int(std::ceil(m_charWidth)), m_rowHeight);
}

qint64 LogArea::positionAt(const QPoint& p) const
{
    const qint64 y = p.y();
    // Plain division rounds towards zero and would put y = -1 in row 0. With rows of 20 pixels, -1
    // to -20 give -1 and -21 gives -2, so dragging above the view reaches the rows above.
    const qint64 rowOff = y >= 0 ? y / m_rowHeight : -((-y + m_rowHeight - 1) / m_rowHeight);
    const qint64 row = m_topRow + rowOff;
    if (row < 0)
        return 0;
    if (row >= m_text.rowCount())
        return m_text.size();
    const qint64 cols = m_text.columns();
    // Rounded to the nearest cell edge, as a caret goes between characters: with 8 pixels per
    // character, 13 pixels into the row give 2 and 11 give 1.
    const qint64 b = std::clamp<qint64>(qRound((p.x() - kMargin) / m_charWidth), 0, cols);
    const LogText::RowPos rp = m_text.rowAt(row);
    return m_text.posAtCol(rp.line, rp.row * cols + b);
}

// ---- painting --------------------------------------------------------------

void LogArea::paintEvent(QPaintEvent* e)
{
    // From here on a change needs a new repaint; scrollToBottom relies on this flag to know
    // whether one is still to come.
    m_paintPending = false;
    QPainter p(viewport());
    const QPalette pal = palette();
    const QPalette::ColorGroup group = !isEnabled() ? QPalette::Disabled
                                       : isActiveWindow() ? QPalette::Active
                                                          : QPalette::Inactive;
    const QRect area = e->rect();
    p.fillRect(area, pal.brush(group, QPalette::Base));
    p.setFont(m_font);

    const qint64 total = m_text.rowCount();
    const int first = std::max(0, area.top() / m_rowHeight);
    const int last = area.bottom() / m_rowHeight;
    qint64 row = m_topRow + first;
    if (row < total) {
        const qint64 selS = selectionStart();
        const qint64 selE = selectionEnd();
        LogText::RowPos rp = m_text.rowAt(row);
        LogText::Line l = rp.line;
        qint64 k = rp.row;
        qint64 rows = m_text.rowsOf(l);
        // Each further row of a line goes on where the one before stopped.
        qint64 pos = m_text.posAtCol(l, k * m_text.columns());
        // Can be more than k times the columns, when a tab from the row above reaches into this
        // one.
        qint64 col = m_text.colAt(l, pos);
        for (int vr = first; vr <= last; ++vr) {
            paintRow(p, l, k, vr * m_rowHeight, pos, col, selS, selE, pal, group);
            if (++k >= rows) {
                if (!m_text.nextLine(l))
                    break;
                k = 0;
                rows = m_text.rowsOf(l);
                pos = l.start;
                col = 0;
            }
        }
    }

    if (hasFocus() && isEnabled()) {
        const QRect r = characterRect(m_caret);
        if (!r.isNull()) {
            p.fillRect(QRect(r.left(), r.top(), 1, r.height()), pal.brush(group, QPalette::Text));
        }
    }
}

// Draws row k of a line from pos and moves pos and col on to where the next row begins, so
// paintEvent need not look them up for each row. Units with an ordinary glyph are gathered into
// runs of equal selection state and drawn by one call; anything else ends the run and is handled
// in its own cells.
void LogArea::paintRow(QPainter& p, const LogText::Line& l, qint64 k, int y, qint64& pos,
                       qint64& col, qint64 selS, qint64 selE, const QPalette& pal,
                       QPalette::ColorGroup group)
{
    const qint64 cols = m_text.columns();
    const qint64 colStart = k * cols;
    const qint64 colEnd = colStart + cols;
    const QColor textColor = pal.color(group, QPalette::Text);
    const QColor hlColor = pal.color(group, QPalette::Highlight);
    const QColor hlTextColor = pal.color(group, QPalette::HighlightedText);
    const QColor baseColor = pal.color(group, QPalette::Base);
    const int baseline = y + m_ascent;
    auto xOf = [&](qint64 col) { return kMargin + qreal(col - colStart) * m_charWidth; };


    QString run;
    run.reserve(int(std::min<qint64>(cols, 1024)));
    qint64 runCol = 0;
    bool runSel = false;
    auto flush = [&] {
        if (run.isEmpty())
            return;
        if (runSel)
            p.fillRect(QRectF(xOf(runCol), y, run.size() * m_charWidth, m_rowHeight), hlColor);
        p.setPen(runSel ? hlTextColor : textColor);
        p.drawText(QPointF(xOf(runCol), baseline), run);
        run.clear();
    };
    auto cell = [&](qint64 c, qint64 width) {
        return QRectF(xOf(c), y, qreal(width) * m_charWidth, m_rowHeight);
    };

    while (pos < l.end && col < colEnd) {
        const char16_t u = m_text.at(pos);
        const bool sel = pos >= selS && pos < selE;
        char16_t glyph = 0;   // 0: drawn on its own
        if ((u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u <= 0xFF && u != 0xAD))
            glyph = u;
        else if (u == 0xAD)
            glyph = u'-';   // a soft hyphen would take no room
        else if ((u < 0x20 && u != u'\t') || u == 0x7F)
            glyph = m_picturesInFont ? char16_t(u == 0x7F ? 0x2421 : 0x2400 + u) : 0;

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
            const qint64 next = TabStop(col);   // may go on in the next row
            // The highlight stops at the row's edge but col does not: with 10 columns and a tab at
            // column 9, cell 9 is filled, col becomes 16, and the next row starts drawing at its
            // seventh cell.
            if (sel)
                p.fillRect(cell(col, std::min(next, colEnd) - col), hlColor);
            col = next;
            ++pos;
            continue;
        }
        const QRectF r = cell(col, 1);
        if (sel)
            p.fillRect(r, hlColor);
        p.setPen(sel ? hlTextColor : textColor);
        // Codes from 0x80 to 0x9F have no picture in the range used here and go to paintCode: 0x85
        // shows as 8 above 5.
        const bool code = u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
        if (code && u < 0x80 && m_picturesAvailable) {
            p.drawText(r, Qt::AlignCenter, QString(QChar(char16_t(u == 0x7F ? 0x2421 : 0x2400 + u))));
        } else if (code) {
            paintCode(p, r, u, sel ? hlTextColor : textColor, sel ? hlColor : baseColor);
        } else if (QChar::isHighSurrogate(u) && pos + 1 < l.end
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
    if (pos >= l.end && l.next >= 0 && selS < l.next && selE > l.end)
        p.fillRect(cell(std::min(col, colEnd), 1), hlColor);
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
    // Back to the row's font, which the runs drawn after this cell rely on.
    p.setFont(m_font);
}

// ---- keyboard and mouse ----------------------------------------------------

qint64 LogArea::prevBoundary(qint64 pos) const
{
    // A CR LF or a surrogate pair is crossed in one step, here and in nextBoundary, so that arrow
    // keys do not stop within it.
    if (pos <= 0)
        return 0;
    if (pos >= 2) {
        const char16_t a = m_text.at(pos - 2), b = m_text.at(pos - 1);
        if ((a == u'\r' && b == u'\n') || (QChar::isHighSurrogate(a) && QChar::isLowSurrogate(b)))
            return pos - 2;
    }
    return pos - 1;
}

qint64 LogArea::nextBoundary(qint64 pos) const
{
    const qint64 n = m_text.size();
    if (pos >= n)
        return n;
    if (pos + 1 < n) {
        const char16_t a = m_text.at(pos), b = m_text.at(pos + 1);
        if ((a == u'\r' && b == u'\n') || (QChar::isHighSurrogate(a) && QChar::isLowSurrogate(b)))
            return pos + 2;
    }
    return pos + 1;
}

// Start of the next word (over the rest of this one and the blanks after).
qint64 LogArea::wordEnd(qint64 pos) const
{
    const qint64 n = m_text.size();
    // The limit can end the move inside a long word or a long run of blanks; the next key press
    // goes on from there.
    const qint64 limit = std::min(n, pos + kWordScanLimit);
    while (pos < limit && IsWordUnit(m_text.at(pos)))
        ++pos;
    while (pos < limit && !IsWordUnit(m_text.at(pos)))
        ++pos;
    return pos;
}

// Goes back over what is not a word, then over the word itself: in foo bar, position 7 leads to 4,
// and 4 leads to 0.
qint64 LogArea::wordStart(qint64 pos) const
{
    const qint64 limit = std::max<qint64>(0, pos - kWordScanLimit);
    while (pos > limit && !IsWordUnit(m_text.at(pos - 1)))
        --pos;
    while (pos > limit && IsWordUnit(m_text.at(pos - 1)))
        --pos;
    return pos;
}

// Anything but a word character is selected alone, a CR LF as one. The anchor is set first and the
// caret moved with keepAnchor, so the word is selected from its start.
void LogArea::selectWordAt(qint64 pos)
{
    const qint64 n = m_text.size();
    if (pos >= n) {
        moveCaret(n, false);
        return;
    }
    qint64 s = pos, e = nextBoundary(pos);
    if (IsWordUnit(m_text.at(pos))) {
        const qint64 lo = std::max<qint64>(0, pos - kWordScanLimit);
        const qint64 hi = std::min(n, pos + kWordScanLimit);
        while (s > lo && IsWordUnit(m_text.at(s - 1)))
            --s;
        while (e < hi && IsWordUnit(m_text.at(e)))
            ++e;
    }
    m_anchor = s;
    moveCaret(e, true);
}

// ensureVisible is called even when nothing changed, so a key pressed at the end of the text still
// brings the caret back into view; the repaint and the notification need a real change.
void LogArea::moveCaret(qint64 pos, bool keepAnchor)
{
    pos = std::clamp<qint64>(pos, 0, m_text.size());
    const bool changed = pos != m_caret || (!keepAnchor && m_anchor != pos);
    m_caret = pos;
    if (!keepAnchor)
        m_anchor = pos;
    ensureVisible(pos);
    if (changed) {
        viewport()->update();
        notifyAccessibleSelection();
    }
}

void LogArea::notifyAccessibleSelection()
{
    if (!QAccessible::isActive())
        return;
    if (hasSelection()) {
        QAccessibleTextSelectionEvent ev(this, ClampInt(selectionStart()), ClampInt(selectionEnd()));
        ev.setCursorPosition(ClampInt(m_caret));
        QAccessible::updateAccessibility(&ev);
    } else {
        QAccessibleTextCursorEvent ev(this, ClampInt(m_caret));
        QAccessible::updateAccessibility(&ev);
    }
}

namespace {

enum class Move { None, NextChar, PrevChar, NextWord, PrevWord, NextRow, PrevRow, NextPage, PrevPage,
                  RowStart, RowEnd, DocStart, DocEnd };

struct KeyMove {
    QKeySequence::StandardKey key;
    Move move;
    bool select;
};

// Standard keys are matched by meaning, so each platform's own bindings apply. The moves are
// listed twice, plain and with selection, and select becomes moveCaret's keepAnchor.
const KeyMove kKeyMoves[] = {
    {QKeySequence::MoveToNextChar, Move::NextChar, false},
    {QKeySequence::SelectNextChar, Move::NextChar, true},
    {QKeySequence::MoveToPreviousChar, Move::PrevChar, false},
    {QKeySequence::SelectPreviousChar, Move::PrevChar, true},
    {QKeySequence::MoveToNextWord, Move::NextWord, false},
    {QKeySequence::SelectNextWord, Move::NextWord, true},
    {QKeySequence::MoveToPreviousWord, Move::PrevWord, false},
    {QKeySequence::SelectPreviousWord, Move::PrevWord, true},
    {QKeySequence::MoveToNextLine, Move::NextRow, false},
    {QKeySequence::SelectNextLine, Move::NextRow, true},
    {QKeySequence::MoveToPreviousLine, Move::PrevRow, false},
    {QKeySequence::SelectPreviousLine, Move::PrevRow, true},
    {QKeySequence::MoveToNextPage, Move::NextPage, false},
    {QKeySequence::SelectNextPage, Move::NextPage, true},
    {QKeySequence::MoveToPreviousPage, Move::PrevPage, false},
    {QKeySequence::SelectPreviousPage, Move::PrevPage, true},
    {QKeySequence::MoveToStartOfLine, Move::RowStart, false},
    {QKeySequence::SelectStartOfLine, Move::RowStart, true},
    {QKeySequence::MoveToEndOfLine, Move::RowEnd, false},
    {QKeySequence::SelectEndOfLine, Move::RowEnd, true},
    {QKeySequence::MoveToStartOfDocument, Move::DocStart, false},
    {QKeySequence::SelectStartOfDocument, Move::DocStart, true},
    {QKeySequence::MoveToEndOfDocument, Move::DocEnd, false},
    {QKeySequence::SelectEndOfDocument, Move::DocEnd, true},
};

const KeyMove* FindMove(QKeyEvent* e)
{
    for (const KeyMove& m : kKeyMoves)
        if (e->matches(m.key))
            return &m;
    return nullptr;
}

bool IsCopyKey(QKeyEvent* e)
{
    return e->matches(QKeySequence::Copy)
           || (e->key() == Qt::Key_Insert && e->modifiers() == Qt::ControlModifier);
}

bool IsEnterKey(QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

} // namespace

bool LogArea::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        // Keys this area acts on are not the dialog's shortcuts.
        auto* ke = static_cast<QKeyEvent*>(e);
        // Accepting the override makes Qt send the key on as an ordinary key press, so it reaches
        // keyPressEvent. The list has to match the keys handled there.
        if (IsCopyKey(ke) || ke->matches(QKeySequence::SelectAll) || IsEnterKey(ke) || FindMove(ke)) {
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

void LogArea::keyPressEvent(QKeyEvent* e)
{
    if (IsCopyKey(e)) {
        copySelection();
        e->accept();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
        e->accept();
        return;
    }
    if (const KeyMove* km = FindMove(e)) {
        const qint64 n = m_text.size();
        qint64 target = m_caret;
        bool vertical = false;
        qint64 col = 0;
        switch (km->move) {
        case Move::NextChar:
            // A plain arrow with text selected just drops the selection at the side it points to;
            // without a selection it moves by one.
            target = (!km->select && hasSelection()) ? selectionEnd() : nextBoundary(m_caret);
            break;
        case Move::PrevChar:
            target = (!km->select && hasSelection()) ? selectionStart() : prevBoundary(m_caret);
            break;
        case Move::NextWord:
            target = wordEnd(m_caret);
            break;
        case Move::PrevWord:
            target = wordStart(m_caret);
            break;
        case Move::NextRow:
        case Move::PrevRow:
        case Move::NextPage:
        case Move::PrevPage: {
            const qint64 row = rowOfPos(m_caret, &col);
            // The wanted column is fixed at the first of a series of vertical moves. From column
            // 40 through a line of 5 characters the caret stops at 5, but reaches 40 again in the
            // next long row. Other moves set it back to -1 below.
            if (m_wantedCol < 0)
                m_wantedCol = col;
            const qint64 step = (km->move == Move::NextRow || km->move == Move::PrevRow) ? 1 : visibleRows();
            const bool down = km->move == Move::NextRow || km->move == Move::NextPage;
            const qint64 to = down ? row + step : row - step;
            if (to < 0)
                target = 0;
            else if (to >= m_text.rowCount())
                target = n;
            else
                target = posAtRowCol(to, m_wantedCol);
            // The view moves by the same step as the caret, which so keeps its place on the
            // screen; setTopRow stops at either end of the text.
            if (step > 1)
                setTopRow(m_topRow + (down ? step : -step));
            vertical = true;
            break;
        }
        case Move::RowStart: {
            const qint64 row = rowOfPos(m_caret, &col);
            target = posAtRowCol(row, 0);
            break;
        }
        case Move::RowEnd: {
            const qint64 row = rowOfPos(m_caret, &col);
            const LogText::RowPos rp = m_text.rowAt(row);
            // The position at the next row's first column is already shown on that row. For a line
            // of 200 plain characters from position 0 at 80 columns, End in row 0 therefore gives
            // 79, not 80; the line's own end serves for its last row.
            if (rp.row + 1 >= m_text.rowsOf(rp.line))
                target = rp.line.end;
            else   // stay on this row: before its last unit
                target = prevBoundary(m_text.posAtCol(rp.line, (rp.row + 1) * m_text.columns()));
            break;
        }
        case Move::DocStart:
            target = 0;
            break;
        case Move::DocEnd:
            target = n;
            break;
        case Move::None:
            break;
        }
        const qint64 keepWanted = m_wantedCol;
        moveCaret(target, km->select);
        m_wantedCol = vertical ? keepWanted : -1;
        e->accept();
        return;
    }
    if (IsEnterKey(e) || (!e->text().isEmpty() && e->key() != Qt::Key_Escape)) {
        // Read-only: typing changes nothing, and Enter is not the dialog's;
        // Esc is (it carries a text too).
        e->accept();
        return;
    }
    e->ignore();
}

void LogArea::mousePressEvent(QMouseEvent* e)
{
    // Other buttons leave caret and selection alone, so the context menu's copy entry still has
    // its text.
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    const qint64 pos = positionAt(e->position().toPoint());
    moveCaret(pos, e->modifiers() & Qt::ShiftModifier);
    m_wantedCol = -1;
    m_dragging = true;
    e->accept();
}

void LogArea::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_dragging || !(e->buttons() & Qt::LeftButton))
        return;
    // Kept for autoScroll, since a pointer held still outside the view sends no more move events.
    m_dragPos = e->position().toPoint();
    moveCaret(positionAt(m_dragPos), true);
    const bool outside = m_dragPos.y() < 0 || m_dragPos.y() >= viewport()->height();
    if (outside && !m_autoScrollTimer.isActive())
        m_autoScrollTimer.start();
    else if (!outside)
        m_autoScrollTimer.stop();
}

void LogArea::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    m_autoScrollTimer.stop();
    QClipboard* cb = QGuiApplication::clipboard();
    if (hasSelection() && cb->supportsSelection()
        && selectionEnd() - selectionStart() <= kPrimarySelectionLimit)
        cb->setText(selectedText(), QClipboard::Selection);
}

void LogArea::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    // The unit under the pointer, not the nearest boundary.
    const QPoint p = e->position().toPoint() - QPoint(int(m_charWidth / 2), 0);
    // positionAt rounds to the nearest edge: with 8 pixels per character, a pointer 6 pixels into
    // a cell would give the next one. Moved left by 4 it gives 2 / 8, hence the cell itself.
    selectWordAt(positionAt(p));
    m_dragging = false;
    e->accept();
}

void LogArea::autoScroll()
{
    if (!m_dragging) {
        m_autoScrollTimer.stop();
        return;
    }
    // One row per tick of 50 ms; scrolling comes first, so that the position under the pointer is
    // looked up in the rows now shown.
    if (m_dragPos.y() < 0)
        setTopRow(m_topRow - 1);
    else if (m_dragPos.y() >= viewport()->height())
        setTopRow(m_topRow + 1);
    moveCaret(positionAt(m_dragPos), true);
}

QMenu* LogArea::createStandardContextMenu()
{
    auto* menu = new QMenu(this);
    // The same words as the edit area's menu, so one translation serves both.
    QAction* copy = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"),
                                    this, &LogArea::copySelection);
    copy->setObjectName(QStringLiteral("edit-copy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(hasSelection());
    menu->addSeparator();
    QAction* all = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"),
                                   this, [this] { selectAll(); });
    all->setObjectName(QStringLiteral("select-all"));
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(m_text.size() > 0);
    return menu;
}

void LogArea::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = createStandardContextMenu();
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void LogArea::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void LogArea::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

TextControl* CreateLogArea(QWidget* parent)
{
    auto* area = new LogArea(parent);
    // The pointer is converted to TextControl before it becomes a void pointer, because that base
    // need not lie at the start of the object; code that reads the property has to cast it back to
    // exactly that type.
    area->setProperty("fw.textcontrol", QVariant::fromValue<void*>(static_cast<TextControl*>(area)));
    return area;
}

} // namespace fw
