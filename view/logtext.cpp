/*
 * Keeps the line index up to date as text comes in and answers questions about lines and columns
 * from it. append, share and reset first put the units into m_text and then call indexNew, which
 * goes from m_size, the end of what is indexed, to the end of the text. Line starts are kept as
 * 16-bit offsets in entries, one for each chunk in which a line starts, and each chunk records the
 * column at its first unit. Lookups search the entries by line number or chunk, and column queries
 * then start from the line or from a chunk's recorded column.
 */
#include "logtextimpl.h"

#include <algorithm>
#include <cstring>

namespace fw {

namespace {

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

qint64 ScanToCol(const uchar* p, qint64 n, qint64& col, qint64 target)
{
    // Jumps from tab to tab. With "ab\tc", col 3 and target 10, the plain stretch of 2 gives col
    // 5, the tab 8 and the last unit 9, so all 4 units are passed. A tab may carry col beyond
    // target; the result is then the boundary after the tab.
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

void LogText::clear()
{
    m_text.clear();
    m_chunks.clear();
    m_chunks.shrink_to_fit();
    m_entries.clear();
    m_entries.shrink_to_fit();
    // An empty text has one line, starting at 0. That start is not removed by popStart, so
    // m_entries.back() exists at all times.
    Entry first;
    first.starts.push_back(0);
    m_entries.push_back(std::move(first));
    m_size = 0;
    m_curCol = 0;
    m_prev = 0;
    m_anyEsc = false;
    m_openEsc = -1;
    m_sgrAtChunk.clear();
    m_sgrHint = SgrHint();
    // The constructor gets here before there is a layout, hence the 80.
    const qint64 cols = m_layout ? m_layout->cols : 80;
    m_layout = std::make_unique<Layout>(cols, m_wantHide);
    m_pending.reset();
}

void LogText::finishLastLine()
{
    // Has to run before pushStart, which may open another entry and sets m_curCol to 0. extend
    // skips lines on the strength of maxWidth, so a width missed here would leave a long line
    // unwrapped.
    Entry& e = m_entries.back();
    if (m_curCol > e.maxWidth)
        e.maxWidth = m_curCol;
}

void LogText::pushStart(qint64 pos)
{
    // A start at 65536 is offset 0 of chunk 1. Chunks in which no line starts get no entry, so
    // neighbouring entries may be several chunks apart.
    const qint64 c = pos >> kChunkBits;
    if (m_entries.back().chunk != c) {
        Entry& last = m_entries.back();
        last.starts.shrink_to_fit();
        Entry e;
        e.chunk = c;
        e.cumLines = last.cumLines + qint64(last.starts.size());
        m_entries.push_back(std::move(e));
    }
    Entry& e = m_entries.back();
    e.starts.push_back(quint16(pos & kChunkMask));
    m_curCol = 0;
}

// Drops the last line, which is empty: the CR that began it turned out to
// be the first half of a CR LF.
void LogText::popStart()
{
    Entry& e = m_entries.back();
    e.starts.pop_back();
    // An entry must not stay without starts, since fillLine reads the first start of the entry
    // after it. This happens when a CR is the last unit of a chunk and the LF the first of the
    // next.
    if (e.starts.empty())
        m_entries.pop_back();
}

namespace {

// How many units from p on are above CR, the only ones that need no look:
// most of a log. Eight narrow units are tested at a time.
qint64 PlainRun(const uchar* p, qint64 n)
{
    constexpr quint64 kOnes = 0x0101010101010101ull;
    constexpr quint64 kHighs = 0x8080808080808080ull;
    qint64 k = 0;
    for (; k + 8 <= n; k += 8) {
        // Taking 14 from a byte sets its high bit if the byte was below 14, or was large already;
        // ~x rules out the large ones. CR gives 0x0D - 0x0E = 0xFF and counts, 'A' gives 0x33 and
        // does not, 0xE9 is masked out. A borrow only comes out of a byte that counts itself, so
        // it raises no false alarm.
        quint64 x;
        std::memcpy(&x, p + k, 8);
        if (((x - kOnes * (u'\r' + 1)) & ~x & kHighs) != 0)
            break;  // some unit of the eight is CR or below
    }
    // Finds the exact unit in the eight that stopped the loop, and goes through a tail shorter
    // than eight.
    while (k < n && p[k] > u'\r')
        ++k;
    return k;
}

qint64 PlainRun(const char16_t* p, qint64 n)
{
    qint64 k = 0;
    while (k < n && p[k] > u'\r')
        ++k;
    return k;
}

// Whether a piece holds an ESC: a look of its own, so that the index's
// runs stay as long as they are without colour sequences.
bool HasEsc(const TextStore::Piece& p)
{
    return p.narrow ? std::memchr(p.narrow, 0x1B, size_t(p.size)) != nullptr
                    : std::find(p.wide, p.wide + p.size, u'\x1b') != p.wide + p.size;
}

} // namespace

template <typename T>
void LogText::index(const T* src, qint64 n, qint64 pos, Chunk& ch)
{
    // Column and last unit carry over from one piece to the next, so a tab or a CR LF split
    // between two appends comes out as if it had arrived whole.
    qint64 col = m_curCol;
    char16_t prev = m_prev;
    for (qint64 k = 0; k < n; ++k) {
        if (const qint64 run = PlainRun(src + k, n - k)) {
            col += run;
            k += run;
            // Otherwise a CR before the run would still be in prev, and an LF after the run would
            // be taken for its second half.
            prev = src[k - 1];
            if (k == n)
                break;
        }
        const char16_t u = src[k];
        if (u > u'\r') {
            ++col;
        } else if (u == u'\n' || u == u'\r') {
            m_curCol = col;
            // In "ab\r\ncd" the CR records a start at 3; the LF takes it back and records 4. The
            // line's width was noted at the CR, so it is not noted again.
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
}

void LogText::indexNew()
{
    const qint64 end = m_text.size();
    if (end <= m_size)
        return;
    m_text.forEachPiece(m_size, end, [&](const TextStore::Piece& p) {
        // The chunk is made with its first unit, while m_curCol is still the column before that
        // unit. A text that exactly fills its chunks therefore has none for the position m_size.
        const size_t c = size_t(m_size >> kChunkBits);
        if (c == m_chunks.size()) {
            m_chunks.emplace_back();
            m_chunks.back().colAtStart = m_curCol;
            m_chunks.back().colAtStartSgr = m_curCol;
            if (m_anyEsc)
                startChunkSgr(qint64(c));
        }
        if (p.narrow)
            index(p.narrow, p.size, m_size, m_chunks[c]);
        else
            index(p.wide, p.size, m_size, m_chunks[c]);
        if (!m_chunks[c].hasEsc && HasEsc(p))
            m_chunks[c].hasEsc = m_anyEsc = true;
        m_size += p.size;
    });
    if (m_anyEsc)
        settleSgr();
    finishLastLine();
    // Without a deadline, so the current rows reach the end of the text after each append. A
    // pending layout catches up in its own slices, as extend runs on to the text's end.
    extend(*m_layout, -1);
}

void LogText::append(QStringView s)
{
    m_text.append(s);
    indexNew();
}

bool LogText::share(const SharedText& s)
{
    if (!s.startsWith(m_text))
        return false;
    // The index holds offsets only, which stay valid because s begins with the same units. m_size
    // is still the old size, so indexNew starts at the first new unit.
    m_text = s;
    indexNew();
    return true;
}

void LogText::reset(const SharedText& s)
{
    clear();
    m_text = s;
    indexNew();
}

bool LogText::adopt(const SharedText& s)
{
    if (s != m_text)
        return false;
    m_text = s;
    return true;
}

char16_t LogText::at(qint64 pos) const { return m_text.at(pos); }

void LogText::copy(qint64 from, qint64 to, QString& out) const { m_text.copy(from, to, out); }

QString LogText::mid(qint64 from, qint64 to) const { return m_text.mid(from, to); }

qint64 LogText::memoryUse() const
{
    qint64 bytes = qint64(m_chunks.capacity() * sizeof(Chunk) + m_entries.capacity() * sizeof(Entry));
    if (const TextStore* st = m_text.store())
        bytes += st->memoryUse();
    for (const Entry& e : m_entries)
        bytes += qint64(e.starts.capacity() * sizeof(quint16));
    bytes += qint64(m_sgrAtChunk.capacity() * sizeof(SgrParser));
    bytes += m_layout->memoryUse();
    if (m_pending)
        bytes += m_pending->memoryUse();
    return bytes;
}

qint64 LogText::lineCount() const
{
    const Entry& e = m_entries.back();
    return e.cumLines + qint64(e.starts.size());
}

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
        // A break takes one unit, or two for CR LF: in "ab\r\ncd" next is 4, the LF is at 3 and
        // end becomes 2. The test against start keeps the look at the unit before within this
        // line.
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

int LogText::entryOfChunk(qint64 chunk) const
{
    auto it = std::upper_bound(m_entries.begin(), m_entries.end(), chunk,
                               [](qint64 v, const Entry& e) { return v < e.chunk; });
    // For a chunk without line starts this is the nearest earlier entry, whose last line runs
    // through that chunk.
    return std::max(0, int(it - m_entries.begin()) - 1);
}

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
        // The position lies before the chunk's first start, so its line began in an earlier entry.
        // The first entry holds start 0, so there is one to go back to.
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

qint64 LogText::colAt(const Line& l, qint64 pos, bool hide) const
{
    if (pos <= l.start)
        return 0;
    if (hide && m_anyEsc)
        return hiddenColAt(l, pos);
    // The width of the last line is at hand, so asking for it after each append needs no scan,
    // however long the line.
    if (l.next < 0 && pos >= m_size)
        return m_curCol;
    // Taken from the unit before the boundary: at the end of a full chunk, pos itself would name
    // the next chunk, which may not exist.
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
    // Without a tab each unit is one column. With one, the scan still covers no more than this
    // chunk.
    if (!ch.hasTab)
        return col + (pos - from);
    const TextStore::Piece p = m_text.piece(from, pos);
    return p.narrow ? AdvanceCols(p.narrow, p.size, col) : AdvanceCols(p.wide, p.size, col);
}

qint64 LogText::posAtCol(const Line& l, qint64 col) const
{
    if (col <= 0 || l.end <= l.start)
        return l.start;
    if (hidesSgr() && m_anyEsc)
        return hiddenPosAtCol(l, col);
    const qint64 cs = l.start >> kChunkBits;
    const qint64 ce = (l.end - 1) >> kChunkBits;
    // The last chunk of the line that begins at or before the column.
    qint64 lo = cs + 1, hi = ce + 1;
    // The line's first chunk is left out, as its recorded column belongs to an earlier line unless
    // the line starts right there. For a line from 100 without tabs, chunk 1 begins at column
    // 65436 and chunk 2 at 130972; column 70000 starts from chunk 1 and ends at 65536 + 4564 =
    // 70100.
    while (lo < hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        if (m_chunks[size_t(mid)].colAtStart <= col)
            lo = mid + 1;
        else
            hi = mid;
    }
    qint64 c = lo - 1;
    qint64 p = c == cs ? l.start : c << kChunkBits;
    qint64 cur = c == cs ? 0 : m_chunks[size_t(c)].colAtStart;
    // Ends at l.end when the line is narrower than col. A column inside a tab gives the boundary
    // after the tab.
    while (p < l.end && cur < col) {
        const Chunk& ch = m_chunks[size_t(p >> kChunkBits)];
        const qint64 off = p & kChunkMask;
        const qint64 n = std::min(kChunkSize - off, l.end - p);
        if (!ch.hasTab) {
            const qint64 step = std::min(n, col - cur);
            p += step;
            cur += step;
        } else {
            const TextStore::Piece u = m_text.piece(p, p + n);
            p += u.narrow ? ScanToCol(u.narrow, n, cur, col) : ScanToCol(u.wide, n, cur, col);
        }
    }
    return p;
}

} // namespace fw
