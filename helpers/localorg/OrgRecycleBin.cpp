/*
 * Moves rows of a local-org table into the RecycleBin table within the caller's transaction. Move
 * looks the row up by Id through a statement cached per table, turns every column into JSON with
 * RowToJson, inserts that with the time fixed at construction and the user, then deletes the
 * original by its Seq. Read and Referring use the same kind of cached statements for lookups that
 * change nothing. PrepareLocalOrgForChanges adds the columns and indexes these writes use, and
 * must run before them.
 */
#include "localorg/OrgRecycleBin.h"

#include "IsoDate.h"
#include "JsonText.h"
#include "localorg/OrgSchema.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Two lowercase hex digits per byte, so a three-byte blob gives six characters and an empty blob
// gives "". The buffer of 3 holds two digits plus the terminator.
std::string BlobHex(sqlite3_stmt* st, int i) {
    const unsigned char* p = static_cast<const unsigned char*>(sqlite3_column_blob(st, i));
    const int len = sqlite3_column_bytes(st, i);
    std::string hex;
    for (int k = 0; k < len; ++k) {
        char buf[3];
        std::snprintf(buf, sizeof(buf), "%02x", p[k]);
        hex += buf;
    }
    return hex;
}

} // namespace

// Keys are the column names in the statement's order. Integers keep their 64-bit value, a blob
// becomes a JSON string of hex, and NULL or any other type becomes null.
std::string RowToJson(sqlite3_stmt* st) {
    std::string json = "{";
    int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            json += ',';
        const char* name = sqlite3_column_name(st, i);
        AppendJsonText(json, name, std::strlen(name));
        json += ':';
        switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER:
            json += std::to_string(sqlite3_column_int64(st, i));
            break;
        case SQLITE_FLOAT: {
            char buf[40];
            // Seventeen significant digits are enough for any double to read back as the same
            // value; 0.1, for example, prints as 0.10000000000000001.
            std::snprintf(buf, sizeof(buf), "%.17g", sqlite3_column_double(st, i));
            json += buf;
            break;
        }
        case SQLITE_TEXT: {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            AppendJsonText(json, text, static_cast<size_t>(sqlite3_column_bytes(st, i)));
            break;
        }
        case SQLITE_BLOB: {
            const std::string hex = BlobHex(st, i);
            AppendJsonText(json, hex.data(), hex.size());
            break;
        }
        default:
            json += "null";
        }
    }
    json += '}';
    return json;
}

// A blob gives the same hex as RowToJson gives. NULL gives "" because sqlite3_column_text returns
// null for it, and the length from sqlite3_column_bytes keeps any embedded NUL bytes.
std::string ColumnText(sqlite3_stmt* st, int i) {
    if (sqlite3_column_type(st, i) == SQLITE_BLOB)
        return BlobHex(st, i);
    const unsigned char* text = sqlite3_column_text(st, i);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(st, i)))
                : std::string();
}

// One field per column, named as the statement names it and valued through ColumnText.
std::vector<BackupField> RowFields(sqlite3_stmt* st) {
    std::vector<BackupField> fields;
    const int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i)
        fields.emplace_back(sqlite3_column_name(st, i), ColumnText(st, i));
    return fields;
}

// The Lead columns are added only when a Lead table exists, since Columns returns nothing for an
// absent table. One index is made per reference whose column exists, named table_field. IF NOT
// EXISTS makes a second run add nothing.
bool PrepareLocalOrgForChanges(LocalOrg& org) {
    if (!org.AddColumn("RecycleBin", "MergedIntoId", "TEXT") ||
        !org.AddColumn("RecycleBin", "DeletedWithId", "TEXT"))
        return false;
    if (!org.Columns("Lead").empty())
        for (const char* column : {"ConvertedContactId", "ConvertedAccountId", "ConvertedDate"})
            if (!org.AddColumn("Lead", column, "TEXT"))
                return false;
    for (const OrgReference& ref : OrgReferences()) {
        if (!org.HasColumn(ref.table, ref.field))
            continue;
        const std::string sql = "CREATE INDEX IF NOT EXISTS " +
                                QuotedName(std::string(ref.table) + "_" + ref.field) + " ON " +
                                QuotedName(ref.table) + " (" + QuotedName(ref.field) + ")";
        if (!org.Exec(sql.c_str()))
            return false;
    }
    return true;
}

// m_now is taken once, so every row one recycler moves gets the same DeletedDate. m_bOk reflects
// only the insert statement, and Move checks it.
OrgRecycler::OrgRecycler(LocalOrg& org, std::string userId)
    : m_org(org), m_userId(std::move(userId)), m_now(FormatIsoDateTime(std::time(nullptr))) {
    m_bOk = m_insert.Prepare(org.Db(), "INSERT INTO RecycleBin (ObjectType, Id, DeletedDate, "
                                       "DeletedById, Record, MergedIntoId, DeletedWithId) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?)");
}

// On a prepare failure nothing is cached and the result is nullptr, so a later call for the same
// table prepares again.
OrgRecycler::TableStatements* OrgRecycler::Statements(const std::string& table) {
    auto it = m_tables.find(table);
    if (it != m_tables.end())
        return it->second.get();
    auto ts = std::make_unique<TableStatements>();
    sqlite3* db = m_org.Db();
    if (!ts->byId.Prepare(db, "SELECT * FROM " + QuotedName(table) + " WHERE Id = ?") ||
        !ts->remove.Prepare(db, "DELETE FROM " + QuotedName(table) + " WHERE Seq = ?"))
        return nullptr;
    return m_tables.emplace(table, std::move(ts)).first->second.get();
}

// Missing covers both an absent table and an absent row. The statement is reset afterwards so it
// holds no read open.
RecycleResult OrgRecycler::Read(const std::string& table, const std::string& id,
                                std::vector<BackupField>* fields) {
    if (m_org.Columns(table).empty())
        return RecycleResult::Missing;
    TableStatements* ts = Statements(table);
    if (!ts)
        return RecycleResult::Failed;
    ts->byId.Reset();
    ts->byId.BindText(1, id);
    const int rc = ts->byId.Step();
    RecycleResult result = rc == SQLITE_ROW    ? RecycleResult::Moved
                           : rc == SQLITE_DONE ? RecycleResult::Missing
                                               : RecycleResult::Failed;
    if (result == RecycleResult::Moved && fields)
        *fields = RowFields(ts->byId.Get());
    ts->byId.Reset();
    return result;
}

RecycleResult OrgRecycler::Move(const std::string& table, const std::string& id,
                                const std::string& mergedInto, const std::string& deletedWith,
                                std::vector<BackupField>* fields) {
    if (!m_bOk)
        return RecycleResult::Failed;
    if (m_org.Columns(table).empty())
        return RecycleResult::Missing;
    TableStatements* ts = Statements(table);
    if (!ts)
        return RecycleResult::Failed;
    OrgStatement& find = ts->byId;
    find.Reset();
    find.BindText(1, id);
    const int rc = find.Step();
    if (rc != SQLITE_ROW) {
        find.Reset();
        return rc == SQLITE_DONE ? RecycleResult::Missing : RecycleResult::Failed;
    }
    // Seq and Id are taken from the found row, and the JSON and fields are built before the Reset,
    // which invalidates the column values.
    OrgRow row(find.Get());
    row.Next();
    const int64_t seq = row.Int("Seq");
    const std::string rowId = row.Text("Id");
    const std::string json = RowToJson(find.Get());
    if (fields)
        *fields = RowFields(find.Get());
    find.Reset();

    m_insert.Reset();
    m_insert.BindText(1, table);
    m_insert.BindText(2, rowId);
    m_insert.BindText(3, m_now);
    m_insert.BindText(4, m_userId);
    m_insert.BindText(5, json);
    if (!mergedInto.empty())
        m_insert.BindText(6, mergedInto);
    if (!deletedWith.empty())
        m_insert.BindText(7, deletedWith);
    if (m_insert.Step() != SQLITE_DONE)
        return RecycleResult::Failed;
    ts->remove.Reset();
    ts->remove.BindInt(1, seq);
    // The original is deleted by Seq, and exactly one changed row is required. Otherwise Failed is
    // returned with the bin row already inserted, so it is left to the caller's transaction to
    // undo.
    if (ts->remove.Step() != SQLITE_DONE || sqlite3_changes(m_org.Db()) != 1)
        return RecycleResult::Failed;
    return RecycleResult::Moved;
}

// Statements are cached per "table.field" key, and the Ids come back in Seq order. A missing
// column yields true with no Ids.
bool OrgRecycler::Referring(const std::string& table, const std::string& field,
                            const std::string& id, std::vector<std::string>& ids) {
    ids.clear();
    if (!m_org.HasColumn(table, field))
        return true;
    const std::string key = table + "." + field;
    auto it = m_referring.find(key);
    if (it == m_referring.end()) {
        auto st = std::make_unique<OrgStatement>();
        if (!st->Prepare(m_org.Db(), "SELECT Id FROM " + QuotedName(table) + " WHERE " +
                                         QuotedName(field) + " = ? ORDER BY Seq"))
            return false;
        it = m_referring.emplace(key, std::move(st)).first;
    }
    OrgStatement& st = *it->second;
    st.Reset();
    st.BindText(1, id);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW)
        ids.push_back(ColumnText(st.Get(), 0));
    st.Reset();
    return rc == SQLITE_DONE;
}
