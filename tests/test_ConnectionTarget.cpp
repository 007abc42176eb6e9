// What reaches the helpers from the connection settings, and the local org a
// helper settings file names.
#include "ConnectionTarget.h"

#include "CxText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Each row sets one connection choice, a My Domain address and a local org path, then checks the
// result of ConnectionTarget and the kind and target it writes.
TEST(ConnectionTargetTest, EachChoiceGivesItsKindAndTarget) {
    const struct {
        const char* name;
        int32_t choice;
        const char* url;
        const char* path;
        bool ok;
        const char* kind;
        const char* target;
    } cases[] = {
        {"salesforce", ccSalesforce, "https://x.my.salesforce.com", "/o.db", true, "salesforce",
         "https://login.salesforce.com"},
        {"sandbox", ccSandbox, "", "", true, "salesforce", "https://test.salesforce.com"},
        {"my domain", ccMyDomain, "https://acme.my.salesforce.com", "/o.db", true, "salesforce",
         "https://acme.my.salesforce.com"},
        {"my domain, blanks and slashes", ccMyDomain, " \thttps://acme.my.salesforce.com// \n", "",
         true, "salesforce", "https://acme.my.salesforce.com"},
        {"my domain on this computer", ccMyDomain, "http://127.0.0.1:8443/", "", true, "salesforce",
         "http://127.0.0.1:8443"},
        {"my domain without address", ccMyDomain, "  ", "/o.db", false, "", ""},
        {"my domain of slashes only", ccMyDomain, "//", "", false, "", ""},
        {"local org", ccLocalOrg, "https://x", "/home/ann/demo.db", true, "local",
         "/home/ann/demo.db"},
        // The helper then goes by its own settings file.
        {"local org without path", ccLocalOrg, "", "", true, "local", ""},
        {"no choice", 9, "https://x", "/o.db", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TAppSettings s;
        // Zeroing the settings leaves every field empty apart from the choice and the two texts
        // set below.
        std::memset(&s, 0, sizeof(s));
        s.Connection = c.choice;
        CopyText(s.MyDomainUrl, c.url);
        CopyText(s.LocalOrgPath, c.path);
        // Both outputs start as "old" so a failing row shows they are cleared to empty and not
        // left alone.
        std::string kind = "old", target = "old";
        EXPECT_EQ(ConnectionTarget(s, kind, target), c.ok);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(target, c.target);
    }
}

// What the access page says it connects to, and how messages name it.
TEST(ConnectionTargetTest, DescriptionNamesTheChoiceAndItsTarget) {
    // Each row checks the text shown for a choice and the CRM name used in messages. A My Domain
    // address loses its trailing slash in the text, and an empty address or local path gets a
    // phrase in place of a target.
    const struct {
        int32_t choice;
        const char* url;
        const char* path;
        const char* description;
        const char* crm;
    } cases[] = {
        {ccSalesforce, "https://x", "/o.db", "Salesforce https://login.salesforce.com",
         "salesforce"},
        {ccSandbox, "", "", "Salesforce sandbox https://test.salesforce.com", "salesforce"},
        {ccMyDomain, "https://acme.my.salesforce.com/", "",
         "My Domain https://acme.my.salesforce.com", "salesforce"},
        {ccMyDomain, "", "", "My Domain (no address given yet)", "salesforce"},
        {ccLocalOrg, "", "/home/ann/demo.db", "Local org /home/ann/demo.db", "the local org"},
        {ccLocalOrg, "", "", "Local org named in the helper settings file", "the local org"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        TAppSettings s;
        std::memset(&s, 0, sizeof(s));
        s.Connection = c.choice;
        CopyText(s.MyDomainUrl, c.url);
        CopyText(s.LocalOrgPath, c.path);
        EXPECT_EQ(ConnectionDescription(s), c.description);
        // The three salesforce choices are named "salesforce" and the local org choice "the local
        // org".
        EXPECT_STREQ(CrmName(s), c.crm);
    }
}

// The browser sign-in counts for the salesforce choices only; the helper's
// text of the method is "password" for anything but the browser.
TEST(ConnectionTargetTest, TheBrowserSignInAppliesToSalesforceChoicesOnly) {
    // True only for siBrowser with one of the three salesforce choices; local org, ccNone, the
    // unknown choice 9, password or the unknown method 5 all give false.
    const struct {
        int32_t choice;
        int32_t method;
        bool browser;
    } cases[] = {
        {ccSalesforce, siBrowser, true},   {ccSandbox, siBrowser, true},
        {ccMyDomain, siBrowser, true},     {ccLocalOrg, siBrowser, false},
        {ccNone, siBrowser, false},        {9, siBrowser, false},
        {ccSalesforce, siPassword, false}, {ccSalesforce, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "choice " << c.choice << ", method " << c.method);
        TAppSettings s;
        std::memset(&s, 0, sizeof(s));
        s.Connection = c.choice;
        s.SignInMethod = c.method;
        EXPECT_EQ(UsesBrowserSignIn(s), c.browser);
    }
    // Only siBrowser maps to "browser"; siPassword and the unknown 5 both give "password".
    EXPECT_STREQ(SignInMethodParam(siBrowser), "browser");
    EXPECT_STREQ(SignInMethodParam(siPassword), "password");
    EXPECT_STREQ(SignInMethodParam(5), "password");
}

// The helper settings file in the given folder is read for LocalOrg in section Helper. Section and
// key match in any case, and a relative value is joined to the folder. No file, an empty value,
// another section or another key each mean not found.
TEST(ConnectionTargetTest, HelperSettingsNameALocalOrg) {
    // One temporary folder serves every row, so the file is rewritten or removed per row.
    TempDir dir;
    const struct {
        const char* name;
        const char* file; // null: no helper settings file
        bool found;
        std::string path;
    } cases[] = {
        {"no file", nullptr, false, ""},
        {"absolute", "[Helper]\nLocalOrg=/srv/demo.db\n", true, "/srv/demo.db"},
        {"relative", "[helper]\nlocalorg=orgs/demo.db\n", true, dir.Folder() + "orgs/demo.db"},
        {"empty key", "[Helper]\nLocalOrg=\n", false, ""},
        {"other section", "[Other]\nLocalOrg=/srv/demo.db\n", false, ""},
        {"other key", "[Helper]\nRecordDelayMs=5\n", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ini = dir.Path("Velmora.SFHelper.ini");
        // Removing the file first makes the "no file" row really have none, whatever the row
        // before wrote.
        std::remove(ini.c_str());
        if (c.file)
            WriteFileBytes(ini, c.file);
        std::string path;
        EXPECT_EQ(HelperLocalOrgIn(dir.Folder(), path), c.found);
        // The path is checked only on success, so what a failed lookup leaves in it is not fixed
        // here.
        if (c.found) {
            EXPECT_EQ(path, c.path);
        }
    }
}

} // namespace
