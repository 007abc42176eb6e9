// HTTPS requests of the helper, through libcurl: one connection kept for the
// whole run, certificates checked against the system's store, plain http only to
// this computer's loopback addresses, the standard proxy variables honoured.
#pragma once

#include "salesforce/SfTransport.h"

#include <curl/curl.h>
#include <string>
#include <vector>

struct SfHttpTimeouts {
    long connectSeconds = 30;
    long requestSeconds = 120;
};

class SfHttp final : public SfTransport {
public:
    explicit SfHttp(SfHttpTimeouts timeouts = SfHttpTimeouts());
    ~SfHttp() override;
    SfHttp(const SfHttp&) = delete;
    SfHttp& operator=(const SfHttp&) = delete;

    // As SfTransport::Send; refuses URLs IsAllowedUrl refuses, without sending.
    bool Send(const char* method, const std::string& url, const std::vector<std::string>& headers,
              const std::string& body, SfHttpResponse& response, std::string& error,
              bool* timedOut = nullptr) override;

private:
    CURL* m_curl = nullptr;
    SfHttpTimeouts m_timeouts;
};
