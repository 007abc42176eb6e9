// Duplicate matching: the engine (FindAddrDups and its siblings) against the
// scan that defines the results (ScanAddrDups and its siblings).
//
// 1. Contacts under four rule sets (the defaults; CompareEmpty on; every
//    contact rule on; the defaults on an address book in which 30% of the
//    contacts lack their first name, last name or e-mail): the scan at 10,000
//    and 20,000 contacts, the engine at the same sizes (same result checked),
//    the ratio, and the engine alone at 100,000 and 1,000,000 contacts with
//    the memory its own structures held at most, per record.
// 2. Calendar events, tasks and notes under their default rules: the engine at
//    1,000,000 records each.
// 3. Inputs that indexing does not help (chains of survivors, few groups, a
//    pattern of empty texts per record, only the e-mail rule): the scan and the
//    engine at 10,000 and 20,000 contacts and the ratio.
//
// Every time is the median of --runs runs (default 3). Arguments: --runs N,
// --quick (skips the 1,000,000-record runs), --only NAME (runs one group of
// tables: contacts, others, hard), --no-scan (the engine alone).
//
// The address book: people with common first names, a middle initial, common
// or two-part surnames and e-mail addresses, about 5% of them entered a second
// time (with the e-mail in other letter case now and then), and about 10%
// without an e-mail.

#include "Apputil.h"
#include "CrmData.h"
#include "CxText.h"
#include "DefaultRules.h"
#include "match/DupEngine.h"
#include "match/DupMatch.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using testsupport::SetDefaultRules;

// The first names drawn for contacts and for the people in event and task subjects: 80 of them,
// each picked with equal chance by Pick.
const char* const kFirstNames[] = {
    "James",   "Mary",     "Robert",   "Patricia", "John",    "Jennifer",  "Michael",  "Linda",
    "David",   "Barbara",  "William",  "Susan",    "Richard", "Jessica",   "Joseph",   "Sarah",
    "Thomas",  "Karen",    "Charles",  "Lisa",     "Daniel",  "Nancy",     "Matthew",  "Sandra",
    "Anthony", "Betty",    "Mark",     "Ashley",   "Donald",  "Emily",     "Steven",   "Kimberly",
    "Paul",    "Margaret", "Andrew",   "Donna",    "Joshua",  "Michelle",  "Kenneth",  "Carol",
    "Kevin",   "Amanda",   "Brian",    "Melissa",  "George",  "Deborah",   "Timothy",  "Stephanie",
    "Ronald",  "Rebecca",  "Jason",    "Sharon",   "Edward",  "Laura",     "Jeffrey",  "Cynthia",
    "Ryan",    "Amy",      "Jacob",    "Kathleen", "Gary",    "Angela",    "Nicholas", "Helen",
    "Eric",    "Anna",     "Jonathan", "Brenda",   "Stephen", "Pamela",    "Larry",    "Nicole",
    "Justin",  "Emma",     "Scott",    "Samantha", "Brandon", "Katherine", "Benjamin", "Christine",
};

// Common surnames, used for a quarter of the contacts and in event and task subjects; the rest of
// the contacts get a two-part surname.
const char* const kLastNames[] = {
    "Smith",    "Johnson",   "Williams",   "Brown",     "Jones",    "Garcia",   "Miller",
    "Davis",    "Rodriguez", "Martinez",   "Hernandez", "Lopez",    "Gonzalez", "Wilson",
    "Anderson", "Thomas",    "Taylor",     "Moore",     "Jackson",  "Martin",   "Lee",
    "Perez",    "Thompson",  "White",      "Harris",    "Sanchez",  "Clark",    "Ramirez",
    "Lewis",    "Robinson",  "Walker",     "Young",     "Allen",    "King",     "Wright",
    "Scott",    "Torres",    "Nguyen",     "Hill",      "Flores",   "Green",    "Adams",
    "Nelson",   "Baker",     "Hall",       "Rivera",    "Campbell", "Mitchell", "Carter",
    "Roberts",  "Gomez",     "Phillips",   "Evans",     "Turner",   "Diaz",     "Parker",
    "Cruz",     "Edwards",   "Collins",    "Reyes",     "Stewart",  "Morris",   "Morales",
    "Murphy",   "Cook",      "Rogers",     "Gutierrez", "Ortiz",    "Morgan",   "Cooper",
    "Peterson", "Bailey",    "Reed",       "Kelly",     "Howard",   "Ramos",    "Kim",
    "Cox",      "Ward",      "Richardson", "Watson",    "Brooks",   "Chavez",   "Wood",
    "James",    "Bennett",   "Gray",       "Mendoza",   "Ruiz",     "Hughes",   "Price",
    "Alvarez",  "Castillo",  "Sanders",    "Patel",     "Myers",    "Long",     "Ross",
};

// Further surnames made of two common English parts ("Ashford", "Whitmore").
const char* const kSurnameHeads[] = {"Ash",  "Black", "Brad", "Cal",  "Dun",   "Fair", "Green",
                                     "Hart", "Kings", "Lang", "Mar",  "North", "Red",  "Ross",
                                     "Stan", "Thorn", "Wey",  "Whit", "Win",   "Wood"};
// With the 20 heads, 15 tails give 300 two-part surnames, so a book of 20,000 contacts repeats
// each surname many times over.
const char* const kSurnameTails[] = {"ley",  "ford", "wood",  "ton",   "field",
                                     "by",   "well", "worth", "ridge", "more",
                                     "shaw", "land", "brook", "stone", "croft"};

// The domains of the contacts' e-mail addresses; the number in the address, not the domain, keeps
// addresses apart.
const char* const kDomains[] = {"example.com", "mail.example.org", "corp.example.net",
                                "example.co.uk", "post.example.de"};

// Topics, places and priorities feed the subjects, locations and priorities of the events and
// tasks.
const char* const kTopics[] = {"Call",  "Meeting", "Review",   "Demo",    "Follow-up",
                               "Lunch", "Visit",   "Planning", "Support", "Training"};
const char* const kPlaces[] = {"Room 1", "Room 2", "Head office", "Customer site", "Online"};
const char* const kPriorities[] = {"High", "Normal", "Low"};

// Draws an index from 0 to N - 1 inclusive, so every entry of the array has the same chance and
// none lies past its end.
template <size_t N> const char* Pick(const char* const (&names)[N], std::mt19937& rng) {
    return names[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

// A uniform value in [0, 1); "Chance(rng) < 0.05" is true for about 5% of the calls.
double Chance(std::mt19937& rng) {
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng);
}

// Sets a contact's text from a format, cut to the member as snprintf into it
// would.
__attribute__((format(printf, 3, 4))) void SetFormatted(SFAddrRec& rec, AddrText slot,
                                                        const char* format, ...) {
    // The local buffer caps the text at 255 characters even where the member would hold more.
    char text[256];
    // Taking the smaller of the two sizes makes vsnprintf cut exactly where the member would: with
    // a capacity of 8 it keeps 7 characters and the terminating zero.
    const size_t capacity = std::min(SFAddrRec::Capacity(slot), sizeof(text));
    va_list args;
    va_start(args, format);
    vsnprintf(text, capacity, format, args);
    va_end(args);
    rec.SetText(slot, text);
}

// Changes only the ASCII letters a to z, in place; other bytes stay as they are.
void UpperCase(char* text) {
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z')
            *text = static_cast<char>(*text - 'a' + 'A');
}

// Keeps a record in CrmData as reading the data file does: the record kept by
// the exchange object and linked both ways with its collection entry.
template <class TUtil>
typename TUtil::Record* Keep(TUtil* util, const typename TUtil::Record& rec) {
    // A default common record is what the collection entry is made from; the native record's data
    // reaches it only through the links set below.
    typename TUtil::CommonRecord common;
    auto* kept = util->KeepRecord(&rec);
    auto* entry = util->GetCollection()->AddRecord(&common);
    // Both links are needed: the matching code goes from a native record to its entry and back,
    // and a record with a null Entry would not be tied to the collection.
    kept->Entry = entry;
    entry->NativeData = kept;
    return kept;
}

// Gives CrmData four empty exchange objects and four empty duplicate lists, all working in the
// same folder; Loaded pairs this with FreeCrmData so that every table starts on fresh data.
void MakeEmptyData(const char* folder) {
    CrmData.AddrUtil = new CxSFAddrUtil;
    CrmData.DateUtil = new CxSFDateUtil;
    CrmData.TaskUtil = new CxSFTaskUtil;
    CrmData.NoteUtil = new CxSFNoteUtil;
    for (CxSFBaseUtil* util : {static_cast<CxSFBaseUtil*>(CrmData.AddrUtil),
                               static_cast<CxSFBaseUtil*>(CrmData.DateUtil),
                               static_cast<CxSFBaseUtil*>(CrmData.TaskUtil),
                               static_cast<CxSFBaseUtil*>(CrmData.NoteUtil)})
        util->SetDataFolder(folder);
    CrmData.AddrDupList = new CxList;
    CrmData.DateDupList = new CxList;
    CrmData.TaskDupList = new CxList;
    CrmData.NoteDupList = new CxList;
}

// The address book; with emptyShare above 0, that share of the contacts lacks
// some of first name, last name and e-mail (at least one of them).
void LoadContacts(size_t count, std::mt19937& rng, double emptyShare) {
    // Modification times are spread over [40000, 46000), so a record entered again is as likely to
    // be older as newer than the one it copies.
    std::uniform_real_distribution<double> modified(40000.0, 46000.0);
    std::vector<SFAddrRec*> kept;
    kept.reserve(count);
    while (kept.size() < count) {
        const unsigned number = static_cast<unsigned>(kept.size());
        // The first 11 contacts are always new, so a copy has earlier records to choose from; a
        // copy may itself be copied, which gives groups of three or more.
        if (kept.size() > 10 && Chance(rng) < 0.05) {
            // The same person entered again, changed later or earlier.
            size_t original = std::uniform_int_distribution<size_t>(0, kept.size() - 1)(rng);
            // The copy takes every field of the kept record, then loses its Entry and Flags so
            // that Keep links it to an entry of its own and it starts unmarked.
            SFAddrRec again = *kept[original];
            again.Entry = nullptr;
            again.Flags = 0;
            again.LastModificationTime = modified(rng);
            // The Id comes from the record's position, so even a copy gets an Id no other record
            // has; number 42 gives "003000000000042".
            SetFormatted(again, AddrText::Id, "003%012u", number);
            // About 30% of the copies get their e-mail in capitals, which only matching that
            // ignores letter case still pairs with the original; a copy of a contact without
            // e-mail stays without.
            if (Chance(rng) < 0.3) {
                std::string email = again.Email();
                UpperCase(email.data());
                again.SetEmail(email.c_str());
            }
            kept.push_back(Keep(CrmData.AddrUtil, again));
            continue;
        }
        SFAddrRec rec;
        const char* first = Pick(kFirstNames, rng);
        char last[32];
        if (Chance(rng) < 0.25)
            CopyText(last, Pick(kLastNames, rng));
        else
            snprintf(last, sizeof(last), "%s%s", Pick(kSurnameHeads, rng),
                     Pick(kSurnameTails, rng));
        // A middle initial from A to Z, part of the display name only.
        const char middle = static_cast<char>('A' + std::uniform_int_distribution<int>(0, 25)(rng));
        rec.SetFirstName(first);
        rec.SetLastName(last);
        // "Mary Q. Ashford", for example; the name is cut to the member's capacity.
        SetFormatted(rec, AddrText::Name, "%s %c. %s", first, middle, last);
        // About 90% of the new contacts get an e-mail; the record number in it makes each address
        // different from every other original's.
        if (Chance(rng) >= 0.10)
            SetFormatted(rec, AddrText::Email, "%s.%s%u@%s", first, last, number,
                         Pick(kDomains, rng));
        // which runs from 1 to 7 and is never 0, so at least one of the three texts is cleared: 5
        // (bits 1 and 4) clears the first name and the e-mail, 2 only the last name.
        if (emptyShare > 0 && Chance(rng) < emptyShare) {
            const int which = std::uniform_int_distribution<int>(1, 7)(rng);
            if (which & 1)
                rec.SetFirstName("");
            if (which & 2)
                rec.SetLastName("");
            if (which & 4)
                rec.SetEmail("");
        }
        SetFormatted(rec, AddrText::Id, "003%012u", number);
        SetFormatted(rec, AddrText::Phone, "+1 555 %07u", number);
        rec.SetTitle("Sales Manager");
        rec.SetMailingCity("Springfield");
        // Every new contact has the same CreationTime, so it tells no two contacts apart.
        rec.CreationTime = 39000.0;
        rec.LastModificationTime = modified(rng);
        kept.push_back(Keep(CrmData.AddrUtil, rec));
    }
}

// A calendar: meetings on working days over ten years, 5% entered twice.
void LoadEvents(size_t count, std::mt19937& rng) {
    std::uniform_real_distribution<double> modified(40000.0, 46000.0);
    std::vector<SFDateRec*> kept;
    kept.reserve(count);
    while (kept.size() < count) {
        // Events are copied as they stand apart from the modification time; unlike contacts they
        // keep the original's subject and times, so a copy differs from its original only there.
        if (kept.size() > 10 && Chance(rng) < 0.05) {
            size_t original = std::uniform_int_distribution<size_t>(0, kept.size() - 1)(rng);
            SFDateRec again = *kept[original];
            again.Entry = nullptr;
            again.Flags = 0;
            again.LastModificationTime = modified(rng);
            kept.push_back(Keep(CrmData.DateUtil, again));
            continue;
        }
        SFDateRec rec;
        // About 5% of the events have no subject.
        if (Chance(rng) >= 0.05)
            snprintf(rec.Subject, sizeof(rec.Subject), "%s with %s %s", Pick(kTopics, rng),
                     Pick(kFirstNames, rng), Pick(kLastNames, rng));
        CopyText(rec.Location, Pick(kPlaces, rng));
        // A day among 3,651, from 42000 to 45650 inclusive.
        const double day = 42000 + std::uniform_int_distribution<int>(0, 3650)(rng);
        rec.AllDayEvent = Chance(rng) < 0.05;
        // A timed event starts on a half hour from 16/48 to 36/48 of the day, 8:00 to 18:00, and
        // lasts one hour; an all-day event starts at midnight and lasts one day.
        rec.StartTime =
            day + (rec.AllDayEvent ? 0 : std::uniform_int_distribution<int>(16, 36)(rng) / 48.0);
        rec.EndTime = rec.StartTime + (rec.AllDayEvent ? 1 : 1.0 / 24);
        rec.LastModificationTime = modified(rng);
        kept.push_back(Keep(CrmData.DateUtil, rec));
    }
}

// Tasks: follow-ups with people over ten years, 5% entered twice.
void LoadTasks(size_t count, std::mt19937& rng) {
    std::uniform_real_distribution<double> modified(40000.0, 46000.0);
    std::vector<SFTaskRec*> kept;
    kept.reserve(count);
    while (kept.size() < count) {
        if (kept.size() > 10 && Chance(rng) < 0.05) {
            size_t original = std::uniform_int_distribution<size_t>(0, kept.size() - 1)(rng);
            SFTaskRec again = *kept[original];
            again.Entry = nullptr;
            again.Flags = 0;
            again.LastModificationTime = modified(rng);
            kept.push_back(Keep(CrmData.TaskUtil, again));
            continue;
        }
        SFTaskRec rec;
        snprintf(rec.Subject, sizeof(rec.Subject), "%s: %s %s", Pick(kTopics, rng),
                 Pick(kFirstNames, rng), Pick(kLastNames, rng));
        CopyText(rec.Priority, Pick(kPriorities, rng));
        // About 10% of the tasks have no due date (0).
        rec.DueDate =
            Chance(rng) < 0.1 ? 0 : 42000 + std::uniform_int_distribution<int>(0, 3650)(rng);
        rec.LastModificationTime = modified(rng);
        kept.push_back(Keep(CrmData.TaskUtil, rec));
    }
}

// Every note is a default record, so the notes are all alike.
void LoadNotes(size_t count) {
    for (size_t i = 0; i < count; ++i)
        Keep(CrmData.NoteUtil, SFNoteRec{});
}

// The default rules plus department, title, phone, address, birthday and note.
void AllContactRules(TAppSettings& s) {
    SetDefaultRules(s);
    s.AddrDepartment = s.AddrTitle = s.AddrPhone = s.AddrAddress = true;
    s.AddrBirthday = s.AddrNote = true;
}

void CompareEmptyRules(TAppSettings& s) {
    SetDefaultRules(s);
    s.CompareEmpty = true;
}

// The defaults without the display name, first name and last name rules, so among the contact
// rules only the e-mail rule decides.
void OnlyEmailRule(TAppSettings& s) {
    SetDefaultRules(s);
    s.AddrDisplayName = s.AddrFirstName = s.AddrLastName = false;
}

// With the e-mail rule off as well, no contact rule is left.
void NoContactRules(TAppSettings& s) {
    OnlyEmailRule(s);
    s.AddrEmail = false;
}

// Set by --runs (at least 1) and --no-scan in main.
int g_nRuns = 3;
bool g_bNoScan = false;

// The vector is a copy, sorted in place; for an even count it returns the upper of the two middle
// values, for 3 runs the second smallest.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median time of g_nRuns runs of one matching run.
double TimeOf(const std::function<bool()>& run) {
    std::vector<double> seconds;
    for (int i = 0; i < g_nRuns; ++i) {
        auto start = std::chrono::steady_clock::now();
        run();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return Median(seconds);
}

// Bytes handed out by the allocator and not given back, small blocks and mmap'd ones together.
size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What the reports need for one kind of record: its name for the tables, the scan, the engine with
// a plan and optional statistics, and the CrmData member that holds the duplicate list both of
// them fill.
struct KindRuns {
    const char* noun;
    bool (*scan)();
    bool (*find)(TDupPlan, TDupRunStats*);
    CxList* TCrmData::*list;
};

const KindRuns kContacts = {"contacts", ScanAddrDups, FindAddrDupsWith, &TCrmData::AddrDupList};
const KindRuns kEvents = {"events", ScanDateDups, FindDateDupsWith, &TCrmData::DateDupList};
const KindRuns kTasks = {"tasks", ScanTaskDups, FindTaskDupsWith, &TCrmData::TaskDupList};
const KindRuns kNotes = {"notes", ScanNoteDups, FindNoteDupsWith, &TCrmData::NoteDupList};

// The list's items in its own order; two results are the same only when they hold the same
// pointers in the same order.
std::vector<void*> ListOf(const KindRuns& kind) {
    std::vector<void*> items;
    CxList* list = CrmData.*kind.list;
    for (void* item = list->GetFirst(); item; item = list->GetNext())
        items.push_back(item);
    return items;
}

// The engine alone on loaded data: time, memory, what it did.
void ReportEngine(const KindRuns& kind, size_t count) {
    // The first run, untimed, gives the statistics, the heap difference and the list; the timed
    // runs after it pass no statistics.
    TDupRunStats stats;
    const size_t heapBefore = HeapInUse();
    kind.find(TDupPlan::Auto, &stats);
    const size_t heapAfter = HeapInUse();
    const uint32_t dups = (CrmData.*kind.list)->GetCount();
    const double seconds = TimeOf([&] { return kind.find(TDupPlan::Auto, nullptr); });
    // held is what the heap gained over that run and kept after it, so it can be negative; it is
    // shared out over the listed duplicates, or given whole when there are none.
    const long held = static_cast<long>(heapAfter) - static_cast<long>(heapBefore);
    std::printf("  engine    %8zu %-8s %8.3f s  duplicates %7u  patterns %3u indexes %3u%s"
                "  memory %5.1f B/record; heap held after the run %.1f B per listed duplicate\n",
                count, kind.noun, seconds, dups, stats.nPatterns, stats.nIndexes,
                stats.bBackToPlain ? " (back to plain)" : (stats.bIndexed ? "" : " (plain)"),
                count ? double(stats.nPeakBytes) / double(count) : 0.0,
                dups ? double(held) / dups : double(held));
    std::fflush(stdout);
}

// The scan and the engine on the same loaded data: times, ratio, same result.
void ReportBoth(const KindRuns& kind, size_t count) {
    if (g_bNoScan)
        return;
    // The scan runs first and its list is the reference; the engine then runs once on the same
    // data and must give exactly that list.
    const double scan = TimeOf(kind.scan);
    const std::vector<void*> expected = ListOf(kind);
    TDupRunStats stats;
    kind.find(TDupPlan::Auto, &stats);
    const bool same = ListOf(kind) == expected;
    // The engine's time is taken after the check, from runs of its own; the ratios divide one
    // median by the other.
    const double engine = TimeOf([&] { return kind.find(TDupPlan::Auto, nullptr); });
    std::printf("  scan      %8zu %-8s %8.3f s  engine %8.4f s  scan/engine %8.1f  "
                "engine/scan %6.3f  same list: %s%s\n",
                count, kind.noun, scan, engine, scan / engine, engine / scan, same ? "yes" : "NO",
                stats.bBackToPlain ? "  (engine went back to plain)"
                                   : (stats.bIndexed ? "" : "  (engine stayed plain)"));
    std::fflush(stdout);
}

// Builds empty CrmData on construction and frees it at scope end, so each block of records lives
// only for the table it was made for.
struct Loaded {
    explicit Loaded(const char* folder) { MakeEmptyData(folder); }
    ~Loaded() { FreeCrmData(); }
};

void ContactTables(const char* folder, bool quick) {
    struct RuleSet {
        const char* title;
        void (*rules)(TAppSettings&);
        double emptyShare;
    } sets[] = {
        {"default rules", SetDefaultRules, 0},
        {"default rules with CompareEmpty on", CompareEmptyRules, 0},
        {"every contact rule on", AllContactRules, 0},
        {"default rules, 30% of the contacts lack first name, last name or e-mail", SetDefaultRules,
         0.30},
    };
    for (const RuleSet& set : sets) {
        std::printf("Contacts, %s:\n", set.title);
        set.rules(AppSettings);
        // The sizes 10,000 and 20,000 are built twice, once for the comparison with the scan and
        // once more for the engine alone.
        for (size_t count : {10000, 20000}) {
            Loaded data(folder);
            // The seed depends on the count only, so at a given size every rule set draws from the
            // same sequence, and the two tables at that size see the same contacts.
            std::mt19937 rng(20240611u + static_cast<unsigned>(count));
            LoadContacts(count, rng, set.emptyShare);
            ReportBoth(kContacts, count);
        }
        for (size_t count : {10000, 20000, 100000, 1000000}) {
            // --quick drops only the 1,000,000-contact run.
            if (quick && count > 100000)
                continue;
            Loaded data(folder);
            std::mt19937 rng(20240611u + static_cast<unsigned>(count));
            LoadContacts(count, rng, set.emptyShare);
            ReportEngine(kContacts, count);
        }
    }
}

void OtherKindTables(const char* folder, bool quick) {
    std::printf("Calendar events, tasks and notes, default rules:\n");
    SetDefaultRules(AppSettings);
    const size_t count = quick ? 100000 : 1000000;
    // One generator serves every load below in turn, so the records each load gets depend on the
    // loads before it.
    std::mt19937 rng(7u);
    {
        Loaded data(folder);
        LoadEvents(count, rng);
        ReportEngine(kEvents, count);
    }
    {
        Loaded data(folder);
        LoadTasks(count, rng);
        ReportEngine(kTasks, count);
    }
    {
        Loaded data(folder);
        LoadNotes(count);
        ReportEngine(kNotes, count);
    }
    // At the small sizes all three kinds are loaded together, then each kind is compared between
    // scan and engine.
    for (size_t small : {10000, 20000}) {
        Loaded data(folder);
        LoadEvents(small, rng);
        LoadTasks(small, rng);
        LoadNotes(small);
        ReportBoth(kEvents, small);
        ReportBoth(kTasks, small);
        ReportBoth(kNotes, small);
    }
}

void HardTables(const char* folder) {
    struct Hard {
        const char* title;
        void (*rules)(TAppSettings&);
        void (*load)(size_t count, std::mt19937& rng);
    } cases[] = {
        {"only the e-mail rule; half the contacts without e-mail, each newer than the last "
         "(every group hands its survivor down the whole chain)",
         OnlyEmailRule,
         [](size_t count, std::mt19937&) {
             // One record is reused: each call to Keep takes it as it stands, so the first half
             // differ only in e-mail, and the second half have no e-mail and times 0.5·count,
             // 0.5·count + 1 and so on.
             SFAddrRec rec;
             for (size_t i = 0; i < count / 2; ++i) {
                 SetFormatted(rec, AddrText::Email, "p%zu@example.com", i);
                 Keep(CrmData.AddrUtil, rec);
             }
             rec.SetEmail("");
             for (size_t i = count / 2; i < count; ++i) {
                 rec.LastModificationTime = double(i);
                 Keep(CrmData.AddrUtil, rec);
             }
         }},
        {"every contact rule off (one group per object kind)", NoContactRules,
         [](size_t count, std::mt19937& rng) {
             SFAddrRec rec;
             for (size_t i = 0; i < count; ++i) {
                 // ObjectKind cycles through 0, 1, 2, with a random modification time in [0, 1).
                 rec.ObjectKind = static_cast<int32_t>(i % 3);
                 rec.LastModificationTime = Chance(rng);
                 Keep(CrmData.AddrUtil, rec);
             }
         }},
        {"every contact rule on, each text empty or not at random (about one pattern of "
         "empty texts per contact)",
         AllContactRules,
         [](size_t count, std::mt19937& rng) {
             for (size_t i = 0; i < count; ++i) {
                 SFAddrRec rec;
                 // Each of these 19 texts is left empty or set to one of "v0" to "v3" with equal
                 // chance, so there are 2^19 = 524,288 patterns of empty texts, far more than the
                 // 20,000 contacts.
                 for (AddrText text :
                      {AddrText::Name, AddrText::FirstName, AddrText::LastName,
                       AddrText::Department, AddrText::Title, AddrText::Email, AddrText::Phone,
                       AddrText::MobilePhone, AddrText::OtherPhone, AddrText::MailingCity,
                       AddrText::MailingCountry, AddrText::MailingPostalCode,
                       AddrText::MailingState, AddrText::MailingStreet, AddrText::OtherCity,
                       AddrText::OtherCountry, AddrText::OtherPostalCode, AddrText::OtherState,
                       AddrText::OtherStreet})
                     if (Chance(rng) < 0.5)
                         SetFormatted(rec, text, "v%u",
                                      std::uniform_int_distribution<unsigned>(0, 3)(rng));
                 rec.LastModificationTime = Chance(rng);
                 Keep(CrmData.AddrUtil, rec);
             }
         }},
        {"only the e-mail rule on the address book (10% without e-mail match everyone)",
         OnlyEmailRule, [](size_t count, std::mt19937& rng) { LoadContacts(count, rng, 0); }},
    };
    for (const Hard& hard : cases) {
        std::printf("Hard input: %s:\n", hard.title);
        hard.rules(AppSettings);
        for (size_t count : {10000, 20000}) {
            Loaded data(folder);
            // A seed of its own for each size, the same for every hard case.
            std::mt19937 rng(99u + static_cast<unsigned>(count));
            hard.load(count, rng);
            ReportBoth(kContacts, count);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        // A flag that needs a value takes the next argument only when there is one; a value atoi
        // cannot read gives 0, raised to 1. Other arguments are ignored, and an --only name that
        // matches no group runs no table.
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            g_nRuns = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--quick"))
            quick = true;
        else if (!std::strcmp(argv[i], "--no-scan"))
            g_bNoScan = true;
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
    }
    // The exchange objects clean up their progress and error files when they
    // go; give them a folder of their own.
    char folder[] = "/tmp/tessmark-bench-XXXXXX";
    // mkdtemp replaces the XXXXXX of the array in place, so folder names the made folder from here
    // on.
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dataFolder = std::string(folder) + "/";
    std::printf("Duplicate matching, median of %d runs\n", g_nRuns);
    if (only.empty() || only == "contacts")
        ContactTables(dataFolder.c_str(), quick);
    if (only.empty() || only == "others")
        OtherKindTables(dataFolder.c_str(), quick);
    if (only.empty() || only == "hard")
        HardTables(dataFolder.c_str());
    // rmdir removes the folder only when it is empty, and its result is not checked.
    rmdir(folder);
    return 0;
}
