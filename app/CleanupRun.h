// The clean-up run without its window: what differs between the four record
// kinds, the log text of a ticked record, the submission of the deletion marks
// to salesforce and its undo, and the log lines that report them.
#pragma once

#include "CrmData.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The labelled values of a record, as its log block shows them.
using TLogFields = std::vector<std::pair<const char*, std::string>>;

// The text of a date in the log: with its time of day unless allDay (an
// all-day event's times, a task's due date); the window gives the desktop's
// format.
using TEventTimeText = std::string (*)(double value, bool allDay);

// What differs between the four kinds; everything else is shared. The
// functions reach the kind's exchange object and duplicate list in CrmData.
struct TCleanKind {
    int nMask;                // the kind's RecordKindMask bit
    const char* pszWord;      // as in the totals and the submission lines
    const char* pszFirstLine; // the first line of a record's log block
    const char* pszStatusFile;
    CxList* TCrmData::*pDupList;
    // The kind's exchange object in CrmData; null before the first load.
    CxSFBaseUtil* (*Util)();
    // The marks (mkDuplicate, mkDelete) of a record of the kind.
    uint32_t (*Flags)(const void* record);
    // The record's labelled values, in log order.
    void (*Fields)(const void* record, TEventTimeText eventTime, TLogFields& fields);
    // Marks the record's entry deleted (not submitted yet); true only when the
    // record itself now carries the delete action. False without an exchange
    // object or an entry.
    bool (*Mark)(void* record);
    // The record's Id, as its line of a results file names it; empty for a
    // note (its record holds none).
    std::string (*Id)(const void* record);
};

// The four kinds in log order: contacts, calendar, tasks, notes.
constexpr int kCleanKindCount = 4;
extern const TCleanKind CleanKinds[kCleanKindCount];

// The kind of a RecordKindMask bit; the notes for any other value.
const TCleanKind& CleanKindOf(int mask);

// The kind as a failed submission's message names it ("contacts").
const char* KindName(const TCleanKind& kind);

// The question asked before the ticked records go, with the count of each
// kind that has any, in kind order: "Delete 450 duplicate contacts?", "Delete
// 1 duplicate contact and 3 duplicate tasks?". verb is what is done to them
// ("Delete"). Empty when no kind has a record.
std::string ConfirmQuestion(const char* verb, const std::vector<std::pair<int, int64_t>>& counts);

// True when AppSettings.AppFlag chooses the kind.
bool IsChosen(const TCleanKind& kind);

// True when the clean-up merges the kind's ticked duplicates into their kept
// records (contacts, with AppSettings.MergeContacts) rather than deleting them.
bool MergesRecords(const TCleanKind& kind);

// "<indent tabs><label>: <value>" into out, "<empty>" standing for a null or
// empty value. Nothing happens when out is null or label null or empty.
void FormatLogField(std::string* out, int indent, const char* label, const char* value);

// The log block of a ticked record before its mark: the kind's first line
// (with merge: "Merging contact NAME into KEPT ..."), then a
// "	<label>: <value>" line per field. eventTime gives the calendar kind's
// start and end times and the tasks' due date; the other kinds do not call it.
std::vector<std::string> RecordLogLines(const TCleanKind& kind, const void* record,
                                        TEventTimeText eventTime, bool merge = false);

// The totals' line of a kind: "\t<deleted> duplicate <word> items deleted."
// ("merged." with merge).
std::string TotalLine(const TCleanKind& kind, int32_t deleted, bool merge = false);

// The log line of a submission that found no data folder.
std::string SubmitNoDataFolderLine();

// One kind to submit, and what its submission gave.
struct TSubmission {
    TSubmission(const TCleanKind* kind, CxSFBaseUtil* util) : pKind(kind), pUtil(util) {}

    const TCleanKind* pKind;
    CxSFBaseUtil* pUtil;
    bool bMerge = false;     // merge the marked records rather than delete them
    bool bDone = false;      // the helper was asked; everything below is its report
    bool bSubmitted = false; // the helper ran to a clean end
    bool bStopped = false;   // the user stopped it (or it was not started after a stop)
    int32_t nMarked = -1;    // records marked for it; -1: not said
    bool bHasError = false;
    std::string sError;
    int32_t nDeleted = -1;  // records the helper reported deleted (merged); -1: not said
    int32_t nConverted = 0; // merge: leads among them converted into contacts
    // Related records moved to the kept records (merge) or deleted along; -1: not said.
    int32_t nRelated = -1;
    int32_t nUnknown = 0; // records whose outcome is unknown: maybe deleted
    // The run failed and left no word of what it deleted: records may be gone.
    bool bMayHaveDeleted = false;
    std::string sResultsFile;
    std::string sBackupFile;
    std::string sFirstError;
    int32_t nErrorCount = 0;
};

// Submits each kind's marks in turn through its exchange object, the wait
// window's status file following the kind, and keeps what each submission
// reported. Touches the exchange objects and the wait window only, so it may
// run on a worker thread; it first gives the wait window a moment to show.
// False when the data folder is missing: nothing is submitted and no
// submission is done.
bool SubmitAll(std::vector<TSubmission>& submissions);

// The log lines of one done submission of marked records: what was submitted
// or why the submission failed, what the org deleted all the same (or that
// records may have been deleted), the records the org did not delete with the
// first error (unless the log listed them record by record: failuresListed),
// those whose outcome is unknown, and the results and backup files.
std::vector<std::string> OutcomeLines(const TSubmission& s, int32_t marked,
                                      bool failuresListed = false);

// One line of a results file.
struct TResultLine {
    std::string sName;
    std::string sOutcome; // kOutcomeDeleted, kOutcomeNotDeleted or kOutcomeUnknown
    std::string sStatusCode;
    std::string sMessage;
};
using TResultLines = std::unordered_map<std::string, TResultLine>;

// The complete lines of a results file by record Id, a record listed more than
// once by its last line (a killed run may list a record twice), the
// apostrophe that keeps a cell from reading as a formula taken off, line
// breaks and tabs in a name or message made spaces. False when the file
// cannot be read or its header names no Id and Outcome.
bool ReadResultLines(const std::string& path, TResultLines& lines);

// What became of one ticked record.
enum class TRecordFate {
    Deleted,
    NotDeleted, // the org refused it (sWhy from the results file)
    Unknown,    // the answer was lost, or the helper did not say: it may be gone
    NotSent,    // nothing was deleted: the submission failed or was not made
    NotMarked,  // it could not be marked for deletion
};

struct TRecordReport {
    TRecordFate fate = TRecordFate::Unknown; // Deleted also for a merged record
    bool bConverted = false;                 // a lead converted into its kept contact
    std::string sWhy;                        // of NotDeleted and NotSent
    std::string sName;                       // as the results file names it; empty when it does not
};

// The fate of a marked record of a submission (null: its kind was not
// submitted), from the submission's results file lines (by the record's Id)
// or, where they say nothing of it, from the submission's report.
TRecordReport RecordReport(const TSubmission* s, const TResultLines& lines, const std::string& id);

// The log line of a record's fate: "Deleted.", "Not deleted: <why>", ...
// ("Merged.", "Not merged: <why>", ... with merge).
std::string FateLine(const TRecordReport& report, bool merge = false);

// Failures listed in the log at most; the others are counted and left to the
// results file.
constexpr size_t kListedFailures = 20;

// The per-kind counts of a run by fate.
struct TFateCounts {
    int32_t nDeleted = 0;
    int32_t nNotDeleted = 0; // NotDeleted, NotSent and NotMarked
    int32_t nUnknown = 0;
};

// The totals' lines of a kind beyond "deleted": those not deleted and those
// with an unknown outcome, each only when there are any.
std::vector<std::string> MoreTotalLines(const TCleanKind& kind, const TFateCounts& counts,
                                        bool merge = false);

// The list of the records not deleted: a heading, a line per failure ("\t<name>
// (<Id>): <why>") up to kListedFailures, then "\t... and N more, all in FILE".
// failures holds the line texts after the tab; total counts all of them.
std::vector<std::string> FailureListLines(const std::vector<std::string>& failures, size_t total,
                                          const std::string& resultsFile, bool merge = false);

// The message of a submission whose run failed, for the user; empty when it
// ran. "Nothing was deleted in salesforce for contacts: <reason>" only when
// nothing was; otherwise what was deleted before it ended (or that records may
// have been deleted), with the results and backup files.
std::string SubmitFailure(const TSubmission& s);

// True when the submission, however it ended, deleted records (or may have,
// their outcome unknown) that its results file names, so that they can be
// restored.
bool CanUndo(const TSubmission& s);

// The records an undo of the submission would restore: those deleted and
// those whose outcome is unknown.
int32_t UndoCount(const TSubmission& s);

// One kind's undo, and what it gave.
struct TUndoRun {
    TUndoRun(const TCleanKind* kind, CxSFBaseUtil* util, std::string resultsFile, int32_t deleted)
        : pKind(kind), pUtil(util), sResultsFile(std::move(resultsFile)), nDeleted(deleted) {}

    const TCleanKind* pKind;
    CxSFBaseUtil* pUtil;
    bool bMerge = false;      // the submission merged the records
    std::string sResultsFile; // of the submission that deleted the records
    int32_t nDeleted;         // what that submission deleted
    bool bDone = false;       // the helper was asked; everything below is its report
    bool bRan = false;
    bool bHasError = false;
    int32_t nRestored = -1;
    int32_t nRequested = -1;
    int32_t nErrorCount = 0;
    std::string sError;
    std::string sFirstError;
    std::string sRestoredFile; // the undo's own results file
};

// Lets each kind's helper restore from the recycle bin the records its results
// file names, the wait window's status file following the kind. Like
// SubmitAll: worker-thread safe, false (nothing run) without a data folder.
bool UndoAll(std::vector<TUndoRun>& runs);

// The log line of one done undo: how many records came back and, when some
// did not, how many and the first error; or why the undo failed.
std::string UndoLine(const TUndoRun& r);

// The message of an undo that failed or restored only some records, for the
// user; empty when it restored everything it was asked to.
std::string UndoFailure(const TUndoRun& r);
