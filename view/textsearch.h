// Finding a pattern in the text of a store without copying it: over the
// pieces of its chunks, so that a scan may run on another thread over the
// chunks that no longer change. Narrow chunks (Latin-1 bytes) are scanned
// with memchr and a Horspool skip over bytes; wide ones unit by unit.
#pragma once

#include "textstore.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <vector>

namespace fw {

// What the user looks for.
struct SearchPattern {
    QString text;
    bool caseSensitive = false;
    // The text is a byte sequence ("d a", "0d 0a", "ff 00") sought in text
    // shown as hex: each byte as lower-case hex without a leading zero and
    // a space. A match starts at the start of the text or after a space
    // and ends before a space, so it is made of whole tokens. The store
    // does not say which of its text came as hex: what came as text before
    // the display was switched is read by the same rule, so there only
    // words that read as such tokens match (the " d a " of "type d a b").
    bool hex = false;

    bool operator==(const SearchPattern& o) const
    {
        return text == o.text && caseSensitive == o.caseSensitive && hex == o.hex;
    }
    bool operator!=(const SearchPattern& o) const { return !(*this == o); }
};

// The units of the chunks of a text, read only: whole chunks but maybe the
// last, in order from unit 0.
class SearchText {
public:
    SearchText() = default;
    SearchText(std::vector<TextStore::Piece> chunks);
    // All of a handle's text (on its owner's thread only) / its full chunks.
    static SearchText whole(const SharedText& s) { return SearchText(s.allChunks()); }
    static SearchText fullChunks(const SharedText& s) { return SearchText(s.fullChunks()); }

    qint64 size() const { return m_size; }
    size_t chunkCount() const { return m_chunks.size(); }
    const TextStore::Piece& chunk(size_t i) const { return m_chunks[i]; }
    char16_t at(qint64 pos) const
    {
        const TextStore::Piece& p = m_chunks[size_t(pos >> TextStore::kChunkBits)];
        const qint64 off = pos & TextStore::kChunkMask;
        return p.narrow ? char16_t(p.narrow[off]) : p.wide[off];
    }

private:
    std::vector<TextStore::Piece> m_chunks;
    qint64 m_size = 0;
};

// A pattern made ready for scanning.
class TextSearch {
public:
    enum class Error { None, Empty, BadHex };

    TextSearch() = default;
    explicit TextSearch(const SearchPattern& pattern);

    bool isValid() const { return m_error == Error::None; }
    Error error() const { return m_error; }
    const SearchPattern& pattern() const { return m_pattern; }
    // Units a match shows (and selects); a hex match's scan also reads the
    // space after its last token.
    qint64 length() const { return m_length; }
    qint64 scanLength() const { return qint64(m_needle.size()); }

    // Parses a hex byte sequence: tokens of one or two hex digits between
    // blanks. False for anything else, an empty one included.
    static bool ParseHex(const QString& text, QByteArray* bytes);

    // Matches are named by their start; they may overlap. A match at s
    // reads [s - 1, s + scanLength()) of the text (the unit before for a
    // hex one), so it is found only when all of that lies in the text.
    // First / last start in [from, to), -1 for none. `cancel`, when given,
    // is looked at between stretches; a cancelled scan answers -1 / what
    // it counted so far.
    qint64 findFirst(const SearchText& t, qint64 from, qint64 to, const std::atomic<bool>* cancel = nullptr) const;
    qint64 findLast(const SearchText& t, qint64 from, qint64 to, const std::atomic<bool>* cancel = nullptr) const;
    qint64 count(const SearchText& t, qint64 from, qint64 to, const std::atomic<bool>* cancel = nullptr) const;
    // The starts of all matches in [from, to), for painting what is shown.
    void findAll(const SearchText& t, qint64 from, qint64 to, std::vector<qint64>& out) const;

    // The end of the starts whose matches a text of `size` units holds.
    qint64 startLimit(qint64 size) const { return qMax(qint64(0), size - scanLength() + 1); }

private:
    char16_t fold(char16_t u) const;
    bool matchesAt(const SearchText& t, qint64 s) const;
    // The first start in [from, to) within one chunk, its matches possibly
    // reaching into the chunks after it.
    qint64 firstInChunk(const SearchText& t, qint64 from, qint64 to) const;
    qint64 firstNarrow(const uchar* base, qint64 from, qint64 to, qint64 avail) const;

    SearchPattern m_pattern;
    Error m_error = Error::Empty;
    std::vector<char16_t> m_needle;   // folded when the case does not count
    qint64 m_length = 0;
    bool m_narrow = false;            // every unit of the needle fits a byte
    uchar m_first[2] = {0, 0};        // the first unit's byte, both cases
    bool m_lastBoth = false;          // the last unit's byte has two cases
    uchar m_fold[256] = {};           // byte -> its folded byte
    qint64 m_skip[256] = {};          // Horspool's shift by the window's last byte
};

} // namespace fw
