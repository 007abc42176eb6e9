// Loading against the real helper program and a generated local org: only the
// chosen kind's helper runs, a new load drops everything of the last one, and a
// progress file of an earlier run never reaches the wait window.
#include "Apputil.h"
#include "CrmData.h"
#include "CxCommWaitWindow.h"
#include "CxDebugUtil.h"
#include "CxText.h"
#include "TestSupport.h"
#include "WinUtil.h"
#include "match/DupMatch.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <mutex>
#include <string>
#include <vector>

// posix_spawn below passes this, so each spawned program inherits the test process's environment
// unchanged.
extern char** environ;

using testsupport::FileExists;
using testsupport::IsolatedHome;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

// The helper programs and the sample org tool are found by appending their file names straight
// onto this result, so every path in SetUp depends on what GetModuleFolder writes here.
std::string ProgramFolder() {
    char folder[260] = {};
    GetModuleFolder(nullptr, folder, sizeof(folder));
    return folder;
}

// Runs a program by path with arguments, no shell; its exit code or -1.
int RunProgram(const std::vector<std::string>& args) {
    // The pointers refer into the caller's strings, so args must stay alive until the spawn has
    // returned. The first argument is used as the program path, and posix_spawn does not search
    // PATH for it.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // posix_spawn needs the argument array to end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // A child that is killed by a signal also gives -1, the same result as a failed spawn.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Keeps every message the wait window paints.
class RecordingView : public CxWaitView {
public:
    // The view owns neither the list nor the mutex, so the fixture that holds both must outlive
    // every view the factory makes. SeenMessages takes the same mutex, which lets the test read
    // the list while the window is still painting.
    explicit RecordingView(std::vector<std::string>* seen, std::mutex* mutex)
        : m_seen(seen), m_mutex(mutex) {}
    // Only Repaint records anything; showing, closing and activating the owner do nothing here.
    void Show() override {}
    void Repaint(const CxWaitSnapshot& snapshot) override {
        std::lock_guard<std::mutex> lock(*m_mutex);
        m_seen->push_back(snapshot.sMessage);
    }
    void Close() override {}
    void ActivateOwner() override {}

private:
    std::vector<std::string>* m_seen;
    std::mutex* m_mutex;
};

// mask is the value Load puts in AppFlag. name is the prefix of that kind's files, which are
// <name>.dat, <name>Param.dat and <name>Status.dat in the data folder.
struct KindCase {
    int32_t mask;
    const char* name;
    const char* message;
};

const KindCase kKinds[] = {
    {rkAddr, "SFAddr", "Loading salesforce CRM Contacts..."},
    {rkDate, "SFDate", "Loading salesforce CRM Calendar..."},
    {rkTask, "SFTask", "Loading salesforce CRM Tasks..."},
    {rkNote, "SFNote", "Loading salesforce CRM Notes..."},
};

// An isolated data folder that points the helper at a freshly generated
// sample org, the sample user's credentials, and a wait window that records
// what it shows.
class LoadE2ETest : public ::testing::Test {
protected:
    // FAIL() returns from SetUp, so the first missing program stops the setup before anything is
    // written.
    void SetUp() override {
        const std::string bin = ProgramFolder();
        const std::string sampleOrg = bin + "tessmark-sample-org";
        for (const char* helper : {"Velmora.SFAddrUtil.exe", "Velmora.SFDateUtil.exe",
                                   "Velmora.SFTaskUtil.exe", "Velmora.SFNoteUtil.exe"})
            if (!FileExists(bin + helper))
                FAIL() << "helper program not built: " << bin + helper;
        if (!FileExists(sampleOrg))
            FAIL() << "sample org tool not built: " << sampleOrg;

        char folder[260] = {};
        ASSERT_TRUE(GetDataFolder(folder));
        m_folder = folder;
        // The data folder must be the isolated home's folder, so the generated org, the ini file
        // and the log never land in the real user folder.
        ASSERT_EQ(m_folder, m_home.DataFolder());
        const std::string org = m_folder + "org.db";
        // The org is built with the tool's default options, and the tests rely on it holding
        // records of every kind.
        ASSERT_EQ(RunProgram({sampleOrg, "--out", org}), 0);
        WriteFileBytes(m_folder + "Velmora.SFHelper.ini", "[Helper]\nLocalOrg=" + org + "\n");

        // The copy is taken before any setting changes. m_bSettingsSaved is set only after all of
        // them, so if an assertion above fails, TearDown leaves AppSettings alone.
        m_saved = AppSettings;
        DebugLog.SetLogFolder(m_folder.c_str());
        CopyText(AppSettings.UserName, "demo@example.com");
        CopyText(AppSettings.Password, "demo");
        CopyText(AppSettings.Token, "DEMOTOKEN");
        // All three contact sources start on; ContactSourcesReachTheContactExchange switches two
        // of them off before loading.
        AppSettings.AddrAccount = AppSettings.AddrContact = AppSettings.AddrLead = true;
        AppSettings.EnableDebug = true;
        AppSettings.LogLevel = 2;
        m_bSettingsSaved = true;

        // Each view writes into this fixture's m_seen, so the factory is cleared in TearDown
        // before the fixture goes away.
        SetWaitViewFactory([this](void*) -> std::unique_ptr<CxWaitView> {
            return std::make_unique<RecordingView>(&m_seen, &m_seenMutex);
        });
        ASSERT_TRUE(StartWaitWindow(nullptr));
        // The flag is set only once the window has really started, so TearDown never stops a
        // window that was not started.
        m_bWaitStarted = true;
    }

    // The wait window is stopped and awaited before CRM data is freed and settings are restored.
    // The factory is reset so that no later window can reach this fixture.
    void TearDown() override {
        if (m_bWaitStarted) {
            StopWaitWindow();
            EXPECT_TRUE(WaitForWaitWindowEnd(10000));
        }
        SetWaitViewFactory(nullptr);
        FreeCrmData();
        if (m_bSettingsSaved) {
            AppSettings = m_saved;
            DebugLog.SetLogFolder("./");
        }
    }

    // The kind to load is chosen only through AppSettings.AppFlag; LoadCrmData takes no argument.
    bool Load(int32_t mask) {
        AppSettings.AppFlag = mask;
        return LoadCrmData();
    }

    // A copy is returned under the lock, so the caller may iterate it while Repaint keeps
    // appending.
    std::vector<std::string> SeenMessages() {
        std::lock_guard<std::mutex> lock(m_seenMutex);
        return m_seen;
    }

    // Any mask other than the first three, rkNote included, falls to NoteUtil. The util and its
    // collection are dereferenced without checks, so they must already exist.
    static uint32_t CountOf(int32_t mask) {
        switch (mask) {
        case rkAddr:
            return CrmData.AddrUtil->GetCollection()->GetRecordCount();
        case rkDate:
            return CrmData.DateUtil->GetCollection()->GetRecordCount();
        case rkTask:
            return CrmData.TaskUtil->GetCollection()->GetRecordCount();
        default:
            return CrmData.NoteUtil->GetCollection()->GetRecordCount();
        }
    }

    static CxSFBaseUtil* UtilOf(int32_t mask) {
        switch (mask) {
        case rkAddr:
            return CrmData.AddrUtil;
        case rkDate:
            return CrmData.DateUtil;
        case rkTask:
            return CrmData.TaskUtil;
        default:
            return CrmData.NoteUtil;
        }
    }

    // Members are constructed before SetUp runs, so the isolated home is in place by the time
    // SetUp asks for the data folder.
    IsolatedHome m_home;
    std::string m_folder;
    TAppSettings m_saved;
    bool m_bSettingsSaved = false;
    bool m_bWaitStarted = false;
    std::mutex m_seenMutex;
    std::vector<std::string> m_seen;
};

TEST_F(LoadE2ETest, OnlyTheChosenKindRunsItsHelper) {
    // All four rounds run in one fixture, so each load follows the previous round's load.
    for (const KindCase& chosen : kKinds) {
        SCOPED_TRACE(chosen.name);
        // Files a helper run of an earlier round left behind.
        for (const KindCase& kind : kKinds) {
            // std::remove just fails for a missing file, so after this loop any .dat file found
            // was written by this round's load.
            std::remove((m_folder + kind.name + ".dat").c_str());
            std::remove((m_folder + kind.name + "Param.dat").c_str());
        }
        ASSERT_TRUE(Load(chosen.mask));
        // Both duplicate lists exist after a load of any kind, not only after a contact load.
        ASSERT_NE(CrmData.AddrDupList, nullptr);
        ASSERT_NE(CrmData.NoteDupList, nullptr);
        for (const KindCase& kind : kKinds) {
            SCOPED_TRACE(kind.name);
            const bool ran = kind.mask == chosen.mask;
            CxSFBaseUtil* util = UtilOf(kind.mask);
            ASSERT_NE(util, nullptr);
            if (!ran) {
                EXPECT_FALSE(FileExists(m_folder + kind.name + ".dat"));
                EXPECT_FALSE(FileExists(m_folder + kind.name + "Param.dat"));
            }
            // Only the chosen kind's util reports a request and holds records and the user name;
            // for example, when SFTask is chosen, the SFAddr util must show 0, no records and "".
            EXPECT_EQ(util->GetRequest(), ran ? 1 : 0);
            EXPECT_EQ(CountOf(kind.mask) > 0, ran);
            EXPECT_STREQ(util->GetUserName(), ran ? "demo@example.com" : "");
            if (ran) {
                EXPECT_EQ(util->GetDataFolder(), m_folder);
                EXPECT_EQ(util->GetLogLocation(), m_folder);
                EXPECT_TRUE(util->IsDebugEnabled());
                EXPECT_EQ(util->GetLogLevel(), 2);
            }
        }
        auto window = GetCurrentWaitWindow();
        ASSERT_TRUE(window);
        // The status file is named after the chosen kind; for rkDate it is m_folder +
        // "SFDateStatus.dat".
        EXPECT_EQ(window->GetStatusFile(), m_folder + chosen.name + "Status.dat");
    }
}

TEST_F(LoadE2ETest, ContactSourcesReachTheContactExchange) {
    AppSettings.AddrAccount = false;
    AppSettings.AddrLead = false;
    ASSERT_TRUE(Load(rkAddr));
    EXPECT_FALSE(CrmData.AddrUtil->GetAddrAccount());
    EXPECT_TRUE(CrmData.AddrUtil->GetAddrContact());
    EXPECT_FALSE(CrmData.AddrUtil->GetAddrLead());
}

TEST_F(LoadE2ETest, NextLoadFreesEveryRecordMarkAndListEntry) {
    ASSERT_TRUE(Load(rkAddr));
    ASSERT_TRUE(FindAddrDups());
    ASSERT_GT(CrmData.AddrDupList->GetCount(), 0u) << "the sample org holds duplicates";
    // Every contact record is marked for deletion, so a mark that survives the next loads shows up
    // as a nonzero Flags value.
    for (SFAddrRec* rec = FirstAddrRecord(); rec; rec = NextAddrRecord())
        rec->Flags |= mkDelete;

    // Loading tasks must empty the contact collection and its duplicate list.
    ASSERT_TRUE(Load(rkTask));
    EXPECT_EQ(CountOf(rkAddr), 0u);
    EXPECT_EQ(CrmData.AddrDupList->GetCount(), 0u);
    EXPECT_GT(CountOf(rkTask), 0u);

    // The fresh contact load must start with no duplicate entries and with every record's Flags at
    // 0.
    ASSERT_TRUE(Load(rkAddr));
    EXPECT_GT(CountOf(rkAddr), 0u);
    EXPECT_EQ(CrmData.AddrDupList->GetCount(), 0u);
    for (SFAddrRec* rec = FirstAddrRecord(); rec; rec = NextAddrRecord())
        EXPECT_EQ(rec->Flags, 0u) << rec->Id();
}

TEST_F(LoadE2ETest, ProgressFileOfAnEarlierRunIsNeverShown) {
    const std::string status = m_folder + "SFDateStatus.dat";
    // The stale line is written before the load, and it must be gone both from the file and from
    // every message the window painted.
    WriteFileBytes(status, "stale progress line\r\n");
    ASSERT_TRUE(Load(rkDate));
    EXPECT_EQ(ReadFileBytes(status).find("stale progress line"), std::string::npos);
    for (const std::string& message : SeenMessages())
        EXPECT_EQ(message.find("stale progress line"), std::string::npos);
}

// A failed login leaves the util in place with no records, and the duplicate list is still
// allocated.
TEST_F(LoadE2ETest, WrongPasswordFailsTheLoad) {
    CopyText(AppSettings.Password, "not the password");
    EXPECT_FALSE(Load(rkAddr));
    ASSERT_NE(CrmData.AddrUtil, nullptr);
    EXPECT_EQ(CountOf(rkAddr), 0u);
    EXPECT_NE(CrmData.AddrDupList, nullptr);
}

} // namespace
