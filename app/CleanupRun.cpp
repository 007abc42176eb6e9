#include "CleanupRun.h"

#include "Apputil.h"
#include "CxCommWaitWindow.h"
#include "CxDateTime.h"
#include "CxDebugUtil.h"
#include "HelperContract.h"
#include "SFRecords.h"
#include "match/DupMatch.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

const char kSubmitNoDataFolder[] =
    "Can not find the data folder; nothing was submitted to salesforce.";

namespace {

constexpr size_t kPathCapacity = 260;
// Gives the wait window time to show before the first helper starts.
constexpr std::chrono::milliseconds kWaitWindowPause(200);

const char kEmptyValue[] = "<empty>";
const char kNothingDeleted[] = "Nothing was %s in salesforce for %s: %s";
const char kNotFinished[] = "The %s in salesforce did not finish for %s: %s";
const char kMayHaveDeleted[] =
    "Records may have been deleted: the helper program left no word of what it did.";
const char kNoFolderReason[] = "Can not find the data folder.";

// A fixed-capacity record text; stops at the capacity should the terminator
// be missing.
template <size_t N> std::string Text(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

std::string DateText(double value) {
    char buf[32] = {};
    DateToText(value, buf, sizeof(buf));
    return buf;
}

void AddrFields(const void* record, TEventTimeText /*eventTime*/, TLogFields& fields) {
    const auto& r = *static_cast<const SFAddrRec*>(record);
    fields = {{"Name", Text(r.Name)},
              {"Department", Text(r.Department)},
              {"Title", Text(r.Title)},
              {"Email", Text(r.Email)},
              {"Phone", Text(r.Phone)}};
}

void DateFields(const void* record, TEventTimeText eventTime, TLogFields& fields) {
    const auto& r = *static_cast<const SFDateRec*>(record);
    char allDay[8] = {};
    YesNoText(r.AllDayEvent ? 1 : 0, allDay);
    fields = {{"Subject", Text(r.Subject)},
              {"Location", Text(r.Location)},
              {"Start Time", eventTime(r.StartTime, r.AllDayEvent)},
              {"End Time", eventTime(r.EndTime, r.AllDayEvent)},
              {"All Day Event", allDay}};
}

void TaskFields(const void* record, TEventTimeText /*eventTime*/, TLogFields& fields) {
    const auto& r = *static_cast<const SFTaskRec*>(record);
    fields = {{"Subject", Text(r.Subject)},
              {"Priority", Text(r.Priority)},
              {"Due Date", DateText(r.DueDate)}};
}

// A note record carries no text of its own.
void NoteFields(const void* /*record*/, TEventTimeText /*eventTime*/, TLogFields& fields) {
    fields = {{"Note Text", std::string()}};
}

template <class TRec> uint32_t FlagsOf(const void* record) {
    return static_cast<const TRec*>(record)->Flags;
}

template <class TUtil, TUtil* TCrmData::*Util> CxSFBaseUtil* UtilOf() {
    return CrmData.*Util;
}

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
    const int len = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (len > 0) {
        out.assign(static_cast<size_t>(len) + 1, '\0');
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(static_cast<size_t>(len));
    }
    va_end(again);
    return out;
}

// What a submission does to its records, as its log lines name it.
const char* Acts(bool merge) {
    return merge ? "merges" : "deletions";
}
const char* Done(bool merge) {
    return merge ? "merged" : "deleted";
}

// How the log names a contact: its name, else its first and last name, else its Id.
std::string ContactName(const SFAddrRec& r) {
    std::string name = Text(r.Name);
    if (name.empty())
        name = Text(r.FirstName) + (r.FirstName[0] && r.LastName[0] ? " " : "") + Text(r.LastName);
    return name.empty() ? Text(r.Id) : name;
}

// The first line of a contact's log block when it merges into its kept record.
std::string MergeLine(const SFAddrRec& r) {
    const CxList* list = CrmData.AddrUtil ? CrmData.AddrUtil->GetRecordList() : nullptr;
    const SFAddrRec* kept = CxSFAddrUtil::MergeTarget(&r, list ? list->GetCount() : 0);
    if (!kept)
        return Format("Merging contact %s: there is no record kept to merge it into ...",
                      ContactName(r).c_str());
    return Format("Merging contact %s into %s ...", ContactName(r).c_str(),
                  ContactName(*kept).c_str());
}

} // namespace

const TCleanKind CleanKinds[kCleanKindCount] = {
    {rkAddr, "contact", "Deleting contact item ...", KindNames(HelperKind::Addr).progressFile,
     &TCrmData::AddrDupList, UtilOf<CxSFAddrUtil, &TCrmData::AddrUtil>, FlagsOf<SFAddrRec>,
     AddrFields, MarkRecord<CxSFAddrUtil, &TCrmData::AddrUtil>},
    {rkDate, "calendar", "Deleting calendar item ...", KindNames(HelperKind::Date).progressFile,
     &TCrmData::DateDupList, UtilOf<CxSFDateUtil, &TCrmData::DateUtil>, FlagsOf<SFDateRec>,
     DateFields, MarkRecord<CxSFDateUtil, &TCrmData::DateUtil>},
    {rkTask, "task", "Deleting todo or opportunity item ...",
     KindNames(HelperKind::Task).progressFile, &TCrmData::TaskDupList,
     UtilOf<CxSFTaskUtil, &TCrmData::TaskUtil>, FlagsOf<SFTaskRec>, TaskFields,
     MarkRecord<CxSFTaskUtil, &TCrmData::TaskUtil>},
    {rkNote, "note", "Deleting note item ...", KindNames(HelperKind::Note).progressFile,
     &TCrmData::NoteDupList, UtilOf<CxSFNoteUtil, &TCrmData::NoteUtil>, FlagsOf<SFNoteRec>,
     NoteFields, MarkRecord<CxSFNoteUtil, &TCrmData::NoteUtil>},
};

const TCleanKind& CleanKindOf(int mask) {
    for (const TCleanKind& kind : CleanKinds)
        if (kind.nMask == mask)
            return kind;
    return CleanKinds[kCleanKindCount - 1];
}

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

bool IsChosen(const TCleanKind& kind) {
    return (AppSettings.AppFlag & kind.nMask) != 0;
}

bool MergesRecords(const TCleanKind& kind) {
    return kind.nMask == rkAddr && AppSettings.MergeContacts;
}

void FormatLogField(std::string* out, int indent, const char* label, const char* value) {
    if (!out || !label || !label[0])
        return;
    out->assign(indent > 0 ? static_cast<size_t>(indent) : 0, '\t');
    out->append(label);
    out->append(": ");
    out->append(value && value[0] ? value : kEmptyValue);
}

std::vector<std::string> RecordLogLines(const TCleanKind& kind, const void* record,
                                        TEventTimeText eventTime, bool merge) {
    std::vector<std::string> lines = {merge && kind.nMask == rkAddr
                                          ? MergeLine(*static_cast<const SFAddrRec*>(record))
                                          : std::string(kind.pszFirstLine)};
    TLogFields fields;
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
    std::snprintf(line, sizeof(line), "\t%d duplicate %s items %s.", static_cast<int>(deleted),
                  kind.pszWord, merge ? "merged" : "deleted");
    return line;
}

bool SubmitAll(std::vector<TSubmission>& submissions) {
    std::this_thread::sleep_for(kWaitWindowPause);
    char folder[kPathCapacity] = {};
    if (!GetDataFolder(folder)) {
        DEBUG_LOG(LOG_CRITICAL, "%s", kSubmitNoDataFolder);
        return false;
    }
    for (TSubmission& s : submissions) {
        SetWaitStatusFileIn(folder, s.pKind->pszStatusFile);
        s.bSubmitted = s.bMerge ? s.pUtil->Merge(AppSettings.ConvertLeads) : s.pUtil->Submit();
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

std::vector<std::string> OutcomeLines(const TSubmission& s, int32_t marked) {
    const char* word = s.pKind->pszWord;
    const char* acts = Acts(s.bMerge);
    std::vector<std::string> lines;
    char line[160];
    if (!s.bSubmitted) {
        lines.push_back(
            Format("Submitting %s %s to salesforce failed: %s", word, acts, s.sError.c_str()));
        // What the org did before the run ended stands all the same.
        if (s.nDeleted > 0)
            lines.push_back(Format("%d of %d %s %s were carried out in salesforce before that.",
                                   static_cast<int>(s.nDeleted), static_cast<int>(marked), word,
                                   acts));
        if (s.bMayHaveDeleted)
            lines.push_back(kMayHaveDeleted);
    } else {
        // What the org really did, when the helper says it differs from what was asked.
        if (s.nDeleted >= 0 && s.nDeleted != marked) {
            std::snprintf(line, sizeof(line), "%d of %d %s %s were carried out in salesforce.",
                          static_cast<int>(s.nDeleted), static_cast<int>(marked), word, acts);
            lines.push_back(line);
        } else if (!s.bHasError) {
            std::snprintf(line, sizeof(line), "%d %s %s submitted to salesforce.",
                          static_cast<int>(marked), word, acts);
            lines.push_back(line);
        }
        // The error file keeps at most a hundred entries: the count of records that
        // failed comes from the helper's report, the reason from the first entry.
        if (s.bHasError) {
            const int32_t failed =
                s.nDeleted >= 0 && marked > s.nDeleted ? marked - s.nDeleted : s.nErrorCount;
            const std::string& first = s.sFirstError.empty() ? s.sError : s.sFirstError;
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
    if (s.bDone && s.bSubmitted)
        return std::string();
    if (!s.bDone)
        return Format(kNothingDeleted, Done(s.bMerge), KindName(*s.pKind), kNoFolderReason);
    if (UndoCount(s) <= 0 && !s.bMayHaveDeleted)
        return Format(kNothingDeleted, Done(s.bMerge), KindName(*s.pKind), s.sError.c_str());
    std::string text =
        Format(kNotFinished, s.bMerge ? "merge" : "deletion", KindName(*s.pKind), s.sError.c_str());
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
    return (s.nDeleted > 0 ? s.nDeleted : 0) + (s.nUnknown > 0 ? s.nUnknown : 0);
}

bool CanUndo(const TSubmission& s) {
    return s.bDone && UndoCount(s) > 0 && !s.sResultsFile.empty();
}

bool UndoAll(std::vector<TUndoRun>& runs) {
    std::this_thread::sleep_for(kWaitWindowPause);
    char folder[kPathCapacity] = {};
    if (!GetDataFolder(folder))
        return false;
    for (TUndoRun& r : runs) {
        SetWaitStatusFileIn(folder, r.pKind->pszStatusFile);
        r.bRan = r.pUtil->Undelete(r.sResultsFile.c_str());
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
        return Format("Undoing the %s %s in salesforce failed: %s", word, acts, r.sError.c_str());
    const int32_t asked = r.nRequested >= 0 ? r.nRequested : r.nDeleted;
    const int32_t restored = r.nRestored >= 0 ? r.nRestored : (r.bHasError ? 0 : asked);
    char line[160];
    std::snprintf(line, sizeof(line), "%d %s %s undone in salesforce.", static_cast<int>(restored),
                  word, acts);
    if (!r.bHasError)
        return line;
    const int32_t failed = asked > restored ? asked - restored : r.nErrorCount;
    std::string text(line);
    text.pop_back();
    const std::string& first = r.sFirstError.empty() ? r.sError : r.sFirstError;
    return text + "; " + std::to_string(failed) + " could not be restored: " + first;
}
