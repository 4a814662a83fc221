// Text that is held once however many read it: an append-only store of
// UTF-16 code units in chunks, and handles on it that each see a length of
// it. Units never change once stored, so a handle's text stays what it was
// while others append behind it.
#pragma once

#include "chunkmemory.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <memory>
#include <vector>

namespace fw {

// Chunks of 64 Ki units, one byte each while the chunk fits Latin-1 and
// two bytes once it gets a wider unit. A full text never moves: growing
// adds a chunk, so no reallocation copies what is there.
class TextStore {
public:
    static constexpr int kChunkBits = 16;
    static constexpr qint64 kChunkSize = qint64(1) << kChunkBits;
    static constexpr qint64 kChunkMask = kChunkSize - 1;

    // A run of units inside one chunk: either narrow or wide is set.
    struct Piece {
        const uchar* narrow = nullptr;
        const char16_t* wide = nullptr;
        qint64 size = 0;
    };

    TextStore() = default;
    ~TextStore();
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;

    qint64 size() const { return m_size; }
    char16_t at(qint64 pos) const
    {
        const Chunk& ch = m_chunks[size_t(pos >> kChunkBits)];
        const qint64 off = pos & kChunkMask;
        return ch.narrow ? char16_t(ch.narrow[off]) : ch.wide[off];
    }
    // The units from pos up to end or the end of pos's chunk.
    Piece piece(qint64 pos, qint64 end) const
    {
        const Chunk& ch = m_chunks[size_t(pos >> kChunkBits)];
        const qint64 off = pos & kChunkMask;
        Piece p;
        p.size = qMin(kChunkSize - off, end - pos);
        if (ch.narrow)
            p.narrow = ch.narrow + off;
        else
            p.wide = ch.wide + off;
        return p;
    }

    void append(const char16_t* units, qint64 n);
    void appendLatin1(const char* bytes, qint64 n);
    // The pieces of the chunks that hold [0, end), one a chunk: whole
    // chunks but the last. A chunk that is full never changes again (only
    // the last one is written, or widened and its narrow buffer freed), so
    // pieces of full chunks may be read on another thread while the owner
    // appends, as long as a handle keeps the store alive.
    void pieces(qint64 end, std::vector<Piece>& out) const;
    // Drops the units from `size` on (only the sole owner may).
    void truncate(qint64 size);
    // Bytes held for the units and the chunk table.
    qint64 memoryUse() const;

private:
    struct Chunk {
        uchar* narrow = nullptr;
        char16_t* wide = nullptr;
        bool inBlock = false;  // how m_memory gave it
    };
    Chunk& last();
    void widen(Chunk& ch, qint64 used);
    void release(Chunk& ch);

    // Declared first: the chunks go back before it unmaps its blocks.
    ChunkMemory m_memory;
    std::vector<Chunk> m_chunks;
    qint64 m_size = 0;
};

// A handle on a store: the first size() units of it. Copies share the
// store. Appending writes in place while the handle stands at the store's
// end; a handle behind the end (another one appended) first takes a store
// of its own, so no handle ever sees its text change.
class SharedText {
public:
    SharedText() = default;
    explicit SharedText(QStringView s) { append(s); }

    qint64 size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // Identity of the storage, for telling whether two handles share it.
    const TextStore* store() const { return m_store.get(); }

    char16_t at(qint64 pos) const { return m_store->at(pos); }
    TextStore::Piece piece(qint64 pos, qint64 end) const { return m_store->piece(pos, qMin(end, m_size)); }
    // Calls f(piece) for the units [from, to), chunk by chunk.
    template <typename F>
    void forEachPiece(qint64 from, qint64 to, F&& f) const
    {
        from = qBound(qint64(0), from, m_size);
        to = qBound(from, to, m_size);
        while (from < to) {
            const TextStore::Piece p = m_store->piece(from, to);
            f(p);
            from += p.size;
        }
    }

    void append(QStringView s) { append(s.utf16(), s.size()); }
    void append(const char16_t* units, qint64 n);
    void appendLatin1(const char* bytes, qint64 n);
    // Lets go of the store (the text becomes empty).
    void clear()
    {
        m_store.reset();
        m_size = 0;
    }

    // The pieces of the full chunks of this text (for readers on another
    // thread that hold a copy of this handle), and those of all of it
    // (for the owner's thread alone, and only until the next append).
    std::vector<TextStore::Piece> fullChunks() const;
    std::vector<TextStore::Piece> allChunks() const;

    // Copies up to max units from `from` into out; returns how many.
    qint64 copyUnits(qint64 from, char16_t* out, qint64 max) const;
    // The units [from, to) added to out / as a string of their own.
    void copy(qint64 from, qint64 to, QString& out) const;
    QString mid(qint64 from, qint64 to) const;
    QString toString() const { return mid(0, m_size); }

    // Same units (compared chunk by chunk, no copy made).
    bool operator==(const SharedText& o) const;
    bool operator==(QStringView s) const;
    bool operator!=(const SharedText& o) const { return !(*this == o); }
    // Whether this text begins with all of `o`.
    bool startsWith(const SharedText& o) const;

private:
    void prepareAppend();

    std::shared_ptr<TextStore> m_store;
    qint64 m_size = 0;
};

} // namespace fw
