// Messages of the CRM's SOAP API (partner namespace) besides login(): reading a
// fault, and the requests and answers of undelete(), merge() and convertLead().
#pragma once

#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

// The part of an element name after its namespace prefix.
const char* SoapLocalName(const char* name);
// The first element below node (at any depth) with that local name.
pugi::xml_node SoapFindElement(pugi::xml_node node, const char* localName);
// The text of that element, or empty.
std::string SoapElementText(pugi::xml_node node, const char* localName);

// The fault of a SOAP answer: true with its code (exceptionCode, else the
// faultcode without prefix) and its faultstring; false when the body is no
// SOAP fault.
bool SoapFault(const std::string& body, std::string& code, std::string& text);

// The undelete() request for ids, with sessionId in its SessionHeader.
std::string SoapUndeleteEnvelope(const std::string& sessionId, const std::vector<std::string>& ids);

// One UndeleteResult: success, or the first error's status code and message.
struct SoapUndeleteResult {
    bool success = false;
    std::string id; // the record's, when the answer names it

    std::string statusCode;
    std::string message;
};

// Reads an undelete() answer: its results in order; false when the body is not
// an undeleteResponse.
bool ParseSoapUndeleteAnswer(const std::string& body, std::vector<SoapUndeleteResult>& results);

// One MergeRequest: the master record (its object and Id, and the fields to
// set on it) and the one or two records merged into it.
struct SoapMergeRequest {
    std::string object;
    std::string masterId;
    std::vector<std::pair<std::string, std::string>> fields; // name, value as text
    std::vector<std::string> mergeIds;
};

// The merge() request, with sessionId in its SessionHeader.
std::string SoapMergeEnvelope(const std::string& sessionId,
                              const std::vector<SoapMergeRequest>& requests);

// One MergeResult: the master's id, the merged ids, the ids of the related
// records that moved to the master, or the first error.
struct SoapMergeResult {
    bool success = false;
    std::string id;
    std::vector<std::string> mergedIds;
    std::vector<std::string> relatedIds;
    std::string statusCode;
    std::string message;
};

// Reads a merge() answer: its results in order; false when the body is not a
// mergeResponse.
bool ParseSoapMergeAnswer(const std::string& body, std::vector<SoapMergeResult>& results);

// One LeadConvert into an existing contact and its account, creating no
// opportunity and leaving the contact's lead source as it is.
struct SoapLeadConvert {
    std::string leadId;
    std::string contactId;
    std::string accountId;
    std::string convertedStatus;
};

// The convertLead() request, with sessionId in its SessionHeader.
std::string SoapConvertLeadEnvelope(const std::string& sessionId,
                                    const std::vector<SoapLeadConvert>& converts);

// One LeadConvertResult: the lead, contact and account, or the first error.
struct SoapLeadConvertResult {
    bool success = false;
    std::string leadId;
    std::string contactId;
    std::string accountId;
    std::string statusCode;
    std::string message;
};

// Reads a convertLead() answer: its results in order; false when the body is
// not a convertLeadResponse.
bool ParseSoapConvertLeadAnswer(const std::string& body,
                                std::vector<SoapLeadConvertResult>& results);
