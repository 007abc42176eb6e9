// Running a helper program from a benchmark: its exit status, wall and CPU
// time and peak memory.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace bench {

// The folder of this program, where the helper programs are built too.
inline std::string ProgramFolder() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string() + "/";
}

// Where RunHelper finds the helper programs: ProgramFolder() unless a bench
// sets another build's folder, to measure the two side by side.
inline std::string& HelperFolder() {
    static std::string folder = ProgramFolder();
    return folder;
}

struct RunResult {
    int exit = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    long maxRssKb = 0;
};

// The helper starts as a copy of this process, whose peak memory it inherits:
// give back what the bench holds free and reset the peak first.
inline void ReleaseMemory() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs the helper program of this name (in HelperFolder) on a parameter file
// and waits for it; exit -1 when it could not be started or did not exit.
inline RunResult RunHelper(const std::string& program, const std::string& paramPath) {
    ReleaseMemory();
    std::string path = HelperFolder() + program;
    std::string arg = paramPath;
    char* argv[] = {path.data(), arg.data(), nullptr};
    RunResult r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
        return r;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.maxRssKb = usage.ru_maxrss;
    return r;
}

} // namespace bench
