// The records a merge is asked to merge: the marked records of the data file
// joined to the merge plan the system wrote beside it ("Id,KeptId", a line per
// duplicate), each with the record it merges into. Both backends merge what
// this gives them; the checks that need no org are made here once.
#pragma once

#include "HelperTargets.h"

#include <string>
#include <vector>

// The first step of every merge. Reads the plan, then the data file, and
// gives a target per marked record and per plan line whose record is not
// marked, in the data file's order (those of the plan alone after them).
//
// A target with refusal set is not merged, for the reason given:
// - marked without a plan line, or in the plan without being marked;
// - named twice in the plan with different records kept, or kept by itself;
// - a chain of the plan that comes back to where it started.
// - of another object than its record kept (a lead into a contact is a
//   conversion: refused unless the request allows conversions); a person
//   account and a business account; a person account's contact.
// A record kept that is itself merged (A into B, B into C) is followed to the
// record that stays: A merges into C, and the record kept is C throughout.
//
// kExitOk, or the exit status with an error entry (the plan or the data file
// cannot be read or is not whole); nothing is merged then.
int ReadMergeTargets(HelperSession& s, std::vector<DeleteTarget>& targets);

// The object of a contact, account or lead Id by its key prefix (003, 001,
// 00Q); null for any other.
const char* ObjectOfId(const std::string& id);

// The sentence an undelete gives for a lead that a merge converted.
std::string ConversionNotUndone(const DeleteTarget& t);
