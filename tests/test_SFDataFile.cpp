/*
 * Tests the four record kinds' exchange objects, which write and read the data files, and the base
 * settings they share. A traits struct per kind gives its file stem, source file, log texts, a
 * sample record, and how a record is named in the log. A typed fixture runs each exchange test
 * once per kind, in a fresh temporary folder with the log captured, so results are checked by file
 * bytes and log lines. A data file is a four-byte record count followed by the records. Reading
 * fills both the record list and the common collection, and links each record and its entry both
 * ways.
 */
#include "CxSFAddr.h"
#include "CxSFDate.h"
#include "CxSFNote.h"
#include "CxSFTask.h"
#include "RecordBytes.h"
#include "TestSupport.h"
#include "WinUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testsupport::Bytes;
using testsupport::FileExists;
using testsupport::LogCapture;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// What differs between the kinds: names, log texts and a small record.
struct AddrKind {
    using Util = CxSFAddrUtil;
    // The kind's files are named from the stem: stem.dat, stemErr.dat, stemStatus.dat and
    // stemParam.dat.
    static constexpr const char* stem = "SFAddr";
    // Each log line must carry the name of this source file.
    static constexpr const char* source = "CxSFAddr.cpp";
    static constexpr const char* readStart =
        "Start loading salesforce Contacts from temperary file: ";
    static constexpr const char* count = "There are %d Contact records in total.";
    static constexpr const char* readDone =
        "Load salesforce Contacts information from file successfully.";
    static constexpr const char* writeStart =
        "Start saving salesforce Contacts information to file: ";
    static constexpr const char* writeDone =
        "Save salesforce Contacts information to file successfully.";
    // n goes into ChangeAction so records can be told apart after reading. The description holds a
    // non-ASCII character.
    static SFAddrRec Sample(int n) {
        SFAddrRec r;
        r.ChangeAction = n;
        r.SetId(("003" + std::to_string(n)).c_str());
        r.SetName("Grace Hopper");
        r.SetDescription("d\xC3\xA9sc");
        r.NumberOfEmployees = n;
        return r;
    }
    // The index is unused here; only notes are named by their place.
    static const char* IdOf(const SFAddrRec& r, size_t) { return r.Id(); }
};

struct DateKind {
    using Util = CxSFDateUtil;
    static constexpr const char* stem = "SFDate";
    static constexpr const char* source = "CxSFDate.cpp";
    static constexpr const char* readStart =
        "Start loading SalesForce Calendar from temperary file: ";
    static constexpr const char* count = "There are %d Calendar event records in total.";
    static constexpr const char* readDone =
        "Load SalesForce Calendar information from file successfully.";
    static constexpr const char* writeStart =
        "Start saving SalesForce Calendar information to file: ";
    static constexpr const char* writeDone =
        "Save SalesForce Calendar information to file successfully.";
    static SFDateRec Sample(int n) {
        SFDateRec r;
        r.ChangeAction = n;
        CopyText(r.Id, ("00U" + std::to_string(n)).c_str());
        CopyText(r.Location, "Room");
        r.IsPrivate = true;
        r.StartTime = 41000.5;
        return r;
    }
    static const char* IdOf(const SFDateRec& r, size_t) { return r.Id; }
};

struct TaskKind {
    using Util = CxSFTaskUtil;
    static constexpr const char* stem = "SFTask";
    static constexpr const char* source = "CxSFTask.cpp";
    static constexpr const char* readStart = "Start loading SalesForce Tasks from temperary file: ";
    static constexpr const char* count = "There are %d Task records in total.";
    static constexpr const char* readDone =
        "Load SalesForce Tasks information from file successfully.";
    static constexpr const char* writeStart = "Start saving SalesForce Tasks information to file: ";
    static constexpr const char* writeDone =
        "Save SalesForce Tasks information to file successfully.";
    static SFTaskRec Sample(int n) {
        SFTaskRec r;
        r.ChangeAction = n;
        CopyText(r.Id, ("00T" + std::to_string(n)).c_str());
        CopyText(r.Subject, "Call back");
        r.Flag2 = true;
        return r;
    }
    static const char* IdOf(const SFTaskRec& r, size_t) { return r.Id; }
};

struct NoteKind {
    using Util = CxSFNoteUtil;
    static constexpr const char* stem = "SFNote";
    static constexpr const char* source = "CxSFNote.cpp";
    static constexpr const char* readStart = "Start loading SalesForce Notes from temperary file: ";
    static constexpr const char* count = "There are %d Notes records in total.";
    static constexpr const char* readDone =
        "Load SalesForce Notes information from file successfully.";
    static constexpr const char* writeStart = "Start saving SalesForce Notes information to file: ";
    static constexpr const char* writeDone =
        "Save SalesForce Notes information to file successfully.";
    // A note holds only its ChangeAction and HelperData, both four-byte integers in the file.
    static SFNoteRec Sample(int n) {
        SFNoteRec r;
        r.ChangeAction = n;
        r.HelperData = 100 + n;
        return r;
    }
    // Notes have no id: they are named by their place in the file.
    static std::string IdOf(const SFNoteRec&, size_t index) { return std::to_string(index + 1); }
};

// The formats are the kinds' count texts, checked where their tables are built.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string CountLine(const char* format, int n) {
    char buf[128];
    // Fills the kind's %d count text with n, as the reader logs it; 128 bytes hold each count text
    // here.
    std::snprintf(buf, sizeof(buf), format, n);
    return buf;
}
#pragma GCC diagnostic pop

// Members are built as log, dir, then util, and destroyed in the reverse order. util is gone
// first, so its clean-up of files in the data folder runs while the folder and the log capture
// still exist.
template <class K> class ExchangeTest : public ::testing::Test {
protected:
    using Util = typename K::Util;
    using Rec = typename Util::Record;

    ExchangeTest() : util(new Util) { util->SetDataFolder(dir.Folder().c_str()); }

    std::string DataFile() const { return dir.Path(std::string(K::stem) + ".dat"); }

    // The bytes of a data file holding the given records, written by the object.
    std::string FileOf(const std::vector<Rec>& recs) {
        // A second object writes the records, so util starts empty and reading and writing go
        // through separate objects.
        Util writer;
        writer.SetDataFolder(dir.Folder().c_str());
        for (const Rec& r : recs)
            writer.KeepRecord(&r);
        // fixture.dat is another name than the data file, so the test decides when the data file
        // gets these bytes.
        EXPECT_TRUE(writer.WriteDataFile("fixture.dat"));
        return ReadFileBytes(dir.Path("fixture.dat"));
    }

    // The records in util's list order, walked with GetFirst and GetNext.
    std::vector<Rec*> Records() {
        std::vector<Rec*> out;
        CxList* list = util->GetRecordList();
        for (void* p = list->GetFirst(); p; p = list->GetNext())
            out.push_back(static_cast<Rec*>(p));
        return out;
    }

    // Both the list and the common collection must be empty.
    void ExpectEmpty() {
        EXPECT_EQ(util->GetRecordList()->GetCount(), 0u);
        EXPECT_EQ(util->GetCollection()->GetRecordCount(), 0u);
    }

    LogCapture log;
    TempDir dir;
    std::unique_ptr<Util> util;
};

using Kinds = ::testing::Types<AddrKind, DateKind, TaskKind, NoteKind>;
TYPED_TEST_SUITE(ExchangeTest, Kinds);

TYPED_TEST(ExchangeTest, StartsWithTheKindsNamesAndTheBaseDefaults) {
    using K = TypeParam;
    // A new object rather than util, whose data folder the fixture has changed. The defaults are:
    // the program's folder, IsChanged true, log level 3, debug off.
    typename K::Util fresh;
    const std::string stem = K::stem;
    EXPECT_EQ(std::string(fresh.GetDataFileName()), stem + ".dat");
    EXPECT_EQ(std::string(fresh.GetErrorFileName()), stem + "Err.dat");
    EXPECT_EQ(std::string(fresh.GetStatusFileName()), stem + "Status.dat");
    EXPECT_EQ(std::string(fresh.GetParamFileName()), stem + "Param.dat");
    char programFolder[260];
    ASSERT_TRUE(GetModuleFolder(nullptr, programFolder, sizeof(programFolder)));
    EXPECT_STREQ(fresh.GetDataFolder(), programFolder);
    EXPECT_TRUE(fresh.IsChanged());
    EXPECT_FALSE(fresh.HasError());
    EXPECT_STREQ(fresh.GetLastError(), "");
    EXPECT_STREQ(fresh.GetLogLocation(), "appdebug.log");
    EXPECT_STREQ(fresh.GetReservedText(), "");
    EXPECT_EQ(fresh.GetLogLevel(), 3);
    EXPECT_FALSE(fresh.IsDebugEnabled());
    EXPECT_EQ(fresh.GetRequest(), 0);
    EXPECT_STREQ(fresh.GetUserName(), "");
    EXPECT_EQ(fresh.GetCollection()->GetRecordCount(), 0u);
}

TYPED_TEST(ExchangeTest, ReadsWhatItWroteAndLinksBothWays) {
    using K = TypeParam;
    // ChangeAction 1, 2, 0 in file order, so recs[1] holding 2 shows that order is kept.
    const std::string bytes = this->FileOf({K::Sample(1), K::Sample(2), K::Sample(0)});
    WriteFileBytes(this->DataFile(), bytes);

    // A null name reads the kind's default data file.
    ASSERT_TRUE(this->util->ReadDataFile(nullptr));
    auto recs = this->Records();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(this->util->GetCollection()->GetRecordCount(), 3u);
    auto* entry = this->util->GetCollection()->GetFirstRecord();
    // The collection is walked alongside the list. Each entry points back at its record with
    // NativeSize 0, and SourceType is 19 for every kind.
    for (size_t i = 0; i < recs.size(); ++i, entry = this->util->GetCollection()->GetNextRecord()) {
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(recs[i]->Entry, entry);
        EXPECT_EQ(entry->NativeData, recs[i]);
        EXPECT_EQ(entry->NativeSize, 0u);
        EXPECT_EQ(entry->SourceType, 19);
    }
    EXPECT_EQ(recs[1]->ChangeAction, 2);

    // Written back unchanged, the file is the same.
    ASSERT_TRUE(this->util->WriteDataFile(""));
    EXPECT_EQ(ReadFileBytes(this->DataFile()), bytes);

    const std::string path = this->DataFile();
    const std::string stem = std::string(K::stem) + ".dat";
    const std::vector<std::pair<std::string, bool>> lines = {
        {K::readStart + stem, false},  {CountLine(K::count, 3), false}, {K::readDone, false},
        {K::writeStart + stem, false}, {K::writeDone, false},
    };
    // None of these lines is critical: each must show the plain marker and the source file.
    for (const auto& [message, critical] : lines) {
        SCOPED_TRACE(message);
        const std::string line = this->log.Line(message);
        ASSERT_FALSE(line.empty());
        EXPECT_NE(line.find(K::source), std::string::npos);
        EXPECT_NE(line.find(critical ? "[!!!]" : "[   ]"), std::string::npos);
    }
}

TYPED_TEST(ExchangeTest, AnEmptyFileIsFourBytesAndReadsAsNoRecords) {
    ASSERT_TRUE(this->util->WriteDataFile(nullptr));
    // No records give a file holding just a count of 0, four bytes.
    EXPECT_EQ(ReadFileBytes(this->DataFile()), Bytes().Count(0).Str());
    EXPECT_TRUE(this->util->ReadDataFile(nullptr));
    this->ExpectEmpty();
}

TYPED_TEST(ExchangeTest, AMissingFileIsAnOpenFailure) {
    EXPECT_FALSE(this->util->ReadDataFile("absent.dat"));
    this->ExpectEmpty();
    // An open failure is logged as critical, with the full path.
    const std::string line = this->log.Line("Failed to open file: " + this->dir.Path("absent.dat"));
    ASSERT_FALSE(line.empty());
    EXPECT_NE(line.find("[!!!]"), std::string::npos);

    this->util->SetDataFolder(this->dir.Path("no/such/folder/").c_str());
    // Writing into a folder that does not exist fails too; the folder is not created.
    EXPECT_FALSE(this->util->WriteDataFile(nullptr));
    EXPECT_TRUE(this->log.Has("Failed to open file: " + this->dir.Path("no/such/folder/") +
                              TypeParam::stem + ".dat"));
}

// Every prefix shorter than the file fails, including zero bytes: an empty file is truncated,
// unlike a file holding a count of 0. A new object for each size leaves nothing from an earlier
// read. The log reset keeps earlier lines out of Has. After the loop the whole file still reads.
TYPED_TEST(ExchangeTest, AFileCutAtAnyByteAddsNothing) {
    using K = TypeParam;
    const std::string bytes = this->FileOf({K::Sample(1), K::Sample(2)});
    for (size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE("size " + std::to_string(size));
        WriteFileBytes(this->DataFile(), bytes.substr(0, size));
        typename K::Util util;
        util.SetDataFolder(this->dir.Folder().c_str());
        this->log.Reset();
        EXPECT_FALSE(util.ReadDataFile(nullptr));
        EXPECT_EQ(util.GetRecordList()->GetCount(), 0u);
        EXPECT_EQ(util.GetCollection()->GetRecordCount(), 0u);
        EXPECT_TRUE(this->log.Has("Data file is truncated: " + this->DataFile()));
        EXPECT_FALSE(this->log.Has(K::readDone));
    }
    WriteFileBytes(this->DataFile(), bytes);
    EXPECT_TRUE(this->util->ReadDataFile(nullptr));
}

// A large file is read on two threads, the second passing over the first
// part: the same records in the same order, and a cut anywhere still fails.
TYPED_TEST(ExchangeTest, ReadOnTwoThreadsTheFileGivesTheSameRecords) {
    using K = TypeParam;
    using Util = typename K::Util;
    // Lowers the record count at which reading is split to 2, and its destructor sets 100000 back
    // even when an assertion leaves the test early.
    struct Minimum {
        Minimum() { Util::SetParallelReadMinimum(2); }
        ~Minimum() { Util::SetParallelReadMinimum(100000); }
    } lowered;
    std::vector<typename Util::Record> recs;
    for (int i : {0, 1, 2, 4, 5, 6, 7}) // 3 would be a deletion mark, cleared on reading
        recs.push_back(K::Sample(i));
    const std::string bytes = this->FileOf(recs);
    WriteFileBytes(this->DataFile(), bytes);
    ASSERT_TRUE(this->util->ReadDataFile(nullptr));
    const auto read = this->Records();
    ASSERT_EQ(read.size(), recs.size());
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(read[i]->ChangeAction, recs[i].ChangeAction) << i; // in file order
    EXPECT_EQ(this->util->GetCollection()->GetRecordCount(), recs.size());
    ASSERT_TRUE(this->util->WriteDataFile(""));
    EXPECT_EQ(ReadFileBytes(this->DataFile()), bytes);

    // Prefixes at steps of 7 bytes from 0 must all fail and leave no record.
    for (size_t size = 0; size < bytes.size(); size += 7) {
        SCOPED_TRACE("size " + std::to_string(size));
        WriteFileBytes(this->DataFile(), bytes.substr(0, size));
        Util util;
        util.SetDataFolder(this->dir.Folder().c_str());
        EXPECT_FALSE(util.ReadDataFile(nullptr));
        EXPECT_EQ(util.GetRecordList()->GetCount(), 0u);
    }
}

TYPED_TEST(ExchangeTest, ACountBeyondTheFileIsRefused) {
    using K = TypeParam;
    std::string bytes = this->FileOf({K::Sample(1)});
    // The first four bytes, the count, are replaced with the largest unsigned value. A file
    // holding one record must then be refused with nothing kept.
    const std::string huge = Bytes().Count(0xFFFFFFFFu).Str();
    bytes.replace(0, 4, huge);
    WriteFileBytes(this->DataFile(), bytes);
    EXPECT_FALSE(this->util->ReadDataFile(nullptr));
    this->ExpectEmpty();
}

TYPED_TEST(ExchangeTest, ADeletionMarkFromTheHelperIsCleared) {
    using K = TypeParam;
    // ChangeAction 3 on the second record.
    WriteFileBytes(this->DataFile(), this->FileOf({K::Sample(1), K::Sample(3)}));

    // The per-record reader leaves the mark as stored.
    {
        CxFile file;
        ASSERT_TRUE(file.Open(this->DataFile().c_str(), "rb"));
        uint32_t count = 0;
        // The count comes first, then the records, read one by one without the clearing
        // ReadDataFile does.
        ASSERT_TRUE(ReadRecordCount(file, count));
        typename TestFixture::Rec first, second;
        ASSERT_TRUE(ReadSFRecord(file, first));
        ASSERT_TRUE(ReadSFRecord(file, second));
        EXPECT_EQ(second.ChangeAction, 3);
    }

    ASSERT_TRUE(this->util->ReadDataFile(nullptr));
    auto recs = this->Records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0]->ChangeAction, 1);
    // ReadDataFile sets the mark to 0 and logs a critical line naming the record. The read still
    // succeeds and logs its done text.
    EXPECT_EQ(recs[1]->ChangeAction, 0);
    // For notes the name is the place in the file, so the second record is 2.
    const std::string id = K::IdOf(*recs[1], 1);
    const std::string line =
        this->log.Line("Record " + id + " arrived marked for deletion; the mark was cleared.");
    ASSERT_FALSE(line.empty());
    EXPECT_NE(line.find("[!!!]"), std::string::npos);
    EXPECT_TRUE(this->log.Has(K::readDone));
}

TYPED_TEST(ExchangeTest, WritingToAFullDiskFails) {
    using K = TypeParam;
    // /dev/full is a Linux device on which every write fails as if the disk were full.
    if (!FileExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    auto rec = K::Sample(1);
    // rec is a local; the next test shows KeepRecord keeps a copy.
    this->util->KeepRecord(&rec);
    this->util->SetDataFolder("/dev/");
    EXPECT_FALSE(this->util->WriteDataFile("full"));
    EXPECT_TRUE(this->log.Has("Failed to write file: /dev/full"));
    EXPECT_FALSE(this->log.Has(K::writeDone));
    // The folder goes back to the test folder, so the destructor's clean-up of progress and error
    // files happens there and not in /dev/.
    this->util->SetDataFolder(this->dir.Folder().c_str());
}

TYPED_TEST(ExchangeTest, KeepRecordCopiesTheWholeRecord) {
    using K = TypeParam;
    // A null record keeps nothing and gives null.
    EXPECT_EQ(this->util->KeepRecord(nullptr), nullptr);
    auto rec = K::Sample(7);
    typename TestFixture::Util::CommonRecord entry;
    rec.Entry = &entry;
    rec.WalkEntry = &entry;
    rec.Flags = mkDuplicate | mkDelete;
    // The copy is a new object that keeps every field, including the entry links and the flags.
    auto* kept = this->util->KeepRecord(&rec);
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept, &rec);
    EXPECT_EQ(kept->Entry, &entry);
    EXPECT_EQ(kept->WalkEntry, &entry);
    EXPECT_EQ(kept->Flags, mkDuplicate | mkDelete);
    EXPECT_EQ(kept->ChangeAction, 7);
    EXPECT_EQ(this->Records(), (std::vector<typename TestFixture::Rec*>{kept}));
    kept->Entry = kept->WalkEntry = nullptr; // the entry is not the collection's
}

TYPED_TEST(ExchangeTest, DropRecordRemovesTheRecordAndItsEntry) {
    using K = TypeParam;
    WriteFileBytes(this->DataFile(), this->FileOf({K::Sample(1), K::Sample(2), K::Sample(4)}));
    ASSERT_TRUE(this->util->ReadDataFile(nullptr));
    auto recs = this->Records();
    auto* mgr = this->util->GetCollection();
    // Dropping the middle record leaves the first and third, in order, in both the list and the
    // collection.
    EXPECT_TRUE(this->util->DropRecord(recs[1]));
    EXPECT_EQ(this->util->GetRecordList()->GetCount(), 2u);
    ASSERT_EQ(mgr->GetRecordCount(), 2u);
    EXPECT_EQ(mgr->GetFirstRecord()->NativeData, recs[0]);
    EXPECT_EQ(mgr->GetNextRecord()->NativeData, recs[2]);

    // A record the object does not hold is not its to free.
    auto stranger = std::make_unique<typename TestFixture::Rec>(K::Sample(9));
    EXPECT_FALSE(this->util->DropRecord(stranger.get()));
    EXPECT_FALSE(this->util->DropRecord(nullptr));
    EXPECT_EQ(this->util->GetRecordList()->GetCount(), 2u);
}

TYPED_TEST(ExchangeTest, ClearEmptiesTheRecordsButNotTheMarks) {
    using K = TypeParam;
    WriteFileBytes(this->DataFile(), this->FileOf({K::Sample(1), K::Sample(2)}));
    ASSERT_TRUE(this->util->ReadDataFile(nullptr));
    // Clear empties both the list and the collection, but IsChanged stays true.
    EXPECT_TRUE(this->util->Clear());
    this->ExpectEmpty();
    EXPECT_TRUE(this->util->IsChanged());
    // Reading again after a clear works on the same objects.
    ASSERT_TRUE(this->util->ReadDataFile(nullptr));
    EXPECT_EQ(this->util->GetCollection()->GetRecordCount(), 2u);
}

TYPED_TEST(ExchangeTest, DestructionDeletesTheProgressAndErrorFiles) {
    using K = TypeParam;
    const std::string status = this->dir.Path(std::string(K::stem) + "Status.dat");
    const std::string error = this->dir.Path(std::string(K::stem) + "Err.dat");
    const std::string state = this->dir.Path(std::string(K::stem) + ".ini");
    for (const std::string& path : {status, error, state, this->DataFile()})
        WriteFileBytes(path, "x");
    // The kind's Clear leaves the files alone.
    EXPECT_TRUE(this->util->Clear());
    EXPECT_TRUE(FileExists(status));
    // The base part's does not.
    EXPECT_TRUE(this->util->CxSFBaseUtil::Clear());
    EXPECT_FALSE(FileExists(status));
    EXPECT_FALSE(FileExists(error));

    for (const std::string& path : {status, error})
        WriteFileBytes(path, "x");
    // Destroying util deletes the status and error files again, but leaves the .ini and the data
    // file.
    this->util.reset();
    EXPECT_FALSE(FileExists(status));
    EXPECT_FALSE(FileExists(error));
    EXPECT_TRUE(FileExists(state));
    EXPECT_TRUE(FileExists(this->DataFile()));
}

TEST(NoteFile, ThreeNotesAre28Bytes) {
    LogCapture log;
    TempDir dir;
    CxSFNoteUtil util;
    util.SetDataFolder(dir.Folder().c_str());
    for (int i = 0; i < 3; ++i) {
        SFNoteRec n;
        n.ChangeAction = i;
        n.HelperData = 10 * i;
        util.KeepRecord(&n);
    }
    ASSERT_TRUE(util.WriteDataFile(nullptr));
    // The count 3, then ChangeAction and HelperData for each note: 4 + 3 × 8 = 28 bytes.
    const std::string expected = Bytes().Count(3).Int(0).Int(0).Int(1).Int(10).Int(2).Int(20).Str();
    EXPECT_EQ(ReadFileBytes(dir.Path("SFNote.dat")), expected);
    EXPECT_EQ(expected.size(), 28u);
}

// Texts are cut to 255 characters at a character boundary; paths and file
// names are never cut (that would name another file): one that does not fit
// empties the member.
TEST(BaseSettings, SettersEmptyOnNullOrEmptyAndCutTextsAt255) {
    CxSFNoteUtil util;
    using Setter = void (CxSFBaseUtil::*)(const char*);
    using Getter = const char* (CxSFBaseUtil::*)() const;
    // Each setter pair is tried in turn. The long text is 254 bytes, a two-byte character and a
    // tail, 260 bytes in all. Texts are cut to the 254 a's because the character would pass 255;
    // paths come back empty. Exactly 255 bytes are kept whole, and an empty or null value empties
    // the member.
    const struct {
        Setter set;
        Getter get;
        bool path;
    } members[] = {
        {&CxSFBaseUtil::SetUserName, &CxSFBaseUtil::GetUserName, false},
        {&CxSFBaseUtil::SetPassword, &CxSFBaseUtil::GetPassword, false},
        {&CxSFBaseUtil::SetToken, &CxSFBaseUtil::GetToken, false},
        {&CxSFBaseUtil::SetDataFolder, &CxSFBaseUtil::GetDataFolder, true},
        {&CxSFBaseUtil::SetLogLocation, &CxSFBaseUtil::GetLogLocation, true},
        {&CxSFBaseUtil::SetDataFileName, &CxSFBaseUtil::GetDataFileName, true},
        {&CxSFBaseUtil::SetParamFileName, &CxSFBaseUtil::GetParamFileName, true},
        {&CxSFBaseUtil::SetErrorFileName, &CxSFBaseUtil::GetErrorFileName, true},
        {&CxSFBaseUtil::SetStatusFileName, &CxSFBaseUtil::GetStatusFileName, true},
    };
    // 254 bytes and a two-byte character: the character does not fit whole.
    const std::string longText = std::string(254, 'a') + "\xC3\xA9" + "tail";
    for (const auto& m : members) {
        (util.*m.set)("value");
        EXPECT_STREQ((util.*m.get)(), "value");
        (util.*m.set)(longText.c_str());
        EXPECT_EQ(std::string((util.*m.get)()), m.path ? "" : std::string(254, 'a'));
        (util.*m.set)(std::string(255, 'b').c_str());
        EXPECT_EQ(std::string((util.*m.get)()), std::string(255, 'b'));
        (util.*m.set)("");
        EXPECT_STREQ((util.*m.get)(), "");
        (util.*m.set)("again");
        (util.*m.set)(nullptr);
        EXPECT_STREQ((util.*m.get)(), "");
    }
    util.SetLogLevel(1);
    util.SetDebugEnabled(true);
    EXPECT_EQ(util.GetLogLevel(), 1);
    EXPECT_TRUE(util.IsDebugEnabled());
}

TEST(BaseSettings, DataPathJoinsWithOneSeparator) {
    CxSFTaskUtil util;
    // The folder and the name are joined with one /, whether or not the folder ends in one. An
    // empty folder gives the bare name.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"/data/", "/data/SFTask.dat"},
        {"/data", "/data/SFTask.dat"},
        {"", "SFTask.dat"},
    };
    for (const auto& [folder, expected] : cases) {
        util.SetDataFolder(folder);
        EXPECT_EQ(util.DataPath("SFTask.dat"), expected) << folder;
    }
    util.SetDataFolder("/data/");
    // A / at the start of the name is not doubled either.
    EXPECT_EQ(util.DataPath("/SFTask.dat"), "/data/SFTask.dat");
}

TEST(BaseSettings, VirtualDefaultsOfTheBase) {
    // A kind that overrides nothing shows the base behaviour.
    struct Bare : CxSFBaseUtil {};
    Bare bare;
    EXPECT_TRUE(bare.Load());
    EXPECT_FALSE(bare.Submit());
    EXPECT_TRUE(bare.Clear());
}

// Account, contact and lead are all on at construction, and the option is 2. The setters change
// each source alone. GetAddrMgr is the same object as GetCollection.
TEST(ContactSources, AreOnAtConstructionAndStored) {
    CxSFAddrUtil util;
    EXPECT_TRUE(util.GetAddrAccount());
    EXPECT_TRUE(util.GetAddrContact());
    EXPECT_TRUE(util.GetAddrLead());
    EXPECT_EQ(util.GetAddrOption(), 2);
    util.SetAddrAccount(false);
    util.SetAddrLead(false);
    EXPECT_FALSE(util.GetAddrAccount());
    EXPECT_TRUE(util.GetAddrContact());
    EXPECT_FALSE(util.GetAddrLead());
    EXPECT_EQ(util.GetAddrMgr(), util.GetCollection());
}

TEST(ToCommonContact, CopiesEachFieldCutToTheCommonCapacity) {
    SFAddrRec rec;
    // The description is 32767 bytes; the common note keeps 8191 of them, while the contact keeps
    // all of its own.
    rec.SetDescription(std::string(32767, 'n').c_str());
    rec.SetName(std::string(63, 'N').c_str());
    // 30 bytes and a two-byte character: 31 would cut it.
    rec.SetFirstName((std::string(30, 'f') + "\xC3\xA9").c_str());
    rec.SetEmail(std::string(63, 'e').c_str());
    rec.SetHasPhone(std::string(31, '1').c_str());
    rec.SetMailingStreet(std::string(255, 's').c_str());
    rec.SetMailingPostalCode(std::string(31, 'p').c_str());
    rec.SetOtherCity("Otherton");
    rec.SetCustomValue(9, std::string(63, 'c').c_str());
    rec.SetCustomLabel(0, "label");
    rec.SetLeadSource("Web");
    rec.BirthDate = 20000.0;
    rec.CreationTime = 40000.0;
    rec.LastModificationTime = 41000.0;

    CommAddrRec common;
    ASSERT_TRUE(CxSFAddrUtil::ToCommonContact(&rec, &common));
    EXPECT_EQ(common.Note().size(), 8191u);
    EXPECT_EQ(std::strlen(rec.Description()), 32767u);
    // Each text is cut to the common field's size: name 63 to 31, phone 31 to 23, postal code 31
    // to 15. The mailing fields become the work fields. A custom label does not fill the custom
    // value of the same number.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {common.FullName(), std::string(31, 'N')},
        {common.FirstName(), std::string(30, 'f')},
        {common.Email(), std::string(63, 'e')},
        {common.HomePhone(), std::string(23, '1')},
        {common.WorkStreet(), std::string(255, 's')},
        {common.WorkPostalCode(), std::string(15, 'p')},
        {common.OtherCity(), "Otherton"},
        {common.Custom(9), std::string(63, 'c')},
        {common.Custom(0), ""},
        {common.LeadSource(), "Web"},
    };
    for (const auto& [actual, expected] : texts)
        EXPECT_EQ(actual, expected);
    EXPECT_EQ(common.Birthday(), 20000.0);
    EXPECT_EQ(common.CreationTime(), 40000.0);
    EXPECT_EQ(common.LastModificationTime(), 41000.0);
    EXPECT_EQ(common.SourceType, 19);
    // A link to the contact, never a block of its own.
    EXPECT_EQ(common.NativeData, &rec);
    EXPECT_EQ(common.NativeSize, 0u);

    // A null contact or a null common record gives false.
    EXPECT_FALSE(CxSFAddrUtil::ToCommonContact(nullptr, &common));
    EXPECT_FALSE(CxSFAddrUtil::ToCommonContact(&rec, nullptr));
}

// After a write, a clear and a read, the collection's first entry is already filled from the
// contact: its name, and its mailing city as the work city.
TEST(ContactFile, TheCommonRecordIsFilledAtLoad) {
    LogCapture log;
    TempDir dir;
    CxSFAddrUtil util;
    util.SetDataFolder(dir.Folder().c_str());
    SFAddrRec rec;
    rec.SetName("Grace Hopper");
    rec.SetMailingCity("Arlington");
    util.KeepRecord(&rec);
    ASSERT_TRUE(util.WriteDataFile(nullptr));
    util.Clear();
    ASSERT_TRUE(util.ReadDataFile(nullptr));
    CommAddrRec* entry = util.GetAddrMgr()->GetFirstRecord();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->FullName(), "Grace Hopper");
    EXPECT_EQ(entry->WorkCity(), "Arlington");
}

} // namespace
