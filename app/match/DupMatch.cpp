/*
 * Defines the record walk, equality and preference for the four kinds, the scan whose results the
 * engine reproduces, and the entry points that choose between similar matching and the engine. The
 * walk goes through each kind's collection and stores on each record the entry it was reached by,
 * so that GroupDups can put the cursor back on a seed. ScanDups clears the run flags and the list,
 * then lets every unmarked record seed a group that compares the survivor of the moment with each
 * later record; each group's first markings get the group's survivor as their kept record, and
 * SettleKeptRecords finishes them after the last group. DupCertainty later checks a marked record
 * against its kept record with empty texts taking part.
 */
#include "match/DupMatch.h"

#include "Apputil.h"
#include "CrmData.h"
#include "CxDebugUtil.h"
#include "CxText.h"
#include "match/DupEngine.h"
#include "match/DupKept.h"
#include "match/DupKind.h"
#include "match/DupSimilar.h"

#include <new>

namespace {

// Counts every call of the four IsSame functions; GetRecordComparisons reads it and
// ResetRecordComparisons sets it back to 0.
uint64_t g_nRecordComparisons = 0;

// The case mapping of the "C" locale, independent of the process's locale: only
// a to z fold, so the bytes of a multi-byte character never change.
inline unsigned char FoldByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Null counts as empty. With compareEmpty off, an empty text on either side matches anything, so
// "" against "Smith" gives 0. Otherwise "abc" against "ABD" folds to ABC and ABD and gives -1 at
// the third byte.
int CompareFieldAs(const char* a, const char* b, bool compareEmpty) {
    if (!a)
        a = "";
    if (!b)
        b = "";
    if (!compareEmpty && (a[0] == '\0' || b[0] == '\0'))
        return 0;
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(b);
    const bool fold = !AppSettings.CaseSensitive;
    // A terminator on one side but not the other is a difference, so the loop stops before reading
    // past the end of either text.
    for (;; ++pa, ++pb) {
        unsigned char ca = fold ? FoldByte(*pa) : *pa;
        unsigned char cb = fold ? FoldByte(*pb) : *pb;
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == '\0')
            return 0;
    }
}

// The text comparison of the rules in force, or with empty texts taking part.
struct TSameText {
    bool compareEmpty;
    bool operator()(const char* a, const char* b) const {
        return CompareFieldAs(a, b, compareEmpty) == 0;
    }
    template <size_t N>
    bool operator()(const CxBoundedText<N>& a, const CxBoundedText<N>& b) const {
        return CompareFieldAs(a.c_str(), b.c_str(), compareEmpty) == 0;
    }
};

// The >= keeps the survivor on equal times, so the earlier record stays. Any comparison with NaN
// is false, so a NaN time on either side makes the survivor lose.
template <class TRec> inline bool PreferNewer(const TRec* p, const TRec* q) {
    return p && q && p->LastModificationTime >= q->LastModificationTime;
}

// The record an entry stands for; the record remembers the entry it was reached by.
template <class TRec, class TEntry> TRec* Reach(TEntry* entry) {
    if (!entry)
        return nullptr;
    TRec* rec = static_cast<TRec*>(entry->NativeData);
    if (rec)
        rec->WalkEntry = entry;
    return rec;
}

template <class TRec> TRec* FirstRecord() {
    auto* util = TDupKind<TRec>::Util();
    auto* collection = util ? util->GetCollection() : nullptr;
    // Without a util or a collection the walk is empty.
    return collection ? Reach<TRec>(collection->GetFirstRecord()) : nullptr;
}

template <class TRec> TRec* NextRecord() {
    auto* util = TDupKind<TRec>::Util();
    auto* collection = util ? util->GetCollection() : nullptr;
    return collection ? Reach<TRec>(collection->GetNextRecord()) : nullptr;
}

template <class TRec> bool SeekRecord(const TRec* rec) {
    auto* util = TDupKind<TRec>::Util();
    // Only a record reached by the walk has a WalkEntry to seek to.
    if (!util || !rec || !rec->WalkEntry)
        return false;
    auto* collection = util->GetCollection();
    return collection && collection->SetCurrentRecord(rec->WalkEntry);
}

// Marks a record as a duplicate and lists it on its first marking only. Within
// a run "marked" and "listed" go together: the run starts from cleared marks
// and an empty list, and every marking goes through here.
template <class TRec> void MarkDuplicate(TRec* rec, CxList& list, TDupGroupMarks<TRec>& marks) {
    // Marking only once keeps the list free of repeats and the group's chain sound: adding the
    // head of the chain again would point its KeptRecord at itself.
    if (rec->Flags & mkDuplicate)
        return;
    rec->Flags |= mkDuplicate;
    list.Add(rec);
    marks.Add(rec);
}

template <class TRec> bool GroupDups(TRec* seed) {
    using Kind = TDupKind<TRec>;
    CxList* list = Kind::DupList();
    if (!seed || (seed->Flags & mkDuplicate) || !Kind::Util() || !list)
        return false;
    // Puts the collection's cursor on the seed, so that the loop below sees only the records after
    // it.
    if (!SeekRecord(seed))
        return false;
    TRec* survivor = seed;
    TDupGroupMarks<TRec> marks;
    // Each record is compared with the survivor, not the seed. Example: seed A (time 5), then an
    // equal B (time 7): Prefer(A, B) is false, so A is marked and B survives; an equal C (time 3)
    // then loses to B. Close points A and C at B.
    for (TRec* q = NextRecord<TRec>(); q; q = NextRecord<TRec>()) {
        if (!Kind::IsSame(survivor, q))
            continue;
        if (Kind::Prefer(survivor, q)) {
            MarkDuplicate(q, *list, marks);
        } else {
            MarkDuplicate(survivor, *list, marks);
            survivor = q;
        }
    }
    marks.Close(survivor);
    // Puts the cursor back on the seed, so the outer walk in ScanDups goes on with the record
    // after it.
    SeekRecord(seed);
    return true;
}

// The scan that defines the results: every record not marked by an earlier
// group seeds one, and each group compares the survivor of the moment with
// every record after the seed, in collection order.
template <class TRec> bool ScanDups() {
    using Kind = TDupKind<TRec>;
    CxList* list = Kind::DupList();
    if (!Kind::Util() || !list)
        return false;
    // The list is emptied before any marking, so that listed and marked go together as
    // MarkDuplicate requires.
    list->RemoveAll(false);
    for (TRec* rec = FirstRecord<TRec>(); rec; rec = NextRecord<TRec>()) {
        // Clears the run flags and kept records first; otherwise marks left by an earlier run
        // would keep records from seeding a group.
        rec->Flags &= ~kDupRunFlags;
        rec->KeptRecord = nullptr;
    }
    // A record marked by an earlier group is never a seed.
    for (TRec* rec = FirstRecord<TRec>(); rec; rec = NextRecord<TRec>())
        if (!(rec->Flags & mkDuplicate))
            GroupDups(rec);
    // This waits for the last group because a survivor may itself be marked by a later group.
    SettleKeptRecords<TRec>(*list);
    return true;
}

} // namespace

int CompareField(const char* a, const char* b) {
    return CompareFieldAs(a, b, AppSettings.CompareEmpty);
}

// Texts go through SameText, which decides whether empty texts match anything; numbers use ==, so
// a NaN never matches and -0 equals 0.
static bool SameAddrWith(const SFAddrRec* a, const SFAddrRec* b, TSameText SameText) {
    if (!a || !b || a->ObjectKind != b->ObjectKind)
        return false;
    const TAppSettings& s = AppSettings;
    if (s.AddrDisplayName && !SameText(a->Name(), b->Name()))
        return false;
    if (s.AddrFirstName && !SameText(a->FirstName(), b->FirstName()))
        return false;
    if (s.AddrLastName && !SameText(a->LastName(), b->LastName()))
        return false;
    if (s.AddrDepartment && !SameText(a->Department(), b->Department()))
        return false;
    if (s.AddrTitle && !SameText(a->Title(), b->Title()))
        return false;
    if (s.AddrEmail && !SameText(a->Email(), b->Email()))
        return false;
    // All three phones must match; with CompareEmpty off an empty phone on either side matches any
    // phone.
    if (s.AddrPhone &&
        !(SameText(a->Phone(), b->Phone()) && SameText(a->MobilePhone(), b->MobilePhone()) &&
          SameText(a->OtherPhone(), b->OtherPhone())))
        return false;
    if (s.AddrAddress && !(SameText(a->MailingCity(), b->MailingCity()) &&
                           SameText(a->MailingCountry(), b->MailingCountry()) &&
                           SameText(a->MailingPostalCode(), b->MailingPostalCode()) &&
                           SameText(a->MailingState(), b->MailingState()) &&
                           SameText(a->MailingStreet(), b->MailingStreet()) &&
                           SameText(a->OtherCity(), b->OtherCity()) &&
                           SameText(a->OtherCountry(), b->OtherCountry()) &&
                           SameText(a->OtherPostalCode(), b->OtherPostalCode()) &&
                           SameText(a->OtherState(), b->OtherState()) &&
                           SameText(a->OtherStreet(), b->OtherStreet())))
        return false;
    if (s.AddrBirthday && a->BirthDate != b->BirthDate)
        return false;
    if (s.AddrNote && !SameText(a->Description(), b->Description()))
        return false;
    return true;
}

bool IsSameAddr(const SFAddrRec* a, const SFAddrRec* b) {
    // Every comparison is counted, whatever its result.
    ++g_nRecordComparisons;
    return SameAddrWith(a, b, TSameText{AppSettings.CompareEmpty});
}

static bool SameDateWith(const SFDateRec* a, const SFDateRec* b, TSameText SameText) {
    if (!a || !b)
        return false;
    const TAppSettings& s = AppSettings;
    if (s.DateSubject && !SameText(a->Subject, b->Subject))
        return false;
    if (s.DateStartTime && a->StartTime != b->StartTime)
        return false;
    if (s.DateEndTime && a->EndTime != b->EndTime)
        return false;
    if (s.DateLocation && !SameText(a->Location, b->Location))
        return false;
    if (s.DateAllDayEvent && a->AllDayEvent != b->AllDayEvent)
        return false;
    if (s.DateRecur && !(a->IsRecurrence == b->IsRecurrence &&
                         a->RecurrenceDayOfMonth == b->RecurrenceDayOfMonth &&
                         a->RecurrenceDayOfWeekMask == b->RecurrenceDayOfWeekMask &&
                         a->RecurrenceEndDate == b->RecurrenceEndDate &&
                         a->RecurrenceInstance == b->RecurrenceInstance &&
                         a->RecurrenceInterval == b->RecurrenceInterval &&
                         a->RecurrenceStartTime == b->RecurrenceStartTime &&
                         a->RecurrenceType == b->RecurrenceType))
        return false;
    if (s.DateNote && !SameText(a->Description, b->Description))
        return false;
    return true;
}

bool IsSameDate(const SFDateRec* a, const SFDateRec* b) {
    ++g_nRecordComparisons;
    return SameDateWith(a, b, TSameText{AppSettings.CompareEmpty});
}

static bool SameTaskWith(const SFTaskRec* a, const SFTaskRec* b, TSameText SameText) {
    if (!a || !b)
        return false;
    const TAppSettings& s = AppSettings;
    if (s.TaskSubject && !SameText(a->Subject, b->Subject))
        return false;
    if (s.TaskImportance && !SameText(a->Priority, b->Priority))
        return false;
    if (s.TaskDueDate && a->DueDate != b->DueDate)
        return false;
    if (s.TaskNote && !SameText(a->Description, b->Description))
        return false;
    return true;
}

bool IsSameTask(const SFTaskRec* a, const SFTaskRec* b) {
    ++g_nRecordComparisons;
    return SameTaskWith(a, b, TSameText{AppSettings.CompareEmpty});
}

// Any two notes are the same, and PreferNote always keeps the survivor, so the first note seeds
// one group and every later note is marked in it: for N1, N2 and N3 the kept record of N2 and N3
// is N1.
bool IsSameNote(const SFNoteRec* a, const SFNoteRec* b) {
    ++g_nRecordComparisons;
    return a && b;
}

bool PreferAddr(const SFAddrRec* p, const SFAddrRec* q) {
    return PreferNewer(p, q);
}
bool PreferDate(const SFDateRec* p, const SFDateRec* q) {
    return PreferNewer(p, q);
}
bool PreferTask(const SFTaskRec* p, const SFTaskRec* q) {
    return PreferNewer(p, q);
}
bool PreferNote(const SFNoteRec* p, const SFNoteRec* q) {
    return p && q;
}

bool GroupAddrDups(SFAddrRec* seed) {
    return GroupDups(seed);
}
bool GroupDateDups(SFDateRec* seed) {
    return GroupDups(seed);
}
bool GroupTaskDups(SFTaskRec* seed) {
    return GroupDups(seed);
}
bool GroupNoteDups(SFNoteRec* seed) {
    return GroupDups(seed);
}

namespace {

// The similar way, or the identical one when memory runs out for it.
bool FindSimilarOr(bool (*similar)(TDupSimilarStats*), bool (*identical)(TDupPlan, TDupRunStats*)) {
    // Only bad_alloc is caught; the engine then runs with the Auto plan and no stats.
    try {
        return similar(nullptr);
    } catch (const std::bad_alloc&) {
        DEBUG_LOG(LOG_CRITICAL, "Too little memory to match similar records; identical "
                                "records are matched instead");
        return identical(TDupPlan::Auto, nullptr);
    }
}

} // namespace

bool FindAddrDups() {
    return AppSettings.MatchSimilar ? FindSimilarOr(FindAddrSimilar, FindAddrDupsWith)
                                    : FindAddrDupsWith(TDupPlan::Auto);
}
bool FindDateDups() {
    return AppSettings.MatchSimilar ? FindSimilarOr(FindDateSimilar, FindDateDupsWith)
                                    : FindDateDupsWith(TDupPlan::Auto);
}
bool FindTaskDups() {
    return AppSettings.MatchSimilar ? FindSimilarOr(FindTaskSimilar, FindTaskDupsWith)
                                    : FindTaskDupsWith(TDupPlan::Auto);
}
// Notes are always matched as identical, whatever MatchSimilar says.
bool FindNoteDups() {
    return FindNoteDupsWith(TDupPlan::Auto);
}

bool ScanAddrDups() {
    return ScanDups<SFAddrRec>();
}
bool ScanDateDups() {
    return ScanDups<SFDateRec>();
}
bool ScanTaskDups() {
    return ScanDups<SFTaskRec>();
}
bool ScanNoteDups() {
    return ScanDups<SFNoteRec>();
}

// The Seek wrappers drop SeekRecord's result, so a failed seek goes unreported.
SFAddrRec* FirstAddrRecord() {
    return FirstRecord<SFAddrRec>();
}
SFAddrRec* NextAddrRecord() {
    return NextRecord<SFAddrRec>();
}
void SeekAddrRecord(SFAddrRec* record) {
    SeekRecord(record);
}
SFDateRec* FirstDateRecord() {
    return FirstRecord<SFDateRec>();
}
SFDateRec* NextDateRecord() {
    return NextRecord<SFDateRec>();
}
void SeekDateRecord(SFDateRec* record) {
    SeekRecord(record);
}
SFTaskRec* FirstTaskRecord() {
    return FirstRecord<SFTaskRec>();
}
SFTaskRec* NextTaskRecord() {
    return NextRecord<SFTaskRec>();
}
void SeekTaskRecord(SFTaskRec* record) {
    SeekRecord(record);
}
SFNoteRec* FirstNoteRecord() {
    return FirstRecord<SFNoteRec>();
}
SFNoteRec* NextNoteRecord() {
    return NextRecord<SFNoteRec>();
}
void SeekNoteRecord(SFNoteRec* record) {
    SeekRecord(record);
}

namespace {

// An unmarked or null record is Sure. A similar mark is Sure or Unsure by mkUnsure. An identical
// mark is ThroughEmpty when it is indirect, has no kept record, or differs from its kept record
// once empty texts take part; for example, an empty first name matched to "John" with CompareEmpty
// off.
template <class TRec, class TSame> TDupCertainty CertaintyOf(const TRec* rec, TSame sameWithEmpty) {
    if (!rec || !(rec->Flags & mkDuplicate))
        return TDupCertainty::Sure;
    if (rec->Flags & mkSimilar)
        return (rec->Flags & mkUnsure) ? TDupCertainty::Unsure : TDupCertainty::Sure;
    if ((rec->Flags & mkIndirect) || !rec->KeptRecord || !sameWithEmpty(rec, rec->KeptRecord))
        return TDupCertainty::ThroughEmpty;
    return TDupCertainty::Sure;
}

} // namespace

TDupCertainty DupCertainty(const SFAddrRec* rec) {
    return CertaintyOf(rec, [](const SFAddrRec* a, const SFAddrRec* b) {
        return SameAddrWith(a, b, TSameText{true});
    });
}
TDupCertainty DupCertainty(const SFDateRec* rec) {
    return CertaintyOf(rec, [](const SFDateRec* a, const SFDateRec* b) {
        return SameDateWith(a, b, TSameText{true});
    });
}
TDupCertainty DupCertainty(const SFTaskRec* rec) {
    return CertaintyOf(rec, [](const SFTaskRec* a, const SFTaskRec* b) {
        return SameTaskWith(a, b, TSameText{true});
    });
}
TDupCertainty DupCertainty(const SFNoteRec* rec) {
    // Any two notes count as the same here, so a marked note is ThroughEmpty only when it is
    // indirect or has no kept record.
    return CertaintyOf(rec, [](const SFNoteRec* a, const SFNoteRec* b) { return a && b; });
}

uint64_t GetRecordComparisons() {
    return g_nRecordComparisons;
}
void ResetRecordComparisons() {
    g_nRecordComparisons = 0;
}

// A null buffer is ignored; any nonzero flag gives "Yes" and zero gives "No", copied within size.
void YesNoText(int flag, char* buf, size_t size) {
    if (!buf)
        return;
    CopyText(buf, size, flag ? "Yes" : "No");
}
