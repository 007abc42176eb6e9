// Merge in the local org.
#include "HelperSession.h"
#include "localorg/LocalOrgBackend.h"

int RunLocalOrgMerge(HelperSession& s, LocalOrg&) {
    s.errors.Add("Merging is not available for the local org yet; nothing was merged.");
    return kExitParams;
}
