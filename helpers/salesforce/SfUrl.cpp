/*
 * Decides which CRM server URLs the helper may use, compares URLs by origin, host and site, and
 * percent-encodes query values. Every URL check goes through SplitUrl, which parses with libcurl's
 * URL API and yields the scheme, the host and an optional port. The public functions then apply
 * IsLoopbackHost or Site to those parts. A URL that libcurl cannot parse, or that lacks a scheme
 * or host, fails every check or yields an empty string.
 */
#include "salesforce/SfUrl.h"

#include <cctype>
#include <cstdlib>
#include <curl/curl.h>
#include <memory>
#include <strings.h>

namespace {

// Filled by SplitUrl; port stays empty when the URL names none.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::string port;
};

// Returns false when libcurl rejects the URL or yields no scheme or host. The port lookup's result
// is ignored because a URL without a port fails it, which leaves port empty.
bool SplitUrl(const std::string& url, UrlParts& parts) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    // Copies a part out of libcurl's allocation and releases it with curl_free, so nothing libcurl
    // allocated outlives the call.
    auto get = [&](CURLUPart what, std::string& out) {
        char* text = nullptr;
        if (curl_url_get(u.get(), what, &text, 0) != CURLUE_OK)
            return false;
        out = text;
        curl_free(text);
        return true;
    };
    if (!get(CURLUPART_SCHEME, parts.scheme) || !get(CURLUPART_HOST, parts.host))
        return false;
    get(CURLUPART_PORT, parts.port);
    return true;
}

bool IsLoopbackHost(const std::string& host) {
    if (strcasecmp(host.c_str(), "localhost") == 0 || host == "[::1]")
        return true;
    // 127.0.0.0/8 written as four decimal numbers.
    if (host.rfind("127.", 0) != 0)
        return false;
    int parts = 0;
    size_t i = 0;
    // Running up to i == size lets a trailing dot produce an empty last part, which is refused.
    while (i <= host.size()) {
        size_t dot = host.find('.', i);
        if (dot == std::string::npos)
            dot = host.size();
        const std::string part = host.substr(i, dot - i);
        if (part.empty() || part.size() > 3 ||
            part.find_first_not_of("0123456789") != std::string::npos ||
            std::atoi(part.c_str()) > 255)
            return false;
        ++parts;
        i = dot + 1;
    }
    return parts == 4;
}

} // namespace

bool IsAllowedUrl(const std::string& url, std::string& why) {
    UrlParts parts;
    if (!SplitUrl(url, parts) || parts.host.empty()) {
        why = "\"" + url + "\" is not a valid address.";
        return false;
    }
    if (strcasecmp(parts.scheme.c_str(), "https") == 0)
        return true;
    if (strcasecmp(parts.scheme.c_str(), "http") == 0 && IsLoopbackHost(parts.host))
        return true;
    why = "The address \"" + url + "\" is refused: only https:// addresses are allowed (plain " +
          "http:// only on this computer).";
    return false;
}

bool IsLoopbackUrl(const std::string& url) {
    UrlParts parts;
    return SplitUrl(url, parts) && IsLoopbackHost(parts.host);
}

std::string UrlOrigin(const std::string& url) {
    UrlParts parts;
    if (!SplitUrl(url, parts))
        return std::string();
    std::string origin = parts.scheme + "://" + parts.host;
    if (!parts.port.empty())
        origin += ":" + parts.port;
    return origin;
}

std::string UrlHost(const std::string& url) {
    UrlParts parts;
    return SplitUrl(url, parts) ? parts.host : std::string();
}

namespace {

// Reduces a host to its site: lower-cased and stripped of trailing dots. Bracketed IPv6 hosts and
// hosts made only of digits and dots are kept whole.
std::string Site(std::string host) {
    for (char& c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    if (host.empty() || host[0] == '[' ||
        host.find_first_not_of("0123456789.") == std::string::npos)
        return host; // an address
    const size_t last = host.rfind('.');
    if (last == std::string::npos)
        return host;
    const size_t second = last == 0 ? std::string::npos : host.rfind('.', last - 1);
    if (second == std::string::npos)
        return host;
    // "co.uk", "com.au": a country's second level is no site of its own.
    const bool countrySecondLevel = host.size() - last - 1 == 2 && last - second - 1 <= 3;
    if (!countrySecondLevel)
        return host.substr(second + 1);
    const size_t third = second == 0 ? std::string::npos : host.rfind('.', second - 1);
    return third == std::string::npos ? host : host.substr(third + 1);
}

} // namespace

// Both sides must be non-empty, so a URL that cannot be parsed, or an empty host, never matches.
bool IsOnSiteOf(const std::string& url, const std::string& host) {
    const std::string urlHost = UrlHost(url);
    return !urlHost.empty() && !host.empty() && Site(urlHost) == Site(host);
}

// Keeps only letters, digits and -_.~; every other byte, including each byte of a UTF-8 sequence,
// becomes %XX in upper-case hex. For example "a b&ü" gives "a%20b%26%C3%BC"; a space becomes %20,
// not +.
std::string UrlEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}
