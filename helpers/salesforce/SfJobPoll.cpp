/*
 * Alternates pauses and questions until finished holds, checking finished before any pause, and
 * sleeps each pause in 50 ms steps so that stop is seen quickly.
 */
#include "salesforce/SfJobPoll.h"

#include <algorithm>
#include <chrono>
#include <thread>

bool IsFinalJobState(const std::string& state) {
    return state == "JobComplete" || state == "Failed" || state == "Aborted";
}

bool PollJob(const SfPollPace& pace, const std::function<bool()>& finished,
             const std::function<bool()>& ask, const std::function<bool()>& stop, bool& stopped) {
    stopped = false;
    int waitMs = pace.firstMs;
    while (!finished()) {
        for (int waited = 0; waited < waitMs; waited += 50) {
            if (stop()) {
                stopped = true;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // E.g. firstMs 1000, growthPercent 150 and longestMs 5000 give pauses of 1000, 1500, 2250,
        // 3375, then 5000 ms.
        waitMs = std::min(waitMs * pace.growthPercent / 100, pace.longestMs);
        if (!ask())
            return false;
    }
    return true;
}
