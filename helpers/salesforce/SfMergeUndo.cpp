/*
 * Undoes, on Salesforce through its REST API, what merges did for duplicates that have since been
 * restored: related records moved to the kept record and fields filled on it. TakeBackMerges
 * builds an SfUnmerger, whose Run picks the restored targets that were merged into a record id,
 * plans changes in two query passes, sends them, then writes per-target details to the report.
 * PlanMovesBack and PlanEmptying queue a change only when the record still looks as the merge left
 * it, and name every other case in the session errors. Both passes add to one shared list of
 * updates, one entry per record, which SendUpdates sends as composite PATCH requests whose results
 * fill the per-target lists given to the report.
 */
#include "salesforce/SfMergeUndo.h"

#include "CxDebugUtil.h"
#include "HelperSession.h"
#include "MergePlan.h"
#include "SubmitReport.h"
#include "salesforce/SfJsonRow.h"
#include "salesforce/SfQuery.h"
#include "salesforce/SfRest.h"

#include <map>
#include <set>
#include <simdjson.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// At most 200 ids go into one IN clause; PlanEmptying takes half as many targets a query since
// each brings two ids.
constexpr size_t kIdsPerQuery = 200;
// At most 200 records per composite request: 450 queued updates go out as 200, 200 and 50.
constexpr size_t kRecordsPerUpdate = 200;

// One field of one record to set: an id to point at, or empty for null.
struct Change {
    std::string field;
    std::string value;
    // Index into the targets; SendUpdates files the change's outcome under it.
    size_t target;        // the duplicate it puts back
    // Set only for a move back, and read by SendUpdates only when emptied is false.
    RelatedRecord moved;  // a related record moved back, or
    // True for an emptying change, whose empty value is sent as null.
    bool emptied = false; // a field of the record kept emptied
};

// The changes of a record, in one entry of a composite update.
struct Update {
    std::string object;
    std::string id;
    // Changes to the same record from both passes land here, so each record appears once among the
    // updates.
    std::vector<Change> changes;
};

// The planned updates and their results accumulate in members, so one instance serves one Run, as
// TakeBackMerges uses it.
class SfUnmerger {
public:
    SfUnmerger(HelperSession& s, SfRest& rest, const std::vector<DeleteTarget>& targets,
               SubmitReport& report)
        : m_s(s), m_rest(rest), m_q(rest), m_targets(targets), m_report(report) {}

    // Returns false with failure set when a query, a request or the report write fails or a stop
    // is requested; with no merged entry whose keptId is a record id it returns true and sends
    // nothing.
    bool Run(const std::vector<size_t>& restored, SfFailure& failure) {
        std::vector<size_t> merged;
        for (size_t i : restored)
            if (m_targets[i].done == TargetDone::Merged && IsRecordId(m_targets[i].keptId))
                merged.push_back(i);
        if (merged.empty())
            return true;
        m_s.progress.Set("Putting back what " + WithThousands(merged.size()) + " merges moved");
        // Short-circuit order: emptying is planned only after moves back, and nothing is sent if
        // either query pass fails.
        if (!PlanMovesBack(merged, failure) || !PlanEmptying(merged, failure) ||
            !SendUpdates(failure))
            return false;
        // Each merged target gets a detail line; operator[] gives empty lists where nothing was
        // put back.
        for (size_t i : merged)
            m_report.Detail(i, m_emptied[i], m_movedBack[i]);
        if (!m_report.Flush(m_s)) {
            failure = {"The results file cannot be written; nothing more is restored.",
                       kExitResults};
            return false;
        }
        return true;
    }

private:
    // Returns the one update entry for a record, appending it on first use and finding it
    // afterwards through the Object:Id index; the reference is valid only until the next append to
    // m_updates.
    Update& UpdateOf(const std::string& object, const std::string& id) {
        auto [it, added] = m_updateAt.emplace(object + ":" + id, m_updates.size());
        if (added)
            m_updates.push_back({object, id, {}});
        return m_updates[it->second];
    }

    // The related records that still point at the record kept go back to
    // their duplicate; the others are named.
    bool PlanMovesBack(const std::vector<size_t>& merged, SfFailure& failure) {
        // Grouping by object and field lets each query fetch only the one column to check; related
        // records failing the name or id checks are skipped without a message.
        std::map<std::pair<std::string, std::string>, std::vector<std::pair<size_t, RelatedRecord>>>
            byField;
        for (size_t i : merged)
            for (const RelatedRecord& r : m_targets[i].related)
                if (IsFieldName(r.object) && IsFieldName(r.field) && IsRecordId(r.id))
                    byField[{r.object, r.field}].push_back({i, r});
        for (const auto& [key, moves] : byField) {
            const auto& [object, field] = key;
            // With 450 moves for one object and field, the chunks cover 0-199, 200-399 and
            // 400-449.
            for (size_t at = 0; at < moves.size(); at += kIdsPerQuery) {
                const size_t end = std::min(moves.size(), at + kIdsPerQuery);
                std::vector<std::string> ids;
                for (size_t k = at; k < end; ++k)
                    ids.push_back(moves[k].second.id);
                std::map<std::string, std::string> pointsAt;
                // Captured under a name of its own: clang before 16 cannot
                // capture a structured binding.
                const std::string& column = field;
                if (!m_q.Query("SELECT Id, " + column + " FROM " + object + " WHERE Id IN (" +
                                   QuotedIds(ids) + ")",
                               failure, [&](simdjson::dom::element r) {
                                   pointsAt[std::string(JsonText(r, "Id"))] =
                                       std::string(JsonText(r, column.c_str()));
                               }))
                    return false;
                for (size_t k = at; k < end; ++k) {
                    const auto& [i, r] = moves[k];
                    const DeleteTarget& t = m_targets[i];
                    // Three outcomes: absent from the answer, pointing elsewhere or empty, or
                    // still at the kept record, the only case that queues setting the field to the
                    // duplicate's id.
                    auto it = pointsAt.find(r.id);
                    if (it == pointsAt.end())
                        m_s.errors.Add(object + " " + r.id + ", which the merge of " + t.id +
                                       " moved, is no longer in salesforce (or no longer visible "
                                       "to you) and was not moved back.");
                    else if (it->second != t.keptId)
                        m_s.errors.Add(
                            object + " " + r.id + " no longer points at the record kept " +
                            t.keptId + " (its " + field + " is " +
                            (it->second.empty() ? "empty" : it->second) +
                            " now) and was left where it is, not moved back to " + t.id + ".");
                    else
                        UpdateOf(object, r.id).changes.push_back({field, t.id, i, r, false});
                }
            }
        }
        return true;
    }

    // The fields the merge filled in the record kept that still hold the
    // value of their restored duplicate are emptied; the others are named.
    bool PlanEmptying(const std::vector<size_t>& merged, SfFailure& failure) {
        // Targets are grouped by the object of the duplicate's id, and that object is used both
        // for the query and for the update of the kept record.
        std::map<std::string, std::vector<size_t>> byObject;
        for (size_t i : merged)
            if (!m_targets[i].filled.empty() && ObjectOfId(m_targets[i].id) &&
                ObjectOfId(m_targets[i].keptId))
                byObject[ObjectOfId(m_targets[i].id)].push_back(i);
        for (const auto& [object, list] : byObject) {
            // Half of kIdsPerQuery targets a chunk because each adds its own id and its kept id,
            // at most 200 ids.
            for (size_t at = 0; at < list.size(); at += kIdsPerQuery / 2) {
                const size_t end = std::min(list.size(), at + kIdsPerQuery / 2);
                std::vector<std::string> ids;
                std::set<std::string> fields;
                for (size_t k = at; k < end; ++k) {
                    ids.push_back(m_targets[list[k]].id);
                    ids.push_back(m_targets[list[k]].keptId);
                    for (const std::string& f : m_targets[list[k]].filled)
                        if (IsFieldName(f))
                            fields.insert(f);
                }
                // A chunk whose filled names all fail IsFieldName has nothing to select and sends
                // no query.
                if (fields.empty())
                    continue;
                std::string select = "Id";
                for (const std::string& f : fields)
                    select += ", " + f;
                std::map<std::string, std::map<std::string, std::string>> values;
                if (!m_q.Query("SELECT " + select + " FROM " + object + " WHERE Id IN (" +
                                   QuotedIds(ids) + ")",
                               failure, [&](simdjson::dom::element r) {
                                   // Fields missing from a row stay out of it; reading them later
                                   // through operator[] gives an empty string.
                                   auto& row = values[std::string(JsonText(r, "Id"))];
                                   for (const std::string& f : fields) {
                                       simdjson::dom::element v;
                                       if (r[f].get(v) == simdjson::SUCCESS)
                                           row[f] = ValueText(v);
                                   }
                               }))
                    return false;
                for (size_t k = at; k < end; ++k) {
                    const size_t i = list[k];
                    const DeleteTarget& t = m_targets[i];
                    auto kept = values.find(t.keptId);
                    auto dup = values.find(t.id);
                    for (const std::string& f : t.filled) {
                        if (!IsFieldName(f))
                            continue;
                        if (kept == values.end()) {
                            m_s.errors.Add("The record kept " + t.keptId +
                                           " is no longer in salesforce (or no longer visible to "
                                           "you); its field " +
                                           f + " filled from " + t.id + " was not emptied.");
                            continue;
                        }
                        const std::string now = kept->second[f];
                        // A field is emptied only when the kept record's value is non-empty and
                        // equals the duplicate's current value; a missing duplicate row also
                        // leaves it alone, with the same message.
                        if (dup == values.end() || now.empty() || now != dup->second[f]) {
                            m_s.errors.Add("Field " + f + " of the record kept " + t.keptId +
                                           " was changed after it was filled from " + t.id +
                                           " and keeps its value.");
                            continue;
                        }
                        // The empty value is written as null in the request body.
                        UpdateOf(object, t.keptId).changes.push_back({f, "", i, {}, true});
                    }
                }
            }
        }
        return true;
    }

    // The composite updates, 200 records a request, results by position.
    bool SendUpdates(SfFailure& failure) {
        for (size_t at = 0; at < m_updates.size(); at += kRecordsPerUpdate) {
            // Checked before each batch, so batches already sent stay applied, but Run returns
            // before their results reach the report.
            if (m_s.state.StopRequested()) {
                failure = {"Stopped on request; the related records and fields of the merges "
                           "restored so far were not all put back.",
                           kExitStopped};
                return false;
            }
            const size_t end = std::min(m_updates.size(), at + kRecordsPerUpdate);
            // Ids, object and field names only: nothing in it needs escaping.
            std::string json = "{\"allOrNone\":false,\"records\":[";
            for (size_t k = at; k < end; ++k) {
                const Update& u = m_updates[k];
                json += std::string(k == at ? "" : ",") + "{\"attributes\":{\"type\":\"" +
                        u.object + "\"},\"id\":\"" + u.id + "\"";
                for (const Change& c : u.changes)
                    json += ",\"" + c.field +
                            "\":" + (c.value.empty() ? "null" : "\"" + c.value + "\"");
                json += "}";
            }
            json += "]}";
            SfHttpResponse response;
            if (!m_rest.Patch(SfRest::DataPath() + "/composite/sobjects", json, response, failure))
                return false;
            simdjson::dom::element root;
            simdjson::dom::array results;
            // Results are matched by position, so a count different from the batch size cannot be
            // matched and ends the run.
            if (m_parser.parse(response.body).get(root) != simdjson::SUCCESS ||
                root.get_array().get(results) != simdjson::SUCCESS || results.size() != end - at) {
                failure = {"Salesforce answered the update of " + std::to_string(end - at) +
                               " records with an unreadable list of results; whether the "
                               "related records and fields were put back is not known.",
                           kExitServer};
                return false;
            }
            size_t k = at;
            // k walks m_updates in step with the results, so result n belongs to update at+n.
            for (simdjson::dom::element r : results) {
                const Update& u = m_updates[k++];
                // On success each change is credited to its own target, so one record can feed the
                // lists of several merges.
                if (JsonBool(r, "success")) {
                    for (const Change& c : u.changes) {
                        if (c.emptied)
                            m_emptied[c.target].push_back(c.field);
                        else
                            m_movedBack[c.target].push_back(c.moved);
                    }
                    continue;
                }
                std::string_view code, message;
                simdjson::dom::array errors;
                // Only the first error is named; with no errors array the code and message stay
                // empty.
                if (r["errors"].get_array().get(errors) == simdjson::SUCCESS && errors.size() > 0) {
                    code = JsonText(errors.at(0).value_unsafe(), "statusCode");
                    message = JsonText(errors.at(0).value_unsafe(), "message");
                }
                m_s.errors.Add(u.id + ": " + std::string(code) + ": " + std::string(message) +
                               " (not put back as the merge found it)");
            }
        }
        return true;
    }

    HelperSession& m_s;
    SfRest& m_rest;
    SfQuerier m_q;
    const std::vector<DeleteTarget>& m_targets;
    SubmitReport& m_report;
    simdjson::dom::parser m_parser;
    std::vector<Update> m_updates;
    std::map<std::string, size_t> m_updateAt; // "Object:Id" -> its update
    // Target index to the fields emptied on its kept record, filled only from successful updates.
    std::map<size_t, std::vector<std::string>> m_emptied;
    // Target index to the related records moved back to its duplicate, filled only from successful
    // updates.
    std::map<size_t, std::vector<RelatedRecord>> m_movedBack;
};

} // namespace

// A new SfUnmerger each call, so no planned updates carry over between calls.
bool TakeBackMerges(HelperSession& s, SfRest& rest, const std::vector<DeleteTarget>& targets,
                    const std::vector<size_t>& restored, SubmitReport& report, SfFailure& failure) {
    return SfUnmerger(s, rest, targets, report).Run(restored, failure);
}
