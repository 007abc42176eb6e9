// What a run sets aside on disk (SpillFile, SpillArray) comes back as it was
// stored, however the blocks are cached; a file that fails makes the array
// fail for good rather than hand back something else.
#include "SpillArray.h"
#include "SpillFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Cell {
    uint32_t a = 7; // blank cells hold 7
    uint16_t b = 0;
};

std::string TempFolder() {
    char pattern[] = "/tmp/tessmark-spill-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::string(made) + "/" : std::string();
}

} // namespace

TEST(SpillArrayTest, KeepsEveryElementThroughManyBlocksInAnyOrder) {
    const std::string folder = TempFolder();
    ASSERT_FALSE(folder.empty());
    // 8 cells a block, 4 blocks cached: 1,000 cells need the file.
    SpillArray<Cell> cells(folder, 1000, Cell(), 8 * sizeof(Cell));
    std::vector<Cell> want(1000);
    // Forward, backward and strided, so that blocks are dropped and read back.
    for (size_t i = 0; i < 1000; i += 3)
        want[i] = {static_cast<uint32_t>(i * 11), 1};
    for (size_t i = 1000; i-- > 0;)
        if (i % 5 == 0)
            want[i].b = static_cast<uint16_t>(i);
    for (size_t i = 0; i < 1000; ++i)
        if (i % 3 == 0 || i % 5 == 0)
            cells.Set(i, want[i]);
    for (size_t pass = 0; pass < 2; ++pass)
        for (size_t k = 0; k < 1000; ++k) {
            const size_t i = pass == 0 ? k : (k * 367) % 1000;
            const Cell c = cells.Get(i);
            ASSERT_EQ(c.a, want[i].a) << i;
            ASSERT_EQ(c.b, want[i].b) << i;
        }
    EXPECT_TRUE(cells.Ok());

    cells.Clear();
    EXPECT_EQ(cells.Get(999).a, 7u);
    EXPECT_EQ(cells.Get(0).a, 7u);
    std::string rm = "rm -rf '" + folder + "'";
    EXPECT_EQ(std::system(rm.c_str()), 0);
}

TEST(SpillArrayTest, AFailingFileFailsTheArrayAndNeverGivesOtherValues) {
    // A descriptor standing for the array's file, the errno it fails with,
    // and whether values are lost: blocks it could not take stay in memory,
    // blocks it cannot give back read as blank.
    struct Case {
        const char* name;
        int (*open)();
        int error;
        bool lost;
    };
    const Case cases[] = {
        {"disk full", [] { return open("/dev/full", O_RDWR | O_CLOEXEC); }, ENOSPC, false},
        {"file not readable",
         [] {
             char name[] = "/tmp/tessmark-spill-wo-XXXXXX";
             const int fd = mkstemp(name);
             unlink(name);
             const int wo =
                 open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_CLOEXEC);
             close(fd);
             return wo;
         },
         EBADF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = c.open();
        ASSERT_GE(fd, 0);
        SpillArray<Cell> cells("/nonexistent/", 100, Cell(), 4 * sizeof(Cell));
        cells.File().UseFdForTest(fd);
        for (size_t i = 0; i < 100; ++i)
            cells.Set(i, {static_cast<uint32_t>(100 + i), 3});
        size_t blanks = 0;
        for (size_t i = 0; i < 100; ++i) {
            const Cell got = cells.Get(i);
            if (got.a == 7) {
                ++blanks;
                continue;
            }
            EXPECT_EQ(got.a, 100 + i);
        }
        EXPECT_EQ(blanks > 0, c.lost) << blanks;
        EXPECT_FALSE(cells.Ok());
        EXPECT_EQ(cells.Error(), c.error);
    }
}

TEST(SpillFileTest, ReadsBackAppendsWhetherBufferedOrWritten) {
    const std::string folder = TempFolder();
    ASSERT_FALSE(folder.empty());
    SpillFile file(folder);
    std::vector<uint64_t> places;
    std::vector<std::string> texts;
    // Small texts stay in the buffer a while; a big one goes straight through.
    for (size_t k = 0; k < 3000; ++k) {
        texts.push_back(k == 1500 ? std::string(SpillFile::kBuffer + 10, 'x')
                                  : "text " + std::to_string(k));
        uint64_t at = 0;
        ASSERT_TRUE(file.Append(texts.back().data(), texts.back().size(), at));
        places.push_back(at);
    }
    for (size_t k : {2999u, 0u, 1500u, 1499u, 1501u, 2000u}) {
        std::string got(texts[k].size(), '\0');
        size_t read = 0;
        ASSERT_TRUE(file.Read(places[k], got.data(), got.size(), read));
        EXPECT_EQ(read, got.size());
        EXPECT_EQ(got, texts[k]) << k;
    }
    // Past the end: nothing there.
    char byte = 0;
    size_t read = 1;
    EXPECT_TRUE(file.Read(file.Size(), &byte, 1, read));
    EXPECT_EQ(read, 0u);
    std::string rm = "rm -rf '" + folder + "'";
    EXPECT_EQ(std::system(rm.c_str()), 0);
}
