// The local org: an SQLite database laid out as OrgSchema describes, and the
// settings file that says where it is.
#pragma once

#include "RowValues.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <sqlite3.h>
#include <string>
#include <vector>

// A prepared statement, finalised at the end of its life.
class OrgStatement {
public:
    OrgStatement() = default;
    ~OrgStatement() { sqlite3_finalize(m_stmt); }
    OrgStatement(const OrgStatement&) = delete;
    OrgStatement& operator=(const OrgStatement&) = delete;

    bool Prepare(sqlite3* db, const std::string& sql);
    sqlite3_stmt* Get() const { return m_stmt; }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return sqlite3_step(m_stmt); }
    void Reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    void BindText(int index, const std::string& text) {
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void BindInt(int index, int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
    void BindNull(int index) { sqlite3_bind_null(m_stmt, index); }
    void BindReal(int index, double value) { sqlite3_bind_double(m_stmt, index, value); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// The current row of a statement, read by column name. Mapping code asks for
// the same columns in the same order for every row, so the k-th request of a
// row remembers its column index after the first row; a column the table
// lacks reads as NULL. Names are literals, or texts that stay unchanged as
// long as the row is read: the same pointer at the same place is taken for
// the same name without comparing it.
class OrgRow : public RowValues<OrgRow> {
public:
    using RowValues::Text;

    explicit OrgRow(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    // Call before the columns of each row are read.
    void Next() { m_nRequest = 0; }

    bool IsNull(const char* column);
    // "" for NULL.
    const char* Text(const char* column);
    int64_t Int(const char* column);
    double Real(const char* column);
    bool Bool(const char* column) { return Int(column) != 0; }
    // Its own dates: only a text is read as one (a blob is no date).
    double Date(const char* column);
    double LocalDate(const char* column);

private:
    int Index(const char* column);

    struct Column {
        std::string name;            // as asked for
        const char* asked = nullptr; // where: the same literal on every row
        int index = -1;              // -1: the table lacks it
    };

    sqlite3_stmt* m_stmt;
    std::vector<Column> m_index;
    size_t m_nRequest = 0;
};

enum class LoginResult { Accepted, Refused, Failed };

// A table or column name as SQL text: in double quotes, a quote doubled.
std::string QuotedName(const std::string& name);

class LocalOrg {
public:
    LocalOrg() = default;
    ~LocalOrg();
    LocalOrg(const LocalOrg&) = delete;
    LocalOrg& operator=(const LocalOrg&) = delete;

    // Opens an existing org for reading and writing; false with the reason in
    // error when the file is missing, not a database or not an org.
    bool Open(const std::string& path, std::string& error);
    sqlite3* Db() const { return m_db; }
    // The database file it opened.
    const std::string& Path() const { return m_path; }
    std::string LastError() const { return m_db ? sqlite3_errmsg(m_db) : "no database"; }
    bool Exec(const char* sql);

    // Accepted when a user of that name (without regard to case) has that
    // password and security token; the password may also carry the token
    // appended, as the API allows, when no separate token is given.
    LoginResult Login(const std::string& user, const std::string& password,
                      const std::string& token, std::string* userId);

    // The number of rows of a table; -1 on failure.
    int64_t CountRows(const char* table);

    // The columns of a table in order; empty when the org has no such table.
    const std::vector<std::string>& Columns(const std::string& table);
    bool HasColumn(const std::string& table, const std::string& column);
    // Adds a column of that SQL type to a table that lacks it, so that an org
    // made by an older program takes what a newer run writes; false on failure.
    bool AddColumn(const std::string& table, const std::string& column, const char* type);

private:
    sqlite3* m_db = nullptr;
    std::string m_path;
    std::map<std::string, std::vector<std::string>> m_columns;
};
