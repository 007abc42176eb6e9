#include "CompactTargets.h"

#include "CxDebugUtil.h"

#include <algorithm>
#include <cstring>
#include <tuple>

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

void CompactTargets::DropRepeats() {
    // The places in order of the key, the first of equal keys first.
    std::vector<uint32_t> order(m_records.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<uint32_t>(i);
    auto key = [this](uint32_t i) {
        return std::make_tuple(std::string_view(m_records[i].table ? m_records[i].table : ""),
                               IdView(i), m_records[i].seq);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    std::vector<bool> repeat(m_records.size(), false);
    for (size_t k = 1; k < order.size(); ++k)
        if (key(order[k]) == key(order[k - 1]))
            repeat[order[k]] = true;
    size_t kept = 0;
    for (size_t i = 0; i < m_records.size(); ++i)
        if (!repeat[i])
            m_records[kept++] = m_records[i];
    m_records.resize(kept);
    m_records.shrink_to_fit();
    m_text.shrink_to_fit();
}

std::string CompactTargets::Id(size_t i) const {
    return IdSize(i) == 0 ? "Note " + std::to_string(m_records[i].seq) : std::string(IdView(i));
}

std::string CompactTargets::Describe(size_t i) const {
    return IdSize(i) == 0 ? "Note " + std::to_string(m_records[i].seq)
                          : "Record " + std::string(IdView(i));
}

int ReadSubmitTargets(HelperSession& s, CompactTargets& targets) {
    // Notes are named through their list, which works on whole targets.
    if (s.req.kind == HelperKind::Note) {
        std::vector<DeleteTarget> whole;
        if (const int code = ReadSubmitTargets(s, whole); code != kExitOk)
            return code;
        for (const DeleteTarget& t : whole)
            targets.Add(t);
        return kExitOk;
    }
    const std::string dataPath = s.req.InFolder(s.req.dataFileName);
    std::string why;
    s.progress.Set("Reading " + s.req.dataFileName);
    if (!ReadDeleteTargets(
            s, dataPath, [&](DeleteTarget&& t) { targets.Add(t); }, why)) {
        s.errors.Add("The data file \"" + dataPath + "\" " + why + "; nothing was deleted.");
        return kExitDataFile;
    }
    targets.DropRepeats();
    DEBUG_LOG(LOG_NORMAL, "%zu %s marked for deletion in %s.", targets.Count(), s.req.KindWord(),
              dataPath.c_str());
    return kExitOk;
}
