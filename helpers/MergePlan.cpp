#include "MergePlan.h"

#include "CsvCell.h"
#include "CxDebugUtil.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace {

bool ReadWhole(const std::string& path, std::string& text) {
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file)
        return false;
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), file)) > 0;)
        text.append(chunk, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

std::string Describe(const char* table, const std::string& id) {
    return std::string(table ? table : "Record") + " " + id;
}

// "a contact", "an account", "a lead".
std::string WithArticle(const char* table) {
    if (!table)
        return "a record of another object";
    std::string word = table;
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return (word[0] == 'a' ? "an " : "a ") + word;
}

void Refuse(DeleteTarget& t, const char* code, const std::string& why) {
    if (!t.refusal.empty())
        return;
    t.refusalCode = code;
    t.refusal = Describe(t.table, t.id) + " was not merged: " + why;
}

// The object rules of one duplicate and the record it merges into.
void CheckObjects(const HelperRequest& req, DeleteTarget& t) {
    const std::string table = t.table ? t.table : "";
    const std::string kept = t.keptTable ? t.keptTable : "";
    t.convert = false;
    if (table == "Contact" && t.isPersonAccount) {
        Refuse(t, "PERSON_ACCOUNT_CONTACT",
               "it belongs to a person account; merge the person account instead.");
    } else if (table == "Lead" && kept == "Contact") {
        if (req.convertLeads)
            t.convert = true;
        else
            Refuse(t, "CONVERSION_NOT_ALLOWED",
                   "its kept record " + t.keptId +
                       " is a contact, and converting leads into contacts was not allowed.");
    } else if (table != kept) {
        Refuse(t, "OBJECT_MISMATCH",
               "its kept record " + t.keptId + " is " + WithArticle(t.keptTable) +
                   "; only records of the same object are merged.");
    } else if (table == "Account" && t.isPersonAccount != t.keptIsPersonAccount) {
        Refuse(t, "PERSON_ACCOUNT_MISMATCH",
               "a person account and a business account cannot be merged (kept record " + t.keptId +
                   ").");
    }
}

} // namespace

const char* ObjectOfId(const std::string& id) {
    if (id.compare(0, 3, "003") == 0)
        return "Contact";
    if (id.compare(0, 3, "001") == 0)
        return "Account";
    if (id.compare(0, 3, "00Q") == 0)
        return "Lead";
    return nullptr;
}

std::string ConversionNotUndone(const DeleteTarget& t) {
    return "Lead " + t.id + " was converted into contact " + t.keptId +
           "; a conversion cannot be taken back.";
}

int ReadMergeTargets(HelperSession& s, std::vector<DeleteTarget>& targets) {
    const std::string planPath = s.req.InFolder(s.req.mergePlanName);
    s.progress.Set("Reading " + s.req.mergePlanName);
    std::string text;
    std::vector<std::vector<std::string>> rows;
    const char* why = nullptr;
    if (!ReadWhole(planPath, text))
        why = "cannot be read";
    else if (!ParseCsv(text, rows) || rows.empty() ||
             rows[0] != std::vector<std::string>{"Id", "KeptId"})
        why = "is not a merge plan (its first line must be \"Id,KeptId\")";
    if (why) {
        s.errors.Add("The merge plan \"" + planPath + "\" " + why + "; nothing was merged.");
        return kExitDataFile;
    }
    // Id -> record kept, as the plan says; named twice with two records kept: "".
    std::map<std::string, std::string> plan;
    std::vector<std::string> planOrder;
    for (size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string>& row = rows[i];
        if (row.size() != 2 || row[0].empty() || row[1].empty()) {
            s.errors.Add("Line " + std::to_string(i + 1) + " of the merge plan \"" + planPath +
                         "\" is not \"Id,KeptId\"; nothing was merged.");
            return kExitDataFile;
        }
        auto [it, added] = plan.emplace(row[0], row[1]);
        if (added)
            planOrder.push_back(row[0]);
        else if (it->second != row[1])
            it->second.clear();
    }

    // The data file: its marked records, and a description of every record
    // the plan names.
    std::map<std::string, DeleteTarget> lookup;
    for (const auto& [id, kept] : plan) {
        lookup[id];
        if (!kept.empty())
            lookup[kept];
    }
    const std::string dataPath = s.req.InFolder(s.req.dataFileName);
    s.progress.Set("Reading " + s.req.dataFileName);
    std::string dataWhy;
    if (!ReadDeleteTargets(s, dataPath, targets, dataWhy, &lookup)) {
        s.errors.Add("The data file \"" + dataPath + "\" " + dataWhy + "; nothing was merged.");
        return kExitDataFile;
    }
    std::set<std::string> marked;
    for (const DeleteTarget& t : targets)
        marked.insert(t.id);
    for (const std::string& id : planOrder)
        if (!marked.count(id)) {
            DeleteTarget t = lookup[id];
            t.id = id;
            if (!t.table)
                t.table = ObjectOfId(id);
            t.keptId = plan[id];
            Refuse(t, "NOT_MARKED",
                   "it is in the merge plan but not marked in the data file " + s.req.dataFileName +
                       ".");
            targets.push_back(std::move(t));
        }

    // The plan lines that can stand: marked, one record kept, not itself.
    std::map<std::string, size_t> indexOf;
    for (size_t i = 0; i < targets.size(); ++i) {
        DeleteTarget& t = targets[i];
        indexOf.emplace(t.id, i);
        if (!t.refusal.empty())
            continue;
        auto it = plan.find(t.id);
        if (it == plan.end())
            Refuse(t, "NOT_IN_PLAN",
                   "it is marked, but the merge plan names no record to merge it into.");
        else if (it->second.empty())
            Refuse(t, "AMBIGUOUS_PLAN",
                   "the merge plan names two different records to merge it into.");
        else if (it->second == t.id)
            Refuse(t, "SELF_MERGE", "the merge plan names it as its own kept record.");
        else
            t.keptId = it->second;
    }
    // The objects against the record kept as the plan names it, so that a
    // line that cannot stand ends a chain there.
    auto describeKept = [&](DeleteTarget& t) {
        const DeleteTarget& kept = lookup[t.keptId];
        t.keptTable = kept.table ? kept.table : ObjectOfId(t.keptId);
        t.keptIsPersonAccount = kept.table && kept.isPersonAccount;
    };
    for (DeleteTarget& t : targets)
        if (t.refusal.empty()) {
            describeKept(t);
            CheckObjects(s.req, t);
        }
    // Chains followed to the record that stays.
    for (DeleteTarget& t : targets) {
        if (!t.refusal.empty())
            continue;
        std::set<std::string> seen{t.id};
        std::string kept = t.keptId;
        bool circle = false;
        for (;;) {
            auto it = indexOf.find(kept);
            if (it == indexOf.end() || !targets[it->second].refusal.empty() ||
                targets[it->second].keptId.empty())
                break;
            if (!seen.insert(kept).second) {
                circle = true;
                break;
            }
            kept = targets[it->second].keptId;
            if (kept == t.id) {
                circle = true;
                break;
            }
        }
        if (circle)
            t.keptTable = nullptr;
        else
            t.keptId = kept;
    }
    for (DeleteTarget& t : targets) {
        if (!t.refusal.empty())
            continue;
        if (!t.keptTable) {
            Refuse(t, "CIRCULAR_PLAN", "the merge plan merges it in a circle, back into itself.");
            continue;
        }
        describeKept(t);
        CheckObjects(s.req, t);
    }
    size_t refused = 0;
    for (const DeleteTarget& t : targets)
        if (!t.refusal.empty())
            ++refused;
    DEBUG_LOG(LOG_NORMAL, "%zu records to merge as %s plans it, %zu of them not mergeable.",
              targets.size(), planPath.c_str(), refused);
    return kExitOk;
}
