// How the helper's requests reach the CRM's servers: one request at a time,
// answered or not. SfHttp sends them over the network; the unit tests put a
// transport with scripted answers in its place.
#pragma once

#include <string>
#include <vector>

struct SfHttpResponse {
    long status = 0;
    std::string body;
    std::string limitInfo; // the Sforce-Limit-Info header, when sent
    std::string contentType;
    // A query job's result set: Sforce-Locator (the next set's, "null" after
    // the last) and Sforce-NumberOfRecords (the records in this one).
    std::string locator;
    std::string numberOfRecords;
};

class SfTransport {
public:
    virtual ~SfTransport() = default;

    // Sends one request; headers are "Name: value" lines. True when an answer
    // arrived (whatever its status); false when none did, with the reason in
    // error and timedOut set for a time-out.
    virtual bool Send(const char* method, const std::string& url,
                      const std::vector<std::string>& headers, const std::string& body,
                      SfHttpResponse& response, std::string& error, bool* timedOut = nullptr) = 0;
};
