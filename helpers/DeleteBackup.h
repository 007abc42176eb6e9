// Every field of every record a submit is about to delete, kept in a CSV file in
// the folder "Backups" of the data folder. The deletion goes ahead only once the
// file is complete on disk.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

constexpr char kBackupFolderName[] = "Backups";

// One field of a record: its name and its value as text (empty for null).
using BackupField = std::pair<std::string, std::string>;

// The backup file written a record at a time, so that a deletion of any size
// holds no more than the records on their way to it:
// "Backups/<kindName>-YYYYMMDD-HHMMSS.csv" in dataFolder (the folder made with
// mode 0700, the file new, mode 0600, UTF-8, RFC 4180): a header "Object" and
// the columns, then one line per record, every cell as CsvField writes it (a
// leading ' marks a value that would pass for a formula, and is taken off
// before the value is used again). The file is made at the first record; one
// that is not finished (a failed step, or the writer dropped before Finish)
// is removed.
class BackupWriter {
public:
    BackupWriter(std::string dataFolder, std::string kindName);
    ~BackupWriter();
    BackupWriter(const BackupWriter&) = delete;
    BackupWriter& operator=(const BackupWriter&) = delete;

    // The field names of the header, set before the first record.
    void SetColumns(std::vector<std::string> columns);
    // Appends the record of an object ("Contact", ...); a field whose name is
    // not a column is an error. False with Why() set, and the file removed.
    bool Add(const std::string& object, const std::vector<BackupField>& fields);
    // Syncs and closes the file; true with path set (empty with no record).
    // False with Why() set, and no file left behind.
    bool Finish(std::string& path);
    // Why the last step failed; empty while none did.
    const std::string& Why() const { return m_why; }
    size_t Count() const { return m_count; }

private:
    bool Open();
    bool Flush();
    bool Fail(int err);
    void Remove();

    std::string m_dataFolder;
    std::string m_kindName;
    std::vector<std::string> m_columns;
    std::map<std::string, size_t> m_columnOf;
    std::vector<const std::string*> m_values;
    std::string m_path;
    std::string m_text;
    std::string m_why;
    int m_fd = -1;
    size_t m_count = 0;
    bool m_finished = false;
};

// The records of a deletion set aside until they may be written, for a caller
// that meets them before it may write them (the local org writes them inside
// its deleting transaction). They wait in an unnamed file of spoolFolder (gone
// once closed, whatever happens to the run), so that a deletion of any size
// holds only the names of the fields met.
class DeleteBackup {
public:
    using Field = BackupField;

    explicit DeleteBackup(std::string spoolFolder);
    ~DeleteBackup();
    DeleteBackup(const DeleteBackup&) = delete;
    DeleteBackup& operator=(const DeleteBackup&) = delete;

    // Adds the record of an object ("Contact", ...) with its fields in order.
    void Add(const std::string& object, const std::vector<Field>& fields);
    size_t Count() const { return m_count; }

    // Writes the records through a BackupWriter whose header names every
    // field met, in the order first met. The file is synced to disk before
    // true comes back. False with why, and no file left behind, when any step
    // failed. With no record nothing is written and path stays empty.
    bool Write(const std::string& dataFolder, const std::string& kindName, std::string& path,
               std::string& why);

private:
    bool Spool(bool all);
    std::string m_folder;
    int m_fd = -1;
    int m_errno = 0;      // why setting records aside failed; 0 while it works
    std::string m_buffer; // records not yet in the file
    size_t m_count = 0;
    std::vector<std::string> m_names; // the fields met, in order
    std::map<std::string, size_t> m_column;
};
