#include "CxDebugUtil.h"
#include "HelperSession.h"
#include "OrgBackend.h"
#include "WinUtil.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

std::string ProgramFolder() {
    char folder[4096];
    return GetModuleFolder(nullptr, folder, sizeof(folder)) ? std::string(folder) : std::string();
}

// Runs the request once the files of the run are set up.
int Execute(HelperSession& s) {
    const HelperRequest& req = s.req;
    s.programFolder = ProgramFolder();
    s.settings = FindHelperSettings(req.dataFolder, s.programFolder);
    s.recordDelayMs = s.settings.recordDelayMs;
    std::unique_ptr<OrgBackend> backend = OrgBackend::Make(req);
    switch (req.request) {
    case kRequestLoad:
        return backend->Load(s);
    case kRequestSubmit:
        return backend->Submit(s);
    case kRequestUndelete:
        return backend->Undelete(s);
    case kRequestMerge:
        return backend->Merge(s);
    default:
        return backend->SignOut(s);
    }
}

int Fail(HelperErrorFile& errors, const std::string& text, int code) {
    std::fprintf(stderr, "%s\n", text.c_str());
    if (errors.HasPath()) {
        errors.Reset();
        errors.Add(text);
        errors.Write();
    }
    return code;
}

} // namespace

std::string WithThousands(uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

void HelperSession::ShowProgress(const char* what, uint64_t done, uint64_t total) {
    progress.Set(std::string(what) + ": " + std::to_string(done) + " of " + std::to_string(total));
}

bool HelperSession::Tick(const char* what, uint64_t done, uint64_t total) {
    if (!pacer.Due())
        return true;
    ShowProgress(what, done, total);
    return !state.StopRequested();
}

int RunHelperProgram(int argc, char** argv) {
    // A core dump would hold the password, the token and the session.
    prctl(PR_SET_DUMPABLE, 0);
    // A file size limit makes a write fail with its reason instead of ending the run.
    signal(SIGXFSZ, SIG_IGN);
    // Its last error goes to a pipe the system may have stopped reading.
    signal(SIGPIPE, SIG_IGN);
    if (argc < 2 || !argv[1] || !*argv[1]) {
        std::fprintf(stderr, "usage: %s PARAMETER-FILE\n", argc > 0 ? argv[0] : "helper");
        return kExitUsage;
    }
    const std::string paramPath = argv[1];
    ParamMap values;
    std::string why;
    bool readOk = ReadParamFile(paramPath.c_str(), values, why);
    // The file holds the password and token in plain text: it goes as soon as
    // it is read, whatever happens to this run or to the program waiting for it.
    unlink(paramPath.c_str());
    HelperErrorFile errors(ErrorFilePath(values));
    if (!readOk)
        return Fail(errors, "The parameter file \"" + paramPath + "\" " + why + ".", kExitParams);
    HelperRequest req;
    if (!BuildRequest(values, req, why))
        return Fail(errors, why, kExitParams);

    DebugLog.SetLogFolder(req.logFolder.c_str());
    DebugLog.SetLogLevel(req.logLevel);
    DebugLog.EnableLog(req.debug);
    DEBUG_LOG(LOG_NORMAL, "Helper started for %s, request %d, data folder %s.", req.KindWord(),
              req.request, req.dataFolder.c_str());

    errors.Reset();
    // A data file left from an earlier load must not pass for this one's.
    if (req.request == kRequestLoad)
        unlink(req.InFolder(req.dataFileName).c_str());

    HelperProgressFile progress(req.progressFileName.empty() ? std::string()
                                                             : req.InFolder(req.progressFileName));
    HelperRunState state(req.InFolder(req.StateFileName()));
    state.Begin();
    HelperSession session(req, errors, progress, state);
    int code = Execute(session);
    state.End();

    for (const std::string& e : errors.Errors())
        DEBUG_LOG(LOG_CRITICAL, "%s", e.c_str());
    if (!errors.Write() && errors.HasPath())
        DEBUG_LOG(LOG_CRITICAL, "Cannot write the error file %s.",
                  req.InFolder(req.errorFileName).c_str());
    if (code != kExitOk && errors.Count() > 0)
        std::fprintf(stderr, "%s\n", errors.Errors().back().c_str());
    DEBUG_LOG(LOG_NORMAL, "Helper ended with exit status %d.", code);
    return code;
}
