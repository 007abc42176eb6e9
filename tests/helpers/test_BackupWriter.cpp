// The backup file written a record at a time: the same bytes as the records
// held whole, and no file left behind by a run that did not finish it.
#include "DeleteBackup.h"
#include "TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using testsupport::ReadFileBytes;

struct Rec {
    const char* object;
    std::vector<BackupField> fields;
};

// Records whose fields differ between objects, and cells that need quotes or
// a mark against formulas.
const std::vector<Rec>& Records() {
    static const std::vector<Rec> records = {
        {"Contact", {{"Id", "003A"}, {"Name", "Ann, \"Nan\" Lee"}, {"Phone", "+1 555"}}},
        {"Account", {{"Id", "001A"}, {"Name", "Beta"}, {"City", "Kraków"}}},
        {"Contact", {{"Id", "003B"}, {"Name", "=1+1"}, {"Phone", ""}}},
    };
    return records;
}

size_t FilesIn(const std::string& folder) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); ++it)
        ++n;
    return n;
}

} // namespace

TEST(BackupWriterTest, StreamedRecordsAreTheBytesOfTheRecordsHeldWhole) {
    testsupport::TempDir held, streamed;
    DeleteBackup backup(held.Folder());
    for (const Rec& r : Records())
        backup.Add(r.object, r.fields);
    std::string heldPath, why;
    ASSERT_TRUE(backup.Write(held.Folder(), "Contacts", heldPath, why)) << why;

    BackupWriter writer(streamed.Folder(), "Contacts");
    writer.SetColumns({"Id", "Name", "Phone", "City"});
    for (const Rec& r : Records())
        ASSERT_TRUE(writer.Add(r.object, r.fields)) << writer.Why();
    std::string path;
    ASSERT_TRUE(writer.Finish(path)) << writer.Why();

    const std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes, ReadFileBytes(heldPath));
    EXPECT_EQ(bytes, "Object,Id,Name,Phone,City\r\n"
                     "Contact,003A,\"Ann, \"\"Nan\"\" Lee\",'+1 555,\r\n"
                     "Account,001A,Beta,,Kraków\r\n"
                     "Contact,003B,'=1+1,,\r\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Records set aside where no file can be made: the backup fails, naming why,
// and leaves nothing behind.
TEST(BackupWriterTest, RecordsThatCannotBeSetAsideWriteNoBackup) {
    testsupport::TempDir dir;
    DeleteBackup backup(dir.Folder() + "missing/");
    const std::string body(1 << 20, 'b'); // past a slice: set aside at once
    backup.Add("Note", {{"Id", "1"}, {"Body", body}});
    std::string path, why;
    EXPECT_FALSE(backup.Write(dir.Folder(), "Notes", path, why));
    EXPECT_EQ(why.rfind("the records could not be set aside in", 0), 0u) << why;
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(FilesIn(dir.Folder()), 0u);
}

TEST(BackupWriterTest, ARecordBeyondTheWriteSliceIsWrittenWhole) {
    testsupport::TempDir dir;
    BackupWriter writer(dir.Folder(), "Notes");
    writer.SetColumns({"Id", "Body"});
    const std::string body(3000, 'b');
    constexpr size_t kRecords = 1000; // some 3 MB: several slices
    for (size_t i = 0; i < kRecords; ++i)
        ASSERT_TRUE(writer.Add("Note", {{"Id", std::to_string(i)}, {"Body", body}}));
    std::string path;
    ASSERT_TRUE(writer.Finish(path)) << writer.Why();
    const std::string bytes = ReadFileBytes(path);
    std::string expected = "Object,Id,Body\r\n";
    for (size_t i = 0; i < kRecords; ++i)
        expected += "Note," + std::to_string(i) + "," + body + "\r\n";
    EXPECT_EQ(bytes, expected);
}

TEST(BackupWriterTest, AnUnfinishedBackupLeavesNoFile) {
    struct Case {
        const char* name;
        bool unknownField; // a record names a field that has no column
        bool finish;       // false: the writer is dropped, as on a failed read
        size_t records;
        bool ok;
    } cases[] = {
        {"a field with no column", true, true, 2, false},
        {"dropped before it was finished", false, false, 2, false},
        {"no record", false, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        std::string path = "unset";
        bool finished = false;
        {
            BackupWriter writer(dir.Folder(), "Tasks");
            writer.SetColumns({"Id", "Subject"});
            bool added = true;
            for (size_t i = 0; i < c.records; ++i)
                added = writer.Add("Task", {{"Id", "00T" + std::to_string(i)},
                                            {c.unknownField && i ? "Body" : "Subject", "x"}}) &&
                        added;
            EXPECT_EQ(added, !c.unknownField);
            if (c.unknownField) {
                EXPECT_NE(writer.Why().find("Body"), std::string::npos) << writer.Why();
            }
            if (c.finish)
                finished = writer.Finish(path);
        }
        EXPECT_EQ(finished, c.ok);
        if (c.finish) {
            EXPECT_TRUE(path.empty()) << path;
        }
        EXPECT_EQ(FilesIn(dir.Path("Backups")), 0u);
    }
}
