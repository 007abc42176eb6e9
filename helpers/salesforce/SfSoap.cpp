/*
 * Builds the SOAP partner requests for undelete, merge and convertLead with pugixml, and reads
 * their answers and faults. Elements are matched by their local name, so any namespace prefix an
 * answer uses is accepted. Each builder starts from StartEnvelope, which puts the session id in
 * the header and returns the call element; Saved then writes the document as one unindented
 * string. The three answer readers share ParseSoapResults: it handles success and errors itself
 * and hands every other field of a result to a small per-call lambda.
 */
#include "salesforce/SfSoap.h"

#include <cstring>
#include <sstream>

// The last colon counts, so "a:b:C" gives "C" and a name without a colon comes back whole; the
// result points into name and lives only as long as it does.
const char* SoapLocalName(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Depth first: an element's first child is visited before its next sibling. For
// <a><b/><c><d/></c></a>, searching from a for "d" visits b, then c, then d. A matching element's
// own children are never searched.
pugi::xml_node SoapFindElement(pugi::xml_node node, const char* localName) {
    // In document order, without recursion: an answer may nest as deep as it
    // likes, and the walk needs no stack of its own (it climbs by parents).
    pugi::xml_node at = node.first_child();
    while (at) {
        if (at.type() == pugi::node_element) {
            if (std::strcmp(SoapLocalName(at.name()), localName) == 0)
                return at;
            if (pugi::xml_node child = at.first_child()) {
                at = child;
                continue;
            }
        }
        // When a node has no next sibling, the walk climbs until an ancestor has one; reaching
        // node ends the search, so node's own siblings are never searched.
        while (!at.next_sibling()) {
            at = at.parent();
            if (!at || at == node)
                return pugi::xml_node();
        }
        at = at.next_sibling();
    }
    return pugi::xml_node();
}

// A missing element and an element without text both give an empty string.
std::string SoapElementText(pugi::xml_node node, const char* localName) {
    pugi::xml_node found = SoapFindElement(node, localName);
    return found ? found.text().get() : "";
}

// False for a body that does not parse or has no Fault element; code and text are then left
// untouched.
bool SoapFault(const std::string& body, std::string& code, std::string& text) {
    pugi::xml_document doc;
    if (!doc.load_buffer(body.data(), body.size()))
        return false;
    pugi::xml_node fault = SoapFindElement(doc, "Fault");
    if (!fault)
        return false;
    code = SoapElementText(fault, "exceptionCode");
    if (code.empty())
        code = SoapLocalName(SoapElementText(fault, "faultcode").c_str());
    text = SoapElementText(fault, "faultstring");
    return true;
}

namespace {

// An envelope with sessionId in its SessionHeader; returns the call's element.
pugi::xml_node StartEnvelope(pugi::xml_document& doc, const std::string& sessionId,
                             const char* call) {
    // The declaration node comes first so that the saved text starts with the XML declaration.
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node env = doc.append_child("env:Envelope");
    env.append_attribute("xmlns:env") = "http://schemas.xmlsoap.org/soap/envelope/";
    env.append_attribute("xmlns:urn") = "urn:partner.soap.sforce.com";
    env.append_attribute("xmlns:ens") = "urn:sobject.partner.soap.sforce.com";
    // The header and its session id come before the Body; the call element is returned so each
    // builder can append its arguments to it.
    env.append_child("env:Header")
        .append_child("urn:SessionHeader")
        .append_child("urn:sessionId")
        .text()
        .set(sessionId.c_str());
    return env.append_child("env:Body").append_child(call);
}

std::string Saved(const pugi::xml_document& doc) {
    std::ostringstream out;
    // format_raw writes no indentation or line breaks.
    doc.save(out, "", pugi::format_raw);
    return out.str();
}

void AddText(pugi::xml_node parent, const char* name, const std::string& text) {
    parent.append_child(name).text().set(text.c_str());
}

// The results of an answer's call: the children named "result" of the element
// named responseName; false when there is none.
bool ResultNodes(const pugi::xml_document& doc, const char* responseName,
                 std::vector<pugi::xml_node>& nodes) {
    pugi::xml_node answer = SoapFindElement(doc, responseName);
    if (!answer)
        return false;
    // Only direct children named result are taken; a response element without any gives true with
    // nodes empty.
    for (pugi::xml_node child : answer.children())
        if (child.type() == pugi::node_element &&
            std::strcmp(SoapLocalName(child.name()), "result") == 0)
            nodes.push_back(child);
    return true;
}

bool Named(pugi::xml_node part, const char* name) {
    return std::strcmp(SoapLocalName(part.name()), name) == 0;
}

// The first error of a result, kept in code and message.
void TakeError(pugi::xml_node part, std::string& code, std::string& message) {
    // Only while code is still empty: an errors element without a statusCode lets a later one
    // replace it.
    if (!code.empty())
        return;
    code = SoapElementText(part, "statusCode");
    message = SoapElementText(part, "message");
}

} // namespace

std::string SoapUndeleteEnvelope(const std::string& sessionId,
                                 const std::vector<std::string>& ids) {
    pugi::xml_document doc;
    pugi::xml_node call = StartEnvelope(doc, sessionId, "urn:undelete");
    // One urn:ids element per id, in the order given; an empty list gives an undelete call with no
    // ids.
    for (const std::string& id : ids)
        AddText(call, "urn:ids", id);
    return Saved(doc);
}

std::string SoapMergeEnvelope(const std::string& sessionId,
                              const std::vector<SoapMergeRequest>& requests) {
    pugi::xml_document doc;
    pugi::xml_node call = StartEnvelope(doc, sessionId, "urn:merge");
    for (const SoapMergeRequest& r : requests) {
        pugi::xml_node request = call.append_child("urn:request");
        pugi::xml_node master = request.append_child("urn:masterRecord");
        AddText(master, "ens:type", r.object);
        AddText(master, "ens:Id", r.masterId);
        // Each field becomes an element of the sobject namespace inside the master record, its
        // value written as plain text.
        for (const auto& [name, value] : r.fields)
            AddText(master, ("ens:" + name).c_str(), value);
        // The ids to merge are children of the request itself, placed after the master record.
        for (const std::string& id : r.mergeIds)
            AddText(request, "urn:recordToMergeIds", id);
    }
    return Saved(doc);
}

std::string SoapConvertLeadEnvelope(const std::string& sessionId,
                                    const std::vector<SoapLeadConvert>& converts) {
    pugi::xml_document doc;
    pugi::xml_node call = StartEnvelope(doc, sessionId, "urn:convertLead");
    for (const SoapLeadConvert& c : converts) {
        // In the order of the LeadConvert type's sequence.
        pugi::xml_node item = call.append_child("urn:leadConverts");
        AddText(item, "urn:accountId", c.accountId);
        AddText(item, "urn:contactId", c.contactId);
        AddText(item, "urn:convertedStatus", c.convertedStatus);
        AddText(item, "urn:doNotCreateOpportunity", "true");
        AddText(item, "urn:leadId", c.leadId);
        AddText(item, "urn:overwriteLeadSource", "false");
        AddText(item, "urn:sendNotificationEmail", "false");
    }
    return Saved(doc);
}

namespace {

// The results of a call's answer (each "result" of its response element), in
// order: part reads the result's fields other than success and errors.
template <class Result, class Part>
bool ParseSoapResults(const std::string& body, const char* response, std::vector<Result>& results,
                      Part part) {
    // Cleared first, so an answer that fails to parse or has no response element leaves results
    // empty.
    results.clear();
    pugi::xml_document doc;
    std::vector<pugi::xml_node> nodes;
    if (!doc.load_buffer(body.data(), body.size()) || !ResultNodes(doc, response, nodes))
        return false;
    for (pugi::xml_node node : nodes) {
        Result r;
        for (pugi::xml_node field : node.children()) {
            if (field.type() != pugi::node_element)
                continue;
            // Success is true only when the text is exactly "true"; any other text leaves it
            // false.
            if (Named(field, "success"))
                r.success = std::strcmp(field.text().get(), "true") == 0;
            else if (Named(field, "errors"))
                TakeError(field, r.statusCode, r.message);
            else
                part(field, r);
        }
        // Every result node adds one entry, even one without fields, so results keep the answer's
        // count and order.
        results.push_back(std::move(r));
    }
    return true;
}

} // namespace

bool ParseSoapUndeleteAnswer(const std::string& body, std::vector<SoapUndeleteResult>& results) {
    return ParseSoapResults(body, "undeleteResponse", results,
                            [](pugi::xml_node field, SoapUndeleteResult& r) {
                                // Only id is read; any other field of an undelete result is
                                // ignored.
                                if (Named(field, "id"))
                                    r.id = field.text().get();
                            });
}

bool ParseSoapMergeAnswer(const std::string& body, std::vector<SoapMergeResult>& results) {
    return ParseSoapResults(body, "mergeResponse", results,
                            [](pugi::xml_node field, SoapMergeResult& r) {
                                if (Named(field, "id"))
                                    r.id = field.text().get();
                                else if (Named(field, "mergedRecordIds"))
                                    r.mergedIds.emplace_back(field.text().get());
                                else if (Named(field, "updatedRelatedIds"))
                                    r.relatedIds.emplace_back(field.text().get());
                            });
}

bool ParseSoapConvertLeadAnswer(const std::string& body,
                                std::vector<SoapLeadConvertResult>& results) {
    return ParseSoapResults(body, "convertLeadResponse", results,
                            [](pugi::xml_node field, SoapLeadConvertResult& r) {
                                // Fields other than these three are ignored.
                                if (Named(field, "leadId"))
                                    r.leadId = field.text().get();
                                else if (Named(field, "contactId"))
                                    r.contactId = field.text().get();
                                else if (Named(field, "accountId"))
                                    r.accountId = field.text().get();
                            });
}
