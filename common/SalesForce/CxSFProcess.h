// The process calls of the helper runner: start a program as a child process in
// a given working folder, wait for it with a time-out, and reap it later without
// blocking the caller. Only the child's own pid is ever waited for, so other
// children of the program are left to their owners.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Starts the program at path with argv (no shell, the caller's environment),
// working folder workDir, standard input from /dev/null, standard error to
// errFd when it is given, descriptors above 2 closed. 0 with the child's pid in
// *pid, or the error number.
int SpawnHelperProcess(const std::string& path, const std::vector<std::string>& argv,
                       const char* workDir, pid_t* pid, int errFd = -1);

// What a helper writes on its standard error, through a pipe that never blocks
// it (a full pipe drops the rest): the last line it wrote is its last error,
// the one way it can still tell why when the disk is full.
class HelperErrorPipe {
public:
    HelperErrorPipe();
    ~HelperErrorPipe();
    HelperErrorPipe(const HelperErrorPipe&) = delete;
    HelperErrorPipe& operator=(const HelperErrorPipe&) = delete;

    // The end the helper writes to, for SpawnHelperProcess; -1 without a pipe.
    int WriteEnd() const { return m_nWrite; }
    // Closes the helper's end here, once it has been started.
    void CloseWriteEnd();
    // Everything the helper wrote that is still in the pipe, once it has ended.
    std::string Drain();

private:
    int m_nRead = -1;
    int m_nWrite = -1;
};

// The last line of text that is not empty, without its line break.
std::string LastLine(const std::string& text);

enum class HelperWait { Ended, TimedOut, Failed, GaveUp };

// Waits up to timeoutMs for pid to end. Ended: the wait status is in *status and
// the child is reaped. TimedOut: the child still runs and is still to be reaped.
// Failed: the error number is in *error. giveUp, when given, is asked at every
// look at the child (at most 50 ms apart); its true ends the wait with GaveUp,
// the child still running and still to be reaped.
HelperWait WaitHelperProcess(pid_t pid, uint32_t timeoutMs, int* status, int* error,
                             const std::function<bool()>& giveUp = {});

// Reaps pid when it has ended; true when it is gone (reaped now or earlier, or
// no child of ours), false while it still runs.
bool ReapHelperProcess(pid_t pid);

// Leaves pid to a thread of its own that reaps it once it ends; the caller goes
// on at once.
void ReapHelperProcessLater(pid_t pid);
