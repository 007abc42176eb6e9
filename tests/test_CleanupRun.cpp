// The clean-up run without its window: the kinds' ties to CrmData, the log
// lines of a record and of the totals, and the submission and undo of each
// kind through the real exchange objects and a stand-in helper
// (tessmark_test_helper) that reports what its tool.ini says.
#include "CleanupRun.h"

#include "CxCommWaitWindow.h"
#include "CxIniUtil.h"
#include "CxText.h"
#include "RecordBytes.h"
#include "SFRecords.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <sys/types.h>
#include <vector>

using testsupport::Bytes;
using testsupport::FileExists;
using testsupport::IsolatedHome;
using testsupport::ReadFileBytes;
using testsupport::ScopedEnv;
using testsupport::WriteFileBytes;

namespace {

const char kTool[] = "tessmark_test_helper";

using Lines = std::vector<std::string>;

std::string IniValue(const std::string& path, const char* section, const char* key) {
    CxIniUtil ini(nullptr, nullptr);
    ini.SetPath(path.c_str());
    char text[256] = {};
    ini.GetString(section, key, text, sizeof(text), "");
    return text;
}

// A made-up record of the util's kind with an entry in its collection,
// ticked in the duplicate list.
template <class TUtil> void* AddTicked(TUtil* util, CxList* dups) {
    typename TUtil::Record rec;
    auto* kept = util->KeepRecord(&rec);
    typename TUtil::CommonRecord common;
    common.NativeData = kept;
    kept->Entry = util->GetCollection()->AddRecord(&common);
    kept->Flags = mkDuplicate | mkDelete;
    dups->Add(kept);
    return kept;
}

void* AddTicked(const TCleanKind& kind) {
    switch (kind.nMask) {
    case rkAddr:
        return AddTicked(CrmData.AddrUtil, CrmData.AddrDupList);
    case rkDate:
        return AddTicked(CrmData.DateUtil, CrmData.DateDupList);
    case rkTask:
        return AddTicked(CrmData.TaskUtil, CrmData.TaskDupList);
    default:
        return AddTicked(CrmData.NoteUtil, CrmData.NoteDupList);
    }
}

// The four exchange objects and duplicate lists in CrmData, each kind's helper
// the stand-in working in a folder of its own, and a headless wait window
// whose status file shows which kind ran last.
class CleanupRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = AppSettings;
        FreeCrmData();
        CrmData.AddrUtil = new CxSFAddrUtil;
        CrmData.DateUtil = new CxSFDateUtil;
        CrmData.TaskUtil = new CxSFTaskUtil;
        CrmData.NoteUtil = new CxSFNoteUtil;
        CrmData.AddrDupList = new CxList;
        CrmData.DateDupList = new CxList;
        CrmData.TaskDupList = new CxList;
        CrmData.NoteDupList = new CxList;
        for (const TCleanKind& kind : CleanKinds) {
            std::filesystem::create_directories(Folder(kind));
            CxSFBaseUtil* util = kind.Util();
            util->SetDataFolder(Folder(kind).c_str());
            util->SetHelperName(kTool);
            util->SetUserName("demo@example.com");
            util->SetPassword("demo");
            util->SetToken("DEMOTOKEN");
        }
        SetWaitViewFactory(nullptr);
        ASSERT_TRUE(StartWaitWindow(nullptr));
    }

    void TearDown() override {
        StopWaitWindow();
        EXPECT_TRUE(WaitForWaitWindowEnd(10000));
        FreeCrmData();
        AppSettings = m_saved;
    }

    // The helper's working folder of the kind.
    std::string Folder(const TCleanKind& kind) const {
        return home.Home() + "kind" + std::to_string(kind.nMask) + "/";
    }
    // What the kind's stand-in helper does and reports when it runs next.
    void Control(const TCleanKind& kind, const std::string& lines) const {
        WriteFileBytes(Folder(kind) + "tool.ini", "[Tool]\n" + lines);
    }
    bool HelperRan(const TCleanKind& kind) const {
        return FileExists(Folder(kind) + "tool-count.txt");
    }
    // A data folder of its own for the kind's next run, with the stand-in's
    // tool.ini: files an earlier run wrote never pass for this one's.
    std::string FreshFolder(const TCleanKind& kind, const std::string& name,
                            const std::string& control) const {
        const std::string folder = Folder(kind) + name + "/";
        std::filesystem::create_directories(folder);
        kind.Util()->SetDataFolder(folder.c_str());
        WriteFileBytes(folder + "tool.ini", "[Tool]\n" + control);
        return folder;
    }
    // The process id the stand-in helper of the last run in folder had.
    static pid_t HelperPid(const std::string& folder) {
        const std::string run = ReadFileBytes(folder + "tool-run.txt");
        const size_t at = run.find("pid=");
        return at == std::string::npos ? 0 : static_cast<pid_t>(std::stol(run.substr(at + 4)));
    }
    static bool Gone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }
    static std::string StatusFile() {
        auto window = GetCurrentWaitWindow();
        return window ? window->GetStatusFile() : std::string();
    }

    IsolatedHome home;
    TAppSettings m_saved;
};

// Each kind reaches its own exchange object and duplicate list and marks its
// records; the kinds keep the log order; a kind is chosen by its own bit.
TEST_F(CleanupRunTest, EachKindWorksOnItsOwnObjectsInCrmData) {
    const struct {
        int mask;
        CxSFBaseUtil* util;
        CxList* list;
        const char* name; // in the message of a failed submission
    } cases[] = {
        {rkAddr, CrmData.AddrUtil, CrmData.AddrDupList, "contacts"},
        {rkDate, CrmData.DateUtil, CrmData.DateDupList, "calendar events"},
        {rkTask, CrmData.TaskUtil, CrmData.TaskDupList, "tasks"},
        {rkNote, CrmData.NoteUtil, CrmData.NoteDupList, "notes"},
    };
    AppSettings.AppFlag = rkDate | rkNote;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.mask);
        const TCleanKind& kind = CleanKindOf(c.mask);
        EXPECT_EQ(&kind, &CleanKinds[i]);
        EXPECT_EQ(kind.nMask, c.mask);
        EXPECT_EQ(kind.Util(), c.util);
        EXPECT_EQ(CrmData.*kind.pDupList, c.list);
        EXPECT_STREQ(KindName(kind), c.name);
        EXPECT_EQ(IsChosen(kind), c.mask == rkDate || c.mask == rkNote);

        auto* record = AddTicked(kind);
        EXPECT_EQ(kind.Flags(record), static_cast<uint32_t>(mkDuplicate | mkDelete));
        EXPECT_TRUE(kind.Mark(record));
    }
}

// No mark takes without the kind's exchange object or the record's entry.
TEST_F(CleanupRunTest, AMarkWithoutExchangeObjectOrEntryFails) {
    const TCleanKind& kind = CleanKindOf(rkTask);
    auto* record = static_cast<SFTaskRec*>(AddTicked(kind));
    record->Entry = nullptr;
    EXPECT_FALSE(kind.Mark(record));
    EXPECT_EQ(record->ChangeAction, 0);

    auto* other = static_cast<SFTaskRec*>(AddTicked(kind));
    CxSFTaskUtil* util = CrmData.TaskUtil;
    CrmData.TaskUtil = nullptr;
    EXPECT_FALSE(kind.Mark(other));
    CrmData.TaskUtil = util;
    EXPECT_EQ(other->ChangeAction, 0);
    EXPECT_TRUE(kind.Mark(other));
}

// The log block of each kind's record; the calendar's times and the task's due
// date (a date alone) come from the window's formatter, the other kinds never
// call it.
TEST(CleanupRunLog, RecordLogLinesOfEachKind) {
    const TEventTimeText eventTime = [](double value, bool allDay) {
        return std::to_string(static_cast<int>(value * 100)) + (allDay ? " all day" : " at a time");
    };
    const TEventTimeText unused = [](double, bool) -> std::string {
        ADD_FAILURE() << "an event time for a record without one";
        return std::string();
    };

    SFAddrRec contact;
    contact.SetName(std::string(100, 'N').c_str()); // cut at the field's end
    contact.SetTitle("Buyer");
    contact.SetEmail("zoe@example.com");
    SFDateRec event;
    CopyText(event.Subject, "Team offsite");
    event.StartTime = 1.5;
    event.EndTime = 2.25;
    event.AllDayEvent = true;
    SFTaskRec task;
    CopyText(task.Subject, "Call back");
    CopyText(task.Priority, "High");
    task.DueDate = 45444.0; // 2024-06-01
    SFNoteRec note;

    const struct {
        int mask;
        const void* record;
        TEventTimeText eventTime;
        Lines lines;
    } cases[] = {
        {rkAddr,
         &contact,
         unused,
         {"Deleting contact item ...",
          "\tName: " + std::string(SFAddrRec::Capacity(AddrText::Name) - 1, 'N'),
          "\tDepartment: <empty>", "\tTitle: Buyer", "\tEmail: zoe@example.com",
          "\tPhone: <empty>"}},
        {rkDate,
         &event,
         eventTime,
         {"Deleting calendar item ...", "\tSubject: Team offsite", "\tLocation: <empty>",
          "\tStart Time: 150 all day", "\tEnd Time: 225 all day", "\tAll Day Event: Yes"}},
        {rkTask,
         &task,
         eventTime,
         {"Deleting todo or opportunity item ...", "\tSubject: Call back", "\tPriority: High",
          "\tDue Date: 4544400 all day"}},
        {rkNote, &note, unused, {"Deleting note item ...", "\tNote Text: <empty>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(RecordLogLines(CleanKindOf(c.mask), c.record, c.eventTime), c.lines);
    }

    event.AllDayEvent = false;
    EXPECT_EQ(RecordLogLines(CleanKindOf(rkDate), &event, eventTime)[3],
              "\tStart Time: 150 at a time");
}

TEST(CleanupRunLog, ConfirmQuestionCountsEachKindWithRecords) {
    const struct {
        std::vector<std::pair<int, int64_t>> counts;
        const char* question;
    } cases[] = {
        {{{rkAddr, 450}}, "Delete 450 duplicate contacts?"},
        {{{rkAddr, 1}}, "Delete 1 duplicate contact?"},
        {{{rkDate, 2}}, "Delete 2 duplicate calendar events?"},
        // Kind order whatever the order given; kinds without records left out.
        {{{rkTask, 3}, {rkDate, 0}, {rkAddr, 1}},
         "Delete 1 duplicate contact and 3 duplicate tasks?"},
        {{{rkNote, 1}, {rkTask, 1}, {rkAddr, 2}},
         "Delete 2 duplicate contacts, 1 duplicate task and 1 duplicate note?"},
        {{{rkAddr, 0}}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        EXPECT_EQ(ConfirmQuestion("Delete", c.counts), c.question);
    }
    EXPECT_EQ(ConfirmQuestion("Merge", {{rkAddr, 3}}), "Merge 3 duplicate contacts?");
}

// A results file as the helper writes it for people: quoted cells, a value
// kept from reading as a formula, a record listed twice by a killed run (its
// last line holds) and a last line cut off.
TEST(CleanupRunResults, ResultLinesAreReadByIdWithTheLastLineHolding) {
    IsolatedHome home;
    const std::string path = home.Home() + "SFAddrResults-20240601-120000.csv";
    WriteFileBytes(path, "Id,Name,Outcome,StatusCode,Message,KeptId,Filled,Related\r\n"
                         "003A,\"Lee, Ann\",unknown,,,,,\r\n"
                         "003B,'=SUM(A1),not deleted,ENTITY_IS_DELETED,\"gone\r\nfor good\",,,\r\n"
                         "003A,\"Lee, Ann\",deleted,,,,,\r\n"
                         "003C,Cut,del");
    TResultLines lines;
    ASSERT_TRUE(ReadResultLines(path, lines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines["003A"].sName, "Lee, Ann");
    EXPECT_EQ(lines["003A"].sOutcome, "deleted");
    EXPECT_EQ(lines["003B"].sName, "=SUM(A1)");
    EXPECT_EQ(lines["003B"].sOutcome, "not deleted");
    EXPECT_EQ(lines["003B"].sStatusCode, "ENTITY_IS_DELETED");
    EXPECT_EQ(lines["003B"].sMessage, "gone  for good");

    // The older five columns read the same; a file that is no results file,
    // or none at all, is refused.
    WriteFileBytes(path, "Id,Name,Outcome,StatusCode,Message\r\n003A,Ann,deleted,,\r\n");
    ASSERT_TRUE(ReadResultLines(path, lines));
    EXPECT_EQ(lines["003A"].sOutcome, "deleted");
    WriteFileBytes(path, "Object,Id\r\nContact,003A\r\n");
    EXPECT_FALSE(ReadResultLines(path, lines));
    EXPECT_FALSE(ReadResultLines(home.Home() + "missing.csv", lines));
}

// What the log says of a marked record: its results file line when it has
// one; otherwise what the submission's report allows.
TEST(CleanupRunResults, EachRecordsFateComesFromItsLineOrTheReport) {
    const TCleanKind& kind = CleanKindOf(rkAddr);
    TResultLines lines;
    lines["003A"] = {"Ann", "deleted", "", ""};
    lines["003B"] = {"Bo", "not deleted", "ENTITY_IS_DELETED", "entity is deleted"};
    lines["003C"] = {"Cy", "unknown", "", ""};
    TSubmission ran(&kind, nullptr);
    ran.bDone = ran.bSubmitted = true;
    ran.nMarked = 4;
    ran.nDeleted = 1;
    ran.bHasError = true;
    ran.sError = "one record failed";
    TSubmission failed(&kind, nullptr);
    failed.bDone = true;
    failed.nMarked = 2;
    failed.nDeleted = 0;
    failed.sError = "Login failed.";
    TSubmission clean(&kind, nullptr);
    clean.bDone = clean.bSubmitted = true;
    clean.nMarked = 2;
    TSubmission killed = failed;
    killed.nDeleted = -1;
    killed.bMayHaveDeleted = true;
    TSubmission notDone(&kind, nullptr);
    const TResultLines none;

    const struct {
        const char* name;
        const TSubmission* s;
        const TResultLines* lines;
        const char* id;
        const char* line;
    } cases[] = {
        {"deleted", &ran, &lines, "003A", "Deleted."},
        {"refused", &ran, &lines, "003B", "Not deleted: ENTITY_IS_DELETED: entity is deleted"},
        {"answer lost", &ran, &lines, "003C", "Outcome unknown: it may have been deleted."},
        {"never reached", &ran, &lines, "003D",
         "Not deleted: the helper program did not report it."},
        {"never reached by a failed run", &failed, &lines, "003D", "Not deleted: Login failed."},
        {"failed run without lines", &failed, &none, "003A", "Not deleted: Login failed."},
        {"clean run without lines", &clean, &none, "003A", "Deleted."},
        {"a note of a clean run", &clean, &lines, "", "Deleted."},
        {"killed run without word", &killed, &none, "003A",
         "Outcome unknown: it may have been deleted."},
        {"no data folder", &notDone, &none, "003A", "Not deleted: Can not find the data folder."},
        {"not submitted", nullptr, &none, "003A", "Not deleted: it was not submitted."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FateLine(RecordReport(c.s, *c.lines, c.id)), c.line);
    }
    EXPECT_EQ(RecordReport(&ran, lines, "003B").sName, "Bo");
    TRecordReport unmarked;
    unmarked.fate = TRecordFate::NotMarked;
    EXPECT_EQ(FateLine(unmarked), "Deletion failed.");
}

TEST(CleanupRunResults, TotalsAndTheListOfFailuresStayShort) {
    const TCleanKind& kind = CleanKindOf(rkAddr);
    TFateCounts counts;
    EXPECT_TRUE(MoreTotalLines(kind, counts).empty());
    counts.nNotDeleted = 10;
    counts.nUnknown = 2;
    EXPECT_EQ(MoreTotalLines(kind, counts),
              (Lines{"\t10 duplicate contact items not deleted.",
                     "\t2 duplicate contact items with an unknown outcome (they may have been "
                     "deleted)."}));

    EXPECT_TRUE(FailureListLines({}, 0, "r.csv").empty());
    EXPECT_EQ(FailureListLines({"Ann (003A): gone"}, 1, "r.csv"),
              (Lines{"Records not deleted:", "\tAnn (003A): gone"}));
    Lines failures;
    for (size_t i = 0; i < kListedFailures; ++i)
        failures.push_back("R" + std::to_string(i));
    const Lines list = FailureListLines(failures, 25, "/data/r.csv");
    ASSERT_EQ(list.size(), kListedFailures + 2);
    EXPECT_EQ(list[kListedFailures], "\tR19");
    EXPECT_EQ(list.back(), "\t... and 5 more, all in /data/r.csv.");
    EXPECT_EQ(FailureListLines(failures, 21, "").back(), "\t... and 1 more.");
}

TEST(CleanupRunLog, TotalLineCountsTheKindsDeletions) {
    const struct {
        int mask;
        int32_t deleted;
        const char* line;
    } cases[] = {
        {rkAddr, 0, "\t0 duplicate contact items deleted."},
        {rkDate, 1, "\t1 duplicate calendar items deleted."},
        {rkTask, 12, "\t12 duplicate task items deleted."},
        {rkNote, 2147483647, "\t2147483647 duplicate note items deleted."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TotalLine(CleanKindOf(c.mask), c.deleted), c.line);
}

// All four kinds in one run, each helper reporting something else: every
// submission keeps its own report, and its lines name its own kind.
TEST_F(CleanupRunTest, EachKindsSubmissionReportsItsOwnOutcome) {
    const std::string exitStatus3 =
        "The helper program tessmark_test_helper ended with exit status 3";
    const struct {
        int mask;
        int marked;
        const char* control;
        Lines lines;
        std::string failure;
        bool canUndo;
    } cases[] = {
        {rkAddr,
         2,
         "SubmitDeleted=2\nSubmitResults=/data/SFAddrResults.csv\n"
         "SubmitBackup=/data/Backups/Contacts.csv\n",
         {"2 contact deletions submitted to salesforce.",
          "The outcome of every record is in /data/SFAddrResults.csv.",
          "A backup of the deleted records is in /data/Backups/Contacts.csv."},
         "",
         true},
        // Partly carried out: the count of failures comes from the report.
        {rkDate,
         3,
         "SubmitDeleted=1\nErrorCount=2\nSubmitResults=/data/SFDateResults.csv\n",
         {"1 of 3 calendar deletions were carried out in salesforce.",
          "Salesforce reported errors for the calendar deletions: 2 records were not deleted; "
          "the first error: Tool error 1",
          "The outcome of every record is in /data/SFDateResults.csv."},
         "",
         true},
        // Failed as a whole: nothing deleted, the marks stay for a later submit.
        {rkTask,
         1,
         "ExitStatus=3\n",
         {"Submitting task deletions to salesforce failed: " + exitStatus3},
         "Nothing was deleted in salesforce for tasks: " + exitStatus3,
         false},
        // Ran, but the org deleted nothing: not a failure of the submission.
        {rkNote,
         1,
         "SubmitDeleted=0\nErrorCount=1\n",
         {"0 of 1 note deletions were carried out in salesforce.",
          "Salesforce reported errors for the note deletions: Tool error 1"},
         "",
         false},
    };
    std::vector<TSubmission> submissions;
    for (const auto& c : cases) {
        const TCleanKind& kind = CleanKindOf(c.mask);
        for (int i = 0; i < c.marked; ++i)
            ASSERT_TRUE(kind.Mark(AddTicked(kind)));
        Control(kind, c.control);
        submissions.emplace_back(&kind, kind.Util());
    }

    ASSERT_TRUE(SubmitAll(submissions));

    ASSERT_EQ(submissions.size(), std::size(cases));
    for (size_t i = 0; i < submissions.size(); ++i) {
        const auto& c = cases[i];
        const TSubmission& s = submissions[i];
        SCOPED_TRACE(c.mask);
        EXPECT_TRUE(s.bDone);
        EXPECT_EQ(OutcomeLines(s, c.marked), c.lines);
        EXPECT_EQ(SubmitFailure(s), c.failure);
        EXPECT_EQ(CanUndo(s), c.canUndo);
        EXPECT_EQ(s.pUtil->IsChanged(), !c.failure.empty());
    }
    EXPECT_EQ(StatusFile(), home.DataFolder() + "SFNoteStatus.dat");
}

// A run that ends early, however it ends, reports what the org deleted up to
// then: from the helper's report, else from the results file the run wrote
// (its complete lines by outcome), with the backup of the run; Undo is offered
// for it. Only a run that surely deleted nothing says so.
TEST_F(CleanupRunTest, ASubmissionThatEndsEarlyReportsWhatItDeletedSoFar) {
    const TCleanKind& kind = CleanKindOf(rkTask);
    const std::string killed = "The helper program tessmark_test_helper was ended by signal 9";
    const std::string status7 = "The helper program tessmark_test_helper ended with exit status 7";
    const std::string notFinished = "The deletion in salesforce did not finish for tasks: ";
    const std::string results = "SFTaskResults-20240601-120000.csv";
    const std::string backup = "Tasks-20240601-120000.csv";
    const std::string written =
        "ResultsName=" + results +
        "\nOutcomes=deleted;unknown;deleted;not deleted\nBackupName=" + backup + "\n";
    const struct {
        const char* name;
        std::string control; // "{dir}" stands for the run's data folder
        Lines lines;
        std::string failure;
        int32_t undo; // records Undo would restore; 0: not offered
    } cases[] = {
        {"killed after its report",
         "SubmitMarked=4\nSubmitDeleted=2\nSubmitResults={dir}r.csv\n"
         "SubmitBackup={dir}Backups/Tasks-1.csv\nSignal=9\n",
         {"Submitting task deletions to salesforce failed: " + killed,
          "2 of 4 task deletions were carried out in salesforce before that.",
          "The outcome of every record is in {dir}r.csv.",
          "A backup of the deleted records is in {dir}Backups/Tasks-1.csv."},
         notFinished + killed +
             "\n2 records were deleted before it ended.\nThe outcome of every record is in "
             "{dir}r.csv.\nA backup of the records to delete is in {dir}Backups/Tasks-1.csv.",
         2},
        {"killed, only its results file",
         written + "Signal=9\n",
         {"Submitting task deletions to salesforce failed: " + killed,
          "2 of 4 task deletions were carried out in salesforce before that.",
          "1 task deletions have an unknown outcome: they may have been carried out.",
          "The outcome of every record is in {dir}" + results + ".",
          "A backup of the deleted records is in {dir}Backups/" + backup + "."},
         notFinished + killed +
             "\n2 records were deleted before it ended; 1 more may have been deleted (their "
             "outcome is unknown).\nThe outcome of every record is in {dir}" +
             results + ".\nA backup of the records to delete is in {dir}Backups/" + backup + ".",
         3},
        // The API gave up half way; an older run's backup is not this one's.
        {"failed, results file without backup",
         "ResultsName=" + results + "\nOutcomes=deleted;not deleted\nExitStatus=7\n",
         {"Submitting task deletions to salesforce failed: " + status7,
          "1 of 4 task deletions were carried out in salesforce before that.",
          "The outcome of every record is in {dir}" + results + "."},
         notFinished + status7 +
             "\n1 records were deleted before it ended.\nThe outcome of every record is in {dir}" +
             results + ".\nNo backup of the records to delete was found.",
         1},
        {"killed without a word",
         "Signal=9\n",
         {"Submitting task deletions to salesforce failed: " + killed,
          "Records may have been deleted: the helper program left no word of what it did."},
         notFinished + killed +
             "\nRecords may have been deleted: the helper program left no word of what it "
             "did.\nNo backup of the records to delete was found.",
         0},
        {"failed without a word",
         "ExitStatus=7\nBackupName=" + backup + "\n",
         {"Submitting task deletions to salesforce failed: " + status7,
          "Records may have been deleted: the helper program left no word of what it did.",
          "A backup of the deleted records is in {dir}Backups/" + backup + "."},
         notFinished + status7 +
             "\nRecords may have been deleted: the helper program left no word of what it "
             "did.\nA backup of the records to delete is in {dir}Backups/" +
             backup + ".",
         0},
        // Login refused: such an exit deletes nothing.
        {"refused",
         "ExitStatus=4\n",
         {"Submitting task deletions to salesforce failed: The helper program "
          "tessmark_test_helper ended with exit status 4"},
         "Nothing was deleted in salesforce for tasks: The helper program tessmark_test_helper "
         "ended with exit status 4",
         0},
        // A clean end without a report: the results file tells.
        {"clean end, only its results file",
         "ResultsName=" + results + "\nOutcomes=deleted;unknown;deleted;deleted\n",
         {"3 of 4 task deletions were carried out in salesforce.",
          "1 task deletions have an unknown outcome: they may have been carried out.",
          "The outcome of every record is in {dir}" + results + "."},
         "",
         4},
    };
    auto fill = [](std::string text, const std::string& dir) {
        for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
            text.replace(at, 5, dir);
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = Folder(kind) + c.name + "/";
        FreshFolder(kind, c.name, fill(c.control, dir));
        std::filesystem::create_directories(dir + "Backups");
        const std::string old = dir + "Backups/Tasks-20200101-000000.csv";
        WriteFileBytes(old, "Object,Id\r\n");
        std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() -
                                                  std::chrono::hours(1));
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(kind.Mark(AddTicked(kind)));
        std::vector<TSubmission> submissions;
        submissions.emplace_back(&kind, kind.Util());

        ASSERT_TRUE(SubmitAll(submissions));

        const TSubmission& s = submissions[0];
        Lines lines;
        for (const std::string& line : c.lines)
            lines.push_back(fill(line, dir));
        EXPECT_EQ(OutcomeLines(s, 4), lines);
        EXPECT_EQ(SubmitFailure(s), fill(c.failure, dir));
        EXPECT_EQ(CanUndo(s), c.undo > 0);
        EXPECT_EQ(UndoCount(s), c.undo > 0 ? c.undo : UndoCount(s));
    }
}

// A helper still running at the time-out is asked to stop (the state file),
// and ended by signal when it goes on; either way it is gone once the submit
// returns, and what it deleted up to then is reported.
TEST_F(CleanupRunTest, AHelperThatTimesOutIsStoppedAndWhatItDeletedIsReported) {
    const TCleanKind& kind = CleanKindOf(rkTask);
    std::string outcomes = "deleted";
    for (int i = 1; i < 40; ++i)
        outcomes += ";deleted";
    const std::string slow =
        "ResultsName=SFTaskResults-20240601-120000.csv\nStepMs=50\nOutcomes=" + outcomes + "\n";
    const struct {
        const char* name;
        std::string control;
        int exitStatus;
        int signal;
    } cases[] = {
        {"stops on request", slow + "HonourStop=1\n", 6, 0},
        {"ignores the request", slow, 0, SIGTERM},
        {"ignores SIGTERM too", slow + "IgnoreTerm=1\n", 0, SIGKILL},
    };
    CxSFBaseUtil* util = kind.Util();
    util->SetHelperTimeout(300);
    util->SetHelperStopGrace(200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = FreshFolder(kind, c.name, c.control);
        ASSERT_TRUE(kind.Mark(AddTicked(kind)));
        std::vector<TSubmission> submissions;
        submissions.emplace_back(&kind, util);

        ASSERT_TRUE(SubmitAll(submissions));

        EXPECT_TRUE(Gone(HelperPid(dir)));
        CxSFDataReader* runner = CxSFBaseUtil::KindRunner(skTask);
        EXPECT_EQ(runner->GetProcessId(), 0);
        EXPECT_EQ(runner->GetExitStatus(), c.exitStatus);
        EXPECT_EQ(runner->GetSignal(), c.signal);
        EXPECT_EQ(IniValue(dir + "SFTask.ini", "Status", "Stop"), "1");

        const TSubmission& s = submissions[0];
        EXPECT_FALSE(s.bSubmitted);
        EXPECT_EQ(s.sResultsFile, dir + "SFTaskResults-20240601-120000.csv");
        const std::string text = ReadFileBytes(s.sResultsFile);
        const int32_t lines = static_cast<int32_t>(std::count(text.begin(), text.end(), '\n'));
        // Each record's line holds a line end of its name besides its own.
        EXPECT_EQ(s.nDeleted, (lines - 1) / 2);
        EXPECT_GT(s.nDeleted, 0);
        EXPECT_LT(s.nDeleted, 40);
        EXPECT_TRUE(CanUndo(s));
        EXPECT_EQ(SubmitFailure(s).rfind("The deletion in salesforce did not finish for tasks: The "
                                         "helper program tessmark_test_helper did not finish "
                                         "within 300 milliseconds\n" +
                                             std::to_string(s.nDeleted) + " records were deleted",
                                         0),
                  0u)
            << SubmitFailure(s);
    }
}

// Submissions that ran with errors, built by hand: what stands in for the
// parts a report leaves out.
TEST(CleanupRunOutcome, OutcomeLinesFallBackOnWhatTheReportLacks) {
    const TCleanKind& kind = CleanKindOf(rkAddr);
    const struct {
        const char* name;
        int32_t deleted;
        int32_t errorCount;
        const char* firstError;
        Lines lines;
    } cases[] = {
        // No count of deleted records: the number of errors tells how many failed.
        {"count from the errors",
         -1,
         3,
         "First",
         {"Salesforce reported errors for the contact deletions: 3 records were not deleted; the "
          "first error: First"}},
        // No first error in the file: the last error stands for it.
        {"no first error",
         -1,
         1,
         "",
         {"Salesforce reported errors for the contact deletions: Last"}},
        // All marks carried out and yet an error: only the error is said.
        {"all deleted with an error",
         4,
         1,
         "First",
         {"Salesforce reported errors for the contact deletions: First"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSubmission s(&kind, nullptr);
        s.bDone = s.bSubmitted = s.bHasError = true;
        s.nDeleted = c.deleted;
        s.nErrorCount = c.errorCount;
        s.sFirstError = c.firstError;
        s.sError = "Last";
        EXPECT_EQ(OutcomeLines(s, 4), c.lines);
    }
}

// Each kind undone on its own: its status file followed, its line.
TEST_F(CleanupRunTest, EachKindsUndoIsLoggedInOneLine) {
    const struct {
        int mask;
        int32_t deleted;
        const char* control;
        bool ran;
        std::string line;
        const char* statusFile;
    } cases[] = {
        {rkAddr, 2, "UndeleteRequested=2\nUndeleteRestored=2\n", true,
         "2 contact deletions undone in salesforce.", "SFAddrStatus.dat"},
        {rkDate, 3, "UndeleteRequested=3\nUndeleteRestored=2\nErrorCount=1\n", true,
         "2 calendar deletions undone in salesforce; 1 could not be restored: Tool error 1",
         "SFDateStatus.dat"},
        {rkTask, 1, "ExitStatus=7\n", false,
         "Undoing the task deletions in salesforce failed: The helper program "
         "tessmark_test_helper ended with exit status 7",
         "SFTaskStatus.dat"},
        // The helper says nothing: what the submission deleted came back.
        {rkNote, 4, "", true, "4 note deletions undone in salesforce.", "SFNoteStatus.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        const TCleanKind& kind = CleanKindOf(c.mask);
        Control(kind, c.control);
        std::vector<TUndoRun> runs;
        runs.emplace_back(&kind, kind.Util(), "/data/Results.csv", c.deleted);
        ASSERT_TRUE(UndoAll(runs));
        EXPECT_TRUE(runs[0].bDone);
        EXPECT_EQ(runs[0].bRan, c.ran);
        EXPECT_EQ(UndoLine(runs[0]), c.line);
        EXPECT_EQ(StatusFile(), home.DataFolder() + c.statusFile);
    }
}

TEST(CleanupRunUndo, UndoLineWithoutCountsButWithAnError) {
    const TCleanKind& kind = CleanKindOf(rkDate);
    TUndoRun r(&kind, nullptr, "r.csv", 5);
    r.bDone = r.bRan = r.bHasError = true;
    r.sError = "Last";
    EXPECT_EQ(UndoLine(r),
              "0 calendar deletions undone in salesforce; 5 could not be restored: Last");
    // Asked for as many as came back, yet an error: the number of errors counts.
    r.nRequested = r.nRestored = 2;
    r.nErrorCount = 1;
    r.sFirstError = "First";
    EXPECT_EQ(UndoLine(r),
              "2 calendar deletions undone in salesforce; 1 could not be restored: First");
}

// Without a data folder no helper runs, the submissions and undos stay not
// done, and the user is told why nothing was deleted.
TEST_F(CleanupRunTest, WithoutADataFolderNothingRuns) {
    WriteFileBytes(home.Home() + "blocker", "a file where a folder should be");
    ScopedEnv noFolder("XDG_DATA_HOME", (home.Home() + "blocker/share").c_str());
    const TCleanKind& kind = CleanKindOf(rkAddr);
    ASSERT_TRUE(kind.Mark(AddTicked(kind)));

    std::vector<TSubmission> submissions;
    submissions.emplace_back(&kind, kind.Util());
    EXPECT_FALSE(SubmitAll(submissions));
    EXPECT_FALSE(submissions[0].bDone);
    EXPECT_EQ(SubmitFailure(submissions[0]),
              "Nothing was deleted in salesforce for contacts: Can not find the data folder.");
    EXPECT_FALSE(CanUndo(submissions[0]));

    std::vector<TUndoRun> runs;
    runs.emplace_back(&kind, kind.Util(), "/data/Results.csv", 1);
    EXPECT_FALSE(UndoAll(runs));
    EXPECT_FALSE(runs[0].bDone);
    EXPECT_FALSE(HelperRan(kind));
}

} // namespace

// Contacts merge when the setting says so: the helper gets the merge request,
// the log names the record kept, and the lines say "merges" with what moved;
// the other kinds are deleted whatever the setting.
TEST_F(CleanupRunTest, ContactsMergeIntoTheirKeptRecordsWhenChosen) {
    AppSettings.MergeContacts = true;
    AppSettings.ConvertLeads = true;
    const TCleanKind& addr = CleanKindOf(rkAddr);
    EXPECT_TRUE(MergesRecords(addr));
    for (int mask : {rkDate, rkTask, rkNote})
        EXPECT_FALSE(MergesRecords(CleanKindOf(mask)));

    auto* kept = static_cast<SFAddrRec*>(AddTicked(addr));
    kept->Flags = mkDuplicate; // the record kept is not ticked
    kept->SetId("003K");
    kept->SetName("Robert Smith");
    auto* dup = static_cast<SFAddrRec*>(AddTicked(addr));
    dup->SetId("003D");
    dup->SetFirstName("Bob");
    dup->SetLastName("Smith");
    dup->KeptRecord = kept;
    auto* orphan = static_cast<SFAddrRec*>(AddTicked(addr)); // nothing to merge into
    orphan->SetId("003O");
    EXPECT_EQ(RecordLogLines(addr, dup, nullptr, true)[0],
              "Merging contact Bob Smith into Robert Smith ...");
    EXPECT_EQ(RecordLogLines(addr, orphan, nullptr, true)[0],
              "Merging contact 003O: there is no record kept to merge it into ...");
    EXPECT_EQ(RecordLogLines(addr, dup, nullptr, false)[0], "Deleting contact item ...");
    EXPECT_EQ(TotalLine(addr, 2, true), "\t2 duplicate contact items merged.");

    ASSERT_TRUE(addr.Mark(dup));
    Control(addr, "MergeMarked=1\nMergeMerged=1\nMergeConverted=1\nMergeRelated=7\n"
                  "MergeResults=/data/SFAddrResults.csv\n");
    std::vector<TSubmission> submissions;
    submissions.emplace_back(&addr, addr.Util());
    submissions.back().bMerge = true;
    ASSERT_TRUE(SubmitAll(submissions));
    const TSubmission& s = submissions[0];
    EXPECT_EQ(OutcomeLines(s, 1),
              (std::vector<std::string>{"1 contact merges submitted to salesforce.",
                                        "1 leads were converted into the contacts kept.",
                                        "7 related records moved to the records kept.",
                                        "The outcome of every record is in "
                                        "/data/SFAddrResults.csv."}));
    EXPECT_TRUE(CanUndo(s));
    const std::string sent = ReadFileBytes(Folder(addr) + "param-copy.dat");
    EXPECT_NE(sent.find(Bytes().Int(1006).Int(8).Text("5").Str()), std::string::npos);
    EXPECT_NE(sent.find(Bytes().Int(1020).Int(8).Text("1").Str()), std::string::npos);
    EXPECT_EQ(ReadFileBytes(Folder(addr) + "plan-copy.csv"), "Id,KeptId\r\n003D,003K\r\n");

    // A failed merge says so in its own words.
    ASSERT_TRUE(addr.Mark(orphan));
    Control(addr, "ExitStatus=3\n");
    submissions.clear();
    submissions.emplace_back(&addr, addr.Util());
    submissions.back().bMerge = true;
    ASSERT_TRUE(SubmitAll(submissions));
    EXPECT_EQ(
        SubmitFailure(submissions[0]).rfind("Nothing was merged in salesforce for contacts: ", 0),
        0u);
}

// A delete names what the org deleted along with the records.
TEST(CleanupRunOutcome, ADeleteNamesTheRelatedRecordsDeletedAlong) {
    TSubmission s(&CleanKindOf(rkAddr), nullptr);
    s.bDone = s.bSubmitted = true;
    s.nDeleted = 3;
    s.nRelated = 154;
    EXPECT_EQ(OutcomeLines(s, 3),
              (std::vector<std::string>{"3 contact deletions submitted to salesforce.",
                                        "... and 154 related records deleted with them."}));
}
