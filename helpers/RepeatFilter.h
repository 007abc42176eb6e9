// Tells the first of equal keys in a sequence that is read more than once (a
// data file's marked records, pass after pass), without holding every key:
// the first pass keeps a 64-bit hash of each key (8 bytes a record, dropped
// after it); later passes hold the whole keys only of those whose hash came
// more than once, and compare them exactly, so that two records whose hashes
// happen to meet are still told apart.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class RepeatFilter {
public:
    // The first pass: every key, in order.
    void Learn(const std::string& key);
    // Ends the first pass: keeps the hashes met more than once.
    void Seal();
    // Starts a later pass over the same sequence.
    void Restart() { m_seen.clear(); }
    // In a later pass: true when key did not come before in this pass.
    bool IsFirst(const std::string& key);

private:
    static uint64_t Hash(const std::string& key);
    std::vector<uint64_t> m_hashes; // learning: all; sealed: those met twice, sorted
    std::unordered_map<uint64_t, std::vector<std::string>> m_seen;
};
