// Taking a merge back through the REST API, once its duplicates are out of the
// recycle bin: salesforce's undelete leaves the related records on the record
// kept and the fields the merge filled in it.
#pragma once

#include "HelperTargets.h"
#include "salesforce/SfSignIn.h"

#include <vector>

class SfRest;
class SubmitReport;

// For each merged duplicate of restored (indices into targets): every related
// record the merge moved that still points at the record kept points at its
// duplicate again, and every field the merge filled in the record kept that
// still holds the duplicate's value is emptied again. What cannot be put back
// (changed since, gone) is an error entry naming the record; the results line
// of each duplicate names what was put back. False with failure set when a
// request failed as a whole or a stop was asked for.
bool TakeBackMerges(HelperSession& s, SfRest& rest, const std::vector<DeleteTarget>& targets,
                    const std::vector<size_t>& restored, SubmitReport& report, SfFailure& failure);
