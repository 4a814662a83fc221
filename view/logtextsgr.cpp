// The log text's colour sequences: where they are, the columns of lines
// that hide them, and the colours at a place in the text.
#include "logtextimpl.h"

#include <algorithm>
#include <cstring>

namespace fw {

namespace {

// The last `c` among the first `n` bytes of `p`, or null: glibc's own
// where there is one.
const void* LastByte(const uchar* p, uchar c, size_t n)
{
#if defined(__GLIBC__)
    return memrchr(p, c, n);
#else
    for (size_t i = n; i > 0; --i)
        if (p[i - 1] == c)
            return p + i - 1;
    return nullptr;
#endif
}

constexpr char16_t kEsc = 0x1B;

qint64 FindEsc(const TextStore::Piece& p)
{
    if (p.narrow) {
        const void* e = std::memchr(p.narrow, kEsc, size_t(p.size));
        return e ? static_cast<const uchar*>(e) - p.narrow : p.size;
    }
    return std::find(p.wide, p.wide + p.size, kEsc) - p.wide;
}

char16_t UnitOf(const TextStore::Piece& p, qint64 k) { return p.narrow ? char16_t(p.narrow[k]) : p.wide[k]; }

bool TabIn(const TextStore::Piece& p)
{
    return p.narrow ? std::memchr(p.narrow, '\t', size_t(p.size)) != nullptr
                    : std::find(p.wide, p.wide + p.size, u'\t') != p.wide + p.size;
}

// Calls f(pos, run) for the runs of units in [from, to) that show, in
// order, each inside one chunk, until f returns false. A hidden sequence
// that reaches past `to` ends the runs.
template <typename F>
void VisibleRuns(const LogText& t, qint64 from, qint64 to, F&& f)
{
    const SharedText& text = t.shared();
    qint64 p = from;
    while (p < to) {
        TextStore::Piece run = text.piece(p, to);
        const qint64 e = FindEsc(run);
        if (e > 0) {
            run.size = e;
            if (!f(p, run))
                return;
            p += e;
            continue;
        }
        // An ESC at p: a whole sequence passes, one that is none shows.
        if (const int n = t.sgrLengthAt(p)) {
            p += n;
            continue;
        }
        run.size = 1;
        if (!f(p, run))
            return;
        ++p;
    }
}

} // namespace

int LogText::sgrLengthAt(qint64 pos) const
{
    if (pos < 0 || pos >= m_text.size())
        return 0;
    // The units that came so far, also those not indexed yet; copied only
    // when a chunk ends among them.
    int length = 0;
    const TextStore::Piece p = m_text.piece(pos, pos + SgrParser::kMaxLength);
    if (p.size == SgrParser::kMaxLength || pos + p.size == m_text.size()) {
        const SgrParser::Match m = p.narrow ? SgrParser::match(p.narrow, p.size, &length)
                                            : SgrParser::match(p.wide, p.size, &length);
        return m == SgrParser::Match::Complete ? length : 0;
    }
    char16_t units[SgrParser::kMaxLength];
    const qint64 n = m_text.copyUnits(pos, units, SgrParser::kMaxLength);
    return SgrParser::match(units, n, &length) == SgrParser::Match::Complete ? length : 0;
}

bool LogText::escIn(qint64 from, qint64 to) const
{
    to = std::min(to, m_size);
    while (from < to) {
        const Chunk& ch = m_chunks[size_t(from >> kChunkBits)];
        const qint64 n = std::min(kChunkSize - (from & kChunkMask), to - from);
        if (ch.hasEsc) {
            const TextStore::Piece p = m_text.piece(from, from + n);
            if (p.narrow ? std::memchr(p.narrow, kEsc, size_t(n)) != nullptr
                         : std::find(p.wide, p.wide + n, kEsc) != p.wide + n)
                return true;
        }
        from += n;
    }
    return false;
}

qint64 LogText::pastHiddenAt(qint64 pos) const
{
    // A sequence holds no ESC but its first unit: the nearest one decides.
    for (qint64 b = pos - 1; b >= 0 && b > pos - SgrParser::kMaxLength; --b) {
        if (m_text.at(b) == kEsc) {
            const int n = sgrLengthAt(b);
            return n && b + n > pos ? b + n : pos;
        }
    }
    return pos;
}

qint64 LogText::hiddenColAt(const Line& l, qint64 pos) const
{
    const qint64 c = (pos - 1) >> kChunkBits;
    const Chunk& ch = m_chunks[size_t(c)];
    qint64 from, col;
    if (c == (l.start >> kChunkBits)) {
        from = l.start;
        col = 0;
    } else {
        from = pastHiddenAt(c << kChunkBits);
        col = ch.colAtStartSgr;
    }
    if (!ch.hasTab && !ch.hasEsc)
        return col + (pos - from);
    VisibleRuns(*this, from, pos, [&](qint64, const TextStore::Piece& run) {
        col = run.narrow ? AdvanceCols(run.narrow, run.size, col) : AdvanceCols(run.wide, run.size, col);
        return true;
    });
    return col;
}

qint64 LogText::hiddenPosAtCol(const Line& l, qint64 col) const
{
    const qint64 cs = l.start >> kChunkBits;
    const qint64 ce = (l.end - 1) >> kChunkBits;
    qint64 lo = cs + 1, hi = ce + 1;
    while (lo < hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        if (m_chunks[size_t(mid)].colAtStartSgr <= col)
            lo = mid + 1;
        else
            hi = mid;
    }
    const qint64 c = lo - 1;
    const qint64 from = c == cs ? l.start : pastHiddenAt(c << kChunkBits);
    qint64 cur = c == cs ? 0 : m_chunks[size_t(c)].colAtStartSgr;
    qint64 found = l.end;
    if (cur >= col)
        return from;
    VisibleRuns(*this, from, l.end, [&](qint64 pos, const TextStore::Piece& run) {
        for (qint64 k = 0; k < run.size; ++k) {
            cur = UnitOf(run, k) == u'\t' ? TabStop(cur) : cur + 1;
            if (cur >= col) {
                found = pos + k + 1;
                return false;
            }
        }
        return true;
    });
    return found;
}

// The row functions that hide sequences: as in logrows.cpp, run by run.
qint64 LogText::hiddenFitEnd(qint64 rowStart, qint64 end, qint64 cols) const
{
    qint64 col = 0, found = end;
    VisibleRuns(*this, rowStart, end, [&](qint64 pos, const TextStore::Piece& run) {
        if (!TabIn(run)) {
            if (col + run.size > cols) {
                found = pos + (cols - col);
                return false;
            }
            col += run.size;
            return true;
        }
        for (qint64 k = 0; k < run.size; ++k) {
            col = AdvanceInRow(UnitOf(run, k), col, cols);
            if (col > cols) {
                found = pos + k;
                return false;
            }
        }
        return true;
    });
    return found;
}

bool LogText::hiddenWordFits(qint64 b, qint64 end, qint64 cols) const
{
    qint64 width = 0, over = -1;
    bool blank = false;
    VisibleRuns(*this, b, end, [&](qint64 pos, const TextStore::Piece& run) {
        for (qint64 k = 0; k < run.size; ++k) {
            if (IsBlankUnit(UnitOf(run, k))) {
                blank = true;
                return false;
            }
            if (++width > cols) {
                over = pos + k + 1;
                return false;
            }
        }
        return true;
    });
    // A word one wider than a row that ends the line counts as fitting, as
    // it does without sequences.
    return blank || over < 0 || over >= end;
}

qint64 LogText::hiddenColInRow(const Row& r, qint64 pos) const
{
    const qint64 cols = m_layout->cols;
    qint64 col = 0;
    VisibleRuns(*this, r.start, pos, [&](qint64, const TextStore::Piece& run) {
        if (!TabIn(run)) {
            col += run.size;
            return true;
        }
        for (qint64 k = 0; k < run.size; ++k)
            col = AdvanceInRow(UnitOf(run, k), col, cols);
        return true;
    });
    return col;
}

// Hidden sequences are passed only on the way to the column: the boundary
// found lies before those after it.
qint64 LogText::hiddenPosInRow(const Row& r, qint64 col) const
{
    const qint64 cols = m_layout->cols;
    qint64 c = 0, found = r.end;
    VisibleRuns(*this, r.start, r.end, [&](qint64 pos, const TextStore::Piece& run) {
        if (!TabIn(run)) {
            if (c + run.size >= col) {
                found = pos + (col - c);
                return false;
            }
            c += run.size;
            return true;
        }
        for (qint64 k = 0; k < run.size; ++k) {
            c = AdvanceInRow(UnitOf(run, k), c, cols);
            if (c >= col) {
                found = pos + k + 1;
                return false;
            }
        }
        return true;
    });
    return found;
}

void LogText::startChunkSgr(qint64 chunk)
{
    Chunk& ch = m_chunks[size_t(chunk)];
    const qint64 start = chunk << kChunkBits;
    ch.colAtStartSgr = colAt(lineAt(start), start, true);
    if (pastHiddenAt(start) > start)
        ch.hasEsc = true;
}

void LogText::settleSgr()
{
    if (m_openEsc >= 0) {
        const qint64 esc = m_openEsc;
        m_openEsc = -1;
        if (const int n = sgrLengthAt(esc)) {
            // It showed as text so far: the columns of a chunk that began
            // inside it, and the rows around it, counted it.
            const qint64 last = (esc + n - 1) >> kChunkBits;
            if (last != (esc >> kChunkBits))
                startChunkSgr(last);
            const Line l = lineAt(esc);
            for (Layout* lay : {m_layout.get(), m_pending.get()}) {
                if (!lay || !lay->hide)
                    continue;
                // From the row before its own: that row's end looked at the
                // word the sequence is in.
                const qint64 own = lay->lastIn(l.start + 1, esc);
                const qint64 before = own > l.start ? lay->lastIn(l.start + 1, own - 1) : -1;
                const qint64 from = before >= 0 ? before : l.start;
                if (lay->rowStart > from)
                    lay->dropAfter(from);
            }
        }
    }
    // An ESC near the end that may still begin a sequence.
    for (qint64 b = m_size - 1; b >= 0 && b > m_size - SgrParser::kMaxLength; --b) {
        if (m_text.at(b) != kEsc)
            continue;
        char16_t units[SgrParser::kMaxLength];
        const qint64 n = m_text.copyUnits(b, units, SgrParser::kMaxLength);
        if (SgrParser::match(units, n) == SgrParser::Match::Incomplete)
            m_openEsc = b;
        break;
    }
}

qint64 LogText::hiddenBefore(qint64 pos) const
{
    for (bool more = hidesSgr(); more;) {
        more = false;
        for (qint64 b = pos - 1; b >= 0 && b > pos - SgrParser::kMaxLength; --b) {
            if (m_text.at(b) == kEsc) {
                if (sgrLengthAt(b) == pos - b) {
                    pos = b;
                    more = true;
                }
                break;
            }
        }
    }
    return pos;
}

SgrState LogText::sgrStateAt(qint64 pos) const
{
    if (!m_anyEsc)
        return SgrState();
    if (pos == m_sgrHint.pos)
        return m_sgrHint.state;
    pos = std::clamp<qint64>(pos, 0, m_size);
    // Coloured logs reset their colours often: the sequences back to the
    // last one that begins with a reset give the colours, without the
    // records of the chunks before (which go through all of the text once).
    constexpr qint64 kLookBack = 4096;
    qint64 starts[kLookBack / 3];
    int found = 0;
    const qint64 limit = std::max<qint64>(0, pos - kLookBack);
    bool reset = false;
    for (qint64 q = pos; q > limit && !reset;) {
        const TextStore::Piece p = m_text.piece(std::max(limit, ((q - 1) >> kChunkBits) << kChunkBits), q);
        const qint64 from = q - p.size;
        qint64 k = p.size;
        while (k > 0 && !reset) {
            if (p.narrow) {
                const void* e = LastByte(p.narrow, kEsc, size_t(k));
                k = e ? static_cast<const uchar*>(e) - p.narrow : -1;
            } else {
                do
                    --k;
                while (k >= 0 && p.wide[k] != kEsc);
            }
            if (k < 0)
                break;
            const qint64 e = from + k;
            const int n = sgrLengthAt(e);
            if (n && e + n <= pos) {
                starts[found++] = e;
                // The first parameter 0 or empty.
                qint64 d = e + 2;
                while (m_text.at(d) == u'0')
                    ++d;
                reset = m_text.at(d) == u';' || m_text.at(d) == u'm';
            }
        }
        q = from;
    }
    if (!reset && limit > 0)
        return sgrBefore(pos).state();
    SgrState state;
    while (found > 0) {
        const qint64 e = starts[--found];
        state.apply(m_text.mid(e + 2, e + sgrLengthAt(e) - 1));
    }
    return state;
}

SgrParser LogText::sgrBefore(qint64 pos) const
{
    if (!m_anyEsc)
        return SgrParser();
    pos = std::clamp<qint64>(pos, 0, m_size);
    const size_t c = size_t(pos >> kChunkBits);
    if (m_sgrAtChunk.empty())
        m_sgrAtChunk.emplace_back();
    // Chunks before pos's are whole and never change: their record stays.
    while (m_sgrAtChunk.size() <= c) {
        const size_t k = m_sgrAtChunk.size() - 1;
        SgrParser next = m_sgrAtChunk[k];
        if (next.pending() || m_chunks[k].hasEsc) {
            const TextStore::Piece p = m_text.piece(qint64(k) << kChunkBits, qint64(k + 1) << kChunkBits);
            if (p.narrow)
                next.feed(p.narrow, p.size);
            else
                next.feed(p.wide, p.size);
        }
        m_sgrAtChunk.push_back(next);
    }
    SgrParser parser = m_sgrAtChunk[c];
    const qint64 from = qint64(c) << kChunkBits;
    if (pos > from && (parser.pending() || m_chunks[c].hasEsc)) {
        const TextStore::Piece p = m_text.piece(from, pos);
        if (p.narrow)
            parser.feed(p.narrow, p.size);
        else
            parser.feed(p.wide, p.size);
    }
    return parser;
}

} // namespace fw
