/*
 * Reads what the record-changing runs need from the REST API. Query sends one SOQL query, and
 * Pages walks its answer and every further page by nextRecordsUrl, handing each record to a
 * callback. QueryBatch sends many queries in one Composite Batch request and runs Pages on each
 * result. Describe fetches an object's fields and child relationships once and caches them in
 * m_described, which Readable uses to judge a child relationship. The free helpers check ids and
 * names before they are put into query text unescaped, quote and split id lists, and turn JSON
 * values into backup text. Query, QueryBatch and Describe all parse into m_parser, so an element
 * it parsed lasts only until its next parse.
 */
#include "salesforce/SfQuery.h"

#include "CxDebugUtil.h"
#include "HelperContract.h"
#include "salesforce/SfJsonRow.h"
#include "salesforce/SfRest.h"
#include "salesforce/SfUrl.h"

// Only the length and the characters are checked: 15 or 18 ASCII letters or digits, with no check
// of the 18-character form's suffix. An empty view fails the length test.
bool IsRecordId(std::string_view id) {
    if (id.size() != 15 && id.size() != 18)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

// An empty name is refused. The first character is not checked, so names such as "1a" or "__c"
// pass.
bool IsFieldName(std::string_view name) {
    if (name.empty())
        return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '_'))
            return false;
    return true;
}

// get_string is tried first so that texts come out without their JSON quotes, and null gives an
// empty string. Any other value gives its JSON text: 42 gives "42", true gives "true", and an
// object gives its serialized JSON.
std::string ValueText(simdjson::dom::element value) {
    std::string_view text;
    if (value.get_string().get(text) == simdjson::SUCCESS)
        return std::string(text);
    if (value.is_null())
        return std::string();
    return simdjson::to_string(value);
}

// {"a","b"} gives "'a','b'", and an empty list gives an empty string. Ids go in unescaped; an id
// that passes IsRecordId holds no quote.
std::string QuotedIds(const std::vector<std::string>& ids) {
    std::string list;
    for (const std::string& id : ids)
        list += (list.empty() ? "'" : ",'") + id + "'";
    return list;
}

// 5 ids with n = 2 give {a,b}, {c,d}, {e}; an empty list gives no pieces. Each piece is a copy, in
// the original order.
std::vector<std::vector<std::string>> Pieces(const std::vector<std::string>& ids, size_t n) {
    std::vector<std::vector<std::string>> pieces;
    for (size_t i = 0; i < ids.size(); i += n)
        pieces.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(i),
                            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), i + n)));
    return pieces;
}

// The SOQL is URL-encoded into the query string, and the Sforce-Query-Options header asks for
// pages of up to 2000 records. The first page is parsed into m_parser, and Pages takes it from
// there.
bool SfQuerier::Query(const std::string& soql, SfFailure& failure,
                      const std::function<void(simdjson::dom::element)>& onRecord) {
    SfHttpResponse response;
    if (!m_rest.Get(SfRest::DataPath() + "/query?q=" + UrlEncode(soql),
                    {"Sforce-Query-Options: batchSize=2000"}, response, failure))
        return false;
    simdjson::dom::element root;
    if (m_parser.parse(response.body).get(root) != simdjson::SUCCESS) {
        failure = {"Salesforce sent an unreadable answer to a query.", kExitServer};
        return false;
    }
    return Pages(root, failure, onRecord);
}

// The first page is root as given. Later pages come from nextRecordsUrl through m_rest.Get, whose
// Call checks that the address stays on the instance. Every page must have a records array and a
// done flag, and a page that is not done must name its next page. For example, 5000 records at
// 2000 a page take three pages.
bool SfQuerier::Pages(simdjson::dom::element root, SfFailure& failure,
                      const std::function<void(simdjson::dom::element)>& onRecord) {
    // Further pages need a parser of their own: root may live in m_parser.
    simdjson::dom::parser pageParser;
    std::string next;
    SfHttpResponse response;
    // The page cap makes an answer that never says done end in a failure rather than a loop
    // without end.
    for (int page = 0; page < 1000; ++page) {
        if (page > 0) {
            if (!m_rest.Get(next, {"Sforce-Query-Options: batchSize=2000"}, response, failure))
                return false;
            if (pageParser.parse(response.body).get(root) != simdjson::SUCCESS) {
                failure = {"Salesforce sent an unreadable answer to a query.", kExitServer};
                return false;
            }
        }
        simdjson::dom::array records;
        bool done = false;
        if (root["records"].get_array().get(records) != simdjson::SUCCESS ||
            root["done"].get_bool().get(done) != simdjson::SUCCESS) {
            failure = {"Salesforce sent an unreadable answer to a query.", kExitServer};
            return false;
        }
        // A page's records reach onRecord before the next page is fetched, so records already
        // handed over stay handed over even if a later page fails.
        for (simdjson::dom::element r : records)
            onRecord(r);
        if (done)
            return true;
        std::string_view url;
        if (root["nextRecordsUrl"].get_string().get(url) != simdjson::SUCCESS) {
            failure = {"Salesforce ended a query without its last page.", kExitServer};
            return false;
        }
        // The URL is copied out because the view points into the parser's buffer, which the next
        // page's parse overwrites.
        next = std::string(url);
    }
    failure = {"Salesforce kept a query going without end.", kExitServer};
    return false;
}

// Each subrequest URL is "v<version>/query?q=...", relative to /services/data, as the batch
// resource takes it. haltOnError asks Salesforce not to run the subrequests after a failed one.
// The answer must hold exactly one result per query, in order, and q carries each result's place
// in soqls to onRecord.
bool SfQuerier::QueryBatch(const std::vector<std::string>& soqls, SfFailure& failure,
                           const std::function<void(size_t, simdjson::dom::element)>& onRecord) {
    std::string body = "{\"haltOnError\":true,\"batchRequests\":[";
    for (size_t q = 0; q < soqls.size(); ++q)
        body += std::string(q ? "," : "") + "{\"method\":\"GET\",\"url\":\"v" + kSfApiVersion +
                "/query?q=" + UrlEncode(soqls[q]) + "\"}";
    body += "]}";
    SfHttpResponse response;
    if (!m_rest.Send("POST", SfRest::DataPath() + "/composite/batch", "application/json", body,
                     response, failure))
        return false;
    simdjson::dom::element root;
    simdjson::dom::array results;
    if (m_parser.parse(response.body).get(root) != simdjson::SUCCESS ||
        root["results"].get_array().get(results) != simdjson::SUCCESS ||
        results.size() != soqls.size()) {
        failure = {"Salesforce sent an unreadable answer to a batch of queries.", kExitServer};
        return false;
    }
    size_t q = 0;
    for (simdjson::dom::element r : results) {
        int64_t status = 0;
        simdjson::dom::element result;
        // Each result needs both its statusCode and its result body; a missing one makes the whole
        // answer unreadable.
        if (r["statusCode"].get_int64().get(status) != simdjson::SUCCESS ||
            r["result"].get(result) != simdjson::SUCCESS) {
            failure = {"Salesforce sent an unreadable answer to a batch of queries.", kExitServer};
            return false;
        }
        // The first query whose status is not 200 ends the batch with that query's error text.
        // Records of the earlier queries have already been handed over.
        if (status != 200) {
            failure = {"Salesforce refused a query (HTTP " + std::to_string(status) +
                           "): " + SfRestErrorText(simdjson::to_string(result)),
                       kExitServer};
            return false;
        }
        // The results live in m_parser, and Pages parses any further pages into its own
        // pageParser, so the remaining results stay readable.
        if (!Pages(result, failure, [&](simdjson::dom::element record) { onRecord(q, record); }))
            return false;
        ++q;
    }
    return true;
}

// A linear search with an exact, case-sensitive comparison; the first field of that name wins.
const SfFieldInfo* SfObjectInfo::Field(const std::string& name) const {
    for (const SfFieldInfo& f : fields)
        if (f.name == name)
            return &f;
    return nullptr;
}

// readable starts false, so every return leaves a defined answer. Only a stop or a refused sign-in
// ends the run. Any other failure to describe the child becomes why, and the call returns true
// with readable still false, so the caller can skip that relationship and go on.
bool SfQuerier::Readable(const SfChildRelationship& c, bool updateable, bool& readable,
                         std::string& why, SfFailure& failure) {
    readable = false;
    const SfObjectInfo* child = nullptr;
    SfFailure f;
    if (!Describe(c.childObject, child, f)) {
        if (f.exitCode == kExitStopped || f.exitCode == kExitLogin) {
            failure = f;
            return false;
        }
        why = f.text;
        return true;
    }
    const SfFieldInfo* field = child->Field(c.field);
    // With updateable false, the updateable flag of the field does not matter. The log below names
    // the first test that failed, in this same order.
    readable = child->queryable && field && field->filterable && (!updateable || field->updateable);
    if (!readable)
        DEBUG_LOG(LOG_NORMAL, "The relationship %s.%s is left out: %s.", c.childObject.c_str(),
                  c.field.c_str(),
                  !child->queryable              ? "its object cannot be queried"
                  : !field || !field->filterable ? "its field cannot be filtered on"
                                                 : "its field cannot be updated");
    return true;
}

// A cached description is returned without a request. Pointers into the std::map stay valid as
// more objects are added. A failed describe is not cached, so it is asked again the next time.
bool SfQuerier::Describe(const std::string& object, const SfObjectInfo*& info, SfFailure& failure) {
    auto known = m_described.find(object);
    if (known != m_described.end()) {
        info = &known->second;
        return true;
    }
    SfHttpResponse response;
    if (!m_rest.Get(SfRest::DataPath() + "/sobjects/" + object + "/describe", {}, response,
                    failure))
        return false;
    simdjson::dom::element root;
    simdjson::dom::array fields;
    if (m_parser.parse(response.body).get(root) != simdjson::SUCCESS ||
        root["fields"].get_array().get(fields) != simdjson::SUCCESS) {
        failure = {"Salesforce sent an unreadable description of the " + object + " object.",
                   kExitServer};
        return false;
    }
    SfObjectInfo made;
    made.queryable = JsonBool(root, "queryable");
    for (simdjson::dom::element f : fields) {
        const std::string_view name = JsonText(f, "name");
        // Fields whose names fail IsFieldName are dropped, so every kept name can go into SOQL as
        // it is.
        if (IsFieldName(name))
            made.fields.push_back({std::string(name), std::string(JsonText(f, "type")),
                                   JsonBool(f, "updateable"), JsonBool(f, "filterable")});
    }
    // Relationships without a name are not reachable by the user; hidden ones
    // are on their way out.
    simdjson::dom::array children;
    // A describe without a childRelationships array leaves children empty rather than failing.
    // Both the child object's and the field's names must pass IsFieldName as well.
    if (root["childRelationships"].get_array().get(children) == simdjson::SUCCESS) {
        for (simdjson::dom::element c : children) {
            const std::string_view child = JsonText(c, "childSObject");
            const std::string_view field = JsonText(c, "field");
            if (IsFieldName(child) && IsFieldName(field) &&
                !JsonText(c, "relationshipName").empty() && !JsonBool(c, "deprecatedAndHidden"))
                made.children.push_back(
                    {std::string(child), std::string(field), JsonBool(c, "cascadeDelete")});
        }
    }
    // The earlier lookup missed, so emplace always inserts here, and the pointer refers to the
    // cached copy.
    info = &m_described.emplace(object, std::move(made)).first->second;
    return true;
}
