// RepeatFilter tells the first of equal keys on every pass, whether its
// first pass fits one run in memory or goes to disk in several; a run file
// that fails makes Seal fail rather than tell repeats wrongly.
#include "RepeatFilter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What IsFirst must say of each key of keys, pass after pass.
std::vector<bool> FirstOnes(const std::vector<std::string>& keys) {
    std::set<std::string> seen;
    std::vector<bool> first;
    for (const std::string& k : keys)
        first.push_back(seen.insert(k).second);
    return first;
}

} // namespace

TEST(RepeatFilterTest, TellsTheFirstOfEqualKeysWithRunsOfAnySize) {
    std::vector<std::string> many;
    for (int i = 0; i < 500; ++i)
        many.push_back("Task|" + std::to_string(i % 170) + "|" + std::to_string(i % 3 == 0));
    struct Case {
        const char* name;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"none", {}},
        {"all different", {"a", "b", "c", "d", "e"}},
        {"repeats far apart", {"a", "b", "c", "d", "e", "f", "g", "a", "h", "i", "a", "c"}},
        {"repeats in a row", {"x", "x", "x", "y", "y", "z"}},
        {"many", many},
    };
    for (const Case& c : cases)
        for (size_t runSize : {size_t(1), size_t(2), size_t(3), size_t(64), RepeatFilter::kRun}) {
            SCOPED_TRACE(std::string(c.name) + ", runs of " + std::to_string(runSize));
            RepeatFilter filter(runSize);
            for (const std::string& k : c.keys)
                filter.Learn(k);
            ASSERT_TRUE(filter.Seal());
            const std::vector<bool> want = FirstOnes(c.keys);
            for (int pass = 0; pass < 2; ++pass) {
                filter.Restart();
                for (size_t i = 0; i < c.keys.size(); ++i)
                    ASSERT_EQ(filter.IsFirst(c.keys[i]), want[i]) << i;
            }
        }
}

TEST(RepeatFilterTest, ARunFileThatFailsFailsTheSeal) {
    struct Case {
        const char* name;
        const char* device;
        int flags;
    };
    // Disk full while the runs are written; runs that cannot be read back.
    const Case cases[] = {{"disk full", "/dev/full", O_RDWR},
                          {"write only", "/dev/null", O_WRONLY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs of 32 KiB: more than the file's buffer holds.
        RepeatFilter filter(4096);
        const int fd = open(c.device, c.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        filter.Runs().UseFdForTest(fd);
        for (int i = 0; i < 20000; ++i)
            filter.Learn(std::to_string(i % 7000));
        EXPECT_FALSE(filter.Seal());
        EXPECT_NE(filter.Error(), 0);
    }
}
