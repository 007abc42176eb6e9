#include "KindObjects.h"

namespace {

const KindObject kContact{OrgObject::Contact, "Contact", "Contacts", "contacts"};
const KindObject kAccount{OrgObject::Account, "Account", "Accounts", "accounts"};
const KindObject kLead{OrgObject::Lead, "Lead", "Leads", "leads"};
const KindObject kEvent{OrgObject::Event, "Event", "Events", "events", true};
const KindObject kTask{OrgObject::Task, "Task", "Tasks", "tasks", true};
const KindObject kNote{OrgObject::Note, "Note", "Notes", "notes"};

} // namespace

std::vector<KindObject> KindObjects(const HelperRequest& req) {
    switch (req.kind) {
    case HelperKind::Addr: {
        std::vector<KindObject> objects;
        if (req.sourceContact)
            objects.push_back(kContact);
        if (req.sourceAccount)
            objects.push_back(kAccount);
        if (req.sourceLead)
            objects.push_back(kLead);
        return objects;
    }
    case HelperKind::Date:
        return {kEvent};
    case HelperKind::Task:
        return {kTask};
    case HelperKind::Note:
        return {kNote};
    }
    return {};
}

const char* AddrObjectName(int32_t objectKind) {
    switch (objectKind) {
    case kObjectContact:
        return kContact.name;
    case kObjectAccount:
        return kAccount.name;
    case kObjectLead:
        return kLead.name;
    default:
        return nullptr;
    }
}
