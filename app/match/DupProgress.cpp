/*
 * Keeps one progress hook behind a mutex; DupProgress copies it under the lock and calls the copy
 * outside it, so the hook never runs locked.
 */
#include "match/DupProgress.h"

#include <mutex>
#include <utility>

namespace {

std::mutex g_progressMutex;
std::function<void(int)> g_progress;

} // namespace

void SetDupProgress(std::function<void(int percent)> progress) {
    std::lock_guard<std::mutex> lock(g_progressMutex);
    g_progress = std::move(progress);
}

void DupProgress(int percent) {
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> lock(g_progressMutex);
        hook = g_progress;
    }
    if (hook)
        hook(percent);
}
