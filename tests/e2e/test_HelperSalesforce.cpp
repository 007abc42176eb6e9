// The real helper program against the stand-in of the CRM's API on 127.0.0.1:
// sign-in and its faults, loading every kind page by page, deleting only what
// is safe with a result per record, and the faults of a server on a bad day.
#include "SfHelperSupport.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace sfhelpere2e;

// Runs the helper program as a child process against a local server (m_server) and checks its exit
// code, its errors, the files it writes and the requests the server saw. Each test calls Start
// with an org of records and SfLoad to write a data file, marks records through MarkAndWrite or by
// setting ChangeAction to 3 and calling WriteData, then runs SfSubmit. Faults are sent as JSON to
// m_server->Control before a run, and an ini file written into the data folder sets the helper's
// retry delay, timeouts, windows and bulk threshold. The tests expect these exit codes: 0 done, 2
// address refused, 4 sign-in refused, 5 note list gone, 6 stopped, 7 failed.
TEST_F(SfHelperTest, LoadsContactsFromTheThreeObjectsAcrossPages) {
    Start(SmallOrg());
    // The streamed message is evaluated only when the assertion fails, so Errors(kAddr)[0] is not
    // read after a success, when the error list is empty.
    ASSERT_EQ(SfLoad(kAddr), 0) << Errors(kAddr)[0];
    // A successful load must leave no error entries at all, not just exit 0.
    EXPECT_EQ(Errors(kAddr), std::vector<std::string>{});
    std::vector<SFAddrRec> recs = ReadData<SFAddrRec>(kAddr);

    // The person account's contact loads as the account only.
    std::vector<std::string> ids;
    for (const SFAddrRec& r : recs)
        ids.push_back(r.Id());
    // Contacts come first, then accounts, then leads, each in server order; Id("003", 4) is the
    // one left out because it belongs to the person account.
    EXPECT_EQ(ids, (std::vector<std::string>{Id("003", 1), Id("003", 2), Id("003", 3), Id("003", 5),
                                             Id("001", 1), Id("001", 2), Id("001", 3), Id("001", 4),
                                             Id("00Q", 1), Id("00Q", 2)}));
    // Index 2 is the third contact in the list above; its names test that non-ASCII text survives
    // the round trip.
    const SFAddrRec& bjorn = recs[2];
    EXPECT_EQ(bjorn.ObjectKind, 1);
    EXPECT_STREQ(bjorn.FirstName(), "Björn");
    EXPECT_STREQ(bjorn.Email(), "bjorn@b.example");
    // BirthDate is a plain date, LastModificationTime a date and time; both are compared with
    // ExpectedDate's value for the same text.
    EXPECT_DOUBLE_EQ(bjorn.BirthDate, ExpectedDate("1980-02-03"));
    EXPECT_DOUBLE_EQ(bjorn.LastModificationTime, ExpectedDate("2024-05-04T10:00:00"));
    // Index 5 is the second account, so ObjectKind 2 marks accounts as 1 marks contacts and 3
    // leads.
    const SFAddrRec& beta = recs[5];
    EXPECT_EQ(beta.ObjectKind, 2);
    EXPECT_STREQ(beta.Name(), "Beta Ltd");
    EXPECT_STREQ(beta.MailingCity(), "Kraków");
    EXPECT_STREQ(beta.CustomLabel(2), "Website");
    // Index 6 is Id("001", 3), the account whose own contact was left out of the list above.
    EXPECT_TRUE(recs[6].IsPersonAccount);
    EXPECT_EQ(recs[8].ObjectKind, 3);
    EXPECT_STREQ(recs[8].CustomValue(0), "Acme");
    // A fresh load leaves every record unmarked; a submit deletes only records with ChangeAction
    // 3.
    for (size_t i = 0; i < recs.size(); ++i)
        EXPECT_EQ(recs[i].ChangeAction, 0);

    // Pages of two were followed to the end; only fields describe lists were asked for.
    EXPECT_EQ(m_server->CountRequests({"/query/"}), 3u);
    // Both counts match only if every query request carries the batch size option.
    EXPECT_EQ(m_server->CountRequests({"queryOptions", "batchSize=2000"}),
              m_server->CountRequests({"/query"}));
    EXPECT_EQ(m_server->CountRequests({"AssistantName"}), 0u);
    // The field list appears only in the first contact query; follow-up pages are fetched by their
    // next-page path.
    EXPECT_EQ(m_server->CountRequests({"FROM Contact", "Birthdate"}), 1u);
    EXPECT_EQ(m_server->CountRequests({"INVALID_FIELD"}), 0u);
}

TEST_F(SfHelperTest, EventsShowLocalTimeTasksAndNotesLoadToo) {
    Start(SmallOrg());
    // Central European time: +1 in January, +2 in July; creation times stay UTC.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // The exit code is kept and TZ unset before asserting, since a failed ASSERT returns at once
    // and would leave TZ set for the tests after it.
    const int code = SfLoad(kDate);
    unsetenv("TZ");
    ASSERT_EQ(code, 0) << Errors(kDate)[0];
    std::vector<SFDateRec> events = ReadData<SFDateRec>(kDate);
    ASSERT_EQ(events.size(), 2u);
    // Oldest first: the winter review was made first.
    EXPECT_STREQ(events[1].Subject, "Summer review");
    EXPECT_DOUBLE_EQ(events[1].StartTime, ExpectedDate("2024-07-01T10:30:00"));
    EXPECT_DOUBLE_EQ(events[0].StartTime, ExpectedDate("2024-01-15T09:30:00"));
    EXPECT_DOUBLE_EQ(events[1].CreationTime, ExpectedDate("2024-07-01T08:30:00"));
    EXPECT_DOUBLE_EQ(events[1].ActivityDate, ExpectedDate("2024-07-01"));
    EXPECT_EQ(events[1].RecurrenceType, 3);

    // The task and note loads reuse the same server and login; TZ is no longer set for them.
    ASSERT_EQ(SfLoad(kTask), 0) << Errors(kTask)[0];
    std::vector<SFTaskRec> tasks = ReadData<SFTaskRec>(kTask);
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_STREQ(tasks[1].Subject, "Send offer");
    EXPECT_DOUBLE_EQ(tasks[1].DueDate, ExpectedDate("2024-06-30"));

    ASSERT_EQ(SfLoad(kNote), 0) << Errors(kNote)[0];
    std::vector<SFNoteRec> notes = ReadData<SFNoteRec>(kNote);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[2].HelperData, 3);
    // The note list that finds them again is private.
    struct stat st {};
    // stat fails and the ASSERT stops the test if the note list was not written.
    ASSERT_EQ(stat(InData("SFNoteIds.txt").c_str(), &st), 0);
    // The mask drops the file-type bits and keeps the permission bits; 0600 lets only the owner
    // read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// All-day events are stored at midnight UTC and keep their date west of UTC;
// archived events and tasks load too (queryAll), the recycle bin's do not.
TEST_F(SfHelperTest, AllDayEventsKeepTheirDateAndArchivedActivitiesLoad) {
    standin::Org org = SmallOrg();
    // IsAllDayEvent is switched to true in place; the binding is by reference, so the loop changes
    // the record itself.
    Record fair = Event(3, "Fair", "2022-09-03T00:00:00.000+0000");
    for (auto& [field, value] : fair)
        if (field == "IsAllDayEvent")
            value = "true";
    fair.push_back({"ActivityDateTime", Quote("2022-09-03T00:00:00.000+0000")});
    Record old = Event(4, "Old review", "2019-03-01T18:00:00.000+0000");
    old.push_back({"IsArchived", "true"});
    // Both events of SmallOrg are replaced, so exactly these two should come back.
    org.objects["Event"] = {fair, old};
    Record oldTask = Task(3, "Old call");
    oldTask.push_back({"IsArchived", "true"});
    org.objects["Task"].push_back(oldTask);
    Start(org);

    // The whole-day part of the old review's date goes to the helper under an extra tag, which is
    // why the parameters are written by hand here rather than through SfLoad.
    const std::string firstDay = std::to_string(static_cast<int>(ExpectedDate("2019-03-01")));
    std::vector<ExtraTag> tags = Connection();
    tags.push_back({1201, firstDay});
    WriteParams(kDate, 1, m_login, tags);
    // Los Angeles is west of UTC, so midnight UTC on 3 September is the evening of 2 September
    // there; the all-day event must still show 3 September.
    setenv("TZ", "America/Los_Angeles", 1);
    const int code = RunHelper(kDate);
    unsetenv("TZ");
    ASSERT_EQ(code, 0) << Errors(kDate)[0];
    std::vector<SFDateRec> events = ReadData<SFDateRec>(kDate);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_STREQ(events[0].Subject, "Old review");
    // On 1 March 2019 Los Angeles is on standard time, UTC-8, so 18:00 UTC becomes 10:00 local.
    EXPECT_DOUBLE_EQ(events[0].StartTime, ExpectedDate("2019-03-01T10:00:00"));
    EXPECT_STREQ(events[1].Subject, "Fair");
    EXPECT_DOUBLE_EQ(events[1].StartTime, ExpectedDate("2022-09-03"));
    EXPECT_DOUBLE_EQ(events[1].EndTime, ExpectedDate("2022-09-03"));
    EXPECT_DOUBLE_EQ(events[1].ActivityDateTime, ExpectedDate("2022-09-03"));
    // The archived records need the queryAll path, and the IsDeleted = false filter keeps
    // recycle-bin records out of it.
    EXPECT_EQ(m_server->CountRequests({"/queryAll", "FROM Event WHERE IsDeleted = false"}), 1u);

    ASSERT_EQ(SfLoad(kTask), 0) << Errors(kTask)[0];
    ASSERT_EQ(ReadData<SFTaskRec>(kTask).size(), 3u);
    // The first task is deleted; a reload then still finds the other regular task and the archived
    // one.
    MarkAndWrite<SFTaskRec>(kTask, {Id("00T", 1)});
    ASSERT_EQ(SfSubmit(kTask), 0) << Errors(kTask)[0];
    ASSERT_EQ(SfLoad(kTask), 0) << Errors(kTask)[0];
    std::vector<std::string> subjects;
    for (const SFTaskRec& t : ReadData<SFTaskRec>(kTask))
        subjects.push_back(t.Subject);
    EXPECT_EQ(subjects, (std::vector<std::string>{"Send offer", "Old call"}));
}

TEST_F(SfHelperTest, APersonAccountLoadsWithItsPerson) {
    standin::Org org = SmallOrg();
    // The third account is the person account; its id, Id("001", 3), is the one looked up below.
    Record& person = org.objects["Account"][2];
    for (auto& [field, value] : person)
        if (field == "Name")
            value = Quote("Uwe O'Brien");
    const std::pair<const char*, const char*> fields[] = {{"FirstName", "Uwe"},
                                                          {"LastName", "O'Brien"},
                                                          {"PersonEmail", "uwe@example.org"},
                                                          {"PersonMobilePhone", "+1 555 0100"},
                                                          {"PersonMailingStreet", "1 Main St"},
                                                          {"PersonMailingCity", "Springfield"},
                                                          {"PersonMailingState", "IL"},
                                                          {"PersonMailingPostalCode", "62701"},
                                                          {"PersonMailingCountry", "USA"}};
    // The person fields are appended to the account record the server returns.
    for (const auto& [field, value] : fields)
        person.push_back({field, Quote(value)});
    Start(org);
    ASSERT_EQ(SfLoad(kAddr), 0) << Errors(kAddr)[0];
    const std::vector<SFAddrRec> recs = ReadData<SFAddrRec>(kAddr);
    const SFAddrRec* uwe = nullptr;
    // The record is found by id rather than by position, so the order of the load does not matter
    // here.
    for (const SFAddrRec& r : recs)
        if (Id("001", 3) == r.Id())
            uwe = &r;
    ASSERT_NE(uwe, nullptr);
    EXPECT_STREQ(uwe->FirstName(), "Uwe");
    EXPECT_STREQ(uwe->LastName(), "O'Brien");
    EXPECT_STREQ(uwe->Email(), "uwe@example.org");
    EXPECT_STREQ(uwe->MobilePhone(), "+1 555 0100");
    EXPECT_STREQ(uwe->MailingStreet(), "1 Main St");
    EXPECT_STREQ(uwe->MailingCity(), "Springfield");
    EXPECT_STREQ(uwe->MailingState(), "IL");
    EXPECT_STREQ(uwe->MailingPostalCode(), "62701");
    EXPECT_STREQ(uwe->MailingCountry(), "USA");
    // The billing city comes from the account's data in SmallOrg and is kept next to the person's
    // mailing address.
    EXPECT_STREQ(uwe->BillingCity(), "Rome");
}

// The service returns records brought back from the recycle bin last unless
// the query orders them: the data file must not change with that.
TEST_F(SfHelperTest, DeleteAndUndoLeaveTheLoadOrderAsItWas) {
    Start(SmallOrg());
    // Reads back only the ids, in file order, so the two loads can be compared directly.
    auto loadedIds = [&] {
        std::vector<std::string> ids;
        for (const SFAddrRec& r : ReadData<SFAddrRec>(kAddr))
            ids.push_back(r.Id());
        return ids;
    };
    ASSERT_EQ(SfLoad(kAddr), 0) << Errors(kAddr)[0];
    const std::vector<std::string> before = loadedIds();
    // A contact and a lead are deleted; the helper run set up below brings them back.
    MarkAndWrite<SFAddrRec>(kAddr, {Id("003", 2), Id("00Q", 1)});
    ASSERT_EQ(SfSubmit(kAddr), 0) << Errors(kAddr)[0];
    std::vector<ExtraTag> tags = Connection();
    // Results is read back from the submit's output. If it holds no slash, rfind returns npos and
    // npos + 1 wraps to 0, so the whole string is passed on.
    const std::string results = SubmitValue(kAddr, "Results");
    tags.push_back({1018, results.substr(results.rfind('/') + 1)});
    // The parameters are written by hand so that the results file name can go under its own tag.
    WriteParams(kAddr, 3, m_login, tags);
    ASSERT_EQ(RunHelper(kAddr), 0) << Errors(kAddr)[0];
    ASSERT_EQ(SfLoad(kAddr), 0) << Errors(kAddr)[0];
    // The records brought back must sit where they were before the delete, not at the end.
    EXPECT_EQ(loadedIds(), before);
}

TEST_F(SfHelperTest, EverySignInFaultIsNamedAndNothingLoads) {
    // Each case pairs a sign-in fault code with the start of the message the user should see.
    struct Case {
        const char* fault;
        const char* text;
    } cases[] = {
        {"INVALID_LOGIN", "Salesforce refused the user name, password or security token."},
        {"INVALID_OPERATION", "This org does not allow sign-in with a password and security "
                              "token (SOAP API login() is switched off)."},
        {"LOGIN_MUST_USE_SECURITY_TOKEN", "Salesforce asks for the security token"},
        {"INVALID_OPERATION_WITH_EXPIRED_PASSWORD", "The password of this user has expired"},
        {"API_DISABLED_FOR_ORG", "API access is not enabled for this org"},
        {"INSUFFICIENT_ACCESS", "This user may not sign in through the API"},
    };
    Start(SmallOrg());
    for (const Case& c : cases) {
        // Each case replaces the faults, so only one sign-in fault is active per load.
        m_server->Control(std::string("{\"faults\":[{\"kind\":\"login_fault\",\"code\":\"") +
                          c.fault + "\"}]}");
        EXPECT_EQ(SfLoad(kAddr), 4) << c.fault;
        ASSERT_EQ(Errors(kAddr).size(), 1u) << c.fault;
        // rfind with position 0 can match only at the start, so equality with 0 checks that the
        // error begins with the text.
        EXPECT_EQ(Errors(kAddr)[0].rfind(c.text, 0), 0u) << Errors(kAddr)[0];
        // A refused sign-in must leave no data file behind.
        EXPECT_FALSE(FileExists(InData(kAddr.data))) << c.fault;
    }
    // A wrong password, from the user's own hand.
    m_server->Control("{}");
    m_login.password = "wrong";
    EXPECT_EQ(SfLoad(kAddr), 4);
    EXPECT_EQ(Errors(kAddr)[0], "Salesforce refused the user name, password or security token.");
    // No request past sign-in was made in any of the seven refused loads.
    EXPECT_EQ(m_server->CountRequests({"/services/data"}), 0u);
}

TEST_F(SfHelperTest, ALoadRidesOutPassingFaultsAndNamesTheOthers) {
    struct Case {
        const char* name;
        const char* faults;
        // The exit code each case expects: 0 when the load rides out the fault, 7 when it gives
        // up.
        int exit;
        const char* text; // the start of the error; null: the load succeeds
    } cases[] = {
        {"session expires in the middle", R"({"kind":"expire_sessions","path":"/query/","skip":1})",
         0, nullptr},
        {"unavailable twice", R"({"kind":"status","status":503,"path":"/query","times":2})", 0,
         nullptr},
        {"request limit", R"({"kind":"status","status":403,"path":"/query/","times":-1})", 7,
         "Loading Contacts failed: Salesforce refused further requests: the org's API request "
         "limit is used up"},
        {"cut-off page", R"({"kind":"malformed","path":"/query/"})", 7,
         "Salesforce sent an unreadable page while loading Contacts"},
        {"not JSON", R"({"kind":"garbage","path":"/query"})", 7,
         "Salesforce sent an unreadable page while loading Contacts"},
        {"no answer", R"({"kind":"hang","seconds":3,"path":"/query/","times":-1})", 7,
         "Loading Contacts failed: Salesforce did not answer in time"},
        {"bad field",
         R"({"kind":"status","status":400,"errorCode":"INVALID_FIELD",)"
         R"("message":"No such column","path":"/query"})",
         7, "Loading Contacts failed: Salesforce refused the request (HTTP 400): INVALID_FIELD"},
    };
    Start(SmallOrg());
    for (const Case& c : cases) {
        // Each case replaces the faults of the one before.
        m_server->Control(std::string("{\"faults\":[") + c.faults + "]}");
        // Sign-ins are counted as a difference, since the server keeps its request log across the
        // cases.
        const size_t logins = m_server->CountRequests({"/services/Soap/"});
        // Checks the exit code and, where text is not null, the start of the error for this case's
        // load.
        ExpectContactLoad(c.name, SfLoad(kAddr), c.exit, c.text);
        // Only an expired session signs in again, once.
        const size_t expected = std::string(c.name) == "session expires in the middle" ? 2 : 1;
        // The expired-session case passes its first follow-up page and fails the second, so the
        // helper signs in once at the start and once again: 2.
        EXPECT_EQ(m_server->CountRequests({"/services/Soap/"}) - logins, expected) << c.name;
    }
}

TEST_F(SfHelperTest, SubmitDeletesOnlyWhatIsSafeAndReportsEveryRecord) {
    Start(SmallOrg());
    ASSERT_EQ(SfLoad(kAddr), 0);
    const std::string c1 = Id("003", 1), c2 = Id("003", 2), c3 = Id("003", 3), c5 = Id("003", 5);
    const std::string a1 = Id("001", 1), a2 = Id("001", 2), a3 = Id("001", 3), a4 = Id("001", 4);
    const std::string l1 = Id("00Q", 1);
    MarkAndWrite<SFAddrRec>(kAddr, {c2, c3, c5, a1, a2, a3, a4, l1});
    // C3 is edited in the org after the load; C5 is locked once; L1 cannot go.
    m_server->Control(R"({"modify":{")" + c3 +
                      R"(":{"LastModifiedDate":"2026-12-01T09:00:00.000+0000"}},"faults":[)"
                      R"({"kind":"lock","ids":[")" +
                      c5 + R"("],"times":1},{"kind":"delete_error","ids":[")" + l1 +
                      R"("],"statusCode":"DELETE_FAILED","message":"Lead is converted"}]})");

    ASSERT_EQ(SfSubmit(kAddr), 0) << Errors(kAddr)[0];
    // A1 keeps its contact C1, A4 its case; the person account goes with its own contact.
    EXPECT_EQ(m_server->Deleted(), (std::set<std::string>{c2, c5, a2, a3}));
    EXPECT_EQ(m_server->Deleted(true), (std::set<std::string>{c2, c5, a2, a3, Id("003", 4)}));
    // Errors are expected in this order: the changed record, the refused delete, then the two
    // accounts kept for their related records.
    EXPECT_EQ(Errors(kAddr), (std::vector<std::string>{
                                 "Record " + c3 +
                                     " was changed in salesforce after it was loaded and was "
                                     "not deleted.",
                                 l1 + ": DELETE_FAILED: Lead is converted",
                                 "Account " + a1 +
                                     " was not deleted: deleting it would also delete its 1 "
                                     "contacts, 0 opportunities and 0 cases.",
                                 "Account " + a4 +
                                     " was not deleted: deleting it would also delete its 0 "
                                     "contacts, 0 opportunities and 1 cases.",
                             }));
    EXPECT_EQ(SubmitValue(kAddr, "Marked"), "8");
    // Four of the eight marked records are deleted: c2, c5, a2 and a3.
    EXPECT_EQ(SubmitValue(kAddr, "Deleted"), "4");
    std::vector<std::string> lines = ResultLines(kAddr);
    // A header and one line per marked record, in file order: 1 + 8 = 9.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Id,Name,Outcome,StatusCode,Message,KeptId,Filled,Related");
    // A deleted record's line leaves its last five columns empty.
    EXPECT_EQ(lines[1], c2 + ",Ann Lee,deleted,,,,,");
    EXPECT_EQ(lines[2].rfind(c3 + ",Björn Öst,not deleted,CHANGED,", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], c5 + ",Cy Doe,deleted,,,,,");
    EXPECT_EQ(lines[4].rfind(a1 + ",Alpha Ltd,not deleted,HAS_RELATED_RECORDS,", 0), 0u);
    // Index 8 is the last marked record, L1, with the server's status code and message.
    EXPECT_EQ(lines[8], l1 + ",Lane,not deleted,DELETE_FAILED,Lead is converted,,,");
    // The lock was tried again; deletions went in requests of the composite call.
    EXPECT_EQ(m_server->CountRequests({"DELETE", Id("003", 5).c_str()}), 2u);
    // The progress file must show the final count of deleted contacts out of marked ones.
    EXPECT_NE(ReadFileBytes(InData(kAddr.progress)).find("Deleted 4 of 8 contacts."),
              std::string::npos);
}

// A submit reads the marked records a window at a time (two here): a record
// the file holds again in a later window goes once, an account goes only
// after every contact, whichever window each lies in, by requests or by bulk
// jobs alike; a failed request in a later window leaves the records after it
// "not attempted".
TEST_F(SfHelperTest, ASubmitInWindowsKeepsItsOrderAndDeletesEachRecordOnce) {
    const std::string c1 = Id("003", 1), c2 = Id("003", 2), a1 = Id("001", 1), a2 = Id("001", 2),
                      a4 = Id("001", 4), l1 = Id("00Q", 1);
    struct Case {
        const char* name;
        int threshold;
        const char* faults;
    } cases[] = {
        {"requests of 200", 0, nullptr},
        {"bulk jobs", 2, nullptr},
        {"a request fails in the second window", 0,
         R"({"kind":"status","status":400,"errorCode":"INVALID_ID_FIELD","method":"DELETE",)"
         R"("path":"/composite/sobjects","skip":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ini is written before Start in every case, so each case runs with its own threshold
        // and a window of two marked records.
        testsupport::WriteFileBytes(InData("Velmora.SFHelper.ini"),
                                    "[Helper]\nRetryDelayMs=20\nRequestTimeoutS=2\n"
                                    "ConnectTimeoutS=2\nSubmitWindow=2\nBulkDeleteThreshold=" +
                                        std::to_string(c.threshold) + "\n");
        Start(SmallOrg());
        ASSERT_EQ(SfLoad(kAddr), 0);
        // Windows {A1, C2}, {A2, C1}, {A4, L1}; C2 and A1 again at the end.
        // A1 is free only once its contact C1 is gone.
        const std::vector<std::string> order{a1, c2, a2, c1, a4, l1};
        // loaded is the whole file, and recs is built from it: first the six ids of order, in that
        // order.
        std::vector<SFAddrRec> loaded = ReadData<SFAddrRec>(kAddr), recs;
        for (const std::string& id : order)
            for (const SFAddrRec& r : loaded)
                if (SFRecordId(r) == id)
                    recs.push_back(r);
        ASSERT_EQ(recs.size(), order.size());
        for (SFAddrRec& r : recs)
            r.ChangeAction = 3;
        for (const SFAddrRec& r : loaded)
            if (std::find(order.begin(), order.end(), SFRecordId(r)) == order.end())
                recs.push_back(r);
        // Copies of c2 and a1 go at the end of the file, so a later window meets the same two
        // records a second time.
        recs.push_back(recs[1]);
        recs.push_back(recs[0]);
        WriteData(kAddr, recs);
        if (c.faults)
            m_server->Control(std::string("{\"faults\":[") + c.faults + "]}");

        const std::string header = "Id,Name,Outcome,StatusCode,Message,KeptId,Filled,Related";
        // The DELETE fault passes the first request and fails the second, so c2 from the first
        // window is the only deletion.
        if (c.faults) {
            EXPECT_EQ(SfSubmit(kAddr), 7);
            EXPECT_EQ(m_server->Deleted(), std::set<std::string>{c2});
            const std::vector<std::string> after = ResultLines(kAddr);
            // Seven lines again: a header and one line per distinct record, with the repeated c2
            // and a1 reported once.
            ASSERT_EQ(after.size(), 7u);
            EXPECT_EQ(after[0], header);
            EXPECT_EQ(after[1], a1 + ",Alpha Ltd,not deleted,,not attempted,,,");
            EXPECT_EQ(after[2], c2 + ",Ann Lee,deleted,,,,,");
            EXPECT_EQ(after[3], a2 + ",Beta Ltd,not deleted,,not attempted,,,");
            // Only the start of C1's line is checked; its status and message follow the failed
            // request.
            EXPECT_EQ(after[4].rfind(c1 + ",Ann Lee,not deleted,,", 0), 0u) << after[4];
            EXPECT_EQ(after[5], a4 + ",Gamma Ltd,not deleted,,not attempted,,,");
            EXPECT_EQ(after[6], l1 + ",Lane,not deleted,,not attempted,,,");
            continue;
        }
        ASSERT_EQ(SfSubmit(kAddr), 0) << Errors(kAddr)[0];
        // a1 is deleted even though it comes before c1, its contact, in the file.
        EXPECT_EQ(m_server->Deleted(), (std::set<std::string>{a1, c2, a2, c1, l1}));
        EXPECT_EQ(Errors(kAddr),
                  std::vector<std::string>{"Account " + a4 +
                                           " was not deleted: deleting it would also delete its 0 "
                                           "contacts, 0 opportunities and 1 cases."});
        // Marked counts each record once, so the two repeats leave it at 6.
        EXPECT_EQ(SubmitValue(kAddr, "Marked"), "6");
        EXPECT_EQ(SubmitValue(kAddr, "Deleted"), "5");
        const std::vector<std::string> after = ResultLines(kAddr);
        ASSERT_EQ(after.size(), 7u);
        EXPECT_EQ(after[0], header);
        const char* names[] = {"Alpha Ltd", "Ann Lee", "Beta Ltd", "Ann Lee"};
        // The first four result lines follow the order of the file, with the names loaded for each
        // id.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(after[i + 1].rfind(order[i] + "," + names[i] + ",deleted,,", 0), 0u)
                << after[i + 1];
        EXPECT_EQ(after[5].rfind(a4 + ",Gamma Ltd,not deleted,HAS_RELATED_RECORDS,", 0), 0u);
        EXPECT_EQ(after[6], l1 + ",Lane,deleted,,,,,");
        // Each record went once; by bulk jobs, those of a window together.
        if (c.threshold == 0) {
            // Each of the five deleted ids shows up in exactly one DELETE request, repeats
            // included.
            for (const std::string& id : {a1, c2, a2, c1, l1})
                EXPECT_EQ(m_server->CountRequests({"\"DELETE\"", id.c_str()}), 1u) << id;
        } else {
            // With a threshold of 2, bulk jobs do the deleting: the test expects four job
            // creations and a single DELETE request.
            EXPECT_EQ(m_server->CountRequests({"\"POST\"", "/jobs/ingest"}), 4u);
            EXPECT_EQ(m_server->CountRequests({"\"DELETE\""}), 1u);
        }
    }
}

TEST_F(SfHelperTest, ManyDeletionsGoTwoHundredARequestAndSurviveAnExpiredSession) {
    standin::Org org = SmallOrg();
    org.objects["Task"].clear();
    // 450 tasks replace SmallOrg's tasks; 449 are marked below, all but "Task 7".
    for (int i = 1; i <= 450; ++i)
        org.objects["Task"].push_back(Task(i, "Task " + std::to_string(i)));
    Start(org, 0);
    ASSERT_EQ(SfLoad(kTask), 0);
    std::vector<SFTaskRec> tasks = ReadData<SFTaskRec>(kTask);
    ASSERT_EQ(tasks.size(), 450u);
    std::set<std::string> marked;
    for (SFTaskRec& t : tasks)
        if (std::string(t.Subject) != "Task 7") {
            t.ChangeAction = 3;
            marked.insert(t.Id);
        }
    WriteData(kTask, tasks);
    // The session expires at the second composite request, after the first has already gone
    // through.
    m_server->Control(R"({"faults":[{"kind":"expire_sessions","path":"/composite/","skip":1}]})");

    ASSERT_EQ(SfSubmit(kTask), 0) << Errors(kTask)[0];
    EXPECT_EQ(m_server->Deleted(), marked);
    EXPECT_EQ(SubmitValue(kTask, "Deleted"), "449");
    // 449 ids: three requests, and the one refused for the expired session again.
    EXPECT_EQ(m_server->CountRequests({"\"DELETE\""}), 4u);
    // Three sign-ins: the load, the submit, and the submit's sign-in again after the session
    // expired.
    EXPECT_EQ(m_server->CountRequests({"/services/Soap/"}), 3u);
}

// Many records are read for the backup in batches of queries, a batch's
// answers followed to their last page, on one connection or several.
TEST_F(SfHelperTest, TheBackupQueriesGoInBatchesWhoseAnswersAreFollowedToTheirLastPage) {
    standin::Org org = SmallOrg();
    org.objects["Task"].clear();
    for (int i = 1; i <= 900; ++i)
        org.objects["Task"].push_back(Task(i, "Task " + std::to_string(i)));
    // The request counts below must be the same whether one connection or four run the queries.
    for (int connections : {1, 4}) {
        SCOPED_TRACE(connections);
        testsupport::WriteFileBytes(InData("Velmora.SFHelper.ini"),
                                    "[Helper]\nRetryDelayMs=20\nBulkDeleteThreshold=0\n"
                                    "QueryConnections=" +
                                        std::to_string(connections) + "\n");
        // Pages of 150: every query of 200 ids has a second page.
        Start(org, 150);
        ASSERT_EQ(SfLoad(kTask), 0);
        std::vector<SFTaskRec> tasks = ReadData<SFTaskRec>(kTask);
        std::set<std::string> marked;
        for (SFTaskRec& t : tasks)
            if (std::string(t.Subject) != "Task 450") {
                t.ChangeAction = 3;
                marked.insert(t.Id);
            }
        WriteData(kTask, tasks);
        // The load's own follow-up pages are counted first, so that only the submit's are compared
        // below.
        const size_t before = m_server->CountRequests({"/query/"});
        ASSERT_EQ(SfSubmit(kTask), 0) << Errors(kTask)[0];
        EXPECT_EQ(m_server->Deleted(), marked);
        EXPECT_EQ(SubmitValue(kTask, "Deleted"), "899");
        // Five queries of 899 ids in one batch, and the second page of each of
        // the four of 200.
        EXPECT_EQ(m_server->CountRequests({"/composite/batch"}), 1u);
        EXPECT_EQ(m_server->CountRequests({"\"batch\":true", "/query"}), 5u);
        EXPECT_EQ(m_server->CountRequests({"/query/"}) - before, 4u);
    }
}

// The check and backup queries run on several connections at once: one of
// them refused or left unanswered, or a stop while they run, ends the submit
// before anything is deleted.
TEST_F(SfHelperTest, AFailedBackupQueryOrAStopEndsTheSubmitBeforeAnyDeletion) {
    standin::Org org = SmallOrg();
    org.objects["Task"].clear();
    // Eleven queries of 200: more than one request's worth, so that two
    // connections share them.
    for (int i = 1; i <= 2200; ++i)
        org.objects["Task"].push_back(Task(i, "Task " + std::to_string(i)));
    testsupport::WriteFileBytes(InData("Velmora.SFHelper.ini"),
                                "[Helper]\nRetryDelayMs=20\nQueryConnections=4\n");
    const struct {
        const char* name;
        const char* fault;
    } cases[] = {
        {"refused", R"({"kind":"status","status":400,"path":"/query","skip":2})"},
        {"unanswered", R"({"kind":"hang","seconds":0,"times":-1,"path":"/query","skip":2})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(org, 0);
        ASSERT_EQ(SfLoad(kTask), 0);
        std::vector<SFTaskRec> tasks = ReadData<SFTaskRec>(kTask);
        for (SFTaskRec& t : tasks)
            t.ChangeAction = 3;
        WriteData(kTask, tasks);
        m_server->Control(std::string(R"({"faults":[)") + c.fault + "]}");
        EXPECT_EQ(SfSubmit(kTask), 7);
        EXPECT_TRUE(m_server->Deleted().empty());
        EXPECT_EQ(m_server->CountRequests({"\"DELETE\""}), 0u);
        EXPECT_EQ(SubmitValue(kTask, "Deleted"), "0");
        // The last error must say that nothing was deleted, whatever fault ended the run.
        EXPECT_NE(Errors(kTask).back().find("nothing was deleted"), std::string::npos)
            << Errors(kTask).back();
    }

    // A stop while the queries wait for their answers ends the submit too: the
    // first request answers late.
    Start(org, 0);
    ASSERT_EQ(SfLoad(kTask), 0);
    std::vector<SFTaskRec> tasks = ReadData<SFTaskRec>(kTask);
    for (SFTaskRec& t : tasks)
        t.ChangeAction = 3;
    WriteData(kTask, tasks);
    // Batch answers come three seconds late, which leaves time to ask for a stop while the queries
    // wait.
    m_server->Control(R"({"faults":[{"kind":"slow","seconds":3,"path":"/composite/batch"}]})");
    // The parameters are written by hand because RunProgram starts the helper in the background
    // and does not wait for it.
    WriteParams(kTask, 2, m_login, Connection());
    // The load described the tasks once; the submit's own describe comes next.
    const size_t described = m_server->CountRequests({"/sobjects/Task/describe"});
    pid_t pid = -1;
    ASSERT_EQ(RunProgram(kTask.helper, {InData(kTask.param)}, &pid), 0);
    WaitUntil([&] { return m_server->CountRequests({"/sobjects/Task/describe"}) != described; });
    // RequestStop writes the stop request into the helper's state file; the ASSERT fails if that
    // cannot be done.
    ASSERT_TRUE(RequestStop(InData(kTask.state)));
    EXPECT_EQ(WaitExit(pid), 6);
    EXPECT_TRUE(m_server->Deleted().empty());
    EXPECT_EQ(Errors(kTask).back(), "Stopped on request; nothing was deleted.");
}

// Above the bulk threshold the records of an object go in one Bulk API 2.0
// delete job, each record's outcome read from the job's results; a stop
// aborts the job, and what it had not reached is not deleted.
TEST_F(SfHelperTest, ManyRecordsOfAnObjectGoInABulkJobThatAStopAborts) {
    standin::Org org = SmallOrg();
    org.objects["Task"].clear();
    for (int i = 1; i <= 4; ++i)
        org.objects["Task"].push_back(Task(i, "Task " + std::to_string(i)));
    const std::string t1 = Id("00T", 1), t2 = Id("00T", 2), t3 = Id("00T", 3), t4 = Id("00T", 4);
    testsupport::WriteFileBytes(InData("Velmora.SFHelper.ini"),
                                "[Helper]\nRetryDelayMs=20\nRequestTimeoutS=2\n"
                                "ConnectTimeoutS=2\nBulkDeleteThreshold=3\n");
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "to its end");
        Start(org, 0);
        ASSERT_EQ(SfLoad(kTask), 0);
        MarkAndWrite<SFTaskRec>(kTask, {t1, t2, t3});
        if (!stop) {
            // The job reports t2 as failed while deleting t1 and t3.
            m_server->Control(R"({"faults":[{"kind":"delete_error","ids":[")" + t2 +
                              R"("],"statusCode":"DELETE_FAILED","message":"Task is locked"}]})");
            ASSERT_EQ(SfSubmit(kTask), 0) << Errors(kTask)[0];
            EXPECT_EQ(m_server->Deleted(), (std::set<std::string>{t1, t3}));
            EXPECT_EQ(Errors(kTask),
                      std::vector<std::string>{t2 + ": DELETE_FAILED: Task is locked"});
            EXPECT_EQ(ResultLines(kTask),
                      (std::vector<std::string>{
                          "Id,Name,Outcome,StatusCode,Message,KeptId,Filled,Related",
                          t1 + ",Task 1,deleted,,,,,",
                          t2 + ",Task 2,not deleted,DELETE_FAILED,Task is locked,,,",
                          t3 + ",Task 3,deleted,,,,,"}));
            // One job was created and no DELETE request was sent: the bulk job did all the work.
            EXPECT_EQ(m_server->CountRequests({"\"POST\"", "/jobs/ingest"}), 1u);
            EXPECT_EQ(m_server->CountRequests({"\"DELETE\""}), 0u);
            continue;
        }
        // The job stays in progress until the stop aborts it.
        m_server->Control(R"({"bulk_hold":true})");
        WriteParams(kTask, 2, m_login, Connection());
        pid_t pid = -1;
        ASSERT_EQ(RunProgram(kTask.helper, {InData(kTask.param)}, &pid), 0);
        // The first GET on the job's path shows that the helper is now polling the job; that is
        // when it is asked to stop.
        WaitUntil([&] { return m_server->CountRequests({"\"GET\"", "/jobs/ingest/"}) != 0; });
        ASSERT_TRUE(RequestStop(InData(kTask.state)));
        EXPECT_EQ(WaitExit(pid), 6);
        EXPECT_TRUE(m_server->Deleted().empty());
        // Exactly one request set the job's state to Aborted.
        EXPECT_EQ(m_server->CountRequests({"\"jobState\":\"Aborted\""}), 1u);
        const std::vector<std::string> lines = ResultLines(kTask);
        // Each of the three marked tasks is reported as not processed after the abort.
        ASSERT_EQ(lines.size(), 4u);
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_NE(lines[i].find(",not deleted,NOT_PROCESSED,"), std::string::npos) << lines[i];
    }
}

// A bulk job that salesforce ends Failed, or whose requests lose their
// answers: a record counts as deleted only when the job's results say so, one
// whose fate cannot be known stays unknown, and a job that cannot be started
// is aborted.
TEST_F(SfHelperTest, ABulkJobThatFailsOrLosesAnswersLeavesATrueReport) {
    standin::Org org = SmallOrg();
    org.objects["Task"].clear();
    for (int i = 1; i <= 4; ++i)
        org.objects["Task"].push_back(Task(i, "Task " + std::to_string(i)));
    const std::string t1 = Id("00T", 1), t2 = Id("00T", 2), t3 = Id("00T", 3);
    testsupport::WriteFileBytes(InData("Velmora.SFHelper.ini"),
                                "[Helper]\nRetryDelayMs=20\nRequestTimeoutS=3\n"
                                "ConnectTimeoutS=2\nBulkDeleteThreshold=3\n");
    // These two selectors name the upload of the job's data and the request that closes the job.
    const std::string upload = R"("method":"PUT","path":"/batches")";
    const std::string close = R"("method":"PATCH","path":"/jobs/ingest/")";
    struct Case {
        const char* name;
        std::string control;
        int exit;
        std::set<std::string> deleted;
        // others must appear in the line of each record not deleted, and error is matched against
        // the start of the last error.
        std::string others; // in the line of each record not deleted
        std::string error;  // the start of the last error entry
        // aborts is the number of requests that set a job to Aborted.
        size_t aborts;
    };
    const Case cases[] = {
        {"the job ends Failed after one record",
         R"({"bulk_fail":{"after":1,"errorMessage":"InternalServerError"}})",
         7,
         {t1},
         ",not deleted,NOT_PROCESSED,the deletion job failed before it reached this record: "
         "InternalServerError,",
         "Salesforce ended the deletion job as Failed: InternalServerError; see the results",
         0},
        // The ids arrive twice; the second deletion of each fails, the first holds.
        {"the upload is done but its answer lost",
         R"({"faults":[{"kind":"slow","seconds":5,)" + upload + "}]}",
         0,
         {t1, t2, t3},
         "",
         "",
         0},
        {"the upload never answers",
         R"({"faults":[{"kind":"hang","seconds":0,"times":-1,)" + upload + "}]}",
         7,
         {},
         ",not deleted,NOT_SENT,the deletion job could not be started: ",
         "Salesforce did not answer",
         1},
        {"the close is done but its answer lost",
         R"({"faults":[{"kind":"slow","seconds":5,)" + close + "}]}",
         0,
         {t1, t2, t3},
         "",
         "",
         0},
        // The job may have started: nothing can be said of its records.
        {"the close and every question about the job go unanswered",
         R"({"faults":[{"kind":"hang","seconds":0,"times":-1,)" + close +
             R"(},{"kind":"hang","seconds":0,"times":-1,"method":"GET","path":"/jobs/ingest/"}]})",
         7,
         {},
         ",unknown,,the deletion job may have started and could not be stopped: ",
         "Salesforce did not answer",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(org, 0);
        ASSERT_EQ(SfLoad(kTask), 0);
        MarkAndWrite<SFTaskRec>(kTask, {t1, t2, t3});
        m_server->Control(c.control);
        EXPECT_EQ(SfSubmit(kTask), c.exit) << Errors(kTask)[0];
        EXPECT_EQ(m_server->Deleted(), c.deleted);
        // The Deleted value written by the submit must equal the number of deletions the server
        // saw.
        EXPECT_EQ(SubmitValue(kTask, "Deleted"), std::to_string(c.deleted.size()));
        const std::vector<std::string> lines = ResultLines(kTask);
        ASSERT_EQ(lines.size(), 4u);
        // The tasks were marked and loaded in id order, so result line i belongs to Id("00T", i).
        for (int i = 1; i <= 3; ++i) {
            const std::string id = Id("00T", i);
            if (c.deleted.count(id))
                EXPECT_EQ(lines[i], id + ",Task " + std::to_string(i) + ",deleted,,,,,");
            else
                EXPECT_NE(lines[i].find(c.others), std::string::npos) << lines[i];
        }
        const std::vector<std::string> errors = Errors(kTask);
        // If no error is expected, the list must be empty; errors[0] is read only when that check
        // fails.
        if (c.error.empty())
            EXPECT_TRUE(errors.empty()) << errors[0];
        else
            EXPECT_EQ(errors.back().rfind(c.error, 0), 0u) << errors.back();
        EXPECT_EQ(m_server->CountRequests({"\"jobState\":\"Aborted\""}), c.aborts);
    }
}

TEST_F(SfHelperTest, NotesAreFoundAgainThroughTheirList) {
    Start(SmallOrg());
    ASSERT_EQ(SfLoad(kNote), 0);
    std::vector<SFNoteRec> notes = ReadData<SFNoteRec>(kNote);
    // Only the second note is marked; after the deletion the same vector is reused, its change
    // still set.
    notes[1].ChangeAction = 3;
    WriteData(kNote, notes);
    ASSERT_EQ(SfSubmit(kNote), 0) << Errors(kNote)[0];
    EXPECT_EQ(m_server->Deleted(), std::set<std::string>{Id("002", 2)});
    EXPECT_EQ(ResultLines(kNote)[1], Id("002", 2) + ",Second,deleted,,,,,");

    // Without the list no note can be told apart: nothing is deleted.
    std::filesystem::remove(InData("SFNoteIds.txt"));
    notes[0].ChangeAction = 3;
    WriteData(kNote, notes);
    // With the list gone the submit ends with exit 5 and a request to load the notes again.
    EXPECT_EQ(SfSubmit(kNote), 5);
    EXPECT_NE(Errors(kNote)[0].find("load the notes again"), std::string::npos);
    // Only the note deleted before the list was removed is in the server's deleted set.
    EXPECT_EQ(m_server->Deleted().size(), 1u);
}

TEST_F(SfHelperTest, AServerThatStopsAnsweringDuringDeletionLeavesATrueReport) {
    Start(SmallOrg());
    ASSERT_EQ(SfLoad(kTask), 0);
    MarkAndWrite<SFTaskRec>(kTask, {Id("00T", 1), Id("00T", 2)});
    // Each composite request waits three seconds, and times -1 applies this to every one of them.
    m_server->Control(
        R"({"faults":[{"kind":"hang","seconds":3,"path":"/composite/","times":-1}]})");
    EXPECT_EQ(SfSubmit(kTask), 7);
    EXPECT_EQ(Errors(kTask).back().rfind("Salesforce did not answer in time", 0), 0u)
        << Errors(kTask).back();
    // Deleted stays 0: the helper cannot confirm any deletion when no answer came.
    EXPECT_EQ(SubmitValue(kTask, "Deleted"), "0");
    // The stand-in never deleted them, but the helper cannot know: it says so.
    std::vector<std::string> lines = ResultLines(kTask);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find(",unknown,"), std::string::npos) << lines[1];
}

TEST_F(SfHelperTest, AnUntrustedCertificateIsRefused) {
    testsupport::TempDir dir;
    const std::string cert = dir.Path("cert.pem"), key = dir.Path("key.pem");
    // A fresh self-signed certificate and key are written into the temporary folder for the
    // server.
    ASSERT_TRUE(standin::MakeSelfSignedCertificate(cert, key));
    // The server is built directly with the certificate, not through Start.
    m_server = std::make_unique<standin::Server>(SmallOrg(), 0, cert, key);
    ASSERT_TRUE(m_server->Started());
    // Url(true) gives the server's address for the certificate connection.
    m_url = m_server->Url(true);
    // The helper refuses the certificate and ends with exit 7.
    EXPECT_EQ(SfLoad(kAddr), 7);
    const std::string error = Errors(kAddr)[0];
    EXPECT_EQ(error.rfind("Cannot reach salesforce at " + m_url, 0), 0u) << error;
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
    // The password never left the helper.
    EXPECT_EQ(m_server->CountRequests({"/services/Soap/"}), 0u);
}

TEST_F(SfHelperTest, PlainHttpGoesOnlyToThisComputer) {
    // Plain http to an address other than this computer is refused before any load: exit 2.
    m_url = "http://192.0.2.1:8080";
    EXPECT_EQ(SfLoad(kAddr), 2);
    EXPECT_EQ(Errors(kAddr)[0].rfind("The address \"http://192.0.2.1:8080", 0), 0u)
        << Errors(kAddr)[0];
}

TEST_F(SfHelperTest, SecretsNeverReachTheLogOrTheFiles) {
    Start(SmallOrg());
    ASSERT_EQ(SfLoad(kAddr), 0);
    MarkAndWrite<SFAddrRec>(kAddr, {Id("003", 2)});
    // The session expires on the composite request, so the submit signs in again mid-run.
    m_server->Control(R"({"faults":[{"kind":"expire_sessions","path":"/composite/"}]})");
    ASSERT_EQ(SfSubmit(kAddr), 0);
    m_login.password = "wrong-secret";
    // A refused sign-in with a new password must not write that password into an error either.
    EXPECT_EQ(SfLoad(kAddr), 4);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(DataFolder())) {
        // The backup of the deleted records, in its folder, is read too.
        if (entry.is_directory())
            continue;
        // Only the parameter file is allowed to hold the secrets.
        if (entry.path().filename() == kAddr.param)
            continue; // the one file meant for them
        const std::string bytes = ReadFileBytes(entry.path().string());
        // Each of these strings must be absent from every other file, the backup folder included.
        for (const char* secret : {"secret-pw", "TOKEN123", "wrong-secret", "00D000000000001!"})
            EXPECT_EQ(bytes.find(secret), std::string::npos)
                << secret << " in " << entry.path().filename();
    }
}

TEST_F(SfHelperTest, ALoadStopsBetweenPagesOnRequest) {
    Start(SmallOrg());
    // The second page keeps the helper waiting, long enough to ask it to stop.
    m_server->Control(R"({"faults":[{"kind":"hang","seconds":1,"path":"/query/","times":-1}]})");
    WriteParams(kAddr, 1, m_login, Connection());
    pid_t pid = -1;
    ASSERT_EQ(RunProgram(kAddr.helper, {InData(kAddr.param)}, &pid), 0);
    std::string progress;
    // Polls the progress file until it shows the first page, two records out of five.
    WaitUntil([&] {
        progress = ReadFileBytes(InData(kAddr.progress));
        return progress.rfind("Loading Contacts from salesforce: 2 of 5", 0) == 0;
    });
    // The whole progress file holds only that line.
    EXPECT_EQ(progress, "Loading Contacts from salesforce: 2 of 5\n");
    ASSERT_TRUE(RequestStop(InData(kAddr.state)));
    EXPECT_EQ(WaitExit(pid), 6);
    // The stop gives a single error entry and nothing more.
    EXPECT_EQ(Errors(kAddr), std::vector<std::string>{"Stopped on request."});
    // A load stopped between pages leaves no data file behind.
    EXPECT_FALSE(FileExists(InData(kAddr.data)));
}
