/*
 * Drives one bulk delete job on the ingest API. Create posts the job and records its id and state.
 * Submit uploads the CSV and moves the job to UploadComplete, Wait polls until the state is final,
 * and Results downloads one result list. m_id, m_state and m_error are shared: each job-info
 * answer overwrites the state and the error, and Finished looks only at the last stored state.
 * Every call after Create uses m_id in its path.
 */
#include "salesforce/SfBulkJob.h"

#include "HelperTargets.h"

#include "HelperContract.h"
#include "salesforce/SfJobPoll.h"
#include "salesforce/SfJsonRow.h"
#include "salesforce/SfQuery.h"
#include "salesforce/SfRest.h"

#include <algorithm>
#include <simdjson.h>

namespace {

constexpr SfPollPace kPollPace = {200, 10000, 200};

std::string JobsPath() {
    return SfRest::DataPath() + "/jobs/ingest";
}

// The job's id and state of a job info answer, and why it failed when it
// says; false when it holds no id or state.
bool ReadInfo(const std::string& body, std::string& id, std::string& state, std::string& error) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(body).get(root) != simdjson::SUCCESS)
        return false;
    id = std::string(JsonText(root, "id"));
    state = std::string(JsonText(root, "state"));
    error = std::string(JsonText(root, "errorMessage"));
    return !id.empty() && !state.empty();
}

SfFailure Unreadable(const std::string& what) {
    return {"Salesforce answered " + what + " of a deletion job with an unreadable answer.",
            kExitServer};
}

} // namespace

bool SfBulkDeleteJob::Create(const std::string& object, SfFailure& failure) {
    SfHttpResponse response;
    const std::string body = "{\"object\":\"" + object +
                             "\",\"operation\":\"delete\",\"contentType\":\"CSV\","
                             "\"lineEnding\":\"LF\"}";
    if (!m_rest.Send("POST", JobsPath(), "application/json", body, response, failure))
        return false;
    // The id is checked before use because every later call puts it into a URL path.
    if (!ReadInfo(response.body, m_id, m_state, m_error) || !IsRecordId(m_id)) {
        failure = Unreadable("the creation");
        return false;
    }
    return true;
}

bool SfBulkDeleteJob::Submit(const std::string& csv, SfFailure& failure) {
    SfHttpResponse response;
    if (!m_rest.Send("PUT", JobsPath() + "/" + m_id + "/batches", "text/csv", csv, response,
                     failure))
        return false;
    return SetState("UploadComplete", failure);
}

bool SfBulkDeleteJob::Wait(const std::function<bool()>& stop, bool& stopped, SfFailure& failure) {
    // Finished reads the state stored by the latest AskState; a failed AskState leaves its reason
    // in failure.
    return PollJob(
        kPollPace, [this] { return Finished(); }, [&] { return AskState(failure); }, stop, stopped);
}

bool SfBulkDeleteJob::Abort(SfFailure& failure) {
    if (SetState("Aborted", failure))
        return true;
    // A job that finished meanwhile cannot be aborted: its results stand.
    SfFailure again;
    // If the abort fails, the result is true only when a fresh state says the job is already
    // final. The first failure stays in failure.
    return AskState(again) && Finished();
}

bool SfBulkDeleteJob::Finished() const {
    return IsFinalJobState(m_state);
}

bool SfBulkDeleteJob::Results(const char* kind,
                              const std::function<void(const std::vector<std::string>&)>& onRow,
                              SfFailure& failure) {
    SfHttpResponse response;
    if (!m_rest.Get(JobsPath() + "/" + m_id + "/" + kind, {"Accept: text/csv"}, response, failure))
        return false;
    // A list that cannot be read whole tells nothing: none of its rows count.
    if (!ForEachCsvRow(response.body, [](const std::vector<std::string>&) {})) {
        failure = Unreadable(std::string("the result list ") + kind);
        return false;
    }
    ForEachCsvRow(response.body, onRow);
    return true;
}

bool SfBulkDeleteJob::SetState(const char* state, SfFailure& failure) {
    SfHttpResponse response;
    bool resent = false;
    const std::string body = std::string("{\"state\":\"") + state + "\"}";
    if (!m_rest.Send("PATCH", JobsPath() + "/" + m_id, "application/json", body, response, failure,
                     &resent)) {
        // A change whose answer was lost may have happened: the job says.
        if (!resent)
            return false;
        SfFailure again;
        // After a resent request whose answer was lost, the job's current state decides. If it is
        // still Open and a state other than Open was asked for, the change did not happen. For
        // example, asking for UploadComplete and reading back InProgress counts as done.
        if (!AskState(again) || (m_state == "Open" && std::string(state) != "Open"))
            return false;
        return true;
    }
    std::string id;
    // Only the state and the error are taken from the answer; the id is discarded.
    if (!ReadInfo(response.body, id, m_state, m_error)) {
        failure = Unreadable("a change");
        return false;
    }
    return true;
}

bool SfBulkDeleteJob::AskState(SfFailure& failure) {
    SfHttpResponse response;
    if (!m_rest.Get(JobsPath() + "/" + m_id, {}, response, failure))
        return false;
    std::string id;
    if (!ReadInfo(response.body, id, m_state, m_error)) {
        failure = Unreadable("a question about the state");
        return false;
    }
    return true;
}
