// The similar-records matching: finds records that stand for the same thing
// written differently, where the identical-records matching finds only equal
// ones. The field ticks of the rules choose what is compared, as they do for
// the identical way.
//
// Contacts: names, e-mail addresses, phones and addresses are normalised
// (DupNormalize.h); names compare with their variants (DupNames.h). Evidence is
// weighed: a shared e-mail or phone is strong, an address medium, a name alone
// weak, and a conflicting non-empty e-mail or phone counts against; two
// conflicting names (another given or last name) or birth dates rule a pair
// out. Candidate pairs come from blocking keys (the e-mail, each phone's last
// digits, the name with the address), so the cost stays near linear; the pairs
// that reach the listing score join clusters (union-find), and the newest
// record of a cluster (LastModificationTime, the earliest on a tie) is kept.
// A duplicate whose own score against the kept record is below the sure score
// is listed with mkUnsure. An empty text is no evidence either way.
//
// Calendar events and tasks: the compared texts normalised (case, accents,
// blanks, punctuation); times, dates and flags compared as the identical way
// compares them; an empty text equals only an empty one. Notes: as the
// identical way.
//
// Every listed record gets mkDuplicate, mkSimilar and its KeptRecord.
#pragma once

#include "match/DupProgress.h"

#include "SFRecords.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Points of evidence a contact pair needs to be listed, and to be sure.
constexpr double kDupListScore = 6.0;
constexpr double kDupSureScore = 8.0;

struct TDupSimilarStats {
    uint32_t nRecords = 0;
    uint64_t nPairs = 0;       // candidate pairs scored
    uint64_t nPhoneParses = 0; // phone numbers read by libphonenumber
    size_t nPeakBytes = 0;     // the most memory the run's own structures held
    double prepareSeconds = 0, pairSeconds = 0, listSeconds = 0;
};

// Rebuild the kind's duplicate list the similar way. False, with nothing
// changed, when the kind has no exchange object or no duplicate list.
bool FindAddrSimilar(TDupSimilarStats* stats = nullptr);
bool FindDateSimilar(TDupSimilarStats* stats = nullptr);
bool FindTaskSimilar(TDupSimilarStats* stats = nullptr);

// Why two records count as the same under the rules in force, and how sure:
// "same e-mail; name: Bob Smith ~ Robert Smith (nickname)".
struct TDupExplanation {
    double score = 0;
    bool sure = false;
    std::string why;
};
TDupExplanation ExplainAddrSimilar(const SFAddrRec& a, const SFAddrRec& b);
TDupExplanation ExplainDateSimilar(const SFDateRec& a, const SFDateRec& b);
TDupExplanation ExplainTaskSimilar(const SFTaskRec& a, const SFTaskRec& b);
