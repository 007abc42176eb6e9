// Submit: reads the data file the system wrote back, then moves every record
// marked for deletion into the recycle bin, all in one transaction. The
// marked records are read a window at a time (TargetWindows), the rows of the
// backup, the results lines and which records went wait on disk
// (DeleteBackup, SubmitReport, SpillArray): the run's memory does not grow
// with the number of records.
#include "CxDebugUtil.h"
#include "CxFile.h"
#include "DeleteBackup.h"
#include "HelperSession.h"
#include "HelperTargets.h"
#include "IsoDate.h"
#include "RecordMapping.h"
#include "SpillArray.h"
#include "SubmitReport.h"
#include "TargetWindows.h"
#include "localorg/LocalOrgBackend.h"
#include "localorg/OrgRecycleBin.h"
#include "localorg/OrgSchema.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

enum class DeleteResult { Deleted, Missing, Failed };

class Deleter {
public:
    Deleter(HelperSession& s, LocalOrg& org) : m_org(org), m_bin(org, s.userId) {}

    // Moves the record to the recycle bin, and with it the related records
    // that go along with one of its object (related names them), and adds
    // their rows to backup.
    DeleteResult Delete(const std::string& table, const std::string& id, DeleteBackup& backup,
                        std::vector<RelatedRecord>& related) {
        related.clear();
        std::vector<BackupField> fields;
        switch (m_bin.Move(table, id, "", "", &fields)) {
        case RecycleResult::Missing:
            return DeleteResult::Missing;
        case RecycleResult::Failed:
            return DeleteResult::Failed;
        case RecycleResult::Moved:
            break;
        }
        backup.Add(table, fields);
        std::vector<std::string> ids;
        for (const OrgReference& ref : CascadeReferences(table)) {
            if (!m_bin.Referring(ref.table, ref.field, id, ids))
                return DeleteResult::Failed;
            for (const std::string& child : ids) {
                if (m_bin.Move(ref.table, child, "", id, &fields) != RecycleResult::Moved)
                    return DeleteResult::Failed;
                fields.emplace_back("DeletedWithId", id);
                fields.emplace_back("RelatedField", ref.field);
                backup.Add(ref.table, fields);
                related.push_back({ref.table, ref.field, child});
            }
        }
        return DeleteResult::Deleted;
    }

    bool Ok() const { return m_bin.Ok(); }

    // The contacts, opportunities and cases of an account (tables the org
    // lacks count 0); false on a database failure.
    bool CountRelated(const std::string& accountId, int64_t counts[3]) {
        const char* tables[3] = {"Contact", "Opportunity", "Case"};
        for (int k = 0; k < 3; ++k) {
            counts[k] = 0;
            if (!m_org.HasColumn(tables[k], "AccountId"))
                continue;
            OrgStatement count;
            if (!count.Prepare(m_org.Db(), std::string("SELECT count(*) FROM \"") + tables[k] +
                                               "\" WHERE AccountId = ?"))
                return false;
            count.BindText(1, accountId);
            if (count.Step() != SQLITE_ROW)
                return false;
            counts[k] = sqlite3_column_int64(count.Get(), 0);
        }
        return true;
    }

private:
    LocalOrg& m_org;
    OrgRecycler m_bin;
};

std::string DeletingWhat(const HelperRequest& req) {
    return std::string("Deleting ") + req.KindWord();
}

} // namespace

int RunLocalOrgSubmit(HelperSession& s, LocalOrg& org) {
    TargetWindows targets(static_cast<size_t>(s.settings.submitWindow));
    if (const int code = targets.Open(s); code != kExitOk)
        return code;

    SubmitReport report(targets);
    if (!report.Begin(s))
        return kExitResults;
    if (!PrepareLocalOrgForChanges(org) || !org.Exec("BEGIN IMMEDIATE")) {
        s.errors.Add("Database error: " + org.LastError());
        report.Finish(s);
        return kExitOrg;
    }

    DeleteBackup backup(s.req.dataFolder);
    Deleter deleter(s, org);
    const std::string what = DeletingWhat(s.req);
    bool failed = !deleter.Ok();
    size_t done = 0;
    // Deleted inside the transaction: in the report only once it is
    // committed. A byte a record, on disk but for the blocks in use.
    SpillArray<uint8_t> deleted(s.req.dataFolder, targets.Count(), 0);
    // Accounts go last: deleting the contacts the user ticked may free them.
    size_t accounts = 0;
    for (int pass = 0; pass < 2 && !failed && (pass == 0 || accounts > 0); ++pass) {
        for (size_t w = 0; w < targets.Windows() && !failed; ++w) {
            if (!targets.Load(w)) {
                org.Exec("ROLLBACK");
                s.errors.Add("The data file \"" + s.req.InFolder(s.req.dataFileName) +
                             "\" changed during the submit; nothing was deleted.");
                report.Rollback();
                report.Finish(s);
                return kExitDataFile;
            }
            for (size_t i = targets.First(w); i < targets.End(w); ++i) {
                const std::string table = targets.Table(i);
                if ((table == "Account") != (pass == 1)) {
                    accounts += pass == 0 ? 1 : 0;
                    continue;
                }
                const std::string id(targets.IdView(i));
                std::string refusal;
                int64_t related[3] = {0, 0, 0};
                if (id.empty()) {
                    refusal = targets.Describe(i) +
                              " is not in the note list of its load and was not deleted.";
                } else if (table == "Contact" && targets.IsPersonAccount(i)) {
                    refusal = "Contact " + id +
                              " belongs to a person account and was not deleted; delete the "
                              "person account instead.";
                } else if (table == "Account") {
                    if (!deleter.CountRelated(id, related)) {
                        failed = true;
                        break;
                    }
                    if (targets.IsPersonAccount(i) && related[0] > 0)
                        --related[0];
                    if (related[0] > 0 || related[1] > 0 || related[2] > 0)
                        refusal = "Account " + id +
                                  " was not deleted: deleting it would also delete its " +
                                  std::to_string(related[0]) + " contacts, " +
                                  std::to_string(related[1]) + " opportunities and " +
                                  std::to_string(related[2]) + " cases.";
                }
                if (!refusal.empty()) {
                    report.NotDeleted(
                        i, table == "Account" ? "HAS_RELATED_RECORDS" : "NOT_DELETABLE", refusal);
                    s.errors.Add(refusal);
                } else {
                    std::vector<RelatedRecord> along;
                    DeleteResult r = deleter.Delete(table, id, backup, along);
                    if (r == DeleteResult::Failed) {
                        failed = true;
                        break;
                    }
                    if (r == DeleteResult::Missing) {
                        const std::string text =
                            targets.Describe(i) + " is not in the org and was not deleted.";
                        report.NotDeleted(i, "NOT_FOUND", text);
                        s.errors.Add(text);
                    } else {
                        deleted.Set(i, 1);
                        report.Detail(i, {}, along);
                    }
                }
                if (!s.Tick(what.c_str(), ++done, targets.Count())) {
                    org.Exec("ROLLBACK");
                    s.errors.Add("Stopped on request; nothing was deleted.");
                    report.Rollback();
                    report.Finish(s);
                    return kExitStopped;
                }
            }
        }
    }
    // Nothing is deleted until the backup of every deleted row is on disk.
    std::string backupPath, why;
    if (!failed && !backup.Write(s.req.dataFolder, s.req.KindLabel(), backupPath, why)) {
        org.Exec("ROLLBACK");
        const int code = BackupFailed(s, targets.Count(), why);
        report.Rollback();
        report.Finish(s);
        return code;
    }
    s.errors.SetBackupPath(backupPath);
    // The records about to go are in the results file, as "unknown", before
    // the commit: a run that dies between the commit and the next line still
    // leaves them named, and an undo tries them. Nothing is deleted that
    // could not be written down.
    bool resultsFailed = false;
    std::string setAsideWhy;
    if (!failed) {
        for (size_t i = 0; i < deleted.Count(); ++i)
            if (deleted.Get(i))
                report.Unknown(i, "being moved to the recycle bin");
        if (!deleted.Ok()) {
            failed = true;
            setAsideWhy = std::string("The records deleted could not be set aside in the data "
                                      "folder: ") +
                          std::strerror(deleted.Error()) + "; nothing was deleted.";
        } else if (!report.Flush(s)) {
            failed = resultsFailed = true;
        }
    }
    if (!failed && org.Exec("COMMIT")) {
        // The outcome on disk first, then anything else.
        for (size_t i = 0; i < deleted.Count(); ++i)
            if (deleted.Get(i))
                report.Deleted(i);
        // Records that cannot be told stay "unknown" in the results file.
        const bool told = deleted.Ok();
        if (!told)
            s.errors.Add(std::string("The records deleted could not be read back from the data "
                                     "folder: ") +
                         std::strerror(deleted.Error()) +
                         "; the results file names some of them unknown.");
        const bool written = report.Finish(s);
        DEBUG_LOG(LOG_NORMAL, "Moved %zu %s to the recycle bin.", report.DeletedCount(),
                  s.req.KindWord());
        return written && told ? kExitOk : kExitResults;
    }
    std::string dbError = org.LastError();
    org.Exec("ROLLBACK");
    if (!backupPath.empty())
        unlink(backupPath.c_str());
    s.errors.SetBackupPath("");
    if (resultsFailed)
        s.errors.Add("The results file cannot be written; nothing was deleted.");
    else if (!setAsideWhy.empty())
        s.errors.Add(setAsideWhy);
    else
        s.errors.Add("Database error: " + dbError + "; nothing was deleted.");
    report.Rollback();
    report.Finish(s);
    return resultsFailed || !setAsideWhy.empty() ? kExitResults : kExitOrg;
}
