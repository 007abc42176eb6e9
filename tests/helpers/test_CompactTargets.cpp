// A submit through the API holds a window of its marked records compactly:
// each keeps its object, Id, name, date and flag.
#include "CompactTargets.h"

#include <gtest/gtest.h>

namespace {

// Every field except table, Id and name is derived from seq, so each expected value follows from
// it: seq 2 gives lastModified 45002.5 and is the only record flagged as a person account.
DeleteTarget Target(const char* table, const std::string& id, int64_t seq,
                    const std::string& name) {
    DeleteTarget t;
    t.table = table;
    t.id = id;
    t.seq = seq;
    t.name = name;
    t.lastModified = 45000.5 + static_cast<double>(seq);
    t.isPersonAccount = seq == 2;
    return t;
}

} // namespace

TEST(CompactTargetsTest, KeepsEachRecordInTheOrderAdded) {
    const std::string a = "003000000000001AAA", b = "001000000000002AAA";
    CompactTargets targets;
    // The five records repeat an Id under another object and give two Notes an empty Id and name;
    // a Count of 5 shows none of them is merged or dropped.
    for (const DeleteTarget& t :
         {Target("Contact", a, 1, "Ann Lee"), Target("Account", b, 2, "Björn Öst, \"Ltd\""),
          Target("Note", "", 7, ""), Target("Account", a, 1, "same Id, other object"),
          Target("Note", "", 8, "")})
        targets.Add(t);

    ASSERT_EQ(targets.Count(), 5u);
    // A record added with an empty Id reads back through Id as its table and seq, "Note 7", while
    // IdView of the same record stays empty.
    const char* ids[] = {"003000000000001AAA", "001000000000002AAA", "Note 7", "003000000000001AAA",
                         "Note 8"};
    const char* tables[] = {"Contact", "Account", "Note", "Account", "Note"};
    for (size_t i = 0; i < targets.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(targets.Id(i), ids[i]);
        EXPECT_STREQ(targets.Table(i), tables[i]);
    }
    EXPECT_EQ(targets.Name(1), "Björn Öst, \"Ltd\"");
    EXPECT_EQ(targets.IdView(2), "");
    EXPECT_EQ(targets.Describe(2), "Note 7");
    // A record with an Id is described as "Record " followed by that Id, while the Id-less Note is
    // described by its table and seq.
    EXPECT_EQ(targets.Describe(0), "Record " + a);
    EXPECT_TRUE(targets.IsPersonAccount(1));
    EXPECT_FALSE(targets.IsPersonAccount(0));
    EXPECT_DOUBLE_EQ(targets.LastModified(1), 45002.5);
    EXPECT_EQ(targets.KeptId(0), "");
}
