/*
 * Keeps text in fixed chunks that hold bytes until a wider unit arrives, and lets many handles
 * read one store. Appends go through last(), which supplies the chunk under the end, and widen()
 * swaps that chunk's buffer when bytes no longer do. A handle calls prepareAppend() before it
 * writes, so that its own end is the store's end; its reads go piece by piece and stop at its own
 * length.
 */
#include "textstore.h"

#include <algorithm>
#include <cstring>

namespace fw {

namespace {

// Chunks after the first few come from blocks: a short text keeps to
// what it needs, a long one takes its pages a block at a time.
constexpr qint64 kBlocksAfter = qint64(2) << 20;

bool SameUnits(const TextStore::Piece& a, const char16_t* b)
{
    if (a.wide)
        return std::equal(a.wide, a.wide + a.size, b);
    for (qint64 i = 0; i < a.size; ++i)
        if (char16_t(a.narrow[i]) != b[i])
            return false;
    return true;
}

// Two pieces of the same length.
bool SameUnits(const TextStore::Piece& a, const TextStore::Piece& b)
{
    if (a.narrow && b.narrow)
        return std::memcmp(a.narrow, b.narrow, size_t(a.size)) == 0;
    if (b.wide)
        return SameUnits(a, b.wide);
    // Here a is wide and b narrow; swapping them lets one overload serve both mixed cases.
    return SameUnits(b, a.wide);
}

} // namespace

// ---- the store -------------------------------------------------------------

TextStore::~TextStore()
{
    for (Chunk& ch : m_chunks)
        release(ch);
}

TextStore::Chunk& TextStore::last()
{
    // The table holds one chunk for each started 65536 units, so a new one is due just when the
    // end sits on a boundary with no chunk behind it, as at size 0.
    if (size_t(m_size >> kChunkBits) == m_chunks.size()) {
        Chunk ch;
        // 2097152 units are 32 chunks, so the 33rd is the first to ask for block memory. The flag
        // goes in by pointer, and its value after the call is the one kept for give().
        ch.inBlock = m_size >= kBlocksAfter;
        ch.narrow = static_cast<uchar*>(m_memory.take(size_t(kChunkSize), &ch.inBlock));
        m_chunks.push_back(ch);
    }
    return m_chunks[size_t(m_size >> kChunkBits)];
}

void TextStore::widen(Chunk& ch, qint64 used)
{
    bool inBlock = ch.inBlock;
    auto* w = static_cast<char16_t*>(m_memory.take(size_t(kChunkSize) * sizeof(char16_t), &inBlock));
    std::copy_n(ch.narrow, used, w);
    // This resets the whole chunk, so the units are copied before it and the wide pointer and flag
    // are set after.
    release(ch);
    ch.wide = w;
    ch.inBlock = inBlock;
}

void TextStore::release(Chunk& ch)
{
    if (ch.narrow)
        m_memory.give(ch.narrow, size_t(kChunkSize), ch.inBlock);
    if (ch.wide)
        m_memory.give(ch.wide, size_t(kChunkSize) * sizeof(char16_t), ch.inBlock);
    ch = Chunk();
}

void TextStore::append(const char16_t* units, qint64 n)
{
    while (n > 0) {
        Chunk& ch = last();
        const qint64 off = m_size & kChunkMask;
        const qint64 take = std::min(kChunkSize - off, n);
        qint64 done = 0;
        if (ch.narrow) {
            uchar* dst = ch.narrow + off;
            while (done < take && units[done] <= 0xFF) {
                dst[done] = uchar(units[done]);
                ++done;
            }
            // Only the units that fitted count as done; the rest go round again into the wide
            // buffer. With off 10 and units a, b, U+20AC, c, the first round stores 2 and widens
            // 12, the second copies 2.
            if (done < take)
                widen(ch, off + done);  // a wider unit: UTF-16 from now on
        } else {
            std::copy_n(units, take, ch.wide + off);
            done = take;
        }
        units += done;
        n -= done;
        m_size += done;
    }
}

void TextStore::appendLatin1(const char* bytes, qint64 n)
{
    while (n > 0) {
        Chunk& ch = last();
        const qint64 off = m_size & kChunkMask;
        const qint64 take = std::min(kChunkSize - off, n);
        if (ch.narrow)
            std::memcpy(ch.narrow + off, bytes, size_t(take));
        else
            std::transform(bytes, bytes + take, ch.wide + off, [](char c) { return char16_t(uchar(c)); });
        bytes += take;
        n -= take;
        m_size += take;
    }
}

void TextStore::truncate(qint64 size)
{
    if (size >= m_size)
        return;
    // Rounded up, so a chunk cut in the middle stays: size 65537 keeps two chunks, 65536 one.
    const size_t keep = size_t((size + kChunkMask) >> kChunkBits);
    for (size_t c = keep; c < m_chunks.size(); ++c)
        release(m_chunks[c]);
    m_chunks.resize(keep);
    m_size = size;
}

void TextStore::pieces(qint64 end, std::vector<Piece>& out) const
{
    end = qBound(qint64(0), end, m_size);
    out.clear();
    out.reserve(size_t((end + kChunkMask) >> kChunkBits));
    for (qint64 pos = 0; pos < end; pos += kChunkSize)
        out.push_back(piece(pos, end));
}

qint64 TextStore::memoryUse() const
{
    // Counts whole buffers, however few units the last one holds.
    qint64 bytes = qint64(m_chunks.capacity() * sizeof(Chunk));
    for (const Chunk& ch : m_chunks)
        bytes += ch.narrow ? kChunkSize : 2 * kChunkSize;
    return bytes;
}

// ---- handles ---------------------------------------------------------------

void SharedText::prepareAppend()
{
    if (m_store && m_store->size() == m_size)
        return;
    // The sole owner is behind the end: no handle sees the units past it any more, so they are
    // dropped and nothing is copied.
    if (m_store && m_store.use_count() == 1) {
        m_store->truncate(m_size);
        return;
    }
    // Behind the end of a store others hold (or none yet): a store of our own.
    auto own = std::make_shared<TextStore>();
    // With no store m_size is 0, so the null pointer is never followed. The copy starts narrow
    // again, even where a unit past this handle's end had widened the old chunk.
    forEachPiece(0, m_size, [&](const TextStore::Piece& p) {
        if (p.narrow)
            own->appendLatin1(reinterpret_cast<const char*>(p.narrow), p.size);
        else
            own->append(p.wide, p.size);
    });
    m_store = std::move(own);
}

void SharedText::append(const char16_t* units, qint64 n)
{
    if (n <= 0)
        return;
    prepareAppend();
    m_store->append(units, n);
    m_size += n;
}

void SharedText::appendLatin1(const char* bytes, qint64 n)
{
    if (n <= 0)
        return;
    prepareAppend();
    m_store->appendLatin1(bytes, n);
    m_size += n;
}

std::vector<TextStore::Piece> SharedText::fullChunks() const
{
    std::vector<TextStore::Piece> out;
    // Cut at this handle's length, not the store's: 100000 units give one piece of 65536.
    if (m_store)
        m_store->pieces(m_size & ~TextStore::kChunkMask, out);
    return out;
}

std::vector<TextStore::Piece> SharedText::allChunks() const
{
    std::vector<TextStore::Piece> out;
    if (m_store)
        m_store->pieces(m_size, out);
    return out;
}

qint64 SharedText::copyUnits(qint64 from, char16_t* out, qint64 max) const
{
    qint64 n = 0;
    forEachPiece(from, from + qMax(qint64(0), max), [&](const TextStore::Piece& p) {
        if (p.narrow)
            std::copy_n(p.narrow, p.size, out + n);
        else
            std::copy_n(p.wide, p.size, out + n);
        n += p.size;
    });
    return n;
}

void SharedText::copy(qint64 from, qint64 to, QString& out) const
{
    forEachPiece(from, to, [&](const TextStore::Piece& p) {
        if (p.narrow)
            out.append(QLatin1String(reinterpret_cast<const char*>(p.narrow), p.size));
        else
            out.append(QStringView(p.wide, p.size));
    });
}

QString SharedText::mid(qint64 from, qint64 to) const
{
    from = qBound(qint64(0), from, m_size);
    to = qBound(from, to, m_size);
    QString out;
    out.reserve(qsizetype(to - from));
    copy(from, to, out);
    return out;
}

bool SharedText::operator==(const SharedText& o) const
{
    return m_size == o.m_size && o.startsWith(*this);
}

bool SharedText::operator==(QStringView s) const
{
    if (m_size != s.size())
        return false;
    bool same = true;
    const char16_t* at = s.utf16();
    forEachPiece(0, m_size, [&](const TextStore::Piece& p) {
        // The walk cannot be broken off, so after a mismatch the remaining pieces are only stepped
        // over.
        same = same && SameUnits(p, at);
        at += p.size;
    });
    return same;
}

bool SharedText::startsWith(const SharedText& o) const
{
    if (o.m_size > m_size)
        return false;
    // Handles on one store see the same units from 0 on, so the shorter is a prefix of the longer.
    // Past this line both texts have units, so both stores exist.
    if (o.m_size == 0 || m_store == o.m_store)
        return true;
    // Pieces of both end at the same chunk boundaries.
    bool same = true;
    qint64 pos = 0;
    o.forEachPiece(0, o.m_size, [&](const TextStore::Piece& p) {
        same = same && SameUnits(p, m_store->piece(pos, pos + p.size));
        pos += p.size;
    });
    return same;
}

} // namespace fw
