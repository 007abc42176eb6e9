/*
 * Checks the four record collections through one typed fixture. Each collection must start empty,
 * keep copies of added records in the order they were added, and move one cursor with
 * GetFirstRecord, GetNextRecord and SetCurrentRecord. Each must also delete one record or all of
 * them. A NativeData given with size 0 is kept as the same pointer, while a nonzero size makes the
 * collection copy that block into one it owns. The contact collection is also checked for reading
 * a linked SFAddrRec through its accessors.
 */
#include "CommAddrMgr.h"
#include "CommDateMgr.h"
#include "CommNoteMgr.h"
#include "CommTaskMgr.h"
#include "SFRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

// The owning exchange object destroys task and note collections through their
// virtual destructor and the other two directly.
static_assert(std::has_virtual_destructor_v<CommTaskMgr>);
static_assert(std::has_virtual_destructor_v<CommNoteMgr>);
static_assert(!std::has_virtual_destructor_v<CommAddrMgr>);
static_assert(!std::has_virtual_destructor_v<CommDateMgr>);

// Gives each typed test one empty collection of type TMgr, and Rec is that collection's own record
// type, so one test body serves all four.
template <class TMgr> class CollectionTest : public ::testing::Test {
protected:
    using Rec = typename TMgr::Record;

    // Builds the record on the stack and returns what AddRecord returns, so a caller only ever
    // holds the collection's stored copy and never this temporary.
    Rec* Add(int32_t sourceType, void* data = nullptr, uint32_t size = 0) {
        Rec rec;
        rec.SourceType = sourceType;
        rec.NativeData = data;
        rec.NativeSize = size;
        return mgr.AddRecord(&rec);
    }
    // Collects SourceType from first to last through the collection's own cursor, so calling it
    // also moves that cursor, and it stops at the first null from GetNextRecord.
    std::vector<int32_t> Walk() {
        std::vector<int32_t> seen;
        for (Rec* r = mgr.GetFirstRecord(); r; r = mgr.GetNextRecord())
            seen.push_back(r->SourceType);
        return seen;
    }

    TMgr mgr;
};

using Collections = ::testing::Types<CommAddrMgr, CommDateMgr, CommTaskMgr, CommNoteMgr>;
TYPED_TEST_SUITE(CollectionTest, Collections);

// With nothing stored, the count is zero and both cursor calls return null.
TYPED_TEST(CollectionTest, StartsEmpty) {
    EXPECT_EQ(this->mgr.GetRecordCount(), 0u);
    EXPECT_EQ(this->mgr.GetFirstRecord(), nullptr);
    EXPECT_EQ(this->mgr.GetNextRecord(), nullptr);
}

TYPED_TEST(CollectionTest, AddStoresACopyInInsertionOrder) {
    // A null record is refused with null and adds nothing, as the later count of 2 shows.
    EXPECT_EQ(this->mgr.AddRecord(nullptr), nullptr);
    typename TestFixture::Rec rec;
    rec.SourceType = 19;
    auto* stored = this->mgr.AddRecord(&rec);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, &rec);
    // Changing the caller's record after the add must not reach the stored one: it still reads 19,
    // so AddRecord kept a copy and not this pointer.
    rec.SourceType = 20;
    EXPECT_EQ(stored->SourceType, 19);
    this->Add(21);
    EXPECT_EQ(this->mgr.GetRecordCount(), 2u);
    EXPECT_EQ(this->Walk(), (std::vector<int32_t>{19, 21}));
}

TYPED_TEST(CollectionTest, ALinkIsKeptAsItIsAndNeverFreed) {
    int linked = 42;
    // Size 0 with a pointer counts as a link: the stored NativeData is the very address of the
    // stack int, and DeleteAll leaves that int at 42.
    auto* stored = this->Add(1, &linked, 0);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->NativeData, &linked);
    this->mgr.DeleteAll();
    EXPECT_EQ(this->mgr.GetRecordCount(), 0u);
    EXPECT_EQ(linked, 42);
}

TYPED_TEST(CollectionTest, AnAttachedBlockIsCopiedAndOwned) {
    unsigned char block[10];
    std::memset(block, 0xAB, sizeof(block));
    // With size 10 the bytes go into a block of the collection's own, so the stored pointer
    // differs from the array and zeroing the array leaves the copy unchanged.
    auto* stored = this->Add(1, block, sizeof(block));
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(stored->NativeData, nullptr);
    EXPECT_NE(stored->NativeData, static_cast<void*>(block));
    EXPECT_EQ(stored->NativeSize, 10u);
    std::memset(block, 0, sizeof(block));
    EXPECT_EQ(std::memcmp(stored->NativeData, "\xAB\xAB\xAB\xAB\xAB\xAB\xAB\xAB\xAB\xAB", 10), 0);
    // Freed with the record (the sanitizer build reports a leak otherwise).
    this->mgr.DeleteAll();
}

TYPED_TEST(CollectionTest, SetCurrentRecordMovesTheCursorOnlyOntoStoredRecords) {
    // SetCurrentRecord accepts only pointers the collection handed out, and a refusal leaves the
    // cursor where it was.
    auto* a = this->Add(1);
    auto* b = this->Add(2);
    auto* c = this->Add(3);
    ASSERT_TRUE(this->mgr.SetCurrentRecord(a));
    EXPECT_EQ(this->mgr.GetNextRecord(), b);

    typename TestFixture::Rec stranger;
    EXPECT_FALSE(this->mgr.SetCurrentRecord(&stranger));
    EXPECT_FALSE(this->mgr.SetCurrentRecord(nullptr));
    // The cursor is still on b.
    EXPECT_EQ(this->mgr.GetNextRecord(), c);

    // On the last record, GetNextRecord gives null.
    ASSERT_TRUE(this->mgr.SetCurrentRecord(c));
    EXPECT_EQ(this->mgr.GetNextRecord(), nullptr);
}

TYPED_TEST(CollectionTest, DeleteRecordRemovesOneAndLeavesTheCursorOnItsFollower) {
    unsigned char block[4] = {1, 2, 3, 4};
    auto* a = this->Add(1);
    // b carries a copied block, so deleting it must also free that block.
    auto* b = this->Add(2, block, sizeof(block));
    this->Add(3);
    auto* d = this->Add(4);
    ASSERT_EQ(this->mgr.GetFirstRecord(), a);
    ASSERT_EQ(this->mgr.GetNextRecord(), b);
    // b is deleted while the cursor stands on it.
    EXPECT_TRUE(this->mgr.DeleteRecord(b));
    // As the list's Remove: the cursor stands on c, so the next record is d.
    EXPECT_EQ(this->mgr.GetNextRecord(), d);
    EXPECT_EQ(this->Walk(), (std::vector<int32_t>{1, 3, 4}));

    // Held elsewhere: freeing it here would show as a double free.
    auto stranger = std::make_unique<typename TestFixture::Rec>();
    // A record not stored here and null are both refused with false, and the count stays at 3.
    EXPECT_FALSE(this->mgr.DeleteRecord(stranger.get()));
    EXPECT_FALSE(this->mgr.DeleteRecord(nullptr));
    EXPECT_EQ(this->mgr.GetRecordCount(), 3u);
}

TEST(ContactCollection, CopiesTheWholeContactWithItsNote) {
    CommAddrMgr mgr;
    SFAddrRec contact;
    contact.SetFirstName("Ada");
    contact.SetDescription("a note");
    contact.SetCustomValue(9, "z");
    CommAddrRec rec;
    rec.NativeData = &contact;
    CommAddrRec* stored = mgr.AddRecord(&rec);
    ASSERT_NE(stored, nullptr);
    // Only the caller's record loses its link; the stored copy still points at contact, so its
    // accessors read the contact's fields while this record, now unlinked, reads an empty note.
    rec.NativeData = nullptr;
    EXPECT_EQ(rec.Note(), "");
    EXPECT_EQ(stored->FirstName(), "Ada");
    EXPECT_EQ(stored->Note(), "a note");
    EXPECT_EQ(stored->Custom(9), "z");
}

} // namespace
