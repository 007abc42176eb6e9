/*
 * Sends every REST and SOAP request of a run through one transport and one session. Each public
 * call goes through Call, which signs in when there is no token yet, keeps the target address on
 * the instance, and adds the bearer token (a SOAP request carries it in its envelope instead). It
 * then sends the request and decides on the answer. A 2xx returns. An expired session is signed in
 * once more and the request repeated. A lost answer or a 502, 503 or 504 is retried up to
 * maxRetries times with doubling waits that a stop can cut short. Anything else becomes a failure
 * with the server's error text. NoteLimit reads the API usage of every answer.
 */
#include "salesforce/SfRest.h"

#include "CxDebugUtil.h"
#include "CxText.h"
#include "HelperContract.h"
#include "salesforce/SfJsonRow.h"
#include "salesforce/SfSoap.h"
#include "salesforce/SfUrl.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <simdjson.h>
#include <thread>

namespace {

// The body may be one error object or an array of them, of which only the first is read. Codes
// come from errorCode or OAuth's error, and messages from message or error_description. It returns
// false for an unparsable body, an empty array, or no code and no message.
bool FirstError(const std::string& body, std::string& code, std::string& message) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(body).get(root) != simdjson::SUCCESS)
        return false;
    simdjson::dom::element first = root;
    simdjson::dom::array list;
    if (root.get_array().get(list) == simdjson::SUCCESS) {
        if (list.size() == 0)
            return false;
        // value_unsafe is fine here because the array was just found non-empty.
        first = list.at(0).value_unsafe();
    }
    // The OAuth endpoints say "error" and "error_description".
    std::string_view c = JsonText(first, "errorCode");
    if (c.empty())
        c = JsonText(first, "error");
    std::string_view m = JsonText(first, "message");
    if (m.empty())
        m = JsonText(first, "error_description");
    code = std::string(c);
    message = std::string(m);
    return !code.empty() || !message.empty();
}

// A printable excerpt of a body, without control characters.
std::string Excerpt(const std::string& body) {
    // At most the first 200 bytes are kept, with bytes below 0x20 turned into spaces and every
    // other byte kept as it is.
    std::string out;
    for (char c : body.substr(0, 200))
        out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    return out;
}

bool Stopped(SfFailure& failure) {
    failure = {"Stopped on request.", kExitStopped};
    return false;
}

// Only these gateway statuses count as passing; a 500 or any other error status is never retried.
bool IsRetryableStatus(long status) {
    return status == 503 || status == 502 || status == 504;
}

} // namespace

// A body whose error cannot be read gives an excerpt, or "no details given" when empty. Code "X"
// with message "m" gives "X: m", and either part alone gives that part.
std::string SfRestErrorText(const std::string& body) {
    std::string code, message;
    if (!FirstError(body, code, message))
        return body.empty() ? "no details given" : Excerpt(body);
    if (code.empty())
        return message;
    return message.empty() ? code : code + ": " + message;
}

// Empty when the body names no code.
std::string SfRestErrorCode(const std::string& body) {
    std::string code, message;
    FirstError(body, code, message);
    return code;
}

SfRest::SfRest(SfTransport& http, SfSignIn& signIn, SfRetryPolicy policy,
               std::function<bool()> stopRequested)
    : m_http(http), m_signIn(signIn), m_policy(policy), m_stopRequested(std::move(stopRequested)) {}

// "/services/data/v" followed by kSfApiVersion; REST resource paths are appended to it.
std::string SfRest::DataPath() {
    return std::string("/services/data/v") + kSfApiVersion;
}

bool SfRest::SignIn(SfFailure& failure) {
    return m_signIn.SignIn(m_http, m_session, failure);
}

bool SfRest::Get(const std::string& path, const std::vector<std::string>& headers,
                 SfHttpResponse& response, SfFailure& failure) {
    return Call("GET", path, headers, response, failure, nullptr);
}

bool SfRest::Delete(const std::string& path, SfHttpResponse& response, SfFailure& failure,
                    bool* resent) {
    return Call("DELETE", path, {}, response, failure, resent);
}

bool SfRest::Send(const char* method, const std::string& path, const std::string& contentType,
                  const std::string& body, SfHttpResponse& response, SfFailure& failure,
                  bool* resent) {
    return Call(method, path, {"Content-Type: " + contentType}, response, failure, resent, nullptr,
                &body);
}

bool SfRest::Patch(const std::string& path, const std::string& json, SfHttpResponse& response,
                   SfFailure& failure, bool* resent) {
    return Call("PATCH", path, {"Content-Type: application/json"}, response, failure, resent,
                nullptr, &json);
}

bool SfRest::Soap(const char* action,
                  const std::function<std::string(const std::string&)>& envelope,
                  SfHttpResponse& response, SfFailure& failure, bool* resent) {
    return Call("POST", std::string("/services/Soap/u/") + kSfApiVersion,
                {"Content-Type: text/xml; charset=UTF-8", std::string("SOAPAction: ") + action},
                response, failure, resent, &envelope);
}

// The wait doubles with each try: with a firstDelayMs of 1000, attempts 1, 2 and 3 wait 1000, 2000
// and 4000 ms. It sleeps in 50 ms slices so that a stop is noticed quickly, and returns false if
// one was asked for.
bool SfRest::WaitBeforeRetry(int attempt) {
    long long delay = static_cast<long long>(m_policy.firstDelayMs) << (attempt - 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
    while (std::chrono::steady_clock::now() < until) {
        if (m_stopRequested && m_stopRequested())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return !(m_stopRequested && m_stopRequested());
}

// The same delay as WaitBeforeRetry, rounded up to whole seconds, so 1500 ms shows as 2 s. attempt
// + 1 is the number of the coming try out of maxRetries + 1 tries: with maxRetries 3, attempt 1
// reads "try 2 of 4".
void SfRest::ReportRetry(const std::string& why, int attempt) {
    if (!m_retryProgress)
        return;
    const long long delayMs = static_cast<long long>(m_policy.firstDelayMs) << (attempt - 1);
    const long long seconds = (delayMs + 999) / 1000;
    m_retryProgress(why + "; trying again in " + std::to_string(seconds) + " s (try " +
                    std::to_string(attempt + 1) + " of " + std::to_string(m_policy.maxRetries + 1) +
                    ")...");
}

// The last header text is kept as it is. The offset of 10 skips "api-usage=". The warning comes
// once per SfRest, at 90% used or more: 9000 of 10000 gives 90000 >= 90000, so it warns.
void SfRest::NoteLimit(const std::string& limitInfo) {
    if (limitInfo.empty())
        return;
    m_lastLimit = limitInfo;
    // "api-usage=USED/LIMIT"
    const size_t eq = limitInfo.find("api-usage=");
    const size_t slash = limitInfo.find('/', eq);
    if (eq == std::string::npos || slash == std::string::npos)
        return;
    const long long used = std::atoll(limitInfo.c_str() + eq + 10);
    const long long limit = std::atoll(limitInfo.c_str() + slash + 1);
    if (limit > 0 && used * 10 >= limit * 9 && !m_bWarnedLimit) {
        m_bWarnedLimit = true;
        DEBUG_LOG(LOG_CRITICAL, "The org has used %lld of its %lld API requests of the day.", used,
                  limit);
    }
}

// When resent is given, it becomes true once a try is sent after an earlier try got no answer,
// because that earlier request may have been carried out. An expired-session repeat does not count
// against the retries.
bool SfRest::Call(const char* method, const std::string& path,
                  const std::vector<std::string>& headers, SfHttpResponse& response,
                  SfFailure& failure, bool* resent,
                  const std::function<std::string(const std::string&)>* soapEnvelope,
                  const std::string* json) {
    if (resent)
        *resent = false;
    if (m_session.accessToken.empty() && !SignIn(failure))
        return false;
    bool signedInAgain = false;
    bool lostAnswer = false;
    for (int attempt = 0;; ++attempt) {
        // The address is checked on every try, because a new sign-in can change the session's
        // instance.
        const bool full = path.rfind("https://", 0) == 0 || path.rfind("http://", 0) == 0;
        if (full && UrlOrigin(path) != UrlOrigin(m_session.instanceUrl)) {
            failure = {"Salesforce pointed the helper at another server (" + UrlOrigin(path) +
                           "); the request was not sent.",
                       kExitServer};
            return false;
        }
        // A path is joined to the instance only when it is one ("/x", not "//x"
        // or "@host/x"), and the result must still be the instance's.
        const std::string url = full ? path : m_session.instanceUrl + path;
        if (!full && (path.empty() || path[0] != '/' || (path.size() > 1 && path[1] == '/') ||
                      UrlOrigin(url) != UrlOrigin(m_session.instanceUrl))) {
            failure = {"Salesforce pointed the helper at an address that is not on its server (" +
                           Excerpt(path) + "); the request was not sent.",
                       kExitServer};
            return false;
        }
        std::vector<std::string> all = headers;
        std::string body;
        if (soapEnvelope) {
            // The envelope is built again on each try from the current token, so a new sign-in's
            // token goes into the repeated request.
            body = (*soapEnvelope)(m_session.accessToken);
        } else {
            all.push_back("Authorization: Bearer " + m_session.accessToken);
            // A default Accept header is added only when the caller gave none.
            const bool accepts = std::any_of(all.begin(), all.end(), [](const std::string& h) {
                return h.rfind("Accept:", 0) == 0;
            });
            if (!accepts)
                all.push_back("Accept: application/json");
            if (json)
                body = *json;
        }
        std::string error;
        bool timedOut = false;
        if (resent && lostAnswer)
            *resent = true;
        const bool answered = m_http.Send(method, url, all, body, response, error, &timedOut);
        // attempt counts from 0, so a call makes at most maxRetries + 1 tries apart from the one
        // repeat after a new sign-in.
        const bool canRetry = attempt < m_policy.maxRetries;
        if (!answered) {
            DEBUG_LOG(LOG_CRITICAL, "%s %s: no answer: %s", method, path.substr(0, 200).c_str(),
                      error.c_str());
            lostAnswer = true;
            if (canRetry) {
                ReportRetry("Salesforce did not answer", attempt + 1);
                if (!WaitBeforeRetry(attempt + 1))
                    return Stopped(failure);
                continue;
            }
            failure = {std::string("Salesforce did not answer") + (timedOut ? " in time" : "") +
                           ": " + error,
                       kExitServer};
            return false;
        }
        NoteLimit(response.limitInfo);
        const long status = response.status;
        if (status >= 200 && status < 300) {
            // The line of a retry gives way once the server answers again.
            if (attempt > 0 && m_retryProgress)
                m_retryProgress(std::string());
            return true;
        }
        // REST says 401; SOAP a fault with INVALID_SESSION_ID.
        std::string code, detail;
        if (soapEnvelope) {
            std::string faultText;
            if (SoapFault(response.body, code, faultText))
                detail = faultText.empty() ? code : faultText;
            else
                detail = SfRestErrorText(response.body);
        } else {
            code = SfRestErrorCode(response.body);
            detail = SfRestErrorText(response.body);
        }
        // REST signals an expired session with 401, and SOAP with an INVALID_SESSION_ID fault
        // code.
        const bool expired = status == 401 || (soapEnvelope && code == "INVALID_SESSION_ID");
        if (expired && !signedInAgain) {
            // The session expired: sign in once more and repeat the request.
            DEBUG_LOG(LOG_NORMAL, "The session expired; signing in again.");
            signedInAgain = true;
            if (!SignIn(failure))
                return false;
            // Taking attempt back keeps the repeat after a new sign-in from using up a retry.
            // signedInAgain allows only one per call, so a second expiry falls through to the
            // kExitLogin failure.
            --attempt;
            continue;
        }
        // A busy gateway is waited out and tried again while tries remain; the stop check inside
        // the wait can end the call at once.
        if (IsRetryableStatus(status) && canRetry) {
            DEBUG_LOG(LOG_NORMAL, "HTTP %ld for %s; trying again.", status, method);
            ReportRetry("Salesforce is busy (HTTP " + std::to_string(status) + ")", attempt + 1);
            if (!WaitBeforeRetry(attempt + 1))
                return Stopped(failure);
            continue;
        }
        // The failure is chosen in this order: the session still refused after a new sign-in, the
        // org's request limit used up, a gateway status still failing after every try, and then
        // any other refusal with the server's detail.
        if (expired)
            failure = {"Salesforce ended the session and did not accept a new one: " + detail,
                       kExitLogin};
        else if (code == "REQUEST_LIMIT_EXCEEDED")
            failure = {"Salesforce refused further requests: the org's API request limit is used "
                       "up (" +
                           detail + "). Try again later.",
                       kExitServer};
        else if (IsRetryableStatus(status))
            failure = {"Salesforce is not available (HTTP " + std::to_string(status) +
                           "), also after " + std::to_string(attempt + 1) +
                           " tries. Try again later.",
                       kExitServer};
        else
            failure = {"Salesforce refused the request (HTTP " + std::to_string(status) +
                           "): " + detail,
                       kExitServer};
        return false;
    }
}
