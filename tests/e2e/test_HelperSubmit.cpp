// Submit requests of the real helper program: deletions move rows into the
// recycle bin, exactly those marked, all or nothing.
#include "BackupUndoSupport.h"
#include "HelperE2ESupport.h"

#include <algorithm>

using namespace helpere2e;

namespace {

// Each test starts from a fresh org made after the base fixture's setup.
class HelperSubmit : public HelperTest {
protected:
    void SetUp() override {
        HelperTest::SetUp();
        MakeOrg();
    }

    // Loads the contacts and marks the first contact, account and lead; the
    // account is freed of its contacts unless keepContacts says otherwise.
    std::vector<SFAddrRec> LoadAndMarkOneOfEachObject(std::vector<std::string>& markedIds,
                                                      bool keepContacts = false) {
        EXPECT_EQ(Load(kAddr), 0);
        std::vector<SFAddrRec> recs = ReadData<SFAddrRec>(kAddr);
        // Kinds are walked from 1 to 3, and break stops at the first record of each kind.
        // markedIds therefore receives the contact, the account and the lead in the order the
        // callers read as ids[0..2].
        for (int kind = 1; kind <= 3; ++kind)
            for (SFAddrRec& r : recs)
                if (r.ObjectKind == kind) {
                    r.ChangeAction = 3;
                    markedIds.push_back(r.Id());
                    // Detaching the account's contacts lets the account be deleted. An account
                    // that still has contacts is refused, as
                    // AnAccountWithContactsIsKeptUnlessItsContactsGoFirst shows.
                    if (kind == 2 && !keepContacts)
                        Exec("UPDATE Contact SET AccountId = NULL WHERE AccountId = '" +
                             std::string(r.Id()) + "'");
                    break;
                }
        // markedIds is appended to, so three means an empty vector was passed in and each kind had
        // a record.
        EXPECT_EQ(markedIds.size(), 3u);
        return recs;
    }
};

} // namespace

TEST_F(HelperSubmit, DeletesExactlyTheMarkedContactsIntoTheRecycleBin) {
    std::vector<std::string> ids;
    std::vector<SFAddrRec> recs = LoadAndMarkOneOfEachObject(ids);
    // Another value the system hands back unchanged means nothing to the helper.
    recs.back().ChangeAction = 2;
    // Counts are taken before the submit so each table's drop of exactly one can be checked.
    const long long contacts = Count("Contact"), accounts = Count("Account"), leads = Count("Lead");
    auto names = Query("SELECT Name FROM Account WHERE Id = '" + ids[1] + "'");
    ASSERT_EQ(names.size(), 1u);
    WriteData(kAddr, recs);

    ASSERT_EQ(Submit(kAddr), 0);
    EXPECT_EQ(Errors(kAddr), std::vector<std::string>{});
    EXPECT_EQ(Count("Contact"), contacts - 1);
    EXPECT_EQ(Count("Account"), accounts - 1);
    EXPECT_EQ(Count("Lead"), leads - 1);
    const char* objects[] = {"Contact", "Account", "Lead"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Count(objects[i], "Id = '" + ids[i] + "'"), 0);
        // Each deleted record has one bin row with its object type and a stored record whose Id
        // matches the row's own Id.
        EXPECT_EQ(Count("RecycleBin", "Id = '" + ids[i] + "' AND ObjectType = '" + objects[i] +
                                          "' AND json_extract(Record, '$.Id') = Id"),
                  1);
    }
    EXPECT_EQ(Count("RecycleBin", "DeletedWithId IS NULL"), 3);
    // The whole row is kept, so the record could be restored.
    auto kept =
        Query("SELECT json_extract(Record, '$.Name'), DeletedById FROM RecycleBin WHERE Id = '" +
              ids[1] + "'");
    ASSERT_EQ(kept.size(), 1u);
    // The kept Name equals what the account held before it was deleted.
    EXPECT_EQ(kept[0][0], names[0][0]);
    EXPECT_EQ(kept[0][1].substr(0, 3), "005");
}

TEST_F(HelperSubmit, EventsTasksAndNotesAreDeletedByKind) {
    struct Case {
        const KindFiles* kind;
        const char* table;
    } cases[] = {{&kDate, "Event"}, {&kTask, "Task"}, {&kNote, "Note"}};
    const long long contacts = Count("Contact");
    // binned adds up the rows over all three kinds, because they share one recycle bin.
    long long binned = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(Load(*c.kind), 0);
        const long long before = Count(c.table);
        std::vector<std::string> gone;
        if (c.kind == &kNote) {
            std::vector<SFNoteRec> notes = ReadData<SFNoteRec>(kNote);
            // Records 0 and 5 are marked, so each kind needs at least six records.
            notes[0].ChangeAction = notes[5].ChangeAction = 3;
            // Notes load oldest first.
            const auto ids = Query("SELECT Id FROM Note ORDER BY CreatedDate, Id");
            // For notes, the ids come from the table in load order rather than from the records.
            gone = {ids[0][0], ids[5][0]};
            WriteData(kNote, notes);
        } else if (c.kind == &kDate) {
            std::vector<SFDateRec> events = ReadData<SFDateRec>(kDate);
            events[0].ChangeAction = events[5].ChangeAction = 3;
            gone = {events[0].Id, events[5].Id};
            WriteData(kDate, events);
        } else {
            std::vector<SFTaskRec> tasks = ReadData<SFTaskRec>(kTask);
            tasks[0].ChangeAction = tasks[5].ChangeAction = 3;
            gone = {tasks[0].Id, tasks[5].Id};
            WriteData(kTask, tasks);
        }
        ASSERT_EQ(Submit(*c.kind), 0) << c.table;
        EXPECT_EQ(Errors(*c.kind), std::vector<std::string>{}) << c.table;
        EXPECT_EQ(Count(c.table), before - 2) << c.table;
        for (const std::string& g : gone)
            EXPECT_EQ(Count(c.table, "Id = '" + g + "'"), 0) << c.table << g;
        binned += 2;
        EXPECT_EQ(Count("RecycleBin", std::string("ObjectType = '") + c.table + "'"), 2);
    }
    EXPECT_EQ(Count("RecycleBin", "DeletedWithId IS NULL"), binned);
    // Contacts are untouched by the other kinds.
    EXPECT_EQ(Count("Contact"), contacts);
}

TEST_F(HelperSubmit, AnIdNotInTheOrgIsAnErrorAndTheOthersAreStillDeleted) {
    std::vector<std::string> ids;
    std::vector<SFAddrRec> recs = LoadAndMarkOneOfEachObject(ids);
    // The lead is gone from the org meanwhile; a marked record names an id the
    // org never had.
    Exec("DELETE FROM Lead WHERE Id = '" + ids[2] + "'");
    // This is a copy of a loaded record, given an id the org lacks and marked.
    SFAddrRec stranger = recs[1];
    stranger.SetId("003Tm00000009ZZIAQ");
    stranger.ChangeAction = 3;
    recs.push_back(stranger);
    WriteData(kAddr, recs);
    const long long contacts = Count("Contact"), accounts = Count("Account");

    ASSERT_EQ(Submit(kAddr), 0);
    std::vector<std::string> errors = Errors(kAddr);
    // Errors follow the order of the file: first the vanished lead, then the stranger appended
    // last.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find(ids[2]), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("003Tm00000009ZZIAQ"), std::string::npos) << errors[1];
    EXPECT_NE(errors[1].find("not in the org"), std::string::npos) << errors[1];
    // The contact and the account still go, so one failed record does not stop the others.
    EXPECT_EQ(Count("Contact"), contacts - 1);
    EXPECT_EQ(Count("Account"), accounts - 1);
    EXPECT_EQ(Count("RecycleBin", "DeletedWithId IS NULL"), 2);
}

TEST_F(HelperSubmit, ADataFileThatCannotBeReadWholeDeletesNothing) {
    std::vector<std::string> ids;
    std::vector<SFAddrRec> recs = LoadAndMarkOneOfEachObject(ids);
    WriteData(kAddr, recs);
    // The whole file is kept so that each case can write a damaged copy of it.
    const std::string whole = testsupport::ReadFileBytes(InData(kAddr.data));
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"cut inside the last record", whole.substr(0, whole.size() - 10), "ends inside record"},
        {"cut inside the count", whole.substr(0, 2), "no record count"},
        {"bytes after the last record", whole + "x", "more bytes"},
    };
    const std::vector<long long> before = AllCounts();
    for (const Case& c : cases) {
        testsupport::WriteFileBytes(InData(kAddr.data), c.bytes);
        // Every damaged file exits 5 with one error that names its reason. No table changes.
        EXPECT_EQ(Submit(kAddr), 5) << c.name;
        std::vector<std::string> errors = Errors(kAddr);
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("nothing was deleted"), std::string::npos) << errors[0];
        EXPECT_EQ(AllCounts(), before) << c.name;
    }
    // A data file that is missing also exits 5 and deletes nothing.
    std::filesystem::remove(InData(kAddr.data));
    EXPECT_EQ(Submit(kAddr), 5);
    EXPECT_EQ(AllCounts(), before);
}

TEST_F(HelperSubmit, ARecordMarkedTwiceIsDeletedOnce) {
    std::vector<std::string> ids;
    std::vector<SFAddrRec> recs = LoadAndMarkOneOfEachObject(ids);
    recs.push_back(recs[0]); // the first contact again, marked
    ASSERT_EQ(recs[0].ChangeAction, 3);
    WriteData(kAddr, recs);
    ASSERT_EQ(Submit(kAddr), 0);
    EXPECT_EQ(Errors(kAddr), std::vector<std::string>{});
    // Three bin rows remain, so the repeated contact adds none.
    EXPECT_EQ(Count("RecycleBin", "DeletedWithId IS NULL"), 3);
}

// Windows of two records: an account first, its contacts in later windows,
// the account and a contact again at the end. Each record goes once, the
// account only after its contacts, and the results file lists each once, in
// the order of the file.
TEST_F(HelperSubmit, ASubmitInWindowsDeletesEachRecordOnceAndAccountsLast) {
    // The org is set to windows of two records.
    ConfigureOrg(OrgPath(), "SubmitWindow=2\n");
    ASSERT_EQ(Load(kAddr), 0);
    const std::vector<SFAddrRec> loaded = ReadData<SFAddrRec>(kAddr);
    std::string account;
    // An account with at least two contacts is needed, so that its contacts spread over later
    // windows.
    for (const SFAddrRec& r : loaded)
        if (r.ObjectKind == 2 &&
            Count("Contact", "AccountId = '" + std::string(r.Id()) + "'") > 1) {
            account = r.Id();
            break;
        }
    ASSERT_FALSE(account.empty());
    std::vector<SFAddrRec> recs, rest;
    for (const SFAddrRec& r : loaded)
        (account == r.Id() || account == r.AccountId() ? recs : rest).push_back(r);
    // stable_partition moves the account to the front and keeps the order of its contacts, which
    // is the order ids records.
    std::stable_partition(recs.begin(), recs.end(),
                          [&](const SFAddrRec& r) { return account == r.Id(); });
    std::vector<std::string> ids;
    for (SFAddrRec& r : recs) {
        r.ChangeAction = 3;
        ids.push_back(r.Id());
    }
    ASSERT_GE(ids.size(), 3u);
    recs.insert(recs.end(), rest.begin(), rest.end());
    // recs[0] is the account and recs[1] its first contact, both repeated after the unmarked rest.
    recs.push_back(recs[0]);
    recs.push_back(recs[1]);
    WriteData(kAddr, recs);

    ASSERT_EQ(Submit(kAddr), 0);
    EXPECT_EQ(Errors(kAddr), std::vector<std::string>{});
    EXPECT_EQ(Count("Account", "Id = '" + account + "'"), 0);
    EXPECT_EQ(Count("Contact", "AccountId = '" + account + "'"), 0);
    EXPECT_EQ(Count("RecycleBin", "DeletedWithId IS NULL"), static_cast<long long>(ids.size()));
    const std::vector<std::vector<std::string>> rows =
        CsvRows(testsupport::ReadFileBytes(IniValue(InData(kAddr.error), "Submit", "Results")));
    // The file has one header row plus one row per id in marked order, each marked deleted. The
    // repeats at the end add no rows.
    ASSERT_EQ(rows.size(), ids.size() + 1);
    for (size_t i = 0; i < ids.size(); ++i) {
        ASSERT_GE(rows[i + 1].size(), 3u);
        EXPECT_EQ(rows[i + 1][0], ids[i]);
        EXPECT_EQ(rows[i + 1][2], "deleted");
    }
}

TEST_F(HelperSubmit, ManyErrorsEndInOneSummaryEntry) {
    ASSERT_EQ(Load(kAddr), 0);
    std::vector<SFAddrRec> recs = ReadData<SFAddrRec>(kAddr);
    SFAddrRec ghost = recs[0];
    ghost.ChangeAction = 3;
    // 150 ids the org lacks, GHOST1000 to GHOST1149, all built from a copy of the first record.
    for (int i = 0; i < 150; ++i) {
        ghost.SetId(("003Tm0000GHOST" + std::to_string(1000 + i)).c_str());
        recs.push_back(ghost);
    }
    // One real record is marked alongside the ghosts.
    recs[1].ChangeAction = 3;
    WriteData(kAddr, recs);
    ASSERT_EQ(Submit(kAddr), 0);
    std::vector<std::string> errors = Errors(kAddr);
    // 150 errors become 99 listed ones plus one summary for the other 150 − 99 = 51.
    ASSERT_EQ(errors.size(), 100u);
    EXPECT_NE(errors[0].find("003Tm0000GHOST1000"), std::string::npos) << errors[0];
    EXPECT_EQ(errors.back(), "51 more errors are not listed.");
    // Only the real record reaches the bin.
    EXPECT_EQ(Count("RecycleBin", "DeletedWithId IS NULL"), 1);
}

TEST_F(HelperSubmit, AnAccountWithContactsIsKeptUnlessItsContactsGoFirst) {
    std::vector<std::string> ids;
    // true keeps the account's contacts, so deleting the account is refused.
    std::vector<SFAddrRec> recs = LoadAndMarkOneOfEachObject(ids, true);
    const std::string account = ids[1];
    const long long related = Count("Contact", "AccountId = '" + account + "'");
    ASSERT_GT(related, 0);
    WriteData(kAddr, recs);
    ASSERT_EQ(Submit(kAddr), 0);
    // The number in the message is counted after the submit, since the marked contact ids[0] may
    // have been one of the account's.
    const long long stillRelated = Count("Contact", "AccountId = '" + account + "'");
    EXPECT_EQ(Errors(kAddr),
              std::vector<std::string>{
                  "Account " + account + " was not deleted: deleting it would also delete its " +
                  std::to_string(stillRelated) + " contacts, 0 opportunities and 0 cases."});
    EXPECT_EQ(Count("Account", "Id = '" + account + "'"), 1);

    // Ticking the account together with all its contacts deletes them all.
    ASSERT_EQ(Load(kAddr), 0);
    recs = ReadData<SFAddrRec>(kAddr);
    // On the second pass, the account and every contact on it are marked.
    for (SFAddrRec& r : recs)
        if (account == r.Id() || account == r.AccountId())
            r.ChangeAction = 3;
    WriteData(kAddr, recs);
    ASSERT_EQ(Submit(kAddr), 0);
    EXPECT_EQ(Errors(kAddr), std::vector<std::string>{});
    EXPECT_EQ(Count("Account", "Id = '" + account + "'"), 0);
    EXPECT_EQ(Count("Contact", "AccountId = '" + account + "'"), 0);
}

TEST_F(HelperSubmit, APersonAccountsContactLoadsAndGoesOnlyWithItsAccount) {
    ASSERT_EQ(Load(kAddr), 0);
    std::vector<SFAddrRec> recs = ReadData<SFAddrRec>(kAddr);
    std::string account;
    // The loop keeps overwriting, so the last account loaded is the one used.
    for (const SFAddrRec& r : recs)
        if (r.ObjectKind == 2)
            account = r.Id();
    // The account loses its contacts, becomes a person account and gets one person contact of its
    // own.
    Exec("UPDATE Contact SET AccountId = NULL WHERE AccountId = '" + account + "'");
    Exec("UPDATE Account SET IsPersonAccount = 1 WHERE Id = '" + account + "'");
    Exec("INSERT INTO Contact (Id, LastName, AccountId, IsPersonAccount) VALUES "
         "('003Tm00000000PPIAA', 'Person', '" +
         account + "', 1)");
    // After reloading, the person contact must not be among the records.
    ASSERT_EQ(Load(kAddr), 0);
    recs = ReadData<SFAddrRec>(kAddr);
    for (SFAddrRec& r : recs) {
        EXPECT_STRNE(r.Id(), "003Tm00000000PPIAA");
        if (account == r.Id())
            r.ChangeAction = 3;
    }
    // A person contact marked by hand is still refused as a contact.
    SFAddrRec person = recs[0];
    person.SetId("003Tm00000000PPIAA");
    person.IsPersonAccount = true;
    person.ChangeAction = 3;
    recs.push_back(person);
    WriteData(kAddr, recs);
    ASSERT_EQ(Submit(kAddr), 0);
    EXPECT_EQ(Errors(kAddr), std::vector<std::string>{
                                 "Contact 003Tm00000000PPIAA belongs to a person account and was "
                                 "not deleted; delete the person account instead."});
    // The account went; its own contact is the same person, so it did not hold it back.
    EXPECT_EQ(Count("Account", "Id = '" + account + "'"), 0);
}

TEST_F(HelperSubmit, ANoteWhoseRowWasReusedIsNotDeleted) {
    ASSERT_EQ(Load(kNote), 0);
    std::vector<SFNoteRec> notes = ReadData<SFNoteRec>(kNote);
    ASSERT_GE(notes.size(), 3u);
    // Meanwhile the first note goes and a new one takes over its row number.
    const std::string seq = Query("SELECT Seq FROM Note ORDER BY CreatedDate, Id LIMIT 1")[0][0];
    // The first note in load order is removed, and a new id takes its Seq.
    Exec("DELETE FROM Note WHERE Seq = " + seq);
    Exec("INSERT INTO Note (Seq, Id, Title) VALUES (" + seq + ", '002Tm00000000NWIAA', 'New')");
    notes[0].ChangeAction = 3;
    notes[2].ChangeAction = 3;
    WriteData(kNote, notes);
    const long long before = Count("Note");

    ASSERT_EQ(Submit(kNote), 0);
    ASSERT_EQ(Errors(kNote).size(), 1u);
    EXPECT_NE(Errors(kNote)[0].find("is not in the org and was not deleted"), std::string::npos)
        << Errors(kNote)[0];
    EXPECT_EQ(Count("Note", "Id = '002Tm00000000NWIAA'"), 1);
    // Only notes[2] went. The new note stays, and the stale notes[0] gives the single error.
    EXPECT_EQ(Count("Note"), before - 1);
}

TEST_F(HelperSubmit, TheParameterFileIsGoneOnceTheHelperReadIt) {
    ASSERT_EQ(Load(kAddr), 0);
    // The load removes the parameter file once the helper has read it.
    EXPECT_FALSE(testsupport::FileExists(InData(kAddr.param)));
    // The state file names the helper that ran.
    EXPECT_GT(StateValue(kAddr, "Pid"), 0);
}
