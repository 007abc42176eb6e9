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
    const std::string results = run.Value(kSubmitSection, kResultsKey);
    const RunResult undo =
        run.Request(kRequestUndelete, {{kTagUndoResults, results.substr(results.rfind('/') + 1)}});
    bench::ReportRun("undo", undo);
    std::printf("        restored %s of %s\n", run.Value(kUndeleteSection, kRestoredKey).c_str(),
                run.Value(kUndeleteSection, kRequestedKey).c_str());
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return load.exit == 0 && submit.exit == 0 && undo.exit == 0 ? 0 : 1;
}
