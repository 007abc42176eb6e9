// The records deleted along with each record of a submit, met while its
// backup is read (window after window) and needed when the record is deleted
// (a later step): set aside in a SpillFile by the record's place rather than
// held, and read back a window at a time, so that a run holds them for one
// window only. An index of a few bytes per kChunk bytes of the file tells
// which parts of it hold the places of a window.
#pragma once

#include "HelperTargets.h"
#include "SpillFile.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class RelatedSpill {
public:
    static constexpr size_t kChunk = 1 << 16;

    // folder: where the file is made (ends with '/').
    explicit RelatedSpill(std::string folder);

    // One more record deleted along with the record at place.
    void Add(size_t place, const RelatedRecord& related);
    // Reads back the records of the places first to end (not included), in
    // the order added, in place of those held; false when the file failed.
    bool Load(size_t first, size_t end, std::map<size_t, std::vector<RelatedRecord>>& held);

    bool Ok() const { return m_file.Ok(); }
    int Error() const { return m_file.Error(); }
    SpillFile& File() { return m_file; }

private:
    // A part of the file: its places lie between low and high.
    struct Chunk {
        uint64_t at = 0;
        uint64_t size = 0;
        size_t low = SIZE_MAX;
        size_t high = 0;
    };
    SpillFile m_file;
    std::vector<Chunk> m_chunks;
    std::string m_entry;
};
