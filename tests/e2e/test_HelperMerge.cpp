// Merging through the real helper program against a small local org made row
// by row: the related rows move to the record kept and back, blank fields are
// filled and emptied again, refusals are per record, leads convert only when
// allowed; and a delete names and backs up what it takes along.
#include "BackupUndoSupport.h"

#include <chrono>
#include <set>
#include <thread>

using namespace helpere2e;

namespace {

// An 18-character Id of the object with that key prefix.
std::string MakeId(const char* prefix, int n) {
    // The body holds "Tm", ten digits and a terminating NUL, 13 bytes within 16. For example,
    // MakeId("003", 7) gives "003Tm0000000007AAA", 18 characters long.
    char body[16];
    std::snprintf(body, sizeof(body), "Tm%010d", n);
    return std::string(prefix) + body + "AAA";
}
// Shorthands for the ids the tests make: C for Contact, A for Account, L for Lead, E for Event, T
// for Task and N for Note, each built from its table's prefix.
std::string C(int n) {
    return MakeId("003", n);
}
std::string A(int n) {
    return MakeId("001", n);
}
std::string L(int n) {
    return MakeId("00Q", n);
}
std::string E(int n) {
    return MakeId("00U", n);
}
std::string T(int n) {
    return MakeId("00T", n);
}
std::string N(int n) {
    return MakeId("002", n);
}

std::string Sql(const std::string& text) {
    // An empty value becomes SQL NULL, so a blank field really is NULL in the org. Text is placed
    // between quotes as it stands.
    return text.empty() ? "NULL" : "'" + text + "'";
}

// A results file line by its columns.
struct Line {
    // The Id column is the map key and the Name column is left out, so six of the eight columns
    // are kept.
    std::string outcome, code, message, kept, filled, related;
};

class HelperMerge : public HelperTest {
protected:
    // Every generator is set to 0, so the org starts empty and each row comes from the test
    // itself.
    void SetUp() override {
        HelperTest::SetUp();
        MakeOrg({"--contacts", "0", "--accounts", "0", "--leads", "0", "--events", "0", "--tasks",
                 "0", "--notes", "0"});
    }

    // Rows are written in one transaction when the helper is next run.
    void Add(const std::string& sql) { m_pending += sql + ";\n"; }
    // Sends all pending inserts in a single transaction, then clears them so they are not sent
    // twice.
    void Flush() {
        if (!m_pending.empty())
            Exec("BEGIN; " + m_pending + "COMMIT;");
        m_pending.clear();
    }

    void Contact(int n, const std::string& first, const std::string& last,
                 const std::string& phone = "", const std::string& title = "",
                 const std::string& department = "", const std::string& modified = "2024-01-01",
                 const std::string& account = "") {
        // All contacts share one creation date, so `modified` decides which duplicate fills blanks
        // first, the newest first. The date gets midnight UTC appended, and an empty account
        // becomes NULL.
        Add("INSERT INTO Contact (Id, AccountId, FirstName, LastName, Name, Phone, Title, "
            "Department, Email, IsPersonAccount, CreatedDate, LastModifiedDate) VALUES (" +
            Sql(C(n)) + ", " + Sql(account) + ", " + Sql(first) + ", " + Sql(last) + ", '" + first +
            " " + last + "', " + Sql(phone) + ", " + Sql(title) + ", " + Sql(department) + ", 'c" +
            std::to_string(n) + "@example.com', 0, '2023-01-01T00:00:00.000+0000', '" + modified +
            "T00:00:00.000+0000')");
    }
    void Account(int n, const std::string& name) {
        Add("INSERT INTO Account (Id, Name, IsPersonAccount, CreatedDate, LastModifiedDate) "
            "VALUES (" +
            Sql(A(n)) + ", " + Sql(name) +
            ", 0, '2023-01-01T00:00:00.000+0000', '2023-01-01T00:00:00.000+0000')");
    }
    void Lead(int n, const std::string& last, const std::string& title = "") {
        // Leads are unconverted and open, with Company "Acme", so a load lists them.
        Add("INSERT INTO Lead (Id, LastName, Name, Title, Company, Status, IsConverted, "
            "CreatedDate, LastModifiedDate) VALUES (" +
            Sql(L(n)) + ", " + Sql(last) + ", " + Sql(last) + ", " + Sql(title) +
            ", 'Acme', 'Open', 0, '2023-01-01T00:00:00.000+0000', "
            "'2023-01-01T00:00:00.000+0000')");
    }
    void Activity(const char* table, const std::string& id, const std::string& who,
                  const std::string& what = "") {
        // An empty who or what becomes NULL.
        Add(std::string("INSERT INTO ") + table + " (Id, WhoId, WhatId, Subject) VALUES (" +
            Sql(id) + ", " + Sql(who) + ", " + Sql(what) + ", 'Call')");
    }
    void Note(const std::string& id, const std::string& parent) {
        Add("INSERT INTO Note (Id, ParentId, Title) VALUES (" + Sql(id) + ", " + Sql(parent) +
            ", 'Note')");
    }

    // Loads the contacts and marks those ids in the data file.
    void Mark(const std::set<std::string>& ids) {
        // Pending rows are written before the load, so the data file holds them.
        Flush();
        ASSERT_EQ(Load(kAddr), 0);
        std::vector<SFAddrRec> recs = ReadData<SFAddrRec>(kAddr);
        for (SFAddrRec& r : recs)
            if (ids.count(r.Id()))
                r.ChangeAction = 3;
        WriteData(kAddr, recs);
    }

    // Writes the plan as an "Id,KeptId" CSV with CRLF line ends, then runs the helper and returns
    // its exit code. Parameter 1019 names the plan file and 1020 passes the convert flag.
    int Merge(const std::vector<std::pair<std::string, std::string>>& plan,
              const char* convert = "0") {
        std::string text = "Id,KeptId\r\n";
        for (const auto& [id, kept] : plan)
            text += id + "," + kept + "\r\n";
        testsupport::WriteFileBytes(InData("SFAddrMergePlan.csv"), text);
        WriteParams(kAddr, 5, Login(), {{1019, "SFAddrMergePlan.csv"}, {1020, convert}});
        return RunHelper(kAddr);
    }

    int Undo(const std::string& resultsPath) {
        // Only the name after the last slash is passed. If there is no slash, rfind returns npos,
        // and npos + 1 wraps to 0, so the whole string is kept.
        WriteParams(kAddr, 3, Login(), {{1018, resultsPath.substr(resultsPath.rfind('/') + 1)}});
        return RunHelper(kAddr);
    }

    std::string Value(const char* section, const char* key) {
        // Reads a section's key from the INI-style error file, such as the Merge or Undelete
        // counts and result paths.
        return IniValue(InData(kAddr.error), section, key);
    }

    // The lines of a results file by Id; its header checked.
    std::map<std::string, Line> Results(const std::string& path) {
        std::map<std::string, Line> lines;
        std::vector<std::vector<std::string>> rows = CsvRows(testsupport::ReadFileBytes(path));
        EXPECT_FALSE(rows.empty()) << path;
        // Without even a header there is nothing to parse, so an empty map comes back after the
        // failure is reported.
        if (rows.empty())
            return lines;
        EXPECT_EQ(rows[0], (std::vector<std::string>{"Id", "Name", "Outcome", "StatusCode",
                                                     "Message", "KeptId", "Filled", "Related"}));
        for (size_t r = 1; r < rows.size(); ++r) {
            // A row of the wrong width is reported and skipped. A later row with the same Id
            // overwrites an earlier one.
            EXPECT_EQ(rows[r].size(), 8u) << path << " line " << r;
            if (rows[r].size() == 8)
                lines[rows[r][0]] = {rows[r][2], rows[r][3], rows[r][4],
                                     rows[r][5], rows[r][6], rows[r][7]};
        }
        return lines;
    }

    std::string m_pending;

    std::string Field(const std::string& table, const std::string& id, const char* column) {
        auto row = Row(table, id);
        auto it = row.find(column);
        // A column that Row does not return comes back as "<no row>", which never equals an id or
        // an empty field.
        return it == row.end() ? "<no row>" : it->second;
    }
};

} // namespace

// Two duplicates merge into C(1). The undo must then restore them and their related rows, but keep
// any change made to the org since the merge.
TEST_F(HelperMerge, RelatedRowsMoveAndBlankFieldsFillAndAnUndoTakesBothBack) {
    Contact(1, "Ann", "Lee", "", "", "", "2024-01-01");
    // This record is newer (March) than C(3) (February), so its blanks are used first: Phone 111
    // and Title Dr. C(3)'s Phone 222 then finds Phone already set, so C(3) fills only Department.
    Contact(2, "Ann", "Lee", "111", "Dr", "", "2024-03-01");    // newer: fills first
    Contact(3, "ann", "lee", "222", "", "Sales", "2024-02-01"); // fills what is left
    Activity("Event", E(1), C(2));
    Activity("Task", T(1), C(3));
    Note(N(1), C(2));
    Activity("Event", E(2), C(1)); // on the kept record already
    // C(1) is left unmarked because it is the record kept.
    Mark({C(2), C(3)});

    ASSERT_EQ(Merge({{C(2), C(1)}, {C(3), C(1)}}), 0) << Errors(kAddr).back();
    const std::string resultsPath = Value("Merge", "Results");
    std::map<std::string, Line> lines = Results(resultsPath);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[C(2)].outcome, "merged");
    EXPECT_EQ(lines[C(2)].kept, C(1));
    EXPECT_EQ(lines[C(2)].filled, "Phone;Title");
    EXPECT_EQ(lines[C(2)].related, "Event.WhoId:" + E(1) + ";Note.ParentId:" + N(1));
    EXPECT_EQ(lines[C(3)].filled, "Department");
    EXPECT_EQ(lines[C(3)].related, "Task.WhoId:" + T(1));
    EXPECT_EQ(Value("Merge", "Marked"), "2");
    EXPECT_EQ(Value("Merge", "Merged"), "2");
    EXPECT_EQ(Value("Merge", "Converted"), "0");
    // Three rows moved: E(1), N(1) and T(1). E(2) already pointed at C(1), so it is not counted.
    EXPECT_EQ(Value("Merge", "Related"), "3");

    // The kept record: blank fields filled, the newest duplicate first, no
    // value overwritten.
    EXPECT_EQ(Field("Contact", C(1), "Phone"), "111");
    EXPECT_EQ(Field("Contact", C(1), "Title"), "Dr");
    EXPECT_EQ(Field("Contact", C(1), "Department"), "Sales");
    EXPECT_EQ(Field("Contact", C(1), "Email"), "c1@example.com");
    EXPECT_EQ(Field("Event", E(1), "WhoId"), C(1));
    EXPECT_EQ(Field("Task", T(1), "WhoId"), C(1));
    EXPECT_EQ(Field("Note", N(1), "ParentId"), C(1));
    EXPECT_EQ(Count("Contact"), 1);
    // Both duplicates go to the recycle bin with MergedIntoId set to the record kept.
    EXPECT_EQ(Count("RecycleBin", "MergedIntoId = '" + C(1) + "'"), 2);

    // The backup: the duplicates with their kept record, the rows that moved
    // with the field that pointed at the duplicate, as they were.
    std::map<std::string, std::map<std::string, std::string>> backup;
    std::vector<std::vector<std::string>> rows =
        CsvRows(testsupport::ReadFileBytes(Value("Merge", "Backup")));
    ASSERT_FALSE(rows.empty());
    for (size_t r = 1; r < rows.size(); ++r) {
        std::map<std::string, std::string> fields;
        for (size_t i = 0; i < rows[r].size() && i < rows[0].size(); ++i)
            fields[rows[0][i]] = rows[r][i];
        backup[fields["Id"]] = fields;
    }
    // The five backup rows are C(2), C(3), E(1), T(1) and N(1).
    ASSERT_EQ(backup.size(), 5u);
    EXPECT_EQ(backup[C(2)]["KeptId"], C(1));
    EXPECT_EQ(backup[C(2)]["Phone"], "111");
    EXPECT_EQ(backup[E(1)]["RelatedField"], "WhoId");
    EXPECT_EQ(backup[E(1)]["WhoId"], C(2));
    EXPECT_EQ(backup[N(1)]["ParentId"], C(2));

    // The master edited since: its edited field stays, a moved row pointed
    // elsewhere since stays too; the rest is taken back.
    Exec("UPDATE Contact SET Title = 'Prof' WHERE Id = '" + C(1) + "'");
    // C(1)'s Title and T(1)'s WhoId change after the merge. The undo must leave those changes as
    // they are and take the rest back: Phone and Department go back to blank.
    Exec("UPDATE Task SET WhoId = NULL WHERE Id = '" + T(1) + "'");
    ASSERT_EQ(Undo(resultsPath), 0);
    EXPECT_EQ(Value("Undelete", "Restored"), "2");
    EXPECT_EQ(Count("Contact"), 3);
    EXPECT_EQ(Field("Contact", C(2), "Phone"), "111");
    EXPECT_EQ(Field("Contact", C(1), "Phone"), "");
    EXPECT_EQ(Field("Contact", C(1), "Department"), "");
    EXPECT_EQ(Field("Contact", C(1), "Title"), "Prof");
    EXPECT_EQ(Field("Event", E(1), "WhoId"), C(2));
    EXPECT_EQ(Field("Note", N(1), "ParentId"), C(2));
    EXPECT_EQ(Field("Task", T(1), "WhoId"), "");
    EXPECT_EQ(Field("Event", E(2), "WhoId"), C(1));
    std::map<std::string, Line> restored = Results(Value("Undelete", "Results"));
    EXPECT_EQ(restored[C(2)].outcome, "restored");
    EXPECT_EQ(restored[C(2)].filled, "Phone");
    // The restore message names the Title that was left as edited.
    EXPECT_NE(restored[C(2)].message.find("Title"), std::string::npos) << restored[C(2)].message;
    EXPECT_EQ(restored[C(3)].related, "");
    EXPECT_NE(restored[C(3)].message.find("Task " + T(1)), std::string::npos)
        << restored[C(3)].message;
    // The repeated undo below must add no error entries to these two.
    EXPECT_EQ(Errors(kAddr).size(), 2u);

    // Asked again, nothing changes, and what was taken back is not called
    // changed since.
    const std::vector<long long> counts = AllCounts();
    ASSERT_EQ(Undo(resultsPath), 0);
    EXPECT_EQ(AllCounts(), counts);
    EXPECT_EQ(Errors(kAddr).size(), 2u);
    EXPECT_EQ(Field("Event", E(1), "WhoId"), C(2));
    EXPECT_EQ(Results(Value("Undelete", "Results"))[C(2)].outcome, "already restored");
}

TEST_F(HelperMerge, RecordsThatCannotMergeAreRefusedOneByOneAmongOthers) {
    Account(1, "Acme");
    for (int n = 1; n <= 14; ++n)
        if (n != 11)
            Contact(n, "P" + std::to_string(n), "Lee", n == 13 ? "555" : "");
    Lead(1, "Lee");
    Activity("Task", T(1), C(12));
    // C(6) is planned but not marked, and C(5) is marked but not planned. C(11) was never created,
    // so C(10)'s kept record cannot be found.
    Mark({C(2), C(4), L(1), C(5), C(7), C(8), C(9), C(10), C(12), C(13)});
    ASSERT_EQ(Merge({{C(2), C(1)},
                     {C(4), A(1)},
                     {L(1), C(1)},
                     {C(6), C(1)},
                     {C(7), C(7)},
                     {C(8), C(9)},
                     {C(9), C(8)},
                     {C(10), C(11)},
                     {C(12), C(13)},
                     {C(13), C(14)}}),
              0);
    std::map<std::string, Line> lines = Results(Value("Merge", "Results"));
    struct Case {
        std::string id;
        const char* outcome;
        const char* code;
        std::string kept;
    } cases[] = {
        {C(2), "merged", "", C(1)},
        {C(4), "not merged", "OBJECT_MISMATCH", A(1)},
        {L(1), "not merged", "CONVERSION_NOT_ALLOWED", C(1)},
        {C(5), "not merged", "NOT_IN_PLAN", ""},
        {C(6), "not merged", "NOT_MARKED", C(1)},
        {C(7), "not merged", "SELF_MERGE", ""},
        {C(8), "not merged", "CIRCULAR_PLAN", C(9)},
        {C(9), "not merged", "CIRCULAR_PLAN", C(8)},
        {C(10), "not merged", "KEPT_NOT_FOUND", C(11)},
        // Kept by a record that is merged itself: into the one that stays.
        {C(12), "merged", "", C(14)},
        {C(13), "merged", "", C(14)},
    };
    // Every marked or planned record gets a line, including the refusals.
    EXPECT_EQ(lines.size(), std::size(cases));
    for (const Case& c : cases) {
        const Line& l = lines[c.id];
        EXPECT_EQ(l.outcome, c.outcome) << c.id << ": " << l.message;
        EXPECT_EQ(l.code, c.code) << c.id;
        EXPECT_EQ(l.kept, c.kept) << c.id;
        const bool live =
            Count("Contact", "Id = '" + c.id + "'") + Count("Lead", "Id = '" + c.id + "'") > 0;
        EXPECT_EQ(live, std::string(c.outcome) != "merged") << c.id;
    }
    // The chain's related row and filled field end on the record that stays.
    EXPECT_EQ(Field("Task", T(1), "WhoId"), C(14));
    EXPECT_EQ(Field("Contact", C(14), "Phone"), "555");
    // Three records merged: C(2), C(12) and C(13). The other eight of the eleven lines are
    // refusals, which gives the eight error entries checked below.
    EXPECT_EQ(Value("Merge", "Merged"), "3");
    EXPECT_EQ(Value("Merge", "Marked"), std::to_string(std::size(cases)));
    // Every refusal is an error entry too.
    EXPECT_EQ(Errors(kAddr).size(), 8u);
}

TEST_F(HelperMerge, ALeadIsConvertedIntoItsContactOnlyWhenAllowed) {
    struct Case {
        const char* convert;
        const char* outcome;
    } cases[] = {{"0", "not merged"}, {"1", "converted"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.convert);
        // Each case starts over from empty tables, so the second case is not affected by the
        // first.
        Exec("DELETE FROM Contact; DELETE FROM Lead; DELETE FROM Account; DELETE FROM Task; "
             "DELETE FROM Note");
        Account(1, "Acme");
        Contact(1, "Ann", "Lee", "111", "", "", "2024-01-01", A(1));
        Lead(1, "Lee", "Buyer");
        Activity("Task", T(1), L(1));
        Note(N(1), L(1));
        Mark({L(1)});
        ASSERT_EQ(Merge({{L(1), C(1)}}, c.convert), 0);
        const std::string resultsPath = Value("Merge", "Results");
        Line line = Results(resultsPath)[L(1)];
        EXPECT_EQ(line.outcome, c.outcome) << line.message;
        const bool converted = std::string(c.convert) == "1";
        // A converted lead stays, marked converted into the contact and its account.
        EXPECT_EQ(Field("Lead", L(1), "IsConverted"), converted ? "1" : "0");
        // The converted account is the contact's AccountId, A(1).
        EXPECT_EQ(Field("Lead", L(1), "ConvertedContactId"), converted ? C(1) : "");
        EXPECT_EQ(Field("Lead", L(1), "ConvertedAccountId"), converted ? A(1) : "");
        EXPECT_EQ(Field("Task", T(1), "WhoId"), converted ? C(1) : L(1));
        EXPECT_EQ(Field("Note", N(1), "ParentId"), converted ? C(1) : L(1));
        // The lead's Title "Buyer" fills the contact's blank Title, but only when converting.
        EXPECT_EQ(Field("Contact", C(1), "Title"), converted ? "Buyer" : "");
        EXPECT_EQ(Value("Merge", "Converted"), converted ? "1" : "0");
        // The next load no longer lists a converted lead: it lives on as its contact.
        ASSERT_EQ(Load(kAddr), 0);
        bool listed = false;
        for (const SFAddrRec& rec : ReadData<SFAddrRec>(kAddr))
            listed = listed || rec.Id() == L(1);
        EXPECT_EQ(listed, !converted);
        // An unconverted lead has nothing to undo, so the case ends here.
        if (!converted)
            continue;
        EXPECT_EQ(line.filled, "Title");
        // A conversion is not taken back, and says so.
        ASSERT_EQ(Undo(resultsPath), 0);
        // The undo refuses the conversion, and the task stays on the contact.
        Line back = Results(Value("Undelete", "Results"))[L(1)];
        EXPECT_EQ(back.outcome, "not restored");
        EXPECT_EQ(back.code, "CANNOT_UNDO_CONVERSION");
        EXPECT_EQ(Field("Task", T(1), "WhoId"), C(1));
    }
}

TEST_F(HelperMerge, HundredsOfMergesMoveEveryRelatedRowAndComeBack) {
    const int kKept = 50, kDups = 250;
    for (int k = 1; k <= kKept; ++k)
        Contact(k, "K", "Kept" + std::to_string(k));
    std::set<std::string> marked;
    std::vector<std::pair<std::string, std::string>> plan;
    // Duplicate d has id 1000 + d and is kept by C(1 + d % 50). For example, d = 37 is kept by
    // C(38) and d = 74 by C(25).
    for (int d = 0; d < kDups; ++d) {
        const int n = 1000 + d;
        Contact(n, "D", "Dup" + std::to_string(n), "", "", "", "2024-01-01");
        Activity("Event", E(n), C(n));
        marked.insert(C(n));
        plan.emplace_back(C(n), C(1 + d % kKept));
    }
    Mark(marked);
    ASSERT_EQ(Merge(plan), 0);
    EXPECT_EQ(Value("Merge", "Merged"), std::to_string(kDups));
    EXPECT_EQ(Value("Merge", "Related"), std::to_string(kDups));
    EXPECT_EQ(Count("Contact"), kKept);
    // Every 37th duplicate is sampled: d = 0, 37, ..., 222, seven checks in all.
    for (int d = 0; d < kDups; d += 37)
        EXPECT_EQ(Field("Event", E(1000 + d), "WhoId"), C(1 + d % kKept));

    ASSERT_EQ(Undo(Value("Merge", "Results")), 0);
    EXPECT_EQ(Value("Undelete", "Restored"), std::to_string(kDups));
    EXPECT_EQ(Count("Contact"), kKept + kDups);
    // After the undo, every event points at its own duplicate again.
    for (int d = 0; d < kDups; ++d)
        ASSERT_EQ(Field("Event", E(1000 + d), "WhoId"), C(1000 + d)) << d;
}

TEST_F(HelperMerge, APlanThatCannotBeReadMergesNothing) {
    Contact(1, "Ann", "Lee");
    Contact(2, "Ann", "Lee");
    Mark({C(2)});
    struct Case {
        const char* name;
        const char* plan; // null: no plan file
        const char* expected;
    } cases[] = {
        {"no plan", nullptr, "cannot be read"},
        {"another header", "Id,Kept\n", "is not a merge plan"},
        {"a line of one cell", "Id,KeptId\nabc\n", "Line 2 of the merge plan"},
    };
    for (const Case& c : cases) {
        // The plan file is removed each case, so no earlier plan remains; if the file is missing,
        // the failed remove is ignored.
        std::remove(InData("SFAddrMergePlan.csv").c_str());
        if (c.plan)
            testsupport::WriteFileBytes(InData("SFAddrMergePlan.csv"), c.plan);
        WriteParams(kAddr, 5, Login(), {{1019, "SFAddrMergePlan.csv"}});
        // Every case must exit with 5, leave exactly one error entry, and leave both contacts in
        // place.
        EXPECT_EQ(RunHelper(kAddr), 5) << c.name;
        const std::vector<std::string> errors = Errors(kAddr);
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_NE(errors[0].find(c.expected), std::string::npos) << c.name << ": " << errors[0];
        EXPECT_EQ(Count("Contact"), 2) << c.name;
    }
}

TEST_F(HelperMerge, ADeleteTakesActivitiesAndNotesAlongAndAnUndoBringsThemBack) {
    Account(1, "Acme");
    Contact(1, "Ann", "Lee");
    Lead(1, "Lee");
    Activity("Event", E(1), C(1));
    Activity("Task", T(1), C(1));
    Note(N(1), C(1));
    Activity("Task", T(2), L(1));
    Activity("Event", E(2), "", A(1));
    Note(N(2), A(1));
    Activity("Event", E(3), C(2)); // on another contact: stays
    Mark({C(1), L(1), A(1)});
    // Submit treats the marked records as deletes.
    ASSERT_EQ(Submit(kAddr), 0);
    const std::string resultsPath = Value("Submit", "Results");
    std::map<std::string, Line> lines = Results(resultsPath);
    EXPECT_EQ(lines[C(1)].related,
              "Event.WhoId:" + E(1) + ";Task.WhoId:" + T(1) + ";Note.ParentId:" + N(1));
    EXPECT_EQ(lines[L(1)].related, "Task.WhoId:" + T(2));
    EXPECT_EQ(lines[A(1)].related, "Event.WhatId:" + E(2) + ";Note.ParentId:" + N(2));
    EXPECT_EQ(Value("Submit", "Deleted"), "3");
    // The six rows taken along are E(1), T(1) and N(1) for the contact, T(2) for the lead, and
    // E(2) and N(2) for the account. E(3) stays, so one event is left.
    EXPECT_EQ(Value("Submit", "DeletedAlong"), "6");
    EXPECT_EQ(Count("Event"), 1);
    EXPECT_EQ(Count("Task") + Count("Note"), 0);
    // The three rows deleted with C(1) record it as DeletedWithId.
    EXPECT_EQ(Count("RecycleBin", "DeletedWithId = '" + C(1) + "'"), 3);
    const Backup backup = ReadBackup(InData(kAddr.error));
    // Nine backup rows: the three deleted records plus the six rows taken along.
    EXPECT_EQ(backup.byId.size(), 9u);
    EXPECT_EQ(backup.byId.at(T(2)).at("DeletedWithId"), L(1));
    EXPECT_EQ(backup.byId.at(T(2)).at("RelatedField"), "WhoId");

    ASSERT_EQ(Undo(resultsPath), 0);
    EXPECT_EQ(Value("Undelete", "Restored"), "3");
    EXPECT_EQ(Count("Event"), 3);
    EXPECT_EQ(Count("Task"), 2);
    EXPECT_EQ(Count("Note"), 2);
    EXPECT_EQ(Count("RecycleBin"), 0);
    // The undo reports the same related rows that the delete took.
    EXPECT_EQ(Results(Value("Undelete", "Results"))[C(1)].related, lines[C(1)].related);
}

TEST_F(HelperMerge, PersonAccountsMergeAsAccountsTheirOwnContactsWithThem) {
    for (int n = 1; n <= 2; ++n) {
        Add("INSERT INTO Account (Id, Name, FirstName, LastName, PersonEmail, IsPersonAccount, "
            "CreatedDate, LastModifiedDate) VALUES (" +
            Sql(A(n)) + ", 'Ann Lee', 'Ann', 'Lee', " + Sql(n == 2 ? "ann@example.com" : "") +
            ", 1, '2023-01-01T00:00:00.000+0000', '2023-01-01T00:00:00.000+0000')");
        Contact(n, "Ann", "Lee", "", "", "", "2024-01-01", A(n));
        // Contact() inserts IsPersonAccount 0, so the flag is set afterwards to make C(n) the
        // person contact of A(n).
        Add("UPDATE Contact SET IsPersonAccount = 1 WHERE Id = " + Sql(C(n)));
    }
    Account(3, "Lee Ltd"); // a business account
    Activity("Event", E(1), C(2), A(2));
    Mark({A(2), A(3)});
    ASSERT_EQ(Merge({{A(2), A(1)}, {A(3), A(1)}}), 0);
    std::map<std::string, Line> lines = Results(Value("Merge", "Results"));
    EXPECT_EQ(lines[A(3)].code, "PERSON_ACCOUNT_MISMATCH");
    EXPECT_EQ(lines[A(2)].outcome, "merged") << lines[A(2)].message;
    EXPECT_EQ(lines[A(2)].filled, "PersonEmail");
    // The kept account keeps its one person contact; the duplicate's went
    // with it, and what pointed at either now points at the kept ones.
    EXPECT_EQ(Count("Contact", "AccountId = '" + A(1) + "'"), 1);
    // C(2) left together with A(2), so only C(1) remains.
    EXPECT_EQ(Count("Contact"), 1);
    EXPECT_EQ(Field("Event", E(1), "WhoId"), C(1));
    EXPECT_EQ(Field("Event", E(1), "WhatId"), A(1));
    EXPECT_NE(lines[A(2)].related.find("Contact.AccountId:" + C(2)), std::string::npos)
        << lines[A(2)].related;

    ASSERT_EQ(Undo(Value("Merge", "Results")), 0);
    EXPECT_EQ(Errors(kAddr).size(), 0u) << Errors(kAddr).back();
    EXPECT_EQ(Field("Contact", C(2), "AccountId"), A(2));
    EXPECT_EQ(Field("Event", E(1), "WhoId"), C(2));
    EXPECT_EQ(Field("Event", E(1), "WhatId"), A(2));
    // The undo empties the PersonEmail the merge filled.
    EXPECT_EQ(Field("Account", A(1), "PersonEmail"), "");
}

TEST_F(HelperMerge, AStopRollsBackTheGroupAtHandAndTheResultsTellWhatStands) {
    const int kGroups = 8;
    std::set<std::string> marked;
    std::vector<std::pair<std::string, std::string>> plan;
    for (int k = 1; k <= kGroups; ++k) {
        Contact(k, "K", "Kept" + std::to_string(k));
        Contact(10 + k, "D", "Dup" + std::to_string(k));
        Activity("Event", E(10 + k), C(10 + k));
        marked.insert(C(10 + k));
        plan.emplace_back(C(10 + k), C(k));
    }
    Mark(marked);
    // A pause after every group keeps the run going long enough to stop it
    // once the first groups are committed.
    ConfigureOrg(OrgPath(), "RecordDelayMs=400\n");
    // This plan uses LF line ends, unlike the CRLF that Merge writes.
    std::string text = "Id,KeptId\n";
    for (const auto& [id, kept] : plan)
        text += id + "," + kept + "\n";
    testsupport::WriteFileBytes(InData("SFAddrMergePlan.csv"), text);
    WriteParams(kAddr, 5, Login(), {{1019, "SFAddrMergePlan.csv"}});
    pid_t pid = -1;
    ASSERT_EQ(RunProgram(kAddr.helper, {InData(kAddr.param)}, &pid), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string merged = Value("Merge", "Merged");
        if (merged != "<none>" && merged != "0")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(RequestStop(InData(kAddr.state)));
    EXPECT_EQ(WaitExit(pid), 6);
    // The final error starts with "Stopped on request; " and goes on with more text.
    EXPECT_EQ(Errors(kAddr).back().rfind("Stopped on request; ", 0), 0u) << Errors(kAddr).back();

    // Every line says what the org holds: a merged duplicate is in the bin
    // with its event on the kept record, any other is untouched.
    std::map<std::string, Line> lines = Results(Value("Merge", "Results"));
    int merged = 0;
    for (int k = 1; k <= kGroups; ++k) {
        const Line& l = lines[C(10 + k)];
        const bool done = l.outcome == "merged";
        merged += done;
        EXPECT_EQ(l.outcome, done ? "merged" : "not merged");
        // A merged duplicate is gone and its event now points at the kept record. Any other
        // duplicate keeps both.
        EXPECT_EQ(Count("Contact", "Id = '" + C(10 + k) + "'"), done ? 0 : 1) << k;
        EXPECT_EQ(Field("Event", E(10 + k), "WhoId"), done ? C(k) : C(10 + k)) << k;
    }
    // The stop must land partway: some groups merged and some not.
    EXPECT_GT(merged, 0);
    EXPECT_LT(merged, kGroups);
    EXPECT_EQ(Value("Merge", "Merged"), std::to_string(merged));
}

TEST_F(HelperMerge, AnAccountMergeNeverPointsTheKeptAccountAtItselfOrAtAMergedOne) {
    Account(1, "Acme");
    Account(2, "ACME");
    Account(3, "acme");
    Account(4, "Acme Holding");
    // A blank ParentId of the kept account is filled only from a parent that stays.
    Add("UPDATE Account SET ParentId = " + Sql(A(1)) + " WHERE Id = " + Sql(A(2)));
    Add("UPDATE Account SET ParentId = " + Sql(A(2)) +
        ", Website = 'acme.example' WHERE Id = " + Sql(A(3)));
    Contact(1, "Ann", "Lee", "", "", "", "2024-01-01", A(3));
    Mark({A(2), A(3)});
    // A(1)'s blank ParentId could come from A(2), whose parent is A(1) itself, or from A(3), whose
    // parent is A(2), which is merged. Neither may be used, so it stays blank, while A(3)'s
    // Website fills A(1)'s.
    ASSERT_EQ(Merge({{A(2), A(1)}, {A(3), A(1)}}), 0);
    EXPECT_EQ(Field("Account", A(1), "ParentId"), "");
    EXPECT_EQ(Field("Account", A(1), "Website"), "acme.example");
    EXPECT_EQ(Field("Contact", C(1), "AccountId"), A(1));

    // A parent set after the merge is a later change, so the undo keeps it and reports no error.
    Exec("UPDATE Account SET ParentId = " + Sql(A(4)) + " WHERE Id = " + Sql(A(1)));
    ASSERT_EQ(Undo(Value("Merge", "Results")), 0);
    EXPECT_EQ(Field("Contact", C(1), "AccountId"), A(3));
    EXPECT_EQ(Field("Account", A(3), "ParentId"), A(2)); // one duplicate pointed at another
    EXPECT_EQ(Field("Account", A(1), "ParentId"), A(4));
    EXPECT_EQ(Errors(kAddr).size(), 0u) << Errors(kAddr).back();
    // The Website filled by the merge is emptied again.
    EXPECT_EQ(Field("Account", A(1), "Website"), "");
}

TEST_F(HelperMerge, ABackupThatCannotBeWrittenMergesNothing) {
    Contact(1, "Ann", "Lee");
    Contact(2, "Ann", "Lee", "111");
    Activity("Event", E(1), C(2));
    Mark({C(2)});
    // A file named Backups stands where the backup folder would go, so the backup cannot be
    // written.
    testsupport::WriteFileBytes(InData("Backups"), "not a folder");
    const std::vector<long long> before = AllCounts();
    // The run exits with 8, and the org must be unchanged: the same counts, the event still on
    // C(2), and C(1)'s Phone still blank.
    EXPECT_EQ(Merge({{C(2), C(1)}}), 8);
    EXPECT_EQ(AllCounts(), before);
    EXPECT_EQ(Field("Event", E(1), "WhoId"), C(2));
    EXPECT_EQ(Field("Contact", C(1), "Phone"), "");
    EXPECT_EQ(
        Errors(kAddr).back().rfind("The backup of the records to merge could not be written", 0),
        0u)
        << Errors(kAddr).back();
    // A results file is still written, and it marks the duplicate as not merged.
    EXPECT_EQ(Results(Value("Merge", "Results"))[C(2)].outcome, "not merged");
}
