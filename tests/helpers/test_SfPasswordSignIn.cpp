// The sign-in with user name, password and security token (the SOAP login()
// call): the request it sends, how its answer is read, and which exit status
// each failure gets.
#include "FakeSfTransport.h"

#include "HelperContract.h"
#include "salesforce/SfPasswordSignIn.h"
#include "salesforce/SfSoap.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

// A successful login() answer. The instance URL expected from it is the scheme and host of
// serverUrl, and an empty sessionId yields a body with no session.
std::string LoginAnswer(const std::string& serverUrl,
                        const std::string& sessionId = "00D!SESSION") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
           "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns=\"urn:partner.soap.sforce.com\"><soapenv:Body><loginResponse><result>"
           "<passwordExpired>false</passwordExpired><serverUrl>" +
           serverUrl + "</serverUrl><sessionId>" + sessionId +
           "</sessionId><userId>005000000000001AAA</userId><userInfo>"
           "<userName>ann@example.com</userName></userInfo></result></loginResponse>"
           "</soapenv:Body></soapenv:Envelope>";
}

// The path after the host is dropped when the instance URL is taken from this address.
const char kServerUrl[] = "https://na1.example.com/services/Soap/u/64.0/00D000000000001";

} // namespace

// Each known fault code is expected to become its own text, and any other code "(CODE): message.".
// A well-formed login result still fails when its HTTP status is not 200. A fault is found even
// when its code appears only in faultcode, with an "sf:" prefix.
TEST(SoapLoginAnswerTest, ASessionOrTheUsersTextForTheFault) {
    struct Case {
        const char* name;
        std::string body;
        long status;
        std::string error; // empty: a session
    } cases[] = {
        {"session", LoginAnswer(kServerUrl), 200, ""},
        {"wrong password", SoapFaultBody("INVALID_LOGIN", "INVALID_LOGIN: Invalid username"), 500,
         "Salesforce refused the user name, password or security token."},
        {"code only in faultcode",
         "<Envelope><Body><Fault><faultcode>sf:LOGIN_MUST_USE_SECURITY_TOKEN</faultcode>"
         "</Fault></Body></Envelope>",
         500,
         "Salesforce asks for the security token of this user: enter it in the Security Token "
         "field (a new one can be had from the user's personal settings in salesforce)."},
        {"expired password", SoapFaultBody("INVALID_OPERATION_WITH_EXPIRED_PASSWORD", "expired"),
         500,
         "The password of this user has expired: sign in to salesforce in the web browser, "
         "choose a new password, then try again."},
        {"unknown fault", SoapFaultBody("SERVER_UNAVAILABLE", "try later"), 500,
         "Salesforce refused the sign-in (SERVER_UNAVAILABLE): try later."},
        {"not SOAP", "<html><body>Service Unavailable", 503,
         "Salesforce answered the sign-in with something that is not a SOAP message (HTTP "
         "status 503)."},
        {"no session id", LoginAnswer(kServerUrl, ""), 200,
         "Salesforce answered the sign-in without a session (HTTP status 200)."},
        {"a result with a failed status", LoginAnswer(kServerUrl), 500,
         "Salesforce answered the sign-in without a session (HTTP status 500)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SfSession session;
        std::string error;
        // The parse returns true exactly for the cases that expect no error text.
        EXPECT_EQ(ParseSoapLoginAnswer(c.body, c.status, session, error), c.error.empty());
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
            // A refused answer must not leave a token in the session.
            EXPECT_TRUE(session.accessToken.empty());
            continue;
        }
        EXPECT_EQ(session.accessToken, "00D!SESSION");
        // The path of serverUrl is cut away; only the scheme and host are kept.
        EXPECT_EQ(session.instanceUrl, "https://na1.example.com");
        EXPECT_EQ(session.userId, "005000000000001AAA");
        EXPECT_EQ(session.userName, "ann@example.com");
    }
}

// INVALID_OPERATION leads to the browser advice only when the message says login() is disabled;
// with any other message it gets the generic refusal text.
TEST(SoapLoginAnswerTest, LoginSwitchedOffPointsToTheBrowserSignIn) {
    EXPECT_EQ(SoapLoginFaultText("INVALID_OPERATION",
                                 "INVALID_OPERATION: SOAP API login() is disabled by default"),
              "This org does not allow sign-in with a password and security token (SOAP API "
              "login() is switched off). Sign in with the web browser instead: choose \"Web "
              "browser\" under \"Sign in with\" in the Connection dialog.");
    EXPECT_EQ(SoapLoginFaultText("INVALID_OPERATION", "something else"),
              "Salesforce refused the sign-in (INVALID_OPERATION): something else.");
}

TEST(SfPasswordSignInTest, SendsTheLoginCallAndTakesTheSession) {
    FakeSfTransport http;
    http.Answer(200, LoginAnswer(kServerUrl));
    // The password holds & and <, which must be escaped for the XML body to parse.
    SfPasswordSignIn signIn("https://login.example.com", "ann@example.com", "p&ss<1>", "TOKEN");
    SfSession session;
    SfFailure failure;
    ASSERT_TRUE(signIn.SignIn(http, session, failure)) << failure.text;
    EXPECT_EQ(session.accessToken, "00D!SESSION");
    EXPECT_EQ(session.instanceUrl, "https://na1.example.com");

    ASSERT_EQ(http.sent.size(), 1u);
    const SentRequest& r = http.sent[0];
    EXPECT_EQ(r.method, "POST");
    // The SOAP path is added to the login host given to the constructor.
    EXPECT_EQ(r.url, "https://login.example.com/services/Soap/u/64.0");
    EXPECT_TRUE(r.HasHeader("SOAPAction: login"));
    EXPECT_TRUE(r.HasHeader("Content-Type: text/xml; charset=UTF-8"));
    // The password and token arrive as one, whatever characters they hold.
    pugi::xml_document doc;
    // Parsing succeeds only if the & and < in the password were escaped in the body.
    ASSERT_TRUE(doc.load_string(r.body.c_str()));
    EXPECT_EQ(SoapElementText(doc, "username"), "ann@example.com");
    EXPECT_EQ(SoapElementText(doc, "password"), "p&ss<1>TOKEN");
}

// Only a refused login gets kExitLogin; an answer never received, a non-SOAP answer and a
// plain-http instance address all get kExitServer. Every case starts from a session that is
// already filled in.
TEST(SfPasswordSignInTest, EachFailureHasItsExitStatusAndLeavesTheSession) {
    struct Case {
        const char* name;
        long status; // 0: no answer
        std::string body;
        int exitCode;
        std::string text;
    } cases[] = {
        {"wrong password", 500, SoapFaultBody("INVALID_LOGIN", "INVALID_LOGIN: Invalid username"),
         kExitLogin, "Salesforce refused the user name, password or security token."},
        {"no answer", 0, "", kExitServer,
         "Cannot reach salesforce at https://login.example.com: Connection reset by peer"},
        {"not SOAP", 502, "<html><body>Bad Gateway", kExitServer,
         "Salesforce answered the sign-in with something that is not a SOAP message (HTTP "
         "status 502)."},
        {"plain http instance", 200,
         LoginAnswer("http://na1.example.com/services/Soap/u/64.0/00D000000000001"), kExitServer,
         "Salesforce named an unusable server address for this org. The address "
         "\"http://na1.example.com\" is refused: only https:// addresses are allowed (plain "
         "http:// only on this computer)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSfTransport http;
        // Lose makes the request get no answer at all; the expected text then names the login host
        // together with the transport's error.
        if (c.status == 0)
            http.Lose();
        else
            http.Answer(c.status, c.body);
        SfPasswordSignIn signIn("https://login.example.com", "ann@example.com", "wrong", "");
        // The first two fields are filled so that a failure which overwrote the session would show
        // in the checks below.
        SfSession session{"old-token", "https://old.example.com", "", ""};
        SfFailure failure;
        EXPECT_FALSE(signIn.SignIn(http, session, failure));
        EXPECT_EQ(failure.exitCode, c.exitCode);
        EXPECT_EQ(failure.text, c.text);
        // A failed sign-in keeps the old token rather than clearing it.
        EXPECT_EQ(session.accessToken, "old-token");
        // Exactly one request per sign-in: no failure here is retried.
        EXPECT_EQ(http.sent.size(), 1u);
    }
}
