/*
 * Appends each related record to a spill file as one entry: an 8-byte place, then object, field
 * and id, each as a 4-byte length in machine byte order followed by its bytes. Entries are grouped
 * in chunks of at most kChunk bytes, each noting where it starts, its size and its lowest and
 * highest place, so Load reads only the chunks whose place range meets the window and drops the
 * entries outside it.
 */
#include "RelatedSpill.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

void PutText(std::string& out, const std::string& text) {
    const uint32_t size = static_cast<uint32_t>(text.size());
    out.append(reinterpret_cast<const char*>(&size), sizeof(size));
    out += text;
}

bool GetText(const std::string& in, size_t& at, std::string& text) {
    uint32_t size = 0;
    // Each check subtracts from in.size() before at moves on, so a cut-short entry yields false
    // instead of reading past the end.
    if (in.size() - at < sizeof(size))
        return false;
    std::memcpy(&size, in.data() + at, sizeof(size));
    at += sizeof(size);
    if (in.size() - at < size)
        return false;
    text.assign(in, at, size);
    at += size;
    return true;
}

} // namespace

RelatedSpill::RelatedSpill(std::string folder) : m_file(std::move(folder)) {}

void RelatedSpill::Add(size_t place, const RelatedRecord& related) {
    m_entry.clear();
    const uint64_t where = place;
    m_entry.append(reinterpret_cast<const char*>(&where), sizeof(where));
    PutText(m_entry, related.object);
    PutText(m_entry, related.field);
    PutText(m_entry, related.id);
    // A chunk closes when this entry would take it past kChunk; an entry longer than kChunk still
    // gets a chunk of its own.
    if (m_chunks.empty() || m_chunks.back().size + m_entry.size() > kChunk)
        m_chunks.push_back({m_file.Size(), 0, SIZE_MAX, 0});
    Chunk& c = m_chunks.back();
    uint64_t at = 0;
    // On a failed append the chunk keeps its size and range; a chunk left empty keeps low at
    // SIZE_MAX, so Load skips it.
    if (!m_file.Append(m_entry.data(), m_entry.size(), at))
        return;
    c.size += m_entry.size();
    c.low = std::min(c.low, place);
    c.high = std::max(c.high, place);
}

bool RelatedSpill::Load(size_t first, size_t end,
                        std::map<size_t, std::vector<RelatedRecord>>& held) {
    held.clear();
    std::string bytes;
    for (const Chunk& c : m_chunks) {
        if (c.high < first || c.low >= end || !m_file.Ok())
            continue;
        bytes.resize(c.size);
        size_t read = 0;
        if (!m_file.Read(c.at, bytes.data(), bytes.size(), read) || read != bytes.size())
            return m_file.Fail(EIO);
        for (size_t at = 0; at < bytes.size();) {
            uint64_t place = 0;
            RelatedRecord r;
            if (bytes.size() - at < sizeof(place))
                return m_file.Fail(EIO);
            std::memcpy(&place, bytes.data() + at, sizeof(place));
            at += sizeof(place);
            if (!GetText(bytes, at, r.object) || !GetText(bytes, at, r.field) ||
                !GetText(bytes, at, r.id))
                return m_file.Fail(EIO);
            // A chunk's range only bounds its places, so entries outside the window are read and
            // dropped.
            if (place >= first && place < end)
                held[static_cast<size_t>(place)].push_back(std::move(r));
        }
    }
    return m_file.Ok();
}
