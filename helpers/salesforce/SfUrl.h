// Addresses of the CRM's servers: which ones the helper may talk to, their
// origin, and the encoding of values in a query or a form.
#pragma once

#include <string>

// True for https:// URLs, and for http:// ones whose host is 127.0.0.0/8,
// localhost or [::1]; otherwise false with the reason in why.
bool IsAllowedUrl(const std::string& url, std::string& why);

// True when the URL's host is this computer: 127.0.0.0/8, localhost or [::1].
bool IsLoopbackUrl(const std::string& url);

// The scheme and host (with port) of a URL: "https://host:port".
std::string UrlOrigin(const std::string& url);

// True when url lies on host's site: the same registrable domain, taken as the
// last two labels of the name ("example.com"), or three under a country's
// second level ("example.co.uk"). An address or a one-label name is its own
// site.
bool IsOnSiteOf(const std::string& url, const std::string& host);
// The host of a URL, or empty.
std::string UrlHost(const std::string& url);

// Percent-encodes a text for a URL's query.
std::string UrlEncode(const std::string& text);
