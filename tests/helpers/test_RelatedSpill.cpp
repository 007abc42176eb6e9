// The records deleted along with each record, set aside while the backup is
// read and read back a window at a time for the deletion: each window gets
// exactly its records' children, in the order met, however the file's chunks
// fall; a file that fails says so rather than give a window none.
#include "RelatedSpill.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using Held = std::map<size_t, std::vector<RelatedRecord>>;

// Children of places 0 to 2999 met window after window (of 500), some places
// with none, some with several, in the order a backup meets them.
Held Fill(RelatedSpill& spill) {
    Held all;
    for (size_t place = 0; place < 3000; ++place)
        for (size_t k = 0; k < place % 4; ++k) {
            const RelatedRecord r{k % 2 ? "Note" : "Attachment", "ParentId",
                                  "00P" + std::to_string(place * 10 + k)};
            spill.Add(place, r);
            all[place].push_back(r);
        }
    return all;
}

bool Same(const std::vector<RelatedRecord>& a, const std::vector<RelatedRecord>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].object != b[i].object || a[i].field != b[i].field || a[i].id != b[i].id)
            return false;
    return true;
}

} // namespace

TEST(RelatedSpillTest, EachWindowGetsItsRecordsChildrenInOrder) {
    char pattern[] = "/tmp/tessmark-related-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = std::string(pattern) + "/";
    RelatedSpill spill(folder);
    const Held all = Fill(spill); // some 150 KiB: several chunks
    for (size_t first : {2500u, 0u, 500u, 1000u, 2999u}) {
        SCOPED_TRACE(first);
        const size_t end = std::min<size_t>(first + 500, 3000);
        Held held{{9999, {}}}; // dropped by the load
        ASSERT_TRUE(spill.Load(first, end, held));
        size_t places = 0;
        for (const auto& [place, list] : all)
            if (place >= first && place < end) {
                ++places;
                ASSERT_TRUE(held.count(place)) << place;
                EXPECT_TRUE(Same(held[place], list)) << place;
            }
        EXPECT_EQ(held.size(), places);
    }
    EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
}

TEST(RelatedSpillTest, AFileThatFailsFailsTheLoad) {
    struct Case {
        const char* name;
        const char* device;
        int flags;
    };
    const Case cases[] = {{"disk full", "/dev/full", O_RDWR},
                          {"not readable", "/dev/null", O_WRONLY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RelatedSpill spill("/nonexistent/");
        const int fd = open(c.device, c.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        spill.File().UseFdForTest(fd);
        Fill(spill);
        Held held;
        EXPECT_FALSE(spill.Load(0, 500, held));
        EXPECT_FALSE(spill.Ok());
    }
}
