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
#include "BenchLocalOrg.h"
#include "CxFile.h"
#include "HelperContract.h"
#include "SFRecords.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using bench::RunResult;

// Marks every record made as a duplicate (the same object, CreationTime and
// street as an earlier record) and writes the plan merging it into the first.
size_t PlanMerges(const std::string& folder) {
    const std::string dataPath = folder + KindNames(HelperKind::Addr).dataFile;
    std::vector<SFAddrRec> recs;
    if (!bench::ReadDataRecords(dataPath, recs))
        return 0;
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
    if (!bench::WriteDataRecords(dataPath, recs))
        return 0;
    std::ofstream(folder + kMergePlanFile) << plan;
    return planned;
}

} // namespace

int main(int argc, char** argv) {
    std::string org, home;
    if (!bench::BenchOrgSetup(argc, argv, "bench_localmerge", org, home))
        return 2;
    bench::LocalOrgRun run(HelperKind::Addr, home + "/", org);

    const RunResult load = run.Request(kRequestLoad, {});
    bench::ReportRun("load", load);
    const size_t planned = load.exit == 0 ? PlanMerges(run.Folder()) : 0;
    std::printf("%zu duplicates planned into the records they were made from\n", planned);
    const RunResult merge =
        run.Request(kRequestMerge, {{kTagMergePlan, kMergePlanFile}, {kTagConvertLeads, "0"}});
    bench::ReportRun("merge", merge);
    std::printf("        merged %s, related records moved %s\n",
                run.Value(kMergeSection, kMergedKey).c_str(),
                run.Value(kMergeSection, kRelatedKey).c_str());
    const RunResult undo = run.Undo(kMergeSection);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return load.exit == 0 && merge.exit == 0 && undo.exit == 0 ? 0 : 1;
}
