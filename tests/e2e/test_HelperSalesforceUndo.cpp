// The real helper program against the stand-in of the CRM's API: every field of
// the records to delete read into a backup before the first deletion, no
// deletion without it, and undelete() bringing back exactly what a submit
// deleted, a purged record named.
#include "BackupUndoSupport.h"
#include "SfHelperSupport.h"

#include <malloc.h>
#include <sys/resource.h>

using namespace sfhelpere2e;

namespace {

class SfBackupUndo : public SfHelperTest {
protected:
    // Runs an undo on the results file of an earlier submit, using the connection tags plus one
    // more that carries only the file's name. For example, "/d/SFTaskResults.csv" gives
    // "SFTaskResults.csv". A path with no slash is passed whole, because rfind's npos plus one
    // wraps to zero. The helper's exit code is returned.
    int SfUndo(const KindFiles& kind, const std::string& resultsPath) {
        std::vector<ExtraTag> tags = Connection();
        tags.push_back({1018, resultsPath.substr(resultsPath.rfind('/') + 1)});
        WriteParams(kind, 3, m_login, tags);
        return RunHelper(kind);
    }

    // Reads one key of one section from the ini file at the kind's error path. The tests read the
    // Submit and Undelete counts there, and the path of the results file.
    std::string Value(const KindFiles& kind, const char* section, const char* key) {
        return IniValue(InData(kind.error), section, key);
    }

    // The helper's exit status and peak resident memory in KiB. It starts as
    // a copy of this process, whose peak it would inherit: what this process
    // gave back is returned first and its peak reset.
    std::pair<int, long> SubmitPeak(const KindFiles& kind) {
        WriteParams(kind, 2, m_login, Connection());
        // Trimming the heap and writing 5 to clear_refs lower this process's own peak before the
        // fork. Without this, a small helper run would report the test's peak instead of its own.
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        pid_t pid = -1;
        int status = 0;
        rusage usage{};
        // wait4 reaps exactly this child and fills its rusage. A failure to start or reap, or a
        // death by signal, gives exit -1 with peak 0, which the callers' exit checks reject.
        if (RunProgram(kind.helper, {InData(kind.param)}, &pid) != 0 ||
            wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status))
            return {-1, 0};
        return {WEXITSTATUS(status), usage.ru_maxrss};
    }

    // A value of a stand-in record as the backup writes it: texts bare, null empty.
    static std::string Text(const std::string& json) {
        // Examples: null gives an empty text, "Kraków" in quotes gives Kraków, and 42 stays 42.
        // Escapes inside a quoted text are not undone.
        if (json == "null")
            return "";
        if (json.size() >= 2 && json.front() == '"')
            return json.substr(1, json.size() - 2);
        return json;
    }
};

} // namespace

TEST_F(SfBackupUndo, TheBackupHoldsEveryReadableFieldOfTheRecordsBeforeAnyIsDeleted) {
    // The org is kept so each of its records can be compared field by field with what the backup
    // holds.
    standin::Org org = SmallOrg();
    Start(org);
    ASSERT_EQ(SfLoad(kAddr), 0);
    const std::string c2 = Id("003", 2), a2 = Id("001", 2), l1 = Id("00Q", 1);
    MarkAndWrite<SFAddrRec>(kAddr, {c2, a2, l1});
    ASSERT_EQ(SfSubmit(kAddr), 0) << Errors(kAddr)[0];
    // The three deletions come from three objects, so the backup must cover Contact, Account and
    // Lead alike.
    EXPECT_EQ(m_server->Deleted(), (std::set<std::string>{c2, a2, l1}));

    // The backup is reached through the ini at the error path and must hold the three deleted
    // records and no others.
    const Backup backup = ReadBackup(InData(kAddr.error));
    ASSERT_EQ(backup.byId.size(), 3u);
    struct Case {
        const char* object;
        const std::string& id;
        const Record& record;
    } cases[] = {{"Contact", c2, org.objects["Contact"][1]},
                 {"Account", a2, org.objects["Account"][1]},
                 {"Lead", l1, org.objects["Lead"][0]}};
    for (const Case& c : cases) {
        // This is an ASSERT because the at() on the next line would throw for a missing id.
        ASSERT_EQ(backup.byId.count(c.id), 1u) << c.object;
        const auto& kept = backup.byId.at(c.id);
        EXPECT_EQ(kept.at("Object"), c.object);
        for (const auto& [field, json] : c.record)
            EXPECT_EQ(kept.at(field), Text(json)) << c.object << "." << field;
    }
    // A non-ASCII value must come through the backup byte for byte.
    EXPECT_EQ(backup.byId.at(a2).at("BillingCity"), "Kraków");
    // Read before the first deletion, with the describe's fields and ids.
    const std::vector<std::string> requests = m_server->Requests();
    // Both indices start past the end. A log with no matching read and no delete leaves them
    // equal, so the EXPECT_LT below fails.
    size_t firstRead = requests.size(), firstDelete = requests.size();
    // Walking backward leaves each index at its earliest match in the log.
    for (size_t i = requests.size(); i-- > 0;) {
        if (requests[i].find("\"DELETE\"") != std::string::npos)
            firstDelete = i;
        // Entries that already carry the city's value are skipped. The read that counts is the one
        // that names the field and a2 without that value.
        if (requests[i].find("Kraków") == std::string::npos &&
            requests[i].find("BillingCity") != std::string::npos &&
            requests[i].find(a2) != std::string::npos)
            firstRead = i;
    }
    EXPECT_LT(firstRead, firstDelete);
}

TEST_F(SfBackupUndo, ABackupThatCannotBeWrittenDeletesNothing) {
    // Two ways the backup write can fail. Each must end with exit 8, no DELETE request, a zero
    // Deleted count and an error that names why.
    struct Case {
        const char* name;
        bool folderIsAFile;
        const char* why;
    } cases[] = {
        {"the folder cannot be made", true, "a file of that name is in the way"},
        // The helper may write files of 512 bytes at most: a disk that fills up.
        {"the disk is full", false, "File too large"},
    };
    Start(SmallOrg());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no Backups entry at all. The first case then puts a plain file
        // where the folder would go.
        std::filesystem::remove_all(InData("Backups"));
        if (c.folderIsAFile)
            testsupport::WriteFileBytes(InData("Backups"), "not a folder");
        ASSERT_EQ(SfLoad(kAddr), 0);
        // Six records of three objects are marked, so any deletion at all would show in the
        // server's Deleted set.
        MarkAndWrite<SFAddrRec>(kAddr, {Id("003", 2), Id("003", 3), Id("003", 5), Id("001", 2),
                                        Id("00Q", 1), Id("00Q", 2)});
        WriteParams(kAddr, 2, m_login, Connection());
        // The quoted command is used only in the shell case. exec replaces the shell, so the exit
        // code read is the helper's own.
        const std::string helper =
            "'" + ProgramFolder() + kAddr.helper + "' '" + InData(kAddr.param) + "'";
        // ulimit -f 1 limits every file the helper writes to one 512-byte block.
        const int code = c.folderIsAFile ? RunHelper(kAddr)
                                         : RunProgram("sh", {"-c", "ulimit -f 1 && exec " + helper},
                                                      nullptr, "/bin/");
        EXPECT_EQ(code, 8);
        EXPECT_EQ(m_server->CountRequests({"\"DELETE\""}), 0u);
        EXPECT_TRUE(m_server->Deleted().empty());
        const std::vector<std::string> errors = Errors(kAddr);
        ASSERT_FALSE(errors.empty());
        // rfind at position 0 checks that the last error starts with this text.
        EXPECT_EQ(
            errors.back().rfind("The backup of the records to delete could not be written: ", 0),
            0u)
            << errors.back();
        EXPECT_NE(errors.back().find(c.why), std::string::npos) << errors.back();
        EXPECT_NE(errors.back().find("; nothing was deleted."), std::string::npos);
        EXPECT_EQ(Value(kAddr, "Submit", "Deleted"), "0");
        // No half-written backup is left behind.
        if (!c.folderIsAFile) {
            EXPECT_TRUE(std::filesystem::is_empty(InData("Backups")));
        }
    }
}

TEST_F(SfBackupUndo, TheBackupOfManyRecordsTakesNoMoreMemoryThanOfFew) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer holds freed memory back, so peaks say nothing here.";
#endif
    // Each contact gets 50 extra text fields, which makes holding all of them at once show in the
    // peak.
    constexpr int kContacts = 4000, kFew = 1000, kExtraFields = 50;
    {
        standin::Org org;
        for (const char* object : {"Account", "Lead", "Case", "Opportunity"})
            org.objects[object] = {};
        auto& contacts = org.objects["Contact"];
        for (int i = 1; i <= kContacts; ++i) {
            Record r = Contact(i, "Ann", "Lee", "ann" + std::to_string(i) + "@a.example");
            for (int f = 0; f < kExtraFields; ++f)
                r.emplace_back(
                    "Extra" + std::to_string(f) + "__c",
                    Quote("value " + std::to_string(f) + " of contact " + std::to_string(i)));
            contacts.push_back(std::move(r));
        }
        Start(org, 2000);
    }
    ASSERT_EQ(SfLoad(kAddr), 0) << Errors(kAddr)[0];
    std::set<std::string> few, rest;
    // Contacts 1 to 1,000 go in the first submit and 1,001 to 4,000 in the second.
    for (int i = 1; i <= kContacts; ++i)
        (i <= kFew ? few : rest).insert(Id("003", i));

    MarkAndWrite<SFAddrRec>(kAddr, few);
    const auto [fewExit, fewPeak] = SubmitPeak(kAddr);
    ASSERT_EQ(fewExit, 0) << Errors(kAddr)[0];
    std::vector<SFAddrRec> recs = ReadData<SFAddrRec>(kAddr);
    // Records are rewritten so that only the 3,000 others are marked. The ones from the first
    // submit get 0 and are not marked again, and the second backup holds exactly those 3,000.
    for (SFAddrRec& r : recs)
        r.ChangeAction = rest.count(r.Id()) ? 3 : 0;
    WriteData(kAddr, recs);
    const auto [manyExit, manyPeak] = SubmitPeak(kAddr);
    ASSERT_EQ(manyExit, 0) << Errors(kAddr)[0];
    EXPECT_EQ(m_server->Deleted().size(), static_cast<size_t>(kContacts));
    EXPECT_EQ(ReadBackup(InData(kAddr.error)).byId.size(), rest.size());
    // Holding records of 60 fields takes some 7 MiB per 1,000: 14 MiB more here.
    // Both submits read on several connections at once, which costs the same
    // whatever their size.
    EXPECT_LT(manyPeak, fewPeak + 10 * 1024) << "peaks in KiB: " << fewPeak << ", " << manyPeak;
}

TEST_F(SfBackupUndo, UndoRestoresExactlyTheDeletedRecordsAndNamesAPurgedOne) {
    Start(SmallOrg());
    ASSERT_EQ(SfLoad(kAddr), 0);
    const std::string c2 = Id("003", 2), c3 = Id("003", 3), c5 = Id("003", 5), a1 = Id("001", 1),
                      a2 = Id("001", 2);
    // A1 keeps its contact and is not deleted: it is not asked back.
    MarkAndWrite<SFAddrRec>(kAddr, {c2, c5, a1, a2});
    // a1 is marked, yet only c2, c5 and a2 reach the server's Deleted set.
    ASSERT_EQ(SfSubmit(kAddr), 0);
    ASSERT_EQ(m_server->Deleted(), (std::set<std::string>{c2, c5, a2}));
    // This is the results file's path; the undo reads from it which records to ask back.
    const std::string results = Value(kAddr, "Submit", "Results");
    // C5 is emptied out of the recycle bin meanwhile; the session ends just
    // before the undelete call, which signs in again once.
    m_server->Control(
        R"({"purge":[")" + c5 +
        R"("],"faults":[{"kind":"expire_sessions","path":"/services/Soap/","skip":1}]})");

    // The undo still exits 0 even though one of its records cannot come back.
    ASSERT_EQ(SfUndo(kAddr, results), 0) << Errors(kAddr)[0];
    EXPECT_EQ(m_server->Undeleted(), (std::set<std::string>{c2, a2}));
    EXPECT_EQ(Errors(kAddr),
              std::vector<std::string>{c5 + ": UNDELETE_FAILED: Entity is not in the recycle bin"});
    // Requested counts the three deleted records and Restored the two that came back, so c5 counts
    // as requested but not restored.
    EXPECT_EQ(Value(kAddr, "Undelete", "Requested"), "3");
    EXPECT_EQ(Value(kAddr, "Undelete", "Restored"), "2");
    EXPECT_EQ(Outcomes(Value(kAddr, "Undelete", "Results")),
              (std::map<std::string, std::string>{
                  {c2, "restored"}, {c5, "not restored"}, {a2, "restored"}}));
    // Exactly one undelete call is answered with status 200, so the records are asked back in a
    // single successful call.
    EXPECT_EQ(m_server->CountRequests({"\"soap\":\"undelete\"", "\"status\":200"}), 1u);
    // Load, submit, undelete and its second sign-in.
    EXPECT_EQ(m_server->CountRequests({"\"soap\":\"login\""}), 4u);
    // The restored records load again; C3 was never touched.
    ASSERT_EQ(SfLoad(kAddr), 0);
    std::set<std::string> loaded;
    for (const SFAddrRec& r : ReadData<SFAddrRec>(kAddr))
        loaded.insert(r.Id());
    // c2 and a2 load again, c3 still loads, and the purged c5 does not.
    EXPECT_EQ(loaded.count(c2) + loaded.count(a2) + loaded.count(c3), 3u);
    EXPECT_EQ(loaded.count(c5), 0u);
}

TEST_F(SfBackupUndo, ManyRecordsComeBackTwoHundredACall) {
    standin::Org org = SmallOrg();
    // The tasks are replaced by 450, all of them marked. At 200 a call, the undo needs 200 + 200 +
    // 50, which is three undelete calls.
    org.objects["Task"].clear();
    for (int i = 1; i <= 450; ++i)
        org.objects["Task"].push_back(Task(i, "Task " + std::to_string(i)));
    Start(org, 0);
    ASSERT_EQ(SfLoad(kTask), 0);
    std::vector<SFTaskRec> tasks = ReadData<SFTaskRec>(kTask);
    std::set<std::string> marked;
    for (SFTaskRec& t : tasks) {
        t.ChangeAction = 3;
        marked.insert(t.Id);
    }
    WriteData(kTask, tasks);
    ASSERT_EQ(SfSubmit(kTask), 0) << Errors(kTask)[0];
    // The backup must hold every one of the 450 tasks before the undo runs.
    EXPECT_EQ(ReadBackup(InData(kTask.error)).byId.size(), 450u);
    ASSERT_EQ(SfUndo(kTask, Value(kTask, "Submit", "Results")), 0) << Errors(kTask)[0];
    EXPECT_EQ(m_server->Undeleted(), marked);
    EXPECT_EQ(m_server->CountRequests({"\"soap\":\"undelete\""}), 3u);
    EXPECT_EQ(Value(kTask, "Undelete", "Restored"), "450");
}

TEST_F(SfBackupUndo, AServerThatStopsAnsweringLeavesAnUndoUnknownNotFailed) {
    Start(SmallOrg());
    ASSERT_EQ(SfLoad(kTask), 0);
    MarkAndWrite<SFTaskRec>(kTask, {Id("00T", 1)});
    ASSERT_EQ(SfSubmit(kTask), 0);
    // The hang is set only after the submit, so it is the undo alone that meets it.
    m_server->Control(
        R"({"faults":[{"kind":"hang","seconds":3,"path":"/services/Soap/","skip":1,"times":-1}]})");
    // Exit 7 and outcome unknown: a call with no answer may or may not have taken effect, so it is
    // neither restored nor counted as failed.
    EXPECT_EQ(SfUndo(kTask, Value(kTask, "Submit", "Results")), 7);
    EXPECT_EQ(Errors(kTask).back().rfind("Salesforce did not answer in time", 0), 0u)
        << Errors(kTask).back();
    EXPECT_EQ(Value(kTask, "Undelete", "Restored"), "0");
    EXPECT_EQ(Outcomes(Value(kTask, "Undelete", "Results")),
              (std::map<std::string, std::string>{{Id("00T", 1), "unknown"}}));
}

TEST_F(SfBackupUndo, AKilledSubmitLeavesItsResultsAndTheUndoBringsBackEveryRecordItTouched) {
    standin::Org org = SmallOrg();
    org.objects["Task"].clear();
    for (int i = 1; i <= 450; ++i)
        org.objects["Task"].push_back(Task(i, "Task " + std::to_string(i)));
    Start(org, 0);
    ASSERT_EQ(SfLoad(kTask), 0);
    std::vector<SFTaskRec> tasks = ReadData<SFTaskRec>(kTask);
    for (SFTaskRec& t : tasks)
        t.ChangeAction = 3;
    WriteData(kTask, tasks);
    // The first request is answered at once; the second deletes its records
    // and keeps its answer back, and the helper is killed meanwhile.
    m_server->Control(
        R"({"faults":[{"kind":"slow","seconds":1.5,"path":"/composite/","skip":1,"times":-1}]})");
    WriteParams(kTask, 2, m_login, Connection());
    pid_t pid = -1;
    // RunProgram returns with the child's pid while it runs, so the test can kill it partway
    // through.
    ASSERT_EQ(RunProgram(kTask.helper, {InData(kTask.param)}, &pid), 0);
    // Polls every 10 ms for at most 2,000 rounds, about 20 seconds, until 400 tasks are gone.
    for (int i = 0; i < 2000 && m_server->Deleted().size() < 400; ++i)
        usleep(10 * 1000);
    kill(pid, SIGKILL);
    WaitExit(pid);
    const std::set<std::string> deleted = m_server->Deleted();
    // Exactly 400 are gone: 200 from the answered request and 200 from the one whose answer is
    // held back.
    ASSERT_EQ(deleted.size(), 400u);

    // The results file survives the kill, and every deleted id is in it. The ids of the answered
    // request are listed as deleted and the others as unknown.
    const std::map<std::string, std::string> outcomes = Outcomes(Value(kTask, "Submit", "Results"));
    size_t answered = 0;
    for (const std::string& id : deleted) {
        ASSERT_EQ(outcomes.count(id), 1u) << id;
        EXPECT_TRUE(outcomes.at(id) == "deleted" || outcomes.at(id) == "unknown") << id;
        answered += outcomes.at(id) == "deleted";
    }
    EXPECT_EQ(answered, 200u);

    // The undo tries the unknown ones too.
    m_server->Control(R"({"faults":[]})");
    ASSERT_EQ(SfUndo(kTask, Value(kTask, "Submit", "Results")), 0) << Errors(kTask)[0];
    // The unknown ids are asked back as well, so all 400 return.
    EXPECT_EQ(m_server->Undeleted(), deleted);
    EXPECT_EQ(Value(kTask, "Undelete", "Requested"), "400");
    EXPECT_EQ(Value(kTask, "Undelete", "Restored"), "400");
}

TEST_F(SfBackupUndo, AnUndoCallsLiveRecordsAlreadyRestoredOrNotDeleted) {
    Start(SmallOrg());
    ASSERT_EQ(SfLoad(kTask), 0);
    const std::string t1 = Id("00T", 1), t2 = Id("00T", 2);
    MarkAndWrite<SFTaskRec>(kTask, {t1});
    ASSERT_EQ(SfSubmit(kTask), 0);
    ASSERT_EQ(SfUndo(kTask, Value(kTask, "Submit", "Results")), 0);
    ASSERT_EQ(m_server->Undeleted(), std::set<std::string>{t1});
    // Asked again (as after an undo that died before it could say so), with
    // a record whose deletion was never known and which never went.
    const std::string results = InData("SFTaskResults-again.csv");
    // This results file is written by hand in the helper's columns. t1 is listed as deleted but
    // was already restored, and t2 is listed as unknown although it never went.
    testsupport::WriteFileBytes(results, "Id,Name,Outcome,StatusCode,Message\n" + t1 +
                                             ",Call back,deleted,,\n" + t2 +
                                             ",Send offer,unknown,,no answer\n");
    ASSERT_EQ(SfUndo(kTask, results), 0) << Errors(kTask)[0];
    EXPECT_TRUE(Errors(kTask).empty()) << Errors(kTask)[0];
    // Restored counts t1, which was already back, and NotDeleted counts t2. Neither one raises an
    // error.
    EXPECT_EQ(Value(kTask, "Undelete", "Requested"), "2");
    EXPECT_EQ(Value(kTask, "Undelete", "Restored"), "1");
    EXPECT_EQ(Value(kTask, "Undelete", "NotDeleted"), "1");
    EXPECT_EQ(
        Outcomes(Value(kTask, "Undelete", "Results")),
        (std::map<std::string, std::string>{{t1, "already restored"}, {t2, "was not deleted"}}));
}

TEST_F(SfBackupUndo, ARecordTheBackupQueryLeftOutIsNotDeleted) {
    Start(SmallOrg());
    ASSERT_EQ(SfLoad(kTask), 0);
    const std::string t1 = Id("00T", 1), t2 = Id("00T", 2);
    MarkAndWrite<SFTaskRec>(kTask, {t1, t2});
    // Only the backup's queries name Subject; the first of them also tells
    // whether a record is still there.
    m_server->Control(R"({"faults":[{"kind":"omit","ids":[")" + t2 +
                      R"("],"query":"Subject","times":-1}]})");
    ASSERT_EQ(SfSubmit(kTask), 0) << Errors(kTask)[0];
    // With t2 left out of the backup it is not deleted. It gets one error and the outcome "not
    // deleted".
    EXPECT_EQ(m_server->Deleted(), std::set<std::string>{t1});
    EXPECT_EQ(ReadBackup(InData(kTask.error)).byId.size(), 1u);
    ASSERT_EQ(Errors(kTask).size(), 1u);
    EXPECT_EQ(Errors(kTask)[0].rfind("Record " + t2 + " is no longer in salesforce", 0), 0u)
        << Errors(kTask)[0];
    EXPECT_EQ(Outcomes(Value(kTask, "Submit", "Results")),
              (std::map<std::string, std::string>{{t1, "deleted"}, {t2, "not deleted"}}));
}

TEST_F(SfBackupUndo, ResultsNamingOtherIdsLeaveTheirRequestUnknown) {
    Start(SmallOrg());
    ASSERT_EQ(SfLoad(kTask), 0);
    const std::string t1 = Id("00T", 1), t2 = Id("00T", 2);
    const std::map<std::string, std::string> unknown{{t1, "unknown"}, {t2, "unknown"}};
    MarkAndWrite<SFTaskRec>(kTask, {t1, t2});
    // Shuffled answers name ids other than those the request sent, so none can be matched. The
    // submit exits 7 with nothing counted as deleted.
    m_server->Control(R"({"faults":[{"kind":"shuffle","path":"/composite/"}]})");
    EXPECT_EQ(SfSubmit(kTask), 7);
    EXPECT_EQ(Value(kTask, "Submit", "Deleted"), "0");
    EXPECT_EQ(Outcomes(Value(kTask, "Submit", "Results")), unknown);

    // The same for an undelete; the undo tries the unknown ones.
    m_server->Control(R"({"faults":[{"kind":"shuffle","path":"/services/Soap/","skip":1}]})");
    EXPECT_EQ(SfUndo(kTask, Value(kTask, "Submit", "Results")), 7);
    EXPECT_EQ(Value(kTask, "Undelete", "Requested"), "2");
    EXPECT_EQ(Value(kTask, "Undelete", "Restored"), "0");
    EXPECT_EQ(Outcomes(Value(kTask, "Undelete", "Results")), unknown);
}

TEST_F(SfBackupUndo, AResultsFileThatCannotBeWrittenFailsTheRunBeforeAnyDeletion) {
    Start(SmallOrg());
    ASSERT_EQ(SfLoad(kTask), 0);
    MarkAndWrite<SFTaskRec>(kTask, {Id("00T", 1)});
    WriteParams(kTask, 2, m_login, Connection());
    // No file may grow at all: the results file is the first one written.
    const std::string helper =
        "'" + ProgramFolder() + kTask.helper + "' '" + InData(kTask.param) + "'";
    // With every file held to zero size, the run exits 9 before sending any DELETE request.
    EXPECT_EQ(RunProgram("sh", {"-c", "ulimit -f 0 && exec " + helper}, nullptr, "/bin/"), 9);
    EXPECT_EQ(m_server->CountRequests({"\"DELETE\""}), 0u);
    EXPECT_TRUE(m_server->Deleted().empty());
}
