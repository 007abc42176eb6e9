// The texts of one record in one block of memory, so that a text costs its own
// bytes and not the capacity of its member. A record has up to 63 text slots,
// each with a capacity (terminator included) that its setter cuts to, at a
// UTF-8 character boundary, as a character array of that size would.
//
// The block takes one of two shapes:
// - packed, as the data file reader makes it: a 64-bit mask of the slots that
//   hold a text, the start of each of those texts (from the block's start: one
//   byte each when the last text starts within 255 bytes, else two) and the
//   texts back to back, each zero-terminated. An empty text costs nothing. A packed block lives in
//   a CxTextArena (not owned: the arena frees it) or on the heap (owned: a copy of a record).
// - wide, once a text is set: the start of every slot (0: empty) and the texts
//   appended as they are set, with room to grow; the block is rebuilt when it
//   is full. Setting a text costs its own length, whatever the record holds.
//
// A default-constructed block holds no memory and every text is empty. A copy
// is packed and owned, whatever the source; a move takes the block over.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// One text to pack: its slot and its bytes (no zero byte among them).
struct CxTextPiece {
    unsigned slot;
    size_t len;
    const char* text;
};

// Blocks of memory handed out back to back and freed all at once; the packed
// text blocks of the records that one data file read.
class CxTextArena {
public:
    CxTextArena() = default;
    CxTextArena(const CxTextArena&) = delete;
    CxTextArena& operator=(const CxTextArena&) = delete;

    // size bytes of memory that stay valid until Clear; throws std::bad_alloc
    // when memory ran out.
    char* Alloc(size_t size);
    // Takes over what other handed out, which stays valid until this arena's
    // Clear; other is left empty. Throws std::bad_alloc.
    void Adopt(CxTextArena&& other);
    // Frees everything handed out: the blocks of records still pointing here
    // become invalid, so the records go first.
    void Clear();
    // Bytes taken from the system for the arena, and those handed out.
    size_t Reserved() const { return m_nReserved; }
    size_t Used() const { return m_nUsed; }

private:
    static constexpr size_t kChunk = 1u << 20;

    std::vector<std::unique_ptr<char[]>> m_chunks;
    char* m_pFree = nullptr;
    size_t m_nLeft = 0;
    size_t m_nReserved = 0;
    size_t m_nUsed = 0;
};

class CxTextBlock {
public:
    static constexpr unsigned kMaxSlots = 63;
    // The largest block: its offsets are 16 bits. A record's capacities, its
    // header included, must stay below it (see kMaxTexts).
    static constexpr size_t kMaxBlock = 65535;

    CxTextBlock() = default;
    ~CxTextBlock() { Release(); }
    CxTextBlock(const CxTextBlock& other);
    CxTextBlock(CxTextBlock&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    CxTextBlock& operator=(const CxTextBlock& other);
    CxTextBlock& operator=(CxTextBlock&& other) noexcept;

    // The text of a slot; "" when it is empty. Valid until the block changes.
    const char* Get(unsigned slot) const {
        if (!m_p || slot >= kMaxSlots)
            return "";
        if (static_cast<uint8_t>(m_p[0]) == kWide) {
            if (slot >= static_cast<uint8_t>(m_p[1]))
                return "";
            const uint16_t start = Load16(m_p + kWideHeader + 2 * slot);
            return start ? m_p + start : "";
        }
        const uint64_t mask = Load64(m_p + 1);
        if (!((mask >> slot) & 1))
            return "";
        const unsigned rank =
            static_cast<unsigned>(std::popcount(mask & ((uint64_t{1} << slot) - 1)));
        return m_p + Start(rank);
    }

    // Sets the text of a slot of a record with slots slots: at most len bytes
    // of text, up to its first zero byte, cut to capacity - 1 bytes at a
    // character boundary. A null text empties the slot. text may be another
    // text of this very block.
    void Set(unsigned slots, unsigned slot, const char* text, size_t len, size_t capacity);

    // The size of the packed block of these pieces (in slot order, each with
    // text); 0 when there are none (an empty record needs no block).
    static size_t PackedSize(const CxTextPiece* pieces, size_t count);
    // Writes the packed block of the pieces to dst (PackedSize bytes, in a
    // CxTextArena that outlives the block) and takes it; no pieces empty the
    // block and leave dst unused.
    void AttachPacked(char* dst, const CxTextPiece* pieces, size_t count);
    // The same on a block of its own.
    void SetPacked(const CxTextPiece* pieces, size_t count);

    // Frees an owned block; every text is empty then.
    void Clear() { Release(); }
    // Heap bytes the block owns (0 in an arena or without a block).
    size_t OwnedBytes() const;

private:
    static uint16_t Load16(const char* p) {
        uint16_t v;
        std::memcpy(&v, p, sizeof(v));
        return v;
    }
    static uint64_t Load64(const char* p) {
        uint64_t v;
        std::memcpy(&v, p, sizeof(v));
        return v;
    }

    // The shape in the block's first byte; kNarrow marks a packed block whose
    // starts take one byte each.
    enum : uint8_t { kArena = 1, kOwnedPacked = 2, kWide = 3, kShape = 0x0f, kNarrow = 0x10 };

    // The start of the rank-th text of a packed block.
    size_t Start(unsigned rank) const {
        if (static_cast<uint8_t>(m_p[0]) & kNarrow)
            return static_cast<uint8_t>(m_p[kPackedHeader + rank]);
        return Load16(m_p + kPackedHeader + 2 * rank);
    }
    // The packed pieces' starts fit a byte each.
    static bool FitsNarrow(const CxTextPiece* pieces, size_t count);
    static constexpr size_t kPackedHeader = 9; // tag, mask
    static constexpr size_t kWideHeader = 10;  // tag, slots, capacity, used

    // The texts of every slot, for a copy or a rebuild.
    size_t Pieces(CxTextPiece* pieces, unsigned skipSlot) const;
    size_t PackedBytes() const;
    // Makes the block wide, with slot holding text (n bytes, already cut) and
    // the other slots as they were, dropping texts no slot holds any more;
    // text may lie in the old block.
    void Rebuild(unsigned slots, unsigned slot, const char* text, size_t n);
    static void WritePacked(char* dst, uint8_t tag, const CxTextPiece* pieces, size_t count);
    void Release();

    char* m_p = nullptr;
};
