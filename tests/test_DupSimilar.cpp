// The similar-records matching: normalisation, the name rules, the weighing of
// evidence with the look-alikes that must not match, the engine on a labelled
// address book, and the ticks of the identical way's duplicates.
#include "CrmFixture.h"
#include "LabelledContacts.h"
#include "match/DupMatch.h"
#include "match/DupNames.h"
#include "match/DupNormalize.h"
#include "match/DupSimilar.h"

#include <gtest/gtest.h>
#include <string>
#include <unordered_map>
#include <vector>

using namespace testsupport;

namespace {

// AppSettings as it was, back at the end of a test.
struct SavedSettings {
    // Copies the global AppSettings when built and writes the copy back when destroyed. A test can
    // change the rules freely, and the old rules return even when an assertion ends the test
    // early.
    TAppSettings saved = AppSettings;
    ~SavedSettings() { AppSettings = saved; }
};

// Each input must come out lower case, with accents and special letters folded to ASCII (ß to ss,
// æ to ae). A hyphen becomes a space, an apostrophe is dropped, and tabs and runs of spaces become
// one space with the ends trimmed. Text made only of punctuation becomes empty.
TEST(DupNormalize, TextsFoldRemoveAccentsAndSqueeze) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  Jean-Pierre DUPONT ", "jean pierre dupont"},
        {"Søren Ærø", "soren aero"},
        {"MÜLLER", "muller"},
        {"Weiß", "weiss"},
        {"O'Brien", "obrien"},
        {"García\t López", "garcia lopez"},
        {"Łukasz Żółć", "lukasz zolc"},
        {"Élodie", "elodie"},
        {"Hauptstraße 12", "hauptstrasse 12"},
        {"...", ""},
        {"", ""},
    };
    TDupNormalizer norm;
    for (const auto& c : cases)
        EXPECT_EQ(norm.Text(c.in), c.out) << c.in;
    // Email only trims and lower-cases. Unlike Text it keeps the dots, and a non-ASCII letter
    // keeps its accent and only changes case.
    EXPECT_EQ(norm.Email("  Ann.Lee@Example.COM "), "ann.lee@example.com");
    EXPECT_EQ(norm.Email("ÅSA@Telia.SE"), "åsa@telia.se");
}

// The region only matters for numbers written without a country code. The same US digits in +1
// form read as US under DE, and a +49 number reads as German under US. A national number with a
// leading 0 in DE or FR drops that 0 after the country code: 030 1234567 becomes +49301234567.
TEST(DupNormalize, PhonesAsE164InTheRegion) {
    const struct {
        const char* text;
        const char* region;
        const char* e164;
    } cases[] = {
        {"(212) 555-0134", "US", "+12125550134"},  {"212.555.0134", "US", "+12125550134"},
        {"+1 212 555 0134", "DE", "+12125550134"}, {"030 1234567", "DE", "+49301234567"},
        {"+49-30-1234567", "US", "+49301234567"},  {"06 12 34 56 78", "FR", "+33612345678"},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(TDupPhones(c.region).E164(c.text, out)) << c.text;
        EXPECT_EQ(out, c.e164) << c.text;
    }
    std::string out;
    // Text without digits gives false rather than an empty number.
    EXPECT_FALSE(TDupPhones("US").E164("no number", out));
    // The tail: the same for every notation of a number, none for short ones.
    EXPECT_EQ(DupPhoneTail("(212) 555-0134"), DupPhoneTail("+1 212 555 0134"));
    EXPECT_NE(DupPhoneTail("(212) 555-0134"), DupPhoneTail("(212) 555-0135"));
    // A five-digit number has tail 0, so short numbers give no tail to compare.
    EXPECT_EQ(DupPhoneTail("12345"), 0u);
    // An extension written after x does not change the tail.
    EXPECT_EQ(DupPhoneTail("555-0134 x12"), DupPhoneTail("555 0134"));
    // DupPhoneRegion upper-cases a region code and leaves an upper-case one as it is.
    EXPECT_EQ(DupPhoneRegion("de"), "DE");
    EXPECT_EQ(DupPhoneRegion("GB"), "GB");
}

// Known pairs are checked to within 0.001. Identical strings give exactly 1.0, and an empty side
// or no common letters gives exactly 0.0.
TEST(DupNames, JaroWinklerKnownValues) {
    EXPECT_NEAR(JaroWinkler("martha", "marhta"), 0.961, 0.001);
    EXPECT_NEAR(JaroWinkler("dwayne", "duane"), 0.840, 0.001);
    EXPECT_NEAR(JaroWinkler("dixon", "dicksonx"), 0.813, 0.001);
    EXPECT_DOUBLE_EQ(JaroWinkler("anna", "anna"), 1.0);
    EXPECT_DOUBLE_EQ(JaroWinkler("", "anna"), 0.0);
    EXPECT_DOUBLE_EQ(JaroWinkler("abc", "xyz"), 0.0);
    EXPECT_DOUBLE_EQ(JaroWinkler("a", "a"), 1.0);
    // Symmetric.
    EXPECT_DOUBLE_EQ(JaroWinkler("jonathan", "johnathan"), JaroWinkler("johnathan", "jonathan"));
}

// Two names as the fields hold them (normalised), and how they compare.
TEST(DupNames, SamePersonWrittenDifferentlyAndLookAlikes) {
    // Same is only for identical fields. Variant covers: nicknames, an added middle initial,
    // swapped first and last names, ue written for u, a one-letter typo in a long name, and an
    // extra given or last name. A bare initial against a full name is only Weak. A one-letter
    // difference in a short given name (jan, jon) or mary against maria is a Conflict, as is
    // another last name. Empty names on one side give Unknown.
    const struct {
        const char* firstA;
        const char* lastA;
        const char* firstB;
        const char* lastB;
        TNameMatch want;
    } cases[] = {
        {"robert", "smith", "robert", "smith", TNameMatch::Same},
        {"bob", "smith", "robert", "smith", TNameMatch::Variant},
        {"pepe", "garcia", "jose", "garcia", TNameMatch::Variant},
        {"robert j", "smith", "robert", "smith", TNameMatch::Variant},
        {"smith", "robert", "robert", "smith", TNameMatch::Variant},
        {"katharina", "mueller", "katharina", "muller", TNameMatch::Variant},
        {"jonathan", "smith", "jonathon", "smith", TNameMatch::Variant},
        {"jean", "dupont", "jean pierre", "dupont", TNameMatch::Variant},
        {"maria", "garcia", "maria", "garcia lopez", TNameMatch::Variant},
        {"r", "smith", "robert", "smith", TNameMatch::Weak},
        // Family members: another given name, the same last name.
        {"anna", "berg", "erik", "berg", TNameMatch::Conflict},
        {"jan", "berg", "jon", "berg", TNameMatch::Conflict},
        {"mary", "smith", "maria", "smith", TNameMatch::Conflict},
        // Another last name.
        {"anna", "berg", "anna", "lund", TNameMatch::Conflict},
        {"", "", "anna", "lund", TNameMatch::Unknown},
    };
    for (const auto& c : cases) {
        // The full name is passed empty, so only the first and last fields decide.
        const TPersonName a = SplitPersonName(c.firstA, c.lastA, "");
        const TPersonName b = SplitPersonName(c.firstB, c.lastB, "");
        EXPECT_EQ(ComparePersonNames(a, b, nullptr), c.want)
            << c.firstA << " " << c.lastA << " ~ " << c.firstB << " " << c.lastB;
    }
    EXPECT_TRUE(AreNameVariants("bill", "william"));
    EXPECT_FALSE(AreNameVariants("bill", "robert"));
    // NameVariantKey maps a nickname to the name it is grouped under, here bob to robert.
    EXPECT_EQ(NameVariantKey("bob"), "robert");
    // The full name when first and last are empty.
    const TPersonName full = SplitPersonName("", "", "anna maria lund");
    // When first and last are empty, the last word of the full name becomes the last name and
    // every word before it the given name.
    EXPECT_EQ(full.given, "anna maria");
    EXPECT_EQ(full.last, "lund");
}

// Default rules with similar matching on, phone and address as evidence, and US as the region for
// numbers without a country code. The settings member is built before this body runs, so it saves
// the rules as they were before these changes.
class SimilarTest : public ::testing::Test {
protected:
    SimilarTest() {
        SetDefaultRules(AppSettings);
        AppSettings.MatchSimilar = true;
        AppSettings.AddrPhone = true;
        AppSettings.AddrAddress = true;
        CopyText(AppSettings.PhoneRegion, "US");
    }

    // Full name is first, a space, then last. A postal code is set only when a street is given, so
    // no address is half filled. modified sets the record's age, which decides the kept record.
    // The returned pointer is the one Keep gives back, and the tests compare it with matching
    // results.
    static SFAddrRec* Contact(const char* first, const char* last, const char* email,
                              const char* phone, double modified, const char* street = "") {
        SFAddrRec rec;
        rec.SetFirstName(first);
        rec.SetLastName(last);
        rec.SetName((std::string(first) + " " + last).c_str());
        rec.SetEmail(email);
        rec.SetPhone(phone);
        rec.SetMailingStreet(street);
        // street defaults to an empty string, so street[0] is its terminator and the postal code
        // stays empty.
        rec.SetMailingPostalCode(street[0] ? "10001" : "");
        rec.LastModificationTime = modified;
        return HandMadeCrmData::Keep(CrmData.AddrUtil, rec);
    }

    SavedSettings settings;
    HandMadeCrmData data;
};

// bob is older (2 against 5), so bob is listed and robert, the newest, is kept. The two e-mails
// differ only in case and a trailing space, which normalisation removes.
TEST_F(SimilarTest, NicknameWithTheSameEmailIsSureAndKeepsTheNewest) {
    SFAddrRec* bob = Contact("Bob", "Smith", "bob.smith@example.com", "", 2);
    SFAddrRec* robert = Contact("Robert", "Smith", "Bob.Smith@Example.com ", "", 5);
    ASSERT_TRUE(FindAddrDups());
    EXPECT_EQ(ListItems(CrmData.AddrDupList), std::vector<void*>{bob});
    EXPECT_EQ(bob->KeptRecord, robert);
    // Both flags are set: a duplicate, found by the similar way.
    EXPECT_EQ(bob->Flags, uint32_t(mkDuplicate | mkSimilar));
    EXPECT_EQ(DupCertainty(bob), TDupCertainty::Sure);
    const TDupExplanation e = ExplainAddrSimilar(*bob, *robert);
    EXPECT_EQ(e.why, "same e-mail; name: Bob Smith ~ Robert Smith (nickname)");
    EXPECT_TRUE(e.sure);
}

// Pairs that share something but are different people, and the copies that
// are the same person.
TEST_F(SimilarTest, LookAlikesStayApartAndCopiesJoin) {
    // listed says whether the older record goes into the duplicate list; sure says whether it is
    // then a Sure duplicate. In the table, a shared e-mail or a shared phone and home with another
    // given name keeps a family apart. The same name with other e-mails or phones keeps namesakes
    // apart. The same name with the same phone, or only the same home, is listed but not sure.
    // Phone and home together make it sure.
    const struct {
        const char* what;
        const char* first[2];
        const char* last[2];
        const char* email[2];
        const char* phone[2];
        const char* street[2];
        bool listed;
        bool sure;
    } cases[] = {
        {"family sharing an e-mail",
         {"Anna", "Erik"},
         {"Berg", "Berg"},
         {"berg@example.se", "berg@example.se"},
         {"", ""},
         {"", ""},
         false,
         false},
        {"family sharing a phone and a home",
         {"Anna", "Erik"},
         {"Berg", "Berg"},
         {"", ""},
         {"(212) 555-0134", "212-555-0134"},
         {"1 Main St", "1 Main St"},
         false,
         false},
        {"namesakes with their own e-mails",
         {"John", "John"},
         {"Smith", "Smith"},
         {"john@a.com", "jsmith@b.com"},
         {"", ""},
         {"", ""},
         false,
         false},
        {"namesakes, one without an e-mail",
         {"John", "John"},
         {"Smith", "Smith"},
         {"john@a.com", ""},
         {"", ""},
         {"", ""},
         false,
         false},
        {"namesakes with other phones",
         {"John", "John"},
         {"Smith", "Smith"},
         {"", ""},
         {"(212) 555-0134", "(415) 555-0199"},
         {"", ""},
         false,
         false},
        {"colleagues at one main line",
         {"Anna", "Paul"},
         {"Berg", "Meier"},
         {"anna@acme.com", "paul@acme.com"},
         {"(212) 555-0100", "(212) 555-0100"},
         {"", ""},
         false,
         false},
        {"a phone in another notation, no e-mail",
         {"Anna", "Anna"},
         {"Berg", "Berg"},
         {"", ""},
         {"(212) 555-0134", "+1 212 555 0134"},
         {"", ""},
         true,
         false},
        {"the same phone and home, no e-mail",
         {"Anna", "Anna"},
         {"Berg", "Berg"},
         {"", ""},
         {"(212) 555-0134", "+1 212 555 0134"},
         {"1 Main St", "1 MAIN ST."},
         true,
         true},
        {"swapped, capitals, same e-mail",
         {"Berg", "ANNA"},
         {"Anna", "BERG"},
         {"anna@x.se", "anna@x.se"},
         {"", ""},
         {"", ""},
         true,
         true},
        {"a typo and a middle initial, same e-mail",
         {"Jonathan Q.", "Jonathon"},
         {"Smith", "Smith"},
         {"js@x.com", "js@x.com"},
         {"", ""},
         {"", ""},
         true,
         true},
        {"the same name and home only",
         {"Anna", "Anna"},
         {"Berg", "Berg"},
         {"", ""},
         {"", ""},
         {"1 Main St", "1 Main St"},
         true,
         false},
    };
    for (const auto& c : cases) {
        data.Build();
        // The first contact is older (1 against 2), so in a listed pair it is the one listed and
        // the one whose certainty is checked.
        SFAddrRec* older = Contact(c.first[0], c.last[0], c.email[0], c.phone[0], 1, c.street[0]);
        Contact(c.first[1], c.last[1], c.email[1], c.phone[1], 2, c.street[1]);
        ASSERT_TRUE(FindAddrDups());
        EXPECT_EQ(CrmData.AddrDupList->GetCount(), c.listed ? 1u : 0u) << c.what;
        if (c.listed) {
            EXPECT_EQ(DupCertainty(older) == TDupCertainty::Sure, c.sure) << c.what;
        }
    }
}

// Two contacts with every text empty must not match through their empty fields. The two Anna Berg
// records do not match either, because one has another ObjectKind.
TEST_F(SimilarTest, EmptyTextsAreNoEvidenceAndKindsStayApart) {
    Contact("", "", "", "", 1);
    Contact("", "", "", "", 2);
    SFAddrRec* lead = Contact("Anna", "Berg", "anna@x.se", "", 3);
    lead->ObjectKind = 2;
    Contact("Anna", "Berg", "anna@x.se", "", 4);
    ASSERT_TRUE(FindAddrDups());
    EXPECT_EQ(CrmData.AddrDupList->GetCount(), 0u);
}

// Event subjects match after normalisation (double space, capitals, the exclamation mark), but
// only at the same start time: the third, a day later, stays apart. Müller and MULLER fold to the
// same task text; Miller does not, so only the first task is listed.
TEST_F(SimilarTest, EventsAndTasksCompareNormalisedTexts) {
    SFDateRec* a = data.AddEvent("Team  Meeting!", 45000.5, 1);
    SFDateRec* b = data.AddEvent("team meeting", 45000.5, 2);
    data.AddEvent("team meeting", 45001.5, 3); // another day
    SFTaskRec* t = data.AddTask("Call Müller", 45000, 1);
    data.AddTask("CALL MULLER", 45000, 2);
    data.AddTask("Call Miller", 45000, 3);
    ASSERT_TRUE(FindDateDups());
    ASSERT_TRUE(FindTaskDups());
    EXPECT_EQ(ListItems(CrmData.DateDupList), std::vector<void*>{a});
    EXPECT_EQ(a->KeptRecord, b);
    EXPECT_EQ(ListItems(CrmData.TaskDupList), std::vector<void*>{t});
    EXPECT_EQ(DupCertainty(t), TDupCertainty::Sure);
}

// A small labelled book: floors well below the benchmark's figures, so that
// a fault shows and a harmless change of the data does not.
TEST_F(SimilarTest, LabelledBookRecallAndPrecision) {
    // person maps each kept record to the person label the generator gave it. perPerson counts
    // records per person.
    std::unordered_map<const SFAddrRec*, uint32_t> person;
    size_t records = 0;
    std::unordered_map<uint32_t, int> perPerson;
    TLabelledContacts::Generate(4000, 7, [&](const SFAddrRec& rec, const TContactLabel& label) {
        person[HandMadeCrmData::Keep(CrmData.AddrUtil, rec)] = label.person;
        ++records;
        ++perPerson[label.person];
    });
    ASSERT_TRUE(FindAddrDups());
    size_t listed = 0, correct = 0;
    for (void* item : ListItems(CrmData.AddrDupList)) {
        const auto* r = static_cast<const SFAddrRec*>(item);
        ++listed;
        // A listed record is correct when it and its kept record carry the same person label.
        correct += person.at(r) == person.at(r->KeptRecord);
    }
    // Each person keeps one record, so a perfect run lists records minus persons. For example, 100
    // records of 80 persons leave 20 to list: recall then needs 18 correct, and precision allows
    // no wrong pair among up to 99 listed.
    const double toGo = static_cast<double>(records - perPerson.size());
    EXPECT_GE(correct / toGo, 0.9);
    EXPECT_GE(static_cast<double>(correct) / static_cast<double>(listed), 0.99);
}

// The identical way: a duplicate that equals its kept record only because an
// empty text matched a filled one is not sure.
TEST(DupCertaintyTest, IdenticalDuplicatesThroughEmptyTextsAreNotSure) {
    // No SimilarTest fixture here: only the default rules, so matching is the identical way. copy
    // equals the newest record (3) outright. blank matches only because its empty e-mail counts as
    // equal to a filled one. Its flags stay a plain duplicate, while DupCertainty reports
    // ThroughEmpty.
    SavedSettings settings;
    HandMadeCrmData data;
    SetDefaultRules(AppSettings);
    SFAddrRec* copy = data.AddContact("Anna Berg", "anna@x.se", 1);
    data.AddContact("Anna Berg", "anna@x.se", 3);
    SFAddrRec* blank = data.AddContact("Anna Berg", "", 2);
    ASSERT_TRUE(FindAddrDups());
    EXPECT_EQ(ListItems(CrmData.AddrDupList), (std::vector<void*>{copy, blank}));
    EXPECT_EQ(DupCertainty(copy), TDupCertainty::Sure);
    EXPECT_EQ(DupCertainty(blank), TDupCertainty::ThroughEmpty);
    EXPECT_EQ(blank->Flags, uint32_t(mkDuplicate)); // matching's results are unchanged
}

} // namespace
