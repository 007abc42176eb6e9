/*
 * Add copies a DeleteTarget's table pointer, date, number and person-account flag into a Record,
 * then appends its Id and then its name to one shared string starting at offset at, each cut to
 * 65535 bytes. Id and Describe give "Note SEQ" when the Id is empty.
 */
#include "CompactTargets.h"

#include <algorithm>

void CompactTargets::Add(const DeleteTarget& t) {
    Record r;
    r.table = t.table;
    r.lastModified = t.lastModified;
    r.seq = t.seq;
    r.at = m_text.size();
    r.idSize = static_cast<uint16_t>(std::min<size_t>(t.id.size(), UINT16_MAX));
    r.nameSize = static_cast<uint16_t>(std::min<size_t>(t.name.size(), UINT16_MAX));
    r.isPersonAccount = t.isPersonAccount;
    m_text.append(t.id, 0, r.idSize);
    m_text.append(t.name, 0, r.nameSize);
    m_records.push_back(r);
}

std::string CompactTargets::Id(size_t i) const {
    return IdSize(i) == 0 ? "Note " + std::to_string(m_records[i].seq) : std::string(IdView(i));
}

std::string CompactTargets::Describe(size_t i) const {
    return IdSize(i) == 0 ? "Note " + std::to_string(m_records[i].seq)
                          : "Record " + std::string(IdView(i));
}
