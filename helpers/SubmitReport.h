// What a submit did with every record it was asked to delete, a merge with
// every record it was asked to merge, or an undelete with every record it was
// asked to restore: a results file (CSV, mode 0600, in the data folder) with a
// line per record (kResultsHeader), and the counts the system reads from the
// error file's section "Submit" (or "Merge", "Undelete").
//
// The file is written as the run goes: made with its header before anything
// is changed, a line appended (and the file synced) whenever records get an
// outcome, so that a run that is killed or crashes leaves on disk what it did
// up to then. A record may then have several lines: its last one holds. At the
// end the file is rewritten whole, one line per record in the order of the
// targets.
#pragma once

#include "CsvCell.h"
#include "HelperTargets.h"
#include "SpillArray.h"
#include "SpillFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// What a results line names of its record: Id (or "Note SEQ"), Name and
// KeptId, by the record's place in the run's list.
class SubmitNames {
public:
    virtual ~SubmitNames() = default;
    virtual size_t Count() const = 0;
    virtual std::string Id(size_t index) const = 0;
    virtual std::string Name(size_t index) const = 0;
    virtual std::string KeptId(size_t index) const = 0;
};

class SubmitReport {
public:
    enum class Outcome : uint8_t { Deleted, NotDeleted, Unknown, AlreadyDone, NeverDeleted };
    // What the run did: deleting ("deleted", "not deleted") or restoring
    // ("restored", "not restored", "already restored": live in the org before
    // this run, "was not deleted": the deletion's answer was lost and the
    // record turned out live); "unknown" in both.
    // Merging: "merged" (or "converted"), "not merged", "unknown".
    enum class Action { Delete, Restore, Merge };

    // Every target starts as not done, "not attempted". targets stay as they
    // are while the report lives.
    explicit SubmitReport(const std::vector<DeleteTarget>& targets, Action action = Action::Delete);
    // The same for the records names tells of; names stays as it is while the
    // report lives.
    explicit SubmitReport(const SubmitNames& names, Action action = Action::Delete);
    // For tests: lines set aside in blocks of blockBytes.
    SubmitReport(const SubmitNames& names, Action action, size_t blockBytes);
    ~SubmitReport();
    SubmitReport(const SubmitReport&) = delete;
    SubmitReport& operator=(const SubmitReport&) = delete;

    // Makes "SFAddrResults-YYYYMMDD-HHMMSS.csv" (restoring: "SFAddrRestored-...";
    // or the kind's stem) in the data folder with its header, synced with its
    // folder, and writes the summary naming it in the error file. False (an
    // error entry says why) when it could not: the run then changes nothing.
    // The lines and texts the report sets aside go to the data folder too.
    bool Begin(HelperSession& s);

    // Done: deleted, or restored.
    void Deleted(size_t index);
    // Merged (or converted) into the record kept, filling those fields of it
    // and moving those records to it.
    void Merged(size_t index, bool converted, const std::vector<std::string>& filled,
                const std::vector<RelatedRecord>& related);
    // The columns Filled and Related of a line: for a delete the records
    // deleted along, for an undelete what was put back.
    void Detail(size_t index, const std::vector<std::string>& filled,
                const std::vector<RelatedRecord>& related);
    void NotDeleted(size_t index, const std::string& statusCode, const std::string& message);
    // The server's answer was lost: the record may or may not be done.
    void Unknown(size_t index, const std::string& message);
    // The records of a request that got no answer, why: unknown when the
    // request went out again (the org may have carried out the first),
    // otherwise not done. Then flushed.
    void NoAnswer(HelperSession& s, const std::vector<size_t>& indices, bool resent,
                  const std::string& why);
    // Restoring: the record is live in the org already; counted as restored,
    // or, when its deletion was never known to happen, as not deleted.
    void AlreadyRestored(size_t index);
    void WasNotDeleted(size_t index);
    // The records of a request about to go out, written as "unknown" and
    // synced before it is sent, so that a run that dies waiting for the
    // answer leaves them named. False when the results file failed.
    bool Sent(HelperSession& s, const std::vector<size_t>& indices, const std::string& message);
    // Sets the message of a line, whatever its outcome (a restored record:
    // what could not be taken back).
    void Note(size_t index, const std::string& message);
    // A rolled-back transaction: every record is back to "not attempted".
    void Rollback();
    // Appends the lines changed since the last call, syncs the file and
    // updates the summary in the error file. False once the results file
    // failed, or what the report set aside on disk (Finish says so).
    bool Flush(HelperSession& s);

    size_t DeletedCount() const { return m_nDeleted; }
    // The related records of the lines done.
    size_t RelatedCount() const { return m_nRelated; }
    size_t Count() const { return m_lines.Count(); }

    // The end of a run that stopped at code (kExitOk: it did not) for why:
    // the reason as an error entry, with what was done before it, then
    // Finish. The run's exit status: kExitResults when the results cannot be
    // told, whatever else happened; code otherwise.
    int End(HelperSession& s, int code, const std::string& why);
    // Writes the remaining lines, rewrites the file whole, puts the counts and
    // its path in the error file and names it in the last progress line.
    // False when the results file could not be written whole: an error entry
    // and standard error then name the records that were done.
    bool Finish(HelperSession& s);

private:
    // A line as it stands: its texts as places (Text), its Id, Name and KeptId
    // those of its target. Held in an array on disk (SpillArray) with a few
    // blocks of lines in memory, so that the lines of any number of records
    // take no more memory than those of a few thousand.
    struct Line {
        uint64_t statusCode = 0;
        uint64_t message = 1; // "not attempted"
        uint64_t filled = 0;  // field names, ';'-separated
        uint64_t related = 0; // "Object.Field:Id", ';'-separated
        uint32_t nRelated = 0;
        Outcome outcome = Outcome::NotDeleted;
        bool converted = false;
        bool changed = false; // not yet in the file as it stands
    };
    // Marks a line changed: Flush writes the lines from m_changedFrom on.
    void Changed(size_t index, Line& l);
    // False when the line could not be read back (the report failed).
    bool LineText(size_t index, std::string& text);
    // The place of a text. A text that may be shared by many lines (shared)
    // is held once in memory while kSharedTexts hold fewer than their caps;
    // any other goes to m_spilled, its place flagged kSpilled.
    uint64_t Text(const std::string& text, bool shared = true);
    bool TextAt(uint64_t place, std::string& text);
    // False (the report failed for it) once the lines or texts set aside on
    // disk are not whole.
    bool StoreOk();
    // Writes text to fd once it has grown past a buffer's size (always with
    // all); false when the write failed.
    static bool WriteSome(int fd, std::string& text, bool all);
    void Summary(HelperSession& s);
    void Failed(int err);
    static constexpr uint64_t kSpilled = uint64_t(1) << 63;
    static constexpr size_t kSharedTexts = 4096;
    static constexpr size_t kSharedBytes = 1 << 20;
    std::unique_ptr<SubmitNames> m_ownNames; // for a list of targets
    const SubmitNames& m_names;
    SpillArray<Line> m_lines;
    SpillFile m_spilled;             // texts not shared, each its size and bytes
    size_t m_changedFrom = SIZE_MAX; // the first changed line; SIZE_MAX: none
    size_t m_changedTo = 0;          // past the last changed line
    std::vector<std::string> m_texts{std::string(), "not attempted"};
    std::unordered_map<std::string, uint64_t> m_textPlaces;
    size_t m_textBytes = 0;
    size_t m_nDeleted = 0;
    size_t m_nNeverDeleted = 0;
    size_t m_nConverted = 0;
    size_t m_nRelated = 0;
    Action m_action;
    int m_fd = -1;
    std::string m_path;
    int m_errno = 0;            // why the file failed; 0 while it is whole
    bool m_storeFailed = false; // the lines set aside on disk failed
    bool m_anyDetails = false;  // some line has had details
};
