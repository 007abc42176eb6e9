// Waiting for a helper process: its end, a timeout, and the caller giving up.
#include "CxSFProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Starts a shell child through SpawnHelperProcess, then checks that WaitHelperProcess reports how
// the wait on it ended: the child exiting with code 3, the timeout passing, or the caller's
// callback giving up. A child still running afterwards is killed and reaped with waitpid, so none
// outlives the test.
pid_t StartShell(const std::string& script) {
    pid_t pid = 0;
    EXPECT_EQ(SpawnHelperProcess("/bin/sh", {"sh", "-c", script}, nullptr, &pid, -1), 0);
    return pid;
}

struct WaitCase {
    const char* name;
    const char* script;
    uint32_t timeoutMs;
    bool giveUp;
    HelperWait expected;
};

class WaitHelper : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitHelper, TellsHowTheWaitEnded) {
    const WaitCase& c = GetParam();
    const pid_t pid = StartShell(c.script);
    ASSERT_GT(pid, 0);
    int status = -1, error = -1;
    int asked = 0;
    // Counts only when the case asks to give up, so it first answers true on the third call: the
    // wait must poll it at least three times before GaveUp.
    auto giveUp = [&] { return c.giveUp && ++asked > 2; };
    EXPECT_EQ(WaitHelperProcess(pid, c.timeoutMs, &status, &error, giveUp), c.expected);
    if (c.expected == HelperWait::Ended) {
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 3);
        EXPECT_TRUE(ReapHelperProcess(pid)); // nothing left to reap
    } else {
        EXPECT_FALSE(ReapHelperProcess(pid)); // still running
        // waitpid returning pid also shows that the timed-out or abandoned wait left the child
        // unreaped.
        kill(pid, SIGKILL);
        int ignored = 0;
        EXPECT_EQ(waitpid(pid, &ignored, 0), pid);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitHelper,
    ::testing::Values(
        WaitCase{"EndsAtOnce", "exit 3", 60000, false, HelperWait::Ended},
        WaitCase{"EndsAfterAPause", "sleep 0.3; exit 3", 60000, false, HelperWait::Ended},
        WaitCase{"RunsPastTheTimeout", "exec sleep 30", 150, false, HelperWait::TimedOut},
        WaitCase{"CallerGivesUp", "exec sleep 30", 60000, true, HelperWait::GaveUp}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

// A pid of 0 fails with ECHILD, even with a null status pointer.
TEST(WaitHelperProcessArgs, NoProcessFails) {
    int error = 0;
    EXPECT_EQ(WaitHelperProcess(0, 100, nullptr, &error), HelperWait::Failed);
    EXPECT_EQ(error, ECHILD);
}

} // namespace
