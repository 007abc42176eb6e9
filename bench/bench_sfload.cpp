// The helper program against the stand-in of the CRM's API on 127.0.0.1: loads
// 10,000 and 100,000 contacts (pages of 2,000) and reports the helper's own CPU
// time and peak memory; then deletes 10,000 tasks and reports the requests made
// and the helper's CPU time and peak memory; then deletes SUBMIT contacts of 60
// fields each (checked, read whole into the backup, deleted) and reports the
// same. The server's time is not counted. Then deletes BULK tasks with a
// latency of LATENCY ms on every request: 200 a request, by a Bulk API 2.0
// delete job with the check and backup queries on one connection and on four,
// and, as the anchor, by a bare job of the same ids that this program runs
// itself (no check, no backup); reports the requests, the wall time and the
// ratio to the anchor. Last, deletes LARGE tasks in one submit (no latency)
// and reports the helper's peak memory (and that of the helper programs in the
// folder OTHER, another build's, run in turn with this one's). Then loads
// LOADS contacts with
// LATENCY ms on every request and COST microseconds of the org's time on
// every record a query returns or a job deletes, once page by page and once
// by a Bulk API 2.0 query job, and reports the wall time and the helper's
// peak memory; the deletions at LATENCY pay COST too.
//
//     bench_sfload [RUNS] [SUBMIT] [BULK] [LATENCY] [LARGE] [LOADS] [COST] [OTHER]
//         RUNS per figure, default 3, the median shown; SUBMIT contacts,
//         default 10,000; BULK tasks, default 50,000 (0: skipped); LATENCY ms,
//         default 100; LARGE tasks, default 300,000 (0: skipped); LOADS,
//         contacts per org, default 200000,1000000 (0: skipped); COST,
//         default 100; OTHER, a folder of helper programs (default: none)
#include "BenchHelperRun.h"
#include "CxFile.h"
#include "CxSFParamParser.h"
#include "SFRecords.h"
#include "StandinSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using standin::Quote;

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

using bench::RunHelper;
using bench::RunResult;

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

// One request of the bare bulk client; false when no answer came or its
// status was not 2xx.
bool BareRequest(CURL* c, const char* method, const std::string& url,
                 const std::vector<std::string>& headers, const std::string& body,
                 std::string& answer) {
    answer.clear();
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method);
    curl_slist* list = nullptr;
    for (const std::string& h : headers)
        list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    if (std::string(method) != "GET") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(
        c, CURLOPT_WRITEFUNCTION, +[](char* p, size_t size, size_t n, void* out) {
            static_cast<std::string*>(out)->append(p, size * n);
            return size * n;
        });
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(list);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return rc == CURLE_OK && status >= 200 && status < 300;
}

// The text of "key":"..." in a JSON or of <key>...</key> in an XML answer.
std::string BareField(const std::string& answer, const std::string& open,
                      const std::string& close) {
    const size_t at = answer.find(open);
    if (at == std::string::npos)
        return {};
    const size_t from = at + open.size();
    return answer.substr(from, answer.find(close, from) - from);
}

// The anchor: a Bulk API 2.0 delete job of ids as a bare client runs it, with
// no check and no backup: sign in, create the job, upload the CSV of ids,
// close it, ask its state after 0.2 s and then twice as long each time (10 s
// at most), read its three result lists. False when a step failed.
bool BareBulkDelete(const std::string& url, const char* object,
                    const std::vector<std::string>& ids) {
    CURL* c = curl_easy_init();
    std::string answer;
    const std::string login =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><env:Envelope "
        "xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:urn=\"urn:partner.soap.sforce.com\"><env:Body><urn:login>"
        "<urn:username>ann@example.com</urn:username><urn:password>secret-pwTOKEN123"
        "</urn:password></urn:login></env:Body></env:Envelope>";
    bool ok =
        BareRequest(c, "POST", url + "/services/Soap/u/64.0",
                    {"Content-Type: text/xml; charset=UTF-8", "SOAPAction: login"}, login, answer);
    const std::string auth = "Authorization: Bearer " + BareField(answer, "<sessionId>", "<");
    const std::string jobs = url + "/services/data/v64.0/jobs/ingest";
    ok = ok && BareRequest(c, "POST", jobs, {auth, "Content-Type: application/json"},
                           std::string("{\"object\":\"") + object +
                               "\",\"operation\":\"delete\",\"contentType\":\"CSV\","
                               "\"lineEnding\":\"LF\"}",
                           answer);
    const std::string job = jobs + "/" + BareField(answer, "\"id\":\"", "\"");
    std::string csv = "Id\n";
    for (const std::string& id : ids)
        csv += id + "\n";
    ok = ok &&
         BareRequest(c, "PUT", job + "/batches", {auth, "Content-Type: text/csv"}, csv, answer) &&
         BareRequest(c, "PATCH", job, {auth, "Content-Type: application/json"},
                     "{\"state\":\"UploadComplete\"}", answer);
    std::string state = BareField(answer, "\"state\":\"", "\"");
    for (int waitMs = 200; ok && state != "JobComplete" && state != "Failed" && state != "Aborted";
         waitMs = std::min(waitMs * 2, 10000)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        ok = BareRequest(c, "GET", job, {auth}, "", answer);
        state = BareField(answer, "\"state\":\"", "\"");
    }
    for (const char* kind : {"successfulResults", "failedResults", "unprocessedrecords"})
        ok = ok && BareRequest(c, "GET", job + "/" + kind, {auth, "Accept: text/csv"}, "", answer);
    curl_easy_cleanup(c);
    return ok && state == "JobComplete";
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

// Loads tasks from a stand-in that holds them, marks them all, sets the
// settings file, then deletes them with latencyMs on every request; the
// helper's figures and wall time, and the HTTP requests of the deletion and
// the queries they carried in batches.
bool DeleteTasks(const std::string& folder, int tasks, int latencyMs, int costUs,
                 const std::string& settings, RunResult& result, double& wall, size_t& requests,
                 size_t& batched) {
    standin::Server server(MakeOrg(0, tasks));
    testsupport::WriteFileBytes(folder + "Velmora.SFHelper.ini", settings);
    WriteParams(folder, server.Url(), "SFTask.dat", 1);
    if (RunHelper("Velmora.SFTaskUtil.exe", folder + "SFTaskParam.dat").exit != 0 ||
        !MarkAll<SFTaskRec>(folder + "SFTask.dat")) {
        std::fprintf(stderr, "loading the tasks failed\n");
        return false;
    }
    server.Control("{\"latency_ms\":" + std::to_string(latencyMs) +
                   ",\"record_cost_us\":" + std::to_string(costUs) + "}");
    WriteParams(folder, server.Url(), "SFTask.dat", 2);
    const size_t before = server.CountRequests({"/services/data/"});
    const size_t batchedBefore = server.CountRequests({"\"batch\":true"});
    const auto start = std::chrono::steady_clock::now();
    result = RunHelper("Velmora.SFTaskUtil.exe", folder + "SFTaskParam.dat");
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    batched = server.CountRequests({"\"batch\":true"}) - batchedBefore;
    requests = server.CountRequests({"/services/data/"}) - before - batched;
    if (result.exit != 0 || server.Deleted().size() != static_cast<size_t>(tasks)) {
        std::fprintf(stderr, "deleting the tasks failed with exit status %d\n", result.exit);
        return false;
    }
    return true;
}

// Deleting tasks at latencyMs a request: 200 a request, by a bulk job with
// the queries on one connection and on four, and the bare job.
bool DeleteAtLatency(const std::string& folder, int runs, int tasks, int latencyMs, int costUs) {
    struct Way {
        const char* name;
        int threshold;
        int connections;
        double wall;
    } ways[] = {{"200 a request", 0, 1, 0},
                {"one bulk job, queries on 1 connection", 2000, 1, 0},
                {"one bulk job, queries on 4 connections", 2000, 4, 0}};
    for (Way& way : ways) {
        std::vector<double> wall, cpu, rss;
        size_t requests = 0, batched = 0;
        for (int i = 0; i < runs; ++i) {
            RunResult r;
            double seconds = 0;
            if (!DeleteTasks(folder, tasks, latencyMs, costUs,
                             "[Helper]\nRetryDelayMs=100\nBulkDeleteThreshold=" +
                                 std::to_string(way.threshold) +
                                 "\nQueryConnections=" + std::to_string(way.connections) + "\n",
                             r, seconds, requests, batched))
                return false;
            wall.push_back(seconds);
            cpu.push_back(r.cpuSeconds);
            rss.push_back(static_cast<double>(r.maxRssKb) / 1024.0);
        }
        way.wall = Median(wall);
        std::printf("delete %d tasks at %d ms a request, %s: %zu HTTP requests (%zu queries in "
                    "batches), %.1f s, helper CPU %.3f s, peak RSS %.1f MiB (median of %d)\n",
                    tasks, latencyMs, way.name, requests, batched, way.wall, Median(cpu),
                    Median(rss), runs);
    }
    std::vector<std::string> ids;
    for (int n = 1; n <= tasks; ++n)
        ids.push_back(Id("00T", n));
    std::vector<double> wall;
    size_t requests = 0;
    for (int i = 0; i < runs; ++i) {
        standin::Server server(MakeOrg(0, tasks));
        server.Control("{\"latency_ms\":" + std::to_string(latencyMs) +
                       ",\"record_cost_us\":" + std::to_string(costUs) + "}");
        const size_t before = server.CountRequests({"/services/data/"});
        const auto start = std::chrono::steady_clock::now();
        const bool ok = BareBulkDelete(server.Url(), "Task", ids);
        wall.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        requests = server.CountRequests({"/services/data/"}) - before;
        if (!ok || server.Deleted().size() != static_cast<size_t>(tasks)) {
            std::fprintf(stderr, "the bare bulk job failed\n");
            return false;
        }
    }
    const double anchor = Median(wall);
    std::printf("delete %d tasks at %d ms a request, a bare bulk job (anchor): %zu HTTP requests, "
                "%.1f s (median of %d)\n",
                tasks, latencyMs, requests, anchor, runs);
    for (const Way& way : ways)
        std::printf("  %s: %.2fx the anchor\n", way.name, way.wall / anchor);
    return true;
}

// One submit of many tasks, as the default settings run it: its peak memory,
// with this build's helper and, when other is given, with the one there (the
// two in turn, run after run).
bool DeleteLarge(const std::string& folder, int runs, int tasks, const std::string& other) {
    struct Way {
        std::string name;
        std::string helpers;
        std::vector<double> wall, cpu, rss;
    };
    std::vector<Way> ways{{"this build", bench::ProgramFolder(), {}, {}, {}}};
    if (!other.empty())
        ways.push_back({other, other.back() == '/' ? other : other + "/", {}, {}, {}});
    for (int i = 0; i < runs; ++i) {
        for (Way& way : ways) {
            bench::HelperFolder() = way.helpers;
            RunResult r;
            double seconds = 0;
            size_t requests = 0, batched = 0;
            const bool ok = DeleteTasks(folder, tasks, 0, 0, "[Helper]\nRetryDelayMs=100\n", r,
                                        seconds, requests, batched);
            bench::HelperFolder() = bench::ProgramFolder();
            if (!ok)
                return false;
            way.wall.push_back(seconds);
            way.cpu.push_back(r.cpuSeconds);
            way.rss.push_back(static_cast<double>(r.maxRssKb) / 1024.0);
        }
    }
    for (const Way& way : ways)
        std::printf("delete %d tasks in one submit (default settings), %s: %.1f s, helper CPU "
                    "%.3f s, peak RSS %.1f MiB (median of %d)\n",
                    tasks, way.name.c_str(), Median(way.wall), Median(way.cpu), Median(way.rss),
                    runs);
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
    const int largeTasks = argc > 5 ? std::max(0, std::atoi(argv[5])) : 300000;
    const int costUs = argc > 7 ? std::max(0, std::atoi(argv[7])) : 100;
    if (bulkTasks > 0 && !DeleteAtLatency(folder, runs, bulkTasks, latencyMs, costUs))
        return 1;
    const std::string other = argc > 8 ? argv[8] : "";
    if (largeTasks > 0 && !DeleteLarge(folder, runs, largeTasks, other))
        return 1;
    const std::string loads = argc > 6 ? argv[6] : "200000,1000000";
    for (size_t at = 0; at < loads.size();) {
        const size_t comma = std::min(loads.find(',', at), loads.size());
        const int contacts = std::atoi(loads.substr(at, comma - at).c_str());
        at = comma + 1;
        if (contacts > 0 && !LoadWithServerCost(folder, runs, contacts, latencyMs, costUs))
            return 1;
    }
    return 0;
}
