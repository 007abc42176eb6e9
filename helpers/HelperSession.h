// One run of the helper program: the request, the helper's settings and the
// files the run reports through. The org itself is the backend's.
#pragma once

#include "HelperContract.h"
#include "HelperFiles.h"
#include "HelperRequest.h"
#include "HelperSettings.h"

#include <cstdint>
#include <string>

class NoteIdMapWriter;

struct HelperSession {
    HelperSession(const HelperRequest& request, HelperErrorFile& errorFile,
                  HelperProgressFile& progressFile, HelperRunState& runState)
        : req(request), errors(errorFile), progress(progressFile), state(runState) {}

    // After every record: now and then writes "<what>: <done> of <total>" as
    // the progress line and looks for a stop request. False once a stop was
    // asked for.
    bool Tick(const char* what, uint64_t done, uint64_t total);
    void ShowProgress(const char* what, uint64_t done, uint64_t total);

    const HelperRequest& req;
    HelperErrorFile& errors;
    HelperProgressFile& progress;
    HelperRunState& state;
    HelperPacer pacer{std::chrono::milliseconds(150)};
    int recordDelayMs = 0;
    std::string userId;
    HelperSettings settings;
    std::string programFolder;          // where the helper program lies
    NoteIdMapWriter* noteIds = nullptr; // a load of notes: where their ids are listed
};

// "48,311"
std::string WithThousands(uint64_t n);

// The whole program: argv[1] is the parameter file.
int RunHelperProgram(int argc, char** argv);
