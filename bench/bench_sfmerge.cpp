// The helper program merging 10,000 duplicate contacts through the stand-in of
// the CRM's API on 127.0.0.1, and deleting the same 10,000 from a fresh org for
// comparison. 10,000 contacts are kept; each has one duplicate, which has an
// event and, every other one, a task. Reports per run the requests of each
// kind, the requests per 1,000 duplicates, and the wall and helper CPU time.
// The check and the merge()/DELETE calls are what the goal compares; the
// backup's queries (describes, records, related records) are counted apart.
//
//     bench_sfmerge [RUNS]      (RUNS per figure, default 1; the median is shown)
#include "BenchHelperRun.h"
#include "CxFile.h"
#include "CxSFParamParser.h"
#include "HelperContract.h"
#include "SFRecords.h"
#include "StandinSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <set>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

using standin::Quote;

// Both the number of kept contacts and the number of duplicates. A duplicate's id number is 100000
// plus its kept contact's number, so this must stay below 100000 or MarkDuplicates would mark kept
// contacts too.
constexpr int kDuplicates = 10000;

// The prefix, n zero-padded to twelve digits, then "AAA": Id("003", 7) gives "003000000000007AAA",
// 18 characters, well inside the buffer.
std::string Id(const char* prefix, int n) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%s%012dAAA", prefix, n);
    return buf;
}

// Kept and duplicate contacts share name, email, department and city. They differ in id (n or
// 100000 + n), in which of Title and Phone is filled, and in LastModifiedDate, which is one day
// later on the duplicate.
standin::Record Contact(int n, bool dup) {
    const std::string name = "Person " + std::to_string(n);
    return {{"Id", Quote(Id("003", dup ? 100000 + n : n))},
            {"FirstName", Quote("Person")},
            {"LastName", Quote(std::to_string(n))},
            {"Name", Quote(name)},
            {"Email", Quote("p" + std::to_string(n) + "@example.com")},
            {"Title", dup ? Quote("Engineer") : "null"},
            {"Phone", dup ? "null" : Quote("+1 555 0100")},
            {"Department", Quote("Research")},
            {"MailingCity", Quote("Springfield")},
            {"AccountId", "null"},
            {"IsPersonAccount", "false"},
            {"OwnerId", Quote("005000000000001AAA")},
            {"CreatedDate", Quote("2024-01-01T08:00:00.000+0000")},
            {"LastModifiedDate",
             Quote(dup ? "2024-05-02T10:00:00.000+0000" : "2024-05-01T10:00:00.000+0000")}};
}

// Builds 20,000 contacts, each kept one followed by its duplicate. There are 10,000 events and
// 5,000 tasks (odd n only), all pointing at the duplicate through WhoId. Account and Lead are
// present with no records.
standin::Org MakeOrg() {
    standin::Org org;
    org.objects["Account"] = {};
    org.objects["Lead"] = {};
    auto& contacts = org.objects["Contact"];
    auto& events = org.objects["Event"];
    auto& tasks = org.objects["Task"];
    for (int n = 1; n <= kDuplicates; ++n) {
        contacts.push_back(Contact(n, false));
        contacts.push_back(Contact(n, true));
        // Already quoted, so it goes straight in as the WhoId value of the event and the task.
        const std::string dup = Quote(Id("003", 100000 + n));
        events.push_back({{"Id", Quote(Id("00U", n))},
                          {"Subject", Quote("Meeting")},
                          {"WhoId", dup},
                          {"WhatId", "null"},
                          {"CreatedDate", Quote("2024-01-01T08:00:00.000+0000")},
                          {"LastModifiedDate", Quote("2024-01-01T08:00:00.000+0000")}});
        if (n % 2)
            tasks.push_back({{"Id", Quote(Id("00T", n))},
                             {"Subject", Quote("Call")},
                             {"WhoId", dup},
                             {"WhatId", "null"},
                             {"CreatedDate", Quote("2024-01-01T08:00:00.000+0000")},
                             {"LastModifiedDate", Quote("2024-01-01T08:00:00.000+0000")}});
    }
    return org;
}

using bench::RunResult;

RunResult RunHelper(const std::string& paramPath) {
    return bench::RunHelper("Velmora.SFAddrUtil.exe", paramPath);
}

// The same tags for every request, with only 1006 changing. Tags 1019 and 1020 add the merge plan
// file and its flag. Each call overwrites SFAddrParam.dat in folder.
void WriteParams(const std::string& folder, const std::string& url, int request) {
    CxSFParamParser p;
    const std::string req = std::to_string(request);
    const std::pair<int32_t, std::string> tags[] = {{1001, "ann@example.com"},
                                                    {1002, "secret-pw"},
                                                    {1003, "TOKEN123"},
                                                    {1004, "SFAddr.dat"},
                                                    {1005, folder},
                                                    {1006, req},
                                                    {1007, "SFAddrErr.dat"},
                                                    {1008, "SFAddrStatus.dat"},
                                                    {1009, folder},
                                                    {1010, ""},
                                                    {1011, "2"},
                                                    {1012, "0"},
                                                    {1013, "salesforce"},
                                                    {1014, url},
                                                    {1019, kMergePlanFile},
                                                    {1020, "1"},
                                                    {1101, "1"},
                                                    {1102, "0"},
                                                    {1103, "0"}};
    for (const auto& [tag, text] : tags)
        p.SetParam(tag, ptText, text.c_str());
    p.SaveParams((folder + "SFAddrParam.dat").c_str());
}

// Marks the duplicates of a contact data file and writes the merge plan.
bool MarkDuplicates(const std::string& folder) {
    // Reads every record into memory, then rewrites the same file with the same count and order,
    // so the helper sees its own load with only ChangeAction changed.
    const std::string path = folder + "SFAddr.dat";
    CxFile in;
    uint32_t count = 0;
    if (!in.Open(path.c_str(), "rb") || !ReadRecordCount(in, count))
        return false;
    std::vector<SFAddrRec> recs(count);
    for (SFAddrRec& r : recs)
        if (!ReadSFRecord(in, r))
            return false;
    in.Close();
    // Each plan line is "duplicate,kept" ending in CRLF, after the header line.
    std::string plan = std::string(kMergePlanHeader) + "\r\n";
    CxFile out;
    if (!out.Open(path.c_str(), "wb") || !WriteRecordCount(out, count))
        return false;
    for (SFAddrRec& r : recs) {
        const std::string id = r.Id();
        // The twelve digits after the three-character prefix. For 003000000100007AAA that is
        // 100007, so the record is marked 3 and the plan gets
        // "003000000100007AAA,003000000000007AAA".
        const int n = std::atoi(id.substr(3, 12).c_str());
        if (n > 100000) {
            r.ChangeAction = 3;
            plan += id + "," + Id("003", n - 100000) + "\r\n";
        }
        if (!WriteSFRecord(out, r))
            return false;
    }
    out.Close();
    // The plan is written before the data file's write state is checked, so it can exist even when
    // false is returned.
    testsupport::WriteFileBytes(folder + kMergePlanFile, plan);
    return !out.HasFailed();
}

struct Counts {
    size_t all = 0, login = 0, describe = 0, check = 0, backup = 0, change = 0;
};

// Totals since the server started, so callers subtract a count taken earlier. Backup is what
// remains after sign-in, describe, check and changing requests are taken off, so any request
// matching none of the four patterns counts as backup.
Counts Count(const standin::Server& server, const char* change) {
    Counts c;
    c.all = server.Requests().size();
    c.login = server.CountRequests({"\"soap\":\"login\""});
    c.describe = server.CountRequests({"/describe"});
    c.check = server.CountRequests({"\"q\":\"SELECT Id, LastModifiedDate FROM"});
    c.change = server.CountRequests({change});
    c.backup = c.all - c.login - c.describe - c.check - c.change;
    return c;
}

// The middle element after sorting; for an even count it is the upper of the two middle values,
// and 0 when empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void Print(const char* what, const Counts& c, double wall, double cpu, int runs) {
    // Scales totals to 1,000 duplicates. With 10,000 duplicates this is 0.1, so 250 requests print
    // as 25.0.
    const double per = 1000.0 / kDuplicates;
    std::printf("%s %d duplicates: %zu requests (%.1f per 1,000): %zu sign-in, %zu describe, "
                "%zu check, %zu backup queries, %zu changing calls; check + changing calls "
                "%.1f per 1,000; wall %.2f s, helper CPU %.2f s (median of %d)\n",
                what, kDuplicates, c.all, c.all * per, c.login, c.describe, c.check, c.backup,
                c.change, (c.check + c.change) * per, wall, cpu, runs);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    testsupport::TempDir dir;
    const std::string folder = dir.Folder();
    testsupport::WriteFileBytes(folder + "Velmora.SFHelper.ini", "[Helper]\nRetryDelayMs=100\n");
    const standin::Org org = MakeOrg();

    // Merge runs first, then plain deletion. Each run starts a fresh server from the same org, so
    // the two ways start from identical data.
    for (int request : {kRequestMerge, kRequestSubmit}) {
        std::vector<double> wall, cpu;
        Counts counts;
        for (int i = 0; i < runs; ++i) {
            standin::Server server(org, 2000);
            if (!server.Started()) {
                std::fprintf(stderr, "the stand-in did not start\n");
                return 1;
            }
            // The load fills SFAddr.dat, and MarkDuplicates then turns it into the input of the
            // merge or delete request.
            WriteParams(folder, server.Url(), kRequestLoad);
            if (RunHelper(folder + "SFAddrParam.dat").exit != 0 || !MarkDuplicates(folder)) {
                std::fprintf(stderr, "loading the contacts failed\n");
                return 1;
            }
            // A merge is counted by its SOAP merge call and a submit by its DELETE requests; these
            // are the changing calls in Print.
            const char* change = request == kRequestMerge ? "\"soap\":\"merge\"" : "\"DELETE\"";
            const Counts before = Count(server, change);
            WriteParams(folder, server.Url(), request);
            RunResult r = RunHelper(folder + "SFAddrParam.dat");
            // Both ways must remove exactly the 10,000 duplicates. Anything else ends the
            // benchmark with the number actually gone.
            if (r.exit != 0 || server.Deleted().size() != kDuplicates) {
                std::fprintf(stderr, "the run failed with exit status %d (%zu gone)\n", r.exit,
                             server.Deleted().size());
                return 1;
            }
            // Only the run's own requests: the load's are taken off.
            const Counts after = Count(server, change);
            // Only the last run's counts are kept; unlike wall and CPU time they are not medians.
            counts = {after.all - before.all,           after.login - before.login,
                      after.describe - before.describe, after.check - before.check,
                      after.backup - before.backup,     after.change - before.change};
            // The helper's own wall time as reported by the helper runner, not a clock around the
            // call here.
            wall.push_back(r.wallSeconds);
            cpu.push_back(r.cpuSeconds);
        }
        Print(request == kRequestMerge ? "merge " : "delete", counts, Median(wall), Median(cpu),
              runs);
    }
    return 0;
}
