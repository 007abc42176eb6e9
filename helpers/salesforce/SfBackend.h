// The CRM's API as a backend: signs in (password and security token, or the
// web browser) and loads, deletes, merges and restores through the REST and
// SOAP APIs.
#pragma once

#include "OrgBackend.h"

class SfRest;

class SfBackend : public OrgBackend {
public:
    int Load(HelperSession& s) override;
    int Submit(HelperSession& s) override;
    int Undelete(HelperSession& s) override;
    int Merge(HelperSession& s) override;
    int SignOut(HelperSession& s) override;

private:
    // Signs in, runs op on the signed-in API, and logs the org's API usage.
    int Run(HelperSession& s, int (*op)(HelperSession&, SfRest&));
};

// The operations once signed in.
int RunSalesforceLoad(HelperSession& s, SfRest& rest);
int RunSalesforceSubmit(HelperSession& s, SfRest& rest);
int RunSalesforceUndelete(HelperSession& s, SfRest& rest);
int RunSalesforceMerge(HelperSession& s, SfRest& rest);
