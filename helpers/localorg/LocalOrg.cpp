/*
 * Wraps the local org's SQLite database. OrgStatement owns one prepared statement. OrgRow reads
 * the current row by column name and caches each request's column index by the request's position
 * within the row. LocalOrg opens and checks the file, logs a user in against the User table,
 * counts rows, and caches each table's column list, dropping that list when a column is added.
 * Callers prepare an OrgStatement on LocalOrg's connection, step it, and read each row through an
 * OrgRow after calling Next.
 */
#include "localorg/LocalOrg.h"

#include "IsoDate.h"

#include <cstring>
#include <sys/stat.h>

namespace {

bool IsFile(const std::string& path) {
    struct stat st {};
    // A failed stat or a path that is not a regular file (a folder, for one) gives false.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string QuotedName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        // Each quote is doubled, so a"b becomes "a""b".
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

bool OrgStatement::Prepare(sqlite3* db, const std::string& sql) {
    // Preparing again first finalizes the earlier statement; finalizing a null statement does
    // nothing.
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    return sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_stmt, nullptr) ==
           SQLITE_OK;
}

int OrgRow::Index(const char* column) {
    // k is this request's position among the requests made since Next.
    size_t k = m_nRequest++;
    // The same request as at this place of the first row, a column the table
    // lacks included.
    if (k < m_index.size() && (m_index[k].asked == column || m_index[k].name == column))
        return m_index[k].index;
    int found = -1;
    int count = sqlite3_column_count(m_stmt);
    // The search is exact and case-sensitive, and the first column with that name wins.
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(m_stmt, i);
        if (name && std::strcmp(name, column) == 0) {
            found = i;
            break;
        }
    }
    if (k >= m_index.size())
        m_index.resize(k + 1);
    // A different name at position k replaces the cached entry. A missing column is cached as -1,
    // so it is not searched for again on later rows.
    m_index[k] = {column, column, found};
    return found;
}

bool OrgRow::IsNull(const char* column) {
    int i = Index(column);
    // A column the statement lacks reads as NULL.
    return i < 0 || sqlite3_column_type(m_stmt, i) == SQLITE_NULL;
}

const char* OrgRow::Text(const char* column) {
    int i = Index(column);
    if (i < 0)
        return "";
    const unsigned char* text = sqlite3_column_text(m_stmt, i);
    return text ? reinterpret_cast<const char*>(text) : "";
}

int64_t OrgRow::Int(const char* column) {
    int i = Index(column);
    return i < 0 ? 0 : sqlite3_column_int64(m_stmt, i);
}

double OrgRow::Real(const char* column) {
    int i = Index(column);
    return i < 0 ? 0 : sqlite3_column_double(m_stmt, i);
}

double OrgRow::Date(const char* column) {
    int i = Index(column);
    // NULL, numbers and blobs give 0. date starts at 0 and is returned as is unless the conversion
    // sets it.
    if (i < 0 || sqlite3_column_type(m_stmt, i) != SQLITE_TEXT)
        return 0;
    double date = 0;
    IsoToAutomationDate(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i)), &date);
    return date;
}

double OrgRow::LocalDate(const char* column) {
    int i = Index(column);
    if (i < 0 || sqlite3_column_type(m_stmt, i) != SQLITE_TEXT)
        return 0;
    double date = 0;
    IsoToLocalAutomationDate(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i)), &date);
    return date;
}

LocalOrg::~LocalOrg() {
    sqlite3_close(m_db);
}

bool LocalOrg::Open(const std::string& path, std::string& error) {
    // Opening again closes any earlier connection. m_path stays empty until every check passes.
    sqlite3_close(m_db);
    m_db = nullptr;
    m_path.clear();
    if (!IsFile(path)) {
        error = "The local org \"" + path + "\" does not exist.";
        return false;
    }
    // One thread at a time uses the connection: no locking in every call.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        error = "The local org \"" + path + "\" cannot be opened: " + LastError() + ".";
        return false;
    }
    // A locked database is retried for up to 10 seconds before a call fails with a busy error.
    sqlite3_busy_timeout(m_db, 10000);
    sqlite3_extended_result_codes(m_db, 1);
    OrgStatement check;
    if (!check.Prepare(m_db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                             "name IN ('User', 'RecycleBin')") ||
        check.Step() != SQLITE_ROW) {
        error = "The local org \"" + path + "\" cannot be read: " + LastError() + ".";
        return false;
    }
    // The count is 2 only when both the User and the RecycleBin tables exist.
    if (sqlite3_column_int(check.Get(), 0) != 2) {
        error = "\"" + path + "\" is not a local org: it has no User and RecycleBin tables.";
        return false;
    }
    m_path = path;
    return true;
}

bool LocalOrg::Exec(const char* sql) {
    return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

LoginResult LocalOrg::Login(const std::string& user, const std::string& password,
                            const std::string& token, std::string* userId) {
    OrgStatement st;
    // A failed prepare or step reports Failed, while a missing user name reports Refused, so
    // database errors stay apart from wrong logins.
    if (!st.Prepare(m_db, "SELECT Id, Password, SecurityToken FROM \"User\" WHERE Username = ?"))
        return LoginResult::Failed;
    st.BindText(1, user);
    int rc = st.Step();
    if (rc == SQLITE_DONE)
        return LoginResult::Refused;
    if (rc != SQLITE_ROW)
        return LoginResult::Failed;
    OrgRow row(st.Get());
    // OrgRow needs Next before any column is read.
    row.Next();
    std::string id = row.Text("Id");
    std::string storedPassword = row.Text("Password");
    std::string storedToken = row.Text("SecurityToken");
    // With a stored password "pw" and token "tok", both "pw" with "tok" and "pwtok" with no token
    // are accepted, but "pw" with no token is refused.
    bool ok = (password == storedPassword && token == storedToken) ||
              (token.empty() && !storedToken.empty() && password == storedPassword + storedToken);
    if (!ok)
        return LoginResult::Refused;
    // userId is optional and is written only on success.
    if (userId)
        *userId = id;
    return LoginResult::Accepted;
}

int64_t LocalOrg::CountRows(const char* table) {
    OrgStatement st;
    if (!st.Prepare(m_db, std::string("SELECT count(*) FROM \"") + table + "\"") ||
        st.Step() != SQLITE_ROW)
        return -1;
    return sqlite3_column_int64(st.Get(), 0);
}

const std::vector<std::string>& LocalOrg::Columns(const std::string& table) {
    // Lists are cached per table, and an empty list for a missing table is cached too.
    auto it = m_columns.find(table);
    if (it != m_columns.end())
        return it->second;
    std::vector<std::string> columns;
    OrgStatement st;
    if (st.Prepare(m_db, "SELECT name FROM pragma_table_info(?)")) {
        st.BindText(1, table);
        while (st.Step() == SQLITE_ROW)
            columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.Get(), 0)));
    }
    // The returned reference stays valid until AddColumn erases that table's entry, since map
    // nodes do not move.
    return m_columns.emplace(table, std::move(columns)).first->second;
}

bool LocalOrg::HasColumn(const std::string& table, const std::string& column) {
    for (const std::string& c : Columns(table))
        if (c == column)
            return true;
    return false;
}

bool LocalOrg::AddColumn(const std::string& table, const std::string& column, const char* type) {
    if (HasColumn(table, column))
        return true;
    // The cache is dropped before the ALTER, so the next Columns call reads the table again
    // whether the ALTER succeeds or not.
    m_columns.erase(table);
    const std::string sql = "ALTER TABLE \"" + table + "\" ADD COLUMN \"" + column + "\" " + type;
    return Exec(sql.c_str());
}
