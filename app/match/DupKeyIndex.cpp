/*
 * Sorts each directory slot after a build, finds the run of one key and the part of it after a
 * position by binary search, and keeps a run's max tree current when a record's order value
 * changes. FirstAbove and Update both name a run's tree by the run's first entry, the nBegin that
 * Find returns.
 */
#include "match/DupKeyIndex.h"

void TDupKeyIndex::SortSlots() {
    // Slot s spans [m_Dir[s], m_Dir[s + 1]); keys that share their top bits share a slot, so
    // sorting the packed 64-bit entries orders a slot by key and then by position.
    for (size_t s = 0; s + 1 < m_Dir.size(); ++s) {
        auto first = m_Entries.begin() + m_Dir[s];
        auto last = m_Entries.begin() + m_Dir[s + 1];
        // Mostly one or two entries, or one key's run already in position order.
        if (!std::is_sorted(first, last))
            std::sort(first, last);
    }
}

TDupKeyIndex::TRun TDupKeyIndex::Find(uint32_t key, uint32_t after) const {
    // An index that was never built has an empty directory, which must not be read.
    if (m_Entries.empty())
        return {0, 0, 0};
    const uint32_t slot = Slot(key);
    const auto first = m_Entries.begin() + m_Dir[slot];
    const auto last = m_Entries.begin() + m_Dir[slot + 1];
    const auto begin = std::lower_bound(first, last, Entry(key, 0));
    // Position UINT32_MAX is the largest possible, so this bound passes every entry of the key.
    const auto end = std::upper_bound(begin, last, Entry(key, UINT32_MAX));
    // after == UINT32_MAX asks for nothing after, so from is end; this check also keeps after + 1
    // from wrapping to 0.
    const auto from =
        after == UINT32_MAX ? end : std::lower_bound(begin, end, Entry(key, after + 1));
    return {static_cast<uint32_t>(begin - m_Entries.begin()),
            static_cast<uint32_t>(from - m_Entries.begin()),
            static_cast<uint32_t>(end - m_Entries.begin())};
}

void TDupKeyIndex::Update(uint32_t key, uint32_t position, uint64_t order) {
    if (m_Trees.empty())
        return;
    // FirstAbove gives a tree only to runs within these bounds; a run whose tree is not built yet
    // needs nothing here, since its tree is built from the current order values at its first
    // search.
    const TRun run = Find(key, UINT32_MAX);
    if (run.nEnd - run.nBegin < kTreeMinRun || run.nEnd - run.nBegin > kTreeMaxRun)
        return;
    auto tree = m_Trees.find(run.nBegin);
    if (tree == m_Trees.end())
        return;
    const auto at = std::lower_bound(m_Entries.begin() + run.nBegin, m_Entries.begin() + run.nEnd,
                                     Entry(key, position));
    if (at == m_Entries.begin() + run.nEnd || *at != Entry(key, position))
        return;
    // The tree is indexed from the run's first entry, so the offset within the run is passed.
    tree->second.Set(static_cast<uint32_t>(at - m_Entries.begin()) - run.nBegin, order);
}

size_t TDupKeyIndex::Bytes() const {
    // Each tree also counts 64 bytes for its place in the map, besides the bytes of the trees
    // themselves.
    return m_Entries.capacity() * sizeof(uint64_t) + m_Dir.capacity() * sizeof(uint32_t) +
           m_nTreeBytes + m_Trees.size() * 64;
}
