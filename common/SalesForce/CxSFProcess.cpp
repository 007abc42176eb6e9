#include "CxSFProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Children whose reaper thread could not be made; retried on every later call.
std::mutex g_pendingMutex;
std::vector<pid_t> g_pending;

void ReapPending() {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    g_pending.erase(std::remove_if(g_pending.begin(), g_pending.end(),
                                   [](pid_t pid) { return ReapHelperProcess(pid); }),
                    g_pending.end());
}

// A descriptor of a child process that becomes readable when it ends.
class ProcessHandle {
public:
    explicit ProcessHandle(pid_t pid) : m_fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
    ~ProcessHandle() {
        if (m_fd >= 0)
            close(m_fd);
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // Waits for the end of the process, at most for pause.
    void WaitEnd(std::chrono::steady_clock::duration pause) const {
        if (m_fd < 0) {
            std::this_thread::sleep_for(pause);
            return;
        }
        using std::chrono::ceil;
        using std::chrono::milliseconds;
        pollfd end{m_fd, POLLIN, 0};
        poll(&end, 1, static_cast<int>(ceil<milliseconds>(pause).count()));
    }

private:
    int m_fd;
};

// The spawn attributes and file actions, released on every way out.
class SpawnSetup {
public:
    SpawnSetup() {
        m_bAttr = posix_spawnattr_init(&m_attr) == 0;
        m_bActions = posix_spawn_file_actions_init(&m_actions) == 0;
    }
    ~SpawnSetup() {
        if (m_bActions)
            posix_spawn_file_actions_destroy(&m_actions);
        if (m_bAttr)
            posix_spawnattr_destroy(&m_attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // 0 or the error number of the first step that failed.
    int Prepare(const char* workDir, int errFd) {
        if (!m_bAttr || !m_bActions)
            return ENOMEM;
        // The caller may be a worker thread with signals blocked; the helper
        // starts with none blocked and with the broken-pipe and child signals at
        // their defaults.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGCHLD);
        int rc = posix_spawnattr_setsigmask(&m_attr, &none);
        if (rc == 0)
            rc = posix_spawnattr_setsigdefault(&m_attr, &defaults);
        if (rc == 0)
            rc = posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (rc == 0)
            rc = posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0);
        if (rc == 0 && errFd >= 0)
            rc = posix_spawn_file_actions_adddup2(&m_actions, errFd, 2);
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
        // Descriptors another thread holds open must not leak into the helper.
        if (rc == 0)
            rc = posix_spawn_file_actions_addclosefrom_np(&m_actions, 3);
#endif
        // The helper's working folder is set in the child only: the program's own
        // current directory is shared by all its threads and stays as it is.
        if (rc == 0 && workDir && *workDir)
            rc = posix_spawn_file_actions_addchdir_np(&m_actions, workDir);
        return rc;
    }

    posix_spawnattr_t* Attr() {
        return &m_attr;
    }
    posix_spawn_file_actions_t* Actions() {
        return &m_actions;
    }

private:
    posix_spawnattr_t m_attr;
    posix_spawn_file_actions_t m_actions;
    bool m_bAttr = false;
    bool m_bActions = false;
};

} // namespace

int SpawnHelperProcess(const std::string& path, const std::vector<std::string>& argv,
                       const char* workDir, pid_t* pid, int errFd) {
    if (!pid || path.empty())
        return EINVAL;
    *pid = 0;
    ReapPending();
    SpawnSetup setup;
    int rc = setup.Prepare(workDir, errFd);
    if (rc != 0)
        return rc;
    std::vector<std::string> args = argv.empty() ? std::vector<std::string>{path} : argv;
    std::vector<char*> list;
    for (std::string& arg : args)
        list.push_back(arg.data());
    list.push_back(nullptr);
    pid_t child = 0;
    rc = posix_spawn(&child, path.c_str(), setup.Actions(), setup.Attr(), list.data(), environ);
    if (rc != 0)
        return rc;
    *pid = child;
    return 0;
}

HelperWait WaitHelperProcess(pid_t pid, uint32_t timeoutMs, int* status, int* error,
                             const std::function<bool()>& giveUp) {
    using namespace std::chrono;
    int localStatus = 0, localError = 0;
    int& st = status ? *status : localStatus;
    int& err = error ? *error : localError;
    st = 0;
    err = 0;
    if (pid <= 0) {
        err = ECHILD;
        return HelperWait::Failed;
    }
    // Polled with a pause that grows to 50 ms: a short run costs little, a long
    // one wakes the caller twenty times a second at most. Where the system
    // gives a descriptor of the process, its end cuts a pause short.
    const steady_clock::time_point deadline = steady_clock::now() + milliseconds(timeoutMs);
    const ProcessHandle handle(pid);
    milliseconds pause(1);
    for (;;) {
        pid_t done = waitpid(pid, &st, WNOHANG);
        if (done == pid)
            return HelperWait::Ended;
        if (done < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return HelperWait::Failed;
        }
        if (giveUp && giveUp())
            return HelperWait::GaveUp;
        const steady_clock::time_point now = steady_clock::now();
        if (now >= deadline)
            return HelperWait::TimedOut;
        handle.WaitEnd(std::min<steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, milliseconds(50));
    }
}

bool ReapHelperProcess(pid_t pid) {
    if (pid <= 0)
        return true;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == 0)
            return false;
        if (done < 0 && errno == EINTR)
            continue;
        // Reaped now, or nothing left to reap (ECHILD: no child of ours).
        return true;
    }
}

void ReapHelperProcessLater(pid_t pid) {
    ReapPending();
    if (ReapHelperProcess(pid))
        return;
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(g_pendingMutex);
        g_pending.push_back(pid);
    }
}

HelperErrorPipe::HelperErrorPipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    m_nRead = fds[0];
    m_nWrite = fds[1];
    // Neither side ever waits: a helper that writes more than the pipe holds
    // loses the rest, and the drain takes what is there.
    fcntl(m_nRead, F_SETFL, O_NONBLOCK);
    fcntl(m_nWrite, F_SETFL, O_NONBLOCK);
}

HelperErrorPipe::~HelperErrorPipe() {
    CloseWriteEnd();
    if (m_nRead >= 0)
        close(m_nRead);
}

void HelperErrorPipe::CloseWriteEnd() {
    if (m_nWrite >= 0)
        close(m_nWrite);
    m_nWrite = -1;
}

std::string HelperErrorPipe::Drain() {
    std::string text;
    if (m_nRead < 0)
        return text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(m_nRead, chunk, sizeof(chunk));
        if (n > 0)
            text.append(chunk, static_cast<size_t>(n));
        else if (!(n < 0 && errno == EINTR))
            break;
    }
    return text;
}

std::string LastLine(const std::string& text) {
    const size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return std::string();
    const size_t start = text.find_last_of("\r\n", end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}
