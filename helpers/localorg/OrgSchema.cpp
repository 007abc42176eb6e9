/*
 * Holds the fixed catalog of the local org's eight CRM objects and their typed columns, and turns
 * it into the SQL that creates an empty org. BuildObjects runs once, on the first call to
 * OrgObjects. Every other function here reads that one vector, so the pointers FindOrgObject
 * returns stay valid for the whole run. Beside the catalog sit two lists: the lookups a merge
 * moves and the lookups whose records a delete takes along. MakeRecordId builds the 18-character
 * ids that the CHECK on each Id column requires.
 */
#include "localorg/OrgSchema.h"

#include <cstring>

namespace {

using T = OrgColumnType;

// The order of push_back calls is the order OrgObjects promises and the order OrgSchemaSql creates
// the tables in. Within each object, the column order becomes the table's column order after Seq
// and Id.
std::vector<OrgObject> BuildObjects() {
    std::vector<OrgObject> objects;
    // Name is kept as its own column next to FirstName and LastName. Nothing here derives one from
    // the others.
    objects.push_back({"Contact",
                       "003",
                       {{"AccountId", T::Text},
                        {"Salutation", T::Text},
                        {"FirstName", T::Text},
                        {"LastName", T::Text},
                        {"Name", T::Text},
                        {"Title", T::Text},
                        {"Department", T::Text},
                        {"Email", T::Text},
                        {"Phone", T::Text},
                        {"MobilePhone", T::Text},
                        {"HomePhone", T::Text},
                        {"OtherPhone", T::Text},
                        {"Fax", T::Text},
                        {"AssistantName", T::Text},
                        {"AssistantPhone", T::Text},
                        {"MailingStreet", T::Text},
                        {"MailingCity", T::Text},
                        {"MailingState", T::Text},
                        {"MailingPostalCode", T::Text},
                        {"MailingCountry", T::Text},
                        {"OtherStreet", T::Text},
                        {"OtherCity", T::Text},
                        {"OtherState", T::Text},
                        {"OtherPostalCode", T::Text},
                        {"OtherCountry", T::Text},
                        {"Birthdate", T::Date},
                        {"Description", T::Text},
                        {"LeadSource", T::Text},
                        {"DoNotCall", T::Bool},
                        {"HasOptedOutOfEmail", T::Bool},
                        {"HasOptedOutOfFax", T::Bool},
                        {"IsDeleted", T::Bool},
                        {"IsPersonAccount", T::Bool},
                        {"LastActivityDate", T::Date},
                        {"LastCURequestDate", T::DateTime},
                        {"LastCUUpdateDate", T::DateTime},
                        {"OwnerId", T::Text},
                        {"CreatedDate", T::DateTime},
                        {"LastModifiedDate", T::DateTime}}});
    // AnnualRevenue is Real and NumberOfEmployees is Integer, so SqlType gives them REAL and
    // INTEGER columns. The other Account fields, dates included, become TEXT.
    objects.push_back({"Account",
                       "001",
                       {{"Name", T::Text},
                        {"AccountNumber", T::Text},
                        {"Type", T::Text},
                        {"Industry", T::Text},
                        {"AnnualRevenue", T::Real},
                        {"NumberOfEmployees", T::Integer},
                        {"Rating", T::Text},
                        {"Phone", T::Text},
                        {"Fax", T::Text},
                        {"Website", T::Text},
                        {"BillingStreet", T::Text},
                        {"BillingCity", T::Text},
                        {"BillingState", T::Text},
                        {"BillingPostalCode", T::Text},
                        {"BillingCountry", T::Text},
                        {"ShippingStreet", T::Text},
                        {"ShippingCity", T::Text},
                        {"ShippingState", T::Text},
                        {"ShippingPostalCode", T::Text},
                        {"ShippingCountry", T::Text},
                        {"Description", T::Text},
                        {"AccountSource", T::Text},
                        {"ParentId", T::Text},
                        {"IsDeleted", T::Bool},
                        {"IsPersonAccount", T::Bool},
                        // The person of a person account.
                        {"FirstName", T::Text},
                        {"LastName", T::Text},
                        {"PersonEmail", T::Text},
                        {"PersonMobilePhone", T::Text},
                        {"PersonMailingStreet", T::Text},
                        {"PersonMailingCity", T::Text},
                        {"PersonMailingState", T::Text},
                        {"PersonMailingPostalCode", T::Text},
                        {"PersonMailingCountry", T::Text},
                        {"LastActivityDate", T::Date},
                        {"OwnerId", T::Text},
                        {"CreatedDate", T::DateTime},
                        {"LastModifiedDate", T::DateTime}}});
    objects.push_back({"Lead",
                       "00Q",
                       {{"Salutation", T::Text},
                        {"FirstName", T::Text},
                        {"LastName", T::Text},
                        {"Name", T::Text},
                        {"Title", T::Text},
                        {"Company", T::Text},
                        {"Email", T::Text},
                        {"Phone", T::Text},
                        {"MobilePhone", T::Text},
                        {"Fax", T::Text},
                        {"Street", T::Text},
                        {"City", T::Text},
                        {"State", T::Text},
                        {"PostalCode", T::Text},
                        {"Country", T::Text},
                        {"Description", T::Text},
                        {"LeadSource", T::Text},
                        {"Status", T::Text},
                        {"Industry", T::Text},
                        {"AnnualRevenue", T::Real},
                        {"NumberOfEmployees", T::Integer},
                        {"Rating", T::Text},
                        {"DoNotCall", T::Bool},
                        {"HasOptedOutOfEmail", T::Bool},
                        {"HasOptedOutOfFax", T::Bool},
                        {"IsConverted", T::Bool},
                        {"ConvertedContactId", T::Text},
                        {"ConvertedAccountId", T::Text},
                        {"ConvertedDate", T::Date},
                        {"IsDeleted", T::Bool},
                        {"LastActivityDate", T::Date},
                        {"OwnerId", T::Text},
                        {"CreatedDate", T::DateTime},
                        {"LastModifiedDate", T::DateTime}}});
    objects.push_back({"Event",
                       "00U",
                       {{"AccountId", T::Text},
                        {"WhoId", T::Text},
                        {"WhatId", T::Text},
                        {"Subject", T::Text},
                        {"Location", T::Text},
                        {"Description", T::Text},
                        {"ActivityDate", T::Date},
                        {"ActivityDateTime", T::DateTime},
                        {"StartDateTime", T::DateTime},
                        {"EndDateTime", T::DateTime},
                        {"DurationInMinutes", T::Integer},
                        {"IsAllDayEvent", T::Bool},
                        {"IsChild", T::Bool},
                        {"IsDeleted", T::Bool},
                        {"IsGroupEvent", T::Bool},
                        {"IsPrivate", T::Bool},
                        {"IsRecurrence", T::Bool},
                        {"IsReminderSet", T::Bool},
                        {"IsVisibleInSelfService", T::Bool},
                        {"ReminderDateTime", T::DateTime},
                        {"ShowAs", T::Text},
                        {"RecurrenceActivityId", T::Text},
                        {"RecurrenceType", T::Text},
                        {"RecurrenceInterval", T::Integer},
                        {"RecurrenceDayOfWeekMask", T::Integer},
                        {"RecurrenceDayOfMonth", T::Integer},
                        {"RecurrenceInstance", T::Text},
                        {"RecurrenceMonthOfYear", T::Text},
                        {"RecurrenceStartDateTime", T::DateTime},
                        {"RecurrenceEndDateOnly", T::Date},
                        {"RecurrenceTimeZoneSidKey", T::Text},
                        {"OwnerId", T::Text},
                        {"CreatedDate", T::DateTime},
                        {"LastModifiedDate", T::DateTime}}});
    objects.push_back({"Task", "00T", {{"AccountId", T::Text},
                                       {"WhoId", T::Text},
                                       {"WhatId", T::Text},
                                       {"Subject", T::Text},
                                       {"ActivityDate", T::Date},
                                       {"Status", T::Text},
                                       {"Priority", T::Text},
                                       {"IsHighPriority", T::Bool},
                                       {"IsClosed", T::Bool},
                                       {"IsReminderSet", T::Bool},
                                       {"IsRecurrence", T::Bool},
                                       {"ReminderDateTime", T::DateTime},
                                       {"Description", T::Text},
                                       {"CallType", T::Text},
                                       {"CallDurationInSeconds", T::Integer},
                                       {"CallDisposition", T::Text},
                                       {"CallObject", T::Text},
                                       {"IsDeleted", T::Bool},
                                       {"OwnerId", T::Text},
                                       {"CreatedDate", T::DateTime},
                                       {"LastModifiedDate", T::DateTime}}});
    // ParentId is listed both in OrgReferences and in the Note entry of every non-empty
    // CascadeReferences result. So notes follow a merge and are taken along by a delete.
    objects.push_back({"Note",
                       "002",
                       {{"ParentId", T::Text},
                        {"Title", T::Text},
                        {"Body", T::Text},
                        {"IsPrivate", T::Bool},
                        {"IsDeleted", T::Bool},
                        {"OwnerId", T::Text},
                        {"CreatedDate", T::DateTime},
                        {"LastModifiedDate", T::DateTime}}});
    objects.push_back({"Opportunity",
                       "006",
                       {{"AccountId", T::Text},
                        {"Name", T::Text},
                        {"StageName", T::Text},
                        {"CloseDate", T::Date},
                        {"Amount", T::Real},
                        {"Description", T::Text},
                        {"IsDeleted", T::Bool},
                        {"OwnerId", T::Text},
                        {"CreatedDate", T::DateTime},
                        {"LastModifiedDate", T::DateTime}}});
    objects.push_back({"Case",
                       "500",
                       {{"AccountId", T::Text},
                        {"ContactId", T::Text},
                        {"Subject", T::Text},
                        {"Status", T::Text},
                        {"Priority", T::Text},
                        {"Description", T::Text},
                        {"IsDeleted", T::Bool},
                        {"OwnerId", T::Text},
                        {"CreatedDate", T::DateTime},
                        {"LastModifiedDate", T::DateTime}}});
    return objects;
}

// Bool shares INTEGER with Integer, which is how flags are stored as 0 or 1. Date and DateTime
// have no case of their own and fall to TEXT, as does any enumerator added later without a case
// here.
const char* SqlType(OrgColumnType type) {
    switch (type) {
    case T::Integer:
    case T::Bool:
        return "INTEGER";
    case T::Real:
        return "REAL";
    default:
        return "TEXT";
    }
}

} // namespace

// A function-local static is initialised once, and that initialisation is thread-safe since C++11.
// The vector is never changed afterwards, so references and element pointers into it never dangle.
const std::vector<OrgObject>& OrgObjects() {
    static const std::vector<OrgObject> objects = BuildObjects();
    return objects;
}

// This is a linear scan over the eight objects with a case-sensitive strcmp: "contact" finds
// nothing. A null name returns null before strcmp could be handed it.
const OrgObject* FindOrgObject(const char* name) {
    if (!name)
        return nullptr;
    for (const OrgObject& o : OrgObjects())
        if (std::strcmp(o.name, name) == 0)
            return &o;
    return nullptr;
}

// The result holds many statements in one string, so it needs a runner that executes a whole
// script, such as sqlite3_exec. A single prepare would compile only the first CREATE TABLE.
std::string OrgSchemaSql() {
    std::string sql;
    for (const OrgObject& o : OrgObjects()) {
        // Table and column names are double-quoted because "Case" is an SQL keyword and could not
        // stand bare as a table name.
        sql += "CREATE TABLE \"";
        sql += o.name;
        // Seq INTEGER PRIMARY KEY makes Seq the rowid alias. The length CHECK makes SQLite reject
        // any Id that is not exactly 18 characters, which is the length MakeRecordId always
        // returns.
        sql += "\" (Seq INTEGER PRIMARY KEY, Id TEXT NOT NULL UNIQUE CHECK (length(Id) = 18)";
        for (const OrgColumn& c : o.columns) {
            sql += ", \"";
            sql += c.name;
            sql += "\" ";
            sql += SqlType(c.type);
        }
        sql += ");\n";
    }
    // Unlike the object tables, User has no length check on Id. COLLATE NOCASE makes the UNIQUE
    // constraint on Username treat names differing only in ASCII letter case as duplicates.
    sql += "CREATE TABLE \"User\" (Seq INTEGER PRIMARY KEY, Id TEXT NOT NULL UNIQUE, "
           "Username TEXT NOT NULL UNIQUE COLLATE NOCASE, Password TEXT NOT NULL, "
           "SecurityToken TEXT NOT NULL DEFAULT '', Name TEXT, Email TEXT);\n";
    // Id is not UNIQUE here, so the same record can appear in several rows, for example once per
    // deletion. MergedIntoId and DeletedWithId may be NULL when the row was neither merged nor
    // taken along.
    sql += "CREATE TABLE RecycleBin (Seq INTEGER PRIMARY KEY, ObjectType TEXT NOT NULL, "
           "Id TEXT NOT NULL, DeletedDate TEXT NOT NULL, DeletedById TEXT, Record TEXT NOT NULL, "
           "MergedIntoId TEXT, DeletedWithId TEXT);\n";
    // Rows are looked up by record Id, which is not the primary key. Without this index each
    // lookup would scan the whole recycle bin.
    sql += "CREATE INDEX RecycleBinId ON RecycleBin (Id);\n";
    return sql;
}

// The list has twelve table and field pairs. Event and Task each contribute three lookups (WhoId,
// WhatId, AccountId), and Case two.
const std::vector<OrgReference>& OrgReferences() {
    static const std::vector<OrgReference> references = {
        {"Contact", "AccountId"},     {"Account", "ParentId"}, {"Event", "WhoId"},
        {"Event", "WhatId"},          {"Event", "AccountId"},  {"Task", "WhoId"},
        {"Task", "WhatId"},           {"Task", "AccountId"},   {"Note", "ParentId"},
        {"Opportunity", "AccountId"}, {"Case", "AccountId"},   {"Case", "ContactId"},
    };
    return references;
}

// Names are compared exactly, and Contact and Lead share one list. Any other object, Opportunity
// or Case for instance, gets an empty list, so deleting it takes nothing along. An account's own
// contacts, opportunities and cases are in OrgReferences but not here.
std::vector<OrgReference> CascadeReferences(const std::string& object) {
    if (object == "Contact" || object == "Lead")
        return {{"Event", "WhoId"}, {"Task", "WhoId"}, {"Note", "ParentId"}};
    if (object == "Account")
        return {{"Event", "WhatId"},
                {"Event", "AccountId"},
                {"Task", "WhatId"},
                {"Task", "AccountId"},
                {"Note", "ParentId"}};
    return {};
}

// Worked example with keyPrefix "003" and number 63. The body becomes "Tm0000000011", giving
// "003Tm0000000011". The only capital in the first five-character chunk is 'T' at position 3, so
// bits = 8 and the suffix starts with 'I'. The next two chunks have no capitals and add 'A' each,
// giving "003Tm0000000011IAA".
std::string MakeRecordId(const char* keyPrefix, unsigned long long number) {
    static const char kBase62[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string id(keyPrefix ? keyPrefix : "000");
    // A null prefix becomes "000". A shorter prefix is padded with '0' and a longer one is cut to
    // three characters, so the id is always 18 long.
    id.resize(3, '0');
    // Body: a fixed two-character instance part and ten base-62 digits.
    char body[12] = {'T', 'm'};
    // The loop fills from the last position backwards, so the most significant digit comes first.
    // Any number of 62^10 or more loses its higher digits, so such numbers repeat ids made from
    // smaller ones.
    for (int i = 11; i >= 2; --i) {
        body[i] = kBase62[number % 62];
        number /= 62;
    }
    id.append(body, sizeof(body));
    // Suffix: for each five-character chunk, the bit pattern of its upper-case
    // letters, as one character of "A".."Z", "0".."5".
    static const char kSuffix[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    // Each chunk has five positions, so bits stays in 0..31, within the 32 characters of kSuffix.
    // Only the first 15 characters are read, which is before any suffix character has been
    // appended.
    for (int chunk = 0; chunk < 3; ++chunk) {
        int bits = 0;
        for (int i = 0; i < 5; ++i) {
            char c = id[static_cast<size_t>(chunk * 5 + i)];
            if (c >= 'A' && c <= 'Z')
                bits |= 1 << i;
        }
        id += kSuffix[bits];
    }
    return id;
}
