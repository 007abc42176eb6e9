/*
 * Writes a reproducible sample CRM org into a new SQLite file. CreateSampleOrg checks the options,
 * creates a private temporary file beside the target and hands it to Populate. Populate creates
 * the schema, inserts one owner User, and then has Generator::Fill insert accounts, contacts,
 * leads, events, tasks and notes in one transaction; only a complete file is renamed onto the
 * target. Every record's fields come from an Rng seeded by mixing the seed, an object tag and the
 * record's index, so any record can be rebuilt alone. A duplicate replays the stream of the record
 * its chain goes back to, then gets case changes, emptied fields and a new LastModifiedDate from
 * its own stream.
 */
#include "sampleorg/SampleOrg.h"

#include "IsoDate.h"
#include "localorg/LocalOrg.h"
#include "localorg/OrgSchema.h"
#include "sampleorg/SampleNames.h"
#include "sampleorg/TextCase.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// 2024-06-01T00:00:00Z: "now" of the sample data, so that every run gives the same org.
constexpr int64_t kBaseTime = 1717200000;
// Seconds per day. Dates are built as whole days from kBaseTime, which keeps them at midnight.
constexpr int64_t kDay = 86400;

// Advances state by a fixed step and returns a scrambled copy of the new state; the same starting
// state always gives the same sequence.
uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Folds b into a and runs two rounds, returning the second output. Mix(Mix(seed, tag), j) gives
// each combination of seed, tag and record its own starting state.
uint64_t Mix(uint64_t a, uint64_t b) {
    uint64_t s = a * 0x100000001B3ULL ^ b;
    SplitMix(s);
    return SplitMix(s);
}

// Its whole state is one 64-bit word, so copying an Rng forks the sequence, and two generators
// with the same seed draw identical values.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t Next() { return SplitMix(m_state); }
    // Maps a draw to 0..n-1 by remainder. For n == 0 it returns 0 without drawing, so the stream
    // does not advance.
    uint64_t Below(uint64_t n) { return n ? Next() % n : 0; }
    // For example Range(1, 250): Below(250) gives 0..249, and adding 1 gives 1..250.
    int64_t Range(int64_t lo, int64_t hi) { // lo..hi inclusive
        return lo + static_cast<int64_t>(Below(static_cast<uint64_t>(hi - lo) + 1));
    }
    // Takes the top 53 bits of a draw as a fraction in [0, 1). So Chance(0) is never true,
    // Chance(1) is always true, and each call uses exactly one draw.
    bool Chance(double p) { return static_cast<double>(Next() >> 11) / 9007199254740992.0 < p; }
    // Uniform over the entries, so an entry listed twice comes up twice as often.
    template <class T> const T& Pick(const SampleList<T>& list) {
        return list.items[Below(list.count)];
    }
    // One draw per digit; leading zeros are kept, as in "0472913".
    std::string Digits(int count) {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += static_cast<char>('0' + Below(10));
        return s;
    }

private:
    uint64_t m_state;
};

// The values of one row to insert, by column name; an empty text is NULL.
class RowValues {
public:
    // Position 0 is Id, followed by every schema column in order. This matches InsertSql's
    // placeholders, so Bind's position i + 1 lands on the right column. Every value starts as
    // NULL.
    explicit RowValues(const OrgObject& object) {
        m_index.emplace("Id", 0);
        for (const OrgColumn& c : object.columns)
            m_index.emplace(c.name, static_cast<int>(m_index.size()));
        m_values.resize(m_index.size());
    }
    // Fill reuses one RowValues for all rows. This reset keeps a field that only some rows set,
    // such as Fax, from carrying over into the next row.
    void Clear() {
        for (Value& v : m_values)
            v = Value();
    }
    // An empty text becomes NULL. This is how empty list entries, and the fields a Vary function
    // blanks, end up missing.
    void Set(const char* column, const std::string& text) {
        Value& v = At(column);
        v = Value();
        if (!text.empty()) {
            v.kind = Kind::Text;
            v.text = text;
        }
    }
    void SetInt(const char* column, int64_t n) {
        Value& v = At(column);
        v = Value();
        v.kind = Kind::Int;
        v.number = n;
    }
    // Stored as integer 0 or 1.
    void SetBool(const char* column, bool on) { SetInt(column, on ? 1 : 0); }
    void SetReal(const char* column, double d) {
        Value& v = At(column);
        v = Value();
        v.kind = Kind::Real;
        v.real = d;
    }
    // Dates and times are stored as ISO text, so Text() can read them back, as NewModified does.
    void SetDate(const char* column, int64_t unixSeconds) {
        Set(column, FormatIsoDate(unixSeconds));
    }
    void SetDateTime(const char* column, int64_t unixSeconds) {
        Set(column, FormatIsoDateTime(unixSeconds));
    }
    // Returns a copy. It is empty for NULL and for numeric values, whose text is never set.
    std::string Text(const char* column) { return At(column).text; }
    size_t Count() const { return m_values.size(); }
    // Binds every position on every row, with NULL where nothing was set; positions are 1-based as
    // SQLite expects.
    void Bind(OrgStatement& st) const {
        for (size_t i = 0; i < m_values.size(); ++i) {
            const Value& v = m_values[i];
            int pos = static_cast<int>(i) + 1;
            switch (v.kind) {
            case Kind::Text:
                st.BindText(pos, v.text);
                break;
            case Kind::Int:
                st.BindInt(pos, v.number);
                break;
            case Kind::Real:
                st.BindReal(pos, v.real);
                break;
            default:
                st.BindNull(pos);
            }
        }
    }

private:
    enum class Kind { Null, Text, Int, Real };
    struct Value {
        Kind kind = Kind::Null;
        std::string text;
        int64_t number = 0;
        double real = 0;
    };
    // A column name missing from the schema is printed to stderr and the process aborts, rather
    // than inserting a misaligned row.
    Value& At(const char* column) {
        auto it = m_index.find(column);
        // Every column the generator names is in the schema.
        if (it == m_index.end()) {
            std::fprintf(stderr, "sample org: no column %s\n", column);
            std::abort();
        }
        return m_values[static_cast<size_t>(it->second)];
    }

    std::unordered_map<std::string, int> m_index;
    std::vector<Value> m_values;
};

// For example, columns A and B of object X give: INSERT INTO "X" (Id, "A", "B") VALUES (?, ?, ?).
std::string InsertSql(const OrgObject& object) {
    std::string sql = std::string("INSERT INTO \"") + object.name + "\" (Id";
    std::string marks = "?";
    for (const OrgColumn& c : object.columns) {
        sql += ", \"";
        sql += c.name;
        sql += '"';
        marks += ", ?";
    }
    return sql + ") VALUES (" + marks + ")";
}

// Small distinct values, one per object. kTagVary and kTagDup are ORed onto them (kTagContact |
// kTagDup = 0x201, for example) to key separate streams from the same seed without colliding with
// a plain tag.
enum ObjectTag : uint64_t {
    kTagContact = 1,
    kTagAccount,
    kTagLead,
    kTagEvent,
    kTagTask,
    kTagNote,
    kTagVary = 0x100,
    kTagDup = 0x200,
};

class Generator {
public:
    // Keeps a reference to the options, which must outlive the generator. The owner is record 1 of
    // its key prefix and is set as OwnerId on every generated row.
    explicit Generator(const SampleOrgOptions& o) : m_opt(o), m_ownerId(MakeRecordId("005", 1)) {}

    const std::string& OwnerId() const { return m_ownerId; }
    // Index i is 0-based and becomes record number i + 1, the same numbering Fill gives row j.
    std::string ContactId(uint64_t i) const { return MakeRecordId("003", i + 1); }
    std::string AccountId(uint64_t i) const { return MakeRecordId("001", i + 1); }
    std::string LeadId(uint64_t i) const { return MakeRecordId("00Q", i + 1); }

    // The person an activity or a note is about: a contact, now and then a
    // lead; a third of them a duplicate, so that merging them moves something.
    std::string PersonId(Rng& r) const {
        // Chooses a lead when leads exist and either no contacts do or a 15 % chance hits. Every
        // caller first checks that contacts plus leads is not zero.
        const bool lead = m_opt.leads > 0 && (m_opt.contacts == 0 || r.Chance(0.15));
        const uint64_t tag = lead ? kTagLead : kTagContact;
        const uint64_t count = lead ? m_opt.leads : m_opt.contacts;
        uint64_t j = r.Below(count);
        // In 30 % of picks, up to eight redraws look for a duplicate record. The first duplicate
        // found stops the search; otherwise the eighth redraw stands.
        if (r.Chance(0.3))
            for (int attempt = 0; attempt < 8 && !IsDup(tag, j); ++attempt)
                j = r.Below(count);
        return lead ? LeadId(j) : ContactId(j);
    }

    // Whether record j of an object is made as a duplicate.
    bool IsDup(uint64_t tag, uint64_t j) const {
        // Record 0 is never a duplicate, since nothing precedes it. The decision is the first draw
        // of a stream keyed by (seed, tag | kTagDup, j), so it can be asked again for any record,
        // in any order.
        if (j == 0 || m_opt.dupRate <= 0)
            return false;
        Rng r(Mix(Mix(m_opt.seed, tag | kTagDup), j));
        return r.Chance(m_opt.dupRate);
    }
    // Whether record j is made as a duplicate, and of which earlier record:
    // one of the thousand before it, preferably an original, so that groups
    // stay small as they are in real data instead of piling onto early rows.
    bool DupOrigin(uint64_t tag, uint64_t j, uint64_t* origin) const {
        if (!IsDup(tag, j))
            return false;
        // Recreates IsDup's stream, so the origin draws follow its decision without storing any
        // state.
        Rng r(Mix(Mix(m_opt.seed, tag | kTagDup), j));
        r.Next(); // the draw IsDup made
        // The window keeps the origin within 0..j-1. For example, j = 5 draws from 4 down to 0,
        // and j = 5000 draws from 4999 down to 4000.
        uint64_t window = j < 1000 ? j : 1000;
        // Makes up to eight tries for an origin that is not itself a duplicate. If all fail, the
        // last origin stands and RootOf follows its chain further.
        for (int attempt = 0; attempt < 8; ++attempt) {
            *origin = j - 1 - r.Below(window);
            if (!IsDup(tag, *origin))
                break;
        }
        return true;
    }
    // The record whose data a record's duplicate chain goes back to.
    uint64_t RootOf(uint64_t tag, uint64_t j) const {
        uint64_t origin;
        while (DupOrigin(tag, j, &origin))
            j = origin;
        return j;
    }
    // Keyed by the root rather than the record's own index, so a duplicate replays the root's
    // draws in the same order and Make rebuilds the same fields. VaryRng is keyed by the record
    // itself, so duplicates of one root vary differently.
    Rng RootRng(uint64_t tag, uint64_t root) const { return Rng(Mix(Mix(m_opt.seed, tag), root)); }
    Rng VaryRng(uint64_t tag, uint64_t j) const {
        return Rng(Mix(Mix(m_opt.seed, tag | kTagVary), j));
    }

    // CreatedDate lies between one hour and three years before latestCreated, and LastModifiedDate
    // falls uniformly between it and kBaseTime. For example, a draw of 86400 with latestCreated =
    // kBaseTime puts creation one day earlier and the modification within that day.
    void Times(RowValues& row, Rng& r, int64_t latestCreated) const {
        int64_t created = latestCreated - r.Range(3600, 3 * 365 * kDay);
        row.SetDateTime("CreatedDate", created);
        row.SetDateTime("LastModifiedDate", created + r.Range(0, kBaseTime - created));
    }

    // A different LastModifiedDate, still after CreatedDate and before "now".
    static void NewModified(RowValues& row, Rng& v) {
        // The row holds only ISO text, so both times are read back and turned into Unix seconds,
        // rounded to the nearest second.
        double created = 0, modified = 0;
        IsoToAutomationDate(row.Text("CreatedDate").c_str(), &created);
        IsoToAutomationDate(row.Text("LastModifiedDate").c_str(), &modified);
        int64_t createdUnix = static_cast<int64_t>((created - 25569.0) * kDay + 0.5);
        int64_t oldUnix = static_cast<int64_t>((modified - 25569.0) * kDay + 0.5);
        int64_t next = createdUnix + v.Range(0, kBaseTime - createdUnix);
        // Forces a visible change: one second earlier, or one second later when the draw is
        // already at CreatedDate.
        if (next == oldUnix)
            next = next > createdUnix ? next - 1 : next + 1;
        row.SetDateTime("LastModifiedDate", next);
    }

    // For example, prefix "+49 30" gives "+49 30 " followed by seven digits.
    std::string Phone(Rng& r, const SamplePlace& place) const {
        return std::string(place.phonePrefix) + " " + r.Digits(7);
    }

    std::string Street(Rng& r) const {
        return std::to_string(r.Range(1, 250)) + " " + r.Pick(kStreets);
    }

    // Fields shared by Contact and Lead. Every maker draws from r in a fixed order, so adding,
    // removing or reordering a draw changes all later fields of every record for a seed. k is the
    // root index passed by Make, so a duplicate carries the root's address number.
    void Person(RowValues& row, Rng& r, uint64_t k, const char* domain,
                const SamplePlace& place) const {
        const SampleName& first = r.Pick(kFirstNames);
        const SampleName& last = r.Pick(kLastNames);
        row.Set("Salutation", r.Pick(kSalutations));
        row.Set("FirstName", first.text);
        row.Set("LastName", last.text);
        row.Set("Name", std::string(first.text) + " " + last.text);
        row.Set("Title", r.Pick(kTitles));
        // The number makes every address unique apart from the duplicates.
        row.Set("Email", std::string(first.ascii) + "." + last.ascii + "." + std::to_string(k) +
                             "@" + domain);
        row.Set("Phone", Phone(r, place));
        if (r.Chance(0.7))
            row.Set("MobilePhone", std::string(place.phonePrefix) + " 9" + r.Digits(6));
        if (r.Chance(0.1))
            row.Set("Fax", Phone(r, place));
        row.Set("Description", r.Pick(kDescriptions));
        row.Set("LeadSource", r.Pick(kLeadSources));
        row.SetBool("DoNotCall", r.Chance(0.05));
        row.SetBool("HasOptedOutOfEmail", r.Chance(0.1));
        row.SetBool("HasOptedOutOfFax", r.Chance(0.1));
        row.SetBool("IsDeleted", false);
        row.Set("OwnerId", m_ownerId);
        if (r.Chance(0.5))
            row.SetDate("LastActivityDate", kBaseTime - r.Range(0, 365) * kDay);
    }

    // Case variants and emptied fields of a person, as duplicates have them.
    static void VaryPerson(RowValues& row, Rng& v) {
        // Half the duplicates get one case change, after which Name is rebuilt so it matches the
        // changed parts.
        if (v.Chance(0.5)) {
            switch (v.Below(3)) {
            case 0:
                row.Set("LastName", ToUpperText(row.Text("LastName")));
                break;
            case 1:
                row.Set("FirstName", ToLowerText(row.Text("FirstName")));
                row.Set("LastName", ToLowerText(row.Text("LastName")));
                break;
            default:
                row.Set("Email", ToUpperText(row.Text("Email")));
            }
            row.Set("Name", row.Text("FirstName") + " " + row.Text("LastName"));
        }
        // Half lose one field, and 30 % of those make a second draw, which may hit the same field.
        if (v.Chance(0.5)) {
            static const char* const kEmptied[] = {"Email", "Phone", "Title", "MobilePhone",
                                                   "Description"};
            row.Set(kEmptied[v.Below(std::size(kEmptied))], "");
            if (v.Chance(0.3))
                row.Set(kEmptied[v.Below(std::size(kEmptied))], "");
        }
        NewModified(row, v);
    }

    // Place and company are drawn before Person, so the e-mail domain and phone prefix match them.
    void Contact(RowValues& row, Rng& r, uint64_t k) const {
        const SamplePlace& place = r.Pick(kPlaces);
        const SampleCompany& company = r.Pick(kCompanies);
        Person(row, r, k, company.domain, place);
        row.Set("Department", r.Pick(kDepartments));
        if (r.Chance(0.2))
            row.Set("HomePhone", Phone(r, place));
        if (r.Chance(0.1))
            row.Set("OtherPhone", Phone(r, place));
        if (r.Chance(0.1)) {
            row.Set("AssistantName",
                    std::string(r.Pick(kFirstNames).text) + " " + r.Pick(kLastNames).text);
            row.Set("AssistantPhone", Phone(r, place));
        }
        row.Set("MailingStreet", Street(r));
        row.Set("MailingCity", place.city);
        row.Set("MailingState", place.state);
        row.Set("MailingPostalCode", place.postalCode);
        row.Set("MailingCountry", place.country);
        if (r.Chance(0.2)) {
            const SamplePlace& other = r.Pick(kPlaces);
            row.Set("OtherStreet", Street(r));
            row.Set("OtherCity", other.city);
            row.Set("OtherState", other.state);
            row.Set("OtherPostalCode", other.postalCode);
            row.Set("OtherCountry", other.country);
        }
        if (r.Chance(0.4))
            row.SetDate("Birthdate",
                        DaysFromCivil(r.Range(1950, 2002), 1, 1) * kDay + r.Range(0, 364) * kDay);
        // The account id is built from an index below the account count, so it names a row that
        // Fill writes.
        if (m_opt.accounts > 0 && r.Chance(0.8))
            row.Set("AccountId", AccountId(r.Below(m_opt.accounts)));
        row.SetBool("IsPersonAccount", false);
        Times(row, r, kBaseTime);
    }

    void Lead(RowValues& row, Rng& r, uint64_t k) const {
        const SamplePlace& place = r.Pick(kPlaces);
        const SampleCompany& company = r.Pick(kCompanies);
        Person(row, r, k, company.domain, place);
        row.Set("Company", company.name);
        row.Set("Industry", company.industry);
        const char* status = r.Pick(kLeadStatuses);
        row.Set("Status", status);
        // Follows the picked status text, so the two fields stay consistent.
        row.SetBool("IsConverted", std::strcmp(status, "Closed - Converted") == 0);
        row.Set("Rating", r.Pick(kRatings));
        row.SetReal("AnnualRevenue", static_cast<double>(r.Range(1, 500)) * 100000.0);
        row.SetInt("NumberOfEmployees", r.Range(1, 5000));
        row.Set("Street", Street(r));
        row.Set("City", place.city);
        row.Set("State", place.state);
        row.Set("PostalCode", place.postalCode);
        row.Set("Country", place.country);
        Times(row, r, kBaseTime);
    }

    void Account(RowValues& row, Rng& r, uint64_t k) const {
        // Company and place follow from k, so names repeat only in duplicates.
        const SampleCompany& company = kCompanies.items[k % kCompanies.count];
        const SamplePlace& place = kPlaces.items[(k / kCompanies.count) % kPlaces.count];
        // With 14 companies and 12 places, k = 15 gives "Globex München". k = 170 gives company 2,
        // place 0 and round 1, which makes "Initech Berlin 2".
        uint64_t round = k / (kCompanies.count * kPlaces.count);
        std::string name = std::string(company.name) + " " + place.city;
        if (round > 0)
            name += " " + std::to_string(round + 1);
        row.Set("Name", name);
        row.Set("AccountNumber", "CD" + r.Digits(6));
        row.Set("Type", r.Pick(kAccountTypes));
        row.Set("Industry", company.industry);
        row.SetReal("AnnualRevenue", static_cast<double>(r.Range(1, 5000)) * 100000.0);
        row.SetInt("NumberOfEmployees", r.Range(1, 20000));
        row.Set("Rating", r.Pick(kRatings));
        row.Set("Phone", Phone(r, place));
        if (r.Chance(0.3))
            row.Set("Fax", Phone(r, place));
        row.Set("Website", std::string("https://www.") + company.domain);
        row.Set("BillingStreet", Street(r));
        row.Set("BillingCity", place.city);
        row.Set("BillingState", place.state);
        row.Set("BillingPostalCode", place.postalCode);
        row.Set("BillingCountry", place.country);
        if (r.Chance(0.5)) {
            // Shipping copies the billing street just set, so these accounts have identical
            // addresses.
            row.Set("ShippingStreet", row.Text("BillingStreet"));
            row.Set("ShippingCity", place.city);
            row.Set("ShippingState", place.state);
            row.Set("ShippingPostalCode", place.postalCode);
            row.Set("ShippingCountry", place.country);
        }
        row.Set("Description", r.Pick(kDescriptions));
        row.Set("AccountSource", r.Pick(kLeadSources));
        // Only an earlier account can be the parent, so there is no self-reference or cycle. The
        // account with k = 0 never gets one.
        if (k > 0 && r.Chance(0.05))
            row.Set("ParentId", AccountId(r.Below(k)));
        row.SetBool("IsDeleted", false);
        row.SetBool("IsPersonAccount", false);
        if (r.Chance(0.6))
            row.SetDate("LastActivityDate", kBaseTime - r.Range(0, 365) * kDay);
        row.Set("OwnerId", m_ownerId);
        Times(row, r, kBaseTime);
    }

    // Half the duplicates get an upper- or lower-cased name, and half lose one of four fields;
    // LastModifiedDate always changes.
    static void VaryAccount(RowValues& row, Rng& v) {
        if (v.Chance(0.5))
            row.Set("Name",
                    v.Chance(0.5) ? ToUpperText(row.Text("Name")) : ToLowerText(row.Text("Name")));
        if (v.Chance(0.5)) {
            static const char* const kEmptied[] = {"Phone", "Website", "BillingStreet",
                                                   "Description"};
            row.Set(kEmptied[v.Below(std::size(kEmptied))], "");
        }
        NewModified(row, v);
    }

    std::string SomeoneName(Rng& r) const {
        return std::string(r.Pick(kFirstNames).text) + " " + r.Pick(kLastNames).text;
    }

    void Event(RowValues& row, Rng& r) const {
        std::string subject = r.Pick(kEventSubjects);
        if (subject == "Meeting" || subject == "Lunch" || subject == "Call")
            subject += " with " + SomeoneName(r);
        row.Set("Subject", subject);
        row.Set("Location", r.Pick(kEventLocations));
        row.Set("Description", r.Pick(kDescriptions));
        // The day falls between 180 days before kBaseTime and 184 days after it, always at
        // midnight.
        int64_t day = kBaseTime - 180 * kDay + r.Range(0, 364) * kDay;
        int64_t start;
        int64_t minutes;
        bool allDay = r.Chance(0.1);
        // All-day events start at midnight, last 1440 minutes and get no ActivityDateTime.
        if (allDay) {
            start = day;
            minutes = 1440;
        } else {
            // Timed events start on a quarter hour between 08:00 and 17:45.
            start = day + r.Range(8, 17) * 3600 + r.Range(0, 3) * 900;
            static const int64_t kDurations[] = {30, 45, 60, 90, 120};
            minutes = kDurations[r.Below(std::size(kDurations))];
            row.SetDateTime("ActivityDateTime", start);
        }
        row.SetBool("IsAllDayEvent", allDay);
        row.SetDate("ActivityDate", start);
        row.SetDateTime("StartDateTime", start);
        row.SetDateTime("EndDateTime", start + minutes * 60);
        row.SetInt("DurationInMinutes", minutes);
        if (m_opt.contacts + m_opt.leads > 0 && r.Chance(0.6))
            row.Set("WhoId", PersonId(r));
        if (m_opt.accounts > 0 && r.Chance(0.4)) {
            std::string account = AccountId(r.Below(m_opt.accounts));
            row.Set("WhatId", account);
            row.Set("AccountId", account);
        }
        row.SetBool("IsPrivate", r.Chance(0.05));
        row.SetBool("IsGroupEvent", r.Chance(0.1));
        row.SetBool("IsChild", false);
        row.SetBool("IsDeleted", false);
        row.SetBool("IsVisibleInSelfService", false);
        // Busy 80 % of the time, Free and OutOfOffice 10 % each.
        row.Set("ShowAs", r.Chance(0.8) ? "Busy" : (r.Chance(0.5) ? "Free" : "OutOfOffice"));
        bool reminder = r.Chance(0.3);
        row.SetBool("IsReminderSet", reminder);
        if (reminder)
            row.SetDateTime("ReminderDateTime", start - 900);
        bool recurs = !allDay && r.Chance(0.1);
        row.SetBool("IsRecurrence", recurs);
        if (recurs) {
            int64_t weekday = ((start / kDay) + 4) % 7; // 1970-01-01 was a Thursday
            switch (r.Below(3)) {
            case 0:
                row.Set("RecurrenceType", "RecursWeekly");
                // Under the weekday reckoning above, bit 0 is Sunday; a Monday start, for example,
                // gives mask 2.
                row.SetInt("RecurrenceDayOfWeekMask", int64_t{1} << weekday);
                break;
            case 1:
                row.Set("RecurrenceType", "RecursMonthly");
                row.SetInt("RecurrenceDayOfMonth", r.Range(1, 28));
                break;
            default:
                row.Set("RecurrenceType", "RecursYearlyNth");
                row.Set("RecurrenceInstance", "Second");
                row.Set("RecurrenceMonthOfYear", "March");
                row.SetInt("RecurrenceDayOfWeekMask", int64_t{1} << weekday);
            }
            row.SetInt("RecurrenceInterval", r.Range(1, 2));
            row.SetDateTime("RecurrenceStartDateTime", start);
            row.SetDate("RecurrenceEndDateOnly", start + 90 * kDay);
            row.Set("RecurrenceTimeZoneSidKey", r.Chance(0.5) ? "Europe/Berlin" : "GMT");
        }
        row.Set("OwnerId", m_ownerId);
        // A past event is created before it starts; a future one is created no later than
        // kBaseTime.
        Times(row, r, start < kBaseTime ? start : kBaseTime);
    }

    // emptied names the second field a duplicate may lose: Location for events, Priority for
    // tasks.
    static void VaryActivity(RowValues& row, Rng& v, const char* emptied) {
        if (v.Chance(0.5))
            row.Set("Subject", v.Chance(0.5) ? ToUpperText(row.Text("Subject"))
                                             : ToLowerText(row.Text("Subject")));
        if (v.Chance(0.5))
            row.Set(v.Chance(0.5) ? emptied : "Description", "");
        NewModified(row, v);
    }

    void Task(RowValues& row, Rng& r) const {
        std::string subject = r.Pick(kTaskSubjects);
        bool call = subject == "Call";
        if (call) {
            subject += " " + SomeoneName(r);
            row.Set("CallType", r.Chance(0.7) ? "Outbound" : "Inbound");
            row.SetInt("CallDurationInSeconds", r.Range(30, 3600));
            row.Set("CallDisposition", r.Chance(0.5) ? "Reached" : "Left voicemail");
        }
        row.Set("Subject", subject);
        const char* status = r.Pick(kTaskStatuses);
        const char* priority = r.Pick(kTaskPriorities);
        row.Set("Status", status);
        row.Set("Priority", priority);
        row.SetBool("IsClosed", std::strcmp(status, "Completed") == 0);
        row.SetBool("IsHighPriority", std::strcmp(priority, "High") == 0);
        // Due dates run from 60 days before kBaseTime to 59 days after it. 15 % of tasks get no
        // ActivityDate, yet a reminder still uses the drawn day.
        int64_t due = kBaseTime - 60 * kDay + r.Range(0, 119) * kDay;
        if (r.Chance(0.85))
            row.SetDate("ActivityDate", due);
        row.Set("Description", r.Pick(kDescriptions));
        bool reminder = r.Chance(0.2);
        row.SetBool("IsReminderSet", reminder);
        if (reminder)
            row.SetDateTime("ReminderDateTime", due + 9 * 3600);
        row.SetBool("IsRecurrence", r.Chance(0.05));
        if (m_opt.contacts + m_opt.leads > 0 && r.Chance(0.6))
            row.Set("WhoId", PersonId(r));
        if (m_opt.accounts > 0 && r.Chance(0.4)) {
            std::string account = AccountId(r.Below(m_opt.accounts));
            row.Set("WhatId", account);
            row.Set("AccountId", account);
        }
        row.SetBool("IsDeleted", false);
        row.Set("OwnerId", m_ownerId);
        Times(row, r, kBaseTime);
    }

    void Note(RowValues& row, Rng& r) const {
        row.Set("Title", r.Pick(kNoteTitles));
        row.Set("Body", r.Pick(kNoteBodies));
        // A person is chosen 60 % of the time when accounts also exist. With neither people nor
        // accounts, ParentId stays NULL.
        if (m_opt.contacts + m_opt.leads > 0 && (m_opt.accounts == 0 || r.Chance(0.6)))
            row.Set("ParentId", PersonId(r));
        else if (m_opt.accounts > 0)
            row.Set("ParentId", AccountId(r.Below(m_opt.accounts)));
        row.SetBool("IsPrivate", r.Chance(0.1));
        row.SetBool("IsDeleted", false);
        row.Set("OwnerId", m_ownerId);
        Times(row, r, kBaseTime);
    }

    static void VaryNote(RowValues& row, Rng& v) {
        if (v.Chance(0.5))
            row.Set("Title", ToUpperText(row.Text("Title")));
        NewModified(row, v);
    }

    // Fills and inserts count rows of one object.
    bool Fill(sqlite3* db, const char* objectName, uint64_t tag, uint64_t count,
              SampleObjectSummary& summary, std::string& error) {
        // A missing object and a failed prepare both end the fill with sqlite3_errmsg's text.
        const OrgObject* object = FindOrgObject(objectName);
        OrgStatement insert;
        if (!object || !insert.Prepare(db, InsertSql(*object))) {
            error =
                std::string("cannot prepare the ") + objectName + " rows: " + sqlite3_errmsg(db);
            return false;
        }
        RowValues row(*object);
        // Row j always gets id number j + 1, while its content comes from its root. The summary
        // counters add to whatever the caller passed in.
        for (uint64_t j = 0; j < count; ++j) {
            uint64_t origin = 0;
            bool dup = DupOrigin(tag, j, &origin);
            // The origin's own root is followed, so a duplicate of a duplicate copies the original
            // record.
            uint64_t root = dup ? RootOf(tag, origin) : j;
            Rng r = RootRng(tag, root);
            row.Clear();
            Make(row, r, tag, root);
            if (dup) {
                Rng v = VaryRng(tag, j);
                Vary(row, v, tag);
                ++summary.duplicates;
            }
            // Set after Make and Vary, so the row keeps its own id rather than its root's.
            row.Set("Id", MakeRecordId(object->keyPrefix, j + 1));
            // Resetting before rebinding lets the one prepared statement run again for each row.
            insert.Reset();
            row.Bind(insert);
            if (insert.Step() != SQLITE_DONE) {
                error =
                    std::string("cannot insert a ") + objectName + " row: " + sqlite3_errmsg(db);
                return false;
            }
            ++summary.rows;
        }
        return true;
    }

private:
    // Any tag not listed, kTagNote included, makes a note. k is passed only to the makers that use
    // it.
    void Make(RowValues& row, Rng& r, uint64_t tag, uint64_t k) const {
        switch (tag) {
        case kTagContact:
            return Contact(row, r, k);
        case kTagAccount:
            return Account(row, r, k);
        case kTagLead:
            return Lead(row, r, k);
        case kTagEvent:
            return Event(row, r);
        case kTagTask:
            return Task(row, r);
        default:
            return Note(row, r);
        }
    }

    // Contacts and leads share VaryPerson because both are built by Person.
    static void Vary(RowValues& row, Rng& v, uint64_t tag) {
        switch (tag) {
        case kTagContact:
        case kTagLead:
            return VaryPerson(row, v);
        case kTagAccount:
            return VaryAccount(row, v);
        case kTagEvent:
            return VaryActivity(row, v, "Location");
        case kTagTask:
            return VaryActivity(row, v, "Priority");
        default:
            return VaryNote(row, v);
        }
    }

    // A reference; the options are not copied.
    const SampleOrgOptions& m_opt;
    std::string m_ownerId;
};

// Runs every statement in sql. The error text comes from sqlite3_exec's message, which is freed
// here, or from the connection when there is none.
bool Exec(sqlite3* db, const std::string& sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

bool Populate(sqlite3* db, const SampleOrgOptions& opt, SampleOrgSummary& summary,
              std::string& error) {
    // A fresh file nobody else sees yet: no journal needed.
    if (!Exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;", error) ||
        !Exec(db, OrgSchemaSql(), error) || !Exec(db, "BEGIN", error))
        return false;
    Generator gen(opt);
    OrgStatement user;
    if (!user.Prepare(db, "INSERT INTO \"User\" (Id, Username, Password, SecurityToken, Name, "
                          "Email) VALUES (?, ?, ?, ?, 'Demo User', ?)")) {
        error = sqlite3_errmsg(db);
        return false;
    }
    // The user name doubles as the Email, and Name is the fixed 'Demo User'.
    user.BindText(1, gen.OwnerId());
    user.BindText(2, opt.user);
    user.BindText(3, opt.password);
    user.BindText(4, opt.token);
    user.BindText(5, opt.user);
    if (user.Step() != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return false;
    }
    // The chain stops at the first failing step, whose message stays in error.
    return gen.Fill(db, "Account", kTagAccount, opt.accounts, summary.accounts, error) &&
           gen.Fill(db, "Contact", kTagContact, opt.contacts, summary.contacts, error) &&
           gen.Fill(db, "Lead", kTagLead, opt.leads, summary.leads, error) &&
           gen.Fill(db, "Event", kTagEvent, opt.events, summary.events, error) &&
           gen.Fill(db, "Task", kTagTask, opt.tasks, summary.tasks, error) &&
           gen.Fill(db, "Note", kTagNote, opt.notes, summary.notes, error) &&
           Exec(db, "COMMIT", error);
}

} // namespace

bool CreateSampleOrg(const SampleOrgOptions& opt, SampleOrgSummary* summary, std::string& error) {
    if (opt.outPath.empty()) {
        error = "no output file given";
        return false;
    }
    // Written in negated form so that a NaN rate, for which every comparison is false, is also
    // refused.
    if (!(opt.dupRate >= 0 && opt.dupRate <= 1)) {
        error = "the duplicate rate must lie between 0 and 1";
        return false;
    }
    struct stat st {};
    // Only catches a file present at this moment; with force, the rename below replaces it.
    if (!opt.force && stat(opt.outPath.c_str(), &st) == 0) {
        error = "\"" + opt.outPath + "\" exists already (--force replaces it)";
        return false;
    }
    // The temporary file sits next to the target, so the final rename stays within one directory
    // and replaces the target in one step.
    std::string pattern = opt.outPath + ".XXXXXX";
    std::vector<char> tmp(pattern.begin(), pattern.end());
    tmp.push_back('\0');
    int fd = mkostemp(tmp.data(), O_CLOEXEC); // 0600: the org holds the password
    if (fd < 0) {
        error = "cannot create \"" + opt.outPath + "\": " + std::strerror(errno);
        return false;
    }
    // Only the file itself is needed: SQLite reopens it by name, and SQLITE_OPEN_READWRITE without
    // a create flag relies on it already existing.
    close(fd);

    SampleOrgSummary local;
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(tmp.data(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    // sqlite3_open_v2 can return a handle even when it fails, and that handle then supplies the
    // message.
    if (!ok)
        error = db ? sqlite3_errmsg(db) : "cannot open the database";
    ok = ok && Populate(db, opt, local, error);
    // sqlite3_close on a null handle does nothing and reports success. A close error is reported
    // only when nothing failed earlier, so the first message is kept.
    if (sqlite3_close(db) != SQLITE_OK && ok) {
        error = "cannot close the database";
        ok = false;
    }
    if (ok && std::rename(tmp.data(), opt.outPath.c_str()) != 0) {
        error = "cannot rename the new org to \"" + opt.outPath + "\": " + std::strerror(errno);
        ok = false;
    }
    // Any failure removes the temporary file and leaves an existing target untouched.
    if (!ok) {
        unlink(tmp.data());
        return false;
    }
    // summary may be null, and it is written only after success.
    if (summary)
        *summary = local;
    return true;
}
