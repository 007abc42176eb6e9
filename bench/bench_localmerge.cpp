// Merging the duplicates of a local org through the helper program, and
// taking the merge back: loads the contacts, accounts and leads, plans every
// duplicate the sample org made into the record it was made from (same
// CreatedDate and street), merges, then undoes the merge, with the wall time,
// processor time and peak memory of each run. The org is changed (and, when
// all goes well, put back); make one for it with tessmark-sample-org:
//
//     tessmark-sample-org --out /tmp/merge.db --contacts 40000 --dup-rate 0.25
//         --events 40000 --tasks 40000 --notes 20000
//     bench_localmerge /tmp/merge.db
//
// The login is the sample org's default one. The helper's files go to a
// folder of their own under /tmp, removed at the end.
#include "BenchHelperRun.h"
#include "CxFile.h"
#include "CxIniUtil.h"
#include "CxSFParamParser.h"
#include "HelperContract.h"
#include "SFRecords.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using bench::RunResult;

RunResult RunAddrHelper(const std::string& paramPath) {
    return bench::RunHelper(KindNames(HelperKind::Addr).program, paramPath);
}

class Run {
public:
    Run(std::string folder, std::string org) : m_folder(std::move(folder)), m_org(std::move(org)) {}

    RunResult Request(int request, const std::vector<std::pair<int32_t, std::string>>& extra) {
        const HelperKindNames& names = KindNames(HelperKind::Addr);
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
        return RunAddrHelper(param);
    }

    std::string Value(const char* section, const char* key) {
        CxIniUtil ini(nullptr, nullptr);
        const std::string path = m_folder + KindNames(HelperKind::Addr).errorFile;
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

// Marks every record made as a duplicate (the same object, CreationTime and
// street as an earlier record) and writes the plan merging it into the first.
size_t PlanMerges(const std::string& folder) {
    const std::string dataPath = folder + KindNames(HelperKind::Addr).dataFile;
    CxFile in;
    uint32_t count = 0;
    if (!in.Open(dataPath.c_str(), "rb") || !ReadRecordCount(in, count))
        return 0;
    std::vector<SFAddrRec> recs(count);
    for (SFAddrRec& r : recs)
        if (!ReadSFRecord(in, r))
            return 0;
    in.Close();
    std::map<std::string, std::string> first;
    std::string plan = std::string(kMergePlanHeader) + "\n";
    size_t planned = 0;
    for (SFAddrRec& r : recs) {
        char key[64];
        std::snprintf(key, sizeof(key), "%d|%.9f|", r.ObjectKind, r.CreationTime);
        auto [it, added] = first.emplace(key + std::string(r.MailingStreet()), r.Id());
        if (added)
            continue;
        r.ChangeAction = kChangeActionDelete;
        plan += std::string(r.Id()) + "," + it->second + "\n";
        ++planned;
    }
    CxFile out;
    if (!out.Open(dataPath.c_str(), "wb") || !WriteRecordCount(out, count))
        return 0;
    for (const SFAddrRec& r : recs)
        if (!WriteSFRecord(out, r))
            return 0;
    out.Close();
    std::ofstream(folder + kMergePlanFile) << plan;
    return out.HasFailed() ? 0 : planned;
}

void Report(const char* what, const RunResult& r) {
    std::printf("%-7s exit %d  %.1f s wall  %.1f s cpu  peak %.1f MiB\n", what, r.exit,
                r.wallSeconds, r.cpuSeconds, r.maxRssKb / 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_localmerge ORG.db (made by tessmark-sample-org)\n");
        return 2;
    }
    std::error_code ec;
    const std::filesystem::path org = std::filesystem::absolute(argv[1], ec);
    if (ec || !std::filesystem::exists(org)) {
        std::fprintf(stderr, "no org at %s\n", argv[1]);
        return 2;
    }
    char home[] = "/tmp/bench_localmerge.XXXXXX";
    if (!mkdtemp(home)) {
        std::fprintf(stderr, "cannot make a folder under /tmp\n");
        return 2;
    }
    Run run(std::string(home) + "/", org.string());

    const RunResult load = run.Request(kRequestLoad, {});
    Report("load", load);
    const size_t planned = load.exit == 0 ? PlanMerges(run.Folder()) : 0;
    std::printf("%zu duplicates planned into the records they were made from\n", planned);
    const RunResult merge =
        run.Request(kRequestMerge, {{kTagMergePlan, kMergePlanFile}, {kTagConvertLeads, "0"}});
    Report("merge", merge);
    std::printf("        merged %s, related records moved %s\n",
                run.Value(kMergeSection, kMergedKey).c_str(),
                run.Value(kMergeSection, kRelatedKey).c_str());
    const std::string results = run.Value(kMergeSection, kResultsKey);
    const RunResult undo =
        run.Request(kRequestUndelete, {{kTagUndoResults, results.substr(results.rfind('/') + 1)}});
    Report("undo", undo);
    std::printf("        restored %s of %s\n", run.Value(kUndeleteSection, kRestoredKey).c_str(),
                run.Value(kUndeleteSection, kRequestedKey).c_str());
    std::filesystem::remove_all(home, ec);
    return load.exit == 0 && merge.exit == 0 && undo.exit == 0 ? 0 : 1;
}
