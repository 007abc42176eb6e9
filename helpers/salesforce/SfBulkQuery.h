// A Bulk API 2.0 query job: the query handed to salesforce, which gathers the
// records on its own workers; the job polled until it is done; its results
// read back as CSV a result set at a time, so that the helper holds one set
// and never the whole org.
#pragma once

#include "salesforce/SfSignIn.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class SfRest;

class SfBulkQueryJob {
public:
    explicit SfBulkQueryJob(SfRest& rest) : m_rest(rest) {}

    // Creates the job of soql; queryAll also returns archived and deleted
    // records. False with failure set.
    bool Create(const std::string& soql, bool queryAll, SfFailure& failure);
    // Asks for the job's state with back-off until it is JobComplete, Failed
    // or Aborted; stop is asked while waiting: then stopped is set and true
    // returned. False with failure set when salesforce could not be asked.
    bool Wait(const std::function<bool()>& stop, bool& stopped, SfFailure& failure);
    // Aborts a job that has not finished. False with failure set.
    bool Abort(SfFailure& failure);

    // Every result set in turn, at most maxRecords records each: onHeader is
    // told the columns once, onRecord each record's fields (it may take them).
    // A set that holds fewer records than salesforce says it sent, or ends
    // inside a record, and results that hold fewer records than the job
    // processed, are unreadable: false with failure set. When onHeader or
    // onRecord returns false the reading ends: false with failure untouched.
    bool Results(size_t maxRecords,
                 const std::function<bool(const std::vector<std::string>&)>& onHeader,
                 const std::function<bool(std::vector<std::string>&)>& onRecord,
                 SfFailure& failure);

    const std::string& Id() const { return m_id; }
    const std::string& State() const { return m_state; }
    // The reason salesforce gives for a Failed job.
    const std::string& ErrorMessage() const { return m_error; }
    bool Finished() const;

private:
    bool ReadInfo(const std::string& body);

    SfRest& m_rest;
    std::string m_id;
    std::string m_state;
    std::string m_error;
    int64_t m_processed = -1; // numberRecordsProcessed once known
};
