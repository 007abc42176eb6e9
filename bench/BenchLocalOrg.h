// A benchmark on a local org made by tessmark-sample-org: the org named on the
// command line, a folder of its own for the helper's files, and requests run
// through the helper program of a kind with the sample org's login.
#pragma once

#include "BenchHelperRun.h"
#include "CxFile.h"
#include "CxIniUtil.h"
#include "CxSFParamParser.h"
#include "HelperContract.h"
#include "SFRecords.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The org of argv[1] (absolute) and a new folder for the helper's files, or
// false with the reason printed.
inline bool BenchOrgSetup(int argc, char** argv, const char* name, std::string& org,
                          std::string& home) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ORG.db (made by tessmark-sample-org)\n", name);
        return false;
    }
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(argv[1], ec);
    if (ec || !std::filesystem::exists(path)) {
        std::fprintf(stderr, "no org at %s\n", argv[1]);
        return false;
    }
    std::string pattern = "/tmp/" + std::string(name) + ".XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make a folder under /tmp\n");
        return false;
    }
    org = path.string();
    home = pattern;
    return true;
}

// Every record of a data file; false when it cannot be read whole.
template <class Rec> bool ReadDataRecords(const std::string& path, std::vector<Rec>& recs) {
    CxFile in;
    uint32_t count = 0;
    if (!in.Open(path.c_str(), "rb") || !ReadRecordCount(in, count))
        return false;
    recs.assign(count, Rec());
    for (Rec& r : recs)
        if (!ReadSFRecord(in, r))
            return false;
    return true;
}

// A data file of these records; false when it cannot be written.
template <class Rec> bool WriteDataRecords(const std::string& path, const std::vector<Rec>& recs) {
    CxFile out;
    if (!out.Open(path.c_str(), "wb") || !WriteRecordCount(out, static_cast<uint32_t>(recs.size())))
        return false;
    for (const Rec& r : recs)
        if (!WriteSFRecord(out, r))
            return false;
    return out.Close() && !out.HasFailed();
}

// "load    exit 0  1.2 s wall  1.0 s cpu  peak 40.0 MiB"
inline void ReportRun(const char* what, const RunResult& r) {
    std::printf("%-7s exit %d  %.1f s wall  %.1f s cpu  peak %.1f MiB\n", what, r.exit,
                r.wallSeconds, r.cpuSeconds, r.maxRssKb / 1024.0);
}

// Requests of one kind's helper program on the org, its files in folder.
class LocalOrgRun {
public:
    LocalOrgRun(HelperKind kind, std::string folder, std::string org)
        : m_names(KindNames(kind)), m_folder(std::move(folder)), m_org(std::move(org)) {}

    RunResult Request(int request, const std::vector<std::pair<int32_t, std::string>>& extra) {
        CxSFParamParser p;
        const std::pair<int32_t, std::string> tags[] = {{kTagUserName, "demo@example.com"},
                                                        {kTagPassword, "demo"},
                                                        {kTagToken, "DEMOTOKEN"},
                                                        {kTagDataFile, m_names.dataFile},
                                                        {kTagDataFolder, m_folder},
                                                        {kTagRequest, std::to_string(request)},
                                                        {kTagErrorFile, m_names.errorFile},
                                                        {kTagProgressFile, m_names.progressFile},
                                                        {kTagLogLocation, m_folder},
                                                        {kTagLogLevel, "2"},
                                                        {kTagDebug, "0"},
                                                        {kTagConnection, kConnectionLocal},
                                                        {kTagConnectionTarget, m_org}};
        for (const auto& [tag, text] : tags)
            p.SetParam(tag, ptText, text.c_str());
        for (const auto& [tag, text] : extra)
            p.SetParam(tag, ptText, text.c_str());
        const std::string param = m_folder + m_names.paramFile;
        p.SaveParams(param.c_str());
        return RunHelper(m_names.program, param);
    }

    // A value the helper left in its error file.
    std::string Value(const char* section, const char* key) {
        CxIniUtil ini(nullptr, nullptr);
        const std::string path = m_folder + m_names.errorFile;
        ini.SetPath(path.c_str());
        char text[4096] = {};
        ini.GetString(section, key, text, sizeof(text), "");
        return text;
    }

    // Takes back the run whose results file the section of the error file
    // names, and reports it.
    RunResult Undo(const char* section) {
        const std::string results = Value(section, kResultsKey);
        const RunResult undo =
            Request(kRequestUndelete, {{kTagUndoResults, results.substr(results.rfind('/') + 1)}});
        ReportRun("undo", undo);
        std::printf("        restored %s of %s\n", Value(kUndeleteSection, kRestoredKey).c_str(),
                    Value(kUndeleteSection, kRequestedKey).c_str());
        return undo;
    }

    const std::string& Folder() const { return m_folder; }

private:
    const HelperKindNames& m_names;
    std::string m_folder;
    std::string m_org;
};

} // namespace bench
