/*
 * Tasks record kind: it marks itself as HelperKind::Task and hands the task texts to the shared
 * LoadKind, ReadKindFile and WriteKindFile steps.
 */
#include "CxSFTask.h"

namespace {

constexpr CxSFKindTexts kTexts = {
    .readStart = "Start loading SalesForce Tasks from temperary file: %s",
    .count = "There are %d Task records in total.",
    .readDone = "Load SalesForce Tasks information from file successfully.",
    .writeStart = "Start saving SalesForce Tasks information to file: %s",
    .writeDone = "Save SalesForce Tasks information to file successfully.",
    .loadStart = "Start loading SalesForce Tasks.",
    .loadDone = "Load SalesForce Tasks information successfully.",
    .loadFailed = "Failed to load SalesForce Tasks information.",
};
// The build stops here if HasValidFormats rejects any of these texts.
static_assert(kTexts.HasValidFormats());

} // namespace

CxSFTaskUtil::CxSFTaskUtil() {
    SetKind(HelperKind::Task);
}

CxSFTaskUtil::~CxSFTaskUtil() {
    Clear();
    ReleaseStorage();
}

bool CxSFTaskUtil::Load() {
    // This file's name and line go along with the texts to the shared step.
    return LoadKind(kTexts, __FILE__, __LINE__);
}

bool CxSFTaskUtil::ReadDataFile(const char* fileName) {
    return ReadKindFile(fileName, kTexts, __FILE__, __LINE__);
}

bool CxSFTaskUtil::WriteDataFile(const char* fileName) {
    return WriteKindFile(fileName, kTexts, __FILE__, __LINE__);
}
