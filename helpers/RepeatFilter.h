// Tells the first of equal keys in a sequence that is read more than once (a
// data file's marked records, pass after pass), without holding every key:
// the first pass keeps a 64-bit hash of each key, sorted in runs of at most
// kRun hashes that go to a file of the data folder as they fill (SpillFile),
// then merged to find the hashes that came more than once; later passes hold
// the whole keys only of those, and compare them exactly, so that two records
// whose hashes happen to meet are still told apart. The first pass holds a
// run's 8 MiB however many keys there are.
#pragma once

#include "SpillFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class RepeatFilter {
public:
    static constexpr size_t kRun = 1 << 20;

    // runSize: hashes a run holds at most (tests make it small).
    explicit RepeatFilter(size_t runSize = kRun);

    // Where the runs go (ends with '/'), before the first key.
    void SetFolder(std::string folder) { m_runs.SetFolder(std::move(folder)); }
    // The first pass: every key, in order.
    void Learn(const std::string& key);
    // Ends the first pass: keeps the hashes met more than once. False when
    // the runs could not be written or read back (Error() the errno value):
    // the filter then tells nothing true.
    bool Seal();
    int Error() const { return m_runs.Error(); }
    // Starts a later pass over the same sequence.
    void Restart() { m_seen.clear(); }
    // In a later pass: true when key did not come before in this pass.
    bool IsFirst(const std::string& key);
    SpillFile& Runs() { return m_runs; }

private:
    static uint64_t Hash(const std::string& key);
    void WriteRun();
    bool Merge();
    size_t m_runSize;
    std::vector<uint64_t> m_hashes; // learning: this run; sealed: those met twice, sorted
    SpillFile m_runs;
    std::vector<uint64_t> m_runAt; // where each run written starts, and the end
    std::unordered_map<uint64_t, std::vector<std::string>> m_seen;
};
