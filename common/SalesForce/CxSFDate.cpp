/*
 * Calendar record kind: it hands the calendar texts to the shared LoadKind, ReadKindFile and
 * WriteKindFile steps, and adds the event date range to a run's parameters as whole-day texts
 * under the range tags, where 0 means no limit on that side.
 */
#include "CxSFDate.h"

#include "CxSFParamParser.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

constexpr CxSFKindTexts kTexts = {
    .readStart = "Start loading SalesForce Calendar from temperary file: %s",
    .count = "There are %d Calendar event records in total.",
    .readDone = "Load SalesForce Calendar information from file successfully.",
    .writeStart = "Start saving SalesForce Calendar information to file: %s",
    .writeDone = "Save SalesForce Calendar information to file successfully.",
    .loadStart = "Start loading SalesForce Calendar.",
    .loadDone = "Load SalesForce Calendar information successfully.",
    .loadFailed = "Failed to load SalesForce Calendar information.",
};
// The build stops here if HasValidFormats rejects any of these texts.
static_assert(kTexts.HasValidFormats());

// A date as a whole number of days, truncated toward zero and held within
// int32; a value that is not a number counts as 0 (no limit).
std::string DayText(double date) {
    if (std::isnan(date))
        return "0";
    const double lo = std::numeric_limits<int32_t>::min();
    const double hi = std::numeric_limits<int32_t>::max();
    // Example: 45678.9 gives 45678, -3.7 gives -3, and 1e12 is held to 2147483647, so the cast
    // never sees a value outside int32.
    const double day = std::trunc(date);
    return std::to_string(static_cast<int32_t>(day < lo ? lo : (day > hi ? hi : day)));
}

} // namespace

// Both bounds start at 0, so a run without a set range is sent as no limit.
CxSFDateUtil::CxSFDateUtil() : m_dEventRangeStart(0), m_dEventRangeEnd(0) {
    SetKind(HelperKind::Date);
}

CxSFDateUtil::~CxSFDateUtil() {
    Clear();
    ReleaseStorage();
}

bool CxSFDateUtil::Load() {
    return LoadKind(kTexts, __FILE__, __LINE__);
}

bool CxSFDateUtil::ReadDataFile(const char* fileName) {
    return ReadKindFile(fileName, kTexts, __FILE__, __LINE__);
}

bool CxSFDateUtil::WriteDataFile(const char* fileName) {
    return WriteKindFile(fileName, kTexts, __FILE__, __LINE__);
}

bool CxSFDateUtil::AddKindParams(CxSFParamParser& params) const {
    // The end tag is set only when the start tag succeeded; each temporary text lives until the
    // whole expression ends.
    return params.SetParam(kTagRangeStart, ptText, DayText(m_dEventRangeStart).c_str()) &&
           params.SetParam(kTagRangeEnd, ptText, DayText(m_dEventRangeEnd).c_str());
}
