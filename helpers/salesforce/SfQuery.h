// What the runs that change records read through the REST API besides the
// load: query pages record by record, an object's description (its fields and
// the records that point at it), and the ids and values as the queries and the
// backup take them.
#pragma once

#include "salesforce/SfSignIn.h"

#include <functional>
#include <map>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <vector>

class SfRest;

struct SfFieldInfo {
    std::string name;
    std::string type; // "string", "reference", "boolean", ...
    bool updateable = false;
    bool filterable = false; // may stand in a WHERE clause
};

// A relationship of the describe's childRelationships: the child object and
// its field that points at the described object, and whether deleting the
// parent deletes the child.
struct SfChildRelationship {
    std::string childObject;
    std::string field;
    bool cascadeDelete = false;
};

struct SfObjectInfo {
    bool queryable = false;
    std::vector<SfFieldInfo> fields;           // in the describe's order
    std::vector<SfChildRelationship> children; // usable ones only

    // The field of that name, or null.
    const SfFieldInfo* Field(const std::string& name) const;
};

class SfQuerier {
public:
    explicit SfQuerier(SfRest& rest) : m_rest(rest) {}

    // Every page of a SOQL query, record by record; false with failure set.
    bool Query(const std::string& soql, SfFailure& failure,
               const std::function<void(simdjson::dom::element)>& onRecord);
    // Several queries in one request (the Composite Batch resource, at most
    // kQueriesPerBatch), each one's records handed to onRecord with its place
    // in soqls; a query whose answer has more pages goes on page by page.
    // False with failure set when the request or any of its queries failed.
    bool QueryBatch(const std::vector<std::string>& soqls, SfFailure& failure,
                    const std::function<void(size_t, simdjson::dom::element)>& onRecord);
    static constexpr size_t kQueriesPerBatch = 25;
    // The description of an object, asked once a run; false with failure set.
    bool Describe(const std::string& object, const SfObjectInfo*& info, SfFailure& failure);
    // Whether the records of a child relationship can be read by the field
    // that points at the parent: the child object described (once a run),
    // queryable, its field filterable (and updateable, when asked). Views such
    // as the activity histories are not: left out with a log line. A child
    // that cannot be described is not readable either, with why. False with
    // failure set only when the run must end (a stop, a sign-in refused).
    bool Readable(const SfChildRelationship& c, bool updateable, bool& readable, std::string& why,
                  SfFailure& failure);

private:
    // The records of a query's answer page root, then of its further pages.
    bool Pages(simdjson::dom::element root, SfFailure& failure,
               const std::function<void(simdjson::dom::element)>& onRecord);

    SfRest& m_rest;
    simdjson::dom::parser m_parser;
    std::map<std::string, SfObjectInfo> m_described;
};

// Ids go into queries and URLs as they are: only 15 or 18 letters and digits.
bool IsRecordId(std::string_view id);
// Field and object names go into queries as they are: letters, digits, '_'.
bool IsFieldName(std::string_view name);
// A JSON value as the backup keeps it: texts as they are, null empty, anything
// else (numbers, flags, compound fields) as its JSON text.
std::string ValueText(simdjson::dom::element value);
// "'a','b'" for a query's IN (...).
std::string QuotedIds(const std::vector<std::string>& ids);
// ids in pieces of at most n.
std::vector<std::vector<std::string>> Pieces(const std::vector<std::string>& ids, size_t n);
