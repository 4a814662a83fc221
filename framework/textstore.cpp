/*
 * Holds a growing text in fixed-size chunks: a chunk stores one byte per unit until a unit above
 * 0xFF arrives in it, and UTF-16 from then on. A SharedText is a store plus a length, so several
 * handles can show different prefixes of one store. Appending through a handle first makes it end
 * exactly where its store ends; other handles keep their own length and do not see the new units.
 * Reads and comparisons walk the text in pieces, narrow or wide.
 */
#include "textstore.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#endif

namespace fw {

namespace {

// Maps the pages of a new chunk in one call: taking them one fault at a
// time as a flood fills the chunk costs about twice as much. A kernel
// without it just leaves them to the faults.
void Populate(void* p, size_t bytes)
{
#if defined(__linux__)
    static const uintptr_t kPage = uintptr_t(::sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end down, so only whole pages inside the buffer are touched.
    // With 4096-byte pages, 0x3000 bytes at 0x1010 give 0x2000 to 0x4000, two pages.
    const uintptr_t from = (uintptr_t(p) + kPage - 1) & ~(kPage - 1);
    const uintptr_t to = (uintptr_t(p) + bytes) & ~(kPage - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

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
    return SameUnits(b, a.wide);
}

} // namespace

// ---- the store -------------------------------------------------------------

TextStore::Chunk& TextStore::last()
{
    // The index reaches the chunk count only when every chunk is full or there is none yet. A new
    // chunk starts narrow, whatever the ones before it hold.
    if (size_t(m_size >> kChunkBits) == m_chunks.size()) {
        m_chunks.emplace_back();
        m_chunks.back().narrow.reset(new uchar[kChunkSize]);
        Populate(m_chunks.back().narrow.get(), size_t(kChunkSize));
    }
    return m_chunks[size_t(m_size >> kChunkBits)];
}

// `used` includes units the running append has written but not yet added to m_size. The narrow
// buffer is freed, so a Piece taken from it earlier must not be used afterwards.
void TextStore::widen(Chunk& ch, qint64 used)
{
    std::unique_ptr<char16_t[]> w(new char16_t[kChunkSize]);
    Populate(w.get(), size_t(kChunkSize) * sizeof(char16_t));
    std::copy_n(ch.narrow.get(), used, w.get());
    ch.wide = std::move(w);
    ch.narrow.reset();
}

void TextStore::append(const char16_t* units, qint64 n)
{
    while (n > 0) {
        Chunk& ch = last();
        const qint64 off = m_size & kChunkMask;
        const qint64 take = std::min(kChunkSize - off, n);
        qint64 done = 0;
        if (ch.narrow) {
            uchar* dst = ch.narrow.get() + off;
            while (done < take && units[done] <= 0xFF) {
                dst[done] = uchar(units[done]);
                ++done;
            }
            // With off at 100 and three narrow units before the wide one, 103 units are converted,
            // m_size moves by three, and the next pass writes the wide unit through the other
            // branch.
            if (done < take)
                widen(ch, off + done);  // a wider unit: UTF-16 from now on
        } else {
            std::copy_n(units, take, ch.wide.get() + off);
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
        // In a wide chunk each byte goes through uchar first: where char is signed, 0xE9 would
        // otherwise become 0xFFE9.
        if (ch.narrow)
            std::memcpy(ch.narrow.get() + off, bytes, size_t(take));
        else
            std::transform(bytes, bytes + take, ch.wide.get() + off, [](char c) { return char16_t(uchar(c)); });
        bytes += take;
        n -= take;
        m_size += take;
    }
}

void TextStore::truncate(qint64 size)
{
    if (size >= m_size)
        return;
    // Rounds up: a partly filled chunk stays, while an exact multiple leaves no empty one, as
    // last() expects.
    m_chunks.resize(size_t((size + kChunkMask) >> kChunkBits));
    m_size = size;
}

qint64 TextStore::memoryUse() const
{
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
    // With no other holder, nobody can see the units past our end, so they are cut off instead of
    // copying the text.
    if (m_store && m_store.use_count() == 1) {
        m_store->truncate(m_size);
        return;
    }
    // Behind the end of a store others hold (or none yet): a store of our own.
    auto own = std::make_shared<TextStore>();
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
    // Bounding `to` by the bounded `from` makes a reversed range empty: in a text of 10 units,
    // mid(8, 3) becomes 8 to 8.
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
        same = same && SameUnits(p, at);
        at += p.size;
    });
    return same;
}

bool SharedText::startsWith(const SharedText& o) const
{
    if (o.m_size > m_size)
        return false;
    // Two handles of one store are prefixes of the same units, so the lengths alone decide. Past
    // this line neither text is empty, so both have a store.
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
