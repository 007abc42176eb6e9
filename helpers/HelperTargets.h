// The records a submit is asked to delete: read from the data file the system
// wrote back, with what the report and the safety checks need of each.
#pragma once

#include "HelperSession.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CxFile;

// A record that moved to the record kept with a merged duplicate, or that went
// along with a deleted record: its object, the field that pointed at the
// duplicate (or deleted record) and its Id. In a results file
// "Object.Field:Id", several separated by ';'.
struct RelatedRecord {
    std::string object;
    std::string field;
    std::string id;
};
std::string RelatedText(const std::vector<RelatedRecord>& related);
// False when an entry is not "Object.Field:Id"; the good ones are kept.
bool ParseRelatedText(const std::string& text, std::vector<RelatedRecord>& related);
// Field names separated by ';'.
std::string JoinFields(const std::vector<std::string>& fields);
std::vector<std::string> SplitFields(const std::string& text);

// What a results file line says was done with a record.
enum class TargetDone { Deleted, Unknown, Merged, Converted };

struct DeleteTarget {
    const char* table = nullptr; // the object: "Contact", "Account", "Lead", "Event", ...
    std::string id;              // empty for a note until its map names it
    int64_t seq = 0;             // HelperData as loaded
    std::string name;            // full name or subject, for the report
    double lastModified = 0;     // LastModificationTime as loaded (automation date, UTC)
    bool isPersonAccount = false;
    bool deletionUnknown = false; // undelete: the deletion's answer was lost

    // Merge: the record it merges into (after the plan's chains are
    // followed), that record's object and whether it is a person account.
    std::string keptId;
    const char* keptTable = nullptr;
    bool keptIsPersonAccount = false;
    bool convert = false; // a lead converted into its kept contact
    // Merge: set when the plan already rules the record out (the code and
    // the sentence for the results file and the error file).
    std::string refusalCode;
    std::string refusal;

    // Undelete: what its results line says was done, and for a merge the
    // fields it filled in the kept record and the records that moved; for a
    // delete the records deleted along.
    TargetDone done = TargetDone::Deleted;
    std::vector<std::string> filled;
    std::vector<RelatedRecord> related;

    // "Record ID", or "Note SEQ" for a note known only by its number.
    std::string Describe() const;
};

// Reads the whole data file of the request's kind and collects the records
// whose ChangeAction is 3, each once. False, with why (such as "ends inside
// record 3 of 9"), when the file cannot be opened or is not whole; a record of
// an unknown object kind becomes an error entry and is left out.
// lookup (optional): records of the data file to describe, by Id; each one
// found gets its table, name and person account flag, marked or not.
bool ReadDeleteTargets(HelperSession& s, const std::string& path,
                       std::vector<DeleteTarget>& targets, std::string& why,
                       std::map<std::string, DeleteTarget>* lookup = nullptr);
// The same, each marked record handed to onTarget as it is read, the same
// record as often as the file holds it (SameRecordKey tells them apart).
bool ReadDeleteTargets(HelperSession& s, const std::string& path,
                       const std::function<void(DeleteTarget&&)>& onTarget, std::string& why,
                       std::map<std::string, DeleteTarget>* lookup = nullptr);
// The same records read one at a time, so that a pass over a file of any size
// holds one record; the file can be read again from its start by a new Open.
class DeleteTargetReader {
public:
    DeleteTargetReader();
    ~DeleteTargetReader();
    DeleteTargetReader(const DeleteTargetReader&) = delete;
    DeleteTargetReader& operator=(const DeleteTargetReader&) = delete;

    // False, with why, when the file cannot be opened or has no count. With
    // tell, a record of an unknown object kind becomes an error entry (as
    // ReadDeleteTargets makes it); it is left out either way.
    bool Open(HelperSession& s, const std::string& path, bool tell, std::string& why);
    // The next marked record, as often as the file holds it. False at the end
    // (why empty) or when the file is not whole (why says so).
    bool Next(DeleteTarget& t, std::string& why);

private:
    HelperSession* m_s = nullptr;
    std::unique_ptr<CxFile> m_file;
    uint32_t m_count = 0;
    uint32_t m_at = 0;
    bool m_tell = false;
};

// "Object/Id/HelperData": one key for the lines of a data file that are one record.
std::string SameRecordKey(const DeleteTarget& t);

// Names the marked notes through the note list of the last load (their Id,
// title and LastModifiedDate); a note the list lacks keeps an empty Id. False,
// with why, when the list is missing or damaged.
bool ResolveNoteIds(HelperSession& s, std::vector<DeleteTarget>& targets, std::string& why);

// The first step of every submit: reads the data file's marked records (and
// names the notes through their list). kExitOk, or the exit status with an
// error entry; nothing is deleted then.
int ReadSubmitTargets(HelperSession& s, std::vector<DeleteTarget>& targets);

// The end of a submit whose backup could not be written: nothing was deleted.
// Reports the marked records with none deleted and the reason; kExitBackup.
int BackupFailed(HelperSession& s, size_t marked, const std::string& why);

// The first step of every undelete: the records the results file of the
// deletion or merge (named by the request) lists with the outcome "deleted",
// "merged", "converted" or "unknown", each once (a record's last line holds),
// with their Id, name and, from a file with the newer header, the record
// kept, the fields filled and the related records. Both headers are read.
// kExitOk, or the exit status with an error entry; nothing is restored then.
int ReadUndeleteTargets(HelperSession& s, std::vector<DeleteTarget>& targets);

// The rows of a CSV text (RFC 4180: quoted fields, "" for a quote, line breaks
// CRLF or LF); false when a quoted field is not closed.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>& rows);
// The same rows handed to onRow one at a time (rows before an unclosed quote
// included).
bool ForEachCsvRow(const std::string& text,
                   const std::function<void(const std::vector<std::string>&)>& onRow);
