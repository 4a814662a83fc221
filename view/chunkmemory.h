// Memory for the chunks of a text store. Past the first ones, chunks come
// from 2 MiB blocks that the kernel may back with huge pages: a flood
// fills a new page every 4 KiB otherwise, and taking each page costs more
// than the bytes put into it. The next block is mapped ahead, on a thread
// of its own, while the last one fills.
#pragma once

#include <cstddef>
#include <future>
#include <utility>
#include <vector>

namespace fw {

class ChunkMemory {
public:
    static constexpr size_t kBlock = size_t(2) << 20;

    ChunkMemory() = default;
    ~ChunkMemory();  // unmaps the blocks: what came from them must be gone
    ChunkMemory(const ChunkMemory&) = delete;
    ChunkMemory& operator=(const ChunkMemory&) = delete;

    // `bytes` (a multiple of the page size, at most a block) with their
    // pages mapped. *inBlock asks for block memory and tells what it got:
    // the heap's when no block can be mapped. Throws std::bad_alloc.
    void* take(size_t bytes, bool* inBlock);
    // Back for reuse, with what take told.
    void give(void* p, size_t bytes, bool inBlock);

private:
    char* nextBlock();

    std::vector<char*> m_blocks;
    std::future<char*> m_ahead;  // the block after the last, on its way
    size_t m_used = kBlock;  // of the last block
    std::vector<std::pair<size_t, void*>> m_holes;  // given back, by size
};

} // namespace fw
