/*
 * Turns a user's pattern into a folded needle with lookup tables, then looks for it over the chunk
 * pieces of a text without joining them. The scans need a valid search; findFirst and findLast
 * clamp the range to starts that fit and go chunk by chunk through firstInChunk. That one gives
 * the starts whose match lies inside a narrow chunk to the byte scan and checks the others unit by
 * unit. Counting and listing are loops over findFirst.
 */
#include "textsearch.h"

#include <QChar>
#include <QRegularExpression>
#include <QStringList>

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace fw {

SearchText::SearchText(std::vector<TextStore::Piece> chunks) : m_chunks(std::move(chunks))
{
    // Every piece but the last is taken to be a full chunk, so only the last one's size is read:
    // two pieces ending with one of 100 units make 65536 + 100 = 65636.
    if (!m_chunks.empty())
        m_size = qint64(m_chunks.size() - 1) * TextStore::kChunkSize + m_chunks.back().size;
}

// ---- the pattern -----------------------------------------------------------

bool TextSearch::ParseHex(const QString& text, QByteArray* bytes)
{
    bytes->clear();
    const QStringList tokens = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString& token : tokens) {
        bool ok = false;
        const uint value = token.toUInt(&ok, 16);
        // toUInt takes a "0x" prefix too: digits only.
        if (!ok || token.size() > 2 || token.contains(QLatin1Char('x'), Qt::CaseInsensitive))
            return false;
        bytes->append(char(value));
    }
    return !bytes->isEmpty();
}

TextSearch::TextSearch(const SearchPattern& pattern) : m_pattern(pattern)
{
    // Hex is shown in lower case only, and plain text in the case it came.
    const bool folds = !pattern.caseSensitive && !pattern.hex;
    for (int b = 0; b < 256; ++b)
        m_fold[b] = folds ? uchar(QChar(char16_t(b)).toLower().unicode()) : uchar(b);

    QString units = pattern.text;
    if (pattern.hex) {
        QByteArray bytes;
        if (!ParseHex(pattern.text, &bytes)) {
            m_error = pattern.text.trimmed().isEmpty() ? Error::Empty : Error::BadHex;
            return;
        }
        // The needle is spelled the way the text shows hex: "0d 0a" becomes the four units "d a ",
        // and the closing space keeps it from matching the start of "d ab".
        units.clear();
        for (char b : bytes)
            units += QString::number(uchar(b), 16) + QLatin1Char(' ');
    }
    if (units.isEmpty()) {
        m_error = Error::Empty;
        return;
    }
    m_error = Error::None;
    m_narrow = true;
    for (QChar c : units) {
        const char16_t u = fold(c.unicode());
        m_needle.push_back(u);
        m_narrow = m_narrow && u <= 0xFF;
    }
    // The closing space of a hex needle is scanned but not shown: "d a " scans 4 units and shows
    // 3.
    m_length = pattern.hex ? qint64(m_needle.size()) - 1 : qint64(m_needle.size());
    if (!m_narrow)
        return;
    const qint64 m = scanLength();
    m_first[0] = m_first[1] = uchar(m_needle[0]);
    const char16_t last = m_needle[size_t(m - 1)];
    // Looks for a second byte that folds to the needle's first or last unit. For "Ab" without case
    // the needle is "ab" and m_first becomes a and A; without a second case both entries stay
    // equal.
    for (int b = 0; b < 256; ++b) {
        if (m_fold[b] == m_needle[0] && b != m_needle[0])
            m_first[1] = uchar(b);
        if (m_fold[b] == last && b != last)
            m_lastBoth = true;
    }
    for (qint64& s : m_skip)
        s = m;
    // The last unit is left out, so no shift is zero. A later k overwrites an earlier one: for
    // "abcab" (m = 5) a ends at 1, b at 3, c at 2 and other bytes stay at 5.
    for (qint64 k = 0; k + 1 < m; ++k)
        m_skip[m_needle[size_t(k)]] = m - 1 - k;
}

char16_t TextSearch::fold(char16_t u) const
{
    if (u <= 0xFF)
        return m_fold[u];
    return m_pattern.caseSensitive || m_pattern.hex ? u : QChar(u).toLower().unicode();
}

// ---- scanning --------------------------------------------------------------

bool TextSearch::matchesAt(const SearchText& t, qint64 s) const
{
    const qint64 m = scanLength();
    if (s < 0 || s + m > t.size())
        return false;
    if (m_pattern.hex && s > 0 && t.at(s - 1) != u' ')
        return false;
    for (qint64 k = 0; k < m; ++k)
        if (fold(t.at(s + k)) != m_needle[size_t(k)])
            return false;
    return true;
}

// Starts in [from, to) of a narrow chunk whose matches lie in its `avail`
// units; the unit before a hex match is checked by the caller.
qint64 TextSearch::firstNarrow(const uchar* base, qint64 from, qint64 to, qint64 avail) const
{
    const qint64 m = scanLength();
    // The last start must still have its m units within avail: with avail 10 and m 4, to is at
    // most 7.
    to = qMin(to, avail - m + 1);
    if (from >= to)
        return -1;
    if (m == 1 && m_first[0] == m_first[1]) {
        const void* hit = std::memchr(base + from, m_first[0], size_t(to - from));
        return hit ? static_cast<const uchar*>(hit) - base : -1;
    }
    if (m == 1) {
        for (qint64 s = from; s < to; ++s)
            if (base[s] == m_first[0] || base[s] == m_first[1])
                return s;
        return -1;
    }
    auto matches = [&](qint64 s) {
        for (qint64 k = 0; k < m; ++k)
            if (m_fold[base[s + k]] != m_needle[size_t(k)])
                return false;
        return true;
    };
#ifdef __SSE2__
    // Sixteen starts at a time: those whose first and last bytes fit are
    // checked in full. A letter's two cases differ in bit 5 alone, so
    // that bit is set in both before comparing.
    const uchar first = uchar(m_needle[0]);
    const uchar last = uchar(m_needle[size_t(m - 1)]);
    const uchar maskFirst = m_first[0] != m_first[1] ? 0x20 : 0;
    const uchar maskLast = m_lastBoth ? 0x20 : 0;
    const __m128i wantFirst = _mm_set1_epi8(char(first | maskFirst));
    const __m128i wantLast = _mm_set1_epi8(char(last | maskLast));
    const __m128i orFirst = _mm_set1_epi8(char(maskFirst));
    const __m128i orLast = _mm_set1_epi8(char(maskLast));
    qint64 s = from;
    // The second load ends at s + m + 14, which s + 16 <= to keeps below avail.
    for (; s + 16 <= to; s += 16) {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + s)), orFirst);
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + s + m - 1)), orLast);
        const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(a, wantFirst), _mm_cmpeq_epi8(b, wantLast));
        unsigned bits = unsigned(_mm_movemask_epi8(both));
        // Bit i stands for start s + i, taken lowest first, so the hit returned is the earliest.
        while (bits) {
            const qint64 at = s + __builtin_ctz(bits);
            if (matches(at))
                return at;
            bits &= bits - 1;
        }
    }
    for (; s < to; ++s)
        if (matches(s))
            return s;
    return -1;
#else
    // Horspool over folded bytes: the window's last byte tells how far the
    // needle may move.
    const uchar lastUnit = uchar(m_needle[size_t(m - 1)]);
    for (qint64 s = from; s < to;) {
        const uchar c = m_fold[base[s + m - 1]];
        if (c == lastUnit && matches(s))
            return s;
        s += m_skip[c];
    }
    return -1;
#endif
}

qint64 TextSearch::firstInChunk(const SearchText& t, qint64 from, qint64 to) const
{
    const size_t c = size_t(from >> TextStore::kChunkBits);
    const qint64 cs = qint64(c) << TextStore::kChunkBits;
    const TextStore::Piece& piece = t.chunk(c);
    qint64 slowFrom = from;
    if (piece.narrow) {
        // Starts whose whole match lies in the chunk, at memory speed.
        const qint64 m = scanLength();
        // A needle with a unit above 0xFF cannot match inside a narrow chunk, whose bytes fold to
        // bytes, so those starts are passed over.
        if (m_narrow) {
            qint64 at = from - cs;
            for (;;) {
                const qint64 s = firstNarrow(piece.narrow, at, to - cs, piece.size);
                if (s < 0)
                    break;
                // A hex match must begin a token. At the chunk's first unit the space is looked up
                // in the chunk before; a hit in the middle of a token only moves the scan on by
                // one.
                if (!m_pattern.hex || s + cs == 0 || (s > 0 ? piece.narrow[s - 1] : t.at(cs - 1)) == u' ')
                    return cs + s;
                at = s + 1;
            }
        }
        // The rest reach into the next chunk.
        slowFrom = qMax(from, cs + piece.size - m + 1);
    }
    // For a full narrow chunk and m = 4 only its last three starts are left here; a wide chunk has
    // all of its starts checked this way.
    for (qint64 s = slowFrom; s < to; ++s)
        if (matchesAt(t, s))
            return s;
    return -1;
}

qint64 TextSearch::findFirst(const SearchText& t, qint64 from, qint64 to, const std::atomic<bool>* cancel) const
{
    if (!isValid())
        return -1;
    from = qMax(qint64(0), from);
    to = qMin(to, startLimit(t.size()));
    while (from < to) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return -1;
        const qint64 chunkEnd = ((from >> TextStore::kChunkBits) + 1) << TextStore::kChunkBits;
        const qint64 s = firstInChunk(t, from, qMin(to, chunkEnd));
        if (s >= 0)
            return s;
        from = chunkEnd;
    }
    return -1;
}

qint64 TextSearch::findLast(const SearchText& t, qint64 from, qint64 to, const std::atomic<bool>* cancel) const
{
    if (!isValid())
        return -1;
    from = qMax(qint64(0), from);
    to = qMin(to, startLimit(t.size()));
    // Chunk by chunk from the end, each scanned forwards for its last one.
    while (from < to) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return -1;
        // The end is exclusive, hence the - 1: with to at 131072 the chunk begins at 65536.
        const qint64 chunkStart = qMax(from, ((to - 1) >> TextStore::kChunkBits) << TextStore::kChunkBits);
        qint64 last = -1;
        for (qint64 s = chunkStart; (s = firstInChunk(t, s, to)) >= 0; ++s)
            last = s;
        if (last >= 0)
            return last;
        to = chunkStart;
    }
    return -1;
}

qint64 TextSearch::count(const SearchText& t, qint64 from, qint64 to, const std::atomic<bool>* cancel) const
{
    qint64 n = 0;
    // Going on from s + 1 counts overlapping matches: "aa" occurs three times in "aaaa". A
    // cancelled findFirst gives -1, which ends the loop with the count so far.
    for (qint64 s = from; (s = findFirst(t, s, to, cancel)) >= 0; ++s)
        ++n;
    return n;
}

void TextSearch::findAll(const SearchText& t, qint64 from, qint64 to, std::vector<qint64>& out) const
{
    for (qint64 s = from; (s = findFirst(t, s, to)) >= 0; ++s)
        out.push_back(s);
}

} // namespace fw
