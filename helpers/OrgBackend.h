// What a run does with an org, whatever holds it: the local org (an SQLite
// file) or the CRM's API. The run makes one backend from its request and hands
// the request to it; nothing else at the top of helpers/ knows a backend.
#pragma once

#include <memory>

struct HelperRequest;
struct HelperSession;

class OrgBackend {
public:
    virtual ~OrgBackend() = default;

    // Each operation connects first (opens the org, signs in) and returns the
    // program's exit status; a failure leaves its reason as an error entry.
    virtual int Load(HelperSession& s) = 0;
    virtual int Submit(HelperSession& s) = 0;
    // Takes back what a submit or a merge did, as its results file tells.
    virtual int Undelete(HelperSession& s) = 0;
    // Merges each marked contact, account or lead into the record kept that
    // the merge plan names (a lead into a contact: a conversion, if allowed).
    virtual int Merge(HelperSession& s) = 0;
    // Forgets the sign-in kept for the user, where the backend keeps one.
    virtual int SignOut(HelperSession& s) = 0;

    // The backend the request's connection names: the CRM's API for a login
    // URL, the local org otherwise.
    static std::unique_ptr<OrgBackend> Make(const HelperRequest& req);
};
