/*
 * Carries out and reports the clean-up of duplicate records. A table of four record kinds ties
 * each kind's mask to its log word, status file, duplicate list, helper util and per-record
 * accessors. SubmitAll and UndoAll run the helper utils one kind after another under the stoppable
 * wait window, and copy each run's counts, errors and file names into TSubmission or TUndoRun
 * records. The text functions turn those records, and the per-record lines that ReadResultLines
 * takes from a helper's results CSV, into confirmation questions, log lines and failure messages.
 * Every message names the org through Crm(), so it follows AppSettings at the time of the call.
 */
#include "CleanupRun.h"

#include "Apputil.h"
#include "ConnectionTarget.h"
#include "CxCommWaitWindow.h"
#include "CxCsv.h"
#include "CxDebugUtil.h"
#include "HelperContract.h"
#include "SFRecords.h"
#include "match/DupMatch.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Room for the data folder path that GetDataFolder writes, which Apputil.h gives as 260
// characters.
constexpr size_t kPathCapacity = 260;
// Gives the wait window time to show before the first helper starts.
constexpr std::chrono::milliseconds kWaitWindowPause(200);

// FormatLogField shows this in place of a missing or empty value, so a log line never ends at the
// colon.
const char kEmptyValue[] = "<empty>";
// The arguments, in order: the past-tense verb from Done, the org from Crm, the plural kind name
// from KindName, and the reason, as in "Nothing was deleted in <org> for contacts: <reason>".
const char kNothingDeleted[] = "Nothing was %s in %s for %s: %s";
// Used when records may already have changed: the noun "merge" or "deletion", the org, the plural
// kind, then the helper's last error.
const char kNotFinished[] = "The %s in %s did not finish for %s: %s";
// Stored as the error of every submission or undo run skipped after a stop, so later messages give
// it as the reason.
const char kStoppedReason[] = "Stopped on request.";
const char kMayHaveDeleted[] =
    "Records may have been deleted: the helper program left no word of what it did.";
// The reason given for a submission that SubmitAll never reached because GetDataFolder failed.
const char kNoFolderReason[] = "Can not find the data folder.";

// A fixed-capacity record text; stops at the capacity should the terminator
// be missing.
template <size_t N> std::string Text(const char (&text)[N]) {
    // strnlen stops the scan at N, so an array filled to its end without a terminator yields N
    // characters and nothing is read past it.
    return std::string(text, strnlen(text, N));
}
// The overload for accessors that return pointers; these texts are taken to be terminated.
std::string Text(const char* text) {
    return text;
}

// Fills the contact fields of a log block; the time formatter goes unused because a contact
// carries no times.
void AddrFields(const void* record, TEventTimeText /*eventTime*/, TLogFields& fields) {
    const auto& r = *static_cast<const SFAddrRec*>(record);
    fields = {{"Name", Text(r.Name())},
              {"Department", Text(r.Department())},
              {"Title", Text(r.Title())},
              {"Email", Text(r.Email())},
              {"Phone", Text(r.Phone())}};
}

void DateFields(const void* record, TEventTimeText eventTime, TLogFields& fields) {
    const auto& r = *static_cast<const SFDateRec*>(record);
    char allDay[8] = {};
    // allDay receives the yes/no text of the flag, in the eight bytes given to YesNoText.
    YesNoText(r.AllDayEvent ? 1 : 0, allDay);
    // Start and end pass the all-day flag along, so that such an event can show its date alone, as
    // the task comment below describes.
    fields = {{"Subject", Text(r.Subject)},
              {"Location", Text(r.Location)},
              {"Start Time", eventTime(r.StartTime, r.AllDayEvent)},
              {"End Time", eventTime(r.EndTime, r.AllDayEvent)},
              {"All Day Event", allDay}};
}

void TaskFields(const void* record, TEventTimeText dateText, TLogFields& fields) {
    const auto& r = *static_cast<const SFTaskRec*>(record);
    // A due date has no time of day: the date alone, as an all-day event's.
    fields = {{"Subject", Text(r.Subject)},
              {"Priority", Text(r.Priority)},
              {"Due Date", dateText(r.DueDate, true)}};
}

// A note record carries no text of its own.
void NoteFields(const void* /*record*/, TEventTimeText /*eventTime*/, TLogFields& fields) {
    fields = {{"Note Text", std::string()}};
}

// Gives the record's Id through SFRecordId for the kinds that have one.
template <class TRec> std::string IdOf(const void* record) {
    return SFRecordId(*static_cast<const TRec*>(record));
}

// Used for notes: an empty Id, which RecordReport never looks up in the results.
std::string NoId(const void* /*record*/) {
    return std::string();
}

// What messages call the org the helpers work on.
const char* Crm() {
    return CrmName(AppSettings);
}

// Reads the Flags word of the kind's record type, so that the kind table can reach it through a
// void pointer.
template <class TRec> uint32_t FlagsOf(const void* record) {
    return static_cast<const TRec*>(record)->Flags;
}

// The template arguments bind a member pointer of TCrmData, so each table entry gets a plain
// function that returns whatever util pointer the global CrmData holds for that kind.
template <class TUtil, TUtil* TCrmData::*Util> CxSFBaseUtil* UtilOf() {
    return CrmData.*Util;
}

// True only when the util exists, marks the record's entry deleted (second argument false), and
// the record's change action is then delete; a record left with any other action counts as not
// marked.
template <class TUtil, TUtil* TCrmData::*Util> bool MarkRecord(void* record) {
    TUtil* util = CrmData.*Util;
    auto* rec = static_cast<typename TUtil::Record*>(record);
    return util && util->MarkDeleted(rec->Entry, false) && rec->ChangeAction == kChangeActionDelete;
}

// printf into a string; the compiler checks every call's arguments.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // The first vsnprintf measures the text with a null buffer. That call uses up args, which is
    // why a copy made before it feeds the second call.
    const int len = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (len > 0) {
        // One byte more for the terminator that vsnprintf writes, which resize then drops. A
        // length of zero, or a formatting error, leaves the result empty.
        out.assign(static_cast<size_t>(len) + 1, '\0');
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(static_cast<size_t>(len));
    }
    va_end(again);
    return out;
}

// What a submission does to its records, as its log lines name it.
const char* Acts(bool merge) {
    // Plural nouns for log lines, as in "contact merges" or "contact deletions"; Done gives the
    // past tense used in sentences.
    return merge ? "merges" : "deletions";
}
const char* Done(bool merge) {
    return merge ? "merged" : "deleted";
}

// How the log names a contact: its name, else its first and last name, else its Id.
std::string ContactName(const SFAddrRec& r) {
    // For example, a contact with no Name, first name "Ann" and last name "Lee" gives "Ann Lee".
    // The space appears only when both parts are non-empty, and when both are empty the Id is
    // used.
    std::string name = Text(r.Name());
    if (name.empty())
        name = Text(r.FirstName()) + (r.FirstName()[0] && r.LastName()[0] ? " " : "") +
               Text(r.LastName());
    return name.empty() ? Text(r.Id()) : name;
}

// The first line of a contact's log block when it merges into its kept record.
std::string MergeLine(const SFAddrRec& r) {
    // The kept record is looked up against the count of records in the contact list; without a
    // contact util that count is zero.
    const CxList* list = CrmData.AddrUtil ? CrmData.AddrUtil->GetRecordList() : nullptr;
    const SFAddrRec* kept = CxSFAddrUtil::MergeTarget(&r, list ? list->GetCount() : 0);
    if (!kept)
        return Format("Merging contact %s: there is no record kept to merge it into ...",
                      ContactName(r).c_str());
    return Format("Merging contact %s into %s ...", ContactName(r).c_str(),
                  ContactName(*kept).c_str());
}

} // namespace

// One entry per record kind, in the order contacts, calendar, tasks, notes; ConfirmQuestion lists
// kinds in this order whatever order its counts arrive in.
const TCleanKind CleanKinds[kCleanKindCount] = {
    {rkAddr, "contact", "Deleting contact item ...", KindNames(HelperKind::Addr).progressFile,
     &TCrmData::AddrDupList, UtilOf<CxSFAddrUtil, &TCrmData::AddrUtil>, FlagsOf<SFAddrRec>,
     AddrFields, MarkRecord<CxSFAddrUtil, &TCrmData::AddrUtil>, IdOf<SFAddrRec>},
    {rkDate, "calendar", "Deleting calendar item ...", KindNames(HelperKind::Date).progressFile,
     &TCrmData::DateDupList, UtilOf<CxSFDateUtil, &TCrmData::DateUtil>, FlagsOf<SFDateRec>,
     DateFields, MarkRecord<CxSFDateUtil, &TCrmData::DateUtil>, IdOf<SFDateRec>},
    {rkTask, "task", "Deleting todo or opportunity item ...",
     KindNames(HelperKind::Task).progressFile, &TCrmData::TaskDupList,
     UtilOf<CxSFTaskUtil, &TCrmData::TaskUtil>, FlagsOf<SFTaskRec>, TaskFields,
     MarkRecord<CxSFTaskUtil, &TCrmData::TaskUtil>, IdOf<SFTaskRec>},
    {rkNote, "note", "Deleting note item ...", KindNames(HelperKind::Note).progressFile,
     &TCrmData::NoteDupList, UtilOf<CxSFNoteUtil, &TCrmData::NoteUtil>, FlagsOf<SFNoteRec>,
     NoteFields, MarkRecord<CxSFNoteUtil, &TCrmData::NoteUtil>, NoId},
};

// Any mask not in the table, including a combination of bits, falls back to the last entry, the
// notes kind.
const TCleanKind& CleanKindOf(int mask) {
    for (const TCleanKind& kind : CleanKinds)
        if (kind.nMask == mask)
            return kind;
    return CleanKinds[kCleanKindCount - 1];
}

// Plural names for questions and failure messages. Every one ends in 's', which ConfirmQuestion
// relies on to form the singular.
const char* KindName(const TCleanKind& kind) {
    switch (kind.nMask) {
    case rkAddr:
        return "contacts";
    case rkDate:
        return "calendar events";
    case rkTask:
        return "tasks";
    default:
        return "notes";
    }
}

// With verb "Delete" and counts {(rkDate, 3), (rkAddr, 1)}, this builds "Delete 1 duplicate
// contact and 3 duplicate calendar events?". Kinds follow table order, counts of zero or less are
// dropped, and a mask given twice adds two parts. When no part is left, the result is empty.
std::string ConfirmQuestion(const char* verb, const std::vector<std::pair<int, int64_t>>& counts) {
    std::vector<std::string> parts;
    for (const TCleanKind& kind : CleanKinds)
        for (const auto& [mask, count] : counts) {
            if (mask != kind.nMask || count <= 0)
                continue;
            std::string noun = KindName(kind);
            if (count == 1)
                noun.pop_back(); // "contacts" -> "contact"
            parts.push_back(std::to_string(count) + " duplicate " + noun);
        }
    if (parts.empty())
        return std::string();
    std::string text = std::string(verb ? verb : "") + " ";
    for (size_t i = 0; i < parts.size(); ++i) {
        // Three parts read "a, b and c": commas go between, and "and" goes before the last.
        if (i > 0)
            text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text + "?";
}

bool IsChosen(const TCleanKind& kind) {
    // A kind is chosen when its bit is set in AppSettings.AppFlag, which LoadSettings defaults to
    // contacts alone.
    return (AppSettings.AppFlag & kind.nMask) != 0;
}

bool MergesRecords(const TCleanKind& kind) {
    // Only contacts can merge, and only when the MergeContacts setting asks for it; every other
    // kind is deleted.
    return kind.nMask == rkAddr && AppSettings.MergeContacts;
}

void FormatLogField(std::string* out, int indent, const char* label, const char* value) {
    // Nothing is written without a target or a label, and out then keeps its old text.
    if (!out || !label || !label[0])
        return;
    // assign replaces the whole string, so one buffer can be reused for each field, and an indent
    // of zero or less gives no tabs. For example, indent 1, "Email" and "" give "\tEmail:
    // <empty>".
    out->assign(indent > 0 ? static_cast<size_t>(indent) : 0, '\t');
    out->append(label);
    out->append(": ");
    out->append(value && value[0] ? value : kEmptyValue);
}

std::vector<std::string> RecordLogLines(const TCleanKind& kind, const void* record,
                                        TEventTimeText eventTime, bool merge) {
    // A contact in a merge opens with the line naming the record it merges into; every other
    // record opens with its kind's fixed first line.
    std::vector<std::string> lines = {merge && kind.nMask == rkAddr
                                          ? MergeLine(*static_cast<const SFAddrRec*>(record))
                                          : std::string(kind.pszFirstLine)};
    TLogFields fields;
    // Each field becomes one tab-indented "label: value" line under the first, in the order the
    // kind's field function lists them.
    kind.Fields(record, eventTime, fields);
    std::string line;
    for (const auto& [label, value] : fields) {
        FormatLogField(&line, 1, label, value.c_str());
        lines.push_back(line);
    }
    return lines;
}

std::string TotalLine(const TCleanKind& kind, int32_t deleted, bool merge) {
    char line[128];
    // deleted is the count and pszWord the singular kind word; snprintf cuts any line longer than
    // the 128-byte buffer.
    std::snprintf(line, sizeof(line), "\t%d duplicate %s items %s.", static_cast<int>(deleted),
                  kind.pszWord, merge ? "merged" : "deleted");
    return line;
}

std::string SubmitNoDataFolderLine() {
    return Format("Can not find the data folder; nothing was submitted to %s.", Crm());
}

bool SubmitAll(std::vector<TSubmission>& submissions) {
    // Lets the user stop the run from the wait window, then pauses before any helper starts.
    SetWaitStoppable(true);
    std::this_thread::sleep_for(kWaitWindowPause);
    char folder[kPathCapacity] = {};
    // Without a data folder nothing is submitted and no submission is marked done, which
    // SubmitFailure and RecordReport read as the missing folder.
    if (!GetDataFolder(folder)) {
        DEBUG_LOG(LOG_CRITICAL, "%s", SubmitNoDataFolderLine().c_str());
        return false;
    }
    for (TSubmission& s : submissions) {
        // After a stop no further kind is submitted.
        if (WaitStopRequested()) {
            // A skipped kind is reported as stopped, with an error and no deletions.
            s.bDone = s.bStopped = true;
            s.bHasError = true;
            s.sError = kStoppedReason;
            s.nDeleted = 0;
            continue;
        }
        // Each helper reports into its own kind's status file in the data folder, and gets the
        // wait window's stop request as its stop check.
        SetWaitStatusFileIn(folder, s.pKind->pszStatusFile);
        s.pUtil->SetStopCheck(WaitStopRequested);
        // Contacts being merged go through Merge, which is told whether kept leads are converted;
        // all other submissions go through Submit. Every count and file name is then copied from
        // the util, whether or not the call succeeded.
        s.bSubmitted = s.bMerge ? s.pUtil->Merge(AppSettings.ConvertLeads) : s.pUtil->Submit();
        s.bStopped = s.pUtil->WasStopped();
        s.bHasError = s.pUtil->HasError();
        s.sError = s.pUtil->GetLastError();
        s.nDeleted = s.pUtil->GetDeletedCount();
        s.nConverted = s.pUtil->GetConvertedCount();
        s.nRelated = s.pUtil->GetRelatedCount();
        s.nUnknown = s.pUtil->GetUnknownCount();
        s.bMayHaveDeleted = s.pUtil->MayHaveDeleted();
        s.sFirstError = s.pUtil->GetFirstError();
        s.nErrorCount = s.pUtil->GetErrorCount();
        s.sResultsFile = s.pUtil->GetResultsFile();
        s.sBackupFile = s.pUtil->GetBackupFile();
        s.bDone = true;
    }
    return true;
}

// marked is the number of records asked for. When failuresListed is true, the caller already lists
// the records that failed, and the summary of errors is left out.
std::vector<std::string> OutcomeLines(const TSubmission& s, int32_t marked, bool failuresListed) {
    const char* word = s.pKind->pszWord;
    const char* acts = Acts(s.bMerge);
    std::vector<std::string> lines;
    char line[160];
    if (!s.bSubmitted) {
        // A run that did not submit says whether it was stopped or failed, then how much was
        // carried out anyway.
        if (s.bStopped)
            lines.push_back(
                Format("Submitting %s %s to %s was stopped on request.", word, acts, Crm()));
        else
            lines.push_back(
                Format("Submitting %s %s to %s failed: %s", word, acts, Crm(), s.sError.c_str()));
        // What the org did before the run ended stands all the same.
        if (s.nDeleted > 0)
            lines.push_back(Format("%d of %d %s %s were carried out in %s before that.",
                                   static_cast<int>(s.nDeleted), static_cast<int>(marked), word,
                                   acts, Crm()));
        if (s.bMayHaveDeleted)
            lines.push_back(kMayHaveDeleted);
    } else {
        // What the org really did, when the helper says it differs from what was asked.
        if (s.nDeleted >= 0 && s.nDeleted != marked) {
            std::snprintf(line, sizeof(line), "%d of %d %s %s were carried out in %s.",
                          static_cast<int>(s.nDeleted), static_cast<int>(marked), word, acts,
                          Crm());
            lines.push_back(line);
        } else if (!s.bHasError) {
            std::snprintf(line, sizeof(line), "%d %s %s submitted to %s.", static_cast<int>(marked),
                          word, acts, Crm());
            lines.push_back(line);
        }
        // The error file keeps at most a hundred entries: the count of records that
        // failed comes from the helper's report, the reason from the first entry.
        if (s.bHasError && !failuresListed) {
            // With a count, the failures are the records asked for but not carried out, so marked
            // 10 and nDeleted 7 give 3. Without a count, the helper's error count is used.
            const int32_t failed =
                s.nDeleted >= 0 && marked > s.nDeleted ? marked - s.nDeleted : s.nErrorCount;
            const std::string& first = s.sFirstError.empty() ? s.sError : s.sFirstError;
            // More than one failure adds the number of failures to the first error; a single
            // failure gives the error alone.
            if (failed > 1)
                lines.push_back(
                    Format("Salesforce reported errors for the %s %s: %s", word, acts,
                           (std::to_string(failed) + " records were not " +
                            (s.bMerge ? "merged" : "deleted") + "; the first error: " + first)
                               .c_str()));
            else
                lines.push_back(Format("Salesforce reported errors for the %s %s: %s", word, acts,
                                       first.c_str()));
        }
    }
    // These lines follow either branch: records with an unknown outcome, leads converted in a
    // merge, related records, and the results and backup files when they are known.
    if (s.nUnknown > 0)
        lines.push_back(Format("%d %s %s have an unknown outcome: they may have been "
                               "carried out.",
                               static_cast<int>(s.nUnknown), word, acts));
    if (s.bMerge && s.nConverted > 0)
        lines.push_back(Format("%d leads were converted into the contacts kept.",
                               static_cast<int>(s.nConverted)));
    if (s.nRelated > 0)
        lines.push_back(s.bMerge ? Format("%d related records moved to the records kept.",
                                          static_cast<int>(s.nRelated))
                                 : Format("... and %d related records deleted with them.",
                                          static_cast<int>(s.nRelated)));
    if (!s.sResultsFile.empty())
        lines.push_back("The outcome of every record is in " + s.sResultsFile + ".");
    if (!s.sBackupFile.empty())
        lines.push_back(std::string(s.bMerge ? "A backup of the merged records is in "
                                             : "A backup of the deleted records is in ") +
                        s.sBackupFile + ".");
    return lines;
}

std::string SubmitFailure(const TSubmission& s) {
    // Empty for a run that finished and submitted. A submission that was never done had no data
    // folder, the only way SubmitAll leaves one undone.
    if (s.bDone && s.bSubmitted)
        return std::string();
    if (!s.bDone)
        return Format(kNothingDeleted, Done(s.bMerge), Crm(), KindName(*s.pKind), kNoFolderReason);
    // With nothing carried out and no doubt about it, the plain "Nothing was ..." message carries
    // the helper's error.
    if (UndoCount(s) <= 0 && !s.bMayHaveDeleted)
        return Format(kNothingDeleted, Done(s.bMerge), Crm(), KindName(*s.pKind), s.sError.c_str());
    // Otherwise some records may have changed, so the message adds what was done (or the warning
    // that the helper left no word) and where the results and backup are.
    std::string text = Format(kNotFinished, s.bMerge ? "merge" : "deletion", Crm(),
                              KindName(*s.pKind), s.sError.c_str());
    if (s.bMayHaveDeleted) {
        text += std::string("\n") + kMayHaveDeleted;
    } else {
        text += Format("\n%d records were %s before it ended",
                       static_cast<int>(s.nDeleted > 0 ? s.nDeleted : 0), Done(s.bMerge));
        if (s.nUnknown > 0)
            text += Format("; %d more may have been %s (their outcome is unknown)",
                           static_cast<int>(s.nUnknown), Done(s.bMerge));
        text += ".";
    }
    if (!s.sResultsFile.empty())
        text += "\nThe outcome of every record is in " + s.sResultsFile + ".";
    if (!s.sBackupFile.empty())
        text += std::string("\nA backup of the records to ") + (s.bMerge ? "merge" : "delete") +
                " is in " + s.sBackupFile + ".";
    else
        text += std::string("\nNo backup of the records to ") + (s.bMerge ? "merge" : "delete") +
                " was found.";
    return text;
}

int32_t UndoCount(const TSubmission& s) {
    // Counts the records that were deleted or may have been; a negative count (no count from the
    // helper) adds nothing. For example, nDeleted 4 and nUnknown -1 give 4.
    return (s.nDeleted > 0 ? s.nDeleted : 0) + (s.nUnknown > 0 ? s.nUnknown : 0);
}

bool CanUndo(const TSubmission& s) {
    // Undo also needs the results file, because UndoAll passes its path to the util's Undelete.
    return s.bDone && UndoCount(s) > 0 && !s.sResultsFile.empty();
}

bool UndoAll(std::vector<TUndoRun>& runs) {
    SetWaitStoppable(true);
    std::this_thread::sleep_for(kWaitWindowPause);
    char folder[kPathCapacity] = {};
    // Without a data folder no run is marked done, so UndoFailure says nothing about any of them.
    if (!GetDataFolder(folder))
        return false;
    for (TUndoRun& r : runs) {
        // After a stop no further kind is restored.
        if (WaitStopRequested()) {
            r.sError = kStoppedReason;
            r.bDone = true;
            continue;
        }
        // As in SubmitAll: a per-kind status file and the stop check are set, then every result is
        // copied from the util.
        SetWaitStatusFileIn(folder, r.pKind->pszStatusFile);
        r.pUtil->SetStopCheck(WaitStopRequested);
        r.bRan = r.pUtil->Undelete(r.sResultsFile.c_str());
        r.sRestoredFile = r.pUtil->GetRestoredFile();
        r.bHasError = r.pUtil->HasError();
        r.nRestored = r.pUtil->GetRestoredCount();
        r.nRequested = r.pUtil->GetRequestedCount();
        r.nErrorCount = r.pUtil->GetErrorCount();
        r.sError = r.pUtil->GetLastError();
        r.sFirstError = r.pUtil->GetFirstError();
        r.bDone = true;
    }
    return true;
}

std::string UndoLine(const TUndoRun& r) {
    const char* word = r.pKind->pszWord;
    const char* acts = Acts(r.bMerge);
    if (!r.bRan)
        return Format("Undoing the %s %s in %s failed: %s", word, acts, Crm(), r.sError.c_str());
    // Without a requested count, the undo counts on the records the submission deleted. Without a
    // restored count, a run with no error is taken to have restored all of them, and a run with an
    // error none.
    const int32_t asked = r.nRequested >= 0 ? r.nRequested : r.nDeleted;
    const int32_t restored = r.nRestored >= 0 ? r.nRestored : (r.bHasError ? 0 : asked);
    char line[160];
    std::snprintf(line, sizeof(line), "%d %s %s undone in %s.", static_cast<int>(restored), word,
                  acts, Crm());
    if (!r.bHasError)
        return line;
    // For example, asked 5 and restored 3 give "3 contact deletions undone in <org>; 2 could not
    // be restored: <error>", because pop_back drops the period before the clause is added.
    const int32_t failed = asked > restored ? asked - restored : r.nErrorCount;
    std::string text(line);
    text.pop_back();
    const std::string& first = r.sFirstError.empty() ? r.sError : r.sFirstError;
    return text + "; " + std::to_string(failed) + " could not be restored: " + first;
}

std::string UndoFailure(const TUndoRun& r) {
    // Empty when the run was not done or ran without error; otherwise the undo line, followed by
    // where each record's outcome is.
    if (!r.bDone || (r.bRan && !r.bHasError))
        return std::string();
    std::string text = UndoLine(r);
    if (!r.sRestoredFile.empty())
        text += "\nThe outcome of every record is in " + r.sRestoredFile + ".";
    return text;
}

namespace {

// A text on one log line: line breaks and tabs (a name or a server's message
// may hold them) become spaces.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
    return text;
}

// A cell as written for people: one leading apostrophe keeps a value from
// reading as a formula.
std::string CellValue(const std::string& cell) {
    // Only the first apostrophe is removed: "'=1" reads "=1", and "''x" reads "'x".
    return !cell.empty() && cell[0] == '\'' ? cell.substr(1) : cell;
}

} // namespace

// Maps each record Id to its name, outcome, status code and message from a helper's results CSV.
// The first line is the header and must name Id and Outcome columns; Name, StatusCode and Message
// may be missing, and then read as empty.
bool ReadResultLines(const std::string& path, TResultLines& lines) {
    lines.clear();
    std::string text;
    if (!ReadWholeFile(path, text))
        return false;

    size_t pos = 0;
    std::vector<std::string> fields;
    if (!NextCsvLine(text, pos, fields))
        return false;
    const std::vector<std::string> header = fields;
    auto column = [&header](const char* name) {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == name)
                return static_cast<long>(i);
        return -1L;
    };
    const long id = column("Id"), name = column("Name"), outcome = column("Outcome");
    const long code = column("StatusCode"), message = column("Message");
    if (id < 0 || outcome < 0)
        return false;
    auto cell = [&fields](long at) {
        return at >= 0 && static_cast<size_t>(at) < fields.size() ? fields[static_cast<size_t>(at)]
                                                                  : std::string();
    };
    while (NextCsvLine(text, pos, fields)) {
        // Rows too short to hold the outcome, or with no Id, are skipped; a later row with the
        // same Id replaces the earlier one.
        if (fields.size() <= static_cast<size_t>(outcome) || cell(id).empty())
            continue;
        // The outcome is kept exactly as written, neither joined onto one line nor stripped of an
        // apostrophe, since it is compared against fixed outcome texts.
        lines[cell(id)] = {OneLine(CellValue(cell(name))), cell(outcome),
                           OneLine(CellValue(cell(code))), OneLine(CellValue(cell(message)))};
    }
    return true;
}

TRecordReport RecordReport(const TSubmission* s, const TResultLines& lines, const std::string& id) {
    TRecordReport report;
    // A null submission was never submitted; a submission that was never done had no data folder.
    if (!s || !s->bDone) {
        report.fate = TRecordFate::NotSent;
        report.sWhy = s ? kNoFolderReason : "it was not submitted.";
        return report;
    }
    // A record without an Id, such as a note, is never looked up.
    const auto found = id.empty() ? lines.end() : lines.find(id);
    if (found != lines.end()) {
        const TResultLine& line = found->second;
        report.sName = line.sName;
        // A merged (or converted) record is gone from the org as a deleted one is.
        if (line.sOutcome == kOutcomeDeleted || line.sOutcome == kOutcomeMerged ||
            line.sOutcome == kOutcomeConverted) {
            report.fate = TRecordFate::Deleted;
            report.bConverted = line.sOutcome == kOutcomeConverted;
        } else if (line.sOutcome == kOutcomeNotDeleted || line.sOutcome == kOutcomeNotMerged) {
            report.fate = TRecordFate::NotDeleted;
            // The reason joins code and message as "code: message", or uses whichever of the two
            // is not empty.
            report.sWhy = line.sStatusCode.empty() ? line.sMessage
                          : line.sMessage.empty()  ? line.sStatusCode
                                                   : line.sStatusCode + ": " + line.sMessage;
        } else {
            // Any other outcome text counts as unknown.
            report.fate = TRecordFate::Unknown;
        }
        return report;
    }
    // A results file with lines names every record the helper got to: the
    // others were never sent.
    if (!id.empty() && !lines.empty()) {
        report.fate = TRecordFate::NotSent;
        // A stopped or failed submission gives its error as the reason; a submitted one says the
        // helper was silent about this record.
        report.sWhy = s->bSubmitted || s->sError.empty() ? "the helper program did not report it."
                                                         : s->sError;
        return report;
    }
    // Nothing to go by record by record: the submission's report decides.
    // Everything marked was deleted, by the helper's count or by a clean run
    // that reported nothing else.
    const bool clean = s->bSubmitted && !s->bHasError && s->nUnknown <= 0;
    // For example, 10 marked and 10 deleted reads as deleted, and so does a clean run whose helper
    // gave no count (a negative nDeleted).
    if ((s->nMarked > 0 && s->nDeleted >= s->nMarked) || (clean && s->nDeleted < 0)) {
        report.fate = TRecordFate::Deleted;
        return report;
    }
    // A run that deleted nothing (and left no doubt about it) did not delete it.
    if (UndoCount(*s) <= 0 && !s->bMayHaveDeleted) {
        report.fate = TRecordFate::NotSent;
        report.sWhy = s->sError;
        return report;
    }
    // Some records changed or may have, but nothing says which, so this record's fate is unknown.
    report.fate = TRecordFate::Unknown;
    return report;
}

std::string FateLine(const TRecordReport& report, bool merge) {
    switch (report.fate) {
    case TRecordFate::Deleted:
        if (!merge)
            return "Deleted.";
        // A merged record that was a converted lead gets its own wording.
        return report.bConverted ? "Converted into the contact kept." : "Merged.";
    case TRecordFate::NotDeleted:
    case TRecordFate::NotSent:
        // A reason goes on the same line after "Not deleted: " or "Not merged: ", with its line
        // breaks and tabs turned into spaces.
        return report.sWhy.empty() ? Format("Not %s.", Done(merge))
                                   : Format("Not %s: ", Done(merge)) + OneLine(report.sWhy);
    case TRecordFate::NotMarked:
        return merge ? "Merge failed." : "Deletion failed.";
    case TRecordFate::Unknown:
        break;
    }
    // Reached for Unknown, and for any value the switch does not return on.
    return Format("Outcome unknown: it may have been %s.", Done(merge));
}

std::vector<std::string> MoreTotalLines(const TCleanKind& kind, const TFateCounts& counts,
                                        bool merge) {
    std::vector<std::string> lines;
    // These lines go under TotalLine's count, each only when its count is above zero.
    if (counts.nNotDeleted > 0)
        lines.push_back(Format("\t%d duplicate %s items not %s.",
                               static_cast<int>(counts.nNotDeleted), kind.pszWord, Done(merge)));
    if (counts.nUnknown > 0)
        lines.push_back(Format("\t%d duplicate %s items with an unknown outcome (they may have "
                               "been %s).",
                               static_cast<int>(counts.nUnknown), kind.pszWord, Done(merge)));
    return lines;
}

std::vector<std::string> FailureListLines(const std::vector<std::string>& failures, size_t total,
                                          const std::string& resultsFile, bool merge) {
    std::vector<std::string> lines;
    // Nothing at all is written when total is zero, even if failures has entries.
    if (total == 0)
        return lines;
    lines.push_back(Format("Records not %s:", Done(merge)));
    const size_t shown = std::min(failures.size(), kListedFailures);
    for (size_t i = 0; i < shown; ++i)
        lines.push_back("\t" + failures[i]);
    if (total > shown)
        lines.push_back(Format("\t... and %zu more", total - shown) +
                        (resultsFile.empty() ? std::string(".") : ", all in " + resultsFile + "."));
    return lines;
}
