// Shared fixture of the helper tests against the stand-in of the CRM's API:
// record builders, a small org, and runs of the real helper with the
// connection tags.
#pragma once

#include "HelperE2ESupport.h"
#include "StandinSupport.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace sfhelpere2e {

using namespace helpere2e;
using standin::Quote;
using standin::Record;
using testsupport::FileExists;
using testsupport::ReadFileBytes;

// Builds an 18-character id from the prefix and n. For example, Id("003", 7) gives "003", then 7
// padded to twelve digits ("000000000007"), then "AAA": "003000000000007AAA". Any int fits the
// twelve-digit field, so the 32-byte buffer cuts the result only for a prefix longer than 16
// characters.
inline std::string Id(const char* prefix, int n) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%s%012dAAA", prefix, n);
    return buf;
}

inline Record Contact(int n, const std::string& first, const std::string& last,
                      const std::string& email, const std::string& accountId = "",
                      bool person = false) {
    // Record values are literal text: strings pass through Quote, while null, true and false stay
    // bare. An empty accountId therefore gives a bare null AccountId, not an empty string. The day
    // of LastModifiedDate is n % 9 + 1, always one digit, so the date stays valid: n = 3 gives
    // 2024-05-04 and n = 9 gives 2024-05-01.
    return {{"Id", Quote(Id("003", n))},
            {"FirstName", Quote(first)},
            {"LastName", Quote(last)},
            {"Name", Quote(first + " " + last)},
            {"Email", Quote(email)},
            {"AccountId", accountId.empty() ? "null" : Quote(accountId)},
            {"Birthdate", Quote("1980-02-03")},
            {"IsPersonAccount", person ? "true" : "false"},
            {"CreatedDate", Quote("2024-01-01T08:00:00.000+0000")},
            {"LastModifiedDate",
             Quote("2024-05-0" + std::to_string(n % 9 + 1) + "T10:00:00.000+0000")}};
}

inline Record Account(int n, const std::string& name, const std::string& city,
                      bool person = false) {
    return {{"Id", Quote(Id("001", n))},
            {"Name", Quote(name)},
            {"BillingCity", Quote(city)},
            {"Website", Quote("https://example.com/" + std::to_string(n))},
            {"IsPersonAccount", person ? "true" : "false"},
            {"CreatedDate", Quote("2024-01-01T08:00:00.000+0000")},
            {"LastModifiedDate", Quote("2024-04-01T10:00:00.000+0000")}};
}

inline Record Lead(int n, const std::string& last, const std::string& company) {
    return {{"Id", Quote(Id("00Q", n))},
            {"LastName", Quote(last)},
            {"Company", Quote(company)},
            {"Status", Quote("Open")},
            {"CreatedDate", Quote("2024-01-01T08:00:00.000+0000")},
            {"LastModifiedDate", Quote("2024-03-01T10:00:00.000+0000")}};
}

inline Record Event(int n, const std::string& subject, const std::string& start) {
    // EndDateTime equals StartDateTime. ActivityDate is the first ten characters of start, so
    // "2024-07-01T08:30:00.000+0000" gives "2024-07-01". Start is also used as the creation and
    // modification time, so sorting these events by CreatedDate sorts them by start.
    return {{"Id", Quote(Id("00U", n))},
            {"Subject", Quote(subject)},
            {"StartDateTime", Quote(start)},
            {"EndDateTime", Quote(start)},
            {"ActivityDate", Quote(start.substr(0, 10))},
            {"IsAllDayEvent", "false"},
            {"DurationInMinutes", "30"},
            {"RecurrenceType", Quote("RecursWeekly")},
            {"CreatedDate", Quote(start)},
            {"LastModifiedDate", Quote(start)}};
}

inline Record Task(int n, const std::string& subject) {
    return {{"Id", Quote(Id("00T", n))},
            {"Subject", Quote(subject)},
            {"ActivityDate", Quote("2024-06-30")},
            {"Status", Quote("Not Started")},
            {"IsClosed", "false"},
            {"CreatedDate", Quote("2024-01-01T08:00:00.000+0000")},
            {"LastModifiedDate", Quote("2024-02-01T10:00:00.000+0000")}};
}

inline Record Note(int n, const std::string& title) {
    // As in Contact, the modification day is n % 9 + 1, so notes 1, 2 and 3 get February 2, 3 and
    // 4.
    return {{"Id", Quote(Id("002", n))},
            {"Title", Quote(title)},
            {"Body", Quote("text")},
            {"CreatedDate", Quote("2024-01-01T08:00:00.000+0000")},
            {"LastModifiedDate",
             Quote("2024-02-0" + std::to_string(n % 9 + 1) + "T10:00:00.000+0000")}};
}

// Contacts C1..C5 (C4 the contact of person account A3), accounts A1 (with C1),
// A2 (nothing related), A3 (person account), A4 (with a case), leads L1, L2.
inline standin::Org SmallOrg() {
    standin::Org org;
    // Contacts 1 and 2 share a name, and their emails differ only in letter case. Contact 1 points
    // at account 1; contact 4, built as a person, points at account 3, which is also built with
    // person = true.
    org.objects["Contact"] = {Contact(1, "Ann", "Lee", "ann@a.example", Id("001", 1)),
                              Contact(2, "Ann", "Lee", "ANN@a.example"),
                              Contact(3, "Björn", "Öst", "bjorn@b.example"),
                              Contact(4, "Pat", "Person", "pat@p.example", Id("001", 3), true),
                              Contact(5, "Cy", "Doe", "cy@c.example")};
    org.objects["Account"] = {Account(1, "Alpha Ltd", "Oslo"), Account(2, "Beta Ltd", "Kraków"),
                              Account(3, "Pat Person", "Rome", true),
                              Account(4, "Gamma Ltd", "Lyon")};
    // Leads get ids with the prefix "00Q"; neither builder sets a conversion flag.
    org.objects["Lead"] = {Lead(1, "Lane", "Acme"), Lead(2, "Lowe", "Initech")};
    // The case is built by hand with only Id and AccountId, which ties it to account 4.
    org.objects["Case"] = {{{"Id", Quote(Id("500", 1))}, {"AccountId", Quote(Id("001", 4))}}};
    org.objects["Opportunity"] = {};
    // Opportunity gets no records, only a describe listing three fields.
    org.describe["Opportunity"] = {"Id", "AccountId", "Name"};
    org.objects["Event"] = {Event(1, "Summer review", "2024-07-01T08:30:00.000+0000"),
                            Event(2, "Winter review", "2024-01-15T08:30:00.000+0000")};
    org.objects["Task"] = {Task(1, "Call back"), Task(2, "Send offer")};
    org.objects["Note"] = {Note(1, "First"), Note(2, "Second"), Note(3, "Third")};
    // The user may not read the assistant's name (field-level security).
    std::vector<std::string> contactFields;
    // The Contact describe is taken from the fields contact 1 was built with, so it names exactly
    // those. A field that no builder sets, such as one for the assistant's name, is absent from
    // it.
    for (const auto& [field, value] : org.objects["Contact"][0])
        contactFields.push_back(field);
    org.describe["Contact"] = contactFields;
    return org;
}

class SfHelperTest : public HelperTest {
protected:
    void SetUp() override {
        // The base set-up runs first. The settings file is then written into the data folder
        // before every test, so each helper run in this fixture reads these short waits.
        HelperTest::SetUp();
        // Short waits, so that the faults' retries and time-outs take moments.
        testsupport::WriteFileBytes(InData("Velmora.SFHelper.ini"),
                                    "[Helper]\nRetryDelayMs=20\nRequestTimeoutS=2\n"
                                    "ConnectTimeoutS=2\n");
    }

    // Each call replaces any earlier server. A failed ASSERT here returns only from Start and
    // leaves m_url as it was; the test itself goes on unless it checks for a fatal failure.
    void Start(const standin::Org& org, int pageSize = 2) {
        m_server = std::make_unique<standin::Server>(org, pageSize);
        ASSERT_TRUE(m_server->Started());
        m_url = m_server->Url();
    }

    std::vector<ExtraTag> Connection() const {
        // The tags go out as 1013 and 1014 first, then the sign-in tags in their stored order.
        // Before Start, m_url is empty, and so is the 1014 tag.
        std::vector<ExtraTag> tags{{1013, "salesforce"}, {1014, m_url}};
        tags.insert(tags.end(), m_signInTags.begin(), m_signInTags.end());
        return tags;
    }

    // Writes the parameter file for the kind and request with the connection tags, then runs the
    // helper and returns its exit status.
    int Run(const KindFiles& kind, int request, const Login& login) {
        WriteParams(kind, request, login, Connection());
        return RunHelper(kind);
    }
    // Load sends request 1 and submit sends request 2, both with the fixture's m_login.
    int SfLoad(const KindFiles& kind) { return Run(kind, 1, m_login); }
    int SfSubmit(const KindFiles& kind) { return Run(kind, 2, m_login); }

    std::string SubmitValue(const KindFiles& kind, const char* key) {
        CxIniUtil ini(nullptr, nullptr);
        ini.SetPath(InData(kind.error).c_str());
        char text[1024] = {};
        ini.GetString("Submit", key, text, sizeof(text), "<none>");
        return text;
    }

    // The lines of the results file the last submit named.
    std::vector<std::string> ResultLines(const KindFiles& kind) {
        std::vector<std::string> lines;
        const std::string path = SubmitValue(kind, "Results");
        std::ifstream in(path);
        EXPECT_TRUE(in.good()) << path;
        // st is zeroed, so a stat that fails also fails the mode check below rather than reading
        // leftover bytes.
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0);
        // Masking with 0777 drops the file-type bits; the results file must be readable and
        // writable by its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::string line;
        // A file that cannot be opened yields no lines, after the expectations above have already
        // failed.
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }

    // A contact load of the ten-record org that either succeeded (no text) or
    // failed with one error starting with text and left no data file.
    void ExpectContactLoad(const char* name, int exit, int expectedExit, const char* text) {
        EXPECT_EQ(exit, expectedExit) << name;
        // A null text stands for success: no errors and all ten records in the data file.
        if (!text) {
            EXPECT_EQ(Errors(kAddr), std::vector<std::string>{}) << name;
            EXPECT_EQ(ReadData<SFAddrRec>(kAddr).size(), 10u) << name;
        } else {
            ASSERT_EQ(Errors(kAddr).size(), 1u) << name;
            // rfind(text, 0) can only match at position 0, so comparing it with 0 tests that the
            // first error starts with text. The ASSERT above makes sure that error exists before
            // it is indexed.
            EXPECT_EQ(Errors(kAddr)[0].rfind(text, 0), 0u) << name << ": " << Errors(kAddr)[0];
            EXPECT_FALSE(FileExists(InData(kAddr.data))) << name;
        }
    }

    // Marks the records whose Id is in ids and writes the data file back.
    template <class Rec>
    void MarkAndWrite(const KindFiles& kind, const std::set<std::string>& ids) {
        // Reads the data file, sets ChangeAction to 3 on every record whose SFRecordId is in ids,
        // and writes all records back. Ids that no record has are ignored, and every other record
        // keeps its action.
        std::vector<Rec> recs = ReadData<Rec>(kind);
        for (Rec& r : recs)
            if (ids.count(SFRecordId(r)))
                r.ChangeAction = 3;
        WriteData(kind, recs);
    }

    Login m_login{"ann@example.com", "secret-pw", "TOKEN123"};
    std::unique_ptr<standin::Server> m_server;
    std::string m_url;
    // Connection appends these after its two fixed tags; the list stays empty unless a test fills
    // it.
    std::vector<ExtraTag> m_signInTags; // the browser sign-in's, when used
};

} // namespace sfhelpere2e
