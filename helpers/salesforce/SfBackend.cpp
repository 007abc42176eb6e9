/*
 * Connects each backend operation to a signed-in REST client. Run builds an SfConnection, which
 * checks the login URL and picks a browser or password sign-in. It then wraps the connection's
 * HTTP client and sign-in in an SfRest, signs in, records the user id and hands the client to the
 * operation. Progress lines and errors go to the shared HelperSession, and retry lines stand in
 * for the current progress line only while they wait. SignOut uses the same preparation, but only
 * a browser sign-in has anything to end.
 */
#include "salesforce/SfBackend.h"

#include "CxDebugUtil.h"
#include "HelperSession.h"
#include "salesforce/SfBrowserSignIn.h"
#include "salesforce/SfHttp.h"
#include "salesforce/SfPasswordSignIn.h"
#include "salesforce/SfRest.h"
#include "salesforce/SfUrl.h"

#include <cstdlib>
#include <memory>

namespace {

// The keyring is asked only where a desktop session bus can answer; elsewhere
// libsecret would try to start one.
bool HaveKeyring() {
    // An unset variable and an empty one both count as no session bus, so the token store is told
    // to leave the keyring alone.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus && *bus;
}

// What every request against the API needs: the checked login URL, the HTTP
// client and the sign-in the request asks for.
class SfConnection {
public:
    // The token store is built for every sign-in kind, but only the browser sign-in is given a
    // reference to it.
    explicit SfConnection(HelperSession& s)
        : m_s(s), m_http({s.settings.connectTimeoutS, s.settings.requestTimeoutS}),
          m_store(s.req.dataFolder, HaveKeyring()) {}

    // False, with an error entry, when the login URL may not be used.
    bool Prepare() {
        const HelperRequest& req = m_s.req;
        std::string why;
        // Checked before any sign-in object is made, so after a false return m_signIn is still
        // null and must not be used.
        if (!IsAllowedUrl(req.connectionTarget, why)) {
            m_s.errors.Add(why);
            return false;
        }
        if (req.signIn == HelperSignIn::Browser) {
            SfBrowserSettings b{req.connectionTarget,
                                req.userName,
                                req.consumerKey,
                                req.callbackUrl,
                                m_s.settings.browserCommand,
                                m_s.settings.browserTimeoutS};
            // Both callbacks capture this, so the sign-in must not outlive the SfConnection that
            // owns it.
            auto made = std::make_unique<SfBrowserSignIn>(
                b, m_store, [this](const std::string& line) { m_s.progress.Set(line); }, Stop());
            // The raw pointer is taken before the move so SignOut can call the browser's own
            // method without a cast; ownership stays with m_signIn.
            m_browser = made.get();
            m_signIn = std::move(made);
        } else {
            m_signIn = std::make_unique<SfPasswordSignIn>(req.connectionTarget, req.userName,
                                                          req.password, req.token);
        }
        return true;
    }

    std::function<bool()> Stop() {
        return [this] { return m_s.state.StopRequested(); };
    }

    HelperSession& m_s;
    SfHttp m_http;
    SfTokenStore m_store;
    std::unique_ptr<SfSignIn> m_signIn;
    SfBrowserSignIn* m_browser = nullptr; // m_signIn, when it is the browser's
};

} // namespace

int SfBackend::Run(HelperSession& s, int (*op)(HelperSession&, SfRest&)) {
    SfConnection c(s);
    if (!c.Prepare())
        return kExitParams;
    SfRest rest(c.m_http, *c.m_signIn, {4, s.settings.retryDelayMs}, c.Stop());
    // A retry's line stands while it waits; then the line before it returns.
    rest.SetRetryProgress([&s, before = std::string()](const std::string& line) mutable {
        if (line.empty()) {
            if (!before.empty())
                s.progress.Set(before);
            before.clear();
            return;
        }
        if (before.empty())
            before = s.progress.Current();
        s.progress.Set(line);
    });
    s.progress.Set("Signing in to salesforce as " + s.req.userName);
    SfFailure failure;
    // The sign-in supplies its own exit code, so the caller can tell a refused login from an
    // unreachable server.
    if (!rest.SignIn(failure)) {
        s.errors.Add(failure.text);
        return failure.exitCode;
    }
    s.userId = rest.Session().userId;
    DEBUG_LOG(LOG_NORMAL, "Signed in to salesforce as %s.", s.req.userName.c_str());
    // The operation's code is returned unchanged, and the usage line is logged whether it
    // succeeded or not.
    const int code = op(s, rest);
    if (!rest.LastLimitInfo().empty())
        DEBUG_LOG(LOG_NORMAL, "API usage of the org: %s.", rest.LastLimitInfo().c_str());
    return code;
}

int SfBackend::Load(HelperSession& s) {
    return Run(s, RunSalesforceLoad);
}

int SfBackend::Submit(HelperSession& s) {
    return Run(s, RunSalesforceSubmit);
}

int SfBackend::Undelete(HelperSession& s) {
    return Run(s, RunSalesforceUndelete);
}

int SfBackend::Merge(HelperSession& s) {
    return Run(s, RunSalesforceMerge);
}

int SfBackend::SignOut(HelperSession& s) {
    SfConnection c(s);
    if (!c.Prepare())
        return kExitParams;
    std::string message = "Only a browser sign-in is kept; there is nothing to sign out.";
    // A password sign-in counts as told: message keeps its default text and the result is kExitOk.
    const bool told = !c.m_browser || c.m_browser->SignOut(c.m_http, message);
    s.progress.Set(message);
    if (!told) {
        s.errors.Add(message);
        return kExitServer;
    }
    return kExitOk;
}
