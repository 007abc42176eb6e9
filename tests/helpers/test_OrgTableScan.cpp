// A load reads a table's row id ranges on several connections at once and
// puts the rows in load order itself: the order must be the database's own
// ORDER BY CreatedDate, Id, whatever the values and however many connections.
#include "HelperDataFile.h"
#include "localorg/LoadOrderKey.h"
#include "localorg/OrgTableScan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class OrgTableScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/orgscan.XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        m_folder = folder;
        m_dbPath = m_folder + "/org.db";
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // An org of the tables a local org must have and a Contact table whose
    // CreatedDate has the declared type given.
    void MakeOrg(const std::string& createdType = "TEXT") {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_dbPath.c_str(), &db), SQLITE_OK);
        const std::string sql = "CREATE TABLE User(Id TEXT); CREATE TABLE RecycleBin(Id TEXT);"
                                "CREATE TABLE Contact(Seq INTEGER PRIMARY KEY, Id TEXT, "
                                "CreatedDate " +
                                createdType + ", Keep INTEGER);";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    // How a table's CreatedDate values follow its row ids.
    enum class Dates {
        Shuffled,   // out of row id order (below)
        Rising,     // in row id order, as rows are mostly created
        RisingLate, // in row id order, but the last rows go before the first
    };

    // count rows whose CreatedDate values are out of row id order: NULLs,
    // ties broken by the Id, texts that are prefixes of others, non-ASCII
    // bytes, a zero byte and blobs, which the database orders after every text.
    void FillContacts(int count, Dates dates = Dates::Shuffled) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_dbPath.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "INSERT INTO Contact(Id, CreatedDate, Keep) VALUES (?, ?, ?)",
                                     -1, &st, nullptr),
                  SQLITE_OK);
        for (int i = 0; i < count; ++i) {
            char id[32];
            std::snprintf(id, sizeof(id), "003%015d", (i * 7919) % 100003);
            sqlite3_bind_text(st, 1, id, -1, SQLITE_TRANSIENT);
            const int k = (i * 37) % 101;
            char created[40];
            std::snprintf(created, sizeof(created), "2020-%02d-%02dT10:00:00Z", 1 + k % 12,
                          1 + k % 28);
            if (dates != Dates::Shuffled) {
                const bool late = dates == Dates::RisingLate && i >= count - count / 10;
                std::snprintf(created, sizeof(created), "%s-%07d", late ? "2019" : "2020", i);
                sqlite3_bind_text(st, 2, created, -1, SQLITE_TRANSIENT);
            } else if (k == 0)
                sqlite3_bind_null(st, 2);
            else if (k == 1)
                sqlite3_bind_blob(st, 2, "\x01\x02", 2, SQLITE_TRANSIENT);
            else if (k == 2) // before the prefix's rows by Id, after them by CreatedDate
                sqlite3_bind_text(st, 2, "2020-03-04\xC3\xA9", -1, SQLITE_TRANSIENT);
            else if (k == 3)
                sqlite3_bind_text(st, 2, "2020-03-04", -1, SQLITE_TRANSIENT);
            else if (k == 4) // a zero byte within the text
                sqlite3_bind_text(st, 2, "2020-03-04\0x", 12, SQLITE_TRANSIENT);
            else
                sqlite3_bind_text(st, 2, created, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 3, i % 5 != 0);
            ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    // The Ids the database's own ORDER BY gives.
    std::vector<std::string> ExpectedIds(const std::string& where) {
        std::vector<std::string> ids;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(m_dbPath.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        const std::string sql = "SELECT Id FROM Contact " + where + " ORDER BY CreatedDate, Id";
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW)
            ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return ids;
    }

    struct Outcome {
        OrgTableScan::Result result;
        std::vector<std::string> ids; // as written, in file order
        uint32_t written = 0;
        std::string why;
    };

    // Scans Contact inside a read transaction, as the load does; a record's
    // bytes are its Id and a line end, and Ids ending in 7 are left out. With
    // before, the file holds a record "before" already, as when a table was
    // loaded first.
    Outcome Scan(
        unsigned connections, const std::string& condition,
        const OrgTableScan::Tick& tick = [](uint64_t) { return true; }, int recordDelayMs = 0,
        bool before = false) {
        Outcome out;
        LocalOrg org;
        std::string error;
        EXPECT_TRUE(org.Open(m_dbPath, error)) << error;
        EXPECT_TRUE(org.Exec("BEGIN"));
        const int64_t total = org.CountRows("Contact");
        const std::string path = m_folder + "/out.dat";
        DataFileWriter file(path);
        EXPECT_TRUE(file.Open());
        if (before) {
            EXPECT_TRUE(file.WriteRecordBytes("before\n", 7));
        }
        OrgTableScan scan(org, "Contact", condition);
        scan.SetConnections(connections);
        auto toBytes = [](OrgRow& row, std::string& bytes) {
            const std::string id = row.Text("Id");
            if (!id.empty() && id.back() == '7')
                return false;
            bytes += id + "\n";
            return true;
        };
        out.result = scan.Run(static_cast<uint64_t>(total), toBytes, tick, recordDelayMs, file,
                              out.written, out.why);
        org.Exec("COMMIT");
        if (out.result != OrgTableScan::Result::Done)
            return out;
        EXPECT_EQ(file.Count(), out.written + (before ? 1 : 0));
        if (!file.Commit())
            return out;
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t at = 4; // the record count
        while (at < bytes.size()) {
            const size_t end = bytes.find('\n', at);
            out.ids.push_back(bytes.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }

    static std::vector<std::string> WithoutSevens(std::vector<std::string> ids) {
        std::erase_if(ids, [](const std::string& id) { return id.back() == '7'; });
        return ids;
    }

    std::string m_folder;
    std::string m_dbPath;
};

TEST_F(OrgTableScanTest, ReadsInTheDatabasesLoadOrderOnAnyNumberOfConnections) {
    MakeOrg();
    FillContacts(4200);
    const std::vector<std::string> all = WithoutSevens(ExpectedIds(""));
    const std::vector<std::string> kept = WithoutSevens(ExpectedIds("WHERE Keep = 1"));
    ASSERT_GT(kept.size(), 3000u);
    for (unsigned connections : {1u, 2u, 4u}) {
        SCOPED_TRACE(connections);
        Outcome o = Scan(connections, "");
        ASSERT_EQ(o.result, OrgTableScan::Result::Done) << o.why;
        EXPECT_EQ(o.ids, all);
        EXPECT_EQ(o.written, all.size());
        o = Scan(connections, "Keep = 1");
        ASSERT_EQ(o.result, OrgTableScan::Result::Done) << o.why;
        EXPECT_EQ(o.ids, kept);
    }
}

// The first range's records are written as they are read; they stay where
// they are only when nothing of another range goes before them.
TEST_F(OrgTableScanTest, RecordsWrittenAsReadEndInLoadOrderAfterThoseBefore) {
    for (Dates dates : {Dates::Rising, Dates::RisingLate}) {
        std::filesystem::remove(m_dbPath);
        MakeOrg();
        FillContacts(4200, dates);
        std::vector<std::string> all = WithoutSevens(ExpectedIds(""));
        all.insert(all.begin(), "before");
        for (unsigned connections : {1u, 2u, 4u}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(dates)) + " on " +
                         std::to_string(connections));
            const Outcome o = Scan(
                connections, "", [](uint64_t) { return true; }, 0, true);
            ASSERT_EQ(o.result, OrgTableScan::Result::Done) << o.why;
            EXPECT_EQ(o.ids, all);
            EXPECT_EQ(o.written + 1, all.size());
        }
    }
}

TEST_F(OrgTableScanTest, AWriteAheadLogOrgAndAnEmptyTableReadTheSame) {
    MakeOrg();
    Outcome empty = Scan(2, "");
    EXPECT_EQ(empty.result, OrgTableScan::Result::Done);
    EXPECT_TRUE(empty.ids.empty());

    FillContacts(2500);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_dbPath.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const Outcome o = Scan(2, "");
    ASSERT_EQ(o.result, OrgTableScan::Result::Done) << o.why;
    EXPECT_EQ(o.ids, WithoutSevens(ExpectedIds("")));
}

TEST_F(OrgTableScanTest, StopsWhenToldAndReportsADatabaseError) {
    MakeOrg();
    FillContacts(2500);
    int ticks = 0;
    const Outcome stopped = Scan(
        2, "", [&ticks](uint64_t) { return ++ticks < 2; }, 1);
    EXPECT_EQ(stopped.result, OrgTableScan::Result::Stopped);

    const Outcome failed = Scan(2, "NoSuchColumn = 1");
    EXPECT_EQ(failed.result, OrgTableScan::Result::Failed);
    EXPECT_NE(failed.why.find("Database error: no such column: NoSuchColumn"), std::string::npos)
        << failed.why;
}

// Columns whose values the database could order otherwise than byte for byte
// go the plain way.
TEST_F(OrgTableScanTest, OrdersItselfOnlyColumnsOfTextComparedByteForByte) {
    const struct {
        const char* type;
        bool holds;
    } cases[] = {
        {"TEXT", true},
        {"VARCHAR(40)", true},
        {"TEXT COLLATE BINARY", true},
        {"TEXT COLLATE NOCASE", false},
        {"INTEGER", false},
        {"DATETIME", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::filesystem::remove(m_dbPath);
        MakeOrg(c.type);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_dbPath.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(LoadOrderKeyHolds(db, "Contact"), c.holds);
        EXPECT_FALSE(LoadOrderKeyHolds(db, "User")); // no CreatedDate
        sqlite3_close(db);
        if (!c.holds) {
            EXPECT_EQ(Scan(1, "").result, OrgTableScan::Result::NotHere);
        }
    }
}

} // namespace
