// The helper program against the stand-in of the CRM's API on 127.0.0.1: loads
// 10,000 and 100,000 contacts (pages of 2,000) and reports the helper's own CPU
// time and peak memory; then deletes 10,000 tasks and reports the requests made
// and the helper's CPU time and peak memory; then deletes SUBMIT contacts of 60
// fields each (checked, read whole into the backup, deleted) and reports the
// same. The server's time is not counted. Last, deletes BULK tasks with a
// latency of LATENCY ms on every request, once 200 a request and once by a
// Bulk API 2.0 delete job, and reports the requests and the wall time. Then
// loads LOADS contacts with LATENCY ms on every request and COST microseconds
// of the org's time on every record a query returns, once page by page and
// once by a Bulk API 2.0 query job, and reports the wall time and the helper's
// peak memory.
//
//     bench_sfload [RUNS] [SUBMIT] [BULK] [LATENCY] [LOADS] [COST]
//         RUNS per figure, default 3, the median shown; SUBMIT contacts,
//         default 10,000; BULK tasks, default 50,000 (0: skipped); LATENCY ms,
//         default 100; LOADS, contacts per org, default 200000,1000000 (0:
//         skipped); COST, default 100
#include "CxFile.h"
#include "CxSFParamParser.h"
#include "SFRecords.h"
#include "StandinSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

using standin::Quote;

std::string ProgramFolder() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string() + "/";
}

std::string Id(const char* prefix, int n) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%s%012dAAA", prefix, n);
    return buf;
}

// Contacts with the fields a real contact fills.
standin::Org MakeOrg(int contacts, int tasks) {
    standin::Org org;
    static const char* firsts[] = {"Ada", "Grace", "Alan", "Barbara", "Edsger", "Frances"};
    static const char* lasts[] = {"Lovelace", "Hopper", "Turing", "Liskov", "Dijkstra", "Allen"};
    auto& list = org.objects["Contact"];
    list.reserve(static_cast<size_t>(contacts));
    for (int i = 1; i <= contacts; ++i) {
        const std::string first = firsts[i % 6], last = lasts[(i / 6) % 6];
        list.push_back({{"Id", Quote(Id("003", i))},
                        {"AccountId", Quote(Id("001", i / 7 + 1))},
                        {"Salutation", Quote("Ms.")},
                        {"FirstName", Quote(first)},
                        {"LastName", Quote(last)},
                        {"Name", Quote(first + " " + last)},
                        {"Title", Quote("Engineer")},
                        {"Department", Quote("Research")},
                        {"Email", Quote(first + "." + last + std::to_string(i) + "@example.com")},
                        {"Phone", Quote("+1 555 0100 " + std::to_string(i % 1000))},
                        {"MobilePhone", Quote("+1 555 0199")},
                        {"MailingStreet", Quote(std::to_string(i) + " Main Street")},
                        {"MailingCity", Quote("Springfield")},
                        {"MailingState", Quote("IL")},
                        {"MailingPostalCode", Quote("62701")},
                        {"MailingCountry", Quote("USA")},
                        {"Birthdate", Quote("1980-02-03")},
                        {"Description", i % 4 ? "null" : Quote(std::string(300, 'd'))},
                        {"LeadSource", Quote("Web")},
                        {"DoNotCall", "false"},
                        {"HasOptedOutOfEmail", "false"},
                        {"IsPersonAccount", "false"},
                        {"OwnerId", Quote("005000000000001AAA")},
                        {"CreatedDate", Quote("2024-01-01T08:00:00.000+0000")},
                        {"LastModifiedDate", Quote("2024-05-01T10:00:00.000+0000")}});
    }
    auto& taskList = org.objects["Task"];
    for (int i = 1; i <= tasks; ++i)
        taskList.push_back({{"Id", Quote(Id("00T", i))},
                            {"Subject", Quote("Call " + std::to_string(i))},
                            {"ActivityDate", Quote("2024-06-30")},
                            {"CreatedDate", Quote("2024-01-01T08:00:00.000+0000")},
                            {"LastModifiedDate", Quote("2024-02-01T10:00:00.000+0000")}});
    return org;
}

// Contacts of 60 fields: those above and 35 custom ones, as an org with a
// few packages installed has; and the objects a contact submit asks about.
standin::Org MakeWideOrg(int contacts) {
    standin::Org org = MakeOrg(contacts, 0);
    for (standin::Record& r : org.objects["Contact"])
        for (int f = 1; f <= 35; ++f)
            r.emplace_back("Extra" + std::to_string(f) + "__c",
                           f % 5 ? Quote("value " + std::to_string(f)) : "null");
    for (const char* object : {"Account", "Lead", "Case", "Opportunity"})
        org.objects[object] = {};
    return org;
}

struct RunResult {
    int exit = -1;
    double cpuSeconds = 0;
    long maxRssKb = 0;
};

// The helper starts as a copy of this process, whose peak memory it inherits:
// give back what the org took and reset the peak first.
void ReleaseMemory() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

RunResult RunHelper(const std::string& helper, const std::string& paramPath) {
    ReleaseMemory();
    std::string path = ProgramFolder() + helper;
    std::string arg = paramPath;
    char* argv[] = {path.data(), arg.data(), nullptr};
    pid_t pid = -1;
    RunResult r;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
        return r;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.maxRssKb = usage.ru_maxrss;
    return r;
}

void WriteParams(const std::string& folder, const std::string& url, const char* data, int request) {
    const std::string stem = std::string(data).substr(0, 6);
    CxSFParamParser p;
    const std::string req = std::to_string(request);
    const std::pair<int32_t, std::string> tags[] = {{1001, "ann@example.com"},
                                                    {1002, "secret-pw"},
                                                    {1003, "TOKEN123"},
                                                    {1004, data},
                                                    {1005, folder},
                                                    {1006, req},
                                                    {1007, stem + "Err.dat"},
                                                    {1008, stem + "Status.dat"},
                                                    {1009, folder},
                                                    {1010, ""},
                                                    {1011, "2"},
                                                    {1012, "0"},
                                                    {1013, "salesforce"},
                                                    {1014, url},
                                                    {1101, "1"},
                                                    {1102, "0"},
                                                    {1103, "0"}};
    for (const auto& [tag, text] : tags)
        p.SetParam(tag, ptText, text.c_str());
    p.SaveParams((folder + stem + "Param.dat").c_str());
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Marks every record of a data file for deletion.
template <class Rec> bool MarkAll(const std::string& path) {
    CxFile in;
    uint32_t count = 0;
    if (!in.Open(path.c_str(), "rb") || !ReadRecordCount(in, count))
        return false;
    std::vector<Rec> recs(count);
    for (Rec& r : recs)
        if (!ReadSFRecord(in, r))
            return false;
    in.Close();
    CxFile out;
    if (!out.Open(path.c_str(), "wb") || !WriteRecordCount(out, count))
        return false;
    for (Rec& r : recs) {
        r.ChangeAction = 3;
        if (!WriteSFRecord(out, r))
            return false;
    }
    out.Close();
    return !out.HasFailed();
}

// Loads the contacts of server, marks them all and deletes them.
RunResult SubmitAllContacts(const std::string& folder, standin::Server& server) {
    WriteParams(folder, server.Url(), "SFAddr.dat", 1);
    if (RunHelper("Velmora.SFAddrUtil.exe", folder + "SFAddrParam.dat").exit != 0 ||
        !MarkAll<SFAddrRec>(folder + "SFAddr.dat"))
        return {};
    WriteParams(folder, server.Url(), "SFAddr.dat", 2);
    return RunHelper("Velmora.SFAddrUtil.exe", folder + "SFAddrParam.dat");
}

// Whether two files hold the same bytes, read a piece at a time.
bool SameBytes(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> pa(1 << 20), pb(1 << 20);
    while (fa && fb) {
        fa.read(pa.data(), static_cast<std::streamsize>(pa.size()));
        fb.read(pb.data(), static_cast<std::streamsize>(pb.size()));
        if (fa.gcount() != fb.gcount() ||
            !std::equal(pa.begin(), pa.begin() + fa.gcount(), pb.begin()))
            return false;
    }
    return !fa && !fb;
}

// Loads contacts of an org at latencyMs a request and costUs a record, page
// by page and by a query job; false when a load failed or the two differ.
bool LoadWithServerCost(const std::string& folder, int runs, int contacts, int latencyMs,
                        int costUs) {
    standin::Server server(MakeOrg(contacts, 0));
    if (!server.Started()) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return false;
    }
    server.Control("{\"latency_ms\":" + std::to_string(latencyMs) +
                   ",\"record_cost_us\":" + std::to_string(costUs) + "}");
    // The data files stay on disk: a copy in this process would count as the
    // helper's memory (it starts as a copy of this process).
    const std::string files[2] = {folder + "SFAddrByPages.dat", folder + "SFAddrByJob.dat"};
    for (int byJob : {0, 1}) {
        testsupport::WriteFileBytes(folder + "Velmora.SFHelper.ini",
                                    std::string("[Helper]\nRetryDelayMs=100\nBulkLoadThreshold=") +
                                        (byJob ? "1" : "0") + "\n");
        std::vector<double> wall, rss;
        size_t requests = 0;
        for (int i = 0; i < runs; ++i) {
            WriteParams(folder, server.Url(), "SFAddr.dat", 1);
            const size_t before = server.CountRequests({"/services/data/"});
            const auto start = std::chrono::steady_clock::now();
            RunResult r = RunHelper("Velmora.SFAddrUtil.exe", folder + "SFAddrParam.dat");
            wall.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (r.exit != 0) {
                std::fprintf(stderr, "load failed with exit status %d\n", r.exit);
                return false;
            }
            rss.push_back(static_cast<double>(r.maxRssKb) / 1024.0);
            requests = server.CountRequests({"/services/data/"}) - before;
        }
        std::filesystem::rename(folder + "SFAddr.dat", files[byJob]);
        std::printf("load %d contacts at %d ms a request and %d us a record, %s: %zu API "
                    "requests, %.1f s, helper peak RSS %.1f MiB (median of %d)\n",
                    contacts, latencyMs, costUs, byJob ? "one query job" : "pages of 2,000",
                    requests, Median(wall), Median(rss), runs);
        std::fflush(stdout);
    }
    if (!SameBytes(files[0], files[1])) {
        std::fprintf(stderr, "the query job wrote another data file than the pages\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int submitContacts = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    testsupport::TempDir dir;
    const std::string folder = dir.Folder();
    // 200 a request until the last figures, which compare the two ways.
    testsupport::WriteFileBytes(folder + "Velmora.SFHelper.ini",
                                "[Helper]\nRetryDelayMs=100\nBulkDeleteThreshold=0\n");

    for (int contacts : {10000, 100000}) {
        standin::Server server(MakeOrg(contacts, 0));
        if (!server.Started()) {
            std::fprintf(stderr, "the stand-in did not start\n");
            return 1;
        }
        std::vector<double> cpu, rss;
        for (int i = 0; i < runs; ++i) {
            WriteParams(folder, server.Url(), "SFAddr.dat", 1);
            RunResult r = RunHelper("Velmora.SFAddrUtil.exe", folder + "SFAddrParam.dat");
            if (r.exit != 0) {
                std::fprintf(stderr, "load failed with exit status %d\n", r.exit);
                return 1;
            }
            cpu.push_back(r.cpuSeconds);
            rss.push_back(static_cast<double>(r.maxRssKb) / 1024.0);
        }
        std::printf("load %7d contacts: helper CPU %.3f s (%.3f s per 100,000), peak RSS %.1f MiB "
                    "(median of %d)\n",
                    contacts, Median(cpu), Median(cpu) * 100000.0 / contacts, Median(rss), runs);
    }

    std::vector<double> cpu, rss;
    size_t requests = 0, allRequests = 0;
    for (int i = 0; i < runs; ++i) {
        standin::Server server(MakeOrg(0, 10000));
        WriteParams(folder, server.Url(), "SFTask.dat", 1);
        if (RunHelper("Velmora.SFTaskUtil.exe", folder + "SFTaskParam.dat").exit != 0 ||
            !MarkAll<SFTaskRec>(folder + "SFTask.dat")) {
            std::fprintf(stderr, "loading the tasks failed\n");
            return 1;
        }
        WriteParams(folder, server.Url(), "SFTask.dat", 2);
        const size_t before = server.CountRequests({"/services/data/"});
        RunResult r = RunHelper("Velmora.SFTaskUtil.exe", folder + "SFTaskParam.dat");
        if (r.exit != 0 || server.Deleted().size() != 10000) {
            std::fprintf(stderr, "deleting failed with exit status %d\n", r.exit);
            return 1;
        }
        cpu.push_back(r.cpuSeconds);
        rss.push_back(static_cast<double>(r.maxRssKb) / 1024.0);
        requests = server.CountRequests({"\"DELETE\""});
        allRequests = server.CountRequests({"/services/data/"}) - before;
    }
    std::printf("delete 10000 tasks: %zu delete requests, %zu API requests in all, helper CPU "
                "%.3f s, peak RSS %.1f MiB (median of %d)\n",
                requests, allRequests, Median(cpu), Median(rss), runs);

    cpu.clear();
    rss.clear();
    for (int i = 0; i < runs; ++i) {
        standin::Server server(MakeWideOrg(submitContacts));
        RunResult r = SubmitAllContacts(folder, server);
        if (r.exit != 0 || server.Deleted().size() != static_cast<size_t>(submitContacts)) {
            std::fprintf(stderr, "deleting the contacts failed with exit status %d\n", r.exit);
            return 1;
        }
        cpu.push_back(r.cpuSeconds);
        rss.push_back(static_cast<double>(r.maxRssKb) / 1024.0);
    }
    std::printf("delete %d contacts of 60 fields (backup included): helper CPU %.3f s, peak RSS "
                "%.1f MiB (median of %d)\n",
                submitContacts, Median(cpu), Median(rss), runs);

    const int bulkTasks = argc > 3 ? std::max(0, std::atoi(argv[3])) : 50000;
    const int latencyMs = argc > 4 ? std::max(0, std::atoi(argv[4])) : 100;
    for (int threshold : {0, 2000}) {
        if (bulkTasks == 0)
            break;
        testsupport::WriteFileBytes(
            folder + "Velmora.SFHelper.ini",
            "[Helper]\nRetryDelayMs=100\nBulkDeleteThreshold=" + std::to_string(threshold) + "\n");
        std::vector<double> wall;
        cpu.clear();
        rss.clear();
        size_t all = 0;
        for (int i = 0; i < runs; ++i) {
            standin::Server server(MakeOrg(0, bulkTasks));
            WriteParams(folder, server.Url(), "SFTask.dat", 1);
            if (RunHelper("Velmora.SFTaskUtil.exe", folder + "SFTaskParam.dat").exit != 0 ||
                !MarkAll<SFTaskRec>(folder + "SFTask.dat")) {
                std::fprintf(stderr, "loading the tasks failed\n");
                return 1;
            }
            server.Control("{\"latency_ms\":" + std::to_string(latencyMs) + "}");
            WriteParams(folder, server.Url(), "SFTask.dat", 2);
            const size_t before = server.CountRequests({"/services/data/"});
            const auto start = std::chrono::steady_clock::now();
            RunResult r = RunHelper("Velmora.SFTaskUtil.exe", folder + "SFTaskParam.dat");
            wall.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (r.exit != 0 || server.Deleted().size() != static_cast<size_t>(bulkTasks)) {
                std::fprintf(stderr, "deleting the tasks failed with exit status %d\n", r.exit);
                return 1;
            }
            cpu.push_back(r.cpuSeconds);
            rss.push_back(static_cast<double>(r.maxRssKb) / 1024.0);
            all = server.CountRequests({"/services/data/"}) - before;
        }
        std::printf("delete %d tasks at %d ms a request, %s: %zu API requests, %.1f s, helper CPU "
                    "%.3f s, peak RSS %.1f MiB (median of %d)\n",
                    bulkTasks, latencyMs, threshold == 0 ? "200 a request" : "one bulk job", all,
                    Median(wall), Median(cpu), Median(rss), runs);
    }

    const std::string loads = argc > 5 ? argv[5] : "200000,1000000";
    const int costUs = argc > 6 ? std::max(0, std::atoi(argv[6])) : 100;
    for (size_t at = 0; at < loads.size();) {
        const size_t comma = std::min(loads.find(',', at), loads.size());
        const int contacts = std::atoi(loads.substr(at, comma - at).c_str());
        at = comma + 1;
        if (contacts > 0 && !LoadWithServerCost(folder, runs, contacts, latencyMs, costUs))
            return 1;
    }
    return 0;
}
