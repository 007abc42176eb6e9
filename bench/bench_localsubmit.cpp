// Deleting every task of a local org through the helper program, and taking
// the deletion back: loads the tasks, marks them all, submits, then undoes
// the submit, with the wall time, processor time and peak memory of each run.
// The org is changed (and, when all goes well, put back); make one for it
// with tessmark-sample-org:
//
//     tessmark-sample-org --out /tmp/tasks.db --contacts 0 --accounts 0 --leads 0
//         --events 0 --tasks 1000000 --notes 0
//     bench_localsubmit /tmp/tasks.db
//
// The login is the sample org's default one. The helper's files go to a
// folder of their own under /tmp, removed at the end.
#include "BenchHelperRun.h"
#include "CxFile.h"
#include "CxIniUtil.h"
#include "CxSFParamParser.h"
#include "HelperContract.h"
#include "SFRecords.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bench::RunResult;

class Run {
public:
    Run(std::string folder, std::string org) : m_folder(std::move(folder)), m_org(std::move(org)) {}

    RunResult Request(int request, const std::vector<std::pair<int32_t, std::string>>& extra) {
        const HelperKindNames& names = KindNames(HelperKind::Task);
        CxSFParamParser p;
        const std::pair<int32_t, std::string> tags[] = {{kTagUserName, "demo@example.com"},
                                                        {kTagPassword, "demo"},
                                                        {kTagToken, "DEMOTOKEN"},
                                                        {kTagDataFile, names.dataFile},
                                                        {kTagDataFolder, m_folder},
                                                        {kTagRequest, std::to_string(request)},
                                                        {kTagErrorFile, names.errorFile},
                                                        {kTagProgressFile, names.progressFile},
                                                        {kTagLogLocation, m_folder},
                                                        {kTagLogLevel, "2"},
                                                        {kTagDebug, "0"},
                                                        {kTagConnection, kConnectionLocal},
                                                        {kTagConnectionTarget, m_org}};
        for (const auto& [tag, text] : tags)
            p.SetParam(tag, ptText, text.c_str());
        for (const auto& [tag, text] : extra)
            p.SetParam(tag, ptText, text.c_str());
        const std::string param = m_folder + names.paramFile;
        p.SaveParams(param.c_str());
        return bench::RunHelper(names.program, param);
    }

    std::string Value(const char* section, const char* key) {
        CxIniUtil ini(nullptr, nullptr);
        const std::string path = m_folder + KindNames(HelperKind::Task).errorFile;
        ini.SetPath(path.c_str());
        char text[4096] = {};
        ini.GetString(section, key, text, sizeof(text), "");
        return text;
    }

    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
    std::string m_org;
};

// Marks every task of the data file for deletion; their number.
size_t MarkAll(const std::string& folder) {
    const std::string dataPath = folder + KindNames(HelperKind::Task).dataFile;
    CxFile in;
    uint32_t count = 0;
    if (!in.Open(dataPath.c_str(), "rb") || !ReadRecordCount(in, count))
        return 0;
    std::vector<SFTaskRec> recs(count);
    for (SFTaskRec& r : recs)
        if (!ReadSFRecord(in, r))
            return 0;
    in.Close();
    CxFile out;
    if (!out.Open(dataPath.c_str(), "wb") || !WriteRecordCount(out, count))
        return 0;
    for (SFTaskRec& r : recs) {
        r.ChangeAction = kChangeActionDelete;
        if (!WriteSFRecord(out, r))
            return 0;
    }
    out.Close();
    return out.HasFailed() ? 0 : count;
}

void Report(const char* what, const RunResult& r) {
    std::printf("%-7s exit %d  %.1f s wall  %.1f s cpu  peak %.1f MiB\n", what, r.exit,
                r.wallSeconds, r.cpuSeconds, r.maxRssKb / 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_localsubmit ORG.db (made by tessmark-sample-org)\n");
        return 2;
    }
    std::error_code ec;
    const std::filesystem::path org = std::filesystem::absolute(argv[1], ec);
    if (ec || !std::filesystem::exists(org)) {
        std::fprintf(stderr, "no org at %s\n", argv[1]);
        return 2;
    }
    char home[] = "/tmp/bench_localsubmit.XXXXXX";
    if (!mkdtemp(home)) {
        std::fprintf(stderr, "cannot make a folder under /tmp\n");
        return 2;
    }
    Run run(std::string(home) + "/", org.string());

    const RunResult load = run.Request(kRequestLoad, {});
    Report("load", load);
    const size_t marked = load.exit == 0 ? MarkAll(run.Folder()) : 0;
    std::printf("%zu tasks marked\n", marked);
    const RunResult submit = run.Request(kRequestSubmit, {});
    Report("submit", submit);
    std::printf("        deleted %s of %s\n", run.Value(kSubmitSection, kDeletedKey).c_str(),
                run.Value(kSubmitSection, kMarkedKey).c_str());
    const std::string results = run.Value(kSubmitSection, kResultsKey);
    const RunResult undo =
        run.Request(kRequestUndelete, {{kTagUndoResults, results.substr(results.rfind('/') + 1)}});
    Report("undo", undo);
    std::printf("        restored %s of %s\n", run.Value(kUndeleteSection, kRestoredKey).c_str(),
                run.Value(kUndeleteSection, kRequestedKey).c_str());
    std::filesystem::remove_all(home, ec);
    return load.exit == 0 && submit.exit == 0 && undo.exit == 0 ? 0 : 1;
}
