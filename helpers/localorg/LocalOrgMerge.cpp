// Merge in the local org: each group (a record kept and its duplicates) whole
// or not at all, in a savepoint of its own. Blank fields of the record kept are filled from the
// duplicates, the rows that point at a duplicate are pointed at the record
// kept, and the duplicate goes to the recycle bin with the record it merged
// into; a lead whose record kept is a contact is converted into it instead.
// The backup of every duplicate and every row that will move is on disk
// before the first group changes anything.
#include "CxDebugUtil.h"
#include "DeleteBackup.h"
#include "HelperSession.h"
#include "IsoDate.h"
#include "MergePlan.h"
#include "SubmitReport.h"
#include "localorg/LocalOrgBackend.h"
#include "localorg/OrgRecycleBin.h"
#include "localorg/OrgSchema.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace {

// The fields of a lead that a conversion fills in its contact, where blank.
const std::pair<const char*, const char*> kLeadToContact[] = {
    {"Salutation", "Salutation"},
    {"FirstName", "FirstName"},
    {"Title", "Title"},
    {"Email", "Email"},
    {"Phone", "Phone"},
    {"MobilePhone", "MobilePhone"},
    {"Fax", "Fax"},
    {"Street", "MailingStreet"},
    {"City", "MailingCity"},
    {"State", "MailingState"},
    {"PostalCode", "MailingPostalCode"},
    {"Country", "MailingCountry"},
    {"Description", "Description"},
    {"LeadSource", "LeadSource"},
};

// The lead status of a converted lead.
constexpr char kConvertedStatus[] = "Closed - Converted";

// A column a merge may fill: a data field the user may update. Never the
// record's identity, its system fields, fields the org computes, or flags
// (a flag is never blank).
bool IsFillable(const std::string& table, const std::string& column) {
    static const std::set<std::string> kSystem = {
        "Seq",
        "Id",
        "IsDeleted",
        "IsPersonAccount",
        "IsConverted",
        "CreatedDate",
        "CreatedById",
        "LastModifiedDate",
        "LastModifiedById",
        "SystemModstamp",
        "LastActivityDate",
        "LastViewedDate",
        "LastReferencedDate",
        "LastCURequestDate",
        "LastCUUpdateDate",
        "OwnerId",
        "MasterRecordId",
        "ConvertedContactId",
        "ConvertedAccountId",
        "ConvertedOpportunityId",
        "ConvertedDate",
    };
    if (kSystem.count(column))
        return false;
    if ((table == "Contact" || table == "Lead") && column == "Name")
        return false;
    if (const OrgObject* object = FindOrgObject(table.c_str()))
        for (const OrgColumn& c : object->columns)
            if (column == c.name && c.type == OrgColumnType::Bool)
                return false;
    return true;
}

using FieldMap = std::map<std::string, std::string>;

FieldMap ToMap(const std::vector<BackupField>& fields) {
    FieldMap map;
    for (const BackupField& f : fields)
        map[f.first] = f.second;
    return map;
}

bool IsBlank(const FieldMap& row, const std::string& column) {
    auto it = row.find(column);
    return it == row.end() || it->second.empty();
}

// One duplicate of a group as the org holds it.
struct Duplicate {
    size_t index; // into the targets
    FieldMap row;
    std::vector<std::string> filled;
    std::vector<RelatedRecord> related;
};

// Its LastModifiedDate: ISO texts of one form sort as their times do.
std::string Modified(const Duplicate& d) {
    auto it = d.row.find("LastModifiedDate");
    return it == d.row.end() ? std::string() : it->second;
}

enum class Step { Done, Failed };

class Merger {
public:
    Merger(HelperSession& s, LocalOrg& org, std::vector<DeleteTarget>& targets,
           SubmitReport& report)
        : m_s(s), m_org(org), m_targets(targets), m_report(report), m_bin(org, s.userId),
          m_now(FormatIsoDateTime(std::time(nullptr))), m_today(FormatIsoDate(std::time(nullptr))) {
    }

    bool Ok() const { return m_bin.Ok(); }

    // Every duplicate of the group and every row that points at one, for
    // the backup; a duplicate the org lacks is left to Merge to report.
    // A backup that cannot be written fails too, with backup.Why() set.
    Step Back(const std::vector<size_t>& group, BackupWriter& backup) {
        for (size_t i : group) {
            const DeleteTarget& t = m_targets[i];
            std::vector<BackupField> fields;
            const RecycleResult r = m_bin.Read(t.table, t.id, &fields);
            if (r == RecycleResult::Failed)
                return Step::Failed;
            if (r == RecycleResult::Missing)
                continue;
            fields.emplace_back("KeptId", t.keptId);
            if (!backup.Add(t.table, fields) ||
                BackReferring(t.id, t.keptId, backup) == Step::Failed)
                return Step::Failed;
            // A person account's own contact goes with it: what points at it too.
            std::string person;
            if (PersonContactOf(t.table, t.id, person) == Step::Failed ||
                (!person.empty() && BackReferring(person, t.keptId, backup) == Step::Failed))
                return Step::Failed;
        }
        return Step::Done;
    }

    // Merges the group inside the open transaction; merged gets the
    // duplicates done, the others have their results line.
    Step Merge(const std::vector<size_t>& group, std::vector<Duplicate>& merged) {
        merged.clear();
        const DeleteTarget& first = m_targets[group.front()];
        const std::string keptTable = first.keptTable;
        const std::string keptId = first.keptId;
        std::vector<BackupField> keptFields;
        const RecycleResult kr = m_bin.Read(keptTable, keptId, &keptFields);
        if (kr == RecycleResult::Failed)
            return Step::Failed;
        if (kr == RecycleResult::Missing) {
            for (size_t i : group)
                Refuse(i, "KEPT_NOT_FOUND",
                       "its kept record " + keptId + " is not in the org (or in its recycle bin).");
            return Step::Done;
        }
        FieldMap kept = ToMap(keptFields);

        std::vector<Duplicate> dups;
        for (size_t i : group) {
            const DeleteTarget& t = m_targets[i];
            std::vector<BackupField> fields;
            const RecycleResult r = m_bin.Read(t.table, t.id, &fields);
            if (r == RecycleResult::Failed)
                return Step::Failed;
            if (r == RecycleResult::Missing) {
                Refuse(i, "NOT_FOUND", "it is not in the org.");
                continue;
            }
            FieldMap row = ToMap(fields);
            if (t.convert && row["IsConverted"] == "1") {
                Refuse(i, "ALREADY_CONVERTED", "it was converted already.");
                continue;
            }
            dups.push_back({i, std::move(row), {}, {}});
        }
        // The newest duplicate fills a blank field first.
        std::stable_sort(dups.begin(), dups.end(), [](const Duplicate& a, const Duplicate& b) {
            return Modified(a) > Modified(b);
        });
        bool namesFilled = false;
        m_groupIds.clear();
        for (const Duplicate& d : dups)
            m_groupIds.insert(m_targets[d.index].id);
        for (Duplicate& d : dups) {
            const DeleteTarget& t = m_targets[d.index];
            if (Fill(t, keptTable, keptId, kept, d, namesFilled) == Step::Failed ||
                MoveRelated(t, keptTable, keptId, d) == Step::Failed)
                return Step::Failed;
            if (t.convert) {
                if (Convert(t, kept) == Step::Failed)
                    return Step::Failed;
            } else if (m_bin.Move(t.table, t.id, keptId, "") != RecycleResult::Moved) {
                return Step::Failed;
            }
        }
        if (!dups.empty() && Touch(keptTable, keptId, namesFilled) == Step::Failed)
            return Step::Failed;
        // In the order of the results file.
        std::sort(dups.begin(), dups.end(),
                  [](const Duplicate& a, const Duplicate& b) { return a.index < b.index; });
        merged = std::move(dups);
        return Step::Done;
    }

    void Refuse(size_t i, const char* code, const std::string& why) {
        const DeleteTarget& t = m_targets[i];
        const std::string text = std::string(t.table) + " " + t.id + " was not merged: " + why;
        m_report.NotDeleted(i, code, text);
        m_s.errors.Add(text);
    }

private:
    // The rows that point at id, into the backup.
    Step BackReferring(const std::string& id, const std::string& keptId, BackupWriter& backup) {
        std::vector<std::string> ids;
        std::vector<BackupField> fields;
        for (const OrgReference& ref : OrgReferences()) {
            if (!m_bin.Referring(ref.table, ref.field, id, ids))
                return Step::Failed;
            for (const std::string& row : ids) {
                if (m_bin.Read(ref.table, row, &fields) != RecycleResult::Moved)
                    return Step::Failed;
                fields.emplace_back("KeptId", keptId);
                fields.emplace_back("RelatedField", ref.field);
                if (!backup.Add(ref.table, fields))
                    return Step::Failed;
            }
        }
        return Step::Done;
    }

    // The contact of a person account (empty for any other record).
    Step PersonContactOf(const std::string& table, const std::string& accountId,
                         std::string& contactId) {
        contactId.clear();
        if (table != "Account" || !m_org.HasColumn("Contact", "IsPersonAccount"))
            return Step::Done;
        OrgStatement st;
        if (!st.Prepare(m_org.Db(), "SELECT Id FROM Contact WHERE AccountId = ? AND "
                                    "IsPersonAccount = 1 ORDER BY Seq LIMIT 1"))
            return Step::Failed;
        st.BindText(1, accountId);
        const int rc = st.Step();
        if (rc == SQLITE_ROW)
            contactId = ColumnText(st.Get(), 0);
        return rc == SQLITE_ROW || rc == SQLITE_DONE ? Step::Done : Step::Failed;
    }

    // Blank fields of the kept record that the duplicate has, which no newer
    // duplicate filled already.
    Step Fill(const DeleteTarget& t, const std::string& keptTable, const std::string& keptId,
              FieldMap& kept, Duplicate& d, bool& namesFilled) {
        std::vector<std::pair<std::string, std::string>> pairs; // duplicate's, kept's
        if (t.convert) {
            for (const auto& [from, to] : kLeadToContact)
                pairs.emplace_back(from, to);
        } else {
            for (const auto& [column, value] : d.row)
                pairs.emplace_back(column, column);
        }
        for (const auto& [from, to] : pairs) {
            if (!IsFillable(keptTable, to) || !kept.count(to) || !IsBlank(kept, to) ||
                IsBlank(d.row, from))
                continue;
            // A lookup never points the kept record at itself or at a
            // record this merge removes.
            const std::string& value = d.row[from];
            if (value == keptId || m_groupIds.count(value))
                continue;
            OrgStatement update;
            if (!update.Prepare(m_org.Db(), "UPDATE " + QuotedName(keptTable) + " SET " +
                                                QuotedName(to) + " = (SELECT " + QuotedName(from) +
                                                " FROM " + QuotedName(t.table) +
                                                " WHERE Id = ?) WHERE Id = ?"))
                return Step::Failed;
            update.BindText(1, t.id);
            update.BindText(2, keptId);
            if (update.Step() != SQLITE_DONE)
                return Step::Failed;
            kept[to] = d.row[from];
            d.filled.push_back(to);
            namesFilled = namesFilled || to == "FirstName" || to == "LastName";
        }
        return Step::Done;
    }

    // Points every row that points at the duplicate at the kept record.
    Step MoveRelated(const DeleteTarget& t, const std::string& keptTable, const std::string& keptId,
                     Duplicate& d) {
        // A person account's contact is not moved: a person account has one.
        // It goes to the recycle bin with its account, merged into the kept
        // account's contact, and what points at it moves there.
        std::string person, keptPerson;
        if (PersonContactOf(t.table, t.id, person) == Step::Failed ||
            PersonContactOf(keptTable, keptId, keptPerson) == Step::Failed)
            return Step::Failed;
        if (keptPerson.empty())
            person.clear();
        if (Repoint(t.id, keptTable, keptId, person, d) == Step::Failed)
            return Step::Failed;
        if (person.empty())
            return Step::Done;
        if (Repoint(person, "Contact", keptPerson, "", d) == Step::Failed ||
            m_bin.Move("Contact", person, keptPerson, "") != RecycleResult::Moved)
            return Step::Failed;
        d.related.push_back({"Contact", "AccountId", person});
        return Step::Done;
    }

    // Points every row that points at from at to (but skip, and to itself).
    Step Repoint(const std::string& from, const std::string& toTable, const std::string& to,
                 const std::string& skip, Duplicate& d) {
        std::vector<std::string> ids;
        for (const OrgReference& ref : OrgReferences()) {
            if (!m_bin.Referring(ref.table, ref.field, from, ids))
                return Step::Failed;
            for (const std::string& id : ids) {
                if ((toTable == ref.table && id == to) || id == skip)
                    continue;
                OrgStatement update;
                if (!update.Prepare(m_org.Db(), "UPDATE " + QuotedName(ref.table) + " SET " +
                                                    QuotedName(ref.field) + " = ? WHERE Id = ?"))
                    return Step::Failed;
                update.BindText(1, to);
                update.BindText(2, id);
                if (update.Step() != SQLITE_DONE)
                    return Step::Failed;
                d.related.push_back({ref.table, ref.field, id});
            }
        }
        return Step::Done;
    }

    // Marks the lead converted into its kept contact (and that contact's account).
    Step Convert(const DeleteTarget& t, const FieldMap& kept) {
        OrgStatement update;
        if (!update.Prepare(m_org.Db(), "UPDATE Lead SET IsConverted = 1, ConvertedContactId = ?, "
                                        "ConvertedAccountId = ?, ConvertedDate = ?, Status = ?, "
                                        "LastModifiedDate = ? WHERE Id = ?"))
            return Step::Failed;
        update.BindText(1, t.keptId);
        auto account = kept.find("AccountId");
        if (account != kept.end() && !account->second.empty())
            update.BindText(2, account->second);
        update.BindText(3, m_today);
        update.BindText(4, kConvertedStatus);
        update.BindText(5, m_now);
        update.BindText(6, t.id);
        return update.Step() == SQLITE_DONE ? Step::Done : Step::Failed;
    }

    // The kept record was changed now; its full name follows its parts.
    Step Touch(const std::string& keptTable, const std::string& keptId, bool namesFilled) {
        std::string sql = "UPDATE " + QuotedName(keptTable) + " SET LastModifiedDate = ?";
        if (namesFilled && (keptTable == "Contact" || keptTable == "Lead") &&
            m_org.HasColumn(keptTable, "Name"))
            sql += ", Name = trim(coalesce(FirstName, '') || ' ' || coalesce(LastName, ''))";
        OrgStatement update;
        if (!m_org.HasColumn(keptTable, "LastModifiedDate"))
            return Step::Done;
        if (!update.Prepare(m_org.Db(), sql + " WHERE Id = ?"))
            return Step::Failed;
        update.BindText(1, m_now);
        update.BindText(2, keptId);
        return update.Step() == SQLITE_DONE ? Step::Done : Step::Failed;
    }

    HelperSession& m_s;
    LocalOrg& m_org;
    std::vector<DeleteTarget>& m_targets;
    SubmitReport& m_report;
    OrgRecycler m_bin;
    std::string m_now;
    std::string m_today;
    std::set<std::string> m_groupIds; // the duplicates of the group at hand
};

// The backup's columns: those of every table a merge reads from, each once,
// then the record kept and the field that pointed at the duplicate.
std::vector<std::string> MergeBackupColumns(LocalOrg& org) {
    std::vector<std::string> columns;
    std::set<std::string> seen;
    std::vector<std::string> tables{"Contact", "Account", "Lead"};
    for (const OrgReference& ref : OrgReferences())
        tables.push_back(ref.table);
    for (const std::string& table : tables)
        for (const std::string& column : org.Columns(table))
            if (seen.insert(column).second)
                columns.push_back(column);
    columns.push_back("KeptId");
    columns.push_back("RelatedField");
    return columns;
}

} // namespace

int RunLocalOrgMerge(HelperSession& s, LocalOrg& org) {
    std::vector<DeleteTarget> targets;
    if (const int code = ReadMergeTargets(s, targets); code != kExitOk)
        return code;
    SubmitReport report(targets, SubmitReport::Action::Merge);
    if (!report.Begin(s))
        return kExitResults;

    // Groups by the record that stays, in the order their first duplicate comes.
    std::vector<std::vector<size_t>> groups;
    std::map<std::string, size_t> groupOf;
    for (size_t i = 0; i < targets.size(); ++i) {
        const DeleteTarget& t = targets[i];
        if (!t.refusal.empty()) {
            report.NotDeleted(i, t.refusalCode, t.refusal);
            s.errors.Add(t.refusal);
            continue;
        }
        auto [it, added] = groupOf.emplace(t.keptId, groups.size());
        if (added)
            groups.emplace_back();
        groups[it->second].push_back(i);
    }
    report.Flush(s);
    if (groups.empty()) {
        const bool written = report.Finish(s);
        return written ? kExitOk : kExitResults;
    }

    if (!PrepareLocalOrgForChanges(org) || !org.Exec("BEGIN IMMEDIATE")) {
        s.errors.Add("Database error: " + org.LastError() + "; nothing was merged.");
        report.Finish(s);
        return kExitOrg;
    }
    Merger merger(s, org, targets, report);
    // Nothing changes before the backup of every duplicate and every row that
    // will move is on disk, written as it is read.
    BackupWriter backup(s.req.dataFolder, s.req.KindLabel());
    backup.SetColumns(MergeBackupColumns(org));
    bool failed = !merger.Ok();
    for (size_t g = 0; g < groups.size() && !failed; ++g)
        failed = merger.Back(groups[g], backup) == Step::Failed;
    std::string backupPath, why;
    if (!failed && !backup.Finish(backupPath))
        failed = true;
    if (failed && backup.Why().empty()) {
        const std::string dbError = org.LastError();
        org.Exec("ROLLBACK");
        s.errors.Add("Database error: " + dbError + "; nothing was merged.");
        report.Finish(s);
        return kExitOrg;
    }
    if (failed) {
        org.Exec("ROLLBACK");
        s.errors.Add("The backup of the records to merge could not be written: " + backup.Why() +
                     "; nothing was merged.");
        report.Finish(s);
        return kExitBackup;
    }
    s.errors.SetBackupPath(backupPath);

    size_t total = 0;
    for (const std::vector<size_t>& group : groups)
        total += group.size();
    // Each group is a savepoint of its own, so that it merges whole or not at
    // all; the groups are committed together, up to 200 duplicates or a
    // second's work at a time, so that a big merge is not a disk sync per
    // group. The first transaction is the backup's.
    constexpr size_t kBatchDuplicates = 200;
    constexpr auto kBatchTime = std::chrono::seconds(1);
    bool open = true;
    auto batchStart = std::chrono::steady_clock::now();
    std::vector<Duplicate> batch;
    std::string batchKept; // the kept record of the batch's first group
    // Undoes the open transaction: its lines are "not attempted" again.
    auto lose = [&] {
        org.Exec("ROLLBACK");
        for (const Duplicate& d : batch) {
            report.Detail(d.index, {}, {});
            report.NotDeleted(d.index, "", "not attempted");
        }
        batch.clear();
        open = false;
    };
    // Commits the open transaction: its lines say "unknown" on disk, with
    // what moves, before the COMMIT, and their outcome after it.
    auto commit = [&]() -> int {
        std::vector<size_t> indices;
        for (const Duplicate& d : batch) {
            report.Detail(d.index, d.filled, d.related);
            indices.push_back(d.index);
        }
        int code = kExitOk;
        if (!report.Sent(s, indices, "being merged")) {
            code = kExitResults;
            why = "The results file cannot be written";
        } else if (!org.Exec("COMMIT")) {
            code = kExitOrg;
            why = "Database error: " + org.LastError();
        }
        if (code != kExitOk) {
            why += "; the duplicates of kept record " + batchKept +
                   " and those after them were not merged.";
            lose();
            return code;
        }
        for (const Duplicate& d : batch)
            report.Merged(d.index, targets[d.index].convert, d.filled, d.related);
        batch.clear();
        open = false;
        report.Flush(s);
        return kExitOk;
    };
    size_t done = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        const std::vector<size_t>& group = groups[g];
        const std::string& kept = targets[group[0]].keptId;
        if (!open) {
            if (!org.Exec("BEGIN IMMEDIATE"))
                return report.End(s, kExitOrg,
                                  "Database error: " + org.LastError() +
                                      "; the duplicates of kept record " + kept +
                                      " and those after them were not merged.");
            open = true;
            batchStart = std::chrono::steady_clock::now();
            batchKept.clear();
        }
        if (batchKept.empty())
            batchKept = kept;
        std::vector<Duplicate> merged;
        if (!org.Exec("SAVEPOINT MergeGroup") || merger.Merge(group, merged) == Step::Failed) {
            // The group goes; the groups before it stand, if their
            // transaction still does.
            why = "Database error: " + org.LastError() + "; the duplicates of kept record " + kept +
                  " and those after them were not merged.";
            const std::string failure = why;
            if (org.Exec("ROLLBACK TO MergeGroup") && org.Exec("RELEASE MergeGroup")) {
                if (const int code = commit(); code != kExitOk)
                    return report.End(s, code, why);
            } else {
                lose();
            }
            return report.End(s, kExitOrg, failure);
        }
        done += group.size();
        if (s.recordDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(s.recordDelayMs));
        if (!s.Tick("Merging contacts", done, total)) {
            if (!org.Exec("ROLLBACK TO MergeGroup") || !org.Exec("RELEASE MergeGroup"))
                lose();
            else if (const int code = commit(); code != kExitOk)
                return report.End(s, code, why);
            return report.End(s, kExitStopped,
                              "Stopped on request; " + std::to_string(report.DeletedCount()) +
                                  " records were merged before that, the others were not.");
        }
        if (!org.Exec("RELEASE MergeGroup")) {
            why = "Database error: " + org.LastError() + "; the duplicates of kept record " +
                  batchKept + " and those after them were not merged.";
            lose();
            return report.End(s, kExitOrg, why);
        }
        batch.insert(batch.end(), merged.begin(), merged.end());
        if (batch.size() >= kBatchDuplicates || g + 1 == groups.size() ||
            std::chrono::steady_clock::now() - batchStart >= kBatchTime) {
            if (const int code = commit(); code != kExitOk)
                return report.End(s, code, why);
        }
    }
    if (open)
        org.Exec("COMMIT");
    const bool written = report.Finish(s);
    DEBUG_LOG(LOG_NORMAL, "Merged %zu contacts into the records kept, moving %zu related records.",
              report.DeletedCount(), report.RelatedCount());
    return written ? kExitOk : kExitResults;
}
