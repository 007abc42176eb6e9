// A Bulk API 2.0 delete job: its ids uploaded as CSV, the job closed, polled
// until salesforce finishes it, and its results read back as rows. Never a
// hard delete: the records go to the recycle bin as with the composite delete.
#pragma once

#include "salesforce/SfSignIn.h"

#include <functional>
#include <string>
#include <vector>

class SfRest;

class SfBulkDeleteJob {
public:
    explicit SfBulkDeleteJob(SfRest& rest) : m_rest(rest) {}

    // Creates the job for records of object; false with failure set.
    bool Create(const std::string& object, SfFailure& failure);
    // Uploads csv (one column "Id", its header first, lines ending in LF) and
    // closes the job: salesforce starts on it. False with failure set.
    bool Submit(const std::string& csv, SfFailure& failure);
    // Asks for the job's state with back-off until it is JobComplete, Failed
    // or Aborted; stop is asked while waiting: then stopped is set and true
    // returned. False with failure set when salesforce could not be asked.
    bool Wait(const std::function<bool()>& stop, bool& stopped, SfFailure& failure);
    // Aborts the job (what it has not reached stays); true too when it had
    // finished already. False with failure set.
    bool Abort(SfFailure& failure);
    // The rows of successfulResults, failedResults or unprocessedrecords,
    // header first, handed to onRow one at a time once the whole list proved
    // readable; false with failure set.
    bool Results(const char* kind,
                 const std::function<void(const std::vector<std::string>&)>& onRow,
                 SfFailure& failure);

    const std::string& Id() const { return m_id; }
    const std::string& State() const { return m_state; }
    // Why salesforce says the job failed (its errorMessage), or empty.
    const std::string& ErrorMessage() const { return m_error; }
    // JobComplete, Failed or Aborted.
    bool Finished() const;

private:
    bool SetState(const char* state, SfFailure& failure);
    bool AskState(SfFailure& failure);

    SfRest& m_rest;
    std::string m_id;
    std::string m_state;
    std::string m_error;
};
