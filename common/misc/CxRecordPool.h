// Records of one type made in blocks that the pool allocates (16 records,
// doubling to 4096), so that a record costs its own bytes and no allocation of
// its own. A deleted record's place is used again; the blocks go back with
// Clear and the destructor, which expect every record deleted before.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

template <class T> class CxRecordPool {
public:
    CxRecordPool() = default;
    ~CxRecordPool() { Clear(); }
    CxRecordPool(const CxRecordPool&) = delete;
    CxRecordPool& operator=(const CxRecordPool&) = delete;

    // A default-constructed record, or a copy of src; null when memory ran out.
    T* New() {
        return Make([](void* at) { return new (at) T(); });
    }
    T* NewCopy(const T& src) {
        return Make([&src](void* at) { return new (at) T(src); });
    }
    // Destroys a record of this pool (null is ignored).
    void Delete(T* rec) {
        if (!rec)
            return;
        rec->~T();
        Give(rec);
    }
    // Takes over the blocks of other, with the records living in them (they are
    // deleted here from now on); other is left empty. Throws std::bad_alloc.
    void Adopt(CxRecordPool&& other) {
        if (&other == this)
            return;
        m_blocks.reserve(m_blocks.size() + other.m_blocks.size());
        m_blocks.insert(m_blocks.end(), other.m_blocks.begin(), other.m_blocks.end());
        other.m_blocks.clear();
        // Other's free places join this pool's.
        while (Slot* slot = other.m_pFree) {
            other.m_pFree = slot->next;
            Give(slot);
        }
        other.m_nNextBlock = 16;
    }
    // Frees the blocks; every record must have been deleted.
    void Clear() {
        for (void* block : m_blocks)
            ::operator delete(block);
        m_blocks.clear();
        m_blocks.shrink_to_fit();
        m_pFree = nullptr;
        m_nNextBlock = 16;
    }

private:
    union Slot {
        Slot* next;
        alignas(T) unsigned char bytes[sizeof(T)];
    };
    static_assert(alignof(Slot) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

    template <class F> T* Make(F construct) {
        void* at = Take();
        if (!at)
            return nullptr;
        try {
            return construct(at);
        } catch (const std::bad_alloc&) {
            Give(at);
            return nullptr;
        }
    }
    void* Take() {
        if (!m_pFree) {
            auto* block =
                static_cast<Slot*>(::operator new(sizeof(Slot) * m_nNextBlock, std::nothrow));
            if (!block)
                return nullptr;
            try {
                m_blocks.push_back(block);
            } catch (const std::bad_alloc&) {
                ::operator delete(block);
                return nullptr;
            }
            for (size_t i = 0; i < m_nNextBlock; ++i) {
                block[i].next = m_pFree;
                m_pFree = &block[i];
            }
            if (m_nNextBlock < 4096)
                m_nNextBlock *= 2;
        }
        Slot* slot = m_pFree;
        m_pFree = slot->next;
        return slot;
    }
    void Give(void* at) {
        Slot* slot = static_cast<Slot*>(at);
        slot->next = m_pFree;
        m_pFree = slot;
    }

    std::vector<void*> m_blocks;
    Slot* m_pFree = nullptr;
    size_t m_nNextBlock = 16;
};
