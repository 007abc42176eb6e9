// The CRM records of the four kinds as the helper programs deliver them in the
// data files, and the reading and writing of one record.
//
// A data file is an unsigned 32-bit record count followed by that many records
// back to back, each its members from ChangeAction to LastModificationTime in
// member order: int32 as 4 bytes, dates and numbers as 8-byte doubles, flags as
// a 4-byte slot (value byte, three zero bytes), texts as an int32 length and the
// bytes without terminator. Entry, Flags, KeptRecord and WalkEntry live in
// memory only.
//
// Records are value types: a default-constructed record is all zero (empty
// texts), a copy copies every member, the in-memory ones included.
#pragma once

#include "CommRecords.h"
#include "CxBoundedText.h"
#include "CxTextBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class CxFile;

// Bits of a record's in-memory Flags, kept by duplicate matching and review.
// mkIndirect: a duplicate that does not itself equal its KeptRecord; it was
// reached only through records with empty compared texts. mkSimilar: listed by
// the similar-records matching; mkUnsure: ... with a score below sure.
enum : uint32_t { mkDuplicate = 1, mkDelete = 2, mkIndirect = 4, mkSimilar = 8, mkUnsure = 16 };

// ChangeAction value that tells the helper to delete the record at the next submit.
constexpr int32_t kChangeActionDelete = 3;

// The texts of a contact in file order, each with its capacity (terminator
// included), but for Description; CustomValue and CustomLabel follow as ten
// texts each, and Description (32768) comes last.
#define TESSMARK_ADDR_TEXTS(X)                                                                     \
    X(Id, 21)                                                                                      \
    X(AccountId, 21)                                                                               \
    X(AssistantName, 32)                                                                           \
    X(AssistantPhone, 32)                                                                          \
    X(Department, 32)                                                                              \
    X(Email, 64)                                                                                   \
    X(Fax, 32)                                                                                     \
    X(FirstName, 32)                                                                               \
    X(HasPhone, 32)                                                                                \
    X(LastName, 32)                                                                                \
    X(LeadSource, 32)                                                                              \
    X(MailingCity, 32)                                                                             \
    X(MailingCountry, 32)                                                                          \
    X(MailingPostalCode, 32)                                                                       \
    X(MailingState, 32)                                                                            \
    X(MailingStreet, 256)                                                                          \
    X(MobilePhone, 32)                                                                             \
    X(Name, 64)                                                                                    \
    X(OtherCity, 32)                                                                               \
    X(OtherCountry, 32)                                                                            \
    X(OtherPhone, 32)                                                                              \
    X(OtherPostalCode, 32)                                                                         \
    X(OtherState, 32)                                                                              \
    X(OtherStreet, 256)                                                                            \
    X(OwnerId, 21)                                                                                 \
    X(Phone, 32)                                                                                   \
    X(Salutation, 32)                                                                              \
    X(Title, 32)                                                                                   \
    X(Industry, 32)                                                                                \
    X(Rating, 32)                                                                                  \
    X(BillingStreet, 256)                                                                          \
    X(BillingCity, 32)                                                                             \
    X(BillingState, 32)                                                                            \
    X(BillingPostalCode, 32)                                                                       \
    X(BillingCountry, 32)                                                                          \
    X(ShippingStreet, 256)                                                                         \
    X(ShippingCity, 32)                                                                            \
    X(ShippingState, 32)                                                                           \
    X(ShippingPostalCode, 32)                                                                      \
    X(ShippingCountry, 32)

// A contact's text slots: the named texts, then CustomValue 0 to 9,
// CustomLabel 0 to 9 and Description. The long Description is the last slot,
// so that the starts of the others usually fit a byte (CxTextBlock).
enum class AddrText : unsigned {
#define TESSMARK_ADDR_SLOT(name, capacity) name,
    TESSMARK_ADDR_TEXTS(TESSMARK_ADDR_SLOT)
#undef TESSMARK_ADDR_SLOT
        CustomValue,
    CustomLabel = CustomValue + 10,
    Description = CustomLabel + 10,
    Count,
};

constexpr unsigned kAddrTextCount = static_cast<unsigned>(AddrText::Count);
constexpr unsigned kAddrCustomCount = 10;

// The capacity of each slot, terminator included.
constexpr uint16_t kAddrTextCapacity[kAddrTextCount] = {
#define TESSMARK_ADDR_CAPACITY(name, capacity) capacity,
    TESSMARK_ADDR_TEXTS(TESSMARK_ADDR_CAPACITY)
#undef TESSMARK_ADDR_CAPACITY
    // CustomValue, CustomLabel, Description
    64,
    64,
    64,
    64,
    64,
    64,
    64,
    64,
    64,
    64, //
    64,
    64,
    64,
    64,
    64,
    64,
    64,
    64,
    64,
    64, //
    32768,
};

// The members of a contact other than its texts, as the data files hold them.
struct SFAddrValues {
    int32_t ChangeAction = 0;
    int32_t HelperData = 0;
    int32_t ObjectKind = 0;
    int32_t NumberOfEmployees = 0;
    double BirthDate = 0;
    double LastActivityDate = 0;
    double LastStayInTouchRequestDate = 0;
    double LastStayInTouchUpdateDate = 0;
    double AnnualRevenue = 0;
    double CreationTime = 0;
    double LastModificationTime = 0;
    bool DoNotCall = false;
    bool EmailOptOut = false;
    bool FaxOptOut = false;
    bool IsDeleted = false;
    bool IsPersonAccount = false;
};

// A contact. Its texts live in one block (CxTextBlock): each is read with the
// member's name (rec.Email()) and set with Set and the name (rec.SetEmail),
// which cuts it to the member's capacity at a character boundary, or by slot
// (Text, SetText). A text read stays valid until the record's texts change.
struct SFAddrRec : SFAddrValues {
    uint32_t Flags = 0;
    CommAddrRec* Entry = nullptr;
    // Of a duplicate: the record that stays in its stead (set by matching).
    SFAddrRec* KeptRecord = nullptr;
    CommAddrRec* WalkEntry = nullptr;

    const char* Text(AddrText slot) const { return m_Texts.Get(static_cast<unsigned>(slot)); }
    // A null text empties the member.
    void SetText(AddrText slot, const char* text) {
        SetText(slot, text, text ? std::strlen(text) : 0);
    }
    // At most len bytes of text, up to its first zero byte.
    void SetText(AddrText slot, const char* text, size_t len) {
        const auto at = static_cast<unsigned>(slot);
        m_Texts.Set(kAddrTextCount, at, text, len, kAddrTextCapacity[at]);
    }
    static constexpr size_t Capacity(AddrText slot) {
        return kAddrTextCapacity[static_cast<unsigned>(slot)];
    }

#define TESSMARK_ADDR_ACCESS(name, capacity)                                                       \
    const char* name() const {                                                                     \
        return Text(AddrText::name);                                                               \
    }                                                                                              \
    void Set##name(const char* text) {                                                             \
        SetText(AddrText::name, text);                                                             \
    }
    TESSMARK_ADDR_TEXTS(TESSMARK_ADDR_ACCESS)
    TESSMARK_ADDR_ACCESS(Description, 32768)
#undef TESSMARK_ADDR_ACCESS

    // The custom values and their labels, i from 0 to 9 (any other is empty
    // and cannot be set).
    const char* CustomValue(size_t i) const {
        return i < kAddrCustomCount ? Text(CustomSlot(AddrText::CustomValue, i)) : "";
    }
    const char* CustomLabel(size_t i) const {
        return i < kAddrCustomCount ? Text(CustomSlot(AddrText::CustomLabel, i)) : "";
    }
    void SetCustomValue(size_t i, const char* text) {
        if (i < kAddrCustomCount)
            SetText(CustomSlot(AddrText::CustomValue, i), text);
    }
    void SetCustomLabel(size_t i, const char* text) {
        if (i < kAddrCustomCount)
            SetText(CustomSlot(AddrText::CustomLabel, i), text);
    }

    // The block of the texts, for the data file reader (which packs them into
    // its arena) and for measuring.
    CxTextBlock& Texts() {
        return m_Texts;
    }
    const CxTextBlock& Texts() const {
        return m_Texts;
    }

private:
    static AddrText CustomSlot(AddrText first, size_t i) {
        return static_cast<AddrText>(static_cast<unsigned>(first) + i);
    }

    CxTextBlock m_Texts;
};

// A contact whose texts are views of text kept elsewhere, cut as SFAddrRec
// cuts them, which writes the same data file bytes as the SFAddrRec the same
// setters fill: for a load that writes a record while its texts are at hand,
// without copying them into a record first. A text set must stay where it is
// until the bytes are written.
struct SFAddrView : SFAddrValues {
    std::string_view Text(AddrText slot) const { return m_texts[static_cast<unsigned>(slot)]; }
    // A null text empties the member.
    void SetText(AddrText slot, const char* text);

#define TESSMARK_ADDR_VIEW(name, capacity)                                                         \
    void Set##name(const char* text) {                                                             \
        SetText(AddrText::name, text);                                                             \
    }
    TESSMARK_ADDR_TEXTS(TESSMARK_ADDR_VIEW)
    TESSMARK_ADDR_VIEW(Description, 32768)
#undef TESSMARK_ADDR_VIEW
    void SetCustomValue(size_t i, const char* text) {
        if (i < kAddrCustomCount)
            SetText(static_cast<AddrText>(static_cast<unsigned>(AddrText::CustomValue) + i), text);
    }
    void SetCustomLabel(size_t i, const char* text) {
        if (i < kAddrCustomCount)
            SetText(static_cast<AddrText>(static_cast<unsigned>(AddrText::CustomLabel) + i), text);
    }

private:
    std::string_view m_texts[kAddrTextCount];
};

// Every text at its capacity, with the block's offsets, fits one block.
constexpr size_t AddrTextsMaxBlock() {
    size_t size = 9 + 2 * kAddrTextCount;
    for (uint16_t capacity : kAddrTextCapacity)
        size += capacity;
    return size;
}
static_assert(AddrTextsMaxBlock() + 2 * kAddrTextCount + 1 <= CxTextBlock::kMaxBlock);
static_assert(kAddrTextCount <= CxTextBlock::kMaxSlots);

struct SFDateRec {
    int32_t ChangeAction = 0;
    int32_t HelperData = 0;
    char Id[21] = {};
    char AccountId[21] = {};
    double ActivityDate = 0;
    double ActivityDateTime = 0;
    CxBoundedText<32768> Description;
    int32_t DurationInMinutes = 0;
    double EndTime = 0;
    bool AllDayEvent = false;
    bool IsChild = false;
    bool IsDeleted = false;
    bool IsGroupEvent = false;
    bool IsPrivate = false;
    bool IsRecurrence = false;
    bool IsReminderSet = false;
    bool IsVisibleInSelfService = false;
    char Location[256] = {};
    char OwnerId[21] = {};
    char RecurrenceActivityId[21] = {};
    int32_t RecurrenceDayOfMonth = 0;
    int32_t RecurrenceDayOfWeekMask = 0;
    double RecurrenceEndDate = 0;
    int32_t RecurrenceInstance = 0;
    int32_t RecurrenceInterval = 0;
    int32_t RecurrenceMonthOfYear = 0;
    double RecurrenceStartTime = 0;
    char RecurrenceTimeZone[16] = {};
    int32_t RecurrenceType = 0;
    double ReminderTime = 0;
    char ShowAs[16] = {};
    char Subject[256] = {};
    double StartTime = 0;
    double CreationTime = 0;
    double LastModificationTime = 0;

    CommDateRec* Entry = nullptr;
    uint32_t Flags = 0;
    // Of a duplicate: the record that stays in its stead (set by matching).
    SFDateRec* KeptRecord = nullptr;
    CommDateRec* WalkEntry = nullptr;
};

struct SFTaskRec {
    int32_t ChangeAction = 0;
    int32_t HelperData = 0;
    char Id[32] = {};
    char AccountId[32] = {};
    double DueDate = 0;
    char CallDisposition[256] = {};
    int32_t CallDuration = 0;
    char CallObject[256] = {};
    char CallType[32] = {};
    CxBoundedText<8192> Description;
    bool Flag1 = false;
    bool Flag2 = false;
    bool Flag3 = false;
    bool Flag4 = false;
    char OwnerId[32] = {};
    char Priority[32] = {};
    double ReminderTime = 0;
    char TaskStatus[32] = {};
    char Subject[256] = {};
    char WhatId[32] = {};
    char WhoId[32] = {};
    double CreationTime = 0;
    double LastModificationTime = 0;

    CommTaskRec* Entry = nullptr;
    uint32_t Flags = 0;
    // Of a duplicate: the record that stays in its stead (set by matching).
    SFTaskRec* KeptRecord = nullptr;
    CommTaskRec* WalkEntry = nullptr;
};

struct SFNoteRec {
    int32_t ChangeAction = 0;
    int32_t HelperData = 0;

    CommNoteRec* Entry = nullptr;
    uint32_t Flags = 0;
    // Of a duplicate: the record that stays in its stead (set by matching).
    SFNoteRec* KeptRecord = nullptr;
    CommNoteRec* WalkEntry = nullptr;
};

// The Salesforce id of a record of a kind that has one.
inline std::string SFRecordId(const SFAddrRec& rec) {
    return rec.Id();
}
inline std::string SFRecordId(const SFDateRec& rec) {
    return std::string(rec.Id, strnlen(rec.Id, sizeof(rec.Id)));
}
inline std::string SFRecordId(const SFTaskRec& rec) {
    return std::string(rec.Id, strnlen(rec.Id, sizeof(rec.Id)));
}

// One record from / to the current position of an open data file, in file
// order. Reading fills a default-constructed record (a stored text longer than
// its member keeps what fits, cut at a character boundary, and the rest is
// skipped; a stored length of 0 or less gives an empty text). Both return true
// only when the file is open and every byte of the record, and of everything
// done with the file since it was opened, could be read or written: a false
// read means the file ended inside the record. ChangeAction is passed through
// as stored.
// A contact's texts go into arena when one is given (it must outlive the
// record's texts), else into a block of the record's own.
bool ReadAddrRecord(CxFile& file, SFAddrRec& rec, CxTextArena* arena = nullptr);
bool WriteAddrRecord(CxFile& file, const SFAddrRec& rec);
bool ReadDateRecord(CxFile& file, SFDateRec& rec);
bool WriteDateRecord(CxFile& file, const SFDateRec& rec);
bool ReadTaskRecord(CxFile& file, SFTaskRec& rec);
bool WriteTaskRecord(CxFile& file, const SFTaskRec& rec);
bool ReadNoteRecord(CxFile& file, SFNoteRec& rec);
bool WriteNoteRecord(CxFile& file, const SFNoteRec& rec);

// The same, chosen by the record's type, for code shared by the kinds.
// Only a contact's texts go into the arena.
inline bool ReadSFRecord(CxFile& file, SFAddrRec& rec, CxTextArena* arena = nullptr) {
    return ReadAddrRecord(file, rec, arena);
}
inline bool ReadSFRecord(CxFile& file, SFDateRec& rec, CxTextArena* = nullptr) {
    return ReadDateRecord(file, rec);
}
inline bool ReadSFRecord(CxFile& file, SFTaskRec& rec, CxTextArena* = nullptr) {
    return ReadTaskRecord(file, rec);
}
inline bool ReadSFRecord(CxFile& file, SFNoteRec& rec, CxTextArena* = nullptr) {
    return ReadNoteRecord(file, rec);
}
inline bool WriteSFRecord(CxFile& file, const SFAddrRec& rec) {
    return WriteAddrRecord(file, rec);
}
inline bool WriteSFRecord(CxFile& file, const SFDateRec& rec) {
    return WriteDateRecord(file, rec);
}
inline bool WriteSFRecord(CxFile& file, const SFTaskRec& rec) {
    return WriteTaskRecord(file, rec);
}
inline bool WriteSFRecord(CxFile& file, const SFNoteRec& rec) {
    return WriteNoteRecord(file, rec);
}

// Passes over one record of the file without keeping it; false when the file
// ends inside it. For SFAddrRec, SFDateRec, SFTaskRec and SFNoteRec.
template <class Rec> bool SkipSFRecord(CxFile& file);

// Appends the bytes of a record, as WriteSFRecord writes them, to out.
void AppendSFRecord(std::string& out, const SFAddrRec& rec);
void AppendSFRecord(std::string& out, const SFAddrView& rec);
void AppendSFRecord(std::string& out, const SFDateRec& rec);
void AppendSFRecord(std::string& out, const SFTaskRec& rec);
void AppendSFRecord(std::string& out, const SFNoteRec& rec);

// The record count at the start of a data file; false when the file ends inside it.
bool ReadRecordCount(CxFile& file, uint32_t& count);
bool WriteRecordCount(CxFile& file, uint32_t count);
