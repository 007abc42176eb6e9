// The exchange objects' round trip with a stand-in helper (tessmark_test_helper):
// the parameter file they write, how a load or submit fails when the helper does,
// the error file, the marks, and the stop request at their end.
#include "CxIniUtil.h"
#include "CxSFAddr.h"
#include "CxSFDate.h"
#include "CxSFNote.h"
#include "CxSFTask.h"
#include "RecordBytes.h"
#include "TestSupport.h"

#include <csignal>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using testsupport::Bytes;
using testsupport::FileExists;
using testsupport::IsolatedHome;
using testsupport::LogCapture;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

const char kTool[] = "tessmark_test_helper";

// Points a fresh CxIniUtil at the given file and reads one key. An absent key yields "<missing>",
// so a check against "1" fails visibly instead of matching an empty value. Values longer than 255
// bytes are cut by the buffer.
std::string IniValue(const std::string& path, const char* section, const char* key) {
    CxIniUtil ini(nullptr, nullptr);
    ini.SetPath(path.c_str());
    char buf[256] = {};
    ini.GetString(section, key, buf, sizeof(buf), "<missing>");
    return buf;
}

// A data file of the given records, written without an exchange object.
template <class Rec> std::string DataBytes(const std::vector<Rec>& recs, const TempDir& dir) {
    CxFile file;
    const std::string path = dir.Path("built.dat");
    EXPECT_TRUE(file.Open(path.c_str(), "wb"));
    // The record count comes first, then each record. The `ok &&` chain stops writing after the
    // first failed record, and HasFailed after Close catches a stream error that the single
    // results miss. The bytes are returned so a caller can store them under any name, as the scene
    // does with good.dat.
    bool ok = WriteRecordCount(file, static_cast<uint32_t>(recs.size()));
    for (const Rec& r : recs)
        ok = ok && WriteSFRecord(file, r);
    file.Close();
    EXPECT_TRUE(ok && !file.HasFailed());
    return ReadFileBytes(path);
}

// Contact(n) has Id "003T" followed by n, so Contact(3) is "003T3". The merge plan checks further
// down match these ids literally.
SFAddrRec Contact(int n) {
    SFAddrRec r;
    r.SetId(("003T" + std::to_string(n)).c_str());
    r.SetLastName(("Name" + std::to_string(n)).c_str());
    r.ObjectKind = 1;
    return r;
}

// One data folder with a configured contact exchange object.
class Scene {
public:
    // dir is declared before util, so the folder exists before the object is configured. It also
    // outlives the object, so the destructor's writes and removals still find it.
    Scene() : util(new CxSFAddrUtil) {
        util->SetDataFolder(dir.Folder().c_str());
        util->SetHelperName(kTool);
        util->SetUserName("demo@example.com");
        util->SetPassword("demo");
        util->SetToken("DEMOTOKEN");
        WriteFileBytes(dir.Path("good.dat"),
                       DataBytes<SFAddrRec>({Contact(1), Contact(2), Contact(3)}, dir));
    }

    // Each call replaces the whole control file. An empty string leaves a bare [Tool] section, so
    // the next run gets no instructions and, in the load cases, writes no data file.
    void Control(const std::string& lines) const {
        WriteFileBytes(dir.Path("tool.ini"), "[Tool]\n" + lines);
    }
    // How often the stand-in helper ran.
    size_t Runs() const { return ReadFileBytes(dir.Path("tool-count.txt")).size() / 4; }
    // Joins a file name onto the data folder, which Folder() returns with a trailing separator.
    std::string In(const std::string& name) const { return dir.Path(name); }

    // Loads the three contacts of good.dat.
    void LoadGood() {
        // An ASSERT inside this void helper returns only from LoadGood, not from the calling test.
        // The control is cleared afterwards so a later run does not load good.dat again unless
        // told to.
        Control("DataFrom=good.dat\n");
        ASSERT_TRUE(util->Load()) << util->GetLastError();
        ASSERT_EQ(util->GetRecordList()->GetCount(), 3u);
        Control("");
    }
    std::vector<SFAddrRec*> Records() const {
        // The list keeps its own position, advanced by GetNext, so the walk starts again from
        // GetFirst each call. The pointers stay owned by the exchange object.
        std::vector<SFAddrRec*> recs;
        CxList* list = util->GetRecordList();
        for (void* p = list->GetFirst(); p; p = list->GetNext())
            recs.push_back(static_cast<SFAddrRec*>(p));
        return recs;
    }
    // The records of the data file in the folder, marks and all.
    std::vector<SFAddrRec> FileRecords() const {
        std::vector<SFAddrRec> recs;
        CxFile file;
        uint32_t count = 0;
        // The file is read the way DataBytes writes it: the count, then that many records. The
        // loop stops at the first failed read, so a short file returns the records read so far,
        // and the EXPECT marks the test failed.
        bool ok = file.Open(In("SFAddr.dat").c_str(), "rb") && ReadRecordCount(file, count);
        for (uint32_t i = 0; ok && i < count; ++i) {
            recs.emplace_back();
            ok = ReadSFRecord(file, recs.back());
        }
        EXPECT_TRUE(ok);
        return recs;
    }

    TempDir dir;
    std::unique_ptr<CxSFAddrUtil> util;
};

class ExchangeRoundTrip : public ::testing::Test {
protected:
    // Each test gets its own IsolatedHome and a LogCapture. The tests use log.Reset, log.Line and
    // log.Has to check the log lines of one step.
    IsolatedHome home;
    LogCapture log;
};

// The bytes of a parameter file holding the given text values in order.
std::string ParamBytes(const std::vector<std::pair<int32_t, std::string>>& values) {
    Bytes b;
    // Mirrors the parameter file layout: a count, then for each value its tag, the number 8 and
    // its text. For {{1006, "4"}} this gives a count of 1 followed by 1006, 8, "4". The tests also
    // search for one such triple inside a sent file to check a single value.
    b.Count(static_cast<uint32_t>(values.size()));
    for (const auto& [tag, text] : values)
        b.Int(tag).Int(8).Text(text);
    return b.Str();
}

struct KindCase {
    // stem prefixes every file name of the kind (SFAddr.dat, SFAddrParam.dat, SFAddrErr.dat).
    // source is the module expected in the log line prefix, word names the records in log
    // messages, and extra lists the kind's own values that follow the common ones.
    const char* stem;
    const char* source;
    const char* word;
    std::function<CxSFBaseUtil*()> make;
    std::vector<std::pair<int32_t, std::string>> extra;
};

std::vector<KindCase> Kinds() {
    return {
        {"SFAddr",
         "CxSFAddr.cpp",
         "Contacts",
         [] {
             auto* u = new CxSFAddrUtil;
             // With contacts and leads both turned off, the contact kind sends 1101 "0", 1102 "1",
             // 1103 "0" after the common values.
             u->SetAddrContact(false);
             u->SetAddrLead(false);
             return u;
         },
         {{1101, "0"}, {1102, "1"}, {1103, "0"}}},
        {"SFDate",
         "CxSFDate.cpp",
         "Calendar",
         [] {
             auto* u = new CxSFDateUtil;
             // The range is sent as whole numbers cut toward zero, not rounded: 45000.9 becomes
             // "45000" and -3.7 becomes "-3".
             u->SetEventRange(45000.9, -3.7);
             return u;
         },
         {{1201, "45000"}, {1202, "-3"}}},
        {"SFTask", "CxSFTask.cpp", "Tasks", [] { return new CxSFTaskUtil; }, {}},
        {"SFNote", "CxSFNote.cpp", "Notes", [] { return new CxSFNoteUtil; }, {}},
    };
}

// The helper copies the parameter file to param-copy.dat while it runs, because the real file is
// gone after the run. Request 1 is a load. 1015 defaults to "password" and 1016/1017 stay empty
// when no consumer key or callback was set.
TEST_F(ExchangeRoundTrip, TheParameterFileHoldsEveryValueInOrderAndIsGoneAfterTheRun) {
    for (const KindCase& k : Kinds()) {
        SCOPED_TRACE(k.stem);
        TempDir dir;
        std::unique_ptr<CxSFBaseUtil> util(k.make());
        util->SetDataFolder(dir.Folder().c_str());
        util->SetHelperName(kTool);
        util->SetUserName("demo@example.com");
        // The non-ASCII password bytes must arrive unchanged in value 1002.
        util->SetPassword("p\xC3\xA4ss");
        util->SetToken("DEMOTOKEN");
        util->SetLogLocation("/var/log/tessmark/");
        util->SetLogLevel(2);
        util->SetDebugEnabled(true);
        util->SetConnection("salesforce", "https://acme.my.salesforce.com");
        // The return value is ignored on purpose: only the parameter file and the run record are
        // checked here.
        util->Load(); // no data file: fails, but the helper has run

        const std::string stem = k.stem;
        std::vector<std::pair<int32_t, std::string>> expected = {
            {1001, "demo@example.com"},
            {1002, "p\xC3\xA4ss"},
            {1003, "DEMOTOKEN"},
            {1004, stem + ".dat"},
            {1005, dir.Folder()},
            {1006, "1"},
            {1007, stem + "Err.dat"},
            {1008, stem + "Status.dat"},
            {1009, "/var/log/tessmark/"},
            {1010, ""},
            {1011, "2"},
            {1012, "1"},
            {1013, "salesforce"},
            {1014, "https://acme.my.salesforce.com"},
            {1015, "password"},
            {1016, ""},
            {1017, ""}};
        // The kind's own values come after all seventeen common ones. Comparing the whole file
        // checks their order and count as well.
        expected.insert(expected.end(), k.extra.begin(), k.extra.end());
        EXPECT_EQ(ReadFileBytes(dir.Path("param-copy.dat")), ParamBytes(expected));

        const std::string run = ReadFileBytes(dir.Path("tool-run.txt"));
        // The helper receives the parameter file's full path as its first argument and reports the
        // file mode it found. 600 means only the owner may read or write it, which matters because
        // it holds the password and token.
        EXPECT_NE(run.find("argv1=" + dir.Path(stem + "Param.dat") + "\n"), std::string::npos)
            << run;
        EXPECT_NE(run.find("mode=600\n"), std::string::npos) << run;
        // The parameter file is removed after the run, whatever the run's outcome.
        EXPECT_FALSE(FileExists(dir.Path(stem + "Param.dat")));
    }
}

// The common values a task exchange object in dir sends, as at construction.
std::vector<std::pair<int32_t, std::string>> TaskParams(const TempDir& dir, const char* request) {
    // At construction the credentials are empty, the log location is "appdebug.log", the log level
    // (1011) is "3" and the debug flag (1012) is "0". The first test shows SetLogLevel(2) and
    // SetDebugEnabled(true) turning these into "2" and "1". The twelve values stop before 1013, so
    // nothing about the connection is sent.
    return {{1001, ""},
            {1002, ""},
            {1003, ""},
            {1004, "SFTask.dat"},
            {1005, dir.Folder()},
            {1006, request},
            {1007, "SFTaskErr.dat"},
            {1008, "SFTaskStatus.dat"},
            {1009, "appdebug.log"},
            {1010, ""},
            {1011, "3"},
            {1012, "0"}};
}

// The connection goes after the common values only once a kind was given;
// without one the helper goes by its own settings file.
TEST_F(ExchangeRoundTrip, TheConnectionIsSentOnlyWithAKind) {
    // The target is 263 bytes long. The expected values show 1014 sent empty rather than
    // shortened.
    const std::string longTarget = "/" + std::string(257, 'o') + "\xC3\xA9.db"; // é across 259
    struct Case {
        const char* name;
        bool told;
        const char* kind;
        std::string target;
        std::vector<std::pair<int32_t, std::string>> sent;
    } cases[] = {
        {"never told", false, "", "", {}},
        {"empty kind", true, "", "https://login.salesforce.com", {}},
        {"null kind", true, nullptr, "https://login.salesforce.com", {}},
        {"local org", true, "local", "/orgs/demo.db", {{1013, "local"}, {1014, "/orgs/demo.db"}}},
        {"local org from the helper's settings", true, "local", "", {{1013, "local"}, {1014, ""}}},
        // A cut path would name another org.
        {"a path that does not fit is not sent",
         true,
         "local",
         longTarget,
         {{1013, "local"}, {1014, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        CxSFTaskUtil util;
        util.SetDataFolder(dir.Folder().c_str());
        util.SetHelperName(kTool);
        // "never told" skips SetConnection entirely. The empty and null kinds must send exactly
        // what that case sends.
        if (c.told)
            util.SetConnection(c.kind, c.target.c_str());
        util.Load();

        std::vector<std::pair<int32_t, std::string>> expected = TaskParams(dir, "1");
        expected.insert(expected.end(), c.sent.begin(), c.sent.end());
        // Only 1013 and 1014 may follow the common values; no sign-in values appear for a local
        // kind.
        EXPECT_EQ(ReadFileBytes(dir.Path("param-copy.dat")), ParamBytes(expected));
    }
}

// The sign-in follows the connection, and only the salesforce backend gets it.
TEST_F(ExchangeRoundTrip, TheSignInIsSentToSalesforceOnly) {
    const char kKey[] = "3MVG9key.With_Marks";
    const char kCallback[] = "http://localhost:1717/OauthRedirect";
    const char kUrl[] = "https://acme.my.salesforce.com";
    struct Case {
        const char* name;
        const char* kind;
        const char* target;
        // A null method means SetSignInMethod is not called, so the expected "password" in 1015 is
        // the default.
        const char* method; // null: never set
        std::vector<std::pair<int32_t, std::string>> sent;
    } cases[] = {
        {"browser",
         "salesforce",
         kUrl,
         "browser",
         {{1013, "salesforce"}, {1014, kUrl}, {1015, "browser"}, {1016, kKey}, {1017, kCallback}}},
        {"method never set",
         "salesforce",
         kUrl,
         nullptr,
         {{1013, "salesforce"}, {1014, kUrl}, {1015, "password"}, {1016, kKey}, {1017, kCallback}}},
        {"local org",
         "local",
         "/orgs/demo.db",
         "browser",
         {{1013, "local"}, {1014, "/orgs/demo.db"}}},
        {"helper's own settings", "", "", "browser", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        CxSFTaskUtil util;
        util.SetDataFolder(dir.Folder().c_str());
        util.SetHelperName(kTool);
        util.SetConnection(c.kind, c.target);
        if (c.method)
            util.SetSignInMethod(c.method);
        // The key and callback are set in every case. Their absence from the local and empty-kind
        // results therefore comes from the kind alone.
        util.SetConsumerKey(kKey);
        util.SetCallbackUrl(kCallback);
        util.Load();

        std::vector<std::pair<int32_t, std::string>> expected = TaskParams(dir, "1");
        expected.insert(expected.end(), c.sent.begin(), c.sent.end());
        EXPECT_EQ(ReadFileBytes(dir.Path("param-copy.dat")), ParamBytes(expected));
    }
}

// Sign-out: request 4, the helper's last progress line as its answer (never
// one an earlier run left), the data file left alone; a failure gives the
// helper's reason.
TEST_F(ExchangeRoundTrip, SignOutSendsRequestFourAndTakesTheHelpersAnswer) {
    const char kSignedOut[] =
        "Signed out: the browser sign-in of demo@example.com was ended and forgotten.";
    struct Case {
        const char* name;
        std::string control;
        bool signedOut;
        std::string answer;
        const char* error;
    } cases[] = {
        {"signed out", std::string("Progress=") + kSignedOut + "\n", true, kSignedOut, ""},
        {"nothing kept", "Progress=There was no browser sign-in of demo@example.com to forget.\n",
         true, "There was no browser sign-in of demo@example.com to forget.", ""},
        {"refused with a reason", "Progress=Not told\nErrorCount=1\nExitStatus=7\n", false,
         "Not told", "Tool error 1"},
        {"error reported on a clean exit", "ErrorCount=2\n", false, "", "Tool error 2"},
        {"exit status alone", "ExitStatus=7\n", false, "",
         "The helper program tessmark_test_helper ended with exit status 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.util->SetConnection("salesforce", "https://acme.my.salesforce.com");
        s.util->SetSignInMethod("browser");
        s.util->SetConsumerKey("3MVG9key");
        s.util->SetCallbackUrl("http://localhost:1717/OauthRedirect");
        const std::string data = ReadFileBytes(s.In("good.dat"));
        WriteFileBytes(s.In("SFAddr.dat"), data);
        // A progress line left by an earlier run. The cases without Progress expect "", so this
        // stale line must never be read back as the answer.
        WriteFileBytes(s.In("SFAddrStatus.dat"), "Loaded 3 contacts.\n");
        s.Control(c.control);

        EXPECT_EQ(s.util->SignOut(), c.signedOut);
        EXPECT_EQ(s.util->GetRequest(), 4);
        EXPECT_EQ(s.util->HasError(), !c.signedOut);
        EXPECT_STREQ(s.util->GetLastError(), c.error);
        EXPECT_EQ(s.util->ReadProgressLine(), c.answer);
        const std::string sent = ReadFileBytes(s.In("param-copy.dat"));
        // Each check looks for one tag, length and text triple anywhere in the sent file rather
        // than comparing the whole file.
        EXPECT_NE(sent.find(Bytes().Int(1006).Int(8).Text("4").Str()), std::string::npos);
        EXPECT_NE(sent.find(Bytes().Int(1015).Int(8).Text("browser").Str()), std::string::npos);
        // Sign-out must neither rewrite nor remove the existing data file.
        EXPECT_EQ(ReadFileBytes(s.In("SFAddr.dat")), data);
        EXPECT_EQ(s.Runs(), 1u);
    }
}

// Undelete: request 3 with the results file's name alone (tag 1018, only with
// this request), the data file left alone, the helper's report read back.
TEST_F(ExchangeRoundTrip, UndeleteSendsTheResultsFileNameAndReadsTheReport) {
    struct Case {
        const char* name;
        const char* control;
        bool ran;
        int32_t requested;
        int32_t restored;
        const char* error;
    } cases[] = {
        {"all back", "UndeleteRequested=3\nUndeleteRestored=3\nUndeleteResults=/d/r.csv\n", true, 3,
         3, ""},
        {"one purged", "UndeleteRequested=3\nUndeleteRestored=2\nErrorCount=1\n", true, 3, 2,
         "Tool error 1"},
        {"failed run", "ErrorCount=1\nExitStatus=7\n", false, -1, -1, "Tool error 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        const std::string data = ReadFileBytes(s.In("good.dat"));
        WriteFileBytes(s.In("SFAddr.dat"), data);
        s.Control(c.control);
        // A full path is given. The checks below show only its last component is sent under 1018.
        EXPECT_EQ(s.util->Undelete("/some/folder/SFAddrResults-20261211-161900.csv"), c.ran);
        EXPECT_EQ(s.util->GetRequest(), 3);
        EXPECT_EQ(s.util->GetRequestedCount(), c.requested);
        EXPECT_EQ(s.util->GetRestoredCount(), c.restored);
        EXPECT_STREQ(s.util->GetFirstError(), c.error);
        EXPECT_STREQ(s.util->GetRestoredFile(), c.restored == 3 ? "/d/r.csv" : "");
        const std::string sent = ReadFileBytes(s.In("param-copy.dat"));
        EXPECT_NE(sent.find(Bytes().Int(1006).Int(8).Text("3").Str()), std::string::npos);
        EXPECT_NE(
            sent.find(Bytes().Int(1018).Int(8).Text("SFAddrResults-20261211-161900.csv").Str()),
            std::string::npos);
        EXPECT_EQ(ReadFileBytes(s.In("SFAddr.dat")), data);
        // A later submit sends no results file.
        s.Control("");
        s.LoadGood();
        EXPECT_EQ(ReadFileBytes(s.In("param-copy.dat")).find(Bytes().Int(1018).Str()),
                  std::string::npos);
        EXPECT_EQ(s.util->GetRestoredCount(), -1);
    }
    // No file named: the helper is not run.
    Scene s;
    // An empty name fails before anything runs, so the run counter stays at zero.
    EXPECT_FALSE(s.util->Undelete(""));
    EXPECT_EQ(s.Runs(), 0u);
}

// The backup a submit names is read with its report.
TEST_F(ExchangeRoundTrip, TheBackupFileIsReadWithTheSubmitReport) {
    Scene s;
    s.LoadGood();
    s.util->MarkDeleted(s.Records()[0]->Entry, false);
    // The backup path comes from SubmitBackup in the helper's report.
    s.Control("SubmitDeleted=1\nSubmitBackup=/d/Backups/Contacts-20261211-161900.csv\n");
    ASSERT_TRUE(s.util->Submit());
    EXPECT_STREQ(s.util->GetBackupFile(), "/d/Backups/Contacts-20261211-161900.csv");
    s.util->MarkDeleted(s.Records()[1]->Entry, false);
    // The second submit's report has no backup line, so the value must not carry over from the
    // first submit.
    s.Control("SubmitDeleted=1\n");
    ASSERT_TRUE(s.util->Submit());
    EXPECT_STREQ(s.util->GetBackupFile(), "");
}

TEST_F(ExchangeRoundTrip, ReadProgressLineTakesTheLastLineThatIsNotEmpty) {
    const struct {
        const char* file; // null: no progress file
        const char* line;
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {"\n\r\n", ""},
        {"Signing in to salesforce as demo\n", "Signing in to salesforce as demo"},
        {"first\r\nlast\r\n\n", "last"},
        {"first\nno line end", "no line end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        Scene s;
        if (c.file)
            WriteFileBytes(s.In("SFAddrStatus.dat"), c.file);
        EXPECT_EQ(s.util->ReadProgressLine(), c.line);
    }
}

TEST_F(ExchangeRoundTrip, LoadReportsFromTheKindsOwnModule) {
    for (const KindCase& k : Kinds()) {
        SCOPED_TRACE(k.stem);
        TempDir dir;
        std::unique_ptr<CxSFBaseUtil> util(k.make());
        util->SetDataFolder(dir.Folder().c_str());
        util->SetHelperName(kTool);
        // A count of zero with no records: a valid data file, so the load succeeds with nothing
        // loaded.
        WriteFileBytes(dir.Path("empty.dat"), Bytes().Count(0).Str());
        const std::string word = k.word;
        // Log lines are expected to carry the module name after "[" and before a space, for
        // example "[CxSFAddr.cpp ".
        const std::string source = std::string("[") + k.source + " ";

        log.Reset();
        WriteFileBytes(dir.Path("tool.ini"), "[Tool]\nDataFrom=empty.dat\n");
        EXPECT_TRUE(util->Load()) << util->GetLastError();
        EXPECT_FALSE(util->HasError());
        EXPECT_NE(log.Line("Start loading SalesForce " + word + ".").find(source),
                  std::string::npos)
            << log.Text();
        EXPECT_NE(log.Line("Load SalesForce " + word + " information successfully.").find(source),
                  std::string::npos);

        // A bare control makes the helper write no data file. The failure line must carry both the
        // module prefix and the "!!!" marker.
        WriteFileBytes(dir.Path("tool.ini"), "[Tool]\n");
        EXPECT_FALSE(util->Load());
        const std::string failed = log.Line("Failed to load SalesForce " + word + " information.");
        EXPECT_NE(failed.find(source), std::string::npos) << log.Text();
        EXPECT_NE(failed.find("!!!"), std::string::npos);
    }
}

TEST_F(ExchangeRoundTrip, ALoadFailsWhenTheHelperDoesAndNeverShowsOldOrPartialData) {
    struct Case {
        const char* name;
        const char* helper;
        const char* control;
        uint32_t timeoutMs;
        std::string error; // "{dir}" stands for the data folder
        bool helperRuns;
    } cases[] = {
        {"missing program", "tessmark-no-such-helper", "", 0,
         "The helper program tessmark-no-such-helper could not be started: No such file or "
         "directory",
         false},
        {"exit status", kTool, "DataFrom=good.dat\nExitStatus=3\n", 0,
         "The helper program tessmark_test_helper ended with exit status 3", true},
        {"exit status with errors", kTool, "DataFrom=good.dat\nErrorCount=2\nExitStatus=3\n", 0,
         "Tool error 2", true},
        {"signal", kTool, "DataFrom=good.dat\nSignal=9\n", 0,
         "The helper program tessmark_test_helper was ended by signal 9", true},
        {"time-out", kTool, "DataFrom=good.dat\nSleepMs=3000\n", 300,
         "The helper program tessmark_test_helper did not finish within 300 milliseconds", true},
        {"reported errors", kTool, "DataFrom=good.dat\nErrorCount=3\n", 0, "Tool error 3", true},
        {"truncated data", kTool, "DataFrom=truncated.dat\n", 0,
         "The data file {dir}SFAddr.dat is missing or incomplete", true},
        {"no data", kTool, "", 0, "The data file {dir}SFAddr.dat is missing or incomplete", true},
        {"parameter file", kTool, "DataFrom=good.dat\n", 0,
         "The parameter file {dir}SFAddrParam.dat could not be written: Is a directory", false},
        {"stopped on request", kTool, "DataFrom=good.dat\nExitStatus=6\n", 0,
         "The helper program tessmark_test_helper was stopped on request.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        const std::string good = ReadFileBytes(s.In("good.dat"));
        // Cutting the last five bytes leaves a count that promises three records while the last
        // record is short.
        WriteFileBytes(s.In("truncated.dat"), good.substr(0, good.size() - 5));
        // Data of an earlier run that must not be shown as this one's.
        WriteFileBytes(s.In("SFAddr.dat"), good);
        // A folder at the parameter file's name makes writing it fail with "Is a directory" before
        // the helper can start.
        if (std::string(c.name) == "parameter file")
            std::filesystem::create_directory(s.In("SFAddrParam.dat"));
        s.util->SetHelperName(c.helper);
        // Only the time-out case sets a limit. The helper sleeps 3000 ms against a 300 ms limit.
        if (c.timeoutMs)
            s.util->SetHelperTimeout(c.timeoutMs);
        s.Control(c.control);
        log.Reset();

        EXPECT_FALSE(s.util->Load());
        std::string error = c.error;
        if (error.find("{dir}") != std::string::npos)
            error.replace(error.find("{dir}"), 5, s.dir.Folder());
        EXPECT_TRUE(s.util->HasError());
        EXPECT_EQ(std::string(s.util->GetLastError()), error);
        // Even when the helper never ran, the stale SFAddr.dat must not fill the record list or
        // the address manager.
        EXPECT_EQ(s.util->GetRecordList()->GetCount(), 0u);
        EXPECT_EQ(s.util->GetAddrMgr()->GetRecordCount(), 0u);
        EXPECT_NE(log.Line(error).find("!!!"), std::string::npos) << log.Text();
        EXPECT_TRUE(log.Has("Failed to load SalesForce Contacts information."));
        EXPECT_EQ(s.Runs(), c.helperRuns ? 1u : 0u);
    }
}

// A data folder whose files' paths would not fit 259 characters is refused
// whole: no parameter file (password and token) under a cut name, no run.
TEST_F(ExchangeRoundTrip, ADataFolderTooLongForItsFilesIsRefusedNotCut) {
    for (size_t length : {245u, 250u, 255u, 256u, 300u}) {
        SCOPED_TRACE(length);
        TempDir dir;
        // This needs length greater than the temporary folder's length plus two, or the size_t
        // subtraction wraps. For a 20-character folder and length 245: fill is 223, split 111 'd'
        // and 112 'e', giving 20 + 111 + 1 + 112 + 1 = 245. Even 245 fails, since adding
        // SFAddrStatus.dat (16 characters) gives 261, more than 259.
        const size_t fill = length - 2 - dir.Folder().size(); // two folders, two separators
        const std::string folder = dir.Folder() + std::string(fill / 2, 'd') + "/" +
                                   std::string(fill - fill / 2, 'e') + "/";
        ASSERT_EQ(folder.size(), length);
        std::filesystem::create_directories(folder);
        CxSFAddrUtil util;
        util.SetDataFolder(folder.c_str());
        util.SetHelperName(kTool);
        util.SetPassword("demo");
        util.SetToken("DEMOTOKEN");
        log.Reset();

        EXPECT_FALSE(util.Load());
        EXPECT_EQ(std::string(util.GetLastError()), "The data folder path is too long: " + folder);
        EXPECT_NE(log.Line("The data folder path is too long: " + folder).find("!!!"),
                  std::string::npos);
        // Only directories may remain, so no parameter file or other file was written under any
        // name.
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Folder()))
            EXPECT_TRUE(e.is_directory()) << e.path();
    }
}

TEST_F(ExchangeRoundTrip, OnlyThisRunsErrorsAndStopRequestCount) {
    Scene s;
    // An error file and a stop request left by an earlier run.
    WriteFileBytes(s.In("SFAddrErr.dat"), "[Error]\nError.Count=1\nError.1=old\n");
    WriteFileBytes(s.In("SFAddr.ini"), "[Status]\nRunning=0\nStop=1\n");
    s.LoadGood();
    EXPECT_FALSE(s.util->HasError()) << s.util->GetLastError();
    EXPECT_NE(ReadFileBytes(s.In("tool-run.txt")).find("stop=0\n"), std::string::npos);
}

TEST_F(ExchangeRoundTrip, SubmitSendsTheMarksOnceAndThenHasNothingToDo) {
    Scene s;
    s.LoadGood();
    std::vector<SFAddrRec*> recs = s.Records();
    EXPECT_TRUE(s.util->MarkDeleted(recs[1]->Entry, false));
    EXPECT_TRUE(s.util->IsChanged());

    EXPECT_TRUE(s.util->Submit()) << s.util->GetLastError();
    EXPECT_FALSE(s.util->HasError());
    EXPECT_FALSE(s.util->IsChanged());
    // Two runs: the load and this submit. Request 2 in the parameter file marks it as a submit.
    EXPECT_EQ(s.Runs(), 2u);
    EXPECT_NE(ReadFileBytes(s.In("param-copy.dat")).find(Bytes().Int(1006).Int(8).Text("2").Str()),
              std::string::npos);
    // The data file sent holds all three records. Only the marked one carries the delete action.
    std::vector<SFAddrRec> sent = s.FileRecords();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].ChangeAction, 0);
    EXPECT_EQ(sent[1].ChangeAction, kChangeActionDelete);
    EXPECT_EQ(sent[2].ChangeAction, 0);

    // Removing the data file shows whether the second submit writes a new one. With nothing
    // changed it neither writes the file nor runs the helper.
    std::filesystem::remove(s.In("SFAddr.dat"));
    log.Reset();
    EXPECT_TRUE(s.util->Submit());
    EXPECT_TRUE(log.Has("There is no new changes and no need to submit information to server."));
    EXPECT_EQ(s.Runs(), 2u);
    EXPECT_FALSE(FileExists(s.In("SFAddr.dat")));
}

TEST_F(ExchangeRoundTrip, ASubmitThatRanReportsTheHelpersErrors) {
    Scene s;
    s.LoadGood();
    s.util->MarkDeleted(s.Records()[0]->Entry, false);
    s.Control("ErrorCount=2\n");
    // Unlike a load, a submit whose helper ran and reported errors returns true, sets the error
    // and clears the marks.
    EXPECT_TRUE(s.util->Submit());
    EXPECT_TRUE(s.util->HasError());
    EXPECT_STREQ(s.util->GetLastError(), "Tool error 2");
    EXPECT_FALSE(s.util->IsChanged());
}

// Section Submit of the error file: what the helper found marked, what it
// deleted and where the outcome of every record is; -1 and empty where it
// does not say, also after a run that failed.
TEST_F(ExchangeRoundTrip, TheSubmitReportIsReadAfterEveryRun) {
    struct Case {
        const char* control;
        int32_t marked;
        int32_t deleted;
        const char* results;
        bool submitted;
    } cases[] = {
        {"", -1, -1, "", true},
        {"SubmitMarked=3\nSubmitDeleted=2\nSubmitResults=/data/SFAddrResults.csv\n", 3, 2,
         "/data/SFAddrResults.csv", true},
        {"SubmitDeleted=0\nErrorCount=1\n", -1, 0, "", true},
        {"SubmitMarked=-4\nSubmitDeleted=two\n", -1, -1, "", true},
        {"SubmitMarked=+4\nSubmitDeleted=7x\n", -1, -1, "", true},
        {"SubmitMarked=1\nSubmitDeleted=99999999999\n", 1, -1, "", true},
        {"SubmitMarked=1\nSubmitDeleted=0\nSubmitResults=r.csv\nExitStatus=3\n", 1, 0, "r.csv",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        Scene s;
        s.LoadGood();
        // -1 before any submit, even after a load.
        EXPECT_EQ(s.util->GetDeletedCount(), -1);
        s.util->MarkDeleted(s.Records()[0]->Entry, false);
        s.Control(c.control);
        EXPECT_EQ(s.util->Submit(), c.submitted);
        EXPECT_EQ(s.util->GetMarkedCount(), c.marked);
        EXPECT_EQ(s.util->GetDeletedCount(), c.deleted);
        EXPECT_STREQ(s.util->GetResultsFile(), c.results);
    }

    // A later run without a report, or a submit with nothing to send, says nothing.
    Scene s;
    s.LoadGood();
    // Each submit first marks a record that is still unmarked, so there is always something to
    // send.
    auto submitWith = [&s](const char* control, size_t record) {
        s.util->MarkDeleted(s.Records()[record]->Entry, false);
        s.Control(control);
        return s.util->Submit();
    };
    ASSERT_TRUE(submitWith("SubmitDeleted=1\nSubmitResults=r.csv\n", 0));
    ASSERT_EQ(s.util->GetDeletedCount(), 1);
    // A run whose report says nothing resets the count and the results file from the earlier run.
    EXPECT_TRUE(submitWith("", 1));
    EXPECT_EQ(s.util->GetDeletedCount(), -1);
    EXPECT_STREQ(s.util->GetResultsFile(), "");
    ASSERT_TRUE(submitWith("SubmitDeleted=1\n", 2));
    ASSERT_EQ(s.util->GetDeletedCount(), 1);
    // Nothing is marked here, so the helper does not run, yet the count still goes back to -1.
    EXPECT_TRUE(s.util->Submit());
    EXPECT_EQ(s.util->GetDeletedCount(), -1);
}

TEST_F(ExchangeRoundTrip, AFailedSubmitKeepsTheMarks) {
    struct Case {
        const char* name;
        const char* helper;
        const char* control;
        const char* blockedFile; // made a folder, so it cannot be written
        std::string error;
        size_t runs;
    } cases[] = {
        {"missing program", "tessmark-no-such-helper", "", nullptr,
         "The helper program tessmark-no-such-helper could not be started: No such file or "
         "directory",
         1},
        {"exit status", kTool, "ExitStatus=3\n", nullptr,
         "The helper program tessmark_test_helper ended with exit status 3", 2},
        // A full disk: no error file, the reason only on the helper's standard error.
        {"error file not written", kTool,
         "Stderr=The backup of the records to delete could not be written: No space left on "
         "device; nothing was deleted.\nExitStatus=8\n",
         nullptr,
         "The backup of the records to delete could not be written: No space left on device; "
         "nothing was deleted.",
         2},
        {"data file", kTool, "", "SFAddr.dat", "Can not save information to temperary file.", 1},
        {"parameter file", kTool, "", "SFAddrParam.dat",
         "The parameter file {dir}SFAddrParam.dat could not be written: Is a directory", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.LoadGood();
        SFAddrRec* marked = s.Records()[2];
        ASSERT_TRUE(s.util->MarkDeleted(marked->Entry, false));
        s.util->SetHelperName(c.helper);
        s.Control(c.control);
        if (c.blockedFile) {
            // The existing file is removed first so a folder can take its name.
            std::filesystem::remove(s.In(c.blockedFile));
            std::filesystem::create_directory(s.In(c.blockedFile));
        }
        log.Reset();

        EXPECT_FALSE(s.util->Submit());
        EXPECT_TRUE(s.util->IsChanged());
        EXPECT_TRUE(s.util->HasError());
        std::string error = c.error;
        if (error.find("{dir}") != std::string::npos)
            error.replace(error.find("{dir}"), 5, s.dir.Folder());
        EXPECT_EQ(std::string(s.util->GetLastError()), error);
        // The error must be logged with the "!!!" marker.
        EXPECT_NE(log.Line(s.util->GetLastError()).find("!!!"), std::string::npos) << log.Text();
        EXPECT_EQ(s.Runs(), c.runs);
        // The failed submit must keep every record, with the marked one still carrying the delete
        // action.
        EXPECT_EQ(s.Records().size(), 3u);
        EXPECT_EQ(marked->ChangeAction, kChangeActionDelete);
    }
}

TEST_F(ExchangeRoundTrip, MarkDeleted) {
    Scene s;
    s.LoadGood();
    // A submit with nothing marked first, so IsChanged starts false and the run count is a
    // baseline.
    ASSERT_TRUE(s.util->Submit());
    ASSERT_FALSE(s.util->IsChanged());
    const size_t runs = s.Runs();

    EXPECT_FALSE(s.util->MarkDeleted(nullptr, false));
    // An entry without a record of this object changes nothing, also when asked
    // to submit at once.
    CommAddrRec loose;
    // An entry added straight to the address manager, with no record of this exchange object
    // behind it.
    CommAddrRec* entry = s.util->GetAddrMgr()->AddRecord(&loose);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(s.util->MarkDeleted(entry, false));
    EXPECT_TRUE(s.util->MarkDeleted(entry, true));
    EXPECT_FALSE(s.util->IsChanged());
    EXPECT_EQ(s.Runs(), runs);
    for (SFAddrRec* r : s.Records())
        EXPECT_EQ(r->ChangeAction, 0);

    // Submitted at once: the record goes once the helper has run cleanly.
    SFAddrRec* first = s.Records()[0];
    const std::string firstId = first->Id();
    EXPECT_TRUE(s.util->MarkDeleted(first->Entry, true));
    // Exactly one run, for the one marked record.
    EXPECT_EQ(s.Runs(), runs + 1);
    ASSERT_EQ(s.Records().size(), 2u);
    EXPECT_NE(std::string(s.Records()[0]->Id()), firstId);
    // The manager held three contact entries plus the loose one. The submitted record's entry
    // leaves the manager along with the record.
    EXPECT_EQ(s.util->GetAddrMgr()->GetRecordCount(), 3u); // two records and the loose entry
    // The data file was written before the record was dropped, so its first record is the deleted
    // one, marked.
    EXPECT_EQ(s.FileRecords()[0].ChangeAction, kChangeActionDelete);

    // A failed submit keeps the record, marked.
    s.util->SetHelperName("tessmark-no-such-helper");
    SFAddrRec* second = s.Records()[0];
    // The helper cannot start, so MarkDeleted returns false and the record stays in the list.
    EXPECT_FALSE(s.util->MarkDeleted(second->Entry, true));
    ASSERT_EQ(s.Records().size(), 2u);
    EXPECT_EQ(second->ChangeAction, kChangeActionDelete);
    EXPECT_TRUE(s.util->IsChanged());
}

TEST_F(ExchangeRoundTrip, ReadHelperErrorTakesTheLastError) {
    struct Case {
        const char* file; // null: no error file
        bool hasError;
        const char* text;
    } cases[] = {
        {nullptr, false, ""},
        {"[Error]\nError.Count=0\nError.1=ignored\n", false, ""},
        {"[Error]\nError.Count=-2\n", false, ""},
        {"[Error]\nError.Count=3\nError.1=first\nError.2=second\nError.3=third\n", true, "third"},
        {"[Error]\nError.Count=2\nError.1=first\n", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        Scene s;
        if (c.file)
            WriteFileBytes(s.In("SFAddrErr.dat"), c.file);
        s.util->ReadHelperError();
        EXPECT_EQ(s.util->HasError(), c.hasError);
        EXPECT_STREQ(s.util->GetLastError(), c.text);
    }
}

TEST_F(ExchangeRoundTrip, DestructionAsksOnlyItsOwnRunningHelperToStop) {
    // A helper that outlives the runner's time-out stays this program's until
    // it ends. (An exchange ends it at once: the runner is run by hand.)
    Scene own;
    own.util->SetHelperName(kTool);
    // With a zero stop grace and a 200 ms limit against a 3000 ms sleep, the load times out. The
    // runner holds no process afterwards.
    own.util->SetHelperTimeout(200);
    own.util->SetHelperStopGrace(0);
    own.Control("DataFrom=good.dat\nSleepMs=3000\n");
    EXPECT_FALSE(own.util->Load());
    // One runner is shared by every contact exchange object, so the cases below see the helper
    // started here.
    CxSFDataReader* runner = CxSFBaseUtil::KindRunner(skAddr);
    ASSERT_EQ(runner->GetProcessId(), 0);
    // Run by hand, the timed-out helper is left running and its process id stays known to the
    // runner.
    ASSERT_EQ(runner->RunHelper(), hrTimedOut);
    const pid_t helper = runner->GetProcessId();
    ASSERT_GT(helper, 0);

    struct Case {
        const char* name;
        std::string state; // empty: no state file
        bool stop;
    } cases[] = {
        {"no state file", "", false},
        {"not running", "[Status]\nRunning=0\n", false},
        {"no running key", "[Status]\nStop=0\n", false},
        // Left by a helper that died, or by another program's.
        {"running without a pid", "[Status]\nRunning=1\nStop=0\n", false},
        {"another process", "[Status]\nRunning=1\nPid=1\nStop=0\n", false},
        {"this program's helper",
         "[Status]\nRunning=1\nPid=" + std::to_string(helper) + "\nStop=0\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        if (!c.state.empty())
            WriteFileBytes(s.In("SFAddr.ini"), c.state);
        WriteFileBytes(s.In("SFAddrStatus.dat"), "progress\n");
        // Resetting the pointer destroys the exchange object while its folder still exists.
        s.util.reset();
        if (!c.stop) {
            // Where no stop is asked, the state file stays byte for byte as written, or stays
            // absent.
            if (!c.state.empty())
                EXPECT_EQ(ReadFileBytes(s.In("SFAddr.ini")), c.state);
            else
                EXPECT_FALSE(FileExists(s.In("SFAddr.ini")));
        } else {
            // The stop request rewrites Stop and leaves Running as it was.
            EXPECT_EQ(IniValue(s.In("SFAddr.ini"), "Status", "Stop"), "1");
            EXPECT_EQ(IniValue(s.In("SFAddr.ini"), "Status", "Running"), "1");
        }
        // The progress file is removed on destruction in every case.
        EXPECT_FALSE(FileExists(s.In("SFAddrStatus.dat")));
    }
    // The shared runner outlives this test. Killing the helper and stopping it keeps a live
    // process from reaching later tests.
    kill(helper, SIGKILL);
    CxSFBaseUtil::KindRunner(skAddr)->StopHelper();
}

TEST_F(ExchangeRoundTrip, EachKindKeepsOneRunner) {
    // KindRunner returns the same runner on every call for a kind, a different one for another
    // kind, and null for skNone.
    CxSFDataReader* addr = CxSFBaseUtil::KindRunner(skAddr);
    ASSERT_NE(addr, nullptr);
    EXPECT_EQ(CxSFBaseUtil::KindRunner(skAddr), addr);
    EXPECT_NE(CxSFBaseUtil::KindRunner(skDate), addr);
    EXPECT_EQ(CxSFBaseUtil::KindRunner(skNone), nullptr);
}

} // namespace

// The merge request: the plan pairs each marked record with the record it
// merges into, followed on past kept records that are marked themselves; a
// record with no such record gets no line. The report comes from section Merge.
TEST_F(ExchangeRoundTrip, MergeSendsThePlanAndReadsTheMergeReport) {
    Scene s;
    s.LoadGood();
    std::vector<SFAddrRec*> r = s.Records();
    // 1 -> 2 -> 3: 1 and 2 both merge into 3. A marked record kept by itself
    // (a loop) has nowhere to go.
    r[0]->KeptRecord = r[1];
    r[1]->KeptRecord = r[2];
    ASSERT_TRUE(s.util->MarkDeleted(r[0]->Entry, false));
    ASSERT_TRUE(s.util->MarkDeleted(r[1]->Entry, false));
    s.Control("MergeMarked=2\nMergeMerged=1\nMergeConverted=1\nMergeRelated=5\n"
              "MergeResults=SFAddrResults-x.csv\nSubmitDeleted=9\n");
    // The argument is sent as 1020: true gives "1" here, false gives "0" below.
    ASSERT_TRUE(s.util->Merge(true)) << s.util->GetLastError();
    // The plan has a header line, and every line ends with CR LF.
    EXPECT_EQ(ReadFileBytes(s.In("plan-copy.csv")), "Id,KeptId\r\n003T1,003T3\r\n003T2,003T3\r\n");
    const std::string sent = ReadFileBytes(s.In("param-copy.dat"));
    // Request 5 is a merge. The plan goes to the helper as SFAddrMergePlan.csv under tag 1019.
    EXPECT_NE(sent.find(Bytes().Int(1006).Int(8).Text("5").Str()), std::string::npos);
    EXPECT_NE(sent.find(Bytes().Int(1019).Int(8).Text("SFAddrMergePlan.csv").Str()),
              std::string::npos);
    EXPECT_NE(sent.find(Bytes().Int(1020).Int(8).Text("1").Str()), std::string::npos);
    // The counts come from the Merge keys: MergeMarked gives the marked count and MergeMerged the
    // deleted count. The SubmitDeleted=9 in the same control is ignored.
    EXPECT_EQ(s.util->GetMarkedCount(), 2);
    EXPECT_EQ(s.util->GetDeletedCount(), 1); // section Submit is not this run's
    EXPECT_EQ(s.util->GetConvertedCount(), 1);
    EXPECT_EQ(s.util->GetRelatedCount(), 5);
    EXPECT_STREQ(s.util->GetResultsFile(), "SFAddrResults-x.csv");
    // Only the kept record 003T3 is sent unmarked.
    for (const SFAddrRec& rec : s.FileRecords())
        EXPECT_EQ(rec.ChangeAction, rec.Id() == std::string("003T3") ? 0 : kChangeActionDelete);

    // A loop leaves the record out of the plan; leads stay leads when not allowed.
    Scene t;
    t.LoadGood();
    r = t.Records();
    r[0]->KeptRecord = r[1];
    // Each record is kept by the other, so the walk never reaches an unmarked record and neither
    // record gets a line.
    r[1]->KeptRecord = r[0];
    ASSERT_TRUE(t.util->MarkDeleted(r[0]->Entry, false));
    ASSERT_TRUE(t.util->MarkDeleted(r[1]->Entry, false));
    t.Control("");
    ASSERT_TRUE(t.util->Merge(false));
    // A loop leaves only the header in the plan.
    EXPECT_EQ(ReadFileBytes(t.In("plan-copy.csv")), "Id,KeptId\r\n");
    EXPECT_NE(ReadFileBytes(t.In("param-copy.dat")).find(Bytes().Int(1020).Int(8).Text("0").Str()),
              std::string::npos);
    // A submit afterwards sends no plan.
    t.util->MarkDeleted(r[2]->Entry, false);
    ASSERT_TRUE(t.util->Submit());
    // Searching for the bare tag checks that 1019 appears nowhere in the submit's parameter file.
    EXPECT_EQ(ReadFileBytes(t.In("param-copy.dat")).find(Bytes().Int(1019).Str()),
              std::string::npos);
}

// A merge whose helper left no report: the results file's lines count, merged
// and converted records as gone, "not merged" as not done.
TEST_F(ExchangeRoundTrip, AMergeWithoutAReportCountsItsResultsFile) {
    Scene s;
    s.LoadGood();
    std::vector<SFAddrRec*> r = s.Records();
    r[0]->KeptRecord = r[2];
    r[1]->KeptRecord = r[2];
    s.util->MarkDeleted(r[0]->Entry, false);
    s.util->MarkDeleted(r[1]->Entry, false);
    // ResultsName names the results file the helper writes. Outcomes gives one line per marked
    // record in order.
    s.Control("ResultsName=SFAddrResults-20261213-100000.csv\nOutcomes=merged;not merged\n"
              "ExitStatus=7\n");
    // The merge fails on exit status 7, yet the results file is still counted. The "merged" line
    // counts as deleted and "not merged" as not deleted.
    EXPECT_FALSE(s.util->Merge(false));
    EXPECT_EQ(s.util->GetDeletedCount(), 1);
    EXPECT_EQ(s.util->GetNotDeletedCount(), 1);
    EXPECT_FALSE(s.util->MayHaveDeleted());

    // A record listed twice (written "unknown" before its request, then its
    // outcome) counts once, by its last line.
    s.util->MarkDeleted(r[0]->Entry, false);
    // SameId=1 makes both lines name the same record. Only its last line, "merged", counts, so
    // nothing is left as unknown.
    s.Control("ResultsName=SFAddrResults-20261213-100001.csv\nOutcomes=unknown;merged\n"
              "SameId=1\nExitStatus=9\n");
    EXPECT_FALSE(s.util->Merge(false));
    EXPECT_EQ(s.util->GetDeletedCount(), 1);
    EXPECT_EQ(s.util->GetUnknownCount(), 0);
}
