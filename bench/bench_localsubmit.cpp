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
#include "BenchLocalOrg.h"
#include "CxFile.h"
#include "HelperContract.h"
#include "SFRecords.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bench::RunResult;

// Marks every task of the data file for deletion; their number.
size_t MarkAll(const std::string& folder) {
    const std::string dataPath = folder + KindNames(HelperKind::Task).dataFile;
    std::vector<SFTaskRec> recs;
    if (!bench::ReadDataRecords(dataPath, recs))
        return 0;
    for (SFTaskRec& r : recs)
        r.ChangeAction = kChangeActionDelete;
    return bench::WriteDataRecords(dataPath, recs) ? recs.size() : 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string org, home;
    if (!bench::BenchOrgSetup(argc, argv, "bench_localsubmit", org, home))
        return 2;
    bench::LocalOrgRun run(HelperKind::Task, home + "/", org);

    const RunResult load = run.Request(kRequestLoad, {});
    bench::ReportRun("load", load);
    const size_t marked = load.exit == 0 ? MarkAll(run.Folder()) : 0;
    std::printf("%zu tasks marked\n", marked);
    const RunResult submit = run.Request(kRequestSubmit, {});
    bench::ReportRun("submit", submit);
    std::printf("        deleted %s of %s\n", run.Value(kSubmitSection, kDeletedKey).c_str(),
                run.Value(kSubmitSection, kMarkedKey).c_str());
    const RunResult undo = run.Undo(kSubmitSection);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return load.exit == 0 && submit.exit == 0 && undo.exit == 0 ? 0 : 1;
}
