// The browser sign-in against scripted token answers: the code traded for
// tokens, the kept refresh token used (and rotated) on later runs, a refused
// one bringing the browser back, sign-out, and the callback addresses the
// listener takes. The test plays the browser: the sign-in opens a script that
// hands the sign-in page's address over a named pipe, and the test then calls
// the callback address as a browser would.
#include "FakeSfTransport.h"
#include "StandinSupport.h"
#include "TestSupport.h"

#include "HelperContract.h"
#include "salesforce/SfBrowserSignIn.h"
#include "salesforce/SfCallbackServer.h"
#include "salesforce/SfHttp.h"
#include "salesforce/SfUrl.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// kKey holds a '+', so its encoded form KEY%2B1 shows that the client id is URL-encoded wherever
// it is sent.
const char kLogin[] = "https://login.example.com";
const char kUser[] = "ann@example.com";
const char kKey[] = "KEY+1";
// The identity address is on kLogin's host, so by default the identity request goes to the sign-in
// page's own server.
const char kIdentity[] = "https://login.example.com/id/00D000000000001AAA/005000000000001AAA";

using standin::FreePort;

// The value of a query or form field as it was sent (still encoded).
std::string FieldValue(const std::string& text, const std::string& name) {
    // A match counts only at the start of the text or right after '?' or '&'; one inside a longer
    // field name, such as "xstate=" when looking for state, is skipped and the search goes on past
    // it.
    size_t at = 0;
    while ((at = text.find(name + "=", at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '?' || text[at - 1] == '&')
            break;
        at += name.size();
    }
    // An absent field and an empty value both give an empty string.
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + name.size() + 1;
    // For the last field, find returns npos, so substr takes everything to the end.
    return text.substr(start, text.find('&', start) - start);
}

// Gives the SHA-256 digest of the verifier in base64url, which the sign-in page's code_challenge
// must equal.
std::string S256(const std::string& verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
    return Base64Url(digest, length);
}

// Builds a token answer in JSON. An empty refresh leaves out refresh_token, as an answer that does
// not rotate the kept token does. The default instance ends in '/', which the session is expected
// to drop.
std::string TokenAnswer(const std::string& access, const std::string& refresh,
                        const std::string& instance = "https://org.example.com/",
                        const std::string& identity = kIdentity) {
    return R"({"access_token":")" + access + "\"" +
           (refresh.empty() ? "" : R"(,"refresh_token":")" + refresh + "\"") +
           R"(,"instance_url":")" + instance + R"(","id":")" + identity +
           R"(","token_type":"Bearer"})";
}

// Stands in for the browser. The sign-in runs its script with the page's address, the script
// writes that address into a named pipe, and a thread reading the pipe then calls the callback
// address.
class FakeBrowser {
public:
    explicit FakeBrowser(const testsupport::TempDir& dir)
        : m_pipe(dir.Path("browser.pipe")), m_script(dir.Path("browser.sh")) {
        // mkfifo fails on an existing path, and several FakeBrowsers use the same folder one after
        // another, so the old pipe is removed first.
        unlink(m_pipe.c_str());
        mkfifo(m_pipe.c_str(), 0600);
        // The script writes its first argument and a line end into the pipe.
        testsupport::WriteFileBytes(m_script,
                                    "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + m_pipe + "'\n");
        chmod(m_script.c_str(), 0700);
        // Open for writing too, so that neither side waits for the other to open.
        m_fd = open(m_pipe.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~FakeBrowser() {
        // The thread reads m_fd, so it is joined before the descriptor is closed.
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }

    const std::string& Command() const { return m_script; }

    using Answer = std::function<std::string(const std::string& state)>;

    // Once the sign-in page is opened, calls the callback address with the
    // query that answer makes of the page's state.
    void ComeBack(const std::string& callbackUrl, Answer answer) {
        ComeBack(callbackUrl, std::vector<Answer>{std::move(answer)});
    }
    // The same with one call per answer, in turn; Statuses() tells how the
    // listener answered them.
    void ComeBack(const std::string& callbackUrl, std::vector<Answer> answers) {
        const std::string local = "http://127.0.0.1" + callbackUrl.substr(16); // past "localhost"
        // answers is copied into the thread; if no address arrives within 10 seconds, the thread
        // makes no call and Page() stays empty.
        m_thread = std::thread([this, local, answers] {
            m_page = ReadLine(10000);
            if (m_page.empty())
                return;
            for (const Answer& answer : answers) {
                SfHttpResponse response;
                std::string error;
                // Each answer builds its query from the state in the page's address, and each
                // call's status is recorded in order.
                m_http.Send("GET", local + "?" + answer(FieldValue(m_page, "state")), {},
                            std::string(), response, error);
                m_statuses.push_back(response.status);
            }
        });
    }

    // The sign-in page's address, once the sign-in is over.
    const std::string& Page() {
        // Joining first means the page and statuses are read only after every call was made.
        if (m_thread.joinable())
            m_thread.join();
        return m_page;
    }
    const std::vector<long>& Statuses() {
        Page();
        return m_statuses;
    }

private:
    // Reads until a line end, a poll that waits timeoutMs with nothing, or a failed read. It
    // returns the text before the first line end, or all of it if no line end came.
    std::string ReadLine(int timeoutMs) {
        std::string line;
        pollfd p{m_fd, POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, timeoutMs) == 1) {
            char buf[4096];
            const ssize_t n = read(m_fd, buf, sizeof(buf));
            if (n <= 0)
                break;
            line.append(buf, static_cast<size_t>(n));
        }
        return line.substr(0, line.find('\n'));
    }

    std::string m_pipe;
    std::string m_script;
    int m_fd = -1;
    SfHttp m_http{{5, 5}};
    std::thread m_thread;
    std::string m_page;
    std::vector<long> m_statuses;
};

class SfBrowserSignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        const int port = FreePort();
        ASSERT_GT(port, 0);
        // Each test gets a port found free, so the sign-in's listener can take it.
        callback = "http://localhost:" + std::to_string(port) + "/OauthRedirect";
    }

    // Every progress line the sign-in reports is kept in progress for the tests to compare.
    std::unique_ptr<SfBrowserSignIn> Make(const std::string& browserCommand) {
        return std::make_unique<SfBrowserSignIn>(
            SfBrowserSettings{kLogin, kUser, kKey, callback, browserCommand, 10}, store,
            [this](const std::string& line) { progress.push_back(line); }, std::function<bool()>());
    }

    bool Keep(const std::string& token) { return store.Save(kLogin, kUser, kKey, token); }
    // token starts empty and Load's result is ignored, so an empty string means nothing is kept.
    std::string Kept() {
        std::string token;
        store.Load(kLogin, kUser, kKey, token);
        return token;
    }

    testsupport::TempDir dir;
    SfTokenStore store{dir.Folder(), false};
    FakeSfTransport http;
    std::string callback;
    std::vector<std::string> progress;
};

} // namespace

TEST_F(SfBrowserSignInTest, TheCodeIsTradedForTokensAndTheRefreshTokenIsKept) {
    FakeBrowser browser(dir);
    browser.ComeBack(callback,
                     [](const std::string& state) { return "code=aPrx%2Fc0de&state=" + state; });
    // The fake transport answers in this order: the token request first, then the identity
    // request.
    http.Answer(200, TokenAnswer("access-1", "refresh-1"))
        .Answer(200, R"({"username":"Ann@Example.com","user_id":"005000000000001AAA"})");
    SfSession session;
    SfFailure failure;
    ASSERT_TRUE(Make(browser.Command())->SignIn(http, session, failure)) << failure.text;

    const std::string page = browser.Page();
    // rfind at position 0 tests that the page's address begins with the authorize address, the
    // encoded client id and the encoded callback.
    EXPECT_EQ(page.rfind(std::string(kLogin) +
                             "/services/oauth2/authorize?response_type=code&client_id=KEY%2B1"
                             "&redirect_uri=" +
                             UrlEncode(callback),
                         0),
              0u)
        << page;
    EXPECT_EQ(FieldValue(page, "code_challenge_method"), "S256");
    EXPECT_EQ(FieldValue(page, "login_hint"), "ann%40example.com");

    ASSERT_EQ(http.sent.size(), 2u);
    const SentRequest& token = http.sent[0];
    EXPECT_EQ(token.method, "POST");
    EXPECT_EQ(token.url, std::string(kLogin) + "/services/oauth2/token");
    EXPECT_TRUE(token.HasHeader("Content-Type: application/x-www-form-urlencoded"));
    EXPECT_EQ(FieldValue(token.body, "grant_type"), "authorization_code");
    // The code reaches the token request still encoded, as the browser sent it.
    EXPECT_EQ(FieldValue(token.body, "code"), "aPrx%2Fc0de");
    EXPECT_EQ(FieldValue(token.body, "client_id"), "KEY%2B1");
    EXPECT_EQ(FieldValue(token.body, "redirect_uri"), UrlEncode(callback));
    // The verifier is the one whose challenge the sign-in page was given.
    const std::string verifier = FieldValue(token.body, "code_verifier");
    EXPECT_EQ(verifier.size(), 43u);
    EXPECT_EQ(S256(verifier), FieldValue(page, "code_challenge"));

    const SentRequest& identity = http.sent[1];
    EXPECT_EQ(identity.method, "GET");
    EXPECT_EQ(identity.url, kIdentity);
    EXPECT_TRUE(identity.HasHeader("Authorization: Bearer access-1"));

    EXPECT_EQ(session.accessToken, "access-1");
    // The trailing '/' of the instance in the token answer is dropped.
    EXPECT_EQ(session.instanceUrl, "https://org.example.com");
    EXPECT_EQ(session.userId, "005000000000001AAA");
    EXPECT_EQ(session.userName, kUser);
    EXPECT_EQ(Kept(), "refresh-1");
    // The page's address stands on the progress's second line.
    EXPECT_EQ(progress,
              (std::vector<std::string>{
                  "Waiting for you to sign in to salesforce in your web browser...\n" + page,
                  "Signing in to salesforce as ann@example.com"}));
}

TEST_F(SfBrowserSignInTest, ABrowserAnswerThatIsNoSignInCodeEndsTheSignIn) {
    // Access denied gives its own text with the description decoded, other errors give the error
    // and its description, and a state with no code gives a third text; each ends with kExitLogin.
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> query;
        const char* text;
    } cases[] = {
        {"access denied",
         [](const std::string& state) {
             return "error=access_denied&error_description=end-user%20denied%20authorization&"
                    "state=" +
                    state;
         },
         "You did not allow Tessmark to use your salesforce account (end-user denied "
         "authorization)."},
        {"other error",
         [](const std::string& state) {
             return "error=server_error&error_description=down&state=" + state;
         },
         "Salesforce ended the browser sign-in: server_error: down"},
        {"no code", [](const std::string& state) { return "state=" + state; },
         "The browser came back without a sign-in code."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        callback = "http://localhost:" + std::to_string(FreePort()) + "/OauthRedirect";
        FakeBrowser browser(dir);
        browser.ComeBack(callback, c.query);
        SfSession session;
        SfFailure failure;
        EXPECT_FALSE(Make(browser.Command())->SignIn(http, session, failure));
        EXPECT_EQ(failure.exitCode, kExitLogin);
        EXPECT_EQ(failure.text, c.text);
        EXPECT_FALSE(browser.Page().empty());
    }
    // No case sent a request or kept a token.
    EXPECT_TRUE(http.sent.empty());
    EXPECT_EQ(Kept(), "");
}

// A call of the callback address without this sign-in's state, from a stray
// page or program, neither ends the sign-in nor ends it with its error.
TEST_F(SfBrowserSignInTest, AnAnswerOfAnotherSignInIsTurnedAwayAndTheRightOneAwaited) {
    // The first five calls carry a wrong, missing, empty or extended state, the fifth being an
    // error with a wrong state. Each is expected to get 400 while the sign-in waits on for the
    // sixth, whose state matches.
    FakeBrowser browser(dir);
    browser.ComeBack(
        callback,
        {[](const std::string&) { return std::string("code=f0reign&state=WRONG"); },
         [](const std::string&) { return std::string("code=f0reign"); },
         [](const std::string&) { return std::string("code=f0reign&state="); },
         [](const std::string& state) { return "code=f0reign&state=" + state + "x"; },
         [](const std::string&) { return std::string("error=access_denied&state=WRONG"); },
         [](const std::string& state) { return "code=c0de&state=" + state; }});
    http.Answer(200, TokenAnswer("access-1", "refresh-1"))
        .Answer(200, R"({"username":"ann@example.com"})");
    SfSession session;
    SfFailure failure;
    ASSERT_TRUE(Make(browser.Command())->SignIn(http, session, failure)) << failure.text;
    // The last answer may be cut short by the listener's end once it counted.
    std::vector<long> statuses = browser.Statuses();
    ASSERT_EQ(statuses.size(), 6u);
    // The sixth status is dropped, since it may not have arrived whole.
    statuses.pop_back();
    EXPECT_EQ(statuses, (std::vector<long>(5, 400)));
    ASSERT_EQ(http.sent.size(), 2u);
    // Only the code of the matching call is traded for tokens.
    EXPECT_EQ(FieldValue(http.sent[0].body, "code"), "c0de");
    EXPECT_EQ(session.accessToken, "access-1");
}

// The access token is sent for the user's identity only to the instance or to
// the sign-in page's own site, over https.
TEST_F(SfBrowserSignInTest, TheIdentityIsAskedOnlyOfTheOrgsOwnServers) {
    // An identity address is allowed on the instance's exact host or on any https host of the
    // sign-in page's site: id.example.com passes, id.example.net does not. A longer name that ends
    // elsewhere, or a user part before '@', does not pass.
    const std::string path = "/id/00D000000000001AAA/005000000000001AAA";
    struct Case {
        const char* name;
        std::string instance;
        std::string identity;
        bool asked;
    } cases[] = {
        {"the sign-in page's host", "https://org.example.net/", kIdentity, true},
        {"another host of its site", "https://org.example.net/", "https://id.example.com" + path,
         true},
        {"the instance", "https://org.example.net/", "https://org.example.net" + path, true},
        {"another host of the instance's site", "https://org.example.net/",
         "https://id.example.net" + path, false},
        {"plain http", "https://org.example.net/", "http://login.example.com" + path, false},
        {"another site", "https://org.example.net/", "https://login.example.org" + path, false},
        {"a site that ends in it", "https://org.example.net/",
         "https://login.example.com.example.org" + path, false},
        {"a user before the host", "https://org.example.net/",
         "https://login.example.com@example.org" + path, false},
        {"this computer", "https://org.example.net/", "http://127.0.0.1:1" + path, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http.sent.clear();
        callback = "http://localhost:" + std::to_string(FreePort()) + "/OauthRedirect";
        FakeBrowser browser(dir);
        browser.ComeBack(callback,
                         [](const std::string& state) { return "code=c0de&state=" + state; });
        // No refresh token comes back, so nothing is kept in any case.
        http.Answer(200, TokenAnswer("access-1", "", c.instance, c.identity));
        // The identity answer is scripted only when the request is expected; a refused identity
        // means that only the token request was sent.
        if (c.asked)
            http.Answer(200, R"({"username":"ann@example.com"})");
        SfSession session;
        SfFailure failure;
        EXPECT_EQ(Make(browser.Command())->SignIn(http, session, failure), c.asked) << failure.text;
        ASSERT_EQ(http.sent.size(), c.asked ? 2u : 1u);
        if (c.asked) {
            EXPECT_EQ(http.sent[1].url, c.identity);
            continue;
        }
        EXPECT_EQ(failure.exitCode, kExitServer);
        // The message names only the origin of the identity address.
        EXPECT_EQ(failure.text, "Salesforce named a server for the signed-in user's identity (" +
                                    UrlOrigin(c.identity) +
                                    ") that is not its own; the sign-in was not sent there.");
        EXPECT_TRUE(session.accessToken.empty());
    }
    EXPECT_EQ(Kept(), "");
}

// No browser comes up: the sign-in waits with the page's address on the
// progress's second line, and the user who opens it by hand is signed in.
TEST_F(SfBrowserSignInTest, WithoutABrowserTheAddressCanBeOpenedByHand) {
    // No browser is used here: the progress callback itself plays the user.
    http.Answer(200, TokenAnswer("access-1", "refresh-1"))
        .Answer(200, R"({"username":"ann@example.com"})");
    SfHttp hand{{5, 5}};
    std::thread user;
    SfBrowserSignIn signIn(
        SfBrowserSettings{kLogin, kUser, kKey, callback, dir.Path("no-such-browser"), 10}, store,
        [&](const std::string& line) {
            progress.push_back(line);
            // Only a line with a line end carries the page's address, and the joinable check makes
            // the user call the callback just once.
            const size_t end = line.find('\n');
            if (end == std::string::npos || user.joinable())
                return;
            const std::string page = line.substr(end + 1);
            const std::string local = "http://127.0.0.1" + callback.substr(16); // past "localhost"
            // The call runs on its own thread so the progress callback can return to SignIn, which
            // still has to take the call.
            user = std::thread([&hand, page, local] {
                SfHttpResponse response;
                std::string error;
                hand.Send("GET", local + "?code=c0de&state=" + FieldValue(page, "state"), {},
                          std::string(), response, error);
            });
        },
        std::function<bool()>());
    SfSession session;
    SfFailure failure;
    const bool signedIn = signIn.SignIn(http, session, failure);
    // A std::thread that is still joinable when destroyed ends the program, so it is joined before
    // any assertion can return.
    if (user.joinable())
        user.join();
    ASSERT_TRUE(signedIn) << failure.text;
    EXPECT_EQ(session.accessToken, "access-1");
    ASSERT_FALSE(progress.empty());
    const std::string opened = "The web browser could not be opened: open the address below in "
                               "your web browser to sign in to salesforce...\n" +
                               std::string(kLogin) +
                               "/services/oauth2/authorize?response_type=code";
    // The first progress line is expected to start with the notice and the authorize address.
    EXPECT_EQ(progress[0].rfind(opened, 0), 0u) << progress[0];
}

// The identity names another user, so the sign-in fails, the new refresh token is revoked with the
// third answer, and nothing is kept.
TEST_F(SfBrowserSignInTest, AnotherUsersSignInIsRevokedAndNotKept) {
    FakeBrowser browser(dir);
    browser.ComeBack(callback, [](const std::string& state) { return "code=c0de&state=" + state; });
    http.Answer(200, TokenAnswer("access-1", "refresh-1"))
        .Answer(200, R"({"username":"bob@example.com"})")
        .Answer(200, "");
    SfSession session;
    SfFailure failure;
    EXPECT_FALSE(Make(browser.Command())->SignIn(http, session, failure));
    EXPECT_EQ(failure.exitCode, kExitLogin);
    EXPECT_EQ(failure.text, "You signed in to salesforce as bob@example.com in the browser, not "
                            "as ann@example.com.");
    ASSERT_EQ(http.sent.size(), 3u);
    EXPECT_EQ(http.sent[2].url, std::string(kLogin) + "/services/oauth2/revoke");
    EXPECT_EQ(http.sent[2].body, "token=refresh-1");
    EXPECT_EQ(Kept(), "");
    EXPECT_TRUE(session.accessToken.empty());
}

TEST_F(SfBrowserSignInTest, AKeptTokenSignsInWithoutTheBrowserAndARotatedOneReplacesIt) {
    // A browser that cannot be opened: the sign-in must not need it.
    ASSERT_TRUE(Keep("refresh-0"));
    // Two answers serve two sign-ins: the first brings a new refresh token, the second brings
    // none.
    http.Answer(200, TokenAnswer("access-1", "refresh-1")).Answer(200, TokenAnswer("access-2", ""));
    auto signIn = Make(dir.Path("no-such-browser"));
    SfSession session;
    SfFailure failure;
    ASSERT_TRUE(signIn->SignIn(http, session, failure)) << failure.text;
    EXPECT_EQ(session.accessToken, "access-1");
    EXPECT_EQ(session.instanceUrl, "https://org.example.com");
    EXPECT_EQ(Kept(), "refresh-1");
    ASSERT_EQ(http.sent.size(), 1u);
    EXPECT_EQ(http.sent[0].url, std::string(kLogin) + "/services/oauth2/token");
    // The refresh request sends the kept token and the encoded client id, in this order.
    EXPECT_EQ(http.sent[0].body,
              "grant_type=refresh_token&refresh_token=refresh-0&client_id=KEY%2B1");

    // An answer without a new refresh token leaves the kept one.
    ASSERT_TRUE(signIn->SignIn(http, session, failure)) << failure.text;
    EXPECT_EQ(session.accessToken, "access-2");
    EXPECT_EQ(FieldValue(http.sent[1].body, "refresh_token"), "refresh-1");
    EXPECT_EQ(Kept(), "refresh-1");
    // No progress line was reported, so neither sign-in went near the browser.
    EXPECT_TRUE(progress.empty());
}

TEST_F(SfBrowserSignInTest, ARefusedKeptTokenIsForgottenAndTheBrowserAsked) {
    ASSERT_TRUE(Keep("refresh-0"));
    FakeBrowser browser(dir);
    browser.ComeBack(callback, [](const std::string& state) { return "code=c0de&state=" + state; });
    // The kept token is refused with invalid_grant, so the sign-in turns to the browser and keeps
    // the new refresh token in its place.
    http.Answer(400,
                R"({"error":"invalid_grant","error_description":"expired access/refresh token"})")
        .Answer(200, TokenAnswer("access-1", "refresh-1"))
        .Answer(200, R"({"username":"ann@example.com"})");
    SfSession session;
    SfFailure failure;
    ASSERT_TRUE(Make(browser.Command())->SignIn(http, session, failure)) << failure.text;
    EXPECT_FALSE(browser.Page().empty());
    ASSERT_EQ(http.sent.size(), 3u);
    EXPECT_EQ(FieldValue(http.sent[0].body, "grant_type"), "refresh_token");
    EXPECT_EQ(FieldValue(http.sent[1].body, "grant_type"), "authorization_code");
    EXPECT_EQ(session.accessToken, "access-1");
    EXPECT_EQ(Kept(), "refresh-1");
}

TEST_F(SfBrowserSignInTest, ARefreshThatFailsOtherwiseKeepsTheTokenAndAsksNoBrowser) {
    struct Case {
        const char* name;
        long status; // 0: no answer
        std::string body;
        const char* text;
    } cases[] = {
        {"no answer", 0, "",
         "Cannot reach salesforce at https://login.example.com: Connection reset by peer"},
        {"server error", 500, R"({"error":"server_error","error_description":"down"})",
         "Salesforce refused the browser sign-in (server_error: down)."},
        {"not JSON", 503, "<html>Service Unavailable</html>",
         "Salesforce refused the browser sign-in (HTTP 503)."},
        {"plain http instance", 200, TokenAnswer("access-1", "", "http://org.example.com"),
         "Salesforce named an unusable server address for this org. The address "
         "\"http://org.example.com\" is refused: only https:// addresses are allowed (plain "
         "http:// only on this computer)."},
    };
    ASSERT_TRUE(Keep("refresh-0"));
    // Any other failure ends the sign-in with kExitServer, leaves refresh-0 kept and opens no
    // browser: a lost connection, a JSON error, a status without JSON, or an instance on plain
    // http.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.status == 0)
            http.Lose();
        else
            http.Answer(c.status, c.body);
        SfSession session;
        SfFailure failure;
        EXPECT_FALSE(Make(dir.Path("no-such-browser"))->SignIn(http, session, failure));
        EXPECT_EQ(failure.exitCode, kExitServer);
        EXPECT_EQ(failure.text, c.text);
        EXPECT_TRUE(session.accessToken.empty());
        EXPECT_EQ(Kept(), "refresh-0");
    }
    // One request was sent per case, so a failed refresh is not retried.
    EXPECT_EQ(http.sent.size(), std::size(cases));
    EXPECT_TRUE(progress.empty());
}

TEST_F(SfBrowserSignInTest, SignOutRevokesAndForgetsTheKeptToken) {
    struct Case {
        const char* name;
        long status; // 0: no answer
        bool told;
        const char* message;
    } cases[] = {
        {"revoked", 200, true,
         "Signed out: the browser sign-in of ann@example.com was ended and forgotten."},
        {"unknown token", 400, true,
         "The sign-in was forgotten here; salesforce answered the sign-out with invalid_token: "
         "invalid token"},
        {"server error", 503, false,
         "The sign-in was forgotten here; salesforce answered the sign-out with invalid_token: "
         "invalid token"},
        {"no answer", 0, false,
         "The sign-in was forgotten here, but salesforce could not be told to end it: Connection "
         "reset by peer"},
    };
    // Every case sends one revoke with the kept token and forgets that token whatever the answer.
    // A 200 or a 400 counts as salesforce told, while a 503 or no answer does not, though the 400
    // and the 503 give the same message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Keep("refresh-0"));
        http.sent.clear();
        if (c.status == 0)
            http.Lose();
        else
            http.Answer(c.status,
                        R"({"error":"invalid_token","error_description":"invalid token"})");
        std::string message;
        EXPECT_EQ(Make("")->SignOut(http, message), c.told);
        EXPECT_EQ(message, c.message);
        ASSERT_EQ(http.sent.size(), 1u);
        EXPECT_EQ(http.sent[0].method, "POST");
        EXPECT_EQ(http.sent[0].url, std::string(kLogin) + "/services/oauth2/revoke");
        EXPECT_EQ(http.sent[0].body, "token=refresh-0");
        EXPECT_EQ(Kept(), "");
    }

    http.sent.clear();
    std::string message;
    // With nothing kept, sign-out succeeds without sending a request.
    EXPECT_TRUE(Make("")->SignOut(http, message));
    EXPECT_EQ(message, "There was no browser sign-in of ann@example.com to forget.");
    EXPECT_TRUE(http.sent.empty());
}

TEST(CallbackUrlTest, OnlyPlainHttpToThisComputerWithAPort) {
    struct Case {
        const char* url;
        bool ok;
        int port;
        const char* path;
    } cases[] = {
        {"http://localhost:1717/OauthRedirect", true, 1717, "/OauthRedirect"},
        {"http://127.0.0.1:65535/a/b?x=1", true, 65535, "/a/b"},
        {"http://LocalHost:8080", true, 8080, "/"},
        {"https://localhost:1717/OauthRedirect", false, 0, ""},
        {"http://login.example.com:1717/OauthRedirect", false, 0, ""},
        {"http://127.0.0.2:1717/OauthRedirect", false, 0, ""},
        {"http://[::1]:1717/OauthRedirect", false, 0, ""},
        {"http://localhost/OauthRedirect", false, 0, ""},
        {"http://localhost:0/OauthRedirect", false, 0, ""},
        {"http://localhost:70000/OauthRedirect", false, 0, ""},
        {"localhost:1717", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // port starts at -1 and is checked only when the address is accepted.
        int port = -1;
        std::string path;
        EXPECT_EQ(ParseCallbackUrl(c.url, port, path), c.ok);
        if (c.ok) {
            EXPECT_EQ(port, c.port);
            EXPECT_EQ(path, c.path);
        }
    }
}
