// The contact exchange object: keeps the loaded contacts and reads and writes
// the contact data file "SFAddr.dat".
#pragma once

#include "CommAddrMgr.h"
#include "CxSFCommon.h"
#include "SFRecords.h"

class CxSFAddrUtil : public CxSFKindUtil<SFAddrRec, CommAddrMgr> {
public:
    CxSFAddrUtil();
    ~CxSFAddrUtil() override;

    CommAddrMgr* GetAddrMgr() const { return GetCollection(); }

    // Runs the helper with the load request and keeps the records it delivers;
    // false, with an empty collection, when the helper failed, reported an error
    // or left no complete data file.
    bool Load() override;

    // Fills the collection and the list from the data file in the data folder
    // (the kind's own file name when fileName is null or empty). A file that
    // ends early adds nothing and gives false.
    bool ReadDataFile(const char* fileName = nullptr) override;
    // Writes every record of the list; false when the file could not be
    // created or not every byte reached it.
    bool WriteDataFile(const char* fileName = nullptr) override;

    // The merge request: writes the data file and the merge plan, which pairs
    // every record marked for deletion with the record it merges into (its
    // KeptRecord, followed on past kept records that are marked themselves),
    // and runs the helper. convertLeads lets the helper convert a lead whose
    // kept record is a contact. The report and the outcome are Submit's; a
    // marked record without a kept record gets no plan line, and the helper
    // leaves it alone and says so.
    bool Merge(bool convertLeads) override;

    // The record a marked record merges into: its KeptRecord, followed on past
    // kept records that are marked too; null when the chain ends on a marked
    // record, loops, or is longer than limit.
    static const SFAddrRec* MergeTarget(const SFAddrRec* rec, size_t limit);

    // Fills a default-constructed common contact from a CRM contact: its source
    // type, and a link to the contact (NativeData, NativeSize 0), on which its
    // fields are views; false when either is missing.
    static bool ToCommonContact(const SFAddrRec* rec, CommAddrRec* common);

    // The contact sources (the CRM's Account, Contact and Lead objects), all on
    // at construction, and one further number, 2 at construction.
    void SetAddrAccount(bool on) { m_bAddrAccount = on; }
    void SetAddrContact(bool on) { m_bAddrContact = on; }
    void SetAddrLead(bool on) { m_bAddrLead = on; }
    void SetAddrOption(int32_t value) { m_nAddrOption = value; }
    bool GetAddrAccount() const { return m_bAddrAccount; }
    bool GetAddrContact() const { return m_bAddrContact; }
    bool GetAddrLead() const { return m_bAddrLead; }
    int32_t GetAddrOption() const { return m_nAddrOption; }

protected:
    // The three contact sources, as "1" or "0" each; with the merge request
    // also the plan file and whether leads may be converted.
    bool AddKindParams(CxSFParamParser& params) const override;
    // The whole contact, through ToCommonContact.
    void FillCommonRecord(const SFAddrRec& rec, CommAddrRec& common) const override;

private:
    // The merge plan in the data folder, written whole or not at all.
    bool WriteMergePlan();

    bool m_bConvertLeads = false;
    bool m_bAddrAccount;
    bool m_bAddrContact;
    bool m_bAddrLead;
    int32_t m_nAddrOption;
};
