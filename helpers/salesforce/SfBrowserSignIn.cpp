/*
 * Signs in through the web browser with the OAuth code flow and PKCE, and also refreshes and signs
 * out. SignIn first tries the stored refresh token. Only a refusal (HTTP 400 or 401) forgets that
 * token and falls through to BrowserFlow. BrowserFlow starts a local callback listener, opens the
 * browser on the authorize page, waits for the code and trades it in through PostToken. CheckUser
 * then fetches the identity URL to make sure the account matches the configured user. Only after
 * that is the refresh token saved and the session filled. Every request goes through the caller's
 * SfTransport, and the token store is shared with the owner.
 */
#include "salesforce/SfBrowserSignIn.h"

#include "CxDebugUtil.h"
#include "HelperContract.h"
#include "salesforce/SfCallbackServer.h"
#include "salesforce/SfJsonRow.h"
#include "salesforce/SfRest.h"
#include "salesforce/SfTransport.h"
#include "salesforce/SfUrl.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <signal.h>
#include <simdjson.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

const char kWaitingForBrowser[] = "Waiting for you to sign in to salesforce in your web browser...";
const char kNoBrowser[] = "The web browser could not be opened: open the address below in your "
                          "web browser to sign in to salesforce...";

// An empty result means OpenSSL could not give random bytes, and callers treat empty as failure.
// For example, 32 bytes give 44 base64 characters; dropping the one '=' leaves 43.
std::string RandomText(size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1)
        return std::string();
    return Base64Url(buf.data(), buf.size());
}

// Only values are URL-encoded; names are used as given, so they must already be URL-safe. Pairs
// are joined with '&' in the order listed.
std::string Form(std::initializer_list<std::pair<const char*, std::string>> fields) {
    std::string form;
    for (const auto& [name, value] : fields)
        form += (form.empty() ? "" : "&") + std::string(name) + "=" + UrlEncode(value);
    return form;
}

} // namespace

std::string Base64Url(const unsigned char* bytes, size_t count) {
    // The buffer takes 4 characters for each 3 bytes, rounded up, plus 1 for the NUL that
    // EVP_EncodeBlock writes. For example, 32 bytes need 4*11+1 = 45.
    std::vector<unsigned char> out(4 * ((count + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), bytes, static_cast<int>(count));
    // A negative count from the encoder gives an empty string instead of a bad length.
    std::string text(reinterpret_cast<const char*>(out.data()), n > 0 ? static_cast<size_t>(n) : 0);
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& c : text)
        c = c == '+' ? '-' : (c == '/' ? '_' : c);
    return text;
}

// The verifier is the base64url text of 32 random bytes, 43 characters long. The challenge is the
// SHA-256 of that text, and its 32-byte digest also encodes to 43 characters.
bool MakePkcePair(std::string& verifier, std::string& challenge) {
    verifier = RandomText(32);
    if (verifier.empty())
        return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return false;
    challenge = Base64Url(digest, length);
    return true;
}

SfBrowserSignIn::SfBrowserSignIn(SfBrowserSettings settings, SfTokenStore& store,
                                 std::function<void(const std::string&)> progress,
                                 std::function<bool()> stop)
    : m_settings(std::move(settings)), m_store(store), m_progress(std::move(progress)),
      m_stop(std::move(stop)) {}

// WNOHANG reaps the opener only if it has already exited; one still running is not waited for.
SfBrowserSignIn::~SfBrowserSignIn() {
    // The browser opener ends quickly (it hands the address to the browser).
    if (m_browserPid > 0)
        waitpid(m_browserPid, nullptr, WNOHANG);
}

bool SfBrowserSignIn::SignIn(SfTransport& http, SfSession& session, SfFailure& failure) {
    const SfBrowserSettings& s = m_settings;
    std::string stored;
    Tokens tokens;
    if (m_store.Load(s.loginUrl, s.userName, s.consumerKey, stored)) {
        bool refused = false;
        if (Refresh(http, stored, tokens, failure, refused)) {
            // The token is saved only when the server sent a new one. An answer with no refresh
            // token keeps the stored one.
            if (!tokens.refresh.empty() && tokens.refresh != stored)
                m_store.Save(s.loginUrl, s.userName, s.consumerKey, tokens.refresh);
            return FillSession(tokens, session, failure);
        }
        // Network and server failures keep the stored token and fail without opening the browser,
        // so a passing outage does not throw the sign-in away.
        if (!refused)
            return false;
        // Revoked, expired or rotated away: the user signs in again.
        DEBUG_LOG(LOG_NORMAL, "The kept sign-in no longer works; asking the browser.");
        m_store.Forget(s.loginUrl, s.userName, s.consumerKey);
        tokens = Tokens();
    }
    if (!BrowserFlow(http, tokens, failure))
        return false;
    if (!CheckUser(http, tokens, failure))
        return false;
    // If the save fails, that is only logged: this run still signs in.
    if (!tokens.refresh.empty() &&
        !m_store.Save(s.loginUrl, s.userName, s.consumerKey, tokens.refresh))
        DEBUG_LOG(LOG_CRITICAL, "The sign-in could not be kept; the next run asks the browser "
                                "again.");
    return FillSession(tokens, session, failure);
}

bool SfBrowserSignIn::Refresh(SfTransport& http, const std::string& refreshToken, Tokens& tokens,
                              SfFailure& failure, bool& refused) {
    return PostToken(http,
                     Form({{"grant_type", "refresh_token"},
                           {"refresh_token", refreshToken},
                           {"client_id", m_settings.consumerKey}}),
                     tokens, failure, refused);
}

// refused is true only for HTTP 400 or 401. SignIn takes that as a dead refresh token, and it maps
// to kExitLogin. Every other failure maps to kExitServer, including a 200 answer that lacks the
// access token or the instance URL.
bool SfBrowserSignIn::PostToken(SfTransport& http, const std::string& form, Tokens& tokens,
                                SfFailure& failure, bool& refused) {
    refused = false;
    SfHttpResponse response;
    std::string error;
    const std::string url = m_settings.loginUrl + "/services/oauth2/token";
    if (!http.Send("POST", url,
                   {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"},
                   form, response, error)) {
        failure = {"Cannot reach salesforce at " + m_settings.loginUrl + ": " + error, kExitServer};
        return false;
    }
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    const bool parsed = parser.parse(response.body).get(root) == simdjson::SUCCESS;
    if (response.status == 200 && parsed) {
        tokens.access = std::string(JsonText(root, "access_token"));
        tokens.refresh = std::string(JsonText(root, "refresh_token"));
        tokens.instanceUrl = std::string(JsonText(root, "instance_url"));
        tokens.identityUrl = std::string(JsonText(root, "id"));
        if (!tokens.access.empty() && !tokens.instanceUrl.empty())
            return true;
    }
    const std::string code = parsed ? std::string(JsonText(root, "error")) : std::string();
    refused = response.status == 400 || response.status == 401;
    failure = {
        "Salesforce refused the browser sign-in (" +
            (parsed ? SfRestErrorText(response.body) : "HTTP " + std::to_string(response.status)) +
            ").",
        refused ? kExitLogin : kExitServer};
    // An unknown client id gets a message that points at the consumer key instead of the server's
    // raw text.
    if (code == "invalid_client_id" || code == "invalid_client")
        failure.text = "Salesforce does not know the consumer key of the Connection dialog: check "
                       "it against the org's client app.";
    return false;
}

bool SfBrowserSignIn::BrowserFlow(SfTransport& http, Tokens& tokens, SfFailure& failure) {
    const SfBrowserSettings& s = m_settings;
    std::string verifier, challenge;
    // 24 random bytes encode to exactly 32 characters with no padding. The listener compares this
    // value with the one the callback brings back.
    const std::string state = RandomText(24);
    if (!MakePkcePair(verifier, challenge) || state.empty()) {
        failure = {"No random numbers could be had for the browser sign-in.", kExitServer};
        return false;
    }
    SfCallbackServer listener;
    std::string why;
    // The listener starts before the browser opens, so a fast redirect cannot arrive before
    // anything is listening.
    if (!listener.Start(s.callbackUrl, state, why)) {
        failure = {why, kExitLogin};
        return false;
    }
    // Only the challenge goes into the URL. The verifier is sent later, in the token exchange, so
    // the code is only good to this process.
    const std::string url = s.loginUrl + "/services/oauth2/authorize?response_type=code" +
                            "&client_id=" + UrlEncode(s.consumerKey) +
                            "&redirect_uri=" + UrlEncode(s.callbackUrl) +
                            "&code_challenge=" + challenge + "&code_challenge_method=S256" +
                            "&state=" + state + "&login_hint=" + UrlEncode(s.userName);
    DEBUG_LOG(LOG_NORMAL, "Opening the browser for the sign-in of %s.", s.userName.c_str());
    const bool opened = OpenBrowser(url);
    if (!opened)
        DEBUG_LOG(LOG_CRITICAL, "The web browser could not be opened; waiting for the user to "
                                "open the sign-in page by hand.");
    // The page's address on a second line, for the user to open by hand should
    // no browser come up. It holds no secret: the PKCE verifier stays here.
    m_progress(std::string(opened ? kWaitingForBrowser : kNoBrowser) + "\n" + url);
    SfCallbackResult result;
    // A false result is reported as a stop when the stop callback says so, and as a timeout
    // otherwise. The time is given in minutes when it divides evenly: 300 gives "5 minutes", 90
    // gives "90 seconds".
    if (!listener.Wait(s.timeoutSeconds * 1000, m_stop, result)) {
        if (m_stop && m_stop())
            failure = {"Stopped on request.", kExitStopped};
        else
            failure = {"The sign-in in the web browser was not finished within " +
                           (s.timeoutSeconds % 60 == 0
                                ? std::to_string(s.timeoutSeconds / 60) + " minutes"
                                : std::to_string(s.timeoutSeconds) + " seconds") +
                           "; nothing was loaded. Try again.",
                       kExitLogin};
        return false;
    }
    if (!result.error.empty()) {
        // access_denied, the user declining in the browser, gets its own wording; any other error
        // is passed on with its description.
        failure = {result.error == "access_denied"
                       ? "You did not allow Tessmark to use your salesforce account (" +
                             result.errorDescription + ")."
                       : "Salesforce ended the browser sign-in: " + result.error + ": " +
                             result.errorDescription,
                   kExitLogin};
        return false;
    }
    if (result.code.empty()) {
        failure = {"The browser came back without a sign-in code.", kExitLogin};
        return false;
    }
    m_progress("Signing in to salesforce as " + s.userName);
    bool refused = false;
    return PostToken(http,
                     Form({{"grant_type", "authorization_code"},
                           {"code", result.code},
                           {"client_id", s.consumerKey},
                           {"redirect_uri", s.callbackUrl},
                           {"code_verifier", verifier}}),
                     tokens, failure, refused);
}

bool SfBrowserSignIn::CheckUser(SfTransport& http, const Tokens& tokens, SfFailure& failure) {
    SfHttpResponse response;
    std::string error;
    // The access token goes only where it would go anyway (the instance), or to
    // the site of the sign-in page the user chose, over https (plain http only
    // on this computer).
    std::string why;
    // The token is kept from an identity URL that fails IsAllowedUrl. It is also kept from one
    // that matches neither the instance origin nor the site of the login URL. The check is skipped
    // for an empty URL, which the next test rejects.
    if (!tokens.identityUrl.empty() &&
        (!IsAllowedUrl(tokens.identityUrl, why) ||
         (UrlOrigin(tokens.identityUrl) != UrlOrigin(tokens.instanceUrl) &&
          !IsOnSiteOf(tokens.identityUrl, UrlHost(m_settings.loginUrl))))) {
        failure = {"Salesforce named a server for the signed-in user's identity (" +
                       UrlOrigin(tokens.identityUrl) +
                       ") that is not its own; the sign-in was not sent there.",
                   kExitServer};
        return false;
    }
    if (tokens.identityUrl.empty() ||
        !http.Send("GET", tokens.identityUrl,
                   {"Authorization: Bearer " + tokens.access, "Accept: application/json"},
                   std::string(), response, error) ||
        response.status != 200) {
        failure = {"Salesforce did not say who signed in in the browser" +
                       (error.empty() ? std::string(".") : ": " + error),
                   kExitServer};
        return false;
    }
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    std::string user;
    if (parser.parse(response.body).get(root) == simdjson::SUCCESS)
        user = std::string(JsonText(root, "username"));
    // User names are compared without regard to case.
    if (strcasecmp(user.c_str(), m_settings.userName.c_str()) != 0) {
        failure = {"You signed in to salesforce as " + user + " in the browser, not as " +
                       m_settings.userName + ".",
                   kExitLogin};
        // The stranger's sign-in is not kept, and not left valid either.
        const std::string form =
            Form({{"token", tokens.refresh.empty() ? tokens.access : tokens.refresh}});
        SfHttpResponse ignored;
        http.Send("POST", m_settings.loginUrl + "/services/oauth2/revoke",
                  {"Content-Type: application/x-www-form-urlencoded"}, form, ignored, error);
        return false;
    }
    return true;
}

bool SfBrowserSignIn::FillSession(const Tokens& tokens, SfSession& session, SfFailure& failure) {
    std::string why;
    if (!IsAllowedUrl(tokens.instanceUrl, why)) {
        failure = {"Salesforce named an unusable server address for this org. " + why, kExitServer};
        return false;
    }
    session.accessToken = tokens.access;
    // Only the scheme, host and port of the instance are kept. The user id is the last path
    // segment of the identity URL: ".../id/ORG/USER" gives "USER". A URL with no '/' gives an
    // empty id.
    session.instanceUrl = UrlOrigin(tokens.instanceUrl);
    session.userName = m_settings.userName;
    const size_t slash = tokens.identityUrl.rfind('/');
    session.userId = slash == std::string::npos ? "" : tokens.identityUrl.substr(slash + 1);
    return true;
}

bool SfBrowserSignIn::OpenBrowser(const std::string& url) {
    // posix_spawnp searches PATH for the command. The strings are copied because argv needs
    // non-const char pointers.
    std::string command =
        m_settings.browserCommand.empty() ? "xdg-open" : m_settings.browserCommand;
    std::string address = url;
    char* argv[] = {command.data(), address.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin is /dev/null, so the opener cannot read from the helper's input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, command.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    // The pid is kept only so the destructor can reap the opener.
    m_browserPid = pid;
    return true;
}

bool SfBrowserSignIn::SignOut(SfTransport& http, std::string& message) {
    const SfBrowserSettings& s = m_settings;
    std::string token;
    if (!m_store.Load(s.loginUrl, s.userName, s.consumerKey, token)) {
        message = "There was no browser sign-in of " + s.userName + " to forget.";
        return true;
    }
    // The token is forgotten before the revoke, so a failed revoke still leaves nothing stored
    // here.
    m_store.Forget(s.loginUrl, s.userName, s.consumerKey);
    SfHttpResponse response;
    std::string error;
    if (!http.Send("POST", s.loginUrl + "/services/oauth2/revoke",
                   {"Content-Type: application/x-www-form-urlencoded"}, Form({{"token", token}}),
                   response, error)) {
        message =
            "The sign-in was forgotten here, but salesforce could not be told to end it: " + error;
        return false;
    }
    if (response.status != 200) {
        message = "The sign-in was forgotten here; salesforce answered the sign-out with " +
                  SfRestErrorText(response.body);
        // A 400 is counted as signed out, while the server's answer stays in message.
        return response.status == 400; // an unknown token: nothing left to end
    }
    message = "Signed out: the browser sign-in of " + s.userName + " was ended and forgotten.";
    return true;
}
