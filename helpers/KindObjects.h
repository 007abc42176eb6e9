// The objects each kind's records come from, listed once for both backends:
// contacts from Contact, Account and Lead (those the request chose), events
// from Event, tasks from Task, notes from Note.
#pragma once

#include "HelperRequest.h"
#include "RecordMapping.h"

#include <cstdint>
#include <vector>

enum class OrgObject { Contact, Account, Lead, Event, Task, Note };

struct KindObject {
    OrgObject object;
    const char* name;   // "Contact": the local org's table, the API's object
    const char* plural; // "Contacts"
    const char* lower;  // "contacts"
    // The CRM archives old records of the object (events and tasks): a plain
    // query leaves them out.
    bool archived = false;
};

// The order every load reads an object's rows in, so that the same org gives
// the same data file (and the same matches) whatever it went through, such as
// records deleted and brought back.
inline constexpr const char* kLoadOrder = "CreatedDate, Id";

// The objects of the request's kind, in the order they load.
std::vector<KindObject> KindObjects(const HelperRequest& req);

// The object of a contact record's ObjectKind; null for an unknown kind.
const char* AddrObjectName(int32_t objectKind);

// A row of the object as the record of its kind.
template <class Row> void MapObjectRow(OrgObject object, Row& row, SFAddrRec& rec) {
    if (object == OrgObject::Account)
        MapAccountRow(row, rec);
    else if (object == OrgObject::Lead)
        MapLeadRow(row, rec);
    else
        MapContactRow(row, rec);
}
template <class Row> void MapObjectRow(OrgObject, Row& row, SFDateRec& rec) {
    MapEventRow(row, rec);
}
template <class Row> void MapObjectRow(OrgObject, Row& row, SFTaskRec& rec) {
    MapTaskRow(row, rec);
}
template <class Row> void MapObjectRow(OrgObject, Row& row, SFNoteRec& rec) {
    MapNoteRow(row, rec);
}
