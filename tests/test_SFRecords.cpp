/*
 * Tests for the record readers and writers. Each test builds the expected file bytes with Bytes,
 * writes them to a temporary file, and reads one record through ReadSFRecord on a CxFile. It then
 * checks the members, and often writes the record back with WriteSFRecord to compare bytes. The
 * tests cover contact, event, task and note records, and texts cut to the capacity of their
 * member, including cuts that fall inside a multi-byte character. They also cover files that end
 * inside a record and files that were never opened.
 */
#include "SFRecords.h"

#include "CxFile.h"
#include "RecordBytes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using testsupport::Bytes;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Reads one record of type R from the given bytes; ok tells whether the
// reader accepted the record as whole.
template <class R> R ReadOne(const std::string& bytes, bool& ok) {
    // Each call gets its own temporary directory, so a read never sees the file of an earlier
    // call.
    TempDir dir;
    WriteFileBytes(dir.Path("rec.dat"), bytes);
    CxFile file;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(file.Open(dir.Path("rec.dat").c_str(), "rb"));
    R rec;
    // The record is returned even when ok is false, so tests can check what was filled in before
    // the file ran out.
    ok = ReadSFRecord(file, rec);
    return rec;
}

template <class R> std::string WriteOne(const R& rec) {
    TempDir dir;
    CxFile file;
    EXPECT_TRUE(file.Open(dir.Path("rec.dat").c_str(), "wb"));
    // The file is closed before HasFailed is checked and before the bytes are read back by path.
    EXPECT_TRUE(WriteSFRecord(file, rec));
    file.Close();
    EXPECT_FALSE(file.HasFailed());
    return ReadFileBytes(dir.Path("rec.dat"));
}

// A contact whose every text holds its own member name, so that a value read
// into the wrong member shows. The values follow the file order of a contact.
struct ContactFixture {
    Bytes bytes;
    ContactFixture() {
        auto t = [&](const char* name) { bytes.Text(name); };
        // These three integers are read as ChangeAction, HelperData and ObjectKind, in that order.
        bytes.Int(1).Int(2).Int(3);
        t("Id");
        t("AccountId");
        t("AssistantName");
        t("AssistantPhone");
        // Each date gets a distinct value (5.5 here, 17, 18 and 19 below), so any two dates that
        // are swapped show up.
        bytes.Date(5.5);
        t("Department");
        t("Description");
        bytes.Flag(true);
        t("Email");
        t("Fax");
        t("FirstName");
        // EmailOptOut false, then FaxOptOut true; the HasPhone text then sits between this pair of
        // flags and the next.
        bytes.Flag(false).Flag(true);
        t("HasPhone");
        // IsDeleted true, then IsPersonAccount false.
        bytes.Flag(true).Flag(false);
        bytes.Date(17.0).Date(18.0).Date(19.0);
        for (const char* name :
             {"LastName", "LeadSource", "MailingCity", "MailingCountry", "MailingPostalCode",
              "MailingState", "MailingStreet", "MobilePhone", "Name", "OtherCity", "OtherCountry",
              "OtherPhone", "OtherPostalCode", "OtherState", "OtherStreet", "OwnerId", "Phone",
              "Salutation", "Title"})
            t(name);
        // AnnualRevenue is stored with the date encoding, so it is expected back as 39.25.
        bytes.Date(39.25);
        t("Industry");
        // NumberOfEmployees, the only integer after the three leading ones.
        bytes.Int(41);
        for (const char* name :
             {"Rating", "BillingStreet", "BillingCity", "BillingState", "BillingPostalCode",
              "BillingCountry", "ShippingStreet", "ShippingCity", "ShippingState",
              "ShippingPostalCode", "ShippingCountry"})
            t(name);
        // CV1 to CV10 are expected back as CustomValue(0) to CustomValue(9); CL1 to CL10 below
        // match CustomLabel(0) to CustomLabel(9).
        for (int i = 1; i <= 10; ++i)
            t(("CV" + std::to_string(i)).c_str());
        for (int i = 1; i <= 10; ++i)
            t(("CL" + std::to_string(i)).c_str());
        // CreationTime and LastModificationTime close the contact.
        bytes.Date(40000.5).Date(41000.75);
    }
};

TEST(ContactRecord, EveryMemberIsReadFromItsPlaceInTheFile) {
    ContactFixture fx;
    bool ok = false;
    SFAddrRec r = ReadOne<SFAddrRec>(fx.bytes.Str(), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(r.ChangeAction, 1);
    EXPECT_EQ(r.HelperData, 2);
    EXPECT_EQ(r.ObjectKind, 3);
    EXPECT_EQ(r.BirthDate, 5.5);
    EXPECT_TRUE(r.DoNotCall);
    EXPECT_FALSE(r.EmailOptOut);
    EXPECT_TRUE(r.FaxOptOut);
    EXPECT_TRUE(r.IsDeleted);
    EXPECT_FALSE(r.IsPersonAccount);
    EXPECT_EQ(r.LastActivityDate, 17.0);
    EXPECT_EQ(r.LastStayInTouchRequestDate, 18.0);
    EXPECT_EQ(r.LastStayInTouchUpdateDate, 19.0);
    EXPECT_EQ(r.AnnualRevenue, 39.25);
    EXPECT_EQ(r.NumberOfEmployees, 41);
    EXPECT_EQ(r.CreationTime, 40000.5);
    EXPECT_EQ(r.LastModificationTime, 41000.75);
    EXPECT_STREQ(r.Description(), "Description");

    // Pairs of expected text and member read; only the first and last custom value and label are
    // checked.
    const std::vector<std::pair<const char*, const char*>> texts = {
        {"Id", r.Id()},
        {"AccountId", r.AccountId()},
        {"AssistantName", r.AssistantName()},
        {"AssistantPhone", r.AssistantPhone()},
        {"Department", r.Department()},
        {"Email", r.Email()},
        {"Fax", r.Fax()},
        {"FirstName", r.FirstName()},
        {"HasPhone", r.HasPhone()},
        {"LastName", r.LastName()},
        {"LeadSource", r.LeadSource()},
        {"MailingCity", r.MailingCity()},
        {"MailingCountry", r.MailingCountry()},
        {"MailingPostalCode", r.MailingPostalCode()},
        {"MailingState", r.MailingState()},
        {"MailingStreet", r.MailingStreet()},
        {"MobilePhone", r.MobilePhone()},
        {"Name", r.Name()},
        {"OtherCity", r.OtherCity()},
        {"OtherCountry", r.OtherCountry()},
        {"OtherPhone", r.OtherPhone()},
        {"OtherPostalCode", r.OtherPostalCode()},
        {"OtherState", r.OtherState()},
        {"OtherStreet", r.OtherStreet()},
        {"OwnerId", r.OwnerId()},
        {"Phone", r.Phone()},
        {"Salutation", r.Salutation()},
        {"Title", r.Title()},
        {"Industry", r.Industry()},
        {"Rating", r.Rating()},
        {"BillingStreet", r.BillingStreet()},
        {"BillingCity", r.BillingCity()},
        {"BillingState", r.BillingState()},
        {"BillingPostalCode", r.BillingPostalCode()},
        {"BillingCountry", r.BillingCountry()},
        {"ShippingStreet", r.ShippingStreet()},
        {"ShippingCity", r.ShippingCity()},
        {"ShippingState", r.ShippingState()},
        {"ShippingPostalCode", r.ShippingPostalCode()},
        {"ShippingCountry", r.ShippingCountry()},
        {"CV1", r.CustomValue(0)},
        {"CV10", r.CustomValue(9)},
        {"CL1", r.CustomLabel(0)},
        {"CL10", r.CustomLabel(9)},
    };
    for (const auto& [expected, actual] : texts)
        EXPECT_STREQ(actual, expected);
    // Entry, Flags and WalkEntry are not in the file, so after the read they are null and zero.
    EXPECT_EQ(r.Entry, nullptr);
    EXPECT_EQ(r.Flags, 0u);
    EXPECT_EQ(r.WalkEntry, nullptr);
}

TEST(ContactRecord, WritingWhatWasReadReproducesTheBytes) {
    ContactFixture fx;
    bool ok = false;
    SFAddrRec r = ReadOne<SFAddrRec>(fx.bytes.Str(), ok);
    ASSERT_TRUE(ok);
    // Equal bytes show that the writer uses the same field order and encoding as the reader.
    EXPECT_EQ(WriteOne(r), fx.bytes.Str());
}

// An event with the eight flags set to a pattern; the fifth slot carries junk in
// its trailing bytes, which must neither set nor disturb anything else.
Bytes EventBytes(bool junkSlot) {
    Bytes b;
    // Two integers and two texts, then three dates and a text.
    b.Int(0).Int(7).Text("00U000000000001").Text("001000000000002");
    b.Date(41000.0).Date(41000.5).Text("notes").Int(90).Date(41000.6);
    // AllDayEvent, IsChild, IsDeleted and IsGroupEvent: true, false, true, true.
    b.Flag(true).Flag(false).Flag(true).Flag(true);
    // IsPrivate's slot holds 1 followed by nonzero trailing bytes; it must read as true.
    if (junkSlot)
        b.Slot(1, 0xFF, 0xEE, 0xDD);
    else
        b.Flag(true);
    // IsRecurrence and IsReminderSet false, IsVisibleInSelfService true.
    b.Flag(false).Flag(false).Flag(true);
    // Location, OwnerId and an empty RecurrenceActivityId come right after the eight flag slots.
    b.Text("Room 4").Text("005OWNER").Text("");
    b.Int(11).Int(12).Date(41100.0).Int(13).Int(14).Int(15).Date(41001.0);
    // RecurrenceType 16 follows the "GMT" text; ShowAs and Subject follow a date.
    b.Text("GMT").Int(16).Date(40999.0).Text("Busy").Text("Meeting");
    // StartTime, then two dates, the last being LastModificationTime.
    b.Date(41000.25).Date(40000.0).Date(40001.0);
    return b;
}

TEST(EventRecord, FlagsFollowEachOtherAndLocationIsReadAfterThem) {
    bool ok = false;
    SFDateRec r = ReadOne<SFDateRec>(EventBytes(true).Str(), ok);
    ASSERT_TRUE(ok);
    const bool flags[8] = {
        r.AllDayEvent, r.IsChild,      r.IsDeleted,     r.IsGroupEvent,
        r.IsPrivate,   r.IsRecurrence, r.IsReminderSet, r.IsVisibleInSelfService};
    // Index 4 is true because of the junk slot, and its neighbours keep their values.
    const bool expected[8] = {true, false, true, true, true, false, false, true};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(flags[i], expected[i]) << "flag " << i;
    EXPECT_STREQ(r.Location, "Room 4");
    EXPECT_STREQ(r.OwnerId, "005OWNER");
    EXPECT_STREQ(r.RecurrenceActivityId, "");
    EXPECT_EQ(r.RecurrenceDayOfMonth, 11);
    EXPECT_EQ(r.RecurrenceType, 16);
    EXPECT_STREQ(r.ShowAs, "Busy");
    EXPECT_STREQ(r.Subject, "Meeting");
    EXPECT_EQ(r.StartTime, 41000.25);
    EXPECT_EQ(r.LastModificationTime, 40001.0);
}

TEST(EventRecord, RewrittenFlagSlotsCarryZeroTrailingBytes) {
    bool ok = false;
    SFDateRec r = ReadOne<SFDateRec>(EventBytes(true).Str(), ok);
    ASSERT_TRUE(ok);
    // Compared against the bytes without junk: on writing, each flag slot gets zero trailing
    // bytes, so the junk is not kept.
    EXPECT_EQ(WriteOne(r), EventBytes(false).Str());
}

TEST(TaskRecord, ReadsAndWritesInFileOrder) {
    Bytes b;
    // CallDuration is the integer 30, after DueDate and a text.
    b.Int(5).Int(6).Text("00T1").Text("0011").Date(41000.0).Text("disp").Int(30);
    // After the object, CallType and Description texts come Flag1 to Flag4.
    b.Text("obj").Text("Call").Text("desc").Flag(true).Flag(false).Flag(false).Flag(true);
    b.Text("005O").Text("High").Date(41002.0).Text("Open").Text("Subj").Text("what").Text("who");
    b.Date(40000.0).Date(40001.0);
    bool ok = false;
    SFTaskRec r = ReadOne<SFTaskRec>(b.Str(), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(r.CallDuration, 30);
    EXPECT_STREQ(r.CallType, "Call");
    EXPECT_STREQ(r.Description.c_str(), "desc");
    EXPECT_TRUE(r.Flag1);
    EXPECT_TRUE(r.Flag4);
    EXPECT_STREQ(r.Priority, "High");
    EXPECT_STREQ(r.TaskStatus, "Open");
    EXPECT_STREQ(r.WhoId, "who");
    EXPECT_EQ(r.LastModificationTime, 40001.0);
    // The whole record, written back, must equal the input bytes.
    EXPECT_EQ(WriteOne(r), b.Str());
}

TEST(NoteRecord, IsItsTwoIntegers) {
    SFNoteRec n;
    n.ChangeAction = 3;
    n.HelperData = -2;
    n.Flags = mkDelete;
    // Flags set to mkDelete does not reach the file: only the two integers are written.
    EXPECT_EQ(WriteOne(n), Bytes().Int(3).Int(-2).Str());
    bool ok = false;
    // The per-record reader passes a deletion mark through: the helper relies on it.
    SFNoteRec back = ReadOne<SFNoteRec>(Bytes().Int(3).Int(-2).Str(), ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(back.ChangeAction, 3);
    EXPECT_EQ(back.HelperData, -2);
    // The read leaves Flags at 0 even though the writer was given a mark.
    EXPECT_EQ(back.Flags, 0u);
}

// Texts of a task: Id (capacity 32) is followed by AccountId, Description
// (capacity 8192) by the four flags and OwnerId.
struct TextCase {
    const char* what;
    int32_t storedLength; // negative: a lying length field; else the length of stored
    std::string stored;
    std::string expected;

    int32_t Length() const {
        // For example, "one over" stores 32 bytes under length 32, while "negative length" writes
        // -5 with no text bytes.
        return storedLength < 0 ? storedLength : static_cast<int32_t>(stored.size());
    }
};

std::string Repeat(char c, size_t n) {
    return std::string(n, c);
}

TEST(RecordTexts, StoredTextsAreKeptWithinTheMemberAndTheNextMemberReadsRight) {
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    // Id holds 31 bytes plus a terminator. For 300 bytes the first 31 are kept and the other 269
    // must still be skipped, as the AccountId check shows. For 30 'd' plus the three-byte
    // character (33 bytes), keeping 31 would split the character, so only the 30 'd' are kept. In
    // the last case the character ends exactly at byte 31, and "zz" is dropped.
    const std::vector<TextCase> cases = {
        {"empty text", 0, "", ""},
        {"negative length", -5, "", ""},
        {"exactly capacity - 1", 31, Repeat('a', 31), Repeat('a', 31)},
        {"one over", 32, Repeat('b', 32), Repeat('b', 31)},
        {"far over", 300, Repeat('c', 300), Repeat('c', 31)},
        {"cut inside a character", 33, Repeat('d', 30) + euro, Repeat('d', 30)},
        {"character ends at the cut", 34, Repeat('e', 28) + euro + "zz", Repeat('e', 28) + euro},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b;
        // Id, then "NEXT" as AccountId, then DueDate 1.5.
        b.Int(0).Int(0).TextAs(c.Length(), c.stored).Text("NEXT").Date(1.5);
        bool ok = false;
        SFTaskRec r = ReadOne<SFTaskRec>(b.Str(), ok);
        // The file ends after DueDate: the record as a whole is short.
        EXPECT_FALSE(ok);
        EXPECT_EQ(std::string(r.Id), c.expected);
        EXPECT_STREQ(r.AccountId, "NEXT");
        EXPECT_EQ(r.DueDate, 1.5);
    }
}

TEST(RecordTexts, LongDescriptionsAreKeptWithinTheirCapacity) {
    const std::string euro = "\xE2\x82\xAC";
    // For 8189 'c' plus the three-byte character (8192 bytes), keeping 8191 would split the
    // character, so the character is dropped whole.
    const std::vector<TextCase> cases = {
        {"empty", 0, "", ""},
        {"negative length", -1, "", ""},
        {"exactly capacity - 1", 8191, Repeat('a', 8191), Repeat('a', 8191)},
        {"over", 9000, Repeat('b', 9000), Repeat('b', 8191)},
        {"cut inside a character", 8192, Repeat('c', 8189) + euro, Repeat('c', 8189)},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b;
        // Everything before Description, with empty texts and zeros: the integers, Id, AccountId,
        // DueDate, a text, CallDuration, and two more texts.
        b.Int(0).Int(0).Text("").Text("").Date(0).Text("").Int(0).Text("").Text("");
        b.TextAs(c.Length(), c.stored).Flag(true).Flag(true).Flag(false).Flag(true);
        b.Text("OWNER");
        bool ok = false;
        // ok is not checked, because the file ends after OwnerId.
        SFTaskRec r = ReadOne<SFTaskRec>(b.Str(), ok);
        EXPECT_EQ(std::string(r.Description.c_str()), c.expected);
        // The size must match as well, so no bytes past the cut are kept.
        EXPECT_EQ(r.Description.size(), c.expected.size());
        EXPECT_TRUE(r.Flag1 && r.Flag2 && !r.Flag3 && r.Flag4);
        EXPECT_STREQ(r.OwnerId, "OWNER");
    }
}

TEST(RecordTexts, ContactDescriptionKeeps32767Bytes) {
    SFAddrRec r;
    // Of 40000 bytes, at most 32767 are kept.
    r.SetDescription(Repeat('x', 40000).c_str());
    EXPECT_EQ(std::strlen(r.Description()), 32767u);
    // Written and read back unchanged.
    std::string bytes = WriteOne(r);
    bool ok = false;
    SFAddrRec back = ReadOne<SFAddrRec>(bytes, ok);
    ASSERT_TRUE(ok);
    EXPECT_STREQ(back.Description(), r.Description());
}

TEST(RecordTexts, ACharArrayWithoutTerminatorIsWrittenWithinTheArray) {
    SFTaskRec r;
    // Every byte of Id is 'q', so the writer cannot look for a terminator inside the array.
    std::memset(r.Id, 'q', sizeof(r.Id)); // no terminator
    std::string bytes = WriteOne(r);
    Bytes expected;
    // Exactly 32 bytes are expected, taken from the array and nothing beyond it.
    expected.Int(0).Int(0).Text(Repeat('q', 32));
    EXPECT_EQ(bytes.substr(0, expected.Size()), expected.Str());
}

TEST(RecordTexts, AnEmptyTextIsWrittenAsLengthZeroAlone) {
    SFTaskRec r;
    CopyText(r.AccountId, "A");
    std::string bytes = WriteOne(r);
    // Three zero integers (the last being the empty Id's length field alone) and "A" with its
    // length make the first 17 bytes.
    EXPECT_EQ(bytes.substr(0, 17), Bytes().Int(0).Int(0).Int(0).Text("A").Str());
}

TEST(RecordFile, ReadersReportAFileThatEndsInsideTheRecord) {
    Bytes b;
    // The length field claims 10 bytes but only 5 follow.
    b.Int(0).Int(0).Text("00T1").TextAs(10, "short");
    bool ok = true;
    SFTaskRec r = ReadOne<SFTaskRec>(b.Str(), ok);
    EXPECT_FALSE(ok);
    EXPECT_STREQ(r.Id, "00T1");
    // The read stops before DueDate, which keeps its initial 0.0 while Id is already filled.
    EXPECT_EQ(r.DueDate, 0.0);

    ok = true;
    // A note needs two integers; one alone fails.
    ReadOne<SFNoteRec>(Bytes().Int(1).Str(), ok);
    EXPECT_FALSE(ok);
}

TEST(RecordFile, ClosedFileIsRefused) {
    // The file is never opened, so both the read and the write are refused.
    CxFile file;
    SFNoteRec n;
    EXPECT_FALSE(ReadNoteRecord(file, n));
    EXPECT_FALSE(WriteNoteRecord(file, n));
}

} // namespace
