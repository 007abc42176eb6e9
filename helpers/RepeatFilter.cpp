/*
 * Learn hashes each key and gathers the hashes in memory; a full run is sorted and appended to the
 * spill file, with m_runAt recording where each run starts plus the end of the last. Seal then
 * keeps the hashes seen at least twice, by sorting in memory when no run was written, else by
 * merging the runs with one RunReader each. Later passes ask IsFirst, which answers from the
 * sorted repeats alone for most keys and holds whole keys only for those.
 */
#include "RepeatFilter.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <queue>
#include <string_view>
#include <utility>

namespace {

// Keeps each value of sorted that comes more than once, once.
void KeepRepeated(std::vector<uint64_t>& sorted) {
    // With 1 1 1 2 3 3 the loop writes 1 at i = 1, skips the third 1 as already kept and writes 3
    // at i = 5, leaving 1 3; writing in place works because kept stays below i.
    size_t kept = 0;
    for (size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i] == sorted[i - 1] && (kept == 0 || sorted[kept - 1] != sorted[i]))
            sorted[kept++] = sorted[i];
    sorted.resize(kept);
    sorted.shrink_to_fit();
}

// A run of the file read a buffer at a time.
class RunReader {
public:
    static constexpr size_t kBuffer = 4096;
    RunReader(SpillFile& file, uint64_t from, uint64_t to) : m_file(file), m_at(from), m_to(to) {}
    // The next hash of the run; false at its end or when the file failed.
    bool Next(uint64_t& hash) {
        // The buffer refills once used up, with at most kBuffer hashes of what is left of the run;
        // n == 0 marks its end.
        if (m_next == m_buffer.size()) {
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>(kBuffer, (m_to - m_at) / sizeof(uint64_t)));
            m_buffer.resize(n);
            m_next = 0;
            size_t read = 0;
            if (n == 0 || !m_file.Read(m_at, m_buffer.data(), n * sizeof(uint64_t), read))
                return false;
            if (read != n * sizeof(uint64_t))
                return m_file.Fail(EIO);
            m_at += read;
        }
        hash = m_buffer[m_next++];
        return true;
    }

private:
    SpillFile& m_file;
    uint64_t m_at;
    uint64_t m_to;
    std::vector<uint64_t> m_buffer;
    size_t m_next = 0;
};

} // namespace

RepeatFilter::RepeatFilter(size_t runSize)
    : m_runSize(std::max<size_t>(1, runSize)), m_runs(std::string()) {}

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
    if (m_hashes.size() >= m_runSize)
        WriteRun();
}

void RepeatFilter::WriteRun() {
    std::sort(m_hashes.begin(), m_hashes.end());
    // The first run records its start as well, so run r lies between m_runAt[r] and m_runAt[r +
    // 1].
    if (m_runAt.empty())
        m_runAt.push_back(m_runs.Size());
    uint64_t at = 0;
    // A failed append is not checked here; Merge reports it through m_runs.Ok().
    m_runs.Append(m_hashes.data(), m_hashes.size() * sizeof(uint64_t), at);
    m_runAt.push_back(m_runs.Size());
    m_hashes.clear();
}

bool RepeatFilter::Seal() {
    m_seen.clear();
    if (m_runAt.empty()) {
        // One run: sorted in memory.
        std::sort(m_hashes.begin(), m_hashes.end());
        KeepRepeated(m_hashes);
        return true;
    }
    if (!m_hashes.empty())
        WriteRun();
    // The last in-memory run is freed before the merge, which refills m_hashes with the repeats
    // only.
    std::vector<uint64_t>().swap(m_hashes);
    if (!Merge()) {
        std::vector<uint64_t>().swap(m_hashes);
        return false;
    }
    return true;
}

bool RepeatFilter::Merge() {
    // The smallest hash of every run, merged: equal neighbours are repeats.
    std::vector<RunReader> readers;
    for (size_t r = 0; r + 1 < m_runAt.size(); ++r)
        readers.emplace_back(m_runs, m_runAt[r], m_runAt[r + 1]);
    using Head = std::pair<uint64_t, size_t>;
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    for (size_t r = 0; r < readers.size(); ++r) {
        uint64_t h = 0;
        if (readers[r].Next(h))
            heads.push({h, r});
    }
    bool any = false;
    uint64_t last = 0;
    while (!heads.empty() && m_runs.Ok()) {
        const auto [h, r] = heads.top();
        heads.pop();
        // Hashes leave the min-heap in ascending order across all runs, so runs 1 4 and 4 7 give 1
        // 4 4 7 and keep 4 once.
        if (any && h == last && (m_hashes.empty() || m_hashes.back() != h))
            m_hashes.push_back(h);
        any = true;
        last = h;
        uint64_t next = 0;
        if (readers[r].Next(next))
            heads.push({next, r});
    }
    m_hashes.shrink_to_fit();
    return m_runs.Ok();
}

bool RepeatFilter::IsFirst(const std::string& key) {
    const uint64_t h = Hash(key);
    // A hash not among the repeats came once in the first pass, so its key is first without being
    // stored.
    if (!std::binary_search(m_hashes.begin(), m_hashes.end(), h))
        return true;
    // Keys sharing a repeated hash are compared whole, so two different keys whose hashes meet
    // each count as first once.
    std::vector<std::string>& keys = m_seen[h];
    if (std::find(keys.begin(), keys.end(), key) != keys.end())
        return false;
    keys.push_back(key);
    return true;
}
