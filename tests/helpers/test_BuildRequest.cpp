// The request of a run, taken from the values of its parameter file: what is
// refused, and what an unusable optional value becomes.
#include "HelperRequest.h"

#include <gtest/gtest.h>

namespace {

// Each test starts from a fresh copy of these three values, the only ones a request needs, and
// changes or erases entries; the data folder is given without a trailing slash on purpose.
ParamMap Minimal() {
    return {{kTagDataFolder, "/home/ann/data"}, {kTagDataFile, "SFAddr.dat"}, {kTagRequest, "1"}};
}

} // namespace

TEST(BuildRequestTest, TheSmallestRequestAndTheKindOfItsDataFile) {
    HelperRequest req;
    std::string error;
    // The defaults the test expects: "/home/ann/data" gains a trailing slash, the log folder falls
    // back to the data folder, request "1" is a load, the connection is unset, sign-in uses a
    // password and all three sources are on.
    ASSERT_TRUE(BuildRequest(Minimal(), req, error)) << error;
    EXPECT_EQ(req.dataFolder, "/home/ann/data/");
    EXPECT_EQ(req.logFolder, "/home/ann/data/");
    EXPECT_EQ(req.request, kRequestLoad);
    EXPECT_EQ(req.connection, HelperConnection::Unset);
    EXPECT_EQ(req.signIn, HelperSignIn::Password);
    EXPECT_TRUE(req.sourceContact && req.sourceAccount && req.sourceLead);

    // The names differ in letter case and one has no ".dat", yet each is expected to give its
    // kind, so the test expects the name to be matched regardless of case and with or without that
    // extension.
    const std::pair<const char*, HelperKind> kinds[] = {{"SFAddr.dat", HelperKind::Addr},
                                                        {"SFDate.dat", HelperKind::Date},
                                                        {"sftask.DAT", HelperKind::Task},
                                                        {"SFNote", HelperKind::Note}};
    // The same req is reused across names, so each expected kind must be set by that call, not
    // left from the one before.
    for (const auto& [name, kind] : kinds) {
        ParamMap values = Minimal();
        values[kTagDataFile] = name;
        EXPECT_TRUE(BuildRequest(values, req, error)) << name << ": " << error;
        EXPECT_EQ(req.kind, kind) << name;
    }
}

TEST(BuildRequestTest, MissingOrUnusableValuesAreRefused) {
    struct Case {
        const char* name;
        // Only the tags named here change; every other value stays as in Minimal, so each case
        // fails for one reason alone.
        std::map<int32_t, const char*> change; // nullptr: the value is left out
        std::string error;
    } cases[] = {
        {"no data folder", {{kTagDataFolder, nullptr}}, "The parameter file names no data folder."},
        {"no data file", {{kTagDataFile, nullptr}}, "Unknown data file name \"\"."},
        {"data file in another folder",
         {{kTagDataFile, "../SFAddr.dat"}},
         "Unknown data file name \"../SFAddr.dat\"."},
        {"unknown data file",
         {{kTagDataFile, "SFMail.dat"}},
         "Unknown data file name \"SFMail.dat\"."},
        {"no request", {{kTagRequest, nullptr}}, "Unknown request \"\"."},
        {"request out of range", {{kTagRequest, "6"}}, "Unknown request \"6\"."},
        {"request zero", {{kTagRequest, "0"}}, "Unknown request \"0\"."},
        {"request not a number", {{kTagRequest, "1x"}}, "Unknown request \"1x\"."},
        {"undelete without results file",
         {{kTagRequest, "3"}},
         "The parameter file names no results file of a deletion to undo."},
        {"undelete with a path",
         {{kTagRequest, "3"}, {kTagUndoResults, "../results.csv"}},
         "The parameter file names no results file of a deletion to undo."},
        {"merge without a plan", {{kTagRequest, "5"}}, "The parameter file names no merge plan."},
        {"merge with a plan in another folder",
         {{kTagRequest, "5"}, {kTagMergePlan, "/tmp/plan.csv"}},
         "The parameter file names no merge plan."},
        {"merging tasks",
         {{kTagRequest, "5"}, {kTagMergePlan, "plan.csv"}, {kTagDataFile, "SFTask.dat"}},
         "Only contacts, accounts and leads can be merged; tasks can only be deleted."},
        {"unknown connection", {{kTagConnection, "cloud"}}, "Unknown connection \"cloud\"."},
        {"salesforce without login address",
         {{kTagConnection, "salesforce"}, {kTagConnectionTarget, "//"}},
         "The parameter file names no login address for salesforce."},
        {"unknown sign-in", {{kTagSignInMethod, "magic"}}, "Unknown sign-in method \"magic\"."},
        {"browser without consumer key",
         {{kTagSignInMethod, "browser"}, {kTagCallbackUrl, "http://localhost:1717/cb"}},
         "The parameter file names no consumer key or callback address for the browser "
         "sign-in."},
    };
    // Each case expects refusal and the exact message, for example "6", "0" and "1x" all give
    // Unknown request, the last showing that trailing characters are not ignored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamMap values = Minimal();
        for (const auto& [tag, value] : c.change) {
            if (value)
                values[tag] = value;
            else
                values.erase(tag);
        }
        HelperRequest req;
        std::string error;
        // Only the result and the message are checked; what req holds after a refusal is not.
        EXPECT_FALSE(BuildRequest(values, req, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(BuildRequestTest, AMergeNamesItsPlanAndWhetherLeadsConvert) {
    // Only "1" should turn lead conversion on: "0", "yes" and a missing value all leave it off.
    const char* const converts[] = {"1", "0", "yes", nullptr};
    for (const char* convert : converts) {
        SCOPED_TRACE(convert ? convert : "missing");
        ParamMap values = Minimal();
        values[kTagRequest] = "5";
        values[kTagMergePlan] = kMergePlanFile;
        if (convert)
            values[kTagConvertLeads] = convert;
        HelperRequest req;
        std::string error;
        ASSERT_TRUE(BuildRequest(values, req, error)) << error;
        EXPECT_EQ(req.request, kRequestMerge);
        // kMergePlanFile is expected to give the plan name "SFAddrMergePlan.csv", while a path
        // part, as in the refused cases, names no plan.
        EXPECT_EQ(req.mergePlanName, "SFAddrMergePlan.csv");
        EXPECT_EQ(req.convertLeads, convert && std::string(convert) == "1");
    }
}

// Unusable optional values are dropped or corrected instead of refusing the request: file names
// with folder parts become empty, a range start of -5 becomes 0 while the end is kept, and lead
// source "0" turns off only leads.
TEST(BuildRequestTest, UnusableOptionalValuesAreDropped) {
    ParamMap values = Minimal();
    values[kTagErrorFile] = "../errors.txt";
    values[kTagProgressFile] = "sub/progress.txt";
    values[kTagRangeStart] = "-5";
    values[kTagRangeEnd] = "45500";
    values[kTagSourceLead] = "0";
    values[kTagConnection] = "SalesForce";
    values[kTagConnectionTarget] = "https://login.example.com//";
    HelperRequest req;
    std::string error;
    ASSERT_TRUE(BuildRequest(values, req, error)) << error;
    EXPECT_EQ(req.errorFileName, "");
    EXPECT_EQ(req.progressFileName, "");
    EXPECT_EQ(ErrorFilePath(values), "");
    EXPECT_EQ(req.rangeStart, 0);
    EXPECT_EQ(req.rangeEnd, 45500);
    EXPECT_FALSE(req.sourceLead);
    EXPECT_TRUE(req.sourceContact);
    // "SalesForce" is expected to match regardless of case, and the trailing slashes of the target
    // are trimmed.
    EXPECT_EQ(req.connection, HelperConnection::Salesforce);
    EXPECT_EQ(req.connectionTarget, "https://login.example.com");

    // A bare file name is joined to the data folder, whose trailing slash was added by
    // BuildRequest's rules, giving "/home/ann/data/errors.txt".
    values[kTagErrorFile] = "errors.txt";
    EXPECT_EQ(ErrorFilePath(values), "/home/ann/data/errors.txt");
}
