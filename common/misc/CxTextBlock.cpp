/*
 * Implements the arena that holds packed text blocks, and the text block itself, which switches
 * between the packed and wide shapes. A block's first byte gives its shape, and so whether Release
 * frees it. Pieces lists the block's texts in slot order. Every change that needs a new block (a
 * copy, SetPacked, or a Set that does not fit) builds it from those pieces and releases the old
 * block only afterwards, since the texts may still lie in it. Offsets and sizes go through memcpy
 * because the block's fields need not be aligned.
 */
#include "CxTextBlock.h"

#include "CxAssert.h"
#include "CxText.h"

#include <algorithm>

namespace {

void Store16(char* p, size_t value) {
    const auto v = static_cast<uint16_t>(value);
    std::memcpy(p, &v, sizeof(v));
}

void Store32(char* p, size_t value) {
    const auto v = static_cast<uint32_t>(value);
    std::memcpy(p, &v, sizeof(v));
}

uint32_t Load32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

} // namespace

// Hands out bytes from the current chunk. Example: with 100 KiB left, a 300 KiB request (over
// kChunk / 4, which is 256 KiB) gets a chunk of its own and the current chunk keeps serving; a 10
// KiB request with 5 KiB left opens a fresh 1 MiB chunk, and those 5 KiB are never used.
char* CxTextArena::Alloc(size_t size) {
    if (size > m_nLeft) {
        // A block too large for the rest of a chunk of its own; a large one
        // gets a chunk of its own, so the current chunk's rest is not lost.
        if (size > kChunk / 4) {
            m_chunks.emplace_back(new char[size]);
            m_nReserved += size;
            m_nUsed += size;
            return m_chunks.back().get();
        }
        m_chunks.emplace_back(new char[kChunk]);
        m_nReserved += kChunk;
        m_pFree = m_chunks.back().get();
        m_nLeft = kChunk;
    }
    char* p = m_pFree;
    m_nUsed += size;
    m_pFree += size;
    m_nLeft -= size;
    return p;
}

void CxTextArena::Adopt(CxTextArena&& other) {
    if (&other == this)
        return;
    m_chunks.reserve(m_chunks.size() + other.m_chunks.size());
    // Moving the unique_ptrs keeps every address already handed out; this arena's free pointer
    // stays in its own chunk.
    for (auto& chunk : other.m_chunks)
        m_chunks.push_back(std::move(chunk));
    m_nReserved += other.m_nReserved;
    m_nUsed += other.m_nUsed;
    other.m_chunks.clear();
    other.m_pFree = nullptr;
    other.m_nLeft = 0;
    other.m_nReserved = 0;
    other.m_nUsed = 0;
}

void CxTextArena::Clear() {
    m_chunks.clear();
    m_chunks.shrink_to_fit();
    m_pFree = nullptr;
    m_nLeft = 0;
    m_nReserved = 0;
    m_nUsed = 0;
}

CxTextBlock::CxTextBlock(const CxTextBlock& other) {
    CxTextPiece pieces[kMaxSlots];
    // Passing kMaxSlots as skipSlot skips no slot, since every slot is below it.
    const size_t count = other.Pieces(pieces, kMaxSlots);
    SetPacked(pieces, count);
}

CxTextBlock& CxTextBlock::operator=(const CxTextBlock& other) {
    if (this != &other) {
        CxTextBlock copy(other);
        std::swap(m_p, copy.m_p);
    }
    return *this;
}

CxTextBlock& CxTextBlock::operator=(CxTextBlock&& other) noexcept {
    if (this != &other) {
        Release();
        m_p = other.m_p;
        other.m_p = nullptr;
    }
    return *this;
}

void CxTextBlock::Release() {
    // An arena block belongs to its arena and is not freed here.
    if (m_p && (static_cast<uint8_t>(m_p[0]) & kShape) != kArena)
        delete[] m_p;
    m_p = nullptr;
}

size_t CxTextBlock::Pieces(CxTextPiece* pieces, unsigned skipSlot) const {
    size_t count = 0;
    if (!m_p)
        return 0;
    if (static_cast<uint8_t>(m_p[0]) == kWide) {
        const unsigned slots = static_cast<uint8_t>(m_p[1]);
        for (unsigned slot = 0; slot < slots; ++slot) {
            const uint16_t start = Load16(m_p + kWideHeader + 2 * slot);
            // A start of 0 marks an empty slot, since no text can start inside the header.
            if (start && slot != skipSlot)
                pieces[count++] = {slot, std::strlen(m_p + start), m_p + start};
        }
        return count;
    }
    const uint64_t mask = Load64(m_p + 1);
    unsigned rank = 0;
    // Packed texts follow the mask bits in slot order, so the rank-th set bit owns the rank-th
    // start.
    for (unsigned slot = 0; slot < kMaxSlots; ++slot) {
        if (!((mask >> slot) & 1))
            continue;
        const char* text = m_p + Start(rank++);
        if (slot != skipSlot)
            pieces[count++] = {slot, std::strlen(text), text};
    }
    return count;
}

bool CxTextBlock::FitsNarrow(const CxTextPiece* pieces, size_t count) {
    // Only the last start has to fit in a byte, because the starts grow. Example: lengths 10, 20
    // and 5 give 9 + 3 + 11 + 21 = 44, so the block is narrow; its size is then 44 + 6 = 50.
    size_t lastStart = kPackedHeader + count;
    for (size_t i = 0; i + 1 < count; ++i)
        lastStart += pieces[i].len + 1;
    return lastStart <= 255;
}

size_t CxTextBlock::PackedSize(const CxTextPiece* pieces, size_t count) {
    if (count == 0)
        return 0;
    size_t size = kPackedHeader + (FitsNarrow(pieces, count) ? 1 : 2) * count;
    for (size_t i = 0; i < count; ++i)
        size += pieces[i].len + 1;
    return size;
}

void CxTextBlock::WritePacked(char* dst, uint8_t tag, const CxTextPiece* pieces, size_t count) {
    uint64_t mask = 0;
    const bool narrow = FitsNarrow(pieces, count);
    size_t at = kPackedHeader + (narrow ? 1 : 2) * count;
    for (size_t i = 0; i < count; ++i) {
        const CxTextPiece& piece = pieces[i];
        CX_ASSERT(piece.slot < kMaxSlots && !((mask >> piece.slot) & 1));
        // Pieces must come in ascending slot order, as Pieces gives them, because a text's rank in
        // the mask selects its start.
        CX_ASSERT(i == 0 || piece.slot > pieces[i - 1].slot);
        mask |= uint64_t{1} << piece.slot;
        if (narrow)
            dst[kPackedHeader + i] = static_cast<char>(at);
        else
            Store16(dst + kPackedHeader + 2 * i, at);
        std::memcpy(dst + at, piece.text, piece.len);
        dst[at + piece.len] = '\0';
        at += piece.len + 1;
    }
    dst[0] = static_cast<char>(narrow ? tag | kNarrow : tag);
    std::memcpy(dst + 1, &mask, sizeof(mask));
}

void CxTextBlock::AttachPacked(char* dst, const CxTextPiece* pieces, size_t count) {
    Release();
    if (count == 0)
        return;
    CX_ASSERT(PackedSize(pieces, count) <= kMaxBlock);
    // The kArena tag keeps Release from freeing dst.
    WritePacked(dst, kArena, pieces, count);
    m_p = dst;
}

void CxTextBlock::SetPacked(const CxTextPiece* pieces, size_t count) {
    char* block = nullptr;
    if (count > 0) {
        const size_t size = PackedSize(pieces, count);
        CX_ASSERT(size <= kMaxBlock);
        block = new char[size];
        WritePacked(block, kOwnedPacked, pieces, count);
    }
    // The pieces may lie in the old block: it goes last.
    Release();
    m_p = block;
}

size_t CxTextBlock::OwnedBytes() const {
    if (!m_p)
        return 0;
    switch (static_cast<uint8_t>(m_p[0]) & kShape) {
    case kWide:
        // A wide block stores its capacity at byte 2; a packed one is measured again from its
        // pieces.
        return Load32(m_p + 2);
    case kOwnedPacked: {
        CxTextPiece pieces[kMaxSlots];
        return PackedSize(pieces, Pieces(pieces, kMaxSlots));
    }
    default:
        return 0;
    }
}

void CxTextBlock::Set(unsigned slots, unsigned slot, const char* text, size_t len,
                      size_t capacity) {
    CX_ASSERT(slots <= kMaxSlots && slot < slots);
    size_t n = 0;
    if (text && capacity > 0) {
        // A null text or a capacity of 0 leaves n at 0, which empties the slot.
        n = strnlen(text, len);
        n = Utf8CutLength(text, n, capacity - 1);
    }
    const bool wide = m_p && static_cast<uint8_t>(m_p[0]) == kWide;
    if (wide) {
        CX_ASSERT(static_cast<uint8_t>(m_p[1]) == slots);
        char* start = m_p + kWideHeader + 2 * slot;
        if (n == 0) {
            Store16(start, 0);
            return;
        }
        const size_t used = Load32(m_p + 6);
        // The text is appended only when it and its terminator fit below the capacity stored at
        // byte 2.
        if (used + n + 1 <= Load32(m_p + 2)) {
            // Appended behind every text, so text cannot overlap it.
            std::memcpy(m_p + used, text, n);
            m_p[used + n] = '\0';
            Store16(start, used);
            Store32(m_p + 6, used + n + 1);
            return;
        }
    } else if (n == 0 && !*Get(slot)) {
        return;
    }
    Rebuild(slots, slot, text, n);
}

void CxTextBlock::Rebuild(unsigned slots, unsigned slot, const char* text, size_t n) {
    CxTextPiece pieces[kMaxSlots];
    // These are the texts of every other slot; the old text of slot is dropped.
    const size_t count = Pieces(pieces, slot);
    const size_t header = kWideHeader + 2 * slots;
    size_t want = header + (n ? n + 1 : 0);
    for (size_t i = 0; i < count; ++i)
        want += pieces[i].len + 1;
    CX_ASSERT(want <= kMaxBlock);
    // Room for the texts still to come: a record is filled one text at a time.
    const size_t capacity = std::min(kMaxBlock, std::max(want + want / 2, header + 256));
    char* block = new char[capacity];
    block[0] = static_cast<char>(kWide);
    block[1] = static_cast<char>(slots);
    Store32(block + 2, capacity);
    // Every start begins at 0, so any slot that is not appended reads as empty.
    std::memset(block + kWideHeader, 0, 2 * slots);
    size_t used = header;
    auto append = [&](unsigned at, const char* bytes, size_t size) {
        Store16(block + kWideHeader + 2 * at, used);
        std::memcpy(block + used, bytes, size);
        block[used + size] = '\0';
        used += size + 1;
    };
    for (size_t i = 0; i < count; ++i)
        append(pieces[i].slot, pieces[i].text, pieces[i].len);
    if (n)
        append(slot, text, n);
    Store32(block + 6, used);
    // text and the pieces may lie in the old block: it goes last.
    Release();
    m_p = block;
}
