/*
 * Splits each record kind's compared members the way the engine keys them: GetRules lists, for
 * every rule flag in force, the text members as accessors, and FixedHash folds the members
 * compared exactly into one hash. Two records that the kind's equality calls the same therefore
 * share the fixed hash, and the texts are left to the engine's keys by emptiness pattern. A NaN in
 * a hashed number makes FixedHash return false, since such a record equals no record.
 */
#include "match/DupKind.h"

#include "match/DupHash.h"

#include <cmath>

namespace {

// Adds a number; false for NaN, which equals nothing.
inline bool AddNumber(uint64_t& hash, double value) {
    // NaN compares unequal to every number, itself included, so no equal record could share this
    // hash.
    if (std::isnan(value))
        return false;
    // DupNumberBits takes -0 as 0, so two numbers that == calls equal hash alike.
    hash = DupHashValue(hash, DupNumberBits(value));
    return true;
}

inline void AddInteger(uint64_t& hash, int64_t value) {
    // Integers are compared with ==, so their bits hash as they are; a negative value keeps its
    // distinct two's-complement bits.
    hash = DupHashValue(hash, static_cast<uint64_t>(value));
}

} // namespace

// The texts are the ones SameAddrWith compares with SameText; with every flag set there are 20,
// within TDupRules::kMaxTexts of 24.
void TDupKind<SFAddrRec>::GetRules(const TAppSettings& s, TDupRules<SFAddrRec>& rules) {
    using R = SFAddrRec;
    if (s.AddrDisplayName)
        rules.Add([](const R& r) -> const char* { return r.Name(); });
    if (s.AddrFirstName)
        rules.Add([](const R& r) -> const char* { return r.FirstName(); });
    if (s.AddrLastName)
        rules.Add([](const R& r) -> const char* { return r.LastName(); });
    if (s.AddrDepartment)
        rules.Add([](const R& r) -> const char* { return r.Department(); });
    if (s.AddrTitle)
        rules.Add([](const R& r) -> const char* { return r.Title(); });
    if (s.AddrEmail)
        rules.Add([](const R& r) -> const char* { return r.Email(); });
    // One flag adds three texts, as SameAddrWith requires all three phones to match.
    if (s.AddrPhone) {
        rules.Add([](const R& r) -> const char* { return r.Phone(); });
        rules.Add([](const R& r) -> const char* { return r.MobilePhone(); });
        rules.Add([](const R& r) -> const char* { return r.OtherPhone(); });
    }
    if (s.AddrAddress) {
        rules.Add([](const R& r) -> const char* { return r.MailingCity(); });
        rules.Add([](const R& r) -> const char* { return r.MailingCountry(); });
        rules.Add([](const R& r) -> const char* { return r.MailingPostalCode(); });
        rules.Add([](const R& r) -> const char* { return r.MailingState(); });
        rules.Add([](const R& r) -> const char* { return r.MailingStreet(); });
        rules.Add([](const R& r) -> const char* { return r.OtherCity(); });
        rules.Add([](const R& r) -> const char* { return r.OtherCountry(); });
        rules.Add([](const R& r) -> const char* { return r.OtherPostalCode(); });
        rules.Add([](const R& r) -> const char* { return r.OtherState(); });
        rules.Add([](const R& r) -> const char* { return r.OtherStreet(); });
    }
    if (s.AddrNote)
        rules.Add([](const R& r) -> const char* { return r.Description(); });
}

// ObjectKind is always hashed because SameAddrWith rejects any pair whose ObjectKind differs,
// whatever the flags.
bool TDupKind<SFAddrRec>::FixedHash(const TAppSettings& s, const SFAddrRec& r, uint64_t& hash) {
    hash = 0;
    AddInteger(hash, r.ObjectKind);
    return !s.AddrBirthday || AddNumber(hash, r.BirthDate);
}

void TDupKind<SFDateRec>::GetRules(const TAppSettings& s, TDupRules<SFDateRec>& rules) {
    using R = SFDateRec;
    if (s.DateSubject)
        rules.Add([](const R& r) -> const char* { return r.Subject; });
    if (s.DateLocation)
        rules.Add([](const R& r) -> const char* { return r.Location; });
    if (s.DateNote)
        rules.Add([](const R& r) -> const char* { return r.Description.c_str(); });
}

// The members are added in a fixed order for given settings, so equal records build the same hash
// step by step.
bool TDupKind<SFDateRec>::FixedHash(const TAppSettings& s, const SFDateRec& r, uint64_t& hash) {
    hash = 0;
    if (s.DateStartTime && !AddNumber(hash, r.StartTime))
        return false;
    if (s.DateEndTime && !AddNumber(hash, r.EndTime))
        return false;
    if (s.DateAllDayEvent)
        AddInteger(hash, r.AllDayEvent);
    // These are the members SameDateWith compares under DateRecur; the two numbers are checked for
    // NaN only when the flag is set, as only then are they compared.
    if (s.DateRecur) {
        AddInteger(hash, r.IsRecurrence);
        AddInteger(hash, r.RecurrenceDayOfMonth);
        AddInteger(hash, r.RecurrenceDayOfWeekMask);
        AddInteger(hash, r.RecurrenceInstance);
        AddInteger(hash, r.RecurrenceInterval);
        AddInteger(hash, r.RecurrenceType);
        if (!AddNumber(hash, r.RecurrenceEndDate) || !AddNumber(hash, r.RecurrenceStartTime))
            return false;
    }
    return true;
}

void TDupKind<SFTaskRec>::GetRules(const TAppSettings& s, TDupRules<SFTaskRec>& rules) {
    using R = SFTaskRec;
    if (s.TaskSubject)
        rules.Add([](const R& r) -> const char* { return r.Subject; });
    if (s.TaskImportance)
        rules.Add([](const R& r) -> const char* { return r.Priority; });
    if (s.TaskNote)
        rules.Add([](const R& r) -> const char* { return r.Description.c_str(); });
}

// With TaskDueDate off the hash stays 0, so every task shares one fixed hash and only the texts
// separate them.
bool TDupKind<SFTaskRec>::FixedHash(const TAppSettings& s, const SFTaskRec& r, uint64_t& hash) {
    hash = 0;
    return !s.TaskDueDate || AddNumber(hash, r.DueDate);
}
