// Moving rows of the local org into its recycle bin, whole: a deleted or
// merged record, and the related rows a delete takes along.
#pragma once

#include "DeleteBackup.h"
#include "localorg/LocalOrg.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The current row as a JSON object of its columns, so that the recycle bin
// keeps every value whatever columns the table has.
std::string RowToJson(sqlite3_stmt* st);
// The current row's columns as the org holds them, for a backup: texts and
// numbers as SQLite gives them, a blob in hex, NULL as an empty value.
std::vector<BackupField> RowFields(sqlite3_stmt* st);
// A column of the current row as text ("" for NULL).
std::string ColumnText(sqlite3_stmt* st, int i);

// Brings an org made by an older program up to what a delete or merge
// writes: the recycle bin's columns MergedIntoId and DeletedWithId, a lead's
// Converted* columns, and an index on every lookup a merge or a delete
// follows. Each in its own statement, outside any transaction; false on a
// database failure.
bool PrepareLocalOrgForChanges(LocalOrg& org);

enum class RecycleResult { Moved, Missing, Failed };

// Moves rows into the recycle bin, within the caller's transaction.
class OrgRecycler {
public:
    OrgRecycler(LocalOrg& org, std::string userId);
    bool Ok() const { return m_bOk; }

    // Reads the row of that Id into fields (every column, for a backup);
    // Missing when the table has no such row.
    RecycleResult Read(const std::string& table, const std::string& id,
                       std::vector<BackupField>* fields);
    // Moves the row into the recycle bin, noting the record it was merged
    // into or whose deletion took it along (either may be empty); fields
    // (optional) get its columns for the backup.
    RecycleResult Move(const std::string& table, const std::string& id,
                       const std::string& mergedInto, const std::string& deletedWith,
                       std::vector<BackupField>* fields = nullptr);
    // The Ids of the rows whose field holds id (none when the table or the
    // field is missing); false on a database failure.
    bool Referring(const std::string& table, const std::string& field, const std::string& id,
                   std::vector<std::string>& ids);

private:
    struct TableStatements {
        OrgStatement byId;
        OrgStatement remove;
    };
    TableStatements* Statements(const std::string& table);

    LocalOrg& m_org;
    std::string m_userId;
    std::string m_now;
    OrgStatement m_insert;
    std::map<std::string, std::unique_ptr<TableStatements>> m_tables;
    std::map<std::string, std::unique_ptr<OrgStatement>> m_referring;
    bool m_bOk = false;
};
