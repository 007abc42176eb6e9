// How far a matching run is, for the wait window.
#pragma once

#include <functional>

// Called now and then during a run (either way of matching) with the share
// done, 0 to 100, from the thread that runs it; empty for none.
void SetDupProgress(std::function<void(int percent)> progress);

// Tells the hook set by SetDupProgress, if any.
void DupProgress(int percent);
