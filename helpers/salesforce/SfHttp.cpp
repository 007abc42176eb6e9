/*
 * Wraps one libcurl easy handle that is reused for every request of the object. Send resets its
 * options each time, then sets the URL, protocols, certificate checks, time-outs, proxy
 * exceptions, headers and verb before performing the transfer. OnBody and OnHeader gather the body
 * and the kept headers through a Transfer that points at the response. Transfer's tooLarge flag
 * lets Send tell a refused oversized body from other failures. Redirects are never followed, and
 * the response is cleared at the start of each Send.
 */
#include "salesforce/SfHttp.h"

#include "salesforce/SfUrl.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <utility>

namespace {

// A body larger than this is refused: a page of the API is a few megabytes.
constexpr size_t kMaxBody = 256u << 20;

struct Transfer {
    SfHttpResponse* response;
    bool tooLarge = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Returning less than n makes libcurl end the transfer with a write error; tooLarge records
    // that the limit was the reason.
    if (t->response->body.size() + n > kMaxBody) {
        t->tooLarge = true;
        return 0;
    }
    t->response->body.append(data, n);
    return n;
}

std::string Trimmed(const char* p, size_t n) {
    // Drops leading spaces and tabs and trailing CR, LF and spaces, so " 1234\r\n" gives "1234".
    while (n > 0 && (*p == ' ' || *p == '\t')) {
        ++p;
        --n;
    }
    while (n > 0 && (p[n - 1] == '\r' || p[n - 1] == '\n' || p[n - 1] == ' '))
        --n;
    return std::string(p, n);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // libcurl calls this once per header line, status line included, with its line end; names
    // match case-insensitively and need at least one byte after the colon.
    const size_t n = size * count;
    const std::pair<const char*, std::string SfHttpResponse::*> kept[] = {
        {"Sforce-Limit-Info:", &SfHttpResponse::limitInfo},
        {"Content-Type:", &SfHttpResponse::contentType},
        {"Sforce-Locator:", &SfHttpResponse::locator},
        {"Sforce-NumberOfRecords:", &SfHttpResponse::numberOfRecords}};
    // A body of known length gets its room at once: a large one is not
    // copied over and over while it grows (compressed bodies still grow).
    static const char kLength[] = "Content-Length:";
    if (n > sizeof(kLength) - 1 && strncasecmp(data, kLength, sizeof(kLength) - 1) == 0) {
        const std::string text = Trimmed(data + sizeof(kLength) - 1, n - (sizeof(kLength) - 1));
        const unsigned long long length = std::strtoull(text.c_str(), nullptr, 10);
        // A length of zero, or one above kMaxBody, reserves nothing; OnBody still refuses what
        // grows past the limit.
        if (length > 0 && length <= kMaxBody)
            t->response->body.reserve(static_cast<size_t>(length));
        return n;
    }
    // A header that comes again overwrites the value kept before.
    for (const auto& [name, member] : kept) {
        const size_t len = std::strlen(name);
        if (n > len && strncasecmp(data, name, len) == 0) {
            t->response->*member = Trimmed(data + len, n - len);
            break;
        }
    }
    return n;
}

void GlobalInit() {
    // curl_global_init runs once per process, before the first easy handle is made.
    static bool done = false;
    if (!done) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        done = true;
    }
}

// Loopback addresses never go through a proxy; the user's own exceptions stay.
std::string NoProxyList() {
    std::string list = "127.0.0.1,localhost,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            list = std::string(v) + "," + list;
            break;
        }
    }
    return list;
}

} // namespace

SfHttp::SfHttp(SfHttpTimeouts timeouts) : m_timeouts(timeouts) {
    GlobalInit();
    // m_curl stays null when the handle cannot be made; Send then fails without sending.
    m_curl = curl_easy_init();
}

SfHttp::~SfHttp() {
    if (m_curl)
        curl_easy_cleanup(m_curl);
}

bool SfHttp::Send(const char* method, const std::string& url,
                  const std::vector<std::string>& headers, const std::string& body,
                  SfHttpResponse& response, std::string& error, bool* timedOut) {
    if (timedOut)
        *timedOut = false;
    response = SfHttpResponse();
    if (!m_curl) {
        error = "The network library could not be started.";
        return false;
    }
    if (!IsAllowedUrl(url, error))
        return false;

    CURL* c = m_curl;
    // The reset clears the options of the previous request but keeps open connections, so a later
    // request can reuse them.
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // No signals are used for time-outs, which a threaded program needs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, m_timeouts.connectSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, m_timeouts.requestSeconds);
    // An empty encoding offers every one libcurl can decode, so OnBody sees decoded bytes and the
    // limit applies to them.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    // Nothing for this computer goes through a proxy: plain http to any of
    // 127.0.0.0/8 would show the password or token to it.
    const std::string noProxy = IsLoopbackUrl(url) ? "*" : NoProxyList();
    curl_easy_setopt(c, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Tessmark-helper/1.0");

    curl_slist* list = nullptr;
    for (const std::string& h : headers)
        list = curl_slist_append(list, h.c_str());
    // The list is freed on every return after the transfer, not before, because libcurl reads it
    // during perform.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(list,
                                                                           curl_slist_free_all);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

    const std::string verb = method ? method : "GET";
    if (verb == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // POSTFIELDS does not copy body, which lives in the caller until perform returns.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (verb != "GET") {
        // A PATCH carries its body as a POST would, under its own verb.
        if (!body.empty()) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        // With POSTFIELDS set, a custom verb such as PATCH sends the body; without a body nothing
        // is posted.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    Transfer transfer{&response};
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);

    char detail[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    const CURLcode rc = curl_easy_perform(c);
    // detail is local, so libcurl must no longer point at it once this call returns.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    if (rc != CURLE_OK) {
        if (transfer.tooLarge) {
            error = "The server's answer was too large.";
        } else {
            error = detail[0] ? detail : curl_easy_strerror(rc);
            if (timedOut && rc == CURLE_OPERATION_TIMEDOUT)
                *timedOut = true;
        }
        return false;
    }
    // Any HTTP status, an error status included, returns true: the caller reads response.status.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return true;
}
