/*
 * Turns the connection and sign-in choices of the settings into the texts the settings file and
 * the helpers use, and works out what a helper connects to. Two name tables serve both directions:
 * parsing trims the text and ignores case, while naming falls back to each table's first entry.
 * ConnectionTarget maps the chosen connection to a kind and a target, which is a login address, a
 * cleaned My Domain address or a local org path. ConnectionDescription builds its user-facing text
 * on that result. HelperLocalOrgIn reads the helper settings file, and FindHelperLocalOrg tries
 * the data folder before the program folder.
 */
#include "ConnectionTarget.h"

#include "CxIniUtil.h"
#include "WinUtil.h"

#include <cstring>
#include <strings.h>

const char kSalesforceLoginUrl[] = "https://login.salesforce.com";
const char kSandboxLoginUrl[] = "https://test.salesforce.com";
const char kDefaultCallbackUrl[] = "http://localhost:1717/OauthRedirect";

namespace {

constexpr size_t kPathCapacity = 260;

struct TChoiceName {
    int32_t choice;
    const char* name;
};

// NameOf falls back to the first entry for an unknown value, so ccSalesforce must stay first to
// keep "Salesforce" as the fallback name.
const TChoiceName kChoiceNames[] = {
    {ccSalesforce, "Salesforce"},
    {ccSandbox, "Sandbox"},
    {ccMyDomain, "MyDomain"},
    {ccLocalOrg, "LocalOrg"},
};

// siPassword stays first for the same reason: it makes "Password" the name of an unknown method.
const TChoiceName kSignInNames[] = {
    {siPassword, "Password"},
    {siBrowser, "Browser"},
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Only space, tab, CR and LF count as blanks, and a null text gives an empty string; for example "
// Sandbox\r\n" becomes "Sandbox".
std::string Trimmed(const char* text) {
    std::string s = text ? text : "";
    size_t begin = 0;
    while (begin < s.size() && IsBlank(s[begin]))
        ++begin;
    size_t end = s.size();
    while (end > begin && IsBlank(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

// A fixed-capacity settings text; stops at the capacity should the terminator
// be missing.
template <size_t N> std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The entry of names whose name is text (without regard to case and
// surrounding blanks), or null.
template <size_t N> const TChoiceName* FindName(const TChoiceName (&names)[N], const char* text) {
    const std::string name = Trimmed(text);
    for (const TChoiceName& c : names)
        if (strcasecmp(name.c_str(), c.name) == 0)
            return &c;
    return nullptr;
}

// The name of value in names; the first entry's for a value it does not hold.
template <size_t N> const char* NameOf(const TChoiceName (&names)[N], int32_t value) {
    // The scan is linear and the first matching entry wins.
    for (const TChoiceName& c : names)
        if (c.choice == value)
            return c.name;
    return names[0].name;
}

} // namespace

const char* ConnectionName(int32_t choice) {
    return NameOf(kChoiceNames, choice);
}

bool ParseConnectionName(const char* text, int32_t& choice) {
    const TChoiceName* found = FindName(kChoiceNames, text);
    if (found)
        choice = found->choice;
    return found != nullptr;
}

const char* SignInMethodName(int32_t method) {
    return NameOf(kSignInNames, method);
}

bool ParseSignInMethodName(const char* text, int32_t& method) {
    const TChoiceName* found = FindName(kSignInNames, text);
    if (found)
        method = found->choice;
    return found != nullptr;
}

const char* SignInMethodParam(int32_t method) {
    return method == siBrowser ? kSignInBrowser : kSignInPassword;
}

bool IsSalesforceChoice(int32_t choice) {
    return choice == ccSalesforce || choice == ccSandbox || choice == ccMyDomain;
}

bool UsesBrowserSignIn(const TAppSettings& settings) {
    return settings.SignInMethod == siBrowser && IsSalesforceChoice(settings.Connection);
}

// The file name is appended to folder without a separator, so folder must end with '/'. path is
// written only on success.
bool HelperLocalOrgIn(const std::string& folder, std::string& path) {
    if (folder.empty())
        return false;
    CxIniUtil ini(nullptr, nullptr);
    ini.SetPath((folder + kHelperSettingsFile).c_str());
    char value[1024] = {};
    ini.GetString(kHelperSettingsSection, kLocalOrgKey, value, sizeof(value), "");
    if (!value[0])
        return false;
    // For folder "/data/", the value "org.db" gives "/data/org.db", while "/srv/org.db" is kept as
    // it stands.
    path = value[0] == '/' ? std::string(value) : folder + value;
    return true;
}

bool FindHelperLocalOrg(std::string& path) {
    char folder[kPathCapacity] = {};
    // If the data folder is missing or its file names no LocalOrg, the program folder is tried
    // next; path is not written by a failed attempt.
    if (GetDataFolder(folder) && HelperLocalOrgIn(folder, path))
        return true;
    return GetModuleFolder(nullptr, folder, sizeof(folder)) && HelperLocalOrgIn(folder, path);
}

bool ConnectionTarget(const TAppSettings& settings, std::string& kind, std::string& target) {
    // kind is set once, up front, for the three salesforce cases; the local case overrides it and
    // the failure path clears it.
    kind = kConnectionSalesforce;
    switch (settings.Connection) {
    case ccSalesforce:
        target = kSalesforceLoginUrl;
        return true;
    case ccSandbox:
        target = kSandboxLoginUrl;
        return true;
    case ccMyDomain:
        target = Trimmed(FieldText(settings.MyDomainUrl).c_str());
        while (!target.empty() && target.back() == '/')
            target.pop_back();
        if (!target.empty())
            return true;
        break;
    case ccLocalOrg:
        kind = kConnectionLocal;
        target = FieldText(settings.LocalOrgPath);
        return true;
    default:
        break;
    }
    kind.clear();
    target.clear();
    return false;
}

std::string ConnectionDescription(const TAppSettings& settings) {
    std::string kind, target;
    // chosen matters only for My Domain; the other cases use target directly, and the local org's
    // target may be empty.
    const bool chosen = ConnectionTarget(settings, kind, target);
    switch (settings.Connection) {
    case ccSalesforce:
        return "Salesforce " + target;
    case ccSandbox:
        return "Salesforce sandbox " + target;
    case ccMyDomain:
        return chosen ? "My Domain " + target : std::string("My Domain (no address given yet)");
    case ccLocalOrg:
        return target.empty() ? std::string("Local org named in the helper settings file")
                              : "Local org " + target;
    default:
        return "The org named in the helper settings file";
    }
}

const char* CrmName(const TAppSettings& settings) {
    return settings.Connection == ccLocalOrg ? "the local org" : "salesforce";
}
