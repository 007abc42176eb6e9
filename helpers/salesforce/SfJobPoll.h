// Waiting for a Bulk API 2.0 job that salesforce runs in its own time.
#pragma once

#include <functional>
#include <string>

// A job in one of the states salesforce leaves as they are: JobComplete,
// Failed or Aborted.
bool IsFinalJobState(const std::string& state);

// The back-off of the questions about a job's state: the first pause, the
// longest, and by how much each pause grows (percent of the one before).
struct SfPollPace {
    int firstMs;
    int longestMs;
    int growthPercent;
};

// Asks (ask) for the job's state, pausing by pace between the questions, until
// finished says so. stop is asked every 50 ms of a pause: then stopped is set
// and true returned. False when a question failed (ask returned false).
bool PollJob(const SfPollPace& pace, const std::function<bool()>& finished,
             const std::function<bool()>& ask, const std::function<bool()>& stop, bool& stopped);
