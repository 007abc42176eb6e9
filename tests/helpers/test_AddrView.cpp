// A load from the local org writes contacts and leads from views of the row's
// texts: the bytes must be those of the record the same row maps to, however
// odd the row's values.
#include "KindObjects.h"
#include "LoadFilter.h"
#include "RecordMapping.h"
#include "localorg/LocalOrg.h"
#include "salesforce/SfJsonRow.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

// A value to bind: text (with its length, a zero byte allowed), a blob, a
// number or NULL.
struct Value {
    enum Kind { Text, Blob, Int, Null } kind;
    std::string bytes;
    int64_t number = 0;
};

Value T(std::string s) {
    return {Value::Text, std::move(s)};
}

// The rows every column of a table gets one of, in turn.
std::vector<Value> OddValues() {
    std::string cut = std::string(30, 'a') + "\xC3\xA9" + "zz"; // é across a 32-byte capacity
    std::string longText(40000, 'd');
    longText[32766] = '\xC3';
    longText[32767] = '\xA9';
    return {
        T("plain"),
        T(cut),
        T(std::string(300, 's') + "\xE2\x82\xAC"),
        T(longText),
        T(std::string("zero\0byte", 9)),
        {Value::Blob, std::string("bl\0ob", 5)},
        {Value::Int, "", 42},
        {Value::Null, ""},
        T(""),
        T("2021-06-01T10:20:30.000+0000"),
        T("1"),
    };
}

template <class Map> std::vector<std::string> FieldsOf(Map map) {
    FieldListRow fields;
    SFAddrRec rec;
    map(fields, rec);
    return fields.Fields();
}

class AddrViewTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK); }
    void TearDown() override { sqlite3_close(m_db); }

    // A table of the columns given, with rows whose columns take the odd
    // values, each row shifted by one against the last.
    void MakeTable(const std::string& table, const std::vector<std::string>& columns) {
        std::string create = "CREATE TABLE " + table + "(Seq INTEGER PRIMARY KEY";
        std::string insert = "INSERT INTO " + table + " VALUES (NULL";
        for (const std::string& c : columns) {
            create += ", \"" + c + "\"";
            insert += ", ?";
        }
        ASSERT_EQ(sqlite3_exec(m_db, (create + ")").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(m_db, (insert + ")").c_str(), -1, &st, nullptr), SQLITE_OK);
        const std::vector<Value> values = OddValues();
        for (size_t r = 0; r < values.size(); ++r) {
            for (size_t c = 0; c < columns.size(); ++c) {
                const Value& v = values[(r + c) % values.size()];
                const int at = static_cast<int>(c + 1);
                if (v.kind == Value::Text)
                    sqlite3_bind_text(st, at, v.bytes.data(), static_cast<int>(v.bytes.size()),
                                      SQLITE_TRANSIENT);
                else if (v.kind == Value::Blob)
                    sqlite3_bind_blob(st, at, v.bytes.data(), static_cast<int>(v.bytes.size()),
                                      SQLITE_TRANSIENT);
                else if (v.kind == Value::Int)
                    sqlite3_bind_int64(st, at, v.number);
                else
                    sqlite3_bind_null(st, at);
            }
            ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }

    // Every row of the table mapped both ways: the bytes and whether the load
    // keeps the record.
    template <class MapRec, class MapView>
    void ExpectSameBytes(const std::string& table, MapRec mapRec, MapView mapView) {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(m_db, ("SELECT * FROM " + table).c_str(), -1, &st, nullptr),
                  SQLITE_OK);
        OrgRow row(st);
        HelperRequest req;
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            SCOPED_TRACE(table + " row " + std::to_string(++rows));
            SFAddrRec rec;
            row.Next();
            mapRec(row, rec);
            SFAddrView view;
            row.Next();
            mapView(row, view);
            std::string fromRec, fromView;
            AppendSFRecord(fromRec, rec);
            AppendSFRecord(fromView, view);
            EXPECT_EQ(fromView, fromRec);
            EXPECT_EQ(KeepOnLoad(req, view), KeepOnLoad(req, rec));
        }
        sqlite3_finalize(st);
        EXPECT_EQ(rows, static_cast<int>(OddValues().size()));
    }

    sqlite3* m_db = nullptr;
};

TEST_F(AddrViewTest, ContactsAndLeadsWriteTheBytesOfTheirRecords) {
    MakeTable("Contact", FieldsOf([](FieldListRow& r, SFAddrRec& rec) { MapContactRow(r, rec); }));
    MakeTable("Lead", FieldsOf([](FieldListRow& r, SFAddrRec& rec) { MapLeadRow(r, rec); }));
    ExpectSameBytes(
        "Contact", [](OrgRow& r, SFAddrRec& rec) { MapContactRow(r, rec); },
        [](OrgRow& r, SFAddrView& v) { MapContactRow(r, v); });
    ExpectSameBytes(
        "Lead", [](OrgRow& r, SFAddrRec& rec) { MapLeadRow(r, rec); },
        [](OrgRow& r, SFAddrView& v) { MapLeadRow(r, v); });
}

} // namespace
