/*
 * Compares person names for the similar-records matching. A given-name table, indexed once by
 * Groups, answers nickname questions for AreNameVariants and NameVariantKey. JaroWinkler scores
 * how alike two texts are, and IsTypo builds on it. SplitPersonName turns record fields into a
 * given name, a last name and a middle-initial flag. ComparePersonNames rates two such names:
 * CompareGiven and CompareLast judge each part, and Combine folds the two part results into a
 * verdict with reasons, tried again with the parts swapped when the straight reading is not Same.
 */
#include "match/DupNames.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

// Common given names and their usual variants, one group per line, the first
// name of a group its key; normalised (lower case, no accents). Written for
// this program from common knowledge (own work, no outside list); a name may
// stand in several groups ("chris", "alex", "sam", "pat").
const char* const kNameGroups[] = {
    "robert bob bobby rob robbie bert",
    "william bill billy will willy liam",
    "richard rick ricky dick rich richie",
    "james jim jimmy jamie",
    "john johnny jack jon",
    "jonathan jon jonny",
    "michael mike mikey mick micky mikael micke",
    "thomas tom tommy thom",
    "charles charlie chuck chas",
    "christopher chris kit topher",
    "christian chris kristian kris",
    "daniel dan danny",
    "matthew matt matty",
    "anthony tony",
    "steven stephen steve stevie stefan stephan",
    "andrew andy drew",
    "joshua josh",
    "kenneth ken kenny",
    "edward ed eddie ted teddy ned",
    "ronald ron ronnie",
    "timothy tim timmy",
    "jeffrey geoffrey jeff geoff",
    "nicholas nick nicky nico nicolas nikolaus klaus",
    "benjamin ben benny",
    "samuel sam sammy",
    "samantha sam sammie sammy",
    "patrick pat paddy",
    "patricia pat patty trish tricia",
    "alexander alex sasha sandy alexandre alejandro alex",
    "alexandra alex sasha sandra lexie",
    "peter pete",
    "henry harry hank",
    "gregory greg",
    "raymond ray",
    "lawrence laurence larry laurie",
    "gerald gerry jerry",
    "philip phillip phil",
    "walter walt wally",
    "douglas doug",
    "donald don donnie",
    "joseph joe joey",
    "david dave davey",
    "frederick fred freddie frederic fredrik fredde",
    "francis frank frankie",
    "elizabeth liz lizzie beth betty eliza lisa elisabeth liesel elise",
    "margaret maggie peggy meg margarete grete gretel margareta greta",
    "jennifer jen jenny",
    "susan sue susie suzanne",
    "katherine catherine kathryn kate kathy katie cathy kat katharina kathi katja",
    "rebecca becky becca",
    "deborah debbie deb",
    "victoria vicky tori",
    "abigail abby abbie",
    "christine christina chris tina kristina kicki stina",
    "dorothy dot dottie",
    "judith judy jude",
    "kimberly kim kimmy",
    "pamela pam",
    "stephanie steph stevie",
    "amanda mandy manda",
    "cynthia cindy",
    "sandra sandy",
    "barbara barb babs",
    "jessica jess jessie",
    "megan meg",
    "theresa teresa tess terri terry",
    "johannes hans johann jo",
    "friedrich fritz",
    "maximilian max maxi",
    "sebastian basti seb sebastien",
    "wolfgang wolf",
    "jose pepe",
    "josefa pepa pepita",
    "francisco paco curro pancho",
    "manuel manolo manu",
    "dolores lola loli",
    "concepcion concha conchi",
    "mercedes merche",
    "ignacio nacho",
    "guadalupe lupe",
    "rosario charo",
    "birgitta bitte britt",
    "magnus mange",
    "joakim jocke",
};

using TGroups = std::unordered_map<std::string, std::vector<uint16_t>>;

// Maps each name to the indexes of the lines it stands in, in ascending line order. The map is
// built once, on the first call; "chris" gets the lines of christopher, christian and christine.
const TGroups& Groups() {
    static const TGroups groups = [] {
        TGroups g;
        uint16_t id = 0;
        for (const char* line : kNameGroups) {
            std::string_view rest = line;
            while (!rest.empty()) {
                const size_t end = rest.find(' ');
                const std::string name(rest.substr(0, end));
                auto& ids = g[name];
                // A name listed twice on one line, as "alex" in the alexander line, still gets
                // that line's index only once.
                if (std::find(ids.begin(), ids.end(), id) == ids.end())
                    ids.push_back(id);
                // With no further space the whole rest was the last name, so the rest becomes
                // empty and the line ends.
                rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            }
            ++id;
        }
        return g;
    }();
    return groups;
}

std::string_view FirstWord(std::string_view s) {
    return s.substr(0, s.find(' '));
}

// Drops the spaces, so "jean pierre" and "jeanpierre" compare as one text.
std::string Joined(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ')
            out += c;
    return out;
}

// A letter or two typed wrong: long enough, and alike enough.
bool IsTypo(std::string_view a, std::string_view b) {
    // "smith" and "smyth" score about 0.893, so they are not a typo.
    if (a.size() < 4 || b.size() < 4)
        return false;
    const size_t diff = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    return diff <= 2 && JaroWinkler(a, b) >= 0.9;
}

// One part against the other: same, variant (typo, one a prefix of the
// other's words such as a second surname left out), weak (an initial), or
// conflict.
enum class TPart { Same, Nickname, Typo, Longer, Initial, Conflict };

// The checks run from the strongest answer down, so a pair that is both a nickname and a typo
// counts as a nickname. Single letters never pass IsTypo, so "j" against "john" reaches Initial.
TPart CompareGiven(std::string_view a, std::string_view b) {
    if (a == b || Joined(a) == Joined(b))
        return TPart::Same;
    // The first words are also looked up on their own, so "bob lee" and "robert lee" count as
    // variants.
    if (AreNameVariants(a, b) || AreNameVariants(FirstWord(a), FirstWord(b)))
        return TPart::Nickname;
    if (IsTypo(Joined(a), Joined(b)))
        return TPart::Typo;
    if ((a.size() == 1 && b.size() > 1 && a[0] == b[0]) ||
        (b.size() == 1 && a.size() > 1 && a[0] == b[0]))
        return TPart::Initial;
    if (FirstWord(a) == FirstWord(b))
        return TPart::Longer; // "jean" and "jean pierre"
    return TPart::Conflict;
}

// Last names have no nicknames and no initials. "de souza" against "de la cruz" is a conflict,
// because the shared first word is shorter than 3 bytes.
TPart CompareLast(std::string_view a, std::string_view b) {
    if (a == b || Joined(a) == Joined(b))
        return TPart::Same;
    if (IsTypo(Joined(a), Joined(b)))
        return TPart::Typo;
    if (FirstWord(a) == FirstWord(b) && FirstWord(a).size() >= 3)
        return TPart::Longer; // "garcia" and "garcia lopez"
    return TPart::Conflict;
}

struct TPairResult {
    TNameMatch match;
    std::string why;
};

// Any Conflict wins, with no reason. An Initial given name gives Weak with "initial" alone,
// dropping the other reasons. Two changed parts give Weak, as "nickname, typo" for "bob smithe"
// against "robert smith". A swap or a middle initial alone gives Variant.
TPairResult Combine(TPart given, TPart last, bool swapped, bool middle) {
    if (given == TPart::Conflict || last == TPart::Conflict)
        return {TNameMatch::Conflict, {}};
    std::string why;
    auto add = [&why](const char* what) {
        if (!why.empty())
            why += ", ";
        why += what;
    };
    if (swapped)
        add("first and last name swapped");
    if (middle)
        add("middle initial");
    if (given == TPart::Nickname)
        add("nickname");
    if (given == TPart::Typo || last == TPart::Typo)
        add("typo");
    if (given == TPart::Longer || last == TPart::Longer)
        add("a name left out");
    if (given == TPart::Initial)
        return {TNameMatch::Weak, "initial"};
    const int changes = (given != TPart::Same) + (last != TPart::Same);
    if (changes == 2)
        return {TNameMatch::Weak, why};
    return {why.empty() ? TNameMatch::Same : TNameMatch::Variant, why};
}

} // namespace

// Each byte of a takes the first free equal byte of b within the window. For "martha" and "marhta"
// there are 6 matches and 2 out-of-order bytes, so Jaro is (1 + 1 + 5/6) / 3 ≈ 0.944, and the
// prefix of 3 lifts it to ≈ 0.961.
double JaroWinkler(std::string_view a, std::string_view b) {
    if (a.empty() && b.empty())
        return 1.0;
    if (a.empty() || b.empty())
        return 0.0;
    if (a == b)
        return 1.0;
    const size_t la = a.size(), lb = b.size();
    const size_t window = std::max<size_t>(la, lb) / 2 > 0 ? std::max<size_t>(la, lb) / 2 - 1 : 0;
    // Names are short: flags on the stack up to 64 bytes, beyond in a vector.
    std::vector<char> heap;
    // One buffer holds both flag rows: the first la bytes for a, then lb bytes for b.
    char stackFlags[128];
    char* flagsA = stackFlags;
    if (la + lb > sizeof(stackFlags)) {
        heap.assign(la + lb, 0);
        flagsA = heap.data();
    } else {
        std::fill(stackFlags, stackFlags + la + lb, 0);
    }
    char* flagsB = flagsA + la;
    size_t matches = 0;
    for (size_t i = 0; i < la; ++i) {
        const size_t from = i > window ? i - window : 0;
        const size_t to = std::min(lb, i + window + 1);
        for (size_t j = from; j < to; ++j) {
            if (!flagsB[j] && a[i] == b[j]) {
                flagsA[i] = flagsB[j] = 1;
                ++matches;
                break;
            }
        }
    }
    if (matches == 0)
        return 0.0;
    size_t transpositions = 0;
    for (size_t i = 0, j = 0; i < la; ++i) {
        if (!flagsA[i])
            continue;
        // Both strings have the same number of matched bytes, so j never runs past lb.
        while (!flagsB[j])
            ++j;
        if (a[i] != b[j])
            ++transpositions;
        ++j;
    }
    const double m = static_cast<double>(matches);
    const double jaro = (m / static_cast<double>(la) + m / static_cast<double>(lb) +
                         (m - static_cast<double>(transpositions) / 2.0) / m) /
                        3.0;
    size_t prefix = 0;
    while (prefix < 4 && prefix < la && prefix < lb && a[prefix] == b[prefix])
        ++prefix;
    return jaro + static_cast<double>(prefix) * 0.1 * (1.0 - jaro);
}

// Both names must stand in the table, so equal names outside it are not variants, while "bob"
// against itself is.
bool AreNameVariants(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty())
        return false;
    const TGroups& g = Groups();
    const auto ga = g.find(std::string(a));
    const auto gb = g.find(std::string(b));
    if (ga == g.end() || gb == g.end())
        return false;
    for (uint16_t x : ga->second)
        for (uint16_t y : gb->second)
            if (x == y)
                return true;
    return false;
}

// The earliest line gives the key, so "sandra" gives "alexandra". The view points into the static
// table, or is the argument itself when the name is not in the table.
std::string_view NameVariantKey(std::string_view name) {
    const TGroups& g = Groups();
    const auto found = g.find(std::string(name));
    if (found == g.end())
        return name;
    // The group's first name: the first word of its line.
    const std::string_view line = kNameGroups[found->second.front()];
    return line.substr(0, line.find(' '));
}

// "anna maria lopez" splits at its last space into given "anna maria" and last "lopez". A single
// letter as the first word stays, so "j" can still meet "john" as an initial.
TPersonName SplitPersonName(const std::string& first, const std::string& last,
                            const std::string& full) {
    TPersonName name;
    std::string given = first;
    name.last = last;
    if (given.empty() && name.last.empty() && !full.empty()) {
        const size_t space = full.rfind(' ');
        if (space == std::string::npos) {
            name.last = full;
        } else {
            given = full.substr(0, space);
            name.last = full.substr(space + 1);
        }
    }
    // Single letters after the first word are middle initials.
    std::string kept;
    size_t word = 0;
    for (size_t at = 0; at < given.size();) {
        size_t end = given.find(' ', at);
        if (end == std::string::npos)
            end = given.size();
        const std::string part = given.substr(at, end - at);
        if (word > 0 && part.size() == 1) {
            name.hasMiddle = true;
        } else {
            if (!kept.empty())
                kept += ' ';
            kept += part;
        }
        ++word;
        at = end + 1;
    }
    name.given = kept;
    return name;
}

// The swapped reading wins only with a strictly higher verdict in enum order. Given "smith" and
// last "john" against given "john" and last "smith" is a Conflict read straight and a Variant read
// swapped.
TNameMatch ComparePersonNames(const TPersonName& a, const TPersonName& b, std::string* why) {
    if ((a.given.empty() && a.last.empty()) || (b.given.empty() && b.last.empty()))
        return TNameMatch::Unknown;
    // Only one side having middle initials counts; the initials' letters are never compared.
    const bool middle = a.hasMiddle != b.hasMiddle;
    // A part empty on one side only gives Longer, a name left out.
    auto partOrEmpty = [](TPart (*cmp)(std::string_view, std::string_view), const std::string& x,
                          const std::string& y) {
        return (x.empty() || y.empty()) ? (x.empty() && y.empty() ? TPart::Same : TPart::Longer)
                                        : cmp(x, y);
    };
    TPairResult straight = Combine(partOrEmpty(CompareGiven, a.given, b.given),
                                   partOrEmpty(CompareLast, a.last, b.last), false, middle);
    TPairResult best = straight;
    if (straight.match != TNameMatch::Same) {
        TPairResult swapped = Combine(partOrEmpty(CompareGiven, a.given, b.last),
                                      partOrEmpty(CompareLast, a.last, b.given), true, middle);
        if (static_cast<int>(swapped.match) > static_cast<int>(best.match))
            best = swapped;
    }
    // A Conflict or Same carries no reason, so why stays unchanged.
    if (why && !best.why.empty()) {
        if (!why->empty())
            *why += ", ";
        *why += best.why;
    }
    return best.match;
}
