// Word lists the sample org is made from: names (with the ASCII spelling used
// in e-mail addresses), companies, places and activity texts.
#pragma once

#include <cstddef>

// ascii is the lower-case spelling, without spaces or apostrophes, that goes into e-mail
// addresses; text is what the name fields show.
struct SampleName {
    const char* text;
    const char* ascii;
};

// domain is used both after "@" in addresses and in account websites.
struct SampleCompany {
    const char* name;
    const char* domain;
    const char* industry;
};

// state may be empty, which leaves the State column NULL. phonePrefix holds the country and area
// code, and digits are appended after it.
struct SamplePlace {
    const char* city;
    const char* state;
    const char* postalCode;
    const char* country;
    const char* phonePrefix;
};

// A non-owning view of a static array: items points at count elements that live for the whole
// program.
template <class T> struct SampleList {
    const T* items;
    size_t count;
};

extern const SampleList<SampleName> kFirstNames;
extern const SampleList<SampleName> kLastNames;
extern const SampleList<SampleCompany> kCompanies;
extern const SampleList<SamplePlace> kPlaces;
extern const SampleList<const char*> kStreets;
extern const SampleList<const char*> kSalutations;
extern const SampleList<const char*> kTitles;
extern const SampleList<const char*> kDepartments;
extern const SampleList<const char*> kLeadSources;
extern const SampleList<const char*> kLeadStatuses;
extern const SampleList<const char*> kRatings;
extern const SampleList<const char*> kAccountTypes;
extern const SampleList<const char*> kDescriptions;
extern const SampleList<const char*> kEventSubjects;
extern const SampleList<const char*> kEventLocations;
extern const SampleList<const char*> kTaskSubjects;
extern const SampleList<const char*> kTaskStatuses;
extern const SampleList<const char*> kTaskPriorities;
extern const SampleList<const char*> kNoteTitles;
extern const SampleList<const char*> kNoteBodies;
