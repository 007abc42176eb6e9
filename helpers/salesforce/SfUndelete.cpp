// Undelete through the CRM's SOAP API: the records a submit deleted or a merge
// merged come back from the org's recycle bin, 200 ids a call, with a result
// per record, and what the merges moved goes back to them. A record the
// recycle bin no longer holds (emptied, or purged) fails with the server's
// status code and message; a converted lead stays converted.
#include "CxDebugUtil.h"
#include "HelperSession.h"
#include "HelperTargets.h"
#include "KindObjects.h"
#include "MergePlan.h"
#include "SubmitReport.h"
#include "salesforce/SfBackend.h"
#include "salesforce/SfHttp.h"
#include "salesforce/SfJsonRow.h"
#include "salesforce/SfMergeUndo.h"
#include "salesforce/SfQuery.h"
#include "salesforce/SfRest.h"
#include "salesforce/SfSoap.h"
#include "salesforce/SfUrl.h"

#include <map>
#include <set>
#include <simdjson.h>
#include <string>
#include <vector>

namespace {

constexpr size_t kIdsPerCall = 200;

// The key prefix of the ids of each object a kind's records come from.
const char* KeyPrefix(const char* object) {
    static const std::map<std::string, const char*> prefixes = {
        {"Account", "001"}, {"Contact", "003"}, {"Lead", "00Q"},
        {"Event", "00U"},   {"Task", "00T"},    {"Note", "002"}};
    auto it = prefixes.find(object);
    return it == prefixes.end() ? nullptr : it->second;
}

// Which of ids are live in the org (not in the recycle bin): one query per
// object of the kind by Id. False when a query failed (live then says
// nothing).
bool FindLive(HelperSession& s, SfRest& rest, const std::vector<std::string>& ids,
              std::set<std::string>& live) {
    simdjson::dom::parser parser;
    for (const KindObject& object : KindObjects(s.req)) {
        const char* prefix = KeyPrefix(object.name);
        std::string list;
        for (const std::string& id : ids)
            if (prefix && id.compare(0, 3, prefix) == 0)
                list += (list.empty() ? "'" : ",'") + id + "'";
        if (list.empty())
            continue;
        std::string next =
            SfRest::DataPath() + "/query?q=" +
            UrlEncode(std::string("SELECT Id FROM ") + object.name + " WHERE Id IN (" + list + ")");
        for (int page = 0;; ++page) {
            SfHttpResponse response;
            SfFailure failure;
            simdjson::dom::element root;
            simdjson::dom::array records;
            bool done = false;
            if (page >= 1000 || !rest.Get(next, {}, response, failure) ||
                parser.parse(response.body).get(root) != simdjson::SUCCESS ||
                root["records"].get_array().get(records) != simdjson::SUCCESS ||
                root["done"].get_bool().get(done) != simdjson::SUCCESS)
                return false;
            for (simdjson::dom::element r : records)
                live.emplace(JsonText(r, "Id"));
            if (done)
                break;
            std::string_view url;
            if (root["nextRecordsUrl"].get_string().get(url) != simdjson::SUCCESS)
                return false;
            next = std::string(url);
        }
    }
    return true;
}

// One call for the targets at indices; false when the call failed as a whole
// (failure set; the records of the call are reported with it).
bool UndeleteChunk(HelperSession& s, SfRest& rest, const std::vector<DeleteTarget>& targets,
                   const std::vector<size_t>& chunk, SubmitReport& report,
                   std::vector<size_t>& restored, SfFailure& failure) {
    std::vector<std::string> ids;
    for (size_t i : chunk)
        ids.push_back(targets[i].id);
    if (!report.Sent(s, chunk, "sent to salesforce; no answer yet")) {
        failure = {"The results file cannot be written; nothing more is restored.", kExitResults};
        return false;
    }
    SfHttpResponse response;
    bool resent = false;
    auto envelope = [&ids](const std::string& session) {
        return SoapUndeleteEnvelope(session, ids);
    };
    if (!rest.Soap("undelete", envelope, response, failure, &resent)) {
        report.NoAnswer(s, chunk, resent, failure.text);
        return false;
    }
    std::vector<SoapUndeleteResult> results;
    if (!ParseSoapUndeleteAnswer(response.body, results) || results.size() != chunk.size()) {
        for (size_t i : chunk)
            report.Unknown(i, "salesforce's answer to the undelete was unreadable");
        report.Flush(s);
        failure = {"Salesforce answered the undelete of " + std::to_string(chunk.size()) +
                       " records with an unreadable list of results; whether they were "
                       "restored is not known (see the results file).",
                   kExitServer};
        return false;
    }
    // Results come in the order of the ids: a failed one may carry no id. One
    // that names another id than the one sent at its place makes the whole
    // answer untrustworthy.
    for (size_t k = 0; k < chunk.size(); ++k) {
        if (results[k].id.empty() || results[k].id == targets[chunk[k]].id)
            continue;
        for (size_t i : chunk)
            report.Unknown(i, "salesforce's answer named other records than the ones sent");
        report.Flush(s);
        failure = {"Salesforce answered the undelete of " + std::to_string(chunk.size()) +
                       " records with results for other records; whether they were restored is "
                       "not known (see the results file).",
                   kExitServer};
        return false;
    }
    // A record that could not be restored may be live already: restored by
    // an earlier undo that ended before it could say so, or never deleted.
    std::vector<std::string> failed;
    for (size_t k = 0; k < chunk.size(); ++k)
        if (!results[k].success)
            failed.push_back(targets[chunk[k]].id);
    std::set<std::string> live;
    if (!failed.empty() && !FindLive(s, rest, failed, live))
        live.clear();
    for (size_t k = 0; k < chunk.size(); ++k) {
        const size_t i = chunk[k];
        const SoapUndeleteResult& r = results[k];
        if (r.success) {
            report.Deleted(i);
            restored.push_back(i);
        } else if (live.count(targets[i].id)) {
            if (targets[i].deletionUnknown) {
                report.WasNotDeleted(i);
            } else {
                report.AlreadyRestored(i);
                restored.push_back(i);
            }
        } else if (resent) {
            // The first try may have restored it before its answer was lost.
            report.Unknown(i, r.statusCode + ": " + r.message);
            s.errors.Add(targets[i].id + ": " + r.statusCode + ": " + r.message +
                         " (the first try's answer was lost; it may have been restored)");
        } else {
            report.NotDeleted(i, r.statusCode, r.message);
            s.errors.Add(targets[i].id + ": " + r.statusCode + ": " + r.message);
        }
    }
    if (!report.Flush(s)) {
        failure = {"The results file cannot be written; nothing more is restored.", kExitResults};
        return false;
    }
    return true;
}

} // namespace

int RunSalesforceUndelete(HelperSession& s, SfRest& rest) {
    std::vector<DeleteTarget> targets;
    if (const int code = ReadUndeleteTargets(s, targets); code != kExitOk)
        return code;
    SubmitReport report(targets, SubmitReport::Action::Restore);
    if (!report.Begin(s))
        return kExitResults;
    std::vector<size_t> valid;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].done == TargetDone::Converted) {
            const std::string text = ConversionNotUndone(targets[i]);
            report.NotDeleted(i, "CANNOT_UNDO_CONVERSION", text);
            s.errors.Add(text);
            continue;
        }
        if (IsRecordId(targets[i].id)) {
            valid.push_back(i);
            continue;
        }
        const std::string text =
            "Record " + targets[i].id + " has no valid salesforce id and was not restored.";
        report.NotDeleted(i, "MALFORMED_ID", text);
        s.errors.Add(text);
    }
    SfFailure failure;
    bool ok = true;
    size_t done = 0;
    for (size_t at = 0; at < valid.size() && ok; at += kIdsPerCall) {
        if (s.state.StopRequested()) {
            failure = {"Stopped on request; " + std::to_string(report.DeletedCount()) +
                           " records were restored before the stop.",
                       kExitStopped};
            ok = false;
            break;
        }
        const std::vector<size_t> chunk(
            valid.begin() + static_cast<std::ptrdiff_t>(at),
            valid.begin() + static_cast<std::ptrdiff_t>(std::min(valid.size(), at + kIdsPerCall)));
        std::vector<size_t> restored;
        ok = UndeleteChunk(s, rest, targets, chunk, report, restored, failure);
        // Salesforce's undelete leaves what a merge moved on the record kept.
        ok = ok && TakeBackMerges(s, rest, targets, restored, report, failure);
        done += chunk.size();
        s.progress.Set("Restoring " + std::string(s.req.KindWord()) + " in salesforce: " +
                       WithThousands(done) + " of " + WithThousands(valid.size()));
    }
    return report.End(s, ok ? kExitOk : failure.exitCode, failure.text);
}
