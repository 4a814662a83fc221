// Rows of the log text: wrapping at word boundaries, and finding rows by
// number and by position.
#include "logtextimpl.h"

#include <QChar>
#include <algorithm>
#include <chrono>
#include <cstring>

namespace fw {

namespace {

qint64 NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <typename V>
qint64 CountUpTo(const V& v, qint64 off)
{
    return qint64(std::upper_bound(v.begin(), v.end(), quint16(off)) - v.begin());
}

} // namespace

// ---- wraps of one layout ---------------------------------------------------

qint64 LogText::Layout::countUpTo(qint64 pos) const
{
    if (pos < 0)
        return 0;
    const size_t c = size_t(pos >> kChunkBits);
    if (c >= chunks.size())
        return total;
    return chunks[c].before + CountUpTo(chunks[c].at, pos & kChunkMask);
}

qint64 LogText::Layout::lastIn(qint64 from, qint64 pos) const
{
    if (pos < from || chunks.empty())
        return -1;
    const qint64 pc = pos >> kChunkBits;
    for (qint64 c = std::min<qint64>(pc, qint64(chunks.size()) - 1); c >= (from >> kChunkBits); --c) {
        const std::vector<quint16>& at = chunks[size_t(c)].at;
        const qint64 k = c == pc ? CountUpTo(at, pos & kChunkMask) : qint64(at.size());
        if (k > 0) {
            const qint64 p = (c << kChunkBits) + at[size_t(k - 1)];
            return p >= from ? p : -1;
        }
    }
    return -1;
}

qint64 LogText::Layout::firstAfter(qint64 pos, qint64 to) const
{
    if (to <= pos + 1)
        return -1;
    const qint64 pc = pos >> kChunkBits;
    const qint64 last = std::min<qint64>((to - 1) >> kChunkBits, qint64(chunks.size()) - 1);
    for (qint64 c = pc; c <= last; ++c) {
        const std::vector<quint16>& at = chunks[size_t(c)].at;
        const qint64 k = c == pc ? CountUpTo(at, pos & kChunkMask) : 0;
        if (k < qint64(at.size())) {
            const qint64 p = (c << kChunkBits) + at[size_t(k)];
            return p < to ? p : -1;
        }
    }
    return -1;
}

void LogText::Layout::dropAfter(qint64 pos)
{
    const size_t c = size_t(pos >> kChunkBits);
    if (c < chunks.size()) {
        std::vector<quint16>& at = chunks[c].at;
        at.resize(size_t(CountUpTo(at, pos & kChunkMask)));
        total = chunks[c].before + qint64(at.size());
        chunks.resize(c + 1);
    }
    rowStart = std::min(rowStart, pos);
}

qint64 LogText::Layout::memoryUse() const
{
    qint64 bytes = qint64(chunks.capacity() * sizeof(Wraps));
    for (const Wraps& w : chunks)
        bytes += qint64(w.at.capacity() * sizeof(quint16));
    return bytes;
}

// ---- wrapping --------------------------------------------------------------

bool LogText::tabIn(qint64 from, qint64 to) const
{
    while (from < to) {
        const Chunk& ch = m_chunks[size_t(from >> kChunkBits)];
        const qint64 off = from & kChunkMask;
        const qint64 n = std::min(kChunkSize - off, to - from);
        if (ch.hasTab) {
            const TextStore::Piece p = m_text.piece(from, from + n);
            if (p.narrow ? std::memchr(p.narrow, '\t', size_t(n)) != nullptr
                         : std::find(p.wide, p.wide + n, u'\t') != p.wide + n)
                return true;
        }
        from += n;
    }
    return false;
}

bool LogText::isBlank(qint64 pos) const { return IsBlankUnit(at(pos)); }

// The first unit in [rowStart, end) that no longer fits a row; at or past
// end when all of them fit.
qint64 LogText::fitEnd(qint64 rowStart, qint64 end, qint64 cols, bool hide) const
{
    if (!slowIn(rowStart, std::min(end, rowStart + cols), hide))
        return rowStart + cols;
    if (hide)
        return hiddenFitEnd(rowStart, end, cols);
    qint64 col = 0;
    for (qint64 p = rowStart; p < end; ++p) {
        col = AdvanceInRow(at(p), col, cols);
        if (col > cols)
            return p;
    }
    return end;
}

// Where the row from rowStart ends when the unit at q does not fit: after
// its last blank, unless the word after that blank is wider than a row on
// its own (then, like a row without a blank, it is filled).
qint64 LogText::breakAt(qint64 rowStart, qint64 q, qint64 end, qint64 cols, bool hide) const
{
    qint64 b = q;
    while (b > rowStart && !isBlank(b - 1))
        --b;
    if (b > rowStart) {
        if (b == q)
            return q;
        if (hide && escIn(b, std::min(end, b + cols + 1))) {
            if (hiddenWordFits(b, end, cols))
                return b;
        } else {
            const qint64 lim = std::min(end, b + cols + 1);
            qint64 p = q;
            while (p < lim && !isBlank(p))
                ++p;
            if (p < lim || p == end)
                return b;
        }
    }
    // Filled: keep a surrogate pair together.
    if (q - 1 > rowStart && QChar::isHighSurrogate(at(q - 1)) && QChar::isLowSurrogate(at(q)))
        return q - 1;
    return q;
}

// Wraps l from the layout's last row until a row starts at or past limit;
// true when it got to the line's last row.
bool LogText::wrapLine(Layout& lay, const Line& l, qint64 limit) const
{
    qint64 rs = std::max(lay.rowStart, l.start);
    bool done = false;
    while (rs < limit || limit >= l.end) {
        const qint64 q = fitEnd(rs, l.end, lay.cols, lay.hide);
        if (q >= l.end) {
            done = true;
            break;
        }
        rs = breakAt(rs, q, l.end, lay.cols, lay.hide);
        lay.push(rs);
    }
    lay.rowStart = rs;
    return done;
}

// Lays out the text from the layout's last row on, until deadlineNs
// (-1: no limit). Returns true when it got to the end of the text.
bool LogText::extend(Layout& lay, qint64 deadlineNs) const
{
    // A line without a break is wrapped in pieces when time is short.
    constexpr qint64 kPiece = 1 << 15;
    Line l = lineAt(lay.rowStart);
    for (int steps = 1;; ++steps) {
        // Hidden sequences only narrow a line: its width as text bounds it.
        if (lay.rowStart > l.start || (colAt(l, l.end, false) > lay.cols && (!lay.hide || colAt(l, l.end, true) > lay.cols))) {
            const qint64 limit = deadlineNs < 0 ? l.end : std::min(l.end, lay.rowStart + kPiece);
            if (!wrapLine(lay, l, limit)) {
                if (NowNs() > deadlineNs)
                    return false;
                continue;
            }
        }
        if (l.next < 0)
            return true;
        // Lines of an entry that all fit a row need nothing: on to its last.
        const Entry& e = m_entries[size_t(l.entry)];
        if (e.maxWidth <= lay.cols && size_t(l.local) + 1 < e.starts.size())
            fillLine(l, l.entry, int(e.starts.size()) - 1);
        else
            nextLine(l);
        lay.rowStart = l.start;
        if (deadlineNs >= 0 && (steps & 255) == 0 && NowNs() > deadlineNs)
            return false;
    }
}

bool LogText::setColumns(qint64 columns)
{
    columns = std::max<qint64>(1, columns);
    if (m_pending && m_pending->cols == columns && m_pending->hide == m_wantHide)
        return false;
    if (columns == m_layout->cols && m_layout->hide == m_wantHide) {
        m_pending.reset();
        return true;
    }
    m_pending = std::make_unique<Layout>(columns, m_wantHide);
    if (m_size > kSyncWrapLimit)
        return false;
    finishWrap();
    return true;
}

bool LogText::setHideSgr(bool on)
{
    m_wantHide = on;
    return setColumns(m_pending ? m_pending->cols : m_layout->cols);
}

bool LogText::continueWrap(int budgetMs)
{
    if (!m_pending || !extend(*m_pending, NowNs() + qint64(budgetMs) * 1000000))
        return false;
    m_layout = std::move(m_pending);
    return true;
}

void LogText::finishWrap()
{
    if (!m_pending)
        return;
    extend(*m_pending, -1);
    m_layout = std::move(m_pending);
}

// ---- rows ------------------------------------------------------------------

qint64 LogText::columns() const { return m_layout->cols; }

bool LogText::hidesSgr() const { return m_layout->hide; }

qint64 LogText::rowCount() const { return lineCount() + m_layout->total; }

qint64 LogText::linesBeforeChunk(qint64 chunk) const
{
    if (chunk <= 0)
        return 0;
    const Entry& e = m_entries[size_t(entryOfChunk(chunk - 1))];
    return e.cumLines + qint64(e.starts.size());
}

LogText::Row LogText::makeRow(qint64 index, qint64 start, const Line& l) const
{
    Row r;
    r.index = index;
    r.start = start;
    r.line = l;
    const qint64 w = m_layout->firstAfter(start, l.end);
    r.end = w >= 0 ? w : l.end;
    r.next = w >= 0 ? w : l.next;
    return r;
}

LogText::Row LogText::rowAt(qint64 row) const
{
    const Layout& lay = *m_layout;
    row = std::clamp<qint64>(row, 0, rowCount() - 1);
    auto rowsBefore = [&](qint64 c) {
        return linesBeforeChunk(c) + (size_t(c) < lay.chunks.size() ? lay.chunks[size_t(c)].before : lay.total);
    };
    // The chunk the row starts in, then its place among the chunk's line
    // starts and wraps.
    qint64 lo = 0, hi = (m_size >> kChunkBits) + 1;
    while (hi - lo > 1) {
        const qint64 mid = lo + (hi - lo) / 2;
        if (rowsBefore(mid) <= row)
            lo = mid;
        else
            hi = mid;
    }
    const qint64 k = row - rowsBefore(lo);
    const Entry& ent = m_entries[size_t(entryOfChunk(lo))];
    const std::vector<quint16>* starts = ent.chunk == lo ? &ent.starts : nullptr;
    const std::vector<quint16>* wraps = size_t(lo) < lay.chunks.size() ? &lay.chunks[size_t(lo)].at : nullptr;
    auto count = [&](qint64 off) {
        return (starts ? CountUpTo(*starts, off) : 0) + (wraps ? CountUpTo(*wraps, off) : 0);
    };
    qint64 a = 0, b = kChunkMask;
    while (a < b) {
        const qint64 mid = a + (b - a) / 2;
        if (count(mid) > k)
            b = mid;
        else
            a = mid + 1;
    }
    const qint64 start = (lo << kChunkBits) + a;
    return makeRow(row, start, lineAt(start));
}

LogText::Row LogText::rowOf(qint64 pos) const
{
    pos = std::clamp<qint64>(pos, 0, m_size);
    const Line l = lineAt(pos);
    const qint64 w = m_layout->lastIn(l.start + 1, std::min(pos, l.end));
    const qint64 start = w >= 0 ? w : l.start;
    return makeRow(l.index + m_layout->countUpTo(start), start, l);
}

bool LogText::nextRow(Row& r) const
{
    if (r.next < 0)
        return false;
    Line l = r.line;
    if (r.next == l.next)
        nextLine(l);
    r = makeRow(r.index + 1, r.next, l);
    return true;
}

qint64 LogText::colInRow(const Row& r, qint64 pos) const
{
    pos = std::clamp(pos, r.start, r.end);
    const bool hide = hidesSgr();
    if (!slowIn(r.start, pos, hide))
        return pos - r.start;
    if (hide)
        return hiddenColInRow(r, pos);
    const qint64 cols = m_layout->cols;
    qint64 col = 0;
    for (qint64 p = r.start; p < pos; ++p)
        col = AdvanceInRow(at(p), col, cols);
    return col;
}

qint64 LogText::posInRow(const Row& r, qint64 col) const
{
    if (col <= 0)
        return r.start;
    const bool hide = hidesSgr();
    if (!slowIn(r.start, r.end, hide))
        return std::min(r.end, r.start + col);
    if (hide)
        return hiddenPosInRow(r, col);
    const qint64 cols = m_layout->cols;
    qint64 c = 0, p = r.start;
    while (p < r.end && c < col)
        c = AdvanceInRow(at(p++), c, cols);
    return p;
}

qint64 LogText::firstOpenRow() const
{
    const qint64 row = rowOf(m_layout->rowStart).index;
    // A sequence that ends with the next append changes the rows around it.
    if (hidesSgr() && m_openEsc >= 0)
        return std::min(row, std::max<qint64>(0, rowOf(m_openEsc).index - 1));
    return row;
}

} // namespace fw
