// Load requests of the real helper program against a local org.
#include "HelperE2ESupport.h"

#include <sys/stat.h>
#include <thread>

using namespace helpere2e;

namespace {

// Fixture that adds one shared check for a load run that finished without trouble.
class HelperLoad : public HelperTest {
protected:
    // Expects no error entries, the Running state back at 0, and a progress file that reports the
    // given record count. The data file must have permission bits of exactly 0600, so only its
    // owner can read and write it. The trailing space in "Loaded N " stops a run of 120 records
    // from passing a check for 12.
    void ExpectCleanRun(const KindFiles& kind, size_t records) {
        EXPECT_EQ(Errors(kind), std::vector<std::string>{});
        EXPECT_EQ(StateValue(kind, "Running"), 0);
        std::string progress = testsupport::ReadFileBytes(InData(kind.progress));
        EXPECT_NE(progress.find("Loaded " + std::to_string(records) + " "), std::string::npos)
            << progress;
        struct stat st {};
        // The struct is zero-initialised, and ASSERT ends the check here if stat fails, so the
        // mode test never reads a stat that failed.
        ASSERT_EQ(stat(InData(kind.data).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
};

} // namespace

// The records must come in blocks: all contacts, then all accounts, then the unconverted leads.
// Each block is in CreatedDate then Id order, the same order as the three queries below, so record
// i can be compared field by field with the matching row.
TEST_F(HelperLoad, ContactsComeFromTheThreeObjectsInOrder) {
    MakeOrg();
    const char kAddedId[] = "003Tm00000000ZZIAA";
    // A name longer than its member is cut at a character boundary: 20 "ü"
    // are 40 bytes; FirstName keeps 31 bytes, so 15 characters.
    std::string longName;
    for (int i = 0; i < 20; ++i)
        longName += "\xC3\xBC";
    Exec("INSERT INTO Contact (Id, FirstName, LastName, Name, Birthdate, LastModifiedDate) "
         "VALUES ('" +
         std::string(kAddedId) + "', '" + longName +
         "', '\xC5\x81ukasz', 'x', '1980-02-29', "
         // Two hours east of UTC, and a fraction that rounds up to the next second.
         "'2024-02-01T01:59:59.600+0200')");
    // A load that succeeds returns 0.
    ASSERT_EQ(Load(kAddr), 0);

    std::vector<SFAddrRec> recs = ReadData<SFAddrRec>(kAddr);
    auto contacts = Query("SELECT Id, Name, Email, LastName, Birthdate, LastModifiedDate, Seq "
                          "FROM Contact ORDER BY CreatedDate, Id");
    auto accounts = Query("SELECT Id, Name, BillingCity, ShippingCity, LastModifiedDate, Seq "
                          "FROM Account ORDER BY CreatedDate, Id");
    auto leads = Query("SELECT Id, Name, Email, Company, LastModifiedDate, Seq FROM Lead "
                       "WHERE IFNULL(IsConverted, 0) = 0 ORDER BY CreatedDate, Id");
    // The total must match before the loops index recs with i++, or those reads could run past its
    // end.
    ASSERT_EQ(recs.size(), contacts.size() + accounts.size() + leads.size());
    ExpectCleanRun(kAddr, recs.size());

    // A single counter runs on through all three blocks, so the account loop starts right after
    // the last contact.
    size_t i = 0;
    for (const auto& row : contacts) {
        const SFAddrRec& r = recs[i++];
        EXPECT_EQ(r.ObjectKind, 1);
        EXPECT_EQ(r.ChangeAction, 0);
        EXPECT_EQ(std::string(r.Id()), row[0]);
        EXPECT_EQ(std::string(r.Name()), row[1]);
        EXPECT_EQ(std::string(r.Email()), row[2]);
        EXPECT_EQ(std::string(r.LastName()), row[3]);
        // ExpectedDate turns an org value into the day number the helper writes. The value is
        // streamed on failure to show which input differs.
        EXPECT_DOUBLE_EQ(r.BirthDate, ExpectedDate(row[4])) << row[4];
        if (row[0] != kAddedId) { // its zone is checked below
            EXPECT_DOUBLE_EQ(r.LastModificationTime, ExpectedDate(row[5])) << row[5];
        }
        // HelperData holds the org row's Seq, so the record can be found again later.
        EXPECT_EQ(r.HelperData, std::stoi(row[6]));
    }
    // Without a creation date it loads first.
    const SFAddrRec& added = recs[0];
    // Each "ü" is two bytes, so a 30-byte prefix ends on a character boundary.
    EXPECT_EQ(std::string(added.FirstName()), longName.substr(0, 30));
    EXPECT_EQ(std::string(added.LastName()), "\xC5\x81ukasz");
    EXPECT_DOUBLE_EQ(added.BirthDate, 29280.0); // 1980-02-29
    // 01:59:59.600 at +0200 is 23:59:59.6 UTC on 2024-01-31, and rounding up gives exactly
    // 2024-02-01T00:00:00. That this moment is expected shows the modification time is kept in
    // UTC, not in the zone written in the value.
    EXPECT_DOUBLE_EQ(added.LastModificationTime, ExpectedDate("2024-02-01T00:00:00"));
    for (const auto& row : accounts) {
        const SFAddrRec& r = recs[i++];
        EXPECT_EQ(r.ObjectKind, 2);
        EXPECT_EQ(std::string(r.Id()), row[0]);
        EXPECT_EQ(std::string(r.Name()), row[1]);
        // The billing address is the main address of an account.
        EXPECT_EQ(std::string(r.MailingCity()), row[2]);
        EXPECT_EQ(std::string(r.BillingCity()), row[2]);
        EXPECT_EQ(std::string(r.ShippingCity()), row[3]);
        EXPECT_DOUBLE_EQ(r.LastModificationTime, ExpectedDate(row[4]));
    }
    for (const auto& row : leads) {
        const SFAddrRec& r = recs[i++];
        EXPECT_EQ(r.ObjectKind, 3);
        EXPECT_EQ(std::string(r.Id()), row[0]);
        EXPECT_EQ(std::string(r.Name()), row[1]);
        EXPECT_EQ(std::string(r.Email()), row[2]);
        EXPECT_EQ(std::string(r.CustomLabel(0)), "Company");
        // Company is the first custom pair. Its value is cut to at most 63 bytes, and substr
        // returns a shorter value whole.
        EXPECT_EQ(std::string(r.CustomValue(0)), row[3].substr(0, 63));
        EXPECT_DOUBLE_EQ(r.LastModificationTime, ExpectedDate(row[4]));
    }
}

// Loads events, tasks and notes one after another into their own data files, each in the same
// order as the query it is compared with.
TEST_F(HelperLoad, EventsTasksAndNotesMatchTheOrg) {
    MakeOrg();
    ASSERT_EQ(Load(kDate), 0);
    std::vector<SFDateRec> events = ReadData<SFDateRec>(kDate);
    auto eventRows =
        Query("SELECT Id, Subject, StartDateTime, EndDateTime, IsAllDayEvent, "
              "Location, RecurrenceType, RecurrenceInterval FROM Event ORDER BY CreatedDate, Id");
    ASSERT_EQ(events.size(), eventRows.size());
    ExpectCleanRun(kDate, events.size());
    // Maps the org's recurrence names to the numbers the helper writes, with an empty name (no
    // recurrence) giving 0.
    const std::map<std::string, int> kRecurrence{
        {"", 0}, {"RecursWeekly", 3}, {"RecursMonthly", 4}, {"RecursYearlyNth", 7}};
    for (size_t i = 0; i < events.size(); ++i) {
        const SFDateRec& e = events[i];
        const auto& row = eventRows[i];
        EXPECT_EQ(std::string(e.Id), row[0]);
        EXPECT_EQ(std::string(e.Subject), row[1]);
        EXPECT_DOUBLE_EQ(e.StartTime, ExpectedDate(row[2]));
        EXPECT_DOUBLE_EQ(e.EndTime, ExpectedDate(row[3]));
        EXPECT_EQ(e.AllDayEvent, row[4] == "1");
        EXPECT_EQ(std::string(e.Location), row[5]);
        // The ASSERT makes sure every recurrence name in the org is in the map, so at() below
        // never throws.
        ASSERT_EQ(kRecurrence.count(row[6]), 1u) << row[6];
        EXPECT_EQ(e.RecurrenceType, kRecurrence.at(row[6]));
        // An empty interval means none and is expected as 0.
        EXPECT_EQ(e.RecurrenceInterval, row[7].empty() ? 0 : std::stoi(row[7]));
    }

    ASSERT_EQ(Load(kTask), 0);
    std::vector<SFTaskRec> tasks = ReadData<SFTaskRec>(kTask);
    auto taskRows = Query("SELECT Id, Subject, ActivityDate, Priority, Status, IsClosed FROM Task "
                          "ORDER BY CreatedDate, Id");
    ASSERT_EQ(tasks.size(), taskRows.size());
    ExpectCleanRun(kTask, tasks.size());
    for (size_t i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(std::string(tasks[i].Id), taskRows[i][0]);
        EXPECT_EQ(std::string(tasks[i].Subject), taskRows[i][1]);
        EXPECT_DOUBLE_EQ(tasks[i].DueDate, ExpectedDate(taskRows[i][2]));
        EXPECT_EQ(std::string(tasks[i].Priority), taskRows[i][3]);
        EXPECT_EQ(std::string(tasks[i].TaskStatus), taskRows[i][4]);
        // Flag1 mirrors the org's IsClosed.
        EXPECT_EQ(tasks[i].Flag1, taskRows[i][5] == "1");
    }

    ASSERT_EQ(Load(kNote), 0);
    std::vector<SFNoteRec> notes = ReadData<SFNoteRec>(kNote);
    // Notes are compared in Seq order, not creation order.
    auto noteRows = Query("SELECT Seq FROM Note ORDER BY Seq");
    ASSERT_EQ(notes.size(), noteRows.size());
    ExpectCleanRun(kNote, notes.size());
    // A note record carries only its row number, which finds it again at submit.
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ(notes[i].HelperData, std::stoi(noteRows[i][0]));
}

// Parameters 1101, 1102 and 1103 switch the contact, account and lead sources on ("1") or off
// ("0"). Each case switches one off, and the last case switches all three off and expects no
// records.
TEST_F(HelperLoad, ContactSourcesThatAreOffAreNotLoaded) {
    MakeOrg();
    // Converted leads live on as their contacts and do not load.
    const long long contacts = Count("Contact"), accounts = Count("Account"),
                    leads = Count("Lead", "IFNULL(IsConverted, 0) = 0");
    struct Case {
        const char* contact;
        const char* account;
        const char* lead;
        long long expected;
    } cases[] = {
        {"0", "1", "1", accounts + leads},
        {"1", "0", "1", contacts + leads},
        {"1", "1", "0", contacts + accounts},
        {"0", "0", "0", 0},
    };
    for (const Case& c : cases) {
        // Each run writes a new data file, so each case reads only its own records.
        ASSERT_EQ(Load(kAddr, {{1101, c.contact}, {1102, c.account}, {1103, c.lead}}), 0);
        std::vector<SFAddrRec> recs = ReadData<SFAddrRec>(kAddr);
        EXPECT_EQ(static_cast<long long>(recs.size()), c.expected)
            << c.contact << c.account << c.lead;
        for (const SFAddrRec& r : recs) {
            // ObjectKind 1, 2 and 3 are the contact, account and lead kinds seen in the first
            // test. No record may be of a kind that was switched off.
            EXPECT_FALSE(r.ObjectKind == 1 && c.contact[0] == '0');
            EXPECT_FALSE(r.ObjectKind == 2 && c.account[0] == '0');
            EXPECT_FALSE(r.ObjectKind == 3 && c.lead[0] == '0');
        }
    }
}

TEST_F(HelperLoad, CalendarRangeLimitsTheEventsByTheirStart) {
    MakeOrg();
    auto starts = Query("SELECT StartDateTime FROM Event ORDER BY StartDateTime");
    ASSERT_GT(starts.size(), 10u);
    // A range from the day of the fourth event to the day of the eighth, both whole.
    const int first = static_cast<int>(ExpectedDate(starts[3][0]));
    const int last = static_cast<int>(ExpectedDate(starts[7][0]));
    size_t inRange = 0, fromFirst = 0;
    for (const auto& row : starts) {
        double d = ExpectedDate(row[0]);
        // The expected counts use the same half-open rule [first, last + 1) that the loop below
        // checks on each event.
        inRange += d >= first && d < last + 1;
        fromFirst += d >= first;
    }
    struct Case {
        std::string start, end;
        size_t expected;
    } cases[] = {
        {std::to_string(first), std::to_string(last), inRange},
        {std::to_string(first), "0", fromFirst}, // 0: no limit on that side
        {"0", "0", starts.size()},
    };
    for (const Case& c : cases) {
        // Parameters 1201 and 1202 are the range start and end as whole day numbers. As the case
        // comment says, "0" leaves that side open.
        ASSERT_EQ(Load(kDate, {{1201, c.start}, {1202, c.end}}), 0);
        std::vector<SFDateRec> events = ReadData<SFDateRec>(kDate);
        EXPECT_EQ(events.size(), c.expected) << c.start << " " << c.end;
        for (const SFDateRec& e : events) {
            // A bound is only checked on the sides the case limits.
            if (c.start != "0") {
                EXPECT_GE(e.StartTime, first);
            }
            if (c.end != "0") {
                EXPECT_LT(e.StartTime, last + 1);
            }
        }
    }
}

TEST_F(HelperLoad, ReportsProgressAndStopsOnRequest) {
    // Only contacts are generated, so the progress line is about contacts alone.
    MakeOrg({"--contacts", "2000", "--accounts", "0", "--leads", "0"});
    // A pause after every record keeps the run going long enough to watch it.
    ConfigureOrg(OrgPath(), "RecordDelayMs=3\n");
    // An older data file is written first, so the check after the stop shows that a stopped run
    // leaves no data file at all, not even the older one.
    testsupport::WriteFileBytes(InData(kAddr.data), "an older data file");
    WriteParams(kAddr, 1);
    pid_t pid = -1;
    // Given a pid pointer, the helper runs on while the test polls; WaitExit collects its exit
    // code later.
    ASSERT_EQ(RunProgram(kAddr.helper, {InData(kAddr.param)}, &pid), 0);

    std::string progress;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 10 ms for up to 60 s until the state says Running=1 and the progress file starts
    // with "Loading contacts: " and mentions " of 2000". rfind(..., 0) == 0 is a prefix test.
    while (std::chrono::steady_clock::now() < deadline) {
        progress = testsupport::ReadFileBytes(InData(kAddr.progress));
        if (StateValue(kAddr, "Running") == 1 && progress.rfind("Loading contacts: ", 0) == 0 &&
            progress.find(" of 2000") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(progress.rfind("Loading contacts: ", 0), 0u) << progress;
    // The newline after 2000 shows the progress line was written whole.
    EXPECT_NE(progress.find(" of 2000\n"), std::string::npos) << progress;

    // The stop is asked for through the state file. The helper is expected to exit with 6, leave
    // the single error "Stopped on request.", and set Running back to 0.
    ASSERT_TRUE(RequestStop(InData(kAddr.state)));
    EXPECT_EQ(WaitExit(pid), 6);
    EXPECT_EQ(Errors(kAddr), std::vector<std::string>{"Stopped on request."});
    EXPECT_FALSE(testsupport::FileExists(InData(kAddr.data)));
    EXPECT_EQ(StateValue(kAddr, "Running"), 0);

    // The next run is not stopped by the old request.
    ConfigureOrg(OrgPath());
    // ConfigureOrg with no extra settings removes the delay, and a plain load must then finish
    // with all 2000 records.
    ASSERT_EQ(Load(kAddr), 0);
    EXPECT_EQ(ReadData<SFAddrRec>(kAddr).size(), 2000u);
}

// A disk that fills up (files of 512 bytes at most) is named as the reason.
TEST_F(HelperLoad, ADataFileThatCannotBeWrittenSaysWhy) {
    MakeOrg();
    WriteParams(kAddr, 1);
    const std::string helper =
        "'" + ProgramFolder() + kAddr.helper + "' '" + InData(kAddr.param) + "'";
    // Running through sh -c applies the ulimit only to that shell and the helper. exec replaces
    // the shell, so the exit code is the helper's own (5 here). The single quotes keep each path
    // together.
    EXPECT_EQ(RunProgram("sh", {"-c", "ulimit -f 1 && exec " + helper}, nullptr, "/bin/"), 5);
    ASSERT_FALSE(Errors(kAddr).empty());
    EXPECT_EQ(Errors(kAddr).back(),
              "The data file \"" + InData(kAddr.data) + "\" cannot be written: File too large.");
    // The partly written data file must be gone as well.
    EXPECT_FALSE(testsupport::FileExists(InData(kAddr.data)));
}

TEST_F(HelperLoad, EventTimesReadAsLocalTimeAndCreationStaysUtc) {
    MakeOrg();
    Exec("DELETE FROM Event");
    Exec(
        "INSERT INTO Event (Id, Subject, StartDateTime, EndDateTime, ActivityDate, CreatedDate, "
        "LastModifiedDate) VALUES ('00UTm00000000ZZIAA', 'Review', '2024-07-01T08:30:00.000+0000', "
        "'2024-01-15T23:30:00.000+0000', '2024-07-01', '2024-07-01T08:30:00.000+0000', "
        "'2024-07-01T08:30:00.000+0000')");
    // Central European time: +2 in July, +1 in January (which moves the end to the next day).
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // TZ is set only around the load so the helper inherits it, then cleared before any check so
    // the test's own date math and later tests are unaffected.
    const int code = Load(kDate);
    unsetenv("TZ");
    ASSERT_EQ(code, 0);
    std::vector<SFDateRec> events = ReadData<SFDateRec>(kDate);
    ASSERT_EQ(events.size(), 1u);
    // 08:30 UTC plus 2 hours in July is 10:30 local time.
    EXPECT_DOUBLE_EQ(events[0].StartTime, ExpectedDate("2024-07-01T10:30:00"));
    // 23:30 UTC on 15 January plus 1 hour is 00:30 on 16 January.
    EXPECT_DOUBLE_EQ(events[0].EndTime, ExpectedDate("2024-01-16T00:30:00"));
    // A date without a time is taken as it stands.
    EXPECT_DOUBLE_EQ(events[0].ActivityDate, ExpectedDate("2024-07-01"));
    // Creation and modification times stay at 08:30 UTC, not shifted like the event times.
    EXPECT_DOUBLE_EQ(events[0].CreationTime, ExpectedDate("2024-07-01T08:30:00"));
    EXPECT_DOUBLE_EQ(events[0].LastModificationTime, ExpectedDate("2024-07-01T08:30:00"));
}

// An all-day event is stored at midnight UTC: west of UTC its day must not move
// to the day before, nor leave it out of a range starting on that day.
TEST_F(HelperLoad, AllDayEventsKeepTheirDateWestOfUtc) {
    MakeOrg();
    Exec("DELETE FROM Event");
    Exec("INSERT INTO Event (Id, Subject, IsAllDayEvent, ActivityDate, ActivityDateTime, "
         "StartDateTime, EndDateTime, CreatedDate) VALUES "
         "('00UTm00000000ZZIAA', 'Fair', 1, '2022-09-03', '2022-09-03T00:00:00.000+0000', "
         "'2022-09-03T00:00:00.000+0000', '2022-09-04T00:00:00.000+0000', "
         "'2022-01-01T00:00:00Z'), "
         // Without its ActivityDate: the UTC date of the start.
         "('00UTm00000000ZYIAA', 'Holiday', 1, NULL, NULL, '2022-09-05T00:00:00.000+0000', "
         "'2022-09-05T00:00:00.000+0000', '2022-01-02T00:00:00Z'), "
         "('00UTm00000000ZXIAA', 'Call', 0, '2022-09-03', '2022-09-03T18:00:00.000+0000', "
         "'2022-09-03T18:00:00.000+0000', '2022-09-03T19:00:00.000+0000', "
         "'2022-01-03T00:00:00Z')");
    // The day number of 2022-09-03 becomes the range start parameter (1201) below.
    const std::string firstDay = std::to_string(static_cast<int>(ExpectedDate("2022-09-03")));
    setenv("TZ", "America/Los_Angeles", 1);
    const int code = Load(kDate, {{1201, firstDay}});
    unsetenv("TZ");
    // On failure, the first error entry is printed.
    ASSERT_EQ(code, 0) << Errors(kDate)[0];
    std::vector<SFDateRec> events = ReadData<SFDateRec>(kDate);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_STREQ(events[0].Subject, "Fair");
    // Read as local time in Los Angeles (UTC-7), midnight UTC would be 17:00 on 2 September, which
    // lies before the range start. "Fair" must still be on 3 September and must still load.
    EXPECT_DOUBLE_EQ(events[0].StartTime, ExpectedDate("2022-09-03"));
    EXPECT_DOUBLE_EQ(events[0].ActivityDateTime, ExpectedDate("2022-09-03"));
    EXPECT_DOUBLE_EQ(events[0].EndTime, ExpectedDate("2022-09-04"));
    // "Holiday" has no ActivityDate, so its day is the UTC date of its start, 5 September.
    EXPECT_DOUBLE_EQ(events[1].StartTime, ExpectedDate("2022-09-05"));
    // A timed event still shows its local time (UTC-7 in September).
    EXPECT_DOUBLE_EQ(events[2].StartTime, ExpectedDate("2022-09-03T11:00:00"));
}

TEST_F(HelperLoad, APersonAccountLoadsWithItsPerson) {
    // With no contacts or leads generated, every record is an account. The fixed seed keeps the
    // two generated accounts the same on each run.
    MakeOrg({"--contacts", "0", "--accounts", "2", "--leads", "0", "--seed", "7"});
    const char kId[] = "001Tm00000000ZZIAA";
    // The 2030 creation date sorts this account after the generated ones, so it is the last
    // record. The doubled quote is SQL escaping and is stored as O'Brien.
    Exec(std::string("INSERT INTO Account (Id, Name, IsPersonAccount, FirstName, LastName, "
                     "PersonEmail, PersonMobilePhone, PersonMailingStreet, PersonMailingCity, "
                     "PersonMailingState, PersonMailingPostalCode, PersonMailingCountry, "
                     "BillingCity, CreatedDate) VALUES ('") +
         kId +
         "', 'Uwe O''Brien', 1, 'Uwe', 'O''Brien', 'uwe@example.org', '+1 555 0100', "
         "'1 Main St', 'Springfield', 'IL', '62701', 'USA', 'Chicago', '2030-01-01T00:00:00Z')");
    ASSERT_EQ(Load(kAddr), 0) << Errors(kAddr)[0];
    std::vector<SFAddrRec> recs = ReadData<SFAddrRec>(kAddr);
    ASSERT_FALSE(recs.empty());
    const SFAddrRec& uwe = recs.back();
    ASSERT_STREQ(uwe.Id(), kId);
    EXPECT_TRUE(uwe.IsPersonAccount);
    EXPECT_STREQ(uwe.FirstName(), "Uwe");
    EXPECT_STREQ(uwe.LastName(), "O'Brien");
    EXPECT_STREQ(uwe.Email(), "uwe@example.org");
    EXPECT_STREQ(uwe.MobilePhone(), "+1 555 0100");
    EXPECT_STREQ(uwe.MailingStreet(), "1 Main St");
    EXPECT_STREQ(uwe.MailingCity(), "Springfield");
    EXPECT_STREQ(uwe.MailingState(), "IL");
    EXPECT_STREQ(uwe.MailingPostalCode(), "62701");
    EXPECT_STREQ(uwe.MailingCountry(), "USA");
    EXPECT_STREQ(uwe.BillingCity(), "Chicago");
    // A business account's first and last name stay empty.
    EXPECT_STREQ(recs.front().FirstName(), "");
}
