// The exchange objects with the real helper program against a generated local
// org: what a load delivers, that a submit deletes exactly the marked records,
// and that every kind of failure is reported and leaves the org as it was.
#include "CxSFAddr.h"
#include "CxSFDate.h"
#include "CxSFNote.h"
#include "CxSFTask.h"
#include "HelperE2ESupport.h"
#include "RecordBytes.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

using namespace helpere2e;
using testsupport::FileExists;
using testsupport::IsolatedHome;
using testsupport::LogCapture;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

// Polls until done() holds, at most 60 s (the machine may be busy).
bool Eventually(const std::function<bool()>& done) {
    // done is tested before the first sleep, so a condition that is already true returns at once.
    // Otherwise it is polled every 50 ms, and false comes back only once the deadline has passed
    // with done still false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Whether a process has ended (a zombie or gone).
bool Ended(pid_t pid) {
    // The state letter follows ") " after the command name, and the name may itself hold ')',
    // hence rfind. For "1234 (helper) Z 1" the last ')' is at 12 and the letter at 14 is 'Z'. A
    // missing file reads as empty and counts as ended, as does a line cut short.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

template <class Util> std::vector<typename Util::Record*> RecordsOf(Util& util) {
    std::vector<typename Util::Record*> recs;
    // Walks the list with its GetFirst/GetNext cursor and casts each void pointer to the util's
    // record type, keeping list order.
    CxList* list = util.GetRecordList();
    for (void* p = list->GetFirst(); p; p = list->GetNext())
        recs.push_back(static_cast<typename Util::Record*>(p));
    return recs;
}

std::vector<std::string> Column(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::string> values;
    // Takes the first value of each row; at(0) throws on a row with no columns.
    for (const auto& row : rows)
        values.push_back(row.at(0));
    return values;
}

class ExchangeE2E : public HelperTest {
protected:
    void SetUp() override {
        HelperTest::SetUp();
        MakeOrg();
    }

    template <class Util> std::unique_ptr<Util> Make() {
        std::unique_ptr<Util> util(new Util);
        // Data and log both go to the data folder. The load tests succeed with this demo login,
        // and the wrong-password cases below fail by changing only the password.
        util->SetDataFolder(DataFolder().c_str());
        util->SetUserName("demo@example.com");
        util->SetPassword("demo");
        util->SetToken("DEMOTOKEN");
        util->SetLogLocation(DataFolder().c_str());
        return util;
    }

    // Every contact source id of the org, contacts, accounts and leads in turn.
    std::vector<std::string> ContactSourceIds() {
        // Ids come back as contacts, then accounts, then unconverted leads, each sorted by
        // CreatedDate with Id breaking ties. This is the order a load is expected to deliver them
        // in.
        std::vector<std::string> ids;
        // Converted leads live on as their contacts and do not load.
        for (const char* from : {"Contact", "Account", "Lead WHERE IFNULL(IsConverted, 0) = 0"}) {
            auto some =
                Column(Query(std::string("SELECT Id FROM ") + from + " ORDER BY CreatedDate, Id"));
            ids.insert(ids.end(), some.begin(), some.end());
        }
        return ids;
    }

    // Loads the contacts and marks the first contact, account and lead; the
    // account is freed of its contacts, which would keep it from being deleted.
    std::vector<std::string> LoadAndMarkThree(CxSFAddrUtil& util) {
        EXPECT_TRUE(util.Load()) << util.GetLastError();
        std::vector<std::string> marked;
        // For kinds 1, 2 and 3 in turn, only the first record of that kind is marked before the
        // inner loop breaks. The size check below fails if some kind has no record.
        for (int kind = 1; kind <= 3; ++kind)
            for (SFAddrRec* r : RecordsOf(util))
                if (r->ObjectKind == kind) {
                    EXPECT_TRUE(util.MarkDeleted(r->Entry, false));
                    marked.push_back(r->Id());
                    // Contacts of the marked account are detached in the org itself, after the
                    // load, so the loaded data still shows them linked.
                    if (kind == 2)
                        Exec("UPDATE Contact SET AccountId = NULL WHERE AccountId = '" +
                             std::string(r->Id()) + "'");
                    break;
                }
        EXPECT_EQ(marked.size(), 3u);
        return marked;
    }

    IsolatedHome home;
    LogCapture log;
};

TEST_F(ExchangeE2E, EachKindLoadsWhatTheOrgHolds) {
    auto addr = Make<CxSFAddrUtil>();
    ASSERT_TRUE(addr->Load()) << addr->GetLastError();
    EXPECT_FALSE(addr->HasError());
    std::vector<std::string> ids;
    for (SFAddrRec* r : RecordsOf(*addr)) {
        ids.push_back(r->Id());
        ASSERT_NE(r->Entry, nullptr);
        // Each loaded record and its entry must point at each other.
        EXPECT_EQ(r->Entry->NativeData, r);
        EXPECT_EQ(r->Entry->LastName(), std::string(r->LastName()));
    }
    // The load order must match ContactSourceIds exactly, not just hold the same set.
    EXPECT_EQ(ids, ContactSourceIds());
    EXPECT_EQ(addr->GetAddrMgr()->GetRecordCount(), ids.size());
    EXPECT_FALSE(FileExists(InData(kAddr.param)));

    auto date = Make<CxSFDateUtil>();
    ASSERT_TRUE(date->Load()) << date->GetLastError();
    ids.clear();
    for (SFDateRec* r : RecordsOf(*date))
        ids.push_back(r->Id);
    EXPECT_EQ(ids, Column(Query("SELECT Id FROM Event ORDER BY CreatedDate, Id")));
    EXPECT_EQ(date->GetDateMgr()->GetRecordCount(), ids.size());

    auto task = Make<CxSFTaskUtil>();
    ASSERT_TRUE(task->Load()) << task->GetLastError();
    ids.clear();
    for (SFTaskRec* r : RecordsOf(*task))
        ids.push_back(r->Id);
    EXPECT_EQ(ids, Column(Query("SELECT Id FROM Task ORDER BY CreatedDate, Id")));
    EXPECT_EQ(task->GetTaskMgr()->GetRecordCount(), ids.size());

    auto note = Make<CxSFNoteUtil>();
    ASSERT_TRUE(note->Load()) << note->GetLastError();
    ids.clear();
    // Notes are matched by HelperData against the Seq column rather than by an Id.
    for (SFNoteRec* r : RecordsOf(*note))
        ids.push_back(std::to_string(r->HelperData));
    EXPECT_EQ(ids, Column(Query("SELECT Seq FROM Note ORDER BY Seq")));
    EXPECT_EQ(note->GetNoteMgr()->GetRecordCount(), ids.size());
}

TEST_F(ExchangeE2E, SubmitDeletesExactlyTheMarkedContactsOnce) {
    auto addr = Make<CxSFAddrUtil>();
    const std::vector<std::string> marked = LoadAndMarkThree(*addr);
    std::vector<std::string> expected;
    // expected keeps the source order with the marked ids taken out.
    for (const std::string& id : ContactSourceIds())
        if (std::find(marked.begin(), marked.end(), id) == marked.end())
            expected.push_back(id);
    // These counts are taken before the submit, to measure what went along with the deleted
    // records.
    const long long events = Count("Event"), tasks = Count("Task"), notes = Count("Note");

    ASSERT_TRUE(addr->Submit()) << addr->GetLastError();
    EXPECT_FALSE(addr->HasError()) << addr->GetLastError();
    EXPECT_FALSE(addr->IsChanged());
    EXPECT_EQ(ContactSourceIds(), expected);
    std::vector<std::string> binned = marked;
    std::sort(binned.begin(), binned.end());
    // Bin rows with no DeletedWithId were deleted on their own. They must be exactly the marked
    // ids, sorted to match ORDER BY Id.
    EXPECT_EQ(Column(Query("SELECT Id FROM RecycleBin WHERE DeletedWithId IS NULL ORDER BY Id")),
              binned);
    // The activities and notes of the deleted records went with them, no others.
    EXPECT_EQ(Count("RecycleBin", "DeletedWithId IS NOT NULL"),
              Count("RecycleBin", "ObjectType IN ('Event', 'Task', 'Note')"));
    // Each table shrank by exactly the number of its rows now in the bin.
    EXPECT_EQ(Count("Event"), events - Count("RecycleBin", "ObjectType = 'Event'"));
    EXPECT_EQ(Count("Task"), tasks - Count("RecycleBin", "ObjectType = 'Task'"));
    EXPECT_EQ(Count("Note"), notes - Count("RecycleBin", "ObjectType = 'Note'"));
    EXPECT_FALSE(FileExists(InData(kAddr.param)));

    // Nothing new to send: no helper runs, so no file of a run appears.
    std::filesystem::remove(InData(kAddr.data));
    std::filesystem::remove(InData(kAddr.progress));
    log.Reset();
    EXPECT_TRUE(addr->Submit());
    EXPECT_TRUE(log.Has("There is no new changes and no need to submit information to server."));
    EXPECT_FALSE(FileExists(InData(kAddr.data)));
    EXPECT_FALSE(FileExists(InData(kAddr.progress)));
    EXPECT_EQ(ContactSourceIds(), expected);
}

TEST_F(ExchangeE2E, AFailedLoadIsReportedAndLeavesTheOrgAlone) {
    // A whole data file to cut short for the stand-in helper.
    {
        // The load runs in its own scope, so the util is gone before its data file is read.
        auto addr = Make<CxSFAddrUtil>();
        ASSERT_TRUE(addr->Load());
    }
    const std::string whole = ReadFileBytes(InData(kAddr.data));
    ASSERT_GT(whole.size(), 100u);
    // The first half of the good file goes to truncated.dat, and tool.ini names it as DataFrom for
    // the case that swaps in the test helper.
    WriteFileBytes(InData("truncated.dat"), whole.substr(0, whole.size() / 2));
    WriteFileBytes(InData("tool.ini"), "[Tool]\nDataFrom=truncated.dat\n");
    // The org's row counts are taken once here and compared after every case.
    const std::vector<long long> counts = AllCounts();

    struct Case {
        const char* name;
        std::function<void(CxSFAddrUtil&)> setup;
        std::string error; // empty: the helper's own last error
    } cases[] = {
        {"wrong password", [](CxSFAddrUtil& u) { u.SetPassword("wrong"); }, ""},
        {"missing helper", [](CxSFAddrUtil& u) { u.SetHelperName("Velmora.SFMissingUtil.exe"); },
         "The helper program Velmora.SFMissingUtil.exe could not be started: No such file or "
         "directory"},
        {"truncated data", [](CxSFAddrUtil& u) { u.SetHelperName("tessmark_test_helper"); },
         "The data file " + InData(kAddr.data) + " is missing or incomplete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto addr = Make<CxSFAddrUtil>();
        c.setup(*addr);
        EXPECT_FALSE(addr->Load());
        EXPECT_TRUE(addr->HasError());
        // With no fixed text, the util's last error must equal the last line of the helper's error
        // list.
        if (c.error.empty()) {
            std::vector<std::string> errors = Errors(kAddr);
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(std::string(addr->GetLastError()), errors.back());
        } else {
            EXPECT_EQ(std::string(addr->GetLastError()), c.error);
        }
        // Nothing of a failed load may stay in the util or its manager.
        EXPECT_EQ(addr->GetRecordList()->GetCount(), 0u);
        EXPECT_EQ(addr->GetAddrMgr()->GetRecordCount(), 0u);
        EXPECT_EQ(AllCounts(), counts);
    }
}

TEST_F(ExchangeE2E, ATimedOutHelperFailsTheLoadAndIsStopped) {
    // One second a record: the whole load would take most of a minute.
    ConfigureOrg(OrgPath(), "RecordDelayMs=1000\n");
    const std::vector<long long> counts = AllCounts();
    auto addr = Make<CxSFAddrUtil>();
    addr->SetHelperTimeout(1500);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(addr->Load());
    EXPECT_TRUE(addr->HasError());
    EXPECT_EQ(std::string(addr->GetLastError()),
              "The helper program Velmora.SFAddrUtil.exe did not finish within 1500 milliseconds");
    EXPECT_EQ(addr->GetRecordList()->GetCount(), 0u);
    // Asked to stop, it ended on its own before the load returned.
    EXPECT_EQ(StateValue(kAddr, "Stop"), 1);
    EXPECT_TRUE(Eventually([&] { return StateValue(kAddr, "Running") == 0; }));
    EXPECT_TRUE(Ended(static_cast<pid_t>(StateValue(kAddr, "Pid"))));
    // Afterwards the runner for skAddr holds no process id and records 6 as the exit status.
    EXPECT_EQ(CxSFBaseUtil::KindRunner(skAddr)->GetProcessId(), 0);
    EXPECT_EQ(CxSFBaseUtil::KindRunner(skAddr)->GetExitStatus(), 6);
    // The 40 s bound shows the load did not wait for the whole slow run.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40));
    // The util is destroyed before the org is compared.
    addr.reset();
    EXPECT_EQ(AllCounts(), counts);
}

TEST_F(ExchangeE2E, AFailedSubmitKeepsTheMarksAndTheOrg) {
    struct Case {
        const char* name;
        std::function<void(CxSFAddrUtil&)> breakIt;
    } cases[] = {
        {"wrong password", [](CxSFAddrUtil& u) { u.SetPassword("wrong"); }},
        {"missing helper", [](CxSFAddrUtil& u) { u.SetHelperName("Velmora.SFMissingUtil.exe"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto addr = Make<CxSFAddrUtil>();
        LoadAndMarkThree(*addr);
        // The counts are taken after marking, so any change that marking made to the org is
        // already in the baseline.
        const std::vector<long long> counts = AllCounts();
        // The break comes after the marks, so the submit sees marked records together with a wrong
        // password or a missing helper.
        c.breakIt(*addr);
        EXPECT_FALSE(addr->Submit());
        EXPECT_TRUE(addr->HasError());
        EXPECT_NE(std::string(addr->GetLastError()), "");
        // IsChanged staying true shows that the marks survived the failure.
        EXPECT_TRUE(addr->IsChanged());
        EXPECT_EQ(AllCounts(), counts);
    }
}

TEST_F(ExchangeE2E, ContactSourcesThatAreOffAreNotLoaded) {
    // Converted leads live on as their contacts and do not load.
    const long long contacts = Count("Contact"), accounts = Count("Account"),
                    leads = Count("Lead", "IFNULL(IsConverted, 0) = 0");
    // The first case turns contacts off, and the second turns accounts and leads off. Expected
    // counts come from the org, counting unconverted leads only.
    struct Case {
        bool contact, account, lead;
        long long expected;
    } cases[] = {
        {false, true, true, accounts + leads},
        {true, false, false, contacts},
    };
    for (const Case& c : cases) {
        // The trace reads like "011", giving the contact, account and lead flags in that order.
        SCOPED_TRACE(std::to_string(c.contact) + std::to_string(c.account) +
                     std::to_string(c.lead));
        auto addr = Make<CxSFAddrUtil>();
        addr->SetAddrContact(c.contact);
        addr->SetAddrAccount(c.account);
        addr->SetAddrLead(c.lead);
        ASSERT_TRUE(addr->Load()) << addr->GetLastError();
        std::vector<SFAddrRec*> recs = RecordsOf(*addr);
        EXPECT_EQ(static_cast<long long>(recs.size()), c.expected);
        for (SFAddrRec* r : recs) {
            // ObjectKind 1, 2 and 3 are checked against the contact, account and lead switches, so
            // no record of a switched-off source may appear.
            EXPECT_FALSE(r->ObjectKind == 1 && !c.contact);
            EXPECT_FALSE(r->ObjectKind == 2 && !c.account);
            EXPECT_FALSE(r->ObjectKind == 3 && !c.lead);
        }
    }
}

} // namespace
