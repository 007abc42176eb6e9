// What the wizard and its helper program agree on. The two share nothing but
// files in the data folder: the parameter file the wizard writes for a run, the
// data file, and the error, progress and state files the helper leaves behind.
// Every tag, code, section, key and file name of that exchange is defined here
// once and used by both programs; helpers/README.md tells what each one means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------
// Parameter file

// The type code of a parameter file entry, which fixes the layout of its value.
enum ParamType : int32_t {
    ptInt = 3,    // 32-bit integer
    ptDouble = 5, // double
    ptText = 8,   // UTF-16 text
    ptFlag = 11,  // 16-bit flag, 0 or 1
};

// The tags of the parameter file's values. The wizard sends every value as
// text; numbers are in decimal, switches "1" or "0".
enum ParamTag : int32_t {
    kTagUserName = 1001,
    kTagPassword = 1002,
    kTagToken = 1003,            // security token
    kTagDataFile = 1004,         // its name picks the kind of the run
    kTagDataFolder = 1005,       // every file of the run lies in it
    kTagRequest = 1006,          // a HelperRequestCode
    kTagErrorFile = 1007,        // none: no error file
    kTagProgressFile = 1008,     // none: no progress file
    kTagLogLocation = 1009,      // a folder ending in '/', else the data folder
    kTagReserved = 1010,         // sent, never read
    kTagLogLevel = 1011,         // debug log level
    kTagDebug = 1012,            // debug log switch
    kTagConnection = 1013,       // kConnectionSalesforce or kConnectionLocal
    kTagConnectionTarget = 1014, // login address, or the local org's path
    kTagSignInMethod = 1015,     // kSignInPassword or kSignInBrowser
    kTagConsumerKey = 1016,      // browser sign-in: the org's client app
    kTagCallbackUrl = 1017,      // browser sign-in: "http://localhost:PORT/PATH"
    kTagUndoResults = 1018,      // undelete: the results file of the submit or merge to undo
    kTagMergePlan = 1019,        // merge: the plan file, a file name in the data folder
    kTagConvertLeads = 1020,     // merge: "1" lets a lead whose kept record is a contact be converted
    // Contacts only: load the Contact, Account and Lead objects ("0" off).
    kTagSourceContact = 1101,
    kTagSourceAccount = 1102,
    kTagSourceLead = 1103,
    // Calendar only: first and last day of the range in whole automation days
    // (0: no limit on that side).
    kTagRangeStart = 1201,
    kTagRangeEnd = 1202,
};

// What a run does (kTagRequest). Undelete takes back what a submit or a merge
// did (its results file names the records); sign-out forgets (and revokes) the
// browser sign-in kept for the user. Merge (contacts only) merges each marked
// record into the kept record the plan file names; a helper that predates it
// refuses the request with kExitParams.
enum HelperRequestCode {
    kRequestLoad = 1,
    kRequestSubmit = 2,
    kRequestUndelete = 3,
    kRequestSignOut = 4,
    kRequestMerge = 5,
};

// ---------------------------------------------------------------------------
// Merge plan (kTagMergePlan): UTF-8 CSV, mode 0600, written by the wizard next
// to the data file it writes back. A header line, then one line per duplicate
// to merge: its Id and the Id of the record it merges into. The data file
// still marks those duplicates (ChangeAction 3) and keeps its layout.
inline constexpr char kMergePlanHeader[] = "Id,KeptId";
inline constexpr char kMergePlanFile[] = "SFAddrMergePlan.csv";

// ---------------------------------------------------------------------------
// Results file of a submit or merge ("<resultsPrefix>-YYYYMMDD-HHMMSS.csv"):
// this header, then a line per marked record (a merge: also per plan line
// whose record is not marked). KeptId is the record merged into, after the
// plan's chains are followed (A into B, B into C: C), also on lines not
// merged (empty for a delete); Filled the fields of the kept record filled from
// this duplicate, separated by ';'; Related the records that moved to the kept
// record (merge) or were deleted along with this one (delete), each as
// "Object.Field:Id" (the field that pointed at this record), separated by ';'.
// An undelete still reads the older five-column files.
inline constexpr char kResultsHeader[] = "Id,Name,Outcome,StatusCode,Message,KeptId,Filled,Related";
inline constexpr char kResultsHeaderV1[] = "Id,Name,Outcome,StatusCode,Message";
// Outcomes of a results file line.
inline constexpr char kOutcomeDeleted[] = "deleted";
inline constexpr char kOutcomeNotDeleted[] = "not deleted";
inline constexpr char kOutcomeUnknown[] = "unknown";
inline constexpr char kOutcomeMerged[] = "merged";
inline constexpr char kOutcomeConverted[] = "converted"; // a lead converted into its kept contact
inline constexpr char kOutcomeNotMerged[] = "not merged";

// The texts of kTagConnection: the CRM's API at a login address, or a local org.
inline constexpr char kConnectionSalesforce[] = "salesforce";
inline constexpr char kConnectionLocal[] = "local";
// The texts of kTagSignInMethod.
inline constexpr char kSignInPassword[] = "password";
inline constexpr char kSignInBrowser[] = "browser";

// ---------------------------------------------------------------------------
// Exit status of the helper program: 0 when it carried out the request
// (records it could not delete are error-file entries, not a failed run).
enum HelperExit {
    kExitOk = 0,
    kExitUsage = 1,    // no parameter file named on the command line
    kExitParams = 2,   // parameter file unreadable, or no usable request in it
    kExitOrg = 3,      // no local org configured, or the database failed
    kExitLogin = 4,    // user name, password or security token refused
    kExitDataFile = 5, // data file not written (load) or not read whole (submit)
    kExitStopped = 6,  // stopped on request
    kExitServer = 7,   // the CRM's API could not be reached or answered with an error
    kExitBackup = 8,   // the backup of the records to delete could not be written
    kExitResults = 9,  // the results file of a submit or undelete could not be written whole
};

// ---------------------------------------------------------------------------
// Error file (settings-file format)

// The errors of a run: "Error.1" to "Error.N", then "Error.Count" = N. The
// wizard shows the last entry.
inline constexpr char kErrorSection[] = "Error";
inline constexpr char kErrorCountKey[] = "Error.Count";
inline constexpr char kErrorKeyPrefix[] = "Error.";
// The key of entry n, counted from 1.
inline std::string ErrorEntryKey(size_t n) {
    return kErrorKeyPrefix + std::to_string(n);
}
// What a submit did: the records marked for deletion, those really deleted,
// its results file and the backup of the deleted records.
inline constexpr char kSubmitSection[] = "Submit";
inline constexpr char kMarkedKey[] = "Marked";
inline constexpr char kDeletedKey[] = "Deleted";
inline constexpr char kResultsKey[] = "Results"; // also in section Undelete
inline constexpr char kBackupKey[] = "Backup";
// A merge writes section Merge: Marked, Merged (converted leads included),
// Converted, Related (records moved to the kept records), Results, Backup.
inline constexpr char kMergeSection[] = "Merge";
inline constexpr char kMergedKey[] = "Merged";
inline constexpr char kConvertedKey[] = "Converted";
inline constexpr char kRelatedKey[] = "Related";
// A delete's Submit section also counts the related records deleted along.
inline constexpr char kDeletedAlongKey[] = "DeletedAlong";
// What an undelete did: the records the results file names as deleted, those
// restored, and (kResultsKey) its own results file.
inline constexpr char kUndeleteSection[] = "Undelete";
inline constexpr char kRequestedKey[] = "Requested";
inline constexpr char kRestoredKey[] = "Restored";
// Records the deletion's results file called unknown that were never deleted.
inline constexpr char kNotDeletedKey[] = "NotDeleted";

// ---------------------------------------------------------------------------
// State file of a kind: "Running" is 1 while a helper runs, "Pid" its process
// id; the wizard writes "Stop" = 1 to ask it to end.
inline constexpr char kStatusSection[] = "Status";
inline constexpr char kRunningKey[] = "Running";
inline constexpr char kPidKey[] = "Pid";
inline constexpr char kStopKey[] = "Stop";

// ---------------------------------------------------------------------------
// The helper's settings file, in the data folder or the program folder:
// section "Helper", "LocalOrg" the database of the local org.
inline constexpr char kHelperSettingsFile[] = "Velmora.SFHelper.ini";
inline constexpr char kHelperSettingsSection[] = "Helper";
inline constexpr char kLocalOrgKey[] = "LocalOrg";

// The list of a notes load that turns note numbers back into ids at submit.
inline constexpr char kNoteIdListFile[] = "SFNoteIds.txt";

// ---------------------------------------------------------------------------
// The record kinds, each with a helper program name and files of its own.
enum class HelperKind { Addr, Date, Task, Note };

struct HelperKindNames {
    HelperKind kind;
    // Every name below starts with it; the data file's name up to its first
    // '.' (compared without regard to case) tells the helper the kind.
    const char* stem;
    const char* dataFile;
    const char* errorFile;
    const char* progressFile;
    const char* paramFile;
    const char* stateFile;
    const char* program; // in the program folder
    // A submit's results file is named "<resultsPrefix>-YYYYMMDD-HHMMSS.csv",
    // an undelete's with restoredPrefix.
    const char* resultsPrefix;
    const char* restoredPrefix;
};

// clang-format off
inline constexpr HelperKindNames kHelperKindNames[] = {
    {HelperKind::Addr, "SFAddr", "SFAddr.dat", "SFAddrErr.dat", "SFAddrStatus.dat",
     "SFAddrParam.dat", "SFAddr.ini", "Velmora.SFAddrUtil.exe", "SFAddrResults", "SFAddrRestored"},
    {HelperKind::Date, "SFDate", "SFDate.dat", "SFDateErr.dat", "SFDateStatus.dat",
     "SFDateParam.dat", "SFDate.ini", "Velmora.SFDateUtil.exe", "SFDateResults", "SFDateRestored"},
    {HelperKind::Task, "SFTask", "SFTask.dat", "SFTaskErr.dat", "SFTaskStatus.dat",
     "SFTaskParam.dat", "SFTask.ini", "Velmora.SFTaskUtil.exe", "SFTaskResults", "SFTaskRestored"},
    {HelperKind::Note, "SFNote", "SFNote.dat", "SFNoteErr.dat", "SFNoteStatus.dat",
     "SFNoteParam.dat", "SFNote.ini", "Velmora.SFNoteUtil.exe", "SFNoteResults", "SFNoteRestored"},
};
// clang-format on
inline constexpr size_t kHelperKindCount = sizeof(kHelperKindNames) / sizeof(kHelperKindNames[0]);

constexpr const HelperKindNames& KindNames(HelperKind kind) {
    return kHelperKindNames[static_cast<size_t>(kind)];
}

namespace helper_contract_detail {

constexpr bool StartsWith(const char* text, const char* head) {
    while (*head)
        if (*text++ != *head++)
            return false;
    return true;
}

constexpr bool NamesAreConsistent() {
    for (size_t i = 0; i < kHelperKindCount; ++i) {
        const HelperKindNames& k = kHelperKindNames[i];
        if (static_cast<size_t>(k.kind) != i)
            return false;
        for (const char* name : {k.dataFile, k.errorFile, k.progressFile, k.paramFile, k.stateFile,
                                 k.resultsPrefix, k.restoredPrefix})
            if (!StartsWith(name, k.stem))
                return false;
    }
    return true;
}

} // namespace helper_contract_detail

// The table is indexed by the kind, and every name carries its kind's stem.
static_assert(helper_contract_detail::NamesAreConsistent());
