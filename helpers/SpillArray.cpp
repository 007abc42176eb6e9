/*
 * Element i lives in block i / m_perBlock at byte (i % m_perBlock) times the element size, and
 * block b at byte b times the block size in the file. Hold finds a block among the cached and kept
 * ones or loads it into the least recently used cache slot, writing that slot back first only when
 * changed; a block never stored reads as blank without touching the file.
 */
#include "SpillArray.h"

#include <algorithm>
#include <cerrno>
#include <utility>

SpillBlocks::SpillBlocks(std::string folder, size_t count, size_t elementSize, const void* blank,
                         size_t blockBytes)
    : m_file(std::move(folder)), m_count(count), m_elementSize(elementSize),
      m_perBlock(std::max<size_t>(1, blockBytes / elementSize)) {
    m_blank.resize(m_perBlock * m_elementSize);
    for (size_t k = 0; k < m_perBlock; ++k)
        std::memcpy(m_blank.data() + k * m_elementSize, blank, m_elementSize);
    m_stored.assign((count + m_perBlock - 1) / m_perBlock, false);
}

bool SpillBlocks::Store(Block& b) {
    if (!b.dirty)
        return true;
    if (!m_file.Write(static_cast<uint64_t>(b.number) * m_blank.size(), b.bytes.data(),
                      b.bytes.size()))
        return false;
    b.dirty = false;
    m_stored[b.number] = true;
    return true;
}

SpillBlocks::Block& SpillBlocks::Hold(size_t block) {
    Block* pick = &m_cache[0];
    for (Block& b : m_cache) {
        if (b.number == block) {
            b.used = ++m_clock;
            return b;
        }
        // Empty slots have used 0, so they are picked before any block in use.
        if (b.used < pick->used)
            pick = &b;
    }
    for (Block& b : m_kept)
        if (b.number == block)
            return b;
    // The least recently used block goes back to the file (when it
    // changed) and this one takes its place; one the file could not take
    // is kept aside.
    if (!Store(*pick))
        m_kept.push_back(std::move(*pick));
    pick->number = block;
    pick->dirty = false;
    pick->used = ++m_clock;
    pick->bytes = m_blank;
    size_t read = 0;
    // Only a block stored before is read; a short read makes it blank and fails the file.
    if (m_stored[block] &&
        m_file.Read(static_cast<uint64_t>(block) * m_blank.size(), pick->bytes.data(),
                    pick->bytes.size(), read) &&
        read != pick->bytes.size()) {
        // A block the file holds comes back whole, or the file failed.
        pick->bytes = m_blank;
        m_file.Fail(EIO);
    }
    return *pick;
}

const void* SpillBlocks::Get(size_t i) {
    Block& b = Hold(i / m_perBlock);
    return b.bytes.data() + (i % m_perBlock) * m_elementSize;
}

void* SpillBlocks::Change(size_t i) {
    Block& b = Hold(i / m_perBlock);
    // The block is marked changed before the pointer is handed out, so a write through it reaches
    // the file when the block is dropped.
    b.dirty = true;
    return b.bytes.data() + (i % m_perBlock) * m_elementSize;
}

void SpillBlocks::Clear() {
    for (Block& b : m_cache)
        b = Block();
    m_kept.clear();
    // The file keeps its bytes, but with every block marked unstored none of them is read back.
    m_stored.assign(m_stored.size(), false);
}
