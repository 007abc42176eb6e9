// The texts of a record in one block: cuts to the member's capacity, the
// packed and the wide shape, copies that stand on their own, and records whose
// texts lie in a data file reader's arena.
#include "CxFile.h"
#include "CxTextBlock.h"
#include "SFRecords.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string kE = "\xC3\xA9"; // a two-byte character

TEST(RecordText, SetCutsToTheMembersCapacityAtACharacterBoundary) {
    const struct {
        const char* name;
        AddrText slot;
        const char* text; // null: a null pointer
        size_t len;       // how much of text Set may take
        std::string expected;
    } cases[] = {
        {"fits", AddrText::FirstName, "Ada", 3, "Ada"},
        {"null", AddrText::FirstName, nullptr, 3, ""},
        {"empty", AddrText::Name, "", 0, ""},
        {"ends at a zero byte", AddrText::Title, "ab\0cd", 5, "ab"},
        {"len takes less", AddrText::Title, "abcdef", 3, "abc"},
    };
    for (const auto& c : cases) {
        SFAddrRec rec;
        rec.SetText(c.slot, c.text, c.len);
        EXPECT_EQ(rec.Text(c.slot), c.expected) << c.name;
    }

    // Byte counts around the capacity, with and without a character across it.
    const struct {
        std::string text;
        std::string expected;
    } lengths[] = {
        {std::string(31, 'f'), std::string(31, 'f')},
        {std::string(40, 'f'), std::string(31, 'f')},
        {std::string(30, 'f') + kE, std::string(30, 'f')},
        {std::string(29, 'f') + kE, std::string(29, 'f') + kE},
    };
    for (const auto& c : lengths) {
        SFAddrRec rec;
        rec.SetFirstName(c.text.c_str());
        EXPECT_EQ(rec.FirstName(), c.expected) << c.text.size() << " bytes";
    }
    SFAddrRec rec;
    rec.SetDescription(std::string(40000, 'd').c_str());
    EXPECT_EQ(std::strlen(rec.Description()), 32767u);
    rec.SetFirstName(nullptr);
    EXPECT_STREQ(rec.FirstName(), "");
    EXPECT_STREQ(rec.CustomValue(10), "");
}

TEST(RecordText, SettingOneTextKeepsTheOthers) {
    SFAddrRec rec;
    for (unsigned i = 0; i < kAddrTextCount; ++i)
        rec.SetText(static_cast<AddrText>(i), ("t" + std::to_string(i)).c_str());
    // Texts set again, emptied, and set from a text of the same record (its
    // block may move meanwhile).
    for (int round = 0; round < 50; ++round)
        rec.SetDescription(std::string(30000 + round, 'x').c_str());
    rec.SetEmail("");
    rec.SetMailingStreet(rec.Name());
    rec.SetOtherStreet(rec.OtherStreet());
    for (unsigned i = 0; i < kAddrTextCount; ++i) {
        const auto slot = static_cast<AddrText>(i);
        std::string expected = "t" + std::to_string(i);
        if (slot == AddrText::Description)
            expected = std::string(30049, 'x');
        else if (slot == AddrText::Email)
            expected = "";
        else if (slot == AddrText::MailingStreet)
            expected = rec.Name();
        EXPECT_EQ(rec.Text(slot), expected) << i;
    }
    EXPECT_LE(rec.Texts().OwnedBytes(), CxTextBlock::kMaxBlock);
}

TEST(RecordText, ACopyStandsOnItsOwn) {
    SFAddrRec rec;
    rec.SetName("Grace Hopper");
    rec.SetCustomLabel(9, "Tier");
    SFAddrRec copy = rec;
    SFAddrRec assigned;
    assigned.SetName("someone else");
    assigned = rec;
    rec.SetName("Ada Lovelace");
    rec.SetCustomLabel(9, "");
    for (const SFAddrRec* r : {&copy, &assigned}) {
        EXPECT_STREQ(r->Name(), "Grace Hopper");
        EXPECT_STREQ(r->CustomLabel(9), "Tier");
    }
    SFAddrRec moved = std::move(copy);
    EXPECT_STREQ(moved.Name(), "Grace Hopper");
    // An empty record needs no block.
    EXPECT_EQ(SFAddrRec().Texts().OwnedBytes(), 0u);
}

TEST(TextBlock, PackedBlocksHoldShortAndLongTexts) {
    // The first two fit starts of a byte; the long ones push the last start
    // past 255, so its starts take two bytes.
    const std::vector<std::vector<std::string>> blocks = {
        {"a", "", "bc"},
        {std::string(200, 's'), std::string(200, 't'), "last"},
        {"", "", ""},
    };
    CxTextArena arena;
    for (const auto& texts : blocks) {
        std::vector<CxTextPiece> pieces;
        for (unsigned i = 0; i < texts.size(); ++i)
            if (!texts[i].empty())
                pieces.push_back({i * 20, texts[i].size(), texts[i].c_str()});
        CxTextBlock inArena, own;
        const size_t size = CxTextBlock::PackedSize(pieces.data(), pieces.size());
        inArena.AttachPacked(size ? arena.Alloc(size) : nullptr, pieces.data(), pieces.size());
        own.SetPacked(pieces.data(), pieces.size());
        EXPECT_EQ(inArena.OwnedBytes(), 0u);
        for (unsigned i = 0; i < 60; ++i) {
            const std::string expected = i % 20 == 0 && i / 20 < texts.size() ? texts[i / 20] : "";
            EXPECT_EQ(inArena.Get(i), expected) << i;
            EXPECT_EQ(own.Get(i), expected) << i;
        }
    }
}

// A data file of two contacts, read as the exchange object reads it: the
// texts in the arena, then copied out, changed, and outliving the arena.
TEST(RecordText, RecordsReadIntoAnArena) {
    char path[] = "/tmp/tessmark-textblock-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        CxFile file;
        ASSERT_TRUE(file.Open(path, "wb"));
        SFAddrRec a, b;
        a.SetName("Grace Hopper");
        a.SetDescription("Navy");
        a.SetMailingStreet(std::string(255, 's').c_str());
        b.SetEmail("ada@example.com");
        ASSERT_TRUE(WriteAddrRecord(file, a) && WriteAddrRecord(file, b) && file.Close());
    }
    std::vector<SFAddrRec> copies;
    {
        CxTextArena arena;
        CxFile file;
        ASSERT_TRUE(file.Open(path, "rb"));
        SFAddrRec a, b;
        ASSERT_TRUE(ReadAddrRecord(file, a, &arena));
        ASSERT_TRUE(ReadAddrRecord(file, b, &arena));
        EXPECT_EQ(a.Texts().OwnedBytes(), 0u);
        EXPECT_STREQ(a.Name(), "Grace Hopper");
        EXPECT_STREQ(a.Description(), "Navy");
        EXPECT_EQ(a.MailingStreet(), std::string(255, 's'));
        EXPECT_STREQ(b.Email(), "ada@example.com");
        // Set after the load: the record takes a block of its own, the other
        // record's texts in the arena stay.
        a.SetTitle("Rear Admiral");
        EXPECT_STREQ(a.Title(), "Rear Admiral");
        EXPECT_STREQ(a.Name(), "Grace Hopper");
        EXPECT_STREQ(b.Email(), "ada@example.com");
        copies = {a, b};
        a = SFAddrRec();
        b = SFAddrRec();
        arena.Clear();
    }
    std::remove(path);
    EXPECT_STREQ(copies[0].Name(), "Grace Hopper");
    EXPECT_STREQ(copies[0].Title(), "Rear Admiral");
    EXPECT_STREQ(copies[1].Email(), "ada@example.com");
}

} // namespace
