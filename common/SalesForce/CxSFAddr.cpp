#include "CxSFAddr.h"

#include "CxDebugUtil.h"
#include "CxSFParamParser.h"
#include "CxSafeFile.h"
#include "CxText.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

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
static_assert(kTexts.HasValidFormats());

} // namespace

CxSFAddrUtil::CxSFAddrUtil()
    : m_bAddrAccount(true), m_bAddrContact(true), m_bAddrLead(true), m_nAddrOption(2) {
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
    if (ok && m_nRequest == kMergeRequest)
        ok = params.SetParam(kTagMergePlan, ptText, kMergePlanFile) &&
             params.SetParam(kTagConvertLeads, ptText, m_bConvertLeads ? "1" : "0");
    return ok;
}

namespace {

// A CSV cell: quoted when it holds a comma, a quote or a line break.
std::string CsvCell(const std::string& text) {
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
    return std::string(rec.Id, strnlen(rec.Id, sizeof(rec.Id)));
}

} // namespace

const SFAddrRec* CxSFAddrUtil::MergeTarget(const SFAddrRec* rec, size_t limit) {
    if (!rec)
        return nullptr;
    const SFAddrRec* kept = rec->KeptRecord;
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
    const size_t count = m_pRecordList->GetCount();
    size_t lines = 0;
    for (void* item = m_pRecordList->GetFirst(); item; item = m_pRecordList->GetNext()) {
        const auto* rec = static_cast<const SFAddrRec*>(item);
        if (rec->ChangeAction != kChangeActionDelete)
            continue;
        const SFAddrRec* kept = MergeTarget(rec, count);
        if (!kept || !kept->Id[0] || !rec->Id[0]) {
            DEBUG_LOG(LOG_CRITICAL, "Record %s has no kept record to merge into.",
                      IdOf(*rec).c_str());
            continue;
        }
        text += CsvCell(IdOf(*rec)) + "," + CsvCell(IdOf(*kept)) + "\r\n";
        ++lines;
    }
    const std::string path = DataPath(kMergePlanFile);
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
    CopyText(common->FirstName, rec->FirstName);
    CopyText(common->LastName, rec->LastName);
    CopyText(common->FullName, rec->Name);
    CopyText(common->Salutation, rec->Salutation);
    CopyText(common->JobTitle, rec->Title);
    CopyText(common->Department, rec->Department);
    CopyText(common->AssistantName, rec->AssistantName);
    CopyText(common->AssistantPhone, rec->AssistantPhone);
    CopyText(common->Email, rec->Email);
    CopyText(common->HomePhone, rec->HasPhone);
    CopyText(common->WorkPhone, rec->Phone);
    CopyText(common->MobilePhone, rec->MobilePhone);
    CopyText(common->OtherPhone, rec->OtherPhone);
    CopyText(common->Fax, rec->Fax);
    // The mailing address is the common record's work address.
    CopyText(common->WorkStreet, rec->MailingStreet);
    CopyText(common->WorkCity, rec->MailingCity);
    CopyText(common->WorkState, rec->MailingState);
    CopyText(common->WorkPostalCode, rec->MailingPostalCode);
    CopyText(common->WorkCountry, rec->MailingCountry);
    CopyText(common->OtherStreet, rec->OtherStreet);
    CopyText(common->OtherCity, rec->OtherCity);
    CopyText(common->OtherState, rec->OtherState);
    CopyText(common->OtherPostalCode, rec->OtherPostalCode);
    CopyText(common->OtherCountry, rec->OtherCountry);
    common->Note.Set(rec->Description.c_str(), rec->Description.size());
    for (size_t i = 0; i < 10; ++i)
        CopyText(common->Custom[i], rec->CustomValue[i]);
    CopyText(common->LeadSource, rec->LeadSource);
    common->Birthday = rec->BirthDate;
    common->CreationTime = rec->CreationTime;
    common->LastModificationTime = rec->LastModificationTime;
    common->SourceType = kSourceTypeSalesForce;
    return true;
}
