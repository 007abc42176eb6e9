/*
 * Runs a Bulk API 2.0 query job through the REST client: Create posts the SOQL, Wait polls the
 * job's info until its state is final, and Results pages through its CSV result sets by locator.
 * ReadInfo parses every job-info answer for Create and Wait. The first answer fixes m_id and later
 * ones must carry the same id, while state, errorMessage and numberRecordsProcessed are refreshed
 * from each. Results checks its count of records against the processed count the last info gave,
 * when it gave one.
 */
#include "salesforce/SfBulkQuery.h"

#include "CxCsv.h"
#include "HelperContract.h"
#include "JsonText.h"
#include "salesforce/SfJobPoll.h"
#include "salesforce/SfJsonRow.h"
#include "salesforce/SfQuery.h"
#include "salesforce/SfRest.h"
#include "salesforce/SfUrl.h"

#include <algorithm>
#include <cstdlib>
#include <simdjson.h>

namespace {

// The job runs as long as salesforce needs for the records: ask soon for a
// small one, then less and less often.
constexpr SfPollPace kPollPace = {250, 5000, 150};

std::string JobsPath() {
    return SfRest::DataPath() + "/jobs/query";
}

SfFailure Unreadable(const std::string& what) {
    return {"Salesforce answered " + what + " of a query job with an unreadable answer.",
            kExitServer};
}

// A whole non-negative count, or -1.
int64_t Count(const std::string& text) {
    // More than 18 digits is refused so that atoll cannot overflow, since 999999999999999999 is
    // below 2^63. A sign, a space or an empty text gives -1; "0042" gives 42.
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::atoll(text.c_str());
}

} // namespace

bool SfBulkQueryJob::ReadInfo(const std::string& body) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(body).get(root) != simdjson::SUCCESS)
        return false;
    const std::string id(JsonText(root, "id"));
    m_state = std::string(JsonText(root, "state"));
    m_error = std::string(JsonText(root, "errorMessage"));
    int64_t processed = -1;
    // A missing or non-integer count leaves m_processed as it was, so an earlier answer's count
    // stays.
    if (root["numberRecordsProcessed"].get_int64().get(processed) == simdjson::SUCCESS)
        m_processed = processed;
    // Only the first readable answer, from Create, sets the id; from then on an answer about
    // another job is unreadable.
    if (m_id.empty())
        m_id = id;
    return !m_state.empty() && id == m_id && IsRecordId(m_id);
}

bool SfBulkQueryJob::Create(const std::string& soql, bool queryAll, SfFailure& failure) {
    SfHttpResponse response;
    std::string query;
    // The body puts query right after "query": with no quotes of its own, so it has to hold the
    // SOQL as a whole JSON string.
    AppendJsonText(query, soql.data(), soql.size());
    // CSV with commas and LF line ends is what Results reads back with NextCsvLine.
    const std::string body = std::string("{\"operation\":\"") + (queryAll ? "queryAll" : "query") +
                             "\",\"query\":" + query +
                             ",\"contentType\":\"CSV\",\"columnDelimiter\":\"COMMA\","
                             "\"lineEnding\":\"LF\"}";
    if (!m_rest.Send("POST", JobsPath(), "application/json", body, response, failure))
        return false;
    if (!ReadInfo(response.body)) {
        failure = Unreadable("the creation");
        return false;
    }
    return true;
}

bool SfBulkQueryJob::Finished() const {
    return IsFinalJobState(m_state);
}

bool SfBulkQueryJob::Wait(const std::function<bool()>& stop, bool& stopped, SfFailure& failure) {
    // ask reloads the job's info into the members, so Finished, the test handed to PollJob, sees
    // the newest state.
    const auto ask = [&] {
        SfHttpResponse response;
        if (!m_rest.Get(JobsPath() + "/" + m_id, {}, response, failure))
            return false;
        if (!ReadInfo(response.body)) {
            failure = Unreadable("a question about the state");
            return false;
        }
        return true;
    };
    return PollJob(
        kPollPace, [this] { return Finished(); }, ask, stop, stopped);
}

bool SfBulkQueryJob::Abort(SfFailure& failure) {
    // The answer's body is not read: m_state keeps what the last Wait saw.
    SfHttpResponse response;
    return m_rest.Send("PATCH", JobsPath() + "/" + m_id, "application/json",
                       "{\"state\":\"Aborted\"}", response, failure);
}

bool SfBulkQueryJob::Results(size_t maxRecords,
                             const std::function<bool(const std::vector<std::string>&)>& onHeader,
                             const std::function<bool(std::vector<std::string>&)>& onRecord,
                             SfFailure& failure) {
    const SfFailure cut = {"Salesforce sent the results of a query job cut short.", kExitServer};
    std::vector<std::string> header;
    std::vector<std::string> fields;
    std::string locator;
    int64_t total = 0;
    for (;;) {
        // The first request has no locator; each later one passes the locator of the set before,
        // URL-encoded.
        std::string path =
            JobsPath() + "/" + m_id + "/results?maxRecords=" + std::to_string(maxRecords);
        if (!locator.empty())
            path += "&locator=" + UrlEncode(locator);
        SfHttpResponse response;
        if (!m_rest.Get(path, {"Accept: text/csv"}, response, failure))
            return false;
        const int64_t announced = Count(response.numberOfRecords);
        size_t pos = 0;
        // Every set starts with the header line, which must equal the first set's; a missing or
        // non-numeric Sforce-NumberOfRecords also makes the set unreadable.
        if (!NextCsvLine(response.body, pos, fields) || fields.empty() || announced < 0 ||
            (!header.empty() && fields != header)) {
            failure = Unreadable("a result set");
            return false;
        }
        if (header.empty()) {
            header = fields;
            if (!onHeader(header))
                return false;
        }
        int64_t records = 0;
        while (pos < response.body.size()) {
            if (!NextCsvLine(response.body, pos, fields) || fields.size() != header.size()) {
                failure = cut;
                return false;
            }
            ++records;
            if (!onRecord(fields))
                return false;
        }
        total += records;
        // For instance, a set announced as 1000 records that held 998 whole lines is cut short.
        if (records != announced) {
            failure = cut;
            return false;
        }
        locator = response.locator;
        // The last set carries the locator "null"; an empty locator, or an empty set that is not
        // the last, is refused so the loop cannot go on without progress.
        if (locator.empty() || (records == 0 && locator != "null")) {
            failure = Unreadable("a result set");
            return false;
        }
        if (locator == "null")
            break;
    }
    // With sets of 1000, 1000 and 500 records, total is 2500 and must equal numberRecordsProcessed
    // when the info had one.
    if (m_processed >= 0 && total != m_processed) {
        failure = cut;
        return false;
    }
    return true;
}
