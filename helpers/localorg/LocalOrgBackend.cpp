/*
 * Connects the local org backend for each operation. Connect picks the database path, opens it and
 * logs the user in. Load, Submit, Undelete and Merge each run their operation only when Connect
 * returns kExitOk, and otherwise pass its exit status through. SignOut opens nothing.
 */
#include "localorg/LocalOrgBackend.h"

#include "CxDebugUtil.h"
#include "HelperSession.h"

namespace {

// The hint names the settings key, its section and file, and both folders that are searched.
std::string ConfigureHint(const HelperSession& s) {
    return std::string("No local org is configured. Write its database path as \"LocalOrg=\" "
                       "in section [") +
           kHelperIniSection + "] of " + kHelperIniName + " in the data folder (" +
           s.req.dataFolder + ") or in the program folder (" + s.programFolder +
           "); tessmark-sample-org --out FILE creates a local org.";
}

} // namespace

int LocalOrgBackend::Connect(HelperSession& s) {
    const HelperRequest& req = s.req;
    std::string orgPath = s.settings.orgPath;
    // The request's connection target replaces the configured path only for a local connection
    // that names a target.
    if (req.connection == HelperConnection::Local && !req.connectionTarget.empty())
        orgPath = req.connectionTarget;
    if (orgPath.empty()) {
        s.errors.Add(ConfigureHint(s));
        return kExitOrg;
    }
    DEBUG_LOG(LOG_NORMAL, "Local org %s.", orgPath.c_str());

    s.progress.Set("Connecting to the local org");
    std::string why;
    if (!m_org.Open(orgPath, why)) {
        s.errors.Add(why);
        return kExitOrg;
    }
    s.progress.Set("Logging in as " + req.userName);
    // s.userId is filled only when the login is accepted.
    switch (m_org.Login(req.userName, req.password, req.token, &s.userId)) {
    case LoginResult::Accepted:
        break;
    case LoginResult::Refused:
        s.errors.Add("Login failed: the user name, password or security token is wrong.");
        return kExitLogin;
    // Failed means the login query itself failed; it is reported with SQLite's message and a
    // different exit status from a wrong login.
    case LoginResult::Failed:
        s.errors.Add("Database error: " + m_org.LastError());
        return kExitOrg;
    }
    DEBUG_LOG(LOG_NORMAL, "Logged in as %s.", req.userName.c_str());
    return kExitOk;
}

int LocalOrgBackend::Load(HelperSession& s) {
    const int code = Connect(s);
    return code != kExitOk ? code : RunLocalOrgLoad(s, m_org);
}

int LocalOrgBackend::Submit(HelperSession& s) {
    const int code = Connect(s);
    return code != kExitOk ? code : RunLocalOrgSubmit(s, m_org);
}

int LocalOrgBackend::Undelete(HelperSession& s) {
    const int code = Connect(s);
    return code != kExitOk ? code : RunLocalOrgUndelete(s, m_org);
}

int LocalOrgBackend::Merge(HelperSession& s) {
    const int code = Connect(s);
    return code != kExitOk ? code : RunLocalOrgMerge(s, m_org);
}

int LocalOrgBackend::SignOut(HelperSession& s) {
    s.progress.Set("A local org keeps no sign-in; there is nothing to sign out.");
    return kExitOk;
}
