/*
 * Notes record kind: it marks itself as HelperKind::Note and hands the notes texts to the shared
 * LoadKind, ReadKindFile and WriteKindFile steps.
 */
#include "CxSFNote.h"

namespace {

constexpr CxSFKindTexts kTexts = {
    .readStart = "Start loading SalesForce Notes from temperary file: %s",
    .count = "There are %d Notes records in total.",
    .readDone = "Load SalesForce Notes information from file successfully.",
    .writeStart = "Start saving SalesForce Notes information to file: %s",
    .writeDone = "Save SalesForce Notes information to file successfully.",
    .loadStart = "Start loading SalesForce Notes.",
    .loadDone = "Load SalesForce Notes information successfully.",
    .loadFailed = "Failed to load SalesForce Notes information.",
};
// The build stops here if HasValidFormats rejects any of these texts.
static_assert(kTexts.HasValidFormats());

} // namespace

CxSFNoteUtil::CxSFNoteUtil() {
    SetKind(HelperKind::Note);
}

CxSFNoteUtil::~CxSFNoteUtil() {
    Clear();
    ReleaseStorage();
}

bool CxSFNoteUtil::Load() {
    // This file's name and line go along with the texts to the shared step.
    return LoadKind(kTexts, __FILE__, __LINE__);
}

bool CxSFNoteUtil::ReadDataFile(const char* fileName) {
    return ReadKindFile(fileName, kTexts, __FILE__, __LINE__);
}

bool CxSFNoteUtil::WriteDataFile(const char* fileName) {
    return WriteKindFile(fileName, kTexts, __FILE__, __LINE__);
}
