// The log text's colour sequences: where they are, the columns of lines
// that hide them, and the colours at a place in the text.
#include "logtextimpl.h"

#include <algorithm>
#include <cstring>

namespace fw {

namespace {

constexpr char16_t kEsc = 0x1B;

} // namespace

int LogText::sgrLengthAt(qint64 pos) const
{
    if (pos < 0 || pos >= m_text.size() || m_text.at(pos) != kEsc)
        return 0;
    // The units that came so far, also those not indexed yet.
    char16_t units[SgrParser::kMaxLength];
    const qint64 n = m_text.copyUnits(pos, units, SgrParser::kMaxLength);
    int length = 0;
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
    for (qint64 p = from; p < pos;) {
        const char16_t u = m_text.at(p);
        const int n = u == kEsc ? sgrLengthAt(p) : 0;
        if (n) {
            p += n;
            continue;
        }
        col = u == u'\t' ? TabStop(col) : col + 1;
        ++p;
    }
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
    qint64 p = c == cs ? l.start : pastHiddenAt(c << kChunkBits);
    qint64 cur = c == cs ? 0 : m_chunks[size_t(c)].colAtStartSgr;
    while (p < l.end && cur < col) {
        const char16_t u = m_text.at(p);
        if (const int n = u == kEsc ? sgrLengthAt(p) : 0) {
            p += n;
            continue;
        }
        cur = u == u'\t' ? TabStop(cur) : cur + 1;
        ++p;
    }
    return std::min(p, l.end);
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
    return sgrBefore(pos).state();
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
