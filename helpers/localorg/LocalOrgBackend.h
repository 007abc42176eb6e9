// The local org as a backend: the helper's settings file (or the request)
// names the database, and a user of its Users table logs in.
#pragma once

#include "OrgBackend.h"
#include "localorg/LocalOrg.h"

class LocalOrgBackend : public OrgBackend {
public:
    int Load(HelperSession& s) override;
    int Submit(HelperSession& s) override;
    int Undelete(HelperSession& s) override;
    int Merge(HelperSession& s) override;
    int SignOut(HelperSession& s) override;

private:
    // Opens the org and logs the user in; kExitOk or the exit status.
    int Connect(HelperSession& s);

    LocalOrg m_org;
};

// The operations on an open org with the user logged in.
int RunLocalOrgLoad(HelperSession& s, LocalOrg& org);
int RunLocalOrgSubmit(HelperSession& s, LocalOrg& org);
int RunLocalOrgUndelete(HelperSession& s, LocalOrg& org);
int RunLocalOrgMerge(HelperSession& s, LocalOrg& org);
