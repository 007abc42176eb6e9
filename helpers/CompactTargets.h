// Marked records of a submit (a window of them: TargetWindows), held
// compactly: what deleting them needs (object, Id, LastModifiedDate as
// loaded, whether a person account) and the name its results line shows, the
// texts of all of them in one block. Some 40 bytes a record besides its
// texts, where a DeleteTarget takes over 250.
#pragma once

#include "HelperTargets.h"
#include "SubmitReport.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CompactTargets : public SubmitNames {
public:
    void Add(const DeleteTarget& t);
    // Drops every record, keeping the room they took for the next ones.
    void Clear() {
        m_records.clear();
        m_text.clear();
    }
    void Reserve(size_t records) { m_records.reserve(records); }

    size_t Count() const override { return m_records.size(); }
    // Id, or "Note SEQ" for a note known only by its number.
    std::string Id(size_t i) const override;
    std::string Name(size_t i) const override { return std::string(Text(i).substr(IdSize(i))); }
    std::string KeptId(size_t) const override { return std::string(); }

    // The record's Id as the data file (or note list) gives it; may be empty.
    std::string_view IdView(size_t i) const { return Text(i).substr(0, IdSize(i)); }
    const char* Table(size_t i) const { return m_records[i].table; }
    double LastModified(size_t i) const { return m_records[i].lastModified; }
    bool IsPersonAccount(size_t i) const { return m_records[i].isPersonAccount; }
    // "Record ID", or "Note SEQ".
    std::string Describe(size_t i) const;

private:
    struct Record {
        const char* table = nullptr;
        double lastModified = 0;
        int64_t seq = 0;
        uint64_t at = 0; // its Id, then its name, in m_text
        uint16_t idSize = 0;
        uint16_t nameSize = 0;
        bool isPersonAccount = false;
    };
    std::string_view Text(size_t i) const {
        const Record& r = m_records[i];
        return std::string_view(m_text).substr(r.at, size_t{r.idSize} + r.nameSize);
    }
    size_t IdSize(size_t i) const { return m_records[i].idSize; }

    std::vector<Record> m_records;
    std::string m_text;
};
