/*
 * Tests the CxDebugUtil logger and its process-wide DebugLog instance. The tests cover the exact
 * line layout built by FormatLine, which levels pass the filter, how level and folder settings are
 * clamped or refused, appending CR LF lines stamped in local time, cutting overlong messages at a
 * character boundary, rotation above kRotateSize, file modes, and whole lines under concurrent
 * writers. DebugLogFile gives each test a fresh logger aimed at its own temporary folder.
 * SplitCrLfLines and MessageOf read back what reached the file.
 */
#include "CxDebugUtil.h"

#include "TestSupport.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::FileExists;
using testsupport::ReadFileBytes;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Read during this file's dynamic initialisation: the process-wide log must
// already be usable then, whatever order the modules are initialised in.
const std::string g_pathBeforeMain = DebugLog.GetLogPath();

TEST(DebugLogInstance, ExistsBeforeMainWithItsStartState) {
    // The start path is "./" joined with appdebug.log. The instance starts disabled with its level
    // at LOG_CRITICAL.
    EXPECT_EQ(g_pathBeforeMain, "./appdebug.log");
    EXPECT_FALSE(DebugLog.IsEnabled());
    EXPECT_EQ(DebugLog.GetLogLevel(), LOG_CRITICAL);
}

// Splits file bytes into lines ended by CR LF and flags both trailing text without a terminator
// and any lone CR or LF inside a line. For example, "a\r\nb\r\n" gives {"a", "b"}, with no empty
// line at the end, because the loop stops once start reaches the size.
std::vector<std::string> SplitCrLfLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "text after the last CR LF";
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line break: " << line;
        lines.push_back(line);
        // Adding 2 skips the CR LF pair. When end was set to the size, start passes the size and
        // the loop ends.
        start = end + 2;
    }
    return lines;
}

// Returns the text after the first "] - " separator, or an empty string when there is none.
// Because the first separator is taken, a message that itself contains that text comes back whole.
std::string MessageOf(const std::string& line) {
    size_t at = line.find("] - ");
    return at == std::string::npos ? std::string() : line.substr(at + 4);
}

TEST(DebugLogFormat, LineFieldsForAFixedTimeAndThread) {
    struct tm when {};
    // tm_mon counts from 0, so 2 is March and shows as 03 in the stamp.
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 7;
    when.tm_min = 8;
    when.tm_sec = 9;
    const struct {
        int level;
        const char* file;
        int line;
        unsigned long thread;
        const char* message;
        const char* expected;
    } cases[] = {
        {2, "/home/dev/src/CxSFAddr.cpp", 42, 0x1a2b, "hello",
         "[2024/03/05 07:08:09][CxSFAddr.cpp        (42  )][01a2b][   ] - hello"},
        {0, "C:\\src\\common\\Main.cpp", 7, 0xabc, "boom",
         "[2024/03/05 07:08:09][Main.cpp            (7   )][00abc][!!!] - boom"},
        {1, "mixed/dir\\sub/file.c", -1, 0x12345678, "",
         "[2024/03/05 07:08:09][file.c              (-1  )][12345678][   ] - "},
        {3, "plain.cpp", 1234, 0, "  kept as is %d  ",
         "[2024/03/05 07:08:09][plain.cpp           (1234)][00000][   ] -   kept as is %d  "},
        {2, nullptr, 12345, 0xfffff, "x",
         "[2024/03/05 07:08:09][<null>              (12345)][fffff][   ] - x"},
        {2, "src/abcdefghijklmnopqrstu.cpp", 1, 1, "wide",
         "[2024/03/05 07:08:09][abcdefghijklmnopqrstu.cpp(1   )][00001][   ] - wide"},
        {0, "folder/", 5, 0x10, nullptr,
         "[2024/03/05 07:08:09][                    (5   )][00010][!!!] - "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CxDebugUtil::FormatLine(c.level, c.file, c.line, when, c.thread, c.message),
                  c.expected);
}

// A 300-character base name is kept to its first 255 characters, with no padding after it.
TEST(DebugLogFormat, SourceNameIsCutTo255Characters) {
    struct tm when {};
    const std::string file = "dir/" + std::string(300, 'n');
    const std::string line = CxDebugUtil::FormatLine(0, file.c_str(), 1, when, 1, "m");
    EXPECT_NE(line.find("][" + std::string(255, 'n') + "(1   )]"), std::string::npos) << line;
}

class DebugLogFile : public ::testing::Test {
protected:
    // The folder is joined to the file name as given, with no separator added, as the
    // 259-character folder case shows; so the test folder string must end in a separator.
    DebugLogFile() { log.SetLogFolder(dir.Folder().c_str()); }
    std::string Path() const { return dir.Path("appdebug.log"); }
    // The name the log is moved aside to when it grows past kRotateSize.
    std::string OldPath() const { return dir.Path("appdebug.log.old.log"); }
    std::vector<std::string> Lines() const { return SplitCrLfLines(ReadFileBytes(Path())); }

    TempDir dir;
    CxDebugUtil log;
};

// A disabled log writes only LOG_CRITICAL entries, whatever the configured level. An enabled log
// writes an entry only up to the configured level: with 2, LOG_NORMAL passes and LOG_LOW does not;
// with 0, even LOG_HIGH is dropped.
TEST_F(DebugLogFile, LevelFilter) {
    const struct {
        bool enabled;
        int configured;
        int level;
        bool written;
    } cases[] = {
        {false, 3, LOG_CRITICAL, true}, {false, 3, LOG_HIGH, false},
        {false, 3, LOG_NORMAL, false},  {false, 3, LOG_LOW, false},
        {true, 2, LOG_CRITICAL, true},  {true, 2, LOG_HIGH, true},
        {true, 2, LOG_NORMAL, true},    {true, 2, LOG_LOW, false},
        {true, 0, LOG_HIGH, false},     {true, 3, LOG_LOW, true},
    };
    for (const auto& c : cases) {
        // Removing the file first makes FileExists report only this case's entry.
        std::remove(Path().c_str());
        log.EnableLog(c.enabled);
        log.SetLogLevel(c.configured);
        log.Log(c.level, __FILE__, __LINE__, "level %d", c.level);
        EXPECT_EQ(FileExists(Path()), c.written)
            << "enabled " << c.enabled << " configured " << c.configured << " level " << c.level;
        if (c.written && FileExists(Path())) {
            ASSERT_EQ(Lines().size(), 1u);
            EXPECT_EQ(MessageOf(Lines()[0]), "level " + std::to_string(c.level));
        }
    }
}

TEST_F(DebugLogFile, SetLogLevelClampsToTheKnownLevels) {
    // Pairs of {requested, expected}: anything below 0 becomes 0 and anything above 3 becomes 3,
    // including the int32 extremes.
    const int cases[][2] = {{7, 3}, {-2, 0}, {INT32_MIN, 0}, {INT32_MAX, 3}, {2, 2}, {0, 0}};
    for (const auto& c : cases) {
        log.SetLogLevel(c[0]);
        EXPECT_EQ(log.GetLogLevel(), c[1]) << c[0];
    }
}

// A folder that does not fit is refused, never cut to another folder.
TEST_F(DebugLogFile, SetLogFolderKeepsItsFolderForNullOrOneThatDoesNotFit) {
    EXPECT_FALSE(log.SetLogFolder(nullptr));
    EXPECT_EQ(log.GetLogPath(), Path());
    // 260 bytes are refused and 259 accepted. The 200 two-byte characters make 400 bytes and are
    // refused, so the limit counts bytes, not characters.
    EXPECT_FALSE(log.SetLogFolder(std::string(260, 'f').c_str()));
    EXPECT_EQ(log.GetLogPath(), Path());
    std::string wide;
    for (int i = 0; i < 200; ++i)
        wide += "\xc3\xa9";
    EXPECT_FALSE(log.SetLogFolder(wide.c_str()));
    EXPECT_EQ(log.GetLogPath(), Path());
    EXPECT_TRUE(log.SetLogFolder(std::string(259, 'f').c_str()));
    EXPECT_EQ(log.GetLogPath(), std::string(259, 'f') + "appdebug.log");
}

// Each call is stamped with the local time when it runs, so every second between before and after
// is turned into an accepted stamp, in case the clock ticks between the calls.
TEST_F(DebugLogFile, EntriesAreAppendedAsCrLfLinesInLocalTime) {
    std::string localStamps[3];
    {
        // A zone far from UTC, so that a UTC time stamp would show.
        ScopedEnv tz("TZ", "XYZ-14");
        // tzset makes the changed TZ take effect for localtime_r here and inside the logger; the
        // later call reloads the zone after ScopedEnv restores it.
        tzset();
        time_t before = std::time(nullptr);
        log.Log(LOG_CRITICAL, "a/first.cpp", 10, "one %s %d", "two", 3);
        log.Log(LOG_CRITICAL, "second.cpp", 20, "%s", "");
        time_t after = std::time(nullptr);
        for (time_t t = before; t <= after && t - before < 3; ++t) {
            struct tm local {};
            localtime_r(&t, &local);
            char stamp[32];
            std::strftime(stamp, sizeof(stamp), "[%Y/%m/%d %H:%M:%S]", &local);
            localStamps[t - before] = stamp;
        }
    }
    tzset();
    const std::string bytes = ReadFileBytes(Path());
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    const std::vector<std::string> lines = SplitCrLfLines(bytes);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(MessageOf(lines[0]), "one two 3");
    EXPECT_EQ(MessageOf(lines[1]), "");
    char thread[32];
    // The calling thread's id as at least five lowercase hex digits, followed by the level-0
    // marker.
    std::snprintf(thread, sizeof(thread), "][%05lx][!!!]", static_cast<unsigned long>(gettid()));
    for (const std::string& line : lines) {
        // The first 21 characters are the bracketed stamp "[YYYY/MM/DD HH:MM:SS]".
        const std::string stamp = line.substr(0, 21);
        EXPECT_TRUE(stamp == localStamps[0] || stamp == localStamps[1] || stamp == localStamps[2])
            << stamp << " vs " << localStamps[0];
        EXPECT_NE(line.find(thread), std::string::npos) << line;
    }
    EXPECT_NE(lines[0].find("[first.cpp           (10  )]"), std::string::npos) << lines[0];
}

// 25000 two-byte characters make 50000 bytes. The message keeps 40958 bytes (20479 whole
// characters), while plain letters keep 40959, so the odd byte that would split a character is
// dropped.
TEST_F(DebugLogFile, OverlongMessageIsCutAtACharacterBoundary) {
    std::string wide;
    for (int i = 0; i < 25000; ++i)
        wide += "\xc3\xa9";
    log.Log(LOG_CRITICAL, "f.cpp", 1, "%s", wide.c_str());
    log.Log(LOG_CRITICAL, "f.cpp", 2, "%s", std::string(50000, 'a').c_str());
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(MessageOf(lines[0]), wide.substr(0, 40958));
    EXPECT_EQ(MessageOf(lines[1]), std::string(40959, 'a'));
}

// The entry is lost without error, and the logger does not create the folder to hold it.
TEST_F(DebugLogFile, MissingFolderDropsTheLineAndIsNotCreated) {
    log.SetLogFolder(dir.Path("missing/").c_str());
    log.Log(LOG_CRITICAL, "f.cpp", 1, "lost");
    EXPECT_FALSE(FileExists(dir.Path("missing")));
}

// Makes a file of the given size quickly (sparse).
void MakeFileOfSize(const std::string& path, long long size) {
    // ftruncate extends the new file with zero bytes without writing them, so a file of
    // kRotateSize bytes is made at once.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}

// A file of exactly kRotateSize bytes is not rotated; the new line follows the existing bytes.
TEST_F(DebugLogFile, FileAtTheLimitIsAppendedTo) {
    MakeFileOfSize(Path(), CxDebugUtil::kRotateSize);
    log.Log(LOG_CRITICAL, "f.cpp", 1, "appended");
    EXPECT_FALSE(FileExists(OldPath()));
    const std::string bytes = ReadFileBytes(Path());
    const std::string tail = bytes.substr(static_cast<size_t>(CxDebugUtil::kRotateSize));
    ASSERT_EQ(SplitCrLfLines(tail).size(), 1u);
    EXPECT_EQ(MessageOf(SplitCrLfLines(tail)[0]), "appended");
}

// One byte over the limit moves the log aside and replaces any older copy. The copy holds only the
// zero bytes of the sparse file, which proves it is the rotated log and not the earlier "an older
// copy" text.
TEST_F(DebugLogFile, FileAboveTheLimitIsCopiedAsideAndStartedAfresh) {
    MakeFileOfSize(Path(), CxDebugUtil::kRotateSize + 1);
    WriteFileBytes(OldPath(), "an older copy");
    log.Log(LOG_CRITICAL, "f.cpp", 1, "fresh");
    const std::string old = ReadFileBytes(OldPath());
    EXPECT_EQ(static_cast<long long>(old.size()), CxDebugUtil::kRotateSize + 1);
    EXPECT_EQ(old.find_first_not_of('\0'), std::string::npos) << "older copy not replaced";
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(MessageOf(lines[0]), "fresh");
    // The fresh log is then appended to like any other.
    log.Log(LOG_CRITICAL, "f.cpp", 2, "next");
    EXPECT_EQ(Lines().size(), 2u);
}

// The log and its copy name the user's folders and records: mode 0600 under a
// permissive umask, and an older log left readable by others is made private.
TEST_F(DebugLogFile, TheLogAndItsCopyAreReadableByTheUserOnly) {
    // umask 0 means creation modes are not narrowed by the process, so any 0600 must come from the
    // logger itself. The umask is restored before the last assertions, so a failure there does not
    // leave it at 0.
    const mode_t umaskBefore = umask(0);
    WriteFileBytes(OldPath(), "an older copy");
    // The older copy starts readable by others, so the check on the copy shows that rotation
    // leaves a private file in its place.
    chmod(OldPath().c_str(), 0644);
    log.Log(LOG_CRITICAL, "f.cpp", 1, "new");
    struct stat st {};
    ASSERT_EQ(stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new log";
    chmod(Path().c_str(), 0644);
    log.Log(LOG_CRITICAL, "f.cpp", 2, "appended");
    ASSERT_EQ(stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "an older log";
    MakeFileOfSize(Path(), CxDebugUtil::kRotateSize + 1);
    log.Log(LOG_CRITICAL, "f.cpp", 3, "rotated");
    umask(umaskBefore);
    ASSERT_EQ(stat(OldPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the copy aside";
    ASSERT_EQ(stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the log started afresh";
}

// Four threads each write 50 entries with a 20000-byte payload. Long lines make interleaved
// partial writes likely to show, and each line must parse back whole, keep its thread's order and
// carry that thread's id.
TEST_F(DebugLogFile, ConcurrentEntriesAreWrittenAsWholeLines) {
    constexpr int kThreads = 4;
    constexpr int kEntries = 50;
    const std::string payload(20000, 'p');
    std::vector<unsigned long> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread stores its own id; the joins below order these writes before they are
            // read.
            ids[t] = static_cast<unsigned long>(gettid());
            for (int i = 0; i < kEntries; ++i)
                log.Log(LOG_CRITICAL, __FILE__, __LINE__, "T%d-%d-%s", t, i, payload.c_str());
        });
    for (auto& th : threads)
        th.join();

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEntries));
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines) {
        int t = -1, i = -1;
        const std::string message = MessageOf(line);
        ASSERT_EQ(std::sscanf(message.c_str(), "T%d-%d-", &t, &i), 2) << line.substr(0, 80);
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[t]++) << "entries of one thread keep their order";
        const std::string prefix = "T" + std::to_string(t) + "-" + std::to_string(i) + "-";
        EXPECT_EQ(message, prefix + payload);
        char thread[32];
        std::snprintf(thread, sizeof(thread), "][%05lx][!!!]", ids[t]);
        EXPECT_NE(line.find(thread), std::string::npos) << line.substr(0, 80);
    }
}

TEST(DebugLogInstance, MacroPassesTheCallersFileAndLine) {
    TempDir dir;
    DebugLog.SetLogFolder(dir.Folder().c_str());
    // The macro call sits on the next line, so this is the line DEBUG_LOG must report.
    const int line = __LINE__ + 1;
    DEBUG_LOG(LOG_CRITICAL, "value %d", 5);
    // DebugLog is still disabled at its start level, so this LOG_NORMAL entry is filtered out.
    DEBUG_LOG(LOG_NORMAL, "filtered");
    // Restores the start folder so the shared instance is left pointing where other tests expect
    // it.
    DebugLog.SetLogFolder("./");
    const std::vector<std::string> lines = SplitCrLfLines(ReadFileBytes(dir.Path("appdebug.log")));
    ASSERT_EQ(lines.size(), 1u);
    char where[64];
    std::snprintf(where, sizeof(where), "][test_CxDebugUtil.cpp(%-4d)]", line);
    EXPECT_NE(lines[0].find(where), std::string::npos) << lines[0];
    EXPECT_EQ(MessageOf(lines[0]), "value 5");
}

} // namespace
