// A Bulk API 2.0 query job against scripted answers: its results read set by
// set through the locator, and every way a result set can come short or
// garbled refused rather than taken as the whole.
#include "FakeSfTransport.h"

#include "HelperContract.h"
#include "salesforce/SfBulkQuery.h"
#include "salesforce/SfRest.h"

#include <gtest/gtest.h>

namespace {

// Signs in without sending any request: it only fills the session with a fixed token and instance
// address, and the result URLs expected below begin with that address.
class FixedSignIn : public SfSignIn {
public:
    bool SignIn(SfTransport&, SfSession& session, SfFailure&) override {
        session.accessToken = "token";
        session.instanceUrl = "https://org.example.com";
        return true;
    }
};

// The answer to the create request. It already reports JobComplete, so in the two-set case only
// three requests are sent: the create and one per result set. Its numberRecordsProcessed of 3 is
// the total the record count of every case is held to.
const char kJob[] =
    R"({"id":"750000000000001AAA","state":"JobComplete","numberRecordsProcessed":3})";

// One scripted result set: the CSV body, the locator that leads to the next set ("null" on the
// last one) and the record count the answer announces.
struct Set {
    const char* body;
    const char* locator;
    const char* count;
};

} // namespace

TEST(SfBulkQuery, ResultsAreReadSetBySetAndRefusedWhenShortOrGarbled) {
    const char* const cut = "Salesforce sent the results of a query job cut short.";
    const char* const garbled =
        "Salesforce answered a result set of a query job with an unreadable answer.";
    // "two sets" holds a quoted comma, doubled quotes, an empty last field and a quoted line
    // break. The other cases each fail one check: a count above the records sent, a quote never
    // closed, fewer records than the job processed, a second set with a different header, an empty
    // set whose locator goes on, an empty count, and an empty locator.
    struct Case {
        const char* name;
        std::vector<Set> sets;
        const char* error; // null: all three records read
    } cases[] = {
        {"two sets",
         {{"\"Id\",\"Name\"\n\"a\",\"x, \"\"y\"\"\"\n\"b\",\n", "MQ", "2"},
          {"\"Id\",\"Name\"\n\"c\",\"line\nbreak\"\n", "null", "1"}},
         nullptr},
        {"fewer than announced", {{"\"Id\"\n\"a\"\n", "MQ", "2"}}, cut},
        {"ends inside a record", {{"\"Id\"\n\"a\"\n\"b\n", "null", "2"}}, cut},
        {"fewer than the job processed", {{"\"Id\"\n\"a\"\n\"b\"\n", "null", "2"}}, cut},
        {"another header",
         {{"\"Id\"\n\"a\"\n", "MQ", "1"}, {"\"Name\"\n\"b\"\n", "null", "1"}},
         garbled},
        {"an empty set that goes on", {{"\"Id\"\n", "MQ", "0"}}, garbled},
        {"no count", {{"\"Id\"\n\"a\"\n", "null", ""}}, garbled},
        {"no locator", {{"\"Id\"\n\"a\"\n\"b\"\n\"c\"\n", "", "3"}}, garbled},
    };
    for (const Case& c : cases) {
        FakeSfTransport http;
        FixedSignIn signIn;
        SfRest rest(http, signIn, {0, 0}, {});
        // The job answer is queued first, then one answer per set, in the order the job is
        // expected to ask for them.
        http.Answer(200, kJob);
        for (const Set& set : c.sets)
            http.Answer(200, set.body)
                .With(&SfHttpResponse::locator, set.locator)
                .With(&SfHttpResponse::numberOfRecords, set.count);
        SfBulkQueryJob job(rest);
        SfFailure failure;
        // The query holds both quote kinds so that the JSON escaping of the create body can be
        // checked; passing true is expected to give the operation queryAll.
        ASSERT_TRUE(job.Create("SELECT Id FROM Task WHERE Subject = 'a \"b\"'", true, failure))
            << c.name;
        bool stopped = false;
        // The stop check always returns false, so waiting ends only when the job is done.
        ASSERT_TRUE(job.Wait([] { return false; }, stopped, failure)) << c.name;
        std::vector<std::string> header;
        std::vector<std::vector<std::string>> records;
        // The 2 becomes maxRecords=2 in every result URL.
        const bool read = job.Results(
            2,
            [&](const std::vector<std::string>& h) {
                header = h;
                return true;
            },
            [&](std::vector<std::string>& fields) {
                records.push_back(fields);
                return true;
            },
            failure);
        if (!c.error) {
            ASSERT_TRUE(read) << c.name << ": " << failure.text;
            EXPECT_EQ(header, (std::vector<std::string>{"Id", "Name"}));
            EXPECT_EQ(records, (std::vector<std::vector<std::string>>{
                                   {"a", "x, \"y\""}, {"b", ""}, {"c", "line\nbreak"}}));
            ASSERT_EQ(http.sent.size(), 3u);
            EXPECT_NE(
                http.sent[0].body.find(
                    R"("operation":"queryAll","query":"SELECT Id FROM Task WHERE Subject = 'a \"b\"'")"),
                std::string::npos)
                << http.sent[0].body;
            // The first set is read without a locator; the second URL adds the "MQ" the first
            // answer named.
            EXPECT_EQ(http.sent[1].url, "https://org.example.com/services/data/v64.0/jobs/query/"
                                        "750000000000001AAA/results?maxRecords=2");
            EXPECT_EQ(http.sent[2].url, http.sent[1].url + "&locator=MQ");
        } else {
            EXPECT_FALSE(read) << c.name;
            EXPECT_EQ(failure.text, c.error) << c.name;
            // Short and garbled results alike give the server exit status.
            EXPECT_EQ(failure.exitCode, kExitServer) << c.name;
        }
    }
}
