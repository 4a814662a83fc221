#include "chunkmemory.h"

#include <cstdint>
#include <new>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#endif

namespace fw {

namespace {

// Maps the pages in one call: taking them one fault at a time as a flood
// fills them costs about twice as much. A kernel without it leaves them to
// the faults.
void Populate(void* p, size_t bytes)
{
#if defined(__linux__)
    static const uintptr_t kPage = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(p) + kPage - 1) & ~(kPage - 1);
    const uintptr_t to = (uintptr_t(p) + bytes) & ~(kPage - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

// A block aligned to its size, as huge pages need; null when none.
char* MapBlock()
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t kBlock = ChunkMemory::kBlock;
    void* p = ::mmap(nullptr, 2 * kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    char* const raw = static_cast<char*>(p);
    char* const block = reinterpret_cast<char*>((uintptr_t(raw) + kBlock - 1) & ~uintptr_t(kBlock - 1));
    if (block > raw)
        ::munmap(raw, size_t(block - raw));
    if (block + kBlock < raw + 2 * kBlock)
        ::munmap(block + kBlock, size_t(raw + 2 * kBlock - (block + kBlock)));
    ::madvise(block, kBlock, MADV_HUGEPAGE);  // a kernel without them ignores it
    return block;
#else
    return nullptr;
#endif
}

// A block with all of its pages mapped.
char* ReadyBlock()
{
    char* b = MapBlock();
    if (b)
        Populate(b, ChunkMemory::kBlock);
    return b;
}

} // namespace

ChunkMemory::~ChunkMemory()
{
#if defined(__linux__)
    if (m_ahead.valid()) {
        if (char* b = m_ahead.get())
            ::munmap(b, kBlock);
    }
    for (char* b : m_blocks)
        ::munmap(b, kBlock);
#endif
}

// The kernel clears every fresh page it maps, which costs about as much as
// a flood's own work on the text: the block after this one is made ready
// on another thread meanwhile, and the appending thread only waits for it
// when the text outgrows this one first.
char* ChunkMemory::nextBlock()
{
    char* b = m_ahead.valid() ? m_ahead.get() : ReadyBlock();
    if (b) {
        try {
            m_ahead = std::async(std::launch::async, ReadyBlock);
        } catch (const std::system_error&) {
            // No thread to be had: the next block is mapped when it is needed.
        }
    }
    return b;
}

void* ChunkMemory::take(size_t bytes, bool* inBlock)
{
    if (*inBlock) {
        for (size_t i = 0; i < m_holes.size(); ++i) {
            if (m_holes[i].first == bytes) {
                void* p = m_holes[i].second;
                m_holes[i] = m_holes.back();
                m_holes.pop_back();
                return p;
            }
        }
        if (m_used + bytes > kBlock) {
            if (char* b = nextBlock()) {
                if (m_used < kBlock)  // the last block's rest, for a smaller chunk
                    m_holes.emplace_back(kBlock - m_used, m_blocks.back() + m_used);
                m_blocks.push_back(b);
                m_used = 0;
            }
        }
        if (m_used + bytes <= kBlock) {
            void* p = m_blocks.back() + m_used;
            m_used += bytes;
            return p;
        }
        *inBlock = false;
    }
    void* p = ::operator new(bytes);
    Populate(p, bytes);
    return p;
}

void ChunkMemory::give(void* p, size_t bytes, bool inBlock)
{
    if (!p)
        return;
    if (inBlock)
        m_holes.emplace_back(bytes, p);
    else
        ::operator delete(p);
}

} // namespace fw
