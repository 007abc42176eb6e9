#include "RepeatFilter.h"

#include <algorithm>
#include <string_view>

uint64_t RepeatFilter::Hash(const std::string& key) {
    // FNV-1a: the same on every run and machine, unlike std::hash.
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

void RepeatFilter::Learn(const std::string& key) {
    m_hashes.push_back(Hash(key));
}

void RepeatFilter::Seal() {
    std::sort(m_hashes.begin(), m_hashes.end());
    size_t kept = 0;
    for (size_t i = 1; i < m_hashes.size(); ++i)
        if (m_hashes[i] == m_hashes[i - 1] && (kept == 0 || m_hashes[kept - 1] != m_hashes[i]))
            m_hashes[kept++] = m_hashes[i];
    m_hashes.resize(kept);
    m_hashes.shrink_to_fit();
    m_seen.clear();
}

bool RepeatFilter::IsFirst(const std::string& key) {
    const uint64_t h = Hash(key);
    if (!std::binary_search(m_hashes.begin(), m_hashes.end(), h))
        return true;
    std::vector<std::string>& keys = m_seen[h];
    if (std::find(keys.begin(), keys.end(), key) != keys.end())
        return false;
    keys.push_back(key);
    return true;
}
