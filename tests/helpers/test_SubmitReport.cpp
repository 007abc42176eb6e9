// A submit's report writes the same results file whether its lines fit in
// memory or are set aside on disk in many blocks; when what it set aside
// fails, the run ends as one whose results file failed, and what is on disk
// holds no line that was not true.
#include "HelperSession.h"
#include "SubmitReport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

class Names : public SubmitNames {
public:
    explicit Names(size_t count) : m_count(count) {}
    size_t Count() const override { return m_count; }
    std::string Id(size_t i) const override { return "00T" + std::to_string(1000000 + i); }
    std::string Name(size_t i) const override { return "Task " + std::to_string(i); }
    std::string KeptId(size_t) const override { return std::string(); }

private:
    size_t m_count;
};

// A data folder of its own and the session's files, none of them on disk.
struct ReportRun {
    ReportRun() {
        char pattern[] = "/tmp/tessmark-report-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        folder = made ? std::string(made) + "/" : std::string();
        req.kind = HelperKind::Task;
        req.dataFolder = folder;
    }
    ~ReportRun() {
        const std::string rm = "rm -rf '" + folder + "'";
        if (std::system(rm.c_str()) != 0)
            ADD_FAILURE() << rm;
    }
    // The one results file of the folder.
    std::string Results() const {
        std::string name;
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name).find("Results-") != std::string::npos)
                    name = e->d_name;
            closedir(d);
        }
        std::ifstream in(folder + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string folder;
    HelperRequest req;
    HelperErrorFile errors;
    HelperProgressFile progress;
    HelperRunState state{std::string()};
    HelperSession s{req, errors, progress, state};
};

// What a submit of n records does with them: refusals with a shared message
// and with messages of their own (more than the report holds in memory),
// records deleted with children of their own, answers lost; flushed as it
// goes. stopAt: the records done before the run stops.
void Script(SubmitReport& report, HelperSession& s, size_t n, size_t stopAt = SIZE_MAX) {
    for (size_t i = 0; i < n && i < stopAt; ++i) {
        switch (i % 4) {
        case 0:
            report.NotDeleted(i, "CHANGED", "Record " + std::to_string(i) + " was changed.");
            break;
        case 1:
            report.NotDeleted(i, "NOT_DELETABLE", "has no valid id");
            break;
        case 2:
            report.Detail(i, {},
                          {{"Note", "ParentId", "002" + std::to_string(i)},
                           {"Attachment", "ParentId", "00P" + std::to_string(i)}});
            report.Deleted(i);
            break;
        default:
            if (i % 8 == 3)
                report.Unknown(i, "no answer from salesforce: timed out");
        }
        if (i % 1000 == 999)
            report.Flush(s);
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

constexpr size_t kRecords = 6000;

} // namespace

TEST(SubmitReportTest, LinesSetAsideWriteTheSameFileAsLinesHeld) {
    Names names(kRecords);
    ReportRun held, setAside;
    // 6,000 lines fit the default cache; in blocks of 3 they go to disk.
    SubmitReport a(names, SubmitReport::Action::Delete);
    SubmitReport b(names, SubmitReport::Action::Delete, 120);
    ASSERT_TRUE(a.Begin(held.s));
    ASSERT_TRUE(b.Begin(setAside.s));
    Script(a, held.s, kRecords);
    Script(b, setAside.s, kRecords);
    EXPECT_EQ(held.Results(), setAside.Results()); // as the run went
    EXPECT_EQ(a.End(held.s, kExitOk, ""), kExitOk);
    EXPECT_EQ(b.End(setAside.s, kExitOk, ""), kExitOk);
    EXPECT_EQ(b.DeletedCount(), kRecords / 4);
    EXPECT_EQ(b.RelatedCount(), kRecords / 2);

    const std::string whole = setAside.Results();
    EXPECT_EQ(held.Results(), whole);
    const std::vector<std::string> lines = Lines(whole);
    ASSERT_EQ(lines.size(), kRecords + 1);
    EXPECT_EQ(lines[4001], "00T1004000,Task 4000,not deleted,CHANGED,Record 4000 was changed.,,,");
    EXPECT_EQ(lines[5963], "00T1005962,Task 5962,deleted,,,,,Note.ParentId:0025962;"
                           "Attachment.ParentId:00P5962");
    EXPECT_EQ(lines[5964], "00T1005963,Task 5963,unknown,,no answer from salesforce: timed out,,,");
    EXPECT_EQ(lines[5966], "00T1005965,Task 5965,not deleted,NOT_DELETABLE,has no valid id,,,");
    EXPECT_EQ(lines[5968], "00T1005967,Task 5967,not deleted,,not attempted,,,");
}

TEST(SubmitReportTest, WhatItSetAsideFailingFailsTheRunAndLeavesOnlyTrueLines) {
    Names names(kRecords);
    // The lines true for this script: those of a run that does not fail.
    ReportRun reference;
    SubmitReport whole(names, SubmitReport::Action::Delete);
    ASSERT_TRUE(whole.Begin(reference.s));
    Script(whole, reference.s, kRecords);
    ASSERT_EQ(whole.End(reference.s, kExitOk, ""), kExitOk);
    std::set<std::string> trueLines;
    for (const std::string& line : Lines(reference.Results()))
        trueLines.insert(line);

    // The data folder goes away once the results file is open: what the
    // report sets aside has nowhere to go.
    struct Case {
        const char* name;
        size_t blockBytes; // of the lines
        size_t stopAt;     // records done before the folder goes
    };
    const Case cases[] = {
        {"lines in small blocks", 120, 100},
        // Lines held; the children's lists are more than the text buffer.
        {"texts", 1 << 16, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportRun run;
        SubmitReport report(names, SubmitReport::Action::Delete, c.blockBytes);
        ASSERT_TRUE(report.Begin(run.s));
        Script(report, run.s, kRecords, c.stopAt);
        ASSERT_TRUE(report.Flush(run.s));
        const std::string before = run.Results();
        const std::string moved = run.folder.substr(0, run.folder.size() - 1) + ".gone";
        ASSERT_EQ(std::rename(run.folder.c_str(), moved.c_str()), 0);
        Script(report, run.s, kRecords);
        EXPECT_FALSE(report.Flush(run.s));
        // The records done are named on standard error instead.
        testing::internal::CaptureStderr();
        EXPECT_EQ(report.End(run.s, kExitOk, ""), kExitResults);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Deleted: 00T1000002 "),
                  std::string::npos);
        ASSERT_FALSE(run.errors.Errors().empty());
        EXPECT_NE(run.errors.Errors().back().find("could not be set aside"), std::string::npos)
            << run.errors.Errors().back();
        ASSERT_EQ(std::rename(moved.c_str(), run.folder.c_str()), 0);
        const std::string after = run.Results();
        EXPECT_EQ(after.compare(0, before.size(), before), 0);
        for (const std::string& line : Lines(after))
            EXPECT_TRUE(trueLines.count(line)) << line;
    }
}
