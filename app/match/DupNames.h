// Person names as the similar-records matching compares them: given-name
// variants (a nickname table), a missing or extra middle initial, first and
// last name swapped, and a letter or two typed wrong (Jaro-Winkler).
//
// Every name passed here is normalised (TDupNormalizer::Text).
#pragma once

#include <string>
#include <string_view>

// Jaro-Winkler similarity of two texts, from 0 (nothing in common) to 1
// (equal), byte by byte; the common prefix counts up to 4 bytes with the
// usual weight of 0.1.
double JaroWinkler(std::string_view a, std::string_view b);

// Whether two given names are variants of one name in the table ("bob" and
// "robert", "pepe" and "jose", "sasha" and "alexander").
bool AreNameVariants(std::string_view a, std::string_view b);

// A key shared by all variants of a given name: the first name of its group
// in the table, or the name itself.
std::string_view NameVariantKey(std::string_view name);

// A person's name in parts: given name (without middle initials), middle
// initials dropped, last name.
struct TPersonName {
    std::string given;
    std::string last;
    bool hasMiddle = false;
};

// From the first and last name fields, or from the full name when both are
// empty (the last word is the last name).
TPersonName SplitPersonName(const std::string& first, const std::string& last,
                            const std::string& full);

enum class TNameMatch {
    Unknown,  // a side has no name
    Conflict, // different people
    Weak,     // an initial against a given name, and the same last name
    Variant,  // a nickname, a typo, a middle initial, the parts swapped
    Same,
};

// How two names compare; what tells why (such as "nickname", "typo",
// "swapped") is added to why, separated by ", ".
TNameMatch ComparePersonNames(const TPersonName& a, const TPersonName& b, std::string* why);
