// The real helper program merging through the stand-in of the CRM's API: the
// related records move to the record kept and its blank fields are filled from
// the duplicates (newest first), a lead is converted into its contact, the org's
// refusal of one request leaves the others, a lost answer makes its records
// unknown; taking the merge back puts the related records and the fields back
// where the merge left them; a delete names what salesforce deletes along.
#include "BackupUndoSupport.h"
#include "SfHelperSupport.h"

using namespace sfhelpere2e;

namespace {

void Set(Record& r, const std::string& field, const std::string& json) {
    for (auto& [name, value] : r)
        if (name == field) {
            value = json;
            return;
        }
    r.push_back({field, json});
}

Record With(Record r, std::initializer_list<std::pair<std::string, std::string>> fields) {
    for (const auto& [field, json] : fields)
        Set(r, field, json);
    return r;
}

// K1 is kept for D1, D2, D3 (newest first) and lead L1; K2 for D4. The
// duplicates' events, task, note and case point at them.
const std::string kA1 = Id("001", 1), kK1 = Id("003", 1), kK2 = Id("003", 2), kD3 = Id("003", 5),
                  kD2 = Id("003", 6), kD1 = Id("003", 7), kD4 = Id("003", 8), kL1 = Id("00Q", 1),
                  kE1 = Id("00U", 1), kE2 = Id("00U", 2), kE3 = Id("00U", 3), kT1 = Id("00T", 1),
                  kN1 = Id("002", 1), kC1 = Id("500", 1);

standin::Org MergeOrg() {
    standin::Org org;
    org.objects["Account"] = {Account(1, "Alpha Ltd", "Oslo")};
    org.objects["Contact"] = {
        With(Contact(1, "Ann", "Lee", "ann@a.example", kA1),
             {{"Title", "null"}, {"Phone", "null"}, {"ReportsToId", "null"}}),
        With(Contact(2, "Bo", "Berg", "bo@b.example"), {{"Title", "null"}, {"Phone", "null"}}),
        With(Contact(5, "Ann", "Lee", "ann@a.example"),
             {{"Title", Quote("CFO")}, {"Phone", Quote("+1 333")}}),
        With(Contact(6, "Ann", "Lee", "ANN@a.example"),
             {{"Title", Quote("CTO")}, {"Phone", Quote("+1 555")}}),
        // D1 reports to the record kept: never filled in as its own manager.
        With(Contact(7, "Ann", "Lee", "ann@a.example"),
             {{"Title", Quote("CEO")}, {"Phone", "null"}, {"ReportsToId", Quote(kK1)}}),
        With(Contact(8, "Bo", "Berg", "BO@b.example"), {{"Title", "null"}, {"Phone", "null"}})};
    org.objects["Lead"] = {
        With(Lead(1, "Lee", "Acme"),
             {{"FirstName", Quote("Ann")}, {"Phone", Quote("+1 777")}, {"IsConverted", "false"}})};
    org.objects["Event"] = {With(Event(1, "Lunch", "2024-07-01T08:30:00.000+0000"),
                                 {{"WhoId", Quote(kD1)}, {"WhatId", "null"}}),
                            With(Event(2, "Call", "2024-07-02T08:30:00.000+0000"),
                                 {{"WhoId", Quote(kD2)}, {"WhatId", "null"}}),
                            With(Event(3, "Visit", "2024-07-03T08:30:00.000+0000"),
                                 {{"WhoId", Quote(kL1)}, {"WhatId", "null"}})};
    org.objects["Task"] = {With(Task(1, "Mail"), {{"WhoId", Quote(kD3)}, {"WhatId", Quote(kA1)}})};
    org.objects["Note"] = {With(Note(1, "Met at the fair"), {{"ParentId", Quote(kD1)}})};
    org.objects["Case"] = {{{"Id", Quote(kC1)}, {"ContactId", Quote(kD2)}, {"AccountId", "null"}}};
    return org;
}

class SfMergeTest : public SfHelperTest {
protected:
    // Marks the records of plan (duplicate, kept) and writes the plan beside
    // the data file.
    void Plan(const std::vector<std::pair<std::string, std::string>>& plan) {
        std::set<std::string> ids;
        std::string text = std::string(kMergePlanHeader) + "\r\n";
        for (const auto& [dup, kept] : plan) {
            ids.insert(dup);
            text += dup + "," + kept + "\r\n";
        }
        MarkAndWrite<SFAddrRec>(kAddr, ids);
        testsupport::WriteFileBytes(InData(kMergePlanFile), text);
    }

    int SfMerge(bool convert = true) {
        std::vector<ExtraTag> tags = Connection();
        tags.push_back({kTagMergePlan, kMergePlanFile});
        tags.push_back({kTagConvertLeads, convert ? "1" : "0"});
        WriteParams(kAddr, kRequestMerge, m_login, tags);
        return RunHelper(kAddr);
    }

    int SfUndo(const std::string& resultsPath) {
        std::vector<ExtraTag> tags = Connection();
        tags.push_back({kTagUndoResults, resultsPath.substr(resultsPath.rfind('/') + 1)});
        WriteParams(kAddr, kRequestUndelete, m_login, tags);
        return RunHelper(kAddr);
    }

    std::string Value(const char* section, const char* key) {
        return IniValue(InData(kAddr.error), section, key);
    }

    // The results file's lines by Id: the cells after the Id.
    std::map<std::string, std::vector<std::string>> Lines(const std::string& path) {
        std::map<std::string, std::vector<std::string>> out;
        std::vector<std::vector<std::string>> rows = CsvRows(testsupport::ReadFileBytes(path));
        EXPECT_FALSE(rows.empty());
        if (rows.empty())
            return out;
        EXPECT_EQ(rows[0].size(), 8u);
        for (size_t r = 1; r < rows.size(); ++r)
            out[rows[r][0]] = std::vector<std::string>(rows[r].begin() + 1, rows[r].end());
        return out;
    }

    std::string Field(const std::string& id, const char* field) {
        return m_server->Field(id, field);
    }
};

} // namespace

TEST_F(SfMergeTest, RelatedRecordsMoveBlankFieldsFillAndTheUndoPutsThemBack) {
    Start(MergeOrg());
    // D3 is refused by the org in the middle of the call (a validation rule).
    m_server->Control(R"({"faults": [{"kind": "merge_error", "ids": [")" + kD3 +
                      R"("], "statusCode": "FIELD_CUSTOM_VALIDATION_EXCEPTION",
                      "message": "Title may not change"}]})");
    ASSERT_EQ(SfLoad(kAddr), 0);
    Plan({{kD1, kK1}, {kD2, kK1}, {kD3, kK1}, {kD4, kK2}, {kL1, kK1}});
    ASSERT_EQ(SfMerge(), 0) << Errors(kAddr)[0];

    const std::string results = Value("Merge", "Results");
    std::map<std::string, std::vector<std::string>> lines = Lines(results);
    using Cells = std::vector<std::string>;
    EXPECT_EQ(lines[kD1], (Cells{"Ann Lee", "merged", "", "", kK1, "Title",
                                 "Event.WhoId:" + kE1 + ";Note.ParentId:" + kN1}));
    EXPECT_EQ(lines[kD2], (Cells{"Ann Lee", "merged", "", "", kK1, "Phone",
                                 "Event.WhoId:" + kE2 + ";Case.ContactId:" + kC1}));
    EXPECT_EQ(lines[kD3], (Cells{"Ann Lee", "not merged", "FIELD_CUSTOM_VALIDATION_EXCEPTION",
                                 "Title may not change", kK1, "", ""}));
    EXPECT_EQ(lines[kD4], (Cells{"Bo Berg", "merged", "", "", kK2, "", ""}));
    EXPECT_EQ(lines[kL1].at(1), "converted");
    EXPECT_EQ(lines[kL1].at(6), "Event.WhoId:" + kE3);
    EXPECT_EQ(Value("Merge", "Marked"), "5");
    EXPECT_EQ(Value("Merge", "Merged"), "4");
    EXPECT_EQ(Value("Merge", "Converted"), "1");
    EXPECT_EQ(Value("Merge", "Related"), "5");
    EXPECT_EQ(Errors(kAddr),
              std::vector<std::string>{
                  kD3 + ": FIELD_CUSTOM_VALIDATION_EXCEPTION: Title may not change"});

    // The newest duplicate's title, the phone of the next; the related records
    // hang on the record kept, the refused duplicate's task stays.
    EXPECT_EQ(Field(kK1, "Title"), "\"CEO\"");
    EXPECT_EQ(Field(kK1, "Phone"), "\"+1 555\"");
    EXPECT_EQ(Field(kK1, "ReportsToId"), "null");
    for (const std::string& id : {kE1, kE2, kE3})
        EXPECT_EQ(Field(id, "WhoId"), Quote(kK1)) << id;
    EXPECT_EQ(Field(kN1, "ParentId"), Quote(kK1));
    EXPECT_EQ(Field(kC1, "ContactId"), Quote(kK1));
    EXPECT_EQ(Field(kT1, "WhoId"), Quote(kD3));
    EXPECT_EQ(Field(kL1, "IsConverted"), "true");
    // One merge call of three requests (K1 twice, K2 once), one conversion.
    EXPECT_EQ(m_server->CountRequests({"\"soap\":\"merge\""}), 1u);
    EXPECT_EQ(m_server->CountRequests({"\"soap\":\"convertLead\""}), 1u);

    // The backup holds every duplicate and the related records with the
    // field that pointed at their duplicate.
    const Backup backup = ReadBackup(InData(kAddr.error), "Merge");
    for (const std::string& id : {kD1, kD2, kD3, kD4, kL1})
        EXPECT_EQ(backup.byId.count(id), 1u) << id;
    EXPECT_EQ(backup.byId.at(kD1).at("Title"), "CEO");
    EXPECT_EQ(backup.byId.at(kE1).at("WhoId"), kD1);
    EXPECT_EQ(backup.byId.at(kE1).at("Object"), "Event");
    EXPECT_EQ(backup.byId.at(kC1).at("ContactId"), kD2);
    EXPECT_EQ(backup.byId.at(kT1).at("WhoId"), kD3);
    EXPECT_EQ(backup.byId.at(kT1).at("RelatedField"), "WhoId");
    EXPECT_EQ(backup.byId.at(kD4).at("KeptId"), kK2);
    EXPECT_EQ(backup.byId.count(kK1), 0u);

    // The next load leaves the merged duplicates and the converted lead out.
    ASSERT_EQ(SfLoad(kAddr), 0);
    std::set<std::string> loaded;
    for (const SFAddrRec& r : ReadData<SFAddrRec>(kAddr))
        loaded.insert(r.Id());
    EXPECT_EQ(loaded, (std::set<std::string>{kK1, kK2, kD3, kA1}));

    // The phone of the record kept is edited after the merge: the undo keeps
    // the new phone and says so; the title still holds what the merge wrote.
    m_server->Control(R"({"modify": {")" + kK1 + R"(": {"Phone": "+1 999"}}})");
    ASSERT_EQ(SfUndo(results), 0) << Errors(kAddr)[0];
    for (const std::string& id : {kD1, kD2, kD4})
        EXPECT_EQ(Field(id, "IsDeleted"), "false") << id;
    EXPECT_EQ(Field(kE1, "WhoId"), Quote(kD1));
    EXPECT_EQ(Field(kN1, "ParentId"), Quote(kD1));
    EXPECT_EQ(Field(kE2, "WhoId"), Quote(kD2));
    EXPECT_EQ(Field(kC1, "ContactId"), Quote(kD2));
    EXPECT_EQ(Field(kE3, "WhoId"), Quote(kK1)) << "a conversion stays";
    EXPECT_EQ(Field(kK1, "Title"), "null");
    EXPECT_EQ(Field(kK1, "Phone"), "\"+1 999\"");
    std::map<std::string, std::vector<std::string>> undone = Lines(Value("Undelete", "Results"));
    EXPECT_EQ(undone[kD1].at(1), "restored");
    EXPECT_EQ(undone[kD1].at(4), kK1);
    EXPECT_EQ(undone[kD1].at(5), "Title");
    EXPECT_EQ(undone[kD1].at(6), "Event.WhoId:" + kE1 + ";Note.ParentId:" + kN1);
    EXPECT_EQ(undone[kD2].at(5), "");
    EXPECT_EQ(undone[kL1].at(1), "not restored");
    EXPECT_EQ(undone.count(kD3), 0u);
    const std::vector<std::string> errors = Errors(kAddr);
    auto has = [&](const std::string& part) {
        return std::any_of(errors.begin(), errors.end(),
                           [&](const std::string& e) { return e.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has("Phone")) << testing::PrintToString(errors);
    EXPECT_TRUE(has("cannot be taken back")) << testing::PrintToString(errors);
}

// 250 records kept, each with one duplicate: two calls of merge(); a lost
// answer on the first makes its records unknown, not merged twice.
TEST_F(SfMergeTest, MoreThan200MergesGoInCallsOf200AndALostAnswerIsUnknown) {
    standin::Org org;
    org.objects["Account"] = {};
    org.objects["Lead"] = {};
    std::vector<std::pair<std::string, std::string>> plan;
    for (int n = 1; n <= 250; ++n) {
        org.objects["Contact"].push_back(Contact(n, "Kept", std::to_string(n), "k@x.example"));
        org.objects["Contact"].push_back(
            Contact(1000 + n, "Dup", std::to_string(n), "d@x.example"));
        plan.push_back({Id("003", 1000 + n), Id("003", n)});
    }
    Start(org, 2000);
    ASSERT_EQ(SfLoad(kAddr), 0);
    Plan(plan);
    // The answer to the first merge call comes after the helper stopped
    // waiting; the call goes out again.
    m_server->Control(
        R"({"faults": [{"kind": "slow", "path": "/services/Soap/", "skip": 1, "seconds": 4}]})");
    ASSERT_EQ(SfMerge(), 0) << Errors(kAddr)[0];
    EXPECT_EQ(m_server->CountRequests({"\"soap\":\"merge\""}), 3u);
    std::map<std::string, std::vector<std::string>> lines = Lines(Value("Merge", "Results"));
    size_t unknown = 0, merged = 0;
    for (const auto& [id, cells] : lines) {
        unknown += cells.at(1) == "unknown";
        merged += cells.at(1) == "merged";
    }
    EXPECT_EQ(unknown, 200u);
    EXPECT_EQ(merged, 50u);
    EXPECT_EQ(m_server->Deleted().size(), 250u);
}

TEST_F(SfMergeTest, ADeleteNamesAndBacksUpWhatSalesforceDeletesAlong) {
    standin::Org org = MergeOrg();
    Start(org);
    ASSERT_EQ(SfLoad(kAddr), 0);
    // D1 takes its event and note along; D2 has a case, which keeps it.
    MarkAndWrite<SFAddrRec>(kAddr, {kD1, kD2});
    ASSERT_EQ(SfSubmit(kAddr), 0) << Errors(kAddr)[0];
    std::map<std::string, std::vector<std::string>> lines = Lines(SubmitValue(kAddr, "Results"));
    EXPECT_EQ(lines[kD1].at(1), "deleted");
    EXPECT_EQ(lines[kD1].at(6), "Event.WhoId:" + kE1 + ";Note.ParentId:" + kN1);
    EXPECT_EQ(lines[kD2].at(1), "not deleted");
    EXPECT_EQ(lines[kD2].at(2), "DELETE_FAILED");
    EXPECT_EQ(lines[kD2].at(6), "");
    EXPECT_EQ(SubmitValue(kAddr, "DeletedAlong"), "2");
    EXPECT_EQ(m_server->Deleted(true), (std::set<std::string>{kD1, kE1, kN1}));
    const Backup backup = ReadBackup(InData(kAddr.error));
    EXPECT_EQ(backup.byId.at(kE1).at("Subject"), "Lunch");
    EXPECT_EQ(backup.byId.at(kE1).at("WhoId"), kD1);
    EXPECT_EQ(backup.byId.at(kN1).at("Title"), "Met at the fair");
    EXPECT_EQ(backup.byId.at(kN1).at("DeletedWithId"), kD1);
    EXPECT_EQ(backup.byId.at(kN1).at("RelatedField"), "ParentId");
    // The refused contact's event is in the backup too: it was read before
    // the org refused the delete.
    EXPECT_EQ(backup.byId.at(kE2).at("WhoId"), kD2);
}

// An answer whose results name other records kept than the requests at their
// places cannot say what was merged: the call's records are unknown.
TEST_F(SfMergeTest, AnAnswerNamingOtherRecordsMakesItsRecordsUnknown) {
    standin::Org org;
    org.objects["Account"] = {};
    org.objects["Lead"] = {};
    std::vector<std::pair<std::string, std::string>> plan;
    for (int n = 1; n <= 3; ++n) {
        org.objects["Contact"].push_back(Contact(n, "Kept", std::to_string(n), "k@x.example"));
        org.objects["Contact"].push_back(Contact(10 + n, "Dup", std::to_string(n), "d@x.example"));
        plan.push_back({Id("003", 10 + n), Id("003", n)});
    }
    Start(org);
    ASSERT_EQ(SfLoad(kAddr), 0);
    Plan(plan);
    m_server->Control(R"({"faults": [{"kind": "shuffle", "path": "/services/Soap/", "skip": 1}]})");
    EXPECT_EQ(SfMerge(), kExitServer);
    for (const auto& [id, cells] : Lines(Value("Merge", "Results")))
        EXPECT_EQ(cells.at(1), "unknown") << id;
    EXPECT_NE(Errors(kAddr).back().find("results for other records"), std::string::npos);
}
