// Requests to the CRM's REST and SOAP APIs against scripted answers: the bearer
// token, retries of an unavailable server or a lost answer within the policy,
// one new sign-in for an expired session, the API usage header, a stop while
// waiting, and the user's text for every refusal.
#include "FakeSfTransport.h"

#include "HelperContract.h"
#include "salesforce/SfRest.h"
#include "salesforce/SfSoap.h"

#include <gtest/gtest.h>

namespace {

const char kInstance[] = "https://org.example.com";
const char kQuery[] = "/services/data/v64.0/query?q=SELECT+Id+FROM+Contact";
const char kRecord[] = "/services/data/v64.0/sobjects/Contact/003000000000001";
const char kExpired[] =
    R"([{"message":"Session expired or invalid","errorCode":"INVALID_SESSION_ID"}])";

// Hands out "token-1", "token-2", ... without a request of its own; refuses
// every sign-in after the first when refuseAgain is set.
class CountingSignIn : public SfSignIn {
public:
    bool SignIn(SfTransport&, SfSession& session, SfFailure& failure) override {
        ++calls;
        if (calls > 1 && refuseAgain) {
            failure = {"The new sign-in was refused.", kExitLogin};
            return false;
        }
        session.accessToken = "token-" + std::to_string(calls);
        session.instanceUrl = kInstance;
        return true;
    }
    int calls = 0;
    bool refuseAgain = false;
};

class SfRestTest : public ::testing::Test {
protected:
    SfRest Rest(int maxRetries = 2) {
        return SfRest(http, signIn, {maxRetries, 0}, [this] { return stop(); });
    }

    FakeSfTransport http;
    CountingSignIn signIn;
    std::function<bool()> stop = [] { return false; };
};

std::string Bearer(int n) {
    return "Authorization: Bearer token-" + std::to_string(n);
}

} // namespace

TEST_F(SfRestTest, SignsInOnceAndSendsTheBearerTokenToTheInstance) {
    http.Answer(200, "{}").Answer(200, "{}");
    SfRest rest = Rest();
    SfHttpResponse response;
    SfFailure failure;
    ASSERT_TRUE(rest.Get(kQuery, {"Sforce-Query-Options: batchSize=2000"}, response, failure))
        << failure.text;
    // A full URL of the same server, as the next page of a query is named.
    ASSERT_TRUE(rest.Get(std::string(kInstance) + "/services/data/v64.0/query/01g-2000", {},
                         response, failure))
        << failure.text;

    EXPECT_EQ(signIn.calls, 1);
    ASSERT_EQ(http.sent.size(), 2u);
    EXPECT_EQ(http.sent[0].method, "GET");
    EXPECT_EQ(http.sent[0].url, std::string(kInstance) + kQuery);
    EXPECT_TRUE(http.sent[0].HasHeader(Bearer(1)));
    EXPECT_TRUE(http.sent[0].HasHeader("Accept: application/json"));
    EXPECT_TRUE(http.sent[0].HasHeader("Sforce-Query-Options: batchSize=2000"));
    EXPECT_EQ(http.sent[1].url, std::string(kInstance) + "/services/data/v64.0/query/01g-2000");
    EXPECT_TRUE(http.sent[1].HasHeader(Bearer(1)));
}

TEST_F(SfRestTest, AnotherServerIsNeverSentTheToken) {
    SfRest rest = Rest();
    SfHttpResponse response;
    SfFailure failure;
    EXPECT_FALSE(rest.Get("https://elsewhere.example.net/services/data/v64.0/query/01g-2000", {},
                          response, failure));
    EXPECT_EQ(failure.exitCode, kExitServer);
    EXPECT_EQ(failure.text, "Salesforce pointed the helper at another server "
                            "(https://elsewhere.example.net); the request was not sent.");
    EXPECT_TRUE(http.sent.empty());
}

TEST_F(SfRestTest, APathThatIsNoPathBelowTheInstanceIsNeverSentTheToken) {
    // Joined to "https://org.example.com" the first two name another host.
    const char* paths[] = {
        "@elsewhere.example.net:443/services/data/v64.0/query/01g-2000",
        "//elsewhere.example.net/services/data/v64.0/query/01g-2000",
        ".elsewhere.example.net/services/data/v64.0/query/01g-2000",
        "services/data/v64.0/query/01g-2000",
        "",
    };
    SfRest rest = Rest();
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        SfHttpResponse response;
        SfFailure failure;
        EXPECT_FALSE(rest.Get(path, {}, response, failure));
        EXPECT_EQ(failure.exitCode, kExitServer);
        EXPECT_EQ(failure.text, std::string("Salesforce pointed the helper at an address that is "
                                            "not on its server (") +
                                    path + "); the request was not sent.");
    }
    EXPECT_TRUE(http.sent.empty());
}

TEST_F(SfRestTest, UnavailableServerAndLostAnswersAreTriedAgainWithinThePolicy) {
    // 0 in answers stands for a lost answer.
    struct Case {
        const char* name;
        std::vector<long> answers;
        bool ok;
        bool resent;
        const char* text;
    } cases[] = {
        {"503 then done", {503, 204}, true, false, ""},
        {"502 and 504 then done", {502, 504, 204}, true, false, ""},
        {"lost then done", {0, 204}, true, true, ""},
        {"lost, 503, then done", {0, 503, 204}, true, true, ""},
        {"unavailable on every try",
         {503, 503, 503},
         false,
         false,
         "Salesforce is not available (HTTP 503), also after 3 tries. Try again later."},
        {"lost on every try",
         {0, 0, 0},
         false,
         true,
         "Salesforce did not answer: Connection reset by peer"},
        {"500 is not tried again",
         {500},
         false,
         false,
         "Salesforce refused the request (HTTP 500): UNKNOWN_EXCEPTION: boom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSfTransport fresh;
        for (long status : c.answers) {
            if (status == 0)
                fresh.Lose();
            else
                fresh.Answer(status, R"([{"message":"boom","errorCode":"UNKNOWN_EXCEPTION"}])");
        }
        SfRest rest(fresh, signIn, {2, 0}, {});
        SfHttpResponse response;
        SfFailure failure;
        bool resent = !c.resent;
        EXPECT_EQ(rest.Delete(kRecord, response, failure, &resent), c.ok);
        EXPECT_EQ(resent, c.resent);
        EXPECT_EQ(failure.text, c.text);
        EXPECT_EQ(failure.exitCode, c.ok ? 0 : kExitServer);
        EXPECT_EQ(fresh.Unused(), 0u);
        ASSERT_EQ(fresh.sent.size(), c.answers.size());
        for (const SentRequest& r : fresh.sent) {
            EXPECT_EQ(r.method, "DELETE");
            EXPECT_EQ(r.url, std::string(kInstance) + kRecord);
        }
    }
}

// While a retry waits, the user reads why and when it tries again; once the
// server answers, an empty line hands the progress back.
TEST_F(SfRestTest, EachRetryIsToldWithItsWaitAndTryNumber) {
    http.Lose().Answer(503, "[]").Answer(503, "[]").Answer(204, "");
    SfRest rest(http, signIn, {4, 1}, {});
    std::vector<std::string> lines;
    rest.SetRetryProgress([&lines](const std::string& line) { lines.push_back(line); });
    SfHttpResponse response;
    SfFailure failure;
    ASSERT_TRUE(rest.Delete(kRecord, response, failure)) << failure.text;
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "Salesforce did not answer; trying again in 1 s (try 2 of 5)...",
                  "Salesforce is busy (HTTP 503); trying again in 1 s (try 3 of 5)...",
                  "Salesforce is busy (HTTP 503); trying again in 1 s (try 4 of 5)...", ""}));
}

TEST_F(SfRestTest, ATimeOutOnTheLastTryIsNamed) {
    http.Lose("Operation timed out after 5000 milliseconds", true);
    SfRest rest = Rest(0);
    SfHttpResponse response;
    SfFailure failure;
    EXPECT_FALSE(rest.Get(kQuery, {}, response, failure));
    EXPECT_EQ(failure.text,
              "Salesforce did not answer in time: Operation timed out after 5000 milliseconds");
    EXPECT_EQ(http.sent.size(), 1u);
}

TEST_F(SfRestTest, AnExpiredSessionSignsInOnceMoreAndRepeatsTheRequest) {
    // The new sign-in does not use up a retry: two 503s still fit a policy of two.
    http.Answer(401, kExpired).Answer(503, "").Answer(503, "").Answer(200, R"({"done":true})");
    SfRest rest = Rest(2);
    SfHttpResponse response;
    SfFailure failure;
    ASSERT_TRUE(rest.Get(kQuery, {}, response, failure)) << failure.text;
    EXPECT_EQ(response.body, R"({"done":true})");
    EXPECT_EQ(signIn.calls, 2);
    ASSERT_EQ(http.sent.size(), 4u);
    EXPECT_TRUE(http.sent[0].HasHeader(Bearer(1)));
    for (size_t i = 1; i < http.sent.size(); ++i)
        EXPECT_TRUE(http.sent[i].HasHeader(Bearer(2))) << i;
    EXPECT_EQ(rest.Session().accessToken, "token-2");
}

TEST_F(SfRestTest, ASessionThatExpiresAgainEndsTheRequestWithoutAThirdSignIn) {
    http.Answer(401, kExpired).Answer(401, kExpired);
    SfRest rest = Rest();
    SfHttpResponse response;
    SfFailure failure;
    EXPECT_FALSE(rest.Get(kQuery, {}, response, failure));
    EXPECT_EQ(failure.exitCode, kExitLogin);
    EXPECT_EQ(failure.text, "Salesforce ended the session and did not accept a new one: "
                            "INVALID_SESSION_ID: Session expired or invalid");
    EXPECT_EQ(signIn.calls, 2);
    EXPECT_EQ(http.sent.size(), 2u);
}

TEST_F(SfRestTest, ARefusedNewSignInEndsTheRequestWithItsReason) {
    http.Answer(401, kExpired);
    signIn.refuseAgain = true;
    SfRest rest = Rest();
    SfHttpResponse response;
    SfFailure failure;
    EXPECT_FALSE(rest.Get(kQuery, {}, response, failure));
    EXPECT_EQ(failure.exitCode, kExitLogin);
    EXPECT_EQ(failure.text, "The new sign-in was refused.");
    EXPECT_EQ(http.sent.size(), 1u);
}

TEST_F(SfRestTest, TheLatestApiUsageIsKept) {
    http.Answer(200, "{}", "api-usage=10/15000")
        .Answer(503, "", "api-usage=11/15000")
        .Answer(200, "{}", "api-usage=12/15000")
        .Answer(200, "{}");
    SfRest rest = Rest();
    SfHttpResponse response;
    SfFailure failure;
    EXPECT_TRUE(rest.LastLimitInfo().empty());
    ASSERT_TRUE(rest.Get(kQuery, {}, response, failure));
    EXPECT_EQ(rest.LastLimitInfo(), "api-usage=10/15000");
    ASSERT_TRUE(rest.Get(kQuery, {}, response, failure));
    EXPECT_EQ(rest.LastLimitInfo(), "api-usage=12/15000");
    // An answer without the header leaves the last one.
    ASSERT_TRUE(rest.Get(kQuery, {}, response, failure));
    EXPECT_EQ(rest.LastLimitInfo(), "api-usage=12/15000");
}

TEST_F(SfRestTest, AStopWhileWaitingToTryAgainEndsAsStopped) {
    stop = [this] { return !http.sent.empty(); };
    for (bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "lost answer" : "503");
        http.sent.clear();
        if (lost)
            http.Lose();
        else
            http.Answer(503, "");
        SfRest rest = Rest(4);
        SfHttpResponse response;
        SfFailure failure;
        EXPECT_FALSE(rest.Get(kQuery, {}, response, failure));
        EXPECT_EQ(failure.exitCode, kExitStopped);
        EXPECT_EQ(failure.text, "Stopped on request.");
        EXPECT_EQ(http.sent.size(), 1u);
    }
}

TEST_F(SfRestTest, RefusalsAreToldInTheUsersWords) {
    struct Case {
        long status;
        const char* body;
        const char* text;
    } cases[] = {
        {403,
         R"([{"message":"TotalRequests Limit exceeded.","errorCode":"REQUEST_LIMIT_EXCEEDED"}])",
         "Salesforce refused further requests: the org's API request limit is used up "
         "(REQUEST_LIMIT_EXCEEDED: TotalRequests Limit exceeded.). Try again later."},
        {400, R"([{"message":"unexpected token: FROM","errorCode":"MALFORMED_QUERY"}])",
         "Salesforce refused the request (HTTP 400): MALFORMED_QUERY: unexpected token: FROM"},
        {404, "<html>\n<p>Not here</p>\n</html>",
         "Salesforce refused the request (HTTP 404): <html> <p>Not here</p> </html>"},
        {500, "", "Salesforce refused the request (HTTP 500): no details given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        http.Answer(c.status, c.body);
        SfRest rest = Rest();
        SfHttpResponse response;
        SfFailure failure;
        EXPECT_FALSE(rest.Get(kQuery, {}, response, failure));
        EXPECT_EQ(failure.exitCode, kExitServer);
        EXPECT_EQ(failure.text, c.text);
    }
    EXPECT_EQ(http.sent.size(), std::size(cases));
}

TEST(SfRestErrorTest, TheFirstErrorOfABodyIsRead) {
    struct Case {
        std::string body;
        std::string text;
        std::string code;
    } cases[] = {
        {R"([{"message":"entity is deleted","errorCode":"ENTITY_IS_DELETED","fields":[]},)"
         R"({"message":"second","errorCode":"OTHER"}])",
         "ENTITY_IS_DELETED: entity is deleted", "ENTITY_IS_DELETED"},
        {R"({"error":"invalid_grant","error_description":"expired access/refresh token"})",
         "invalid_grant: expired access/refresh token", "invalid_grant"},
        {R"([{"errorCode":"NOT_FOUND"}])", "NOT_FOUND", "NOT_FOUND"},
        {R"([{"message":"only a message"}])", "only a message", ""},
        {"[]", "[]", ""},
        {"{}", "{}", ""},
        {"Service\tUnavailable\r\n", "Service Unavailable  ", ""},
        {"", "no details given", ""},
        {std::string(300, 'x'), std::string(200, 'x'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(SfRestErrorText(c.body), c.text);
        EXPECT_EQ(SfRestErrorCode(c.body), c.code);
    }
}

// SOAP calls: the session id travels in the envelope, not in a header.
TEST_F(SfRestTest, ASoapCallCarriesTheSessionInItsEnvelope) {
    http.Answer(200, "<undeleteResponse/>");
    SfRest rest = Rest();
    std::string seen;
    auto envelope = [&](const std::string& session) {
        seen = session;
        return "<envelope session='" + session + "'/>";
    };
    SfHttpResponse response;
    SfFailure failure;
    ASSERT_TRUE(rest.Soap("undelete", envelope, response, failure)) << failure.text;
    EXPECT_EQ(seen, "token-1");
    ASSERT_EQ(http.sent.size(), 1u);
    const SentRequest& r = http.sent[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, std::string(kInstance) + "/services/Soap/u/64.0");
    EXPECT_EQ(r.body, "<envelope session='token-1'/>");
    EXPECT_TRUE(r.HasHeader("Content-Type: text/xml; charset=UTF-8"));
    EXPECT_TRUE(r.HasHeader("SOAPAction: undelete"));
    for (const std::string& h : r.headers)
        EXPECT_EQ(h.rfind("Authorization:", 0), std::string::npos) << h;
}

TEST_F(SfRestTest, ASoapInvalidSessionFaultSignsInAgainOnce) {
    const std::string fault =
        SoapFaultBody("INVALID_SESSION_ID", "INVALID_SESSION_ID: Invalid Session ID found");
    auto envelope = [](const std::string& session) { return "<s>" + session + "</s>"; };
    SfHttpResponse response;
    SfFailure failure;

    http.Answer(500, fault).Answer(200, "<ok/>");
    SfRest once = Rest();
    ASSERT_TRUE(once.Soap("undelete", envelope, response, failure)) << failure.text;
    ASSERT_EQ(http.sent.size(), 2u);
    EXPECT_EQ(http.sent[0].body, "<s>token-1</s>");
    EXPECT_EQ(http.sent[1].body, "<s>token-2</s>");

    // Expired again right after the new sign-in: no third one.
    http.sent.clear();
    signIn.calls = 0;
    http.Answer(500, fault).Answer(500, fault);
    SfRest twice = Rest();
    EXPECT_FALSE(twice.Soap("undelete", envelope, response, failure));
    EXPECT_EQ(failure.exitCode, kExitLogin);
    EXPECT_EQ(failure.text, "Salesforce ended the session and did not accept a new one: "
                            "INVALID_SESSION_ID: Invalid Session ID found");
    EXPECT_EQ(signIn.calls, 2);
    EXPECT_EQ(http.sent.size(), 2u);
}

TEST_F(SfRestTest, OtherSoapFaultsAreRefusalsAndLostAnswersAreResent) {
    auto envelope = [](const std::string& session) { return "<s>" + session + "</s>"; };
    SfHttpResponse response;
    SfFailure failure;
    bool resent = false;

    http.Answer(500, SoapFaultBody("INVALID_ID_FIELD", "invalid record id"));
    SfRest refused = Rest();
    EXPECT_FALSE(refused.Soap("undelete", envelope, response, failure, &resent));
    EXPECT_EQ(failure.exitCode, kExitServer);
    EXPECT_EQ(failure.text, "Salesforce refused the request (HTTP 500): invalid record id");
    EXPECT_FALSE(resent);
    EXPECT_EQ(http.sent.size(), 1u);

    http.Lose().Answer(200, "<ok/>");
    SfRest lost = Rest();
    EXPECT_TRUE(lost.Soap("undelete", envelope, response, failure, &resent));
    EXPECT_TRUE(resent);
    EXPECT_EQ(http.sent.size(), 3u);
}

// An answer nested 100,000 elements deep is read without running out of stack:
// a fault at its bottom is still found.
TEST_F(SfRestTest, AVeryDeeplyNestedSoapAnswerIsReadWithoutCrashing) {
    auto nested = [](const std::string& inner) {
        std::string body;
        for (int i = 0; i < 100000; ++i)
            body += "<a>";
        body += inner;
        for (int i = 0; i < 100000; ++i)
            body += "</a>";
        return body;
    };
    auto envelope = [](const std::string& session) { return "<s>" + session + "</s>"; };
    struct Case {
        const char* name;
        std::string body;
        std::string text;
    } cases[] = {
        {"no fault", nested(""),
         "Salesforce refused the request (HTTP 500): " + nested("").substr(0, 200)},
        {"fault at the bottom",
         nested("<env:Fault><faultcode>sf:X</faultcode><faultstring>deep</faultstring>"
                "</env:Fault>"),
         "Salesforce refused the request (HTTP 500): deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http.Answer(500, c.body);
        SfRest rest = Rest();
        SfHttpResponse response;
        SfFailure failure;
        EXPECT_FALSE(rest.Soap("undelete", envelope, response, failure));
        EXPECT_EQ(failure.text, c.text);
    }

    std::vector<SoapUndeleteResult> results;
    EXPECT_FALSE(ParseSoapUndeleteAnswer(nested(""), results));
    EXPECT_TRUE(ParseSoapUndeleteAnswer(
        nested("<undeleteResponse><result><success>true</success></result></undeleteResponse>"),
        results));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].success);
}

TEST_F(SfRestTest, APatchCarriesItsJsonBodyWithTheBearerToken) {
    http.Lose().Answer(200, "[]");
    SfRest rest = Rest();
    const std::string json = R"({"allOrNone":false,"records":[]})";
    SfHttpResponse response;
    SfFailure failure;
    bool resent = false;
    ASSERT_TRUE(
        rest.Patch("/services/data/v64.0/composite/sobjects", json, response, failure, &resent))
        << failure.text;
    EXPECT_TRUE(resent);
    ASSERT_EQ(http.sent.size(), 2u);
    for (const SentRequest& r : http.sent) {
        EXPECT_EQ(r.method, "PATCH");
        EXPECT_EQ(r.body, json);
        EXPECT_TRUE(r.HasHeader("Content-Type: application/json"));
        EXPECT_TRUE(r.HasHeader(Bearer(1)));
    }
}
