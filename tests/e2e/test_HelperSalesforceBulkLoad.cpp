// The real helper program loading through Bulk API 2.0 query jobs from the
// stand-in of the CRM's API: the same data files as page by page, and no data
// file when a job or its results go wrong.
#include "SfHelperSupport.h"

#include <thread>

using namespace sfhelpere2e;

namespace {

// Values that CSV and JSON carry differently: separators, quotes and line
// breaks in texts, empty texts against null, numbers, flags, dates with and
// without zone offsets, characters beyond ASCII.
standin::Org TrickyOrg() {
    // Each field is appended as a name and its JSON text: Quote makes a JSON string, so Quote("")
    // is an empty text while a bare null is a null, and both paths must keep the two apart.
    standin::Org org;
    auto& contacts = org.objects["Contact"];
    contacts = {Contact(1, "Ann", "Lee", "ann@a.example", Id("001", 1)),
                Contact(2, "Björn \"Bo\"", "Öst, Jr.", "bjorn@b.example"),
                Contact(3, "", "O'Neil", "cy@c.example"),
                Contact(4, "Pat", "Person", "pat@p.example", Id("001", 3), true),
                Contact(5, " Dee ", "Line\nBreak", "dee@d.example")};
    // Index 1 is the second contact, so its description mixes a plain line feed and a carriage
    // return with line feed, next to a comma and inner quotes.
    contacts[1].emplace_back("Description", Quote("first line\nsecond, \"quoted\" line\r\nthird"));
    contacts[1].emplace_back("DoNotCall", "true");
    contacts[2].emplace_back("Description", "null");
    contacts[2].emplace_back("Title", Quote(""));
    contacts[3].emplace_back("MailingStreet", Quote("1 Rue \"Haute\", Bât. 2"));
    contacts[4].emplace_back("Birthdate", "null");
    // A time whose offset is not zero, so any conversion to another zone would show up as a byte
    // difference between the two files.
    contacts[4].emplace_back("LastCURequestDate", Quote("2024-02-29T23:30:00.000-0500"));
    auto& accounts = org.objects["Account"];
    accounts = {Account(1, "Alpha, Ltd", "Oslo"), Account(2, "Beta \"B\" Ltd", "Kraków"),
                Account(3, "Pat Person", "Rome", true)};
    // The accounts cover a large revenue with cents, null, zero and a negative fraction, and a
    // count of zero next to null.
    accounts[0].emplace_back("AnnualRevenue", "12345678901.25");
    accounts[0].emplace_back("NumberOfEmployees", "250");
    accounts[1].emplace_back("AnnualRevenue", "null");
    accounts[1].emplace_back("NumberOfEmployees", "0");
    accounts[2].emplace_back("AnnualRevenue", "-0.5");
    accounts[2].emplace_back("NumberOfEmployees", "null");
    org.objects["Lead"] = {Lead(1, "Lane", "Acme, Inc."), Lead(2, "Lowe", ""),
                           Lead(3, "Lim", "Initech\n(West)")};
    // Only the lead at index 1 is converted, which leaves two unconverted leads.
    for (size_t i = 0; i < 3; ++i)
        org.objects["Lead"][i].emplace_back("IsConverted", i == 1 ? "true" : "false");
    auto& events = org.objects["Event"];
    events = {Event(1, "Summer, review", "2024-07-01T08:30:00.000+0000"),
              Event(2, "Winter \"review\"", "2024-01-15T08:30:00.000+0200"),
              Event(3, "Old one", "2019-03-01T08:30:00.000+0000")};
    events[0].emplace_back("IsAllDayEvent", "true");
    events[2].emplace_back("IsArchived", "true");
    auto& tasks = org.objects["Task"];
    tasks = {Task(1, "Call back"), Task(2, "Send, offer"), Task(3, "")};
    tasks[1].emplace_back("CallDurationInSeconds", "95");
    tasks[1].emplace_back("IsHighPriority", "true");
    tasks[2].emplace_back("IsArchived", "true");
    org.objects["Note"] = {Note(1, "First, \"quoted\""), Note(2, "Second\nline"), Note(3, "")};
    // These objects are present with zero records, so both load paths also meet an empty object.
    org.objects["Case"] = {};
    org.objects["Opportunity"] = {};
    return org;
}

// Rewrites the helper's settings file before each run. The short retry delay and two-second
// timeouts keep the fault cases fast.
class SfBulkLoadTest : public SfHelperTest {
protected:
    // Objects of threshold records or more load through a query job; 0: never.
    void Threshold(int threshold) {
        // With five contacts, Threshold(3) sends Contacts through a job and Threshold(0) keeps
        // every object on pages.
        testsupport::WriteFileBytes(InData("Velmora.SFHelper.ini"),
                                    "[Helper]\nRetryDelayMs=20\nRequestTimeoutS=2\n"
                                    "ConnectTimeoutS=2\nBulkLoadThreshold=" +
                                        std::to_string(threshold) + "\n");
    }
};

} // namespace

TEST_F(SfBulkLoadTest, AQueryJobWritesTheSameDataFilesAsPages) {
    // Pages and result sets of two: the job's results come in several sets.
    Start(TrickyOrg());
    // Each kind is paired with the operation text that its job-creation request carries, so
    // requests can be counted per kind.
    struct Case {
        const KindFiles* kind;
        const char* operation;
        size_t jobs; // objects of three records or more (two leads are not converted)
    } cases[] = {{&kAddr, "\"operation\":\"query\"", 2},
                 {&kDate, "\"operation\":\"queryAll\"", 1},
                 {&kTask, "\"operation\":\"queryAll\"", 1},
                 {&kNote, "\"operation\":\"query\"", 1}};
    // Each kind loads twice from the same org, first by pages and then by job, and the data files
    // must match byte for byte.
    for (const Case& c : cases) {
        const KindFiles& kind = *c.kind;
        Threshold(0);
        ASSERT_EQ(SfLoad(kind), 0) << kind.helper << ": " << Errors(kind)[0];
        const std::string byPages = ReadFileBytes(InData(kind.data));
        const std::string notesByPages = ReadFileBytes(InData("SFNoteIds.txt"));
        // Both counts are taken after the pages run, so the differences below count only the job
        // run.
        const size_t jobs = m_server->CountRequests({c.operation, "ORDER BY CreatedDate, Id"});
        const size_t sets = m_server->CountRequests({"/results"});

        Threshold(3);
        ASSERT_EQ(SfLoad(kind), 0) << kind.helper << ": " << Errors(kind)[0];
        EXPECT_EQ(ReadFileBytes(InData(kind.data)), byPages) << kind.helper;
        EXPECT_EQ(ReadFileBytes(InData("SFNoteIds.txt")), notesByPages) << kind.helper;
        EXPECT_EQ(m_server->CountRequests({c.operation, "ORDER BY CreatedDate, Id"}) - jobs, c.jobs)
            << kind.helper;
        // With result sets of two and at least three records per job, every job needs two or more
        // result sets.
        EXPECT_GE(m_server->CountRequests({"/results"}) - sets, 2 * c.jobs) << kind.helper;
    }
    // The texts came through whole.
    std::vector<SFAddrRec> recs = ReadData<SFAddrRec>(kAddr);
    ASSERT_EQ(recs.size(), 9u);
    // This record holds an inner quote, a comma and non-ASCII letters, all read back from the file
    // the job run wrote.
    EXPECT_STREQ(recs[1].LastName(), "Öst, Jr.");
    EXPECT_STREQ(recs[1].Description(), "first line\nsecond, \"quoted\" line\r\nthird");
    EXPECT_TRUE(recs[1].DoNotCall);
    EXPECT_STREQ(recs[4].Name(), "Alpha, Ltd");
    // The revenue has eleven digits before the point and must keep its cents.
    EXPECT_DOUBLE_EQ(recs[4].AnnualRevenue, 12345678901.25);
    EXPECT_EQ(recs[4].NumberOfEmployees, 250);
}

TEST_F(SfBulkLoadTest, AJobThatGoesWrongLeavesNoDataFile) {
    struct Case {
        const char* name;
        const char* control;
        int exit;
        const char* text; // the start of the error; null: the load succeeds
    } cases[] = {
        {"job failed", R"({"query_job_error":"Query timed out"})", 7,
         "Salesforce could not gather the Contacts: Query timed out; nothing was loaded."},
        {"result set cut short", R"({"faults":[{"kind":"cut","path":"/results","skip":1}]})", 7,
         "Loading Contacts failed: Salesforce sent the results of a query job cut short."},
        {"result set unreadable", R"({"faults":[{"kind":"garbage","path":"/results"}]})", 7,
         "Loading Contacts failed: Salesforce answered a result set of a query job with an "
         "unreadable answer."},
        {"one answer lost", R"({"faults":[{"kind":"hang","seconds":3,"path":"/results"}]})", 0,
         nullptr},
        {"job refused: pages instead",
         R"({"faults":[{"kind":"status","status":400,"errorCode":"API_ERROR",)"
         R"("path":"/jobs/query","method":"POST"}]})",
         0, nullptr},
        {"no more answers",
         R"({"faults":[{"kind":"hang","seconds":3,"path":"/jobs/query/","times":-1}]})", 7,
         "Loading Contacts failed: Salesforce did not answer in time"},
    };
    // SmallOrg has five contacts, so with a threshold of 3 every case goes through a query job.
    Start(SmallOrg());
    Threshold(3);
    for (const Case& c : cases) {
        m_server->Control(c.control);
        ExpectContactLoad(c.name, SfLoad(kAddr), c.exit, c.text);
    }
}

// Runs the helper as a separate process so the test can request a stop while the query job is
// still gathering.
TEST_F(SfBulkLoadTest, AStopWhileSalesforceGathersAbortsTheJob) {
    Start(SmallOrg());
    Threshold(3);
    // Five contacts at 0.6 s each: the job runs for three seconds (the first
    // page, of two, answers within the helper's time-out).
    m_server->Control(R"({"record_cost_us":600000})");
    WriteParams(kAddr, 1, m_login, Connection());
    pid_t pid = -1;
    // The pid out-parameter starts the program without waiting for it, and WaitExit collects its
    // exit code later.
    ASSERT_EQ(RunProgram(kAddr.helper, {InData(kAddr.param)}, &pid), 0);
    std::string progress;
    // Polls the progress file until the job phase appears, so the stop lands while salesforce is
    // still gathering.
    WaitUntil([&] {
        progress = ReadFileBytes(InData(kAddr.progress));
        return progress.find("salesforce gathers") != std::string::npos;
    });
    EXPECT_EQ(progress, "Loading Contacts from salesforce: salesforce gathers 5 records\n");
    // Exit 6 with "Stopped on request." and no data file, plus exactly one PATCH marking the job
    // Aborted, show the helper cancelled the job on the server rather than just leaving it.
    ASSERT_TRUE(RequestStop(InData(kAddr.state)));
    EXPECT_EQ(WaitExit(pid), 6);
    EXPECT_EQ(Errors(kAddr), std::vector<std::string>{"Stopped on request."});
    EXPECT_FALSE(FileExists(InData(kAddr.data)));
    EXPECT_EQ(m_server->CountRequests({"PATCH", "/jobs/query/", "Aborted"}), 1u);
}
