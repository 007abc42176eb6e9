// The bodies of the row mappings. A backend includes this once, in the file
// that instantiates them for its own row type with TESSMARK_MAP_ROWS.
#pragma once

#include "CxText.h"
#include "RecordMapping.h"

#include <cmath>
#include <string>

// Fills the record kinds from a row read by column name: each Map…Row copies the row's texts,
// dates, flags and numbers into one record, sets HelperData from the row's Seq column and, except
// the note, ends with the creation and modification times, while PutCustom and UtcDay serve the
// account, lead and event mappings. The Seq value becomes the key only when it lies in 1 to
// INT32_MAX; 0, a negative or 5000000000 all give 0. The mappings share no state and can be called
// in any order, and TESSMARK_MAP_ROWS instantiates all six for one row type.
template <class Row> int32_t HelperKey(Row& row) {
    int64_t seq = row.Int("Seq");
    return seq > 0 && seq <= INT32_MAX ? static_cast<int32_t>(seq) : 0;
}

// A value the record does not hold as a member, kept in the next free custom
// slot under its label.
template <class Rec> void PutCustom(Rec& rec, int& slot, const char* label, const char* value) {
    // Slots run from 0 to 9: after ten values slot stays at 10 and every further label and value
    // is dropped; an empty value still takes a slot, since nothing here checks it.
    if (slot >= 10)
        return;
    rec.SetCustomLabel(static_cast<size_t>(slot), label);
    rec.SetCustomValue(static_cast<size_t>(slot), value);
    // The caller's counter moves on, so the next PutCustom on the same record fills the following
    // slot; each mapping starts its own counter at 0.
    ++slot;
}

// The calendar day of a UTC automation date (0 stays 0).
inline double UtcDay(double value) {
    // Flooring drops the time of day, so 45000.75 becomes 45000.0; 0 and negative values are
    // returned unchanged.
    return value > 0 ? std::floor(value) : value;
}

template <class Row> void MapTimes(Row& row, double& created, double& modified) {
    // Both are read as UTC automation dates through the row's Date, which under RowValues gives 0
    // for a missing or malformed text.
    created = row.Date("CreatedDate");
    modified = row.Date("LastModifiedDate");
}

// Copies a contact row column for column; LastCURequestDate and LastCUUpdateDate land in the
// stay-in-touch dates, and Name is kept as given next to FirstName and LastName rather than built
// from them.
template <class Row, class Rec> void MapContactRow(Row& row, Rec& rec) {
    rec.HelperData = HelperKey(row);
    rec.ObjectKind = kObjectContact;
    rec.SetId(row.Text("Id"));
    rec.SetAccountId(row.Text("AccountId"));
    rec.SetAssistantName(row.Text("AssistantName"));
    rec.SetAssistantPhone(row.Text("AssistantPhone"));
    rec.BirthDate = row.Date("Birthdate");
    rec.SetDepartment(row.Text("Department"));
    rec.SetDescription(row.Text("Description"));
    rec.DoNotCall = row.Bool("DoNotCall");
    rec.SetEmail(row.Text("Email"));
    rec.SetFax(row.Text("Fax"));
    rec.SetFirstName(row.Text("FirstName"));
    rec.EmailOptOut = row.Bool("HasOptedOutOfEmail");
    rec.FaxOptOut = row.Bool("HasOptedOutOfFax");
    rec.SetHasPhone(row.Text("HomePhone"));
    rec.IsDeleted = row.Bool("IsDeleted");
    rec.IsPersonAccount = row.Bool("IsPersonAccount");
    rec.LastActivityDate = row.Date("LastActivityDate");
    rec.LastStayInTouchRequestDate = row.Date("LastCURequestDate");
    rec.LastStayInTouchUpdateDate = row.Date("LastCUUpdateDate");
    rec.SetLastName(row.Text("LastName"));
    rec.SetLeadSource(row.Text("LeadSource"));
    rec.SetMailingCity(row.Text("MailingCity"));
    rec.SetMailingCountry(row.Text("MailingCountry"));
    rec.SetMailingPostalCode(row.Text("MailingPostalCode"));
    rec.SetMailingState(row.Text("MailingState"));
    rec.SetMailingStreet(row.Text("MailingStreet"));
    rec.SetMobilePhone(row.Text("MobilePhone"));
    rec.SetName(row.Text("Name"));
    rec.SetOtherCity(row.Text("OtherCity"));
    rec.SetOtherCountry(row.Text("OtherCountry"));
    rec.SetOtherPhone(row.Text("OtherPhone"));
    rec.SetOtherPostalCode(row.Text("OtherPostalCode"));
    rec.SetOtherState(row.Text("OtherState"));
    rec.SetOtherStreet(row.Text("OtherStreet"));
    rec.SetOwnerId(row.Text("OwnerId"));
    rec.SetPhone(row.Text("Phone"));
    rec.SetSalutation(row.Text("Salutation"));
    rec.SetTitle(row.Text("Title"));
    // The two times are set last here as in the account, lead, event and task mappings.
    MapTimes(row, rec.CreationTime, rec.LastModificationTime);
}

// Fixed to SFAddrRec and reads members back through its billing and shipping getters, so the order
// of the steps below matters; AccountSource is stored in the lead-source member.
template <class Row> void MapAccountRow(Row& row, SFAddrRec& rec) {
    rec.HelperData = HelperKey(row);
    rec.ObjectKind = kObjectAccount;
    rec.SetId(row.Text("Id"));
    rec.SetName(row.Text("Name"));
    rec.SetPhone(row.Text("Phone"));
    rec.SetFax(row.Text("Fax"));
    rec.SetDescription(row.Text("Description"));
    rec.SetLeadSource(row.Text("AccountSource"));
    rec.SetOwnerId(row.Text("OwnerId"));
    rec.IsDeleted = row.Bool("IsDeleted");
    rec.IsPersonAccount = row.Bool("IsPersonAccount");
    rec.LastActivityDate = row.Date("LastActivityDate");
    rec.AnnualRevenue = row.Real("AnnualRevenue");
    rec.SetIndustry(row.Text("Industry"));
    rec.NumberOfEmployees = row.Int32("NumberOfEmployees");
    rec.SetRating(row.Text("Rating"));
    // The billing address is the account's main address: it also fills the
    // mailing members that matching compares; the shipping address fills the
    // other address.
    rec.SetBillingStreet(row.Text("BillingStreet"));
    rec.SetBillingCity(row.Text("BillingCity"));
    rec.SetBillingState(row.Text("BillingState"));
    rec.SetBillingPostalCode(row.Text("BillingPostalCode"));
    rec.SetBillingCountry(row.Text("BillingCountry"));
    // The mailing members are copied from what the record now holds, so the billing setters must
    // run first; moved above them, these lines would copy what the record held before this call.
    rec.SetMailingStreet(rec.BillingStreet());
    rec.SetMailingCity(rec.BillingCity());
    rec.SetMailingState(rec.BillingState());
    rec.SetMailingPostalCode(rec.BillingPostalCode());
    rec.SetMailingCountry(rec.BillingCountry());
    rec.SetShippingStreet(row.Text("ShippingStreet"));
    rec.SetShippingCity(row.Text("ShippingCity"));
    rec.SetShippingState(row.Text("ShippingState"));
    rec.SetShippingPostalCode(row.Text("ShippingPostalCode"));
    rec.SetShippingCountry(row.Text("ShippingCountry"));
    // Likewise the shipping address is set first and then copied into the other address.
    rec.SetOtherStreet(rec.ShippingStreet());
    rec.SetOtherCity(rec.ShippingCity());
    rec.SetOtherState(rec.ShippingState());
    rec.SetOtherPostalCode(rec.ShippingPostalCode());
    rec.SetOtherCountry(rec.ShippingCountry());
    // A person account is a person too: its name, e-mail, mobile and mailing
    // address are the contact members of the same meaning. The fields exist in
    // orgs with person accounts only; elsewhere they read empty.
    const std::string first = row.Text("FirstName");
    const std::string last = row.Text("LastName");
    const std::string email = row.Text("PersonEmail");
    const std::string mobile = row.Text("PersonMobilePhone");
    const std::string street = row.Text("PersonMailingStreet");
    const std::string city = row.Text("PersonMailingCity");
    const std::string state = row.Text("PersonMailingState");
    const std::string postalCode = row.Text("PersonMailingPostalCode");
    const std::string country = row.Text("PersonMailingCountry");
    // For a business account this mapping writes none of first name, last name, e-mail or mobile,
    // so those members keep whatever the record held before the call.
    if (rec.IsPersonAccount) {
        rec.SetFirstName(first.c_str());
        rec.SetLastName(last.c_str());
        rec.SetEmail(email.c_str());
        rec.SetMobilePhone(mobile.c_str());
        // The person's mailing address, when it has one, is the one to compare.
        if (!street.empty() || !city.empty() || !state.empty() || !postalCode.empty() ||
            !country.empty()) {
            // The five mailing members are replaced together: a person with only PersonMailingCity
            // "Lyon" gets city Lyon and an empty street, state, postal code and country, even
            // where the billing address had them.
            rec.SetMailingStreet(street.c_str());
            rec.SetMailingCity(city.c_str());
            rec.SetMailingState(state.c_str());
            rec.SetMailingPostalCode(postalCode.c_str());
            rec.SetMailingCountry(country.c_str());
        }
    }
    // The three values fill slots 0, 1 and 2 in this order, each under its fixed label, empty or
    // not.
    int slot = 0;
    PutCustom(rec, slot, "Account Number", row.Text("AccountNumber"));
    PutCustom(rec, slot, "Type", row.Text("Type"));
    PutCustom(rec, slot, "Website", row.Text("Website"));
    MapTimes(row, rec.CreationTime, rec.LastModificationTime);
}

// The lead's Street, City, State, PostalCode and Country columns fill the mailing members, the
// same ones the contact and account mappings fill.
template <class Row, class Rec> void MapLeadRow(Row& row, Rec& rec) {
    rec.HelperData = HelperKey(row);
    rec.ObjectKind = kObjectLead;
    rec.SetId(row.Text("Id"));
    rec.SetSalutation(row.Text("Salutation"));
    rec.SetFirstName(row.Text("FirstName"));
    rec.SetLastName(row.Text("LastName"));
    rec.SetName(row.Text("Name"));
    rec.SetTitle(row.Text("Title"));
    rec.SetEmail(row.Text("Email"));
    rec.SetPhone(row.Text("Phone"));
    rec.SetMobilePhone(row.Text("MobilePhone"));
    rec.SetFax(row.Text("Fax"));
    rec.SetMailingStreet(row.Text("Street"));
    rec.SetMailingCity(row.Text("City"));
    rec.SetMailingState(row.Text("State"));
    rec.SetMailingPostalCode(row.Text("PostalCode"));
    rec.SetMailingCountry(row.Text("Country"));
    rec.SetDescription(row.Text("Description"));
    rec.SetLeadSource(row.Text("LeadSource"));
    rec.SetIndustry(row.Text("Industry"));
    rec.AnnualRevenue = row.Real("AnnualRevenue");
    rec.NumberOfEmployees = row.Int32("NumberOfEmployees");
    rec.SetRating(row.Text("Rating"));
    rec.DoNotCall = row.Bool("DoNotCall");
    rec.EmailOptOut = row.Bool("HasOptedOutOfEmail");
    rec.FaxOptOut = row.Bool("HasOptedOutOfFax");
    rec.IsDeleted = row.Bool("IsDeleted");
    rec.LastActivityDate = row.Date("LastActivityDate");
    rec.SetOwnerId(row.Text("OwnerId"));
    // Company and Status have no member of their own here and take custom slots 0 and 1.
    int slot = 0;
    PutCustom(rec, slot, "Company", row.Text("Company"));
    PutCustom(rec, slot, "Status", row.Text("Status"));
    MapTimes(row, rec.CreationTime, rec.LastModificationTime);
}

// Sets no ObjectKind, unlike the contact, account and lead mappings; text columns are copied into
// the record's character arrays by the two-argument Text, and the times are read in local time
// unless the all-day branch below replaces them.
template <class Row> void MapEventRow(Row& row, SFDateRec& rec) {
    rec.HelperData = HelperKey(row);
    row.Text("Id", rec.Id);
    row.Text("AccountId", rec.AccountId);
    rec.ActivityDate = row.Date("ActivityDate");
    rec.ActivityDateTime = row.LocalDate("ActivityDateTime");
    rec.Description.Set(row.Text("Description"));
    rec.DurationInMinutes = row.Int32("DurationInMinutes");
    rec.EndTime = row.LocalDate("EndDateTime");
    rec.AllDayEvent = row.Bool("IsAllDayEvent");
    // The times of an all-day event are midnight UTC whatever the zone: its days
    // are the dates as they stand, never moved into local time.
    const double utcActivity = row.Date("ActivityDateTime");
    const double utcStart = row.Date("StartDateTime");
    const double utcEnd = row.Date("EndDateTime");
    rec.IsChild = row.Bool("IsChild");
    rec.IsDeleted = row.Bool("IsDeleted");
    rec.IsGroupEvent = row.Bool("IsGroupEvent");
    rec.IsPrivate = row.Bool("IsPrivate");
    rec.IsRecurrence = row.Bool("IsRecurrence");
    rec.IsReminderSet = row.Bool("IsReminderSet");
    rec.IsVisibleInSelfService = row.Bool("IsVisibleInSelfService");
    row.Text("Location", rec.Location);
    row.Text("OwnerId", rec.OwnerId);
    row.Text("RecurrenceActivityId", rec.RecurrenceActivityId);
    rec.RecurrenceDayOfMonth = row.Int32("RecurrenceDayOfMonth");
    rec.RecurrenceDayOfWeekMask = row.Int32("RecurrenceDayOfWeekMask");
    rec.RecurrenceEndDate = row.Date("RecurrenceEndDateOnly");
    // Three text columns are stored as whatever RecurrenceInstanceCode, RecurrenceMonthCode and
    // RecurrenceTypeCode return for their text.
    rec.RecurrenceInstance = RecurrenceInstanceCode(row.Text("RecurrenceInstance"));
    rec.RecurrenceInterval = row.Int32("RecurrenceInterval");
    rec.RecurrenceMonthOfYear = RecurrenceMonthCode(row.Text("RecurrenceMonthOfYear"));
    rec.RecurrenceStartTime = row.LocalDate("RecurrenceStartDateTime");
    row.Text("RecurrenceTimeZoneSidKey", rec.RecurrenceTimeZone);
    rec.RecurrenceType = RecurrenceTypeCode(row.Text("RecurrenceType"));
    rec.ReminderTime = row.LocalDate("ReminderDateTime");
    row.Text("ShowAs", rec.ShowAs);
    row.Text("Subject", rec.Subject);
    rec.StartTime = row.LocalDate("StartDateTime");
    // An all-day event keeps its day: StartTime is ActivityDate when positive, else the UTC start
    // floored; ActivityDateTime is the UTC value floored, else StartTime; EndTime is the UTC end
    // floored, 0 staying 0. With ActivityDate 0, StartDateTime 45000.0 UTC and no
    // ActivityDateTime, start and activity both become 45000.
    if (rec.AllDayEvent) {
        rec.StartTime = rec.ActivityDate > 0 ? rec.ActivityDate : UtcDay(utcStart);
        rec.ActivityDateTime = utcActivity > 0 ? UtcDay(utcActivity) : rec.StartTime;
        rec.EndTime = UtcDay(utcEnd);
    }
    MapTimes(row, rec.CreationTime, rec.LastModificationTime);
}

// ActivityDate becomes the task's due date, read in UTC, while the reminder is read in local time.
template <class Row> void MapTaskRow(Row& row, SFTaskRec& rec) {
    rec.HelperData = HelperKey(row);
    row.Text("Id", rec.Id);
    row.Text("AccountId", rec.AccountId);
    rec.DueDate = row.Date("ActivityDate");
    row.Text("CallDisposition", rec.CallDisposition);
    rec.CallDuration = row.Int32("CallDurationInSeconds");
    row.Text("CallObject", rec.CallObject);
    row.Text("CallType", rec.CallType);
    rec.Description.Set(row.Text("Description"));
    // Flag1 to Flag4 hold IsClosed, IsHighPriority, IsReminderSet and IsRecurrence in that order,
    // so any reader of these flags depends on this order.
    rec.Flag1 = row.Bool("IsClosed");
    rec.Flag2 = row.Bool("IsHighPriority");
    rec.Flag3 = row.Bool("IsReminderSet");
    rec.Flag4 = row.Bool("IsRecurrence");
    row.Text("OwnerId", rec.OwnerId);
    row.Text("Priority", rec.Priority);
    rec.ReminderTime = row.LocalDate("ReminderDateTime");
    row.Text("Status", rec.TaskStatus);
    row.Text("Subject", rec.Subject);
    row.Text("WhatId", rec.WhatId);
    row.Text("WhoId", rec.WhoId);
    MapTimes(row, rec.CreationTime, rec.LastModificationTime);
}

template <class Row> void MapNoteRow(Row& row, SFNoteRec& rec) {
    rec.HelperData = HelperKey(row);
}

// Explicit instantiation definitions of the six mappings for Row, contact and lead with SFAddrRec;
// expanding this twice for the same Row in one program defines them twice.
#define TESSMARK_MAP_ROWS(Row)                                                                     \
    template void MapContactRow<Row, SFAddrRec>(Row&, SFAddrRec&);                                 \
    template void MapAccountRow<Row>(Row&, SFAddrRec&);                                            \
    template void MapLeadRow<Row, SFAddrRec>(Row&, SFAddrRec&);                                    \
    template void MapEventRow<Row>(Row&, SFDateRec&);                                              \
    template void MapTaskRow<Row>(Row&, SFTaskRec&);                                               \
    template void MapNoteRow<Row>(Row&, SFNoteRec&);
