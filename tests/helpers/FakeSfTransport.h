// A transport with scripted answers for the helper's API code: each request is
// recorded (method, URL, headers, body) and gets the next queued answer, or no
// answer at all where the script says so. A request beyond the script fails
// the test.
#pragma once

#include "salesforce/SfTransport.h"

#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <vector>

struct SentRequest {
    std::string method;
    std::string url;
    std::vector<std::string> headers;
    std::string body;

    bool HasHeader(const std::string& line) const {
        return std::find(headers.begin(), headers.end(), line) != headers.end();
    }
};

class FakeSfTransport : public SfTransport {
public:
    // The next request is answered with this status and body.
    FakeSfTransport& Answer(long status, std::string body, std::string limitInfo = "") {
        Step step;
        step.response.status = status;
        step.response.body = std::move(body);
        step.response.limitInfo = std::move(limitInfo);
        m_script.push_back(std::move(step));
        return *this;
    }
    // A header of the answer scripted last, such as &SfHttpResponse::locator.
    FakeSfTransport& With(std::string SfHttpResponse::*header, std::string value) {
        m_script.back().response.*header = std::move(value);
        return *this;
    }
    // The next request gets no answer (a broken connection, or a time-out).
    FakeSfTransport& Lose(std::string error = "Connection reset by peer", bool timedOut = false) {
        Step step;
        step.answered = false;
        step.error = std::move(error);
        step.timedOut = timedOut;
        m_script.push_back(std::move(step));
        return *this;
    }

    bool Send(const char* method, const std::string& url, const std::vector<std::string>& headers,
              const std::string& body, SfHttpResponse& response, std::string& error,
              bool* timedOut = nullptr) override {
        sent.push_back({method ? method : "", url, headers, body});
        response = SfHttpResponse();
        if (timedOut)
            *timedOut = false;
        if (m_script.empty()) {
            ADD_FAILURE() << "Unexpected request " << sent.back().method << " " << url;
            error = "no answer scripted";
            return false;
        }
        Step step = std::move(m_script.front());
        m_script.pop_front();
        if (!step.answered) {
            error = step.error;
            if (timedOut)
                *timedOut = step.timedOut;
            return false;
        }
        response = std::move(step.response);
        return true;
    }

    // The answers not asked for yet.
    size_t Unused() const { return m_script.size(); }

    std::vector<SentRequest> sent;

private:
    struct Step {
        bool answered = true;
        SfHttpResponse response;
        std::string error;
        bool timedOut = false;
    };
    std::deque<Step> m_script;
};

// A SOAP fault as the API sends it (HTTP 500): the code as exceptionCode and,
// with a prefix, as faultcode.
inline std::string SoapFaultBody(const std::string& code, const std::string& text) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
           "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/"
           "\"><soapenv:Body><soapenv:Fault>"
           "<faultcode>sf:" +
           code + "</faultcode><faultstring>" + text +
           "</faultstring><detail><sf:UnexpectedErrorFault><sf:exceptionCode>" + code +
           "</sf:exceptionCode></sf:UnexpectedErrorFault></detail></soapenv:Fault>"
           "</soapenv:Body></soapenv:Envelope>";
}
