/*
 * Reads the records a run must act on: those marked for deletion in the binary data file of a
 * submit, and those named in the results CSV of an undelete. Each data-file record is read into a
 * heap object of the run's kind, and the TargetOf overload for that kind turns it into a
 * DeleteTarget with table, id, name and modification time. ReadDeleteTargets reads the whole file
 * and hands each target to a callback, optionally filling a caller's id lookup as it goes.
 * DeleteTargetReader yields the same targets one at a time after Open. Notes carry only their
 * sequence number until ResolveNoteIds names them from the load's note list.
 */
#include "HelperTargets.h"

#include "CsvCell.h"
#include "CsvRowReader.h"
#include "CxDebugUtil.h"
#include "CxFile.h"
#include "IsoDate.h"
#include "KindObjects.h"
#include "NoteIdMap.h"
#include "RecordMapping.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

namespace {

// Prefers the record's full Name. Otherwise it joins first and last name with one space only when
// both are present, so "Ann" and "Lee" give "Ann Lee" and a last name alone gives "Lee".
std::string FullName(const SFAddrRec& rec) {
    if (rec.Name()[0])
        return rec.Name();
    std::string name = rec.FirstName();
    if (rec.LastName()[0]) {
        if (!name.empty())
            name += ' ';
        name += rec.LastName();
    }
    return name;
}

// An unknown object kind is told in s, when given.
bool TargetOf(HelperSession* s, const SFAddrRec& rec, DeleteTarget& t) {
    // The fields are filled before the table is checked, because the error message below names the
    // record by t.id.
    t.table = AddrObjectName(rec.ObjectKind);
    t.id = rec.Id();
    t.name = FullName(rec);
    t.lastModified = rec.LastModificationTime;
    t.isPersonAccount = rec.IsPersonAccount;
    if (!t.table) {
        if (s)
            s->errors.Add("Record " + t.id + " has the unknown object kind " +
                          std::to_string(rec.ObjectKind) + " and was not deleted.");
        return false;
    }
    return true;
}
// Events and tasks map to one fixed object each and never fail.
bool TargetOf(HelperSession*, const SFDateRec& rec, DeleteTarget& t) {
    t.table = "Event";
    t.id = rec.Id;
    t.name = rec.Subject;
    t.lastModified = rec.LastModificationTime;
    return true;
}
bool TargetOf(HelperSession*, const SFTaskRec& rec, DeleteTarget& t) {
    t.table = "Task";
    t.id = rec.Id;
    t.name = rec.Subject;
    t.lastModified = rec.LastModificationTime;
    return true;
}
// A note yields only its table. Its id stays empty, and the caller's seq identifies it until
// ResolveNoteIds fills in the id.
bool TargetOf(HelperSession*, const SFNoteRec&, DeleteTarget& t) {
    t.table = "Note";
    return true;
}

// Describes a record of the data file that the caller asked about.
template <class Rec>
void LookUp(HelperSession&, const Rec&, std::map<std::string, DeleteTarget>*) {}
// Only address records fill the lookup; the template above does nothing for the other kinds. An
// entry is filled once, from the first record with its id whose object kind is known, whether or
// not that record is marked. An entry whose table is already set is left alone.
void LookUp(HelperSession& s, const SFAddrRec& rec, std::map<std::string, DeleteTarget>* lookup) {
    if (!lookup)
        return;
    auto it = lookup->find(rec.Id());
    if (it == lookup->end() || it->second.table)
        return;
    const char* table = AddrObjectName(rec.ObjectKind);
    if (!table)
        return;
    DeleteTarget t;
    t.seq = rec.HelperData;
    if (TargetOf(&s, rec, t))
        it->second = std::move(t);
}

// Reads the count, then exactly that many records. Every record is offered to the lookup, but only
// those whose ChangeAction is delete reach onTarget. A cut-off record or trailing bytes fail the
// read with the reason in why, and targets already handed to onTarget stay handed over.
template <class Rec>
bool ReadTargets(HelperSession& s, CxFile& file,
                 const std::function<void(DeleteTarget&&)>& onTarget, std::string& why,
                 std::map<std::string, DeleteTarget>* lookup) {
    uint32_t count = 0;
    if (!ReadRecordCount(file, count)) {
        why = "has no record count";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // A fresh record each pass, so no field of the previous record carries over.
        auto rec = std::make_unique<Rec>();
        if (!ReadSFRecord(file, *rec)) {
            why = "ends inside record " + std::to_string(i + 1) + " of " + std::to_string(count);
            return false;
        }
        LookUp(s, *rec, lookup);
        if (rec->ChangeAction != kChangeActionDelete)
            continue;
        DeleteTarget t;
        t.seq = rec->HelperData;
        if (TargetOf(&s, *rec, t))
            onTarget(std::move(t));
    }
    // One more readable byte after the last record means the count does not match the file.
    char extra;
    if (file.ReadBytes(&extra, 1)) {
        why = "holds more bytes than its " + std::to_string(count) + " records";
        return false;
    }
    return true;
}

// The next marked record of file after record at of count.
template <class Rec>
bool NextTarget(HelperSession* s, CxFile& file, uint32_t count, uint32_t& at, DeleteTarget& t,
                std::string& why) {
    // The record object is reused across the loop. The value at counts records already read, so
    // the next call resumes after the last target. False means either the end or an error; at a
    // clean end why keeps the empty value the caller gave it.
    auto rec = std::make_unique<Rec>();
    while (at < count) {
        if (!ReadSFRecord(file, *rec)) {
            why = "ends inside record " + std::to_string(at + 1) + " of " + std::to_string(count);
            return false;
        }
        ++at;
        if (rec->ChangeAction != kChangeActionDelete)
            continue;
        t = DeleteTarget();
        t.seq = rec->HelperData;
        // A record of unknown kind is skipped. It is reported only when s is given, that is, when
        // the reader was opened with tell.
        if (TargetOf(s, *rec, t))
            return true;
    }
    char extra;
    if (file.ReadBytes(&extra, 1))
        why = "holds more bytes than its " + std::to_string(count) + " records";
    return false;
}

} // namespace

DeleteTargetReader::DeleteTargetReader() = default;
DeleteTargetReader::~DeleteTargetReader() = default;

// Resets the position and count and opens a new file, so a reader can be opened again. The session
// is kept for the run's kind and, when tell is true, for error reports.
bool DeleteTargetReader::Open(HelperSession& s, const std::string& path, bool tell,
                              std::string& why) {
    m_s = &s;
    m_tell = tell;
    m_at = 0;
    m_count = 0;
    m_file = std::make_unique<CxFile>();
    if (!m_file->Open(path.c_str(), "rbe")) {
        why = "cannot be opened";
        return false;
    }
    if (!ReadRecordCount(*m_file, m_count)) {
        why = "has no record count";
        return false;
    }
    return true;
}

// Must follow a successful Open, since it reads the kind through m_s. Returns false at the end or
// on error; an empty why means the end.
bool DeleteTargetReader::Next(DeleteTarget& t, std::string& why) {
    why.clear();
    if (!m_file || !m_file->IsOpen())
        return false;
    HelperSession* s = m_tell ? m_s : nullptr;
    switch (m_s->req.kind) {
    case HelperKind::Addr:
        return NextTarget<SFAddrRec>(s, *m_file, m_count, m_at, t, why);
    case HelperKind::Date:
        return NextTarget<SFDateRec>(s, *m_file, m_count, m_at, t, why);
    case HelperKind::Task:
        return NextTarget<SFTaskRec>(s, *m_file, m_count, m_at, t, why);
    case HelperKind::Note:
        return NextTarget<SFNoteRec>(s, *m_file, m_count, m_at, t, why);
    }
    return false;
}

// Writes each entry as object.field:id and joins them with ';', the form ParseRelatedText reads
// back. For example, {Task, WhoId, X1} gives "Task.WhoId:X1".
std::string RelatedText(const std::vector<RelatedRecord>& related) {
    std::string text;
    for (const RelatedRecord& r : related) {
        if (!text.empty())
            text += ';';
        text += r.object + "." + r.field + ":" + r.id;
    }
    return text;
}

// Splits the text at ';', then each entry at its first '.' and first ':'. An entry needs a
// non-empty object, field and id; a bad entry is skipped and makes the result false, while the
// good entries are still appended. "Task.WhoId:X1" gives Task, WhoId and X1, while "Task.:X1"
// fails because colon (5) < dot + 2 (6).
bool ParseRelatedText(const std::string& text, std::vector<RelatedRecord>& related) {
    bool ok = true;
    for (const std::string& entry : SplitFields(text)) {
        const size_t dot = entry.find('.');
        const size_t colon = entry.find(':');
        if (dot == std::string::npos || colon == std::string::npos || dot == 0 || colon < dot + 2 ||
            colon + 1 == entry.size()) {
            ok = false;
            continue;
        }
        related.push_back({entry.substr(0, dot), entry.substr(dot + 1, colon - dot - 1),
                           entry.substr(colon + 1)});
    }
    return ok;
}

// SplitFields gives the fields back unchanged only when none is empty and none holds ';', since it
// drops empty parts.
std::string JoinFields(const std::vector<std::string>& fields) {
    std::string text;
    for (const std::string& f : fields)
        text += (text.empty() ? "" : ";") + f;
    return text;
}

// Empty parts are dropped: ";a;;b;" gives a and b, and an empty text gives none. The loop runs
// until start passes the size, so a last part with no ';' after it is still taken.
std::vector<std::string> SplitFields(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(';', start), text.size());
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A note whose id was never resolved is named by its sequence number.
std::string DeleteTarget::Describe() const {
    return id.empty() ? "Note " + std::to_string(seq) : "Record " + id;
}

bool ReadDeleteTargets(HelperSession& s, const std::string& path,
                       const std::function<void(DeleteTarget&&)>& onTarget, std::string& why,
                       std::map<std::string, DeleteTarget>* lookup) {
    CxFile file;
    if (!file.Open(path.c_str(), "rbe")) {
        why = "cannot be opened";
        return false;
    }
    switch (s.req.kind) {
    case HelperKind::Addr:
        return ReadTargets<SFAddrRec>(s, file, onTarget, why, lookup);
    case HelperKind::Date:
        return ReadTargets<SFDateRec>(s, file, onTarget, why, lookup);
    case HelperKind::Task:
        return ReadTargets<SFTaskRec>(s, file, onTarget, why, lookup);
    case HelperKind::Note:
        return ReadTargets<SFNoteRec>(s, file, onTarget, why, lookup);
    }
    return false;
}

// Keeps the first target of each table/id/sequence key, so a record marked twice is deleted once;
// targets keep the file's order.
bool ReadDeleteTargets(HelperSession& s, const std::string& path,
                       std::vector<DeleteTarget>& targets, std::string& why,
                       std::map<std::string, DeleteTarget>* lookup) {
    std::set<std::string> seen;
    return ReadDeleteTargets(
        s, path,
        [&](DeleteTarget&& t) {
            if (seen.insert(SameRecordKey(t)).second)
                targets.push_back(std::move(t));
        },
        why, lookup);
}

// Includes seq so that unresolved notes, whose ids are all empty, stay distinct.
std::string SameRecordKey(const DeleteTarget& t) {
    return std::string(t.table) + "/" + t.id + "/" + std::to_string(t.seq);
}

// Fills id, title and modification time from the note list written by the last load, keyed by
// sequence number. A note missing from the list keeps its empty id; only a missing or unreadable
// list makes this fail.
bool ResolveNoteIds(HelperSession& s, std::vector<DeleteTarget>& targets, std::string& why) {
    std::map<int64_t, NoteIdEntry> notes;
    const std::string path = s.req.InFolder(kNoteIdMapName);
    if (!ReadNoteIdMap(path, notes)) {
        why = "The note list \"" + path +
              "\" of the last load is missing or damaged; load the notes again. Nothing was "
              "deleted.";
        return false;
    }
    for (DeleteTarget& t : targets) {
        auto it = notes.find(t.seq);
        if (it == notes.end())
            continue;
        t.id = it->second.id;
        t.name = it->second.title;
        IsoToAutomationDate(it->second.lastModified.c_str(), &t.lastModified);
    }
    return true;
}

// Returns an exit status. On failure the reason goes to the error file, and the status tells the
// caller that nothing is to be deleted.
int ReadSubmitTargets(HelperSession& s, std::vector<DeleteTarget>& targets) {
    const std::string dataPath = s.req.InFolder(s.req.dataFileName);
    std::string why;
    s.progress.Set("Reading " + s.req.dataFileName);
    if (!ReadDeleteTargets(s, dataPath, targets, why)) {
        s.errors.Add("The data file \"" + dataPath + "\" " + why + "; nothing was deleted.");
        return kExitDataFile;
    }
    // Notes are named by the note list of their load, never guessed from a number.
    if (s.req.kind == HelperKind::Note && !targets.empty() && !ResolveNoteIds(s, targets, why)) {
        s.errors.Add(why);
        return kExitDataFile;
    }
    DEBUG_LOG(LOG_NORMAL, "%zu %s marked for deletion in %s.", targets.size(), s.req.KindWord(),
              dataPath.c_str());
    return kExitOk;
}

// Sets the submit summary with the marked count and 0, adds the reason, and returns the backup
// exit status for the caller to end with.
int BackupFailed(HelperSession& s, size_t marked, const std::string& why) {
    s.errors.SetSubmitSummary(marked, 0, "");
    s.errors.Add("The backup of the records to delete could not be written: " + why +
                 "; nothing was deleted.");
    return kExitBackup;
}

// Feeds the whole text in one piece and returns what the reader's End reports after the last row.
bool ForEachCsvRow(const std::string& text,
                   const std::function<void(const std::vector<std::string>&)>& onRow) {
    CsvRowReader reader(onRow);
    reader.Feed(text.data(), text.size());
    return reader.End();
}

bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>& rows) {
    return ForEachCsvRow(text, [&](const std::vector<std::string>& row) { rows.push_back(row); });
}

namespace {

// The record a results line names, when it is one to restore: a line that
// says it was deleted, merged, converted or may have been. False otherwise.
bool UndeleteTarget(const std::vector<std::string>& row, const std::string& path, DeleteTarget& t) {
    // t is reset first, so when a later line for the same record replaces it, nothing from the
    // earlier line survives.
    t = DeleteTarget();
    if (row[2] == kOutcomeDeleted)
        t.done = TargetDone::Deleted;
    else if (row[2] == kOutcomeUnknown)
        t.done = TargetDone::Unknown;
    else if (row[2] == kOutcomeMerged)
        t.done = TargetDone::Merged;
    else if (row[2] == kOutcomeConverted)
        t.done = TargetDone::Converted;
    else
        return false;
    t.id = row[0];
    t.name = CsvFieldText(row[1]);
    t.deletionUnknown = t.done == TargetDone::Unknown;
    // Lines of eight or more columns carry KeptId, Filled and Related in columns 6 to 8. A
    // five-column deletion line leaves those empty.
    if (row.size() >= 8) {
        t.keptId = CsvFieldText(row[5]);
        t.filled = SplitFields(CsvFieldText(row[6]));
        // Related entries that cannot be read are logged without dropping the line, and the
        // readable entries are still kept.
        if (!ParseRelatedText(CsvFieldText(row[7]), t.related))
            DEBUG_LOG(LOG_CRITICAL,
                      "The results file %s names related records of %s that "
                      "cannot be read; those are left alone.",
                      path.c_str(), t.id.c_str());
    }
    return true;
}

} // namespace

int ReadUndeleteTargets(HelperSession& s, std::vector<DeleteTarget>& targets) {
    const std::string path = s.req.InFolder(s.req.undoResultsName);
    s.progress.Set("Reading " + s.req.undoResultsName);
    // Read a piece at a time. A file written as its run went may name a
    // record more than once: its last line holds. The records keep the order
    // of their first lines; one whose last line tells of nothing to restore
    // keeps an empty Id until it is left out at the end.
    std::unordered_map<std::string, size_t> placeOf;
    size_t rows = 0;
    bool header = true;
    CsvRowReader reader([&](const std::vector<std::string>& row) {
        // The first row must match one of the two known headers exactly. Otherwise every later row
        // is ignored and the file is rejected below.
        if (rows++ == 0) {
            header =
                row == std::vector<std::string>{"Id", "Name", "Outcome", "StatusCode", "Message"} ||
                row == std::vector<std::string>{"Id",      "Name",   "Outcome", "StatusCode",
                                                "Message", "KeptId", "Filled",  "Related"};
            return;
        }
        // Rows too short to hold an outcome, or without an id, are skipped.
        if (!header || row.size() < 3 || row[0].empty())
            return;
        // A new id takes the next slot, and a repeated id overwrites its first slot. For example,
        // lines Unknown and then Deleted for one id give one Deleted target at the first line's
        // place.
        const auto [it, added] = placeOf.emplace(row[0], targets.size());
        if (added)
            targets.emplace_back();
        DeleteTarget& t = targets[it->second];
        // A last line with nothing to restore blanks the id, and the erase below drops that
        // target.
        if (!UndeleteTarget(row, path, t))
            t.id.clear();
    });
    bool read = false, whole = false;
    if (FILE* file = std::fopen(path.c_str(), "rbe")) {
        char chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), file)) > 0;)
            reader.Feed(chunk, n);
        // A read error is checked separately from End, which runs only when the file opened.
        read = std::ferror(file) == 0;
        std::fclose(file);
        whole = reader.End();
    }
    const char* why = nullptr;
    if (!read)
        why = "cannot be read";
    else if (!whole || rows == 0 || !header)
        why = "is not the results file of a deletion or merge";
    if (why) {
        // targets is emptied so the caller never acts on part of a rejected file.
        targets.clear();
        s.errors.Add("The results file \"" + path + "\" " + why + "; nothing was restored.");
        return kExitDataFile;
    }
    targets.erase(std::remove_if(targets.begin(), targets.end(),
                                 [](const DeleteTarget& t) { return t.id.empty(); }),
                  targets.end());
    DEBUG_LOG(LOG_NORMAL, "%zu %s to restore, as %s lists them.", targets.size(), s.req.KindWord(),
              path.c_str());
    return kExitOk;
}
