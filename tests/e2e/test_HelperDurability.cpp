// What a submit leaves on disk when the machine fails under it, through the
// real helper program with a library preloaded that logs its syncs and can
// make the disk fill up (tests/tools/tessmark_test_fileshim.c): every file and
// folder entry the run relies on is synced before the next step, and a results
// file that can no longer be written after records were deleted fails the run
// and names them.
#include "BackupUndoSupport.h"
#include "SfHelperSupport.h"

#include <algorithm>
#include <map>
#include <sstream>

using namespace sfhelpere2e;

#if defined(__SANITIZE_ADDRESS__)
#define TESSMARK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSMARK_ASAN 1
#endif
#endif

namespace {

enum class Backend { LocalOrg, Api };

// A path with its links resolved, as /proc/self/fd names an open file.
std::string Canonical(const std::string& path) {
    std::error_code ec;
    std::string p = std::filesystem::weakly_canonical(path, ec).string();
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

std::string Name(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

class HelperDurability : public SfHelperTest {
protected:
    void SetUp() override {
#ifdef TESSMARK_ASAN
        // The AddressSanitizer runtime must come first in a program: it
        // refuses a library preloaded ahead of it.
        GTEST_SKIP() << "A preloaded library cannot go ahead of AddressSanitizer.";
#endif
        SfHelperTest::SetUp();
        m_log = InData("../shim.log");
        m_stderr = InData("../stderr.txt");
    }

    // Loads kind from the backend (a local org made here, with the sample
    // org's options when given, or the stand-in serving org), marks the first
    // count records (of contacts, plain contacts only) and returns their ids.
    std::set<std::string> Prepare(Backend backend, const KindFiles& kind, size_t count,
                                  const standin::Org& org = SmallOrg(),
                                  const std::vector<std::string>& localOrg = {}) {
        m_backend = backend;
        if (backend == Backend::Api) {
            Start(org, 2000);
            EXPECT_EQ(SfLoad(kind), 0);
        } else if (!localOrg.empty()) {
            MakeOrg(localOrg);
            EXPECT_EQ(Load(kind), 0);
        } else {
            MakeOrg();
            EXPECT_EQ(Load(kind), 0);
        }
        std::set<std::string> ids;
        if (&kind == &kTask) {
            std::vector<SFTaskRec> recs = ReadData<SFTaskRec>(kind);
            for (size_t i = 0; i < recs.size() && i < count; ++i)
                ids.insert(recs[i].Id);
            MarkAndWrite<SFTaskRec>(kind, ids);
        } else {
            std::vector<SFAddrRec> recs = ReadData<SFAddrRec>(kind);
            for (const SFAddrRec& r : recs)
                if (r.ObjectKind == 1 && !r.IsPersonAccount && ids.size() < count)
                    ids.insert(r.Id());
            MarkAndWrite<SFAddrRec>(kind, ids);
        }
        return ids;
    }

    // Submits with the library preloaded and env (NAME=VALUE) added; returns
    // the exit status (-1 when it did not end normally), standard error in
    // m_errorOutput.
    int SubmitUnderShim(const KindFiles& kind, const std::vector<std::string>& env) {
        if (m_backend == Backend::Api)
            WriteParams(kind, 2, m_login, Connection());
        else
            WriteParams(kind, 2);
        std::vector<std::string> all;
        std::string preload = std::string("LD_PRELOAD=") + TESSMARK_FILE_SHIM;
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            if (var.rfind("LD_PRELOAD=", 0) == 0)
                preload += " " + var.substr(11);
            else if (var.rfind("TESSMARK_SHIM_", 0) != 0)
                all.push_back(var);
        }
        all.push_back(preload);
        all.insert(all.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (std::string& v : all)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string path = ProgramFolder() + kind.helper, param = InData(kind.param);
        char* argv[] = {path.data(), param.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, m_stderr.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        const int code = rc == 0 ? WaitExit(pid) : -1;
        m_errorOutput = testsupport::ReadFileBytes(m_stderr);
        return code;
    }

    // The ids standard error names on its line "Deleted:".
    std::set<std::string> NamedAsDeleted() const {
        std::set<std::string> listed;
        const size_t list = m_errorOutput.find("\nDeleted:");
        if (list == std::string::npos)
            return listed;
        std::istringstream named(
            m_errorOutput.substr(list + 9, m_errorOutput.find('\n', list + 1) - list - 9));
        for (std::string id; named >> id;)
            listed.insert(id);
        return listed;
    }

    // The ids the backend no longer holds.
    std::set<std::string> GoneFromTheOrg() {
        if (m_backend == Backend::Api)
            return m_server->Deleted();
        std::set<std::string> ids;
        // The records deleted, not those the org deleted along with them.
        for (const auto& row : Query("SELECT Id FROM RecycleBin WHERE DeletedWithId IS NULL"))
            ids.insert(row[0]);
        return ids;
    }

    // The lines of the log ("sync PATH", "mkdir PATH"), paths made canonical.
    std::vector<std::string> ShimLog() {
        std::vector<std::string> lines;
        std::istringstream in(testsupport::ReadFileBytes(m_log));
        std::string line;
        while (std::getline(in, line)) {
            const size_t space = line.find(' ');
            lines.push_back(line.substr(0, space + 1) + Canonical(line.substr(space + 1)));
        }
        return lines;
    }

    Backend m_backend = Backend::LocalOrg;
    std::string m_log;
    std::string m_stderr;
    std::string m_errorOutput;
};

const char* BackendName(Backend b) {
    return b == Backend::Api ? "API" : "local org";
}

} // namespace

// Each step is on disk before the next one relies on it: the results file
// and its entry in the data folder before anything changes, the Backups
// folder's entry, the backup and its entry before the records about to go are
// named in the results file, and those lines before they go.
TEST_F(HelperDurability, ASubmitSyncsEachFileAndFolderEntryBeforeTheNextStep) {
    for (Backend backend : {Backend::LocalOrg, Backend::Api}) {
        SCOPED_TRACE(BackendName(backend));
        std::filesystem::remove_all(InData("Backups"));
        std::filesystem::remove(m_log);
        const std::set<std::string> ids = Prepare(backend, kAddr, 3);
        ASSERT_EQ(ids.size(), 3u);
        ASSERT_EQ(SubmitUnderShim(kAddr, {"TESSMARK_SHIM_LOG=" + m_log}), 0) << m_errorOutput;
        ASSERT_EQ(GoneFromTheOrg(), ids);

        const std::string data = Canonical(DataFolder());
        const std::string results = Canonical(IniValue(InData(kAddr.error), "Submit", "Results"));
        const std::string backup = Canonical(IniValue(InData(kAddr.error), "Submit", "Backup"));
        ASSERT_EQ(Name(backup).rfind("Contacts-", 0), 0u) << backup;
        const std::vector<std::string> steps{
            "sync " + results, // its header
            "sync " + data,    // its entry
            "mkdir " + data + "/Backups",
            "sync " + data,              // the Backups folder's entry
            "sync " + backup,            // every record
            "sync " + data + "/Backups", // its entry
            "sync " + results,           // the records about to go
        };
        const std::vector<std::string> log = ShimLog();
        size_t next = 0;
        for (const std::string& line : log)
            if (next < steps.size() && line == steps[next])
                ++next;
        std::string all;
        for (const std::string& line : log)
            all += line + "\n";
        EXPECT_EQ(next, steps.size())
            << "missing in order: " << steps[std::min(next, steps.size() - 1)] << "\nlog:\n"
            << all;
        m_server.reset();
    }
}

// A disk that fills up after records were deleted: the results file cannot
// take their outcome (local org: after the commit; API: before the second
// request, which is then never sent). The run fails with its own status, and
// standard error and the error file name what was deleted and why.
TEST_F(HelperDurability, AResultsFileThatFillsTheDiskAfterDeletionsFailsTheRunAndNamesThem) {
    struct Case {
        Backend backend;
        const KindFiles* kind;
        size_t marked;
        // Writes the results file takes before the disk is full: its header
        // and the records about to go (local org), and after the API's
        // first request their outcome too.
        int writes;
        size_t deleted;
    } cases[] = {
        {Backend::LocalOrg, &kAddr, 5, 2, 5},
        {Backend::Api, &kTask, 250, 3, 200},
    };
    standin::Org tasks;
    for (int i = 1; i <= 250; ++i)
        tasks.objects["Task"].push_back(Task(i, "Call " + std::to_string(i)));
    for (const Case& c : cases) {
        SCOPED_TRACE(BackendName(c.backend));
        const std::set<std::string> ids = Prepare(c.backend, *c.kind, c.marked, tasks);
        ASSERT_EQ(ids.size(), c.marked);
        const std::string stem = std::string(c.kind->data).substr(0, 6);
        EXPECT_EQ(SubmitUnderShim(*c.kind, {"TESSMARK_SHIM_FULL=" + std::to_string(c.writes) +
                                            ":/" + stem + "Results-"}),
                  9)
            << m_errorOutput;

        const std::set<std::string> gone = GoneFromTheOrg();
        ASSERT_EQ(gone.size(), c.deleted);
        const std::string count = std::to_string(c.deleted) + " records were deleted";
        // Standard error: why, how many, and every id.
        EXPECT_NE(m_errorOutput.find("cannot be written: No space left on device; " + count),
                  std::string::npos)
            << m_errorOutput;
        EXPECT_EQ(NamedAsDeleted(), gone) << m_errorOutput;
        // The error file, which the wizard shows: the same, and the counts.
        const std::vector<std::string> errors = Errors(*c.kind);
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors.back().find("No space left on device; " + count), std::string::npos)
            << errors.back();
        EXPECT_EQ(IniValue(InData(c.kind->error), "Submit", "Deleted"), std::to_string(c.deleted));
        // The backup was written before the disk filled up: it holds them all.
        const Backup backup = ReadBackup(InData(c.kind->error));
        for (const std::string& id : gone)
            EXPECT_EQ(backup.byId.count(id), 1u) << id;
    }
}

// What a submit sets aside in the data folder (its results lines, beyond the
// few thousand it holds) on a disk that is full: before anything is deleted
// (local org: before the commit) nothing is; after the API's deletions began
// no further request goes out, and the run fails naming what was deleted.
TEST_F(HelperDurability, LinesSetAsideOnAFullDiskFailTheRunWithoutLosingWhatWasDeleted) {
    constexpr size_t kMarked = 7000; // more results lines than are held in memory
    struct Case {
        Backend backend;
        bool began; // deletions had begun when the disk filled up
    } cases[] = {{Backend::LocalOrg, false}, {Backend::Api, true}};
    standin::Org tasks;
    for (size_t i = 1; i <= kMarked; ++i)
        tasks.objects["Task"].push_back(Task(static_cast<int>(i), "Call " + std::to_string(i)));
    for (const Case& c : cases) {
        SCOPED_TRACE(BackendName(c.backend));
        const std::set<std::string> ids =
            Prepare(c.backend, kTask, kMarked, tasks,
                    {"--contacts", "0", "--accounts", "0", "--leads", "0", "--events", "0",
                     "--tasks", std::to_string(kMarked), "--notes", "0"});
        ASSERT_EQ(ids.size(), kMarked);
        if (c.backend == Backend::Api) // requests of 200, so that some go before the disk fills
            testsupport::WriteFileBytes(InData("Velmora.SFHelper.ini"),
                                        "[Helper]\nRetryDelayMs=20\nRequestTimeoutS=2\n"
                                        "ConnectTimeoutS=2\nBulkDeleteThreshold=0\n");
        EXPECT_EQ(SubmitUnderShim(kTask, {"TESSMARK_SHIM_FULL=0:.tessmark-spill-"}), 9)
            << m_errorOutput;

        const std::set<std::string> gone = GoneFromTheOrg();
        const std::vector<std::string> errors = Errors(kTask);
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors.back().find("No space left on device"), std::string::npos)
            << errors.back();
        EXPECT_EQ(IniValue(InData(kTask.error), "Submit", "Deleted"), std::to_string(gone.size()));
        if (!c.began) {
            EXPECT_TRUE(gone.empty());
            EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
                return e.find("nothing was deleted") != std::string::npos;
            })) << errors.front();
            continue;
        }
        EXPECT_FALSE(gone.empty());
        EXPECT_LT(gone.size(), kMarked);
        // Every record deleted is named: on standard error, and in the
        // results file as it was written up to the failure.
        EXPECT_EQ(NamedAsDeleted(), gone) << m_errorOutput;
        std::map<std::string, std::string> outcome; // a record's last line holds
        for (const std::string& line : ResultLines(kTask)) {
            std::vector<std::string> cells;
            std::istringstream in(line);
            for (std::string cell; std::getline(in, cell, ',');)
                cells.push_back(cell);
            if (cells.size() > 2)
                outcome[cells[0]] = cells[2];
        }
        std::set<std::string> inResults;
        for (const auto& [id, said] : outcome)
            if (said == "deleted")
                inResults.insert(id);
        EXPECT_EQ(inResults, gone);
    }
}
