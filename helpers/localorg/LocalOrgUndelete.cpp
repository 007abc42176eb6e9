// Undelete in the local org: the records a submit moved to the recycle bin go
// back to their tables, every column as it was, with the related records
// deleted along; a merge is taken back (the duplicate restored, the records
// that moved pointed at it again, the fields it filled in the record kept
// emptied again where they still hold its value). All in one transaction.
#include "CxDebugUtil.h"
#include "HelperSession.h"
#include "HelperTargets.h"
#include "KindObjects.h"
#include "MergePlan.h"
#include "SubmitReport.h"
#include "localorg/LocalOrgBackend.h"
#include "localorg/OrgRecycleBin.h"
#include "localorg/OrgRestorer.h"

#include <string>
#include <vector>

int RunLocalOrgUndelete(HelperSession& s, LocalOrg& org) {
    std::vector<DeleteTarget> targets;
    if (const int code = ReadUndeleteTargets(s, targets); code != kExitOk)
        return code;
    SubmitReport report(targets, SubmitReport::Action::Restore);
    if (!report.Begin(s))
        return kExitResults;
    if (!PrepareLocalOrgForChanges(org) || !org.Exec("BEGIN IMMEDIATE")) {
        s.errors.Add("Database error: " + org.LastError() + "; nothing was restored.");
        report.Finish(s);
        return kExitOrg;
    }
    OrgRestorer restorer(s, org);
    bool failed = !restorer.Ok();
    const std::string what = std::string("Restoring ") + s.req.KindWord();
    // Restored inside the transaction: in the report only once it is committed.
    std::vector<size_t> restored;
    // What could not be taken back, by line.
    std::vector<std::pair<size_t, std::string>> noted;
    // The lines whose record is back, with its table.
    std::vector<std::pair<size_t, std::string>> back;
    for (size_t i = 0; i < targets.size() && !failed; ++i) {
        const DeleteTarget& t = targets[i];
        if (t.done == TargetDone::Converted) {
            const std::string text = ConversionNotUndone(t);
            report.NotDeleted(i, "CANNOT_UNDO_CONVERSION", text);
            s.errors.Add(text);
            continue;
        }
        std::string code, message, table;
        const RestoreResult result = restorer.Restore(t, code, message, &table);
        switch (result) {
        case RestoreResult::Restored:
            restored.push_back(i);
            break;
        case RestoreResult::Live:
            if (t.deletionUnknown)
                report.WasNotDeleted(i);
            else
                report.AlreadyRestored(i);
            break;
        case RestoreResult::Refused:
            if (t.done == TargetDone::Merged && !t.related.empty())
                message += " The records that moved to " + t.keptId + " stay there.";
            report.NotDeleted(i, code, message);
            s.errors.Add(message);
            break;
        case RestoreResult::Failed:
            failed = true;
            continue;
        }
        if (result == RestoreResult::Restored || result == RestoreResult::Live) {
            if (table.empty() && ObjectOfId(t.id))
                table = ObjectOfId(t.id);
            back.emplace_back(i, table);
        }
        if (!s.Tick(what.c_str(), i + 1, targets.size())) {
            org.Exec("ROLLBACK");
            s.errors.Add("Stopped on request; nothing was restored.");
            report.Rollback();
            report.Finish(s);
            return kExitStopped;
        }
    }
    // The rest of each merge, or the records a delete took along, once every
    // record is back: a related record may be one of them.
    for (size_t k = 0; k < back.size() && !failed; ++k) {
        const auto& [i, table] = back[k];
        const DeleteTarget& t = targets[i];
        std::vector<std::string> emptied, notes;
        std::vector<RelatedRecord> related;
        const bool ok = !t.keptId.empty()
                            ? restorer.TakeBackMerge(t, table, emptied, related, notes)
                            : restorer.RestoreAlong(t, related, notes);
        if (!ok) {
            failed = true;
            break;
        }
        report.Detail(i, emptied, related);
        if (!notes.empty()) {
            std::string text = "Record " + t.id + " was restored, but ";
            for (size_t n = 0; n < notes.size(); ++n)
                text += (n ? "; " : "") + notes[n];
            text += ".";
            noted.emplace_back(i, text);
            s.errors.Add(text);
        }
    }
    // As a submit: "unknown" on disk before the commit, the outcome right after.
    bool resultsFailed = false;
    if (!failed && !report.Sent(s, restored, "being restored from the recycle bin"))
        failed = resultsFailed = true;
    if (!failed && org.Exec("COMMIT")) {
        for (size_t i : restored)
            report.Deleted(i);
        for (const auto& [i, text] : noted)
            report.Note(i, text);
        const bool written = report.Finish(s);
        DEBUG_LOG(LOG_NORMAL, "Restored %zu %s from the recycle bin.", report.DeletedCount(),
                  s.req.KindWord());
        return written ? kExitOk : kExitResults;
    }
    const std::string dbError = org.LastError();
    org.Exec("ROLLBACK");
    if (resultsFailed)
        s.errors.Add("The results file cannot be written; nothing was restored.");
    else
        s.errors.Add("Database error: " + dbError + "; nothing was restored.");
    report.Rollback();
    report.Finish(s);
    return resultsFailed ? kExitResults : kExitOrg;
}
