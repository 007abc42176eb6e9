// The one place that knows both backends.
#include "OrgBackend.h"

#include "HelperRequest.h"
#include "localorg/LocalOrgBackend.h"
#include "salesforce/SfBackend.h"

std::unique_ptr<OrgBackend> OrgBackend::Make(const HelperRequest& req) {
    if (req.connection == HelperConnection::Salesforce)
        return std::make_unique<SfBackend>();
    return std::make_unique<LocalOrgBackend>();
}
