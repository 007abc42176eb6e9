// Addresses of the CRM's servers: which ones the helper may talk to, their
// origin, and the encoding of values in a query or a form.
#pragma once

#include <string>

// True for https:// URLs, and for http:// ones whose host is 127.0.0.0/8,
// localhost or [::1]; otherwise false with the reason in why.
bool IsAllowedUrl(const std::string& url, std::string& why);

// The scheme and host (with port) of a URL: "https://host:port".
std::string UrlOrigin(const std::string& url);

// Percent-encodes a text for a URL's query.
std::string UrlEncode(const std::string& text);
