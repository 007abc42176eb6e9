/*
 * Implements the contact exchange object on top of the shared kind routines: loading, reading and
 * writing go through them with the contact log texts below, and a merge writes a CSV plan from the
 * records marked for deletion before it submits the merge request. The common contact fields are
 * views that read the linked CRM contact on every call and cut each text to the field's byte size.
 * Merge writes the plan only when there are changes; SubmitChanges then writes the data file, and
 * AddKindParams tells the helper which sources to read and where the plan is.
 */
#include "CxSFAddr.h"

#include "CxDebugUtil.h"
#include "CxSFParamParser.h"
#include "CxSafeFile.h"
#include "CxText.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// The contact kind's log lines; the read and write start texts take the data file name through %s.
constexpr CxSFKindTexts kTexts = {
    .readStart = "Start loading salesforce Contacts from temperary file: %s",
    .count = "There are %d Contact records in total.",
    .readDone = "Load salesforce Contacts information from file successfully.",
    .writeStart = "Start saving salesforce Contacts information to file: %s",
    .writeDone = "Save salesforce Contacts information to file successfully.",
    .loadStart = "Start loading SalesForce Contacts.",
    .loadDone = "Load SalesForce Contacts information successfully.",
    .loadFailed = "Failed to load SalesForce Contacts information.",
};
// A text whose formats do not pass the check stops the build.
static_assert(kTexts.HasValidFormats());

} // namespace

CxSFAddrUtil::CxSFAddrUtil()
    : m_bAddrAccount(true), m_bAddrContact(true), m_bAddrLead(true), m_nAddrOption(2) {
    // Gives the object the contact kind's data, error, progress, parameter and state file names
    // and its helper program.
    SetKind(HelperKind::Addr);
}

CxSFAddrUtil::~CxSFAddrUtil() {
    Clear();
    ReleaseStorage();
}

bool CxSFAddrUtil::Load() {
    return LoadKind(kTexts, __FILE__, __LINE__);
}

bool CxSFAddrUtil::ReadDataFile(const char* fileName) {
    return ReadKindFile(fileName, kTexts, __FILE__, __LINE__);
}

bool CxSFAddrUtil::WriteDataFile(const char* fileName) {
    return WriteKindFile(fileName, kTexts, __FILE__, __LINE__);
}

bool CxSFAddrUtil::AddKindParams(CxSFParamParser& params) const {
    // The helper reads only the CRM objects that are switched on.
    bool ok = params.SetParam(kTagSourceContact, ptText, m_bAddrContact ? "1" : "0") &&
              params.SetParam(kTagSourceAccount, ptText, m_bAddrAccount ? "1" : "0") &&
              params.SetParam(kTagSourceLead, ptText, m_bAddrLead ? "1" : "0");
    // Only a merge run gets the plan file name and the lead conversion switch.
    if (ok && m_nRequest == kMergeRequest)
        ok = params.SetParam(kTagMergePlan, ptText, kMergePlanFile) &&
             params.SetParam(kTagConvertLeads, ptText, m_bConvertLeads ? "1" : "0");
    return ok;
}

namespace {

// A CSV cell: quoted when it holds a comma, a quote or a line break.
std::string CsvCell(const std::string& text) {
    // A cell without a special character is returned as it is. Otherwise each quote is doubled and
    // the whole text is quoted: a"b,c becomes "a""b,c".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string cell = "\"";
    for (char c : text) {
        cell += c;
        if (c == '"')
            cell += '"';
    }
    return cell + "\"";
}

std::string IdOf(const SFAddrRec& rec) {
    return rec.Id();
}

} // namespace

// A null record or one without a KeptRecord gives null.
const SFAddrRec* CxSFAddrUtil::MergeTarget(const SFAddrRec* rec, size_t limit) {
    if (!rec)
        return nullptr;
    const SFAddrRec* kept = rec->KeptRecord;
    // At most limit + 1 kept records are looked at. For example, A kept by B (marked) kept by C
    // (not marked) gives C. A chain that comes back to rec ends at once; a loop that does not
    // include rec ends when the limit is used up.
    for (size_t hops = 0; kept && hops <= limit; ++hops) {
        if (kept == rec)
            return nullptr;
        if (kept->ChangeAction != kChangeActionDelete)
            return kept;
        kept = kept->KeptRecord;
    }
    return nullptr;
}

bool CxSFAddrUtil::WriteMergePlan() {
    std::string text = std::string(kMergePlanHeader) + "\r\n";
    // No chain without a loop can be longer than the list, so the record count serves as the
    // limit.
    const size_t count = m_pRecordList->GetCount();
    size_t lines = 0;
    for (void* item = m_pRecordList->GetFirst(); item; item = m_pRecordList->GetNext()) {
        const auto* rec = static_cast<const SFAddrRec*>(item);
        if (rec->ChangeAction != kChangeActionDelete)
            continue;
        const SFAddrRec* kept = MergeTarget(rec, count);
        // A pair needs an Id on both sides; a record without one is logged and gets no line.
        if (!kept || !kept->Id()[0] || !rec->Id()[0]) {
            DEBUG_LOG(LOG_CRITICAL, "Record %s has no kept record to merge into.",
                      IdOf(*rec).c_str());
            continue;
        }
        // One plan line per marked record: its Id, then the Id of the record it merges into.
        text += CsvCell(IdOf(*rec)) + "," + CsvCell(IdOf(*kept)) + "\r\n";
        ++lines;
    }
    const std::string path = DataPath(kMergePlanFile);
    // errno is read right after the failed write, so the message names that failure.
    if (!ReplaceFileWhole(path, text)) {
        SetError(
            ("The merge plan " + path + " could not be written: " + std::strerror(errno)).c_str());
        return false;
    }
    DEBUG_LOG(LOG_NORMAL, "Merge plan written: %zu records to merge.", lines);
    return true;
}

bool CxSFAddrUtil::Merge(bool convertLeads) {
    m_bConvertLeads = convertLeads;
    // Without changes no plan is written; SubmitChanges then clears the report and returns true
    // without running the helper.
    if (m_bChanged && !WriteMergePlan())
        return false;
    return SubmitChanges(kMergeRequest);
}

void CxSFAddrUtil::FillCommonRecord(const SFAddrRec& rec, CommAddrRec& common) const {
    ToCommonContact(&rec, &common);
}

bool CxSFAddrUtil::ToCommonContact(const SFAddrRec* rec, CommAddrRec* common) {
    if (!rec || !common)
        return false;
    // The fields are views on the contact: the record links to it.
    common->NativeData = const_cast<SFAddrRec*>(rec);
    // NativeSize 0: the common record holds no copy of the contact, so the contact must outlive
    // it.
    common->NativeSize = 0;
    common->SourceType = kSourceTypeSalesForce;
    return true;
}

namespace {

// A text of the contact as a common field of that many bytes at most.
std::string CommonText(const SFAddrRec* rec, AddrText slot, size_t maxBytes) {
    if (!rec)
        return {};
    const char* text = rec->Text(slot);
    // The cut falls between UTF-8 characters, so a field never ends in part of a character.
    return std::string(text, Utf8CutLength(text, std::strlen(text), maxBytes));
}

} // namespace

// The common fields, the contact's member each is taken from and its size. The
// mailing address is the common record's work address.
#define TESSMARK_COMM_FIELD(field, member, maxBytes)                                               \
    std::string CommAddrRec::field() const {                                                       \
        return CommonText(Contact(), AddrText::member, maxBytes);                                  \
    }
// Each line below defines one accessor of the common record. The macro gives the name, the contact
// text it reads and its byte limit.
TESSMARK_COMM_FIELD(FirstName, FirstName, 31)
TESSMARK_COMM_FIELD(LastName, LastName, 31)
TESSMARK_COMM_FIELD(FullName, Name, 31)
TESSMARK_COMM_FIELD(Salutation, Salutation, 31)
TESSMARK_COMM_FIELD(JobTitle, Title, 31)
TESSMARK_COMM_FIELD(Department, Department, 31)
TESSMARK_COMM_FIELD(AssistantName, AssistantName, 31)
TESSMARK_COMM_FIELD(AssistantPhone, AssistantPhone, 23)
TESSMARK_COMM_FIELD(Email, Email, 63)
TESSMARK_COMM_FIELD(HomePhone, HasPhone, 23)
TESSMARK_COMM_FIELD(WorkPhone, Phone, 23)
TESSMARK_COMM_FIELD(MobilePhone, MobilePhone, 23)
TESSMARK_COMM_FIELD(OtherPhone, OtherPhone, 23)
TESSMARK_COMM_FIELD(Fax, Fax, 23)
TESSMARK_COMM_FIELD(WorkStreet, MailingStreet, 255)
TESSMARK_COMM_FIELD(WorkCity, MailingCity, 31)
TESSMARK_COMM_FIELD(WorkState, MailingState, 31)
TESSMARK_COMM_FIELD(WorkPostalCode, MailingPostalCode, 15)
TESSMARK_COMM_FIELD(WorkCountry, MailingCountry, 31)
TESSMARK_COMM_FIELD(OtherStreet, OtherStreet, 255)
TESSMARK_COMM_FIELD(OtherCity, OtherCity, 31)
TESSMARK_COMM_FIELD(OtherState, OtherState, 31)
TESSMARK_COMM_FIELD(OtherPostalCode, OtherPostalCode, 15)
TESSMARK_COMM_FIELD(OtherCountry, OtherCountry, 31)
TESSMARK_COMM_FIELD(Note, Description, 8191)
TESSMARK_COMM_FIELD(LeadSource, LeadSource, 31)
#undef TESSMARK_COMM_FIELD

std::string CommAddrRec::Custom(size_t i) const {
    const SFAddrRec* contact = Contact();
    // An index past the custom fields, or a common record without a contact, gives an empty text.
    if (!contact || i >= kAddrCustomCount)
        return {};
    const char* text = contact->CustomValue(i);
    return std::string(text, Utf8CutLength(text, std::strlen(text), 63));
}

// These three time values are 0 when no contact is linked.
double CommAddrRec::Birthday() const {
    return Contact() ? Contact()->BirthDate : 0;
}

double CommAddrRec::CreationTime() const {
    return Contact() ? Contact()->CreationTime : 0;
}

double CommAddrRec::LastModificationTime() const {
    return Contact() ? Contact()->LastModificationTime : 0;
}
