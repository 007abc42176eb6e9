// An array of a fixed count of elements of one trivially copyable type, kept
// in blocks of a SpillFile with the few blocks in use cached in memory, so
// that an array of any count holds at most kCachedBlocks blocks: what a run
// keeps of every record (a results line, a byte of state) costs it no memory
// per record. Meant for access that goes mostly in order (window after
// window); any access works. An array that fits in its cache never touches
// the disk.
//
// Every element starts as blank (the value given at construction). Once the
// file failed, Ok() is false for good (Error() the errno value), and a caller
// checks Ok() before it relies on what it stored. A block that could not be
// written stays in memory (as does every block changed after that), so that
// a run that failed can still tell what it did up to then; a block that could
// not be read comes back blank.
#pragma once

#include "SpillFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class SpillBlocks {
public:
    static constexpr size_t kCachedBlocks = 4;

    // count elements of elementSize bytes, blank as given, blockBytes a block.
    SpillBlocks(std::string folder, size_t count, size_t elementSize, const void* blank,
                size_t blockBytes);

    size_t Count() const { return m_count; }
    // The element at place i (i < Count()), valid until the next call.
    const void* Get(size_t i);
    void* Change(size_t i);
    // Every element blank again.
    void Clear();
    bool Ok() const { return m_file.Ok(); }
    int Error() const { return m_file.Error(); }
    SpillFile& File() { return m_file; }

private:
    struct Block {
        size_t number = SIZE_MAX;
        uint64_t used = 0; // for choosing the one to drop
        bool dirty = false;
        std::vector<unsigned char> bytes;
    };
    Block& Hold(size_t block);
    bool Store(Block& b);
    SpillFile m_file;
    size_t m_count;
    size_t m_elementSize;
    size_t m_perBlock;
    std::vector<unsigned char> m_blank; // a block of blank elements
    std::vector<bool> m_stored;         // per block: in the file
    Block m_cache[kCachedBlocks];
    std::vector<Block> m_kept; // blocks the file could not take
    uint64_t m_clock = 0;
};

template <typename T> class SpillArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    // Blocks of 64 KiB unless told.
    SpillArray(std::string folder, size_t count, const T& blank = T(), size_t blockBytes = 1 << 16)
        : m_blocks(std::move(folder), count, sizeof(T), &blank, blockBytes) {}

    size_t Count() const { return m_blocks.Count(); }
    T Get(size_t i) {
        T value;
        std::memcpy(&value, m_blocks.Get(i), sizeof(T));
        return value;
    }
    void Set(size_t i, const T& value) { std::memcpy(m_blocks.Change(i), &value, sizeof(T)); }
    void Clear() { m_blocks.Clear(); }
    bool Ok() const { return m_blocks.Ok(); }
    int Error() const { return m_blocks.Error(); }
    SpillFile& File() { return m_blocks.File(); }

private:
    SpillBlocks m_blocks;
};
