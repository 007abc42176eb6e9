// The access page: its controls, the checks of Next in their order, what is
// stored, the kind choice, the browser sign-in chosen in the Connection
// dialog, and loading through the real helper program.
#include "Connection.h"
#include "Dupoption.h"
#include "LinkLabel.h"
#include "Links.h"
#include "WizardSupport.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QProcess>
#include <QRadioButton>
#include <QStyle>
#include <atomic>
#include <filesystem>
#include <vector>

using namespace testsupport;

namespace {

// Drives the wizard's first page through its widgets and checks what Next leaves behind: recorded
// message boxes, the focused widget, the stored settings, a load counter and the wizard's current
// step. The AccessPage fixture swaps loading for a hook that only counts calls, so the checks on
// Next can be seen without any helper program. AccessPageKind, AccessPageHelper and
// AccessPageCause keep the real loading and differ only in what they prepare before the wizard
// opens. Tests that use a modal dialog queue its handler with OnNextModal before the click that
// opens it. Two parameterised suites run one test body over rows of a table.
const char kNoContactSource[] =
    "Please select at least one Contact source type, Contact, Account or Lead.";
// The first paragraph of the message expected in AccessPageCause, where a blank line and the
// specific reason follow it.
const char kRetrieveFailed[] = "Can not retrieve your salesforce information. Please make sure "
                               "that you entered the correct salesforce access options.";
// The first paragraph expected when the helper cannot load from a local org; kLoginFailed follows
// it after a blank line.
const char kLocalRetrieveFailed[] = "Can not retrieve your information from the local org.";
// The helper's own reason for a wrong password, appended under kLocalRetrieveFailed in the
// wrong-password test.
const char kLoginFailed[] = "Login failed: the user name, password or security token is wrong.";

// Fixture for tests that only need to see whether Next reached loading: loading is counted, never
// performed.
class AccessPage : public WizardTest {
protected:
    // The hook is installed before the wizard opens, so every Next that passes the checks lands
    // here; returning true lets the wizard move on, which is why passing tests expect CurrentStep
    // 1.
    void SetUp() override {
        SetLoadCrmDataHook([this] {
            ++loads;
            return true;
        });
        OpenWizard();
        // Cached once the wizard is open; valid while the wizard lives.
        page = SourcePage;
    }

    // Boxes with the error icon: validation refusals.
    static int Refusals(const MessageBoxRecorder& boxes) {
        // Only Error-icon boxes are counted, because load failures in these tests are shown with
        // the Information icon and must not count as refusals.
        int n = 0;
        for (const MessageBoxRequest& box : boxes.requests)
            n += box.icon == MessageIcon::Error;
        return n;
    }

    TfmSFSource* page = nullptr;
    // Incremented by the load hook and read with load(); a value of 0 after Next means the checks
    // stopped it before loading.
    std::atomic<int> loads{0};
};

// Each widget is looked up by object name and only widgets that are found are compared; streaming
// the name into the expectation identifies the failing row.
TEST_F(AccessPage, ShowsItsControlsWithTheirCaptions) {
    struct Caption {
        const char* name;
        const char* text;
    };
    const Caption buttons[] = {
        {"cbSaveUser", "Remember User Name"},
        {"cbSavePassword", "Remember Password"},
        {"cbSaveToken", "Remember Security Token"},
        {"rbtnAddr", "Contacts"},
        {"rbtnDate", "Calendar Events"},
        {"rbtnTask", "Tasks"},
        {"cbAddrContact", "Contact"},
        {"cbAddrAccount", "Account"},
        {"cbAddrLead", "Lead"},
        {"btnDupOption", "Set Duplicates Checking Rules"},
        {"btnConnection", "C&onnection..."},
    };
    for (const Caption& c : buttons) {
        if (auto* button = Child<QAbstractButton>(page, c.name)) {
            EXPECT_EQ(c.text, button->text().toStdString()) << c.name;
        }
    }
    const Caption labels[] = {{"lblTokenHelp", "What is the Security Token?"},
                              {"Label2", "Including:"},
                              {"lblUserName", "User:"},
                              {"lblPassword", "Password:"},
                              {"lblToken", "Security Token:"}};
    for (const Caption& c : labels) {
        if (auto* label = Child<QLabel>(page, c.name)) {
            EXPECT_EQ(c.text, label->text().toStdString()) << c.name;
        }
    }
    // The titles keep their leading and trailing spaces, and the comparison is exact.
    EXPECT_EQ(" SalesForce Login Settings ", page->GroupBox1->title().toStdString());
    EXPECT_EQ(" Choose Which Type of Data to Delete Duplicates ",
              page->GroupBox2->title().toStdString());
    EXPECT_EQ(QLineEdit::Password, page->edtPassword->echoMode());
    // The style is asked with the edit itself as the widget, so a style set on that edit decides
    // the mask character.
    EXPECT_EQ('*', page->edtPassword->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter,
                                                         nullptr, page->edtPassword));
    EXPECT_EQ(Qt::PointingHandCursor, page->lblTokenHelp->cursor().shape());
    // Only relative width is checked: the token field must be wider than the user name field.
    EXPECT_GT(page->edtToken->width(), page->edtUserName->width());
}

TEST_F(AccessPage, KeyboardOrderRunsFromUserNameToTheKindChoice) {
    const std::vector<QWidget*> expected = {
        page->edtUserName, page->edtPassword, page->cbSaveUser, page->cbSavePassword,
        page->edtToken,    page->cbSaveToken, page->rbtnAddr};
    // Walks the focus chain from the user name, keeping only the listed widgets in the order they
    // are met. Other widgets in between are ignored, so only relative order counts; the walk stops
    // after 200 steps or once all seven are found.
    std::vector<QWidget*> chain;
    QWidget* w = page->edtUserName;
    for (int i = 0; i < 200 && chain.size() < expected.size(); ++i, w = w->nextInFocusChain())
        if (std::find(expected.begin(), expected.end(), w) != expected.end())
            chain.push_back(w);
    EXPECT_EQ(expected, chain);
}

// The Connection button sits beside the rules button and follows it.
TEST_F(AccessPage, ConnectionButtonFollowsTheRulesButton) {
    // The Connection button must be the rules button's immediate successor, with nothing focusable
    // between them.
    EXPECT_EQ(page->btnConnection, page->btnDupOption->nextInFocusChain());
    const QRect rules = page->btnDupOption->geometry();
    const QRect connection = page->btnConnection->geometry();
    // Beside means the same vertical centre, with the Connection button starting to the right of
    // the rules button's right edge.
    EXPECT_EQ(rules.center().y(), connection.center().y());
    EXPECT_GT(connection.left(), rules.right());
}

// Each refusal names its field, focuses it, and keeps what passed before it.
struct Refusal {
    // Used both as the suffix of the test's name and to tell the rows apart.
    const char* name;
    const char* user;
    const char* password;
    const char* token;
    const char* message;
    // The object name of the widget expected to have focus after the refusal.
    const char* focus;
    // The three stored values expected afterwards show which fields Next wrote before the failing
    // check.
    const char* storedUser;
    const char* storedPassword;
    const char* storedToken;
};

// Runs the refusal test once for each Refusal row, with the counting hook from AccessPage.
class AccessPageRefusal : public AccessPage, public ::testing::WithParamInterface<Refusal> {};

TEST_P(AccessPageRefusal, ShowsTheMessageFocusesTheFieldAndKeepsWhatPassed) {
    const Refusal& r = GetParam();
    // Seeding old values makes a field that Next never reached recognisable afterwards.
    CopyText(AppSettings.UserName, "old user");
    CopyText(AppSettings.Password, "old password");
    CopyText(AppSettings.Token, "old token");
    EnterCredentials(r.user, r.password, r.token);
    // The contact-source row is recognised by its focus name. Only that row picks Contacts, clears
    // all three sources and sets distinct save ticks, so the test can see that the ticks and kind
    // are stored before that check refuses.
    const bool sourceCheck = std::string(r.focus) == "cbAddrContact";
    if (sourceCheck) {
        page->rbtnAddr->click();
        page->cbAddrContact->setChecked(false);
        page->cbAddrAccount->setChecked(false);
        page->cbAddrLead->setChecked(false);
        page->cbSaveUser->setChecked(false);
        page->cbSavePassword->setChecked(true);
    }
    MessageBoxRecorder boxes;
    fmMain->btnNext->click();

    // Exactly one box: a refusal ends Next, and no load-failure box can follow because loading is
    // never reached.
    ASSERT_EQ(1u, boxes.requests.size());
    const MessageBoxRequest& box = boxes.requests[0];
    EXPECT_EQ(r.message, box.text.toStdString());
    EXPECT_EQ("Error", box.title.toStdString());
    EXPECT_EQ(MessageIcon::Error, box.icon);
    EXPECT_EQ(MessageButtons::OK, box.buttons);
    // The box must be owned by the page, not by the main window.
    EXPECT_EQ(page, box.owner);
    ASSERT_NE(nullptr, fmMain->focusWidget());
    EXPECT_EQ(r.focus, fmMain->focusWidget()->objectName().toStdString());

    EXPECT_STREQ(r.storedUser, AppSettings.UserName);
    EXPECT_STREQ(r.storedPassword, AppSettings.Password);
    EXPECT_STREQ(r.storedToken, AppSettings.Token);
    if (sourceCheck) {
        EXPECT_FALSE(AppSettings.SaveUser);
        EXPECT_TRUE(AppSettings.SavePassword);
        // The kind and the unticked source are stored even though Next is then refused.
        EXPECT_EQ(rkAddr, AppSettings.AppFlag);
        EXPECT_FALSE(AppSettings.AddrContact);
    }
    // A refusal means no load and no step change.
    EXPECT_EQ(0, loads.load());
    EXPECT_EQ(0, fmMain->CurrentStep);
}

// Rows follow the order the checks run: user name, password, token, contact source. EmptyToken,
// for example, stores "me" and "pw" but keeps "old token", so the earlier fields are written
// before the token check refuses. The lambda names each instance after its row.
INSTANTIATE_TEST_SUITE_P(
    Checks, AccessPageRefusal,
    ::testing::Values(Refusal{"EmptyUserName", "", "pw", "tok", "Invalid salesforce user name.",
                              "edtUserName", "old user", "old password", "old token"},
                      Refusal{"EmptyPassword", "me", "", "tok", "Invalid salesforce password.",
                              "edtPassword", "me", "old password", "old token"},
                      Refusal{"EmptyToken", "me", "pw", "", "Invalid salesforce security token.",
                              "edtToken", "me", "pw", "old token"},
                      Refusal{"NoContactSource", "me", "pw", "tok", kNoContactSource,
                              "cbAddrContact", "me", "pw", "tok"}),
    [](const auto& info) { return std::string(info.param.name); });

// The user name check tests only for emptiness: three spaces pass and are stored unchanged.
TEST_F(AccessPage, UserNameOfSpacesPasses) {
    EnterCredentials("   ", "pw", "tok");
    fmMain->btnNext->click();
    EXPECT_EQ(1, loads.load());
    EXPECT_STREQ("   ", AppSettings.UserName);
    EXPECT_EQ(1, fmMain->CurrentStep);
}

// Texts longer than their field are cut to its capacity in UTF-8 bytes, never
// inside a character.
TEST_F(AccessPage, LongTextsAreCutAtCharacterBoundaries) {
    // The password row shows the 63-byte cut, keeping 63 of 70 bytes. Here é takes bytes 63 and
    // 64, so it cannot fit and is dropped with the tail, leaving 62 bytes. The token's € takes
    // bytes 255 to 257 and is dropped in the same way, leaving 254.
    const std::string user = std::string(62, 'u') + "\xC3\xA9" + "tail"; // é across byte 63
    const std::string password(70, 'p');
    const std::string token = std::string(254, 't') + "\xE2\x82\xAC"; // € across byte 255
    EnterCredentials(user.c_str(), password.c_str(), token.c_str());
    fmMain->btnNext->click();

    EXPECT_EQ(std::string(62, 'u'), AppSettings.UserName);
    EXPECT_EQ(std::string(63, 'p'), AppSettings.Password);
    EXPECT_EQ(std::string(254, 't'), AppSettings.Token);
    EXPECT_EQ(1, fmMain->CurrentStep);
}

TEST_F(AccessPage, LoadingUsesTheCutPassword) {
    // Removing the hook makes Next run the real loading, so the login handed to the exchange
    // object can be read back.
    SetLoadCrmDataHook(nullptr);
    // No org anywhere: the helper must not look for one on the network.
    AppSettings.Connection = ccLocalOrg;
    // A path under the test's home that does not exist, so the load has nothing to open.
    CopyText(AppSettings.LocalOrgPath, (home.Home() + "no-such-org.db").c_str());
    EnterCredentials("me", std::string(70, 'p').c_str(), "tok");
    // The recorder takes the failure box, so nothing waits for a click.
    MessageBoxRecorder boxes; // the load itself may fail: no org here
    fmMain->btnNext->click();

    // No Error-icon box means every check on Next passed, whatever loading did afterwards.
    EXPECT_EQ(0, Refusals(boxes));
    ASSERT_NE(nullptr, CrmData.AddrUtil);
    // The object receives the same 63-byte cut that is stored, not the 70 bytes typed.
    EXPECT_EQ(std::string(63, 'p'), CrmData.AddrUtil->GetPassword());
    EXPECT_STREQ("me", CrmData.AddrUtil->GetUserName());
    // A local-org connection reaches the object as kind "local", with LocalOrgPath as its target.
    EXPECT_STREQ("local", CrmData.AddrUtil->GetConnectionKind());
    EXPECT_EQ(home.Home() + "no-such-org.db", CrmData.AddrUtil->GetConnectionTarget());
}

TEST_F(AccessPage, ContactSourcesAreOnlyCheckedForContacts) {
    EnterCredentials();
    // Calendar Events is picked while all three sources are unticked; for this kind the source
    // check is skipped and Next loads.
    page->rbtnDate->click();
    page->cbAddrContact->setChecked(false);
    page->cbAddrAccount->setChecked(false);
    page->cbAddrLead->setChecked(false);
    fmMain->btnNext->click();

    EXPECT_EQ(1, loads.load());
    EXPECT_EQ(rkDate, AppSettings.AppFlag);
    EXPECT_FALSE(AppSettings.AddrContact);
    EXPECT_EQ(1, fmMain->CurrentStep);
}

// Account is unticked before the kind changes, so the test can show that its tick survives being
// disabled and enabled again.
TEST_F(AccessPage, KindButtonsSwitchTheContactSourcesKeepingTheirTicks) {
    page->cbAddrAccount->setChecked(false);
    page->rbtnDate->click();
    EXPECT_FALSE(page->cbAddrContact->isEnabled());
    EXPECT_FALSE(page->cbAddrLead->isEnabled());
    EXPECT_TRUE(page->cbAddrContact->isChecked());
    page->rbtnAddr->click();
    EXPECT_TRUE(page->cbAddrContact->isEnabled());
    EXPECT_FALSE(page->cbAddrAccount->isChecked());
    // Tasks disables the sources as Calendar Events does, and the kind buttons exclude each other.
    page->rbtnTask->click();
    EXPECT_FALSE(page->cbAddrAccount->isEnabled());
    EXPECT_FALSE(page->rbtnAddr->isChecked());
}

TEST_F(AccessPage, DuplicateRulesOpenOverThePageWithTheStoredRules) {
    AppSettings.AddrPhone = true;
    AppSettings.AddrEmail = false;
    QWidget* owner = nullptr;
    // Each flag starts at the opposite of the stored value, so a dialog that never reported its
    // state fails the checks.
    bool phone = false, email = true;
    OnNextModal<TfmDupOption>([&](TfmDupOption* dialog) {
        owner = dialog->parentWidget();
        phone = dialog->cbAddrPhone->isChecked();
        email = dialog->cbAddrEmail->isChecked();
        dialog->btnCancel->click();
    });
    ClickWidget(page->btnDupOption);
    EXPECT_EQ(page, owner);
    EXPECT_TRUE(phone);
    EXPECT_FALSE(email);
}

// The dialog opens over the page with the stored choice; its choice is kept
// and written with the other settings when the program ends.
TEST_F(AccessPage, ConnectionOpensOverThePageAndItsChoiceIsSavedAtTheEnd) {
    // UpdateData(false) is called before the label is read, and the label then shows the stored
    // sandbox.
    AppSettings.Connection = ccSandbox;
    QWidget* owner = nullptr;
    bool sandboxShown = false;
    OnNextModal<TfmConnection>([&](TfmConnection* dialog) {
        owner = dialog->parentWidget();
        sandboxShown = dialog->rbtnSandbox->isChecked();
        ClickWidget(dialog->rbtnMyDomain);
        dialog->edtMyDomain->setText("https://acme.my.salesforce.com");
        dialog->btnOK->click();
    });
    page->UpdateData(false);
    EXPECT_EQ("Connected to: Salesforce sandbox https://test.salesforce.com",
              page->lblConnection->text().toStdString());
    ClickWidget(page->btnConnection);
    EXPECT_EQ(page, owner);
    EXPECT_TRUE(sandboxShown);
    // OK writes the dialog's choice into AppSettings at once, and the label under the credentials
    // follows it.
    EXPECT_EQ(ccMyDomain, AppSettings.Connection);
    EXPECT_STREQ("https://acme.my.salesforce.com", AppSettings.MyDomainUrl);
    // Under the credentials, the org now chosen.
    EXPECT_EQ("Connected to: My Domain https://acme.my.salesforce.com",
              page->lblConnection->text().toStdString());
    EXPECT_EQ(page->GroupBox1, page->lblConnection->parentWidget());

    // Closing the main window and flushing deferred deletions destroys it, which leaves fmMain
    // null and the settings file written. Each search includes the newlines on both sides, so the
    // key and its value must make up a whole line.
    fmMain->close();
    FlushDeletes();
    ASSERT_EQ(nullptr, fmMain);
    const std::string ini = ReadFileBytes(SettingsPath());
    EXPECT_NE(std::string::npos, ini.find("\nConnection=MyDomain\n")) << ini;
    EXPECT_NE(std::string::npos, ini.find("\nMyDomainUrl=https://acme.my.salesforce.com\n"));
}

// The password and token controls, out of use with the browser sign-in.
std::vector<QWidget*> PasswordControls(TfmSFSource* page) {
    // The seven controls that follow the sign-in method; the user name controls are not among
    // them.
    return {page->lblPassword, page->edtPassword, page->cbSavePassword, page->lblToken,
            page->edtToken,    page->cbSaveToken, page->lblTokenHelp};
}

// Whatever the method, the user name and its save tick stay enabled.
void ExpectPasswordControls(TfmSFSource* page, bool enabled) {
    for (QWidget* control : PasswordControls(page))
        EXPECT_EQ(enabled, control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(page->edtUserName->isEnabled());
    EXPECT_TRUE(page->cbSaveUser->isEnabled());
}

// Chooses a connection and a sign-in in the Connection dialog and closes it
// with OK, or with Cancel when ok is false.
void ChooseInConnectionDialog(TfmSFSource* page, const char* connection, const char* method,
                              bool ok = true) {
    // Radio buttons are found by object name, so callers pass names such as "rbtnSandbox". A
    // consumer key is always filled in before the dialog closes.
    OnNextModal<TfmConnection>([=](TfmConnection* dialog) {
        ClickWidget(Child<QRadioButton>(dialog, connection));
        ClickWidget(Child<QRadioButton>(dialog, method));
        dialog->edtConsumerKey->setText("3MVG9key");
        (ok ? dialog->btnOK : dialog->btnCancel)->click();
    });
    ClickWidget(page->btnConnection);
}

// The page follows the dialog as soon as it closes with OK.
TEST_F(AccessPage, TheBrowserSignInTakesThePasswordAndTokenOutOfUse) {
    AppSettings.Connection = ccSalesforce;
    AppSettings.SignInMethod = siPassword;
    ExpectPasswordControls(page, true);

    // Cancel leaves both the page and the stored sign-in method unchanged.
    ChooseInConnectionDialog(page, "rbtnMyDomain", "rbtnBrowser", false);
    ExpectPasswordControls(page, true);
    EXPECT_EQ(siPassword, AppSettings.SignInMethod);

    // Filled in for the dialog, which needs an address for My Domain.
    CopyText(AppSettings.MyDomainUrl, "https://acme.my.salesforce.com");
    // OK with the browser stores siBrowser and disables the password controls at once.
    ChooseInConnectionDialog(page, "rbtnMyDomain", "rbtnBrowser");
    EXPECT_EQ(siBrowser, AppSettings.SignInMethod);
    ExpectPasswordControls(page, false);

    // A local org signs in with the password whatever the method.
    WriteFileBytes(home.Home() + "org.db", "an org");
    CopyText(AppSettings.LocalOrgPath, (home.Home() + "org.db").c_str());
    ChooseInConnectionDialog(page, "rbtnLocalOrg", "rbtnBrowser");
    EXPECT_EQ(ccLocalOrg, AppSettings.Connection);
    ExpectPasswordControls(page, true);
    // The controls follow connection and method together: back on the sandbox, the browser
    // disables them again, and the password method enables them.
    ChooseInConnectionDialog(page, "rbtnSandbox", "rbtnBrowser");
    ExpectPasswordControls(page, false);
    ChooseInConnectionDialog(page, "rbtnSandbox", "rbtnPassword");
    ExpectPasswordControls(page, true);
}

// Next checks and stores the user name only; the password and token kept for
// the password sign-in stay as they were.
TEST_F(AccessPage, WithTheBrowserSignInNextNeedsOnlyTheUserName) {
    CopyText(AppSettings.Password, "old password");
    CopyText(AppSettings.Token, "old token");
    ChooseInConnectionDialog(page, "rbtnSalesforce", "rbtnBrowser");
    // Empty password and token fields pass the checks when the browser sign-in is chosen.
    EnterCredentials("me@example.com", "", "");
    fmMain->btnNext->click();

    EXPECT_EQ(1, loads.load());
    EXPECT_EQ(1, fmMain->CurrentStep);
    EXPECT_STREQ("me@example.com", AppSettings.UserName);
    // The stored password and token are neither cleared nor overwritten by the empty fields.
    EXPECT_STREQ("old password", AppSettings.Password);
    EXPECT_STREQ("old token", AppSettings.Token);
}

TEST_F(AccessPage, WithTheBrowserSignInTheUserNameIsStillRequired) {
    ChooseInConnectionDialog(page, "rbtnSalesforce", "rbtnBrowser");
    EnterCredentials("", "", "");
    MessageBoxRecorder boxes;
    fmMain->btnNext->click();

    // The user name check still runs first and refuses before any load.
    ASSERT_EQ(1u, boxes.requests.size());
    EXPECT_EQ("Invalid salesforce user name.", boxes.requests[0].text.toStdString());
    EXPECT_EQ(0, loads.load());
    EXPECT_EQ(0, fmMain->CurrentStep);
}

// Sign Out in the dialog is for the user name the page shows, not yet stored.
TEST_F(AccessPage, SignOutIsForTheUserNameThePageShows) {
    // Sign-out runs the named test helper until the override is reset; the Progress line written
    // to tool.ini is the text the box is expected to show.
    SetSignOutHelperName("tessmark_test_helper");
    CopyText(AppSettings.UserName, "stored@example.com");
    AppSettings.Connection = ccSalesforce;
    AppSettings.SignInMethod = siBrowser;
    CopyText(AppSettings.ConsumerKey, "3MVG9key");
    std::filesystem::create_directories(home.DataFolder());
    WriteFileBytes(home.DataFolder() + "tool.ini", "[Tool]\nProgress=Signed out.\n");
    // Typed but not stored: the helper must receive this name, not the stored one.
    page->edtUserName->setText("typed@example.com");
    MessageBoxRecorder boxes;
    OnNextModal<TfmConnection>([](TfmConnection* dialog) {
        ClickWidget(dialog->btnSignOut);
        dialog->btnCancel->click();
    });
    ClickWidget(page->btnConnection);
    // Reset before the assertions, so an ASSERT that returns early cannot leave the override set
    // for later tests.
    SetSignOutHelperName(nullptr);

    ASSERT_EQ(1u, boxes.requests.size());
    EXPECT_EQ("Signed out.", boxes.requests[0].text.toStdString());
    EXPECT_EQ("typed@example.com",
              ParamTexts(ReadFileBytes(home.DataFolder() + "param-copy.dat"))[1001]);
    EXPECT_STREQ("stored@example.com", AppSettings.UserName);
}

TEST_F(AccessPage, TokenHelpOpensTheTokenPage) {
    // The recorder keeps each target the page asks to open; exactly one is expected, the token
    // help link.
    ShellOpenRecorder shell;
    ClickWidget(page->lblTokenHelp);
    ASSERT_EQ(1u, shell.targets.size());
    EXPECT_EQ(kTokenHelpUrl, shell.targets[0]);
}

// An AppFlag the page does not offer (notes, several kinds) shows as Tasks,
// and Next then loads tasks only.
class AccessPageKind : public WizardTest, public ::testing::WithParamInterface<int> {};

// The settings file is written before OpenWizard so the stored AppFlag is what the page reads at
// start. Each parameter, a notes flag, a combined flag or 0, ends up as rkTask.
TEST_P(AccessPageKind, OtherKindsShowAsTasksAndLoadTasks) {
    std::filesystem::create_directories(home.DataFolder());
    // No org anywhere: the helper must not look for one on the network.
    WriteFileBytes(SettingsPath(), "[Tessmark]\nAppFlag=" + std::to_string(GetParam()) +
                                       "\nConnection=LocalOrg\nLocalOrgPath=" + home.Home() +
                                       "no-such-org.db\n");
    OpenWizard();
    EXPECT_TRUE(SourcePage->rbtnTask->isChecked());
    EXPECT_FALSE(SourcePage->cbAddrContact->isEnabled());

    EnterCredentials();
    MessageBoxRecorder boxes; // no org here: the load itself may fail
    fmMain->btnNext->click();

    EXPECT_EQ(rkTask, AppSettings.AppFlag);
    // Only TaskUtil gets the login; the note and contact objects keep an empty user name.
    ASSERT_NE(nullptr, CrmData.TaskUtil);
    // Only the chosen kind's exchange object was given the login.
    EXPECT_STREQ("demo@example.com", CrmData.TaskUtil->GetUserName());
    EXPECT_STREQ("", CrmData.NoteUtil->GetUserName());
    EXPECT_STREQ("", CrmData.AddrUtil->GetUserName());
}

// The three flags that the page has no single button for.
INSTANTIATE_TEST_SUITE_P(Flags, AccessPageKind, ::testing::Values(rkNote, rkAddr | rkTask, 0));

// A browser sign-in stored in the settings file shows at start.
class AccessPageStart : public WizardTest {};

// Lowercase "browser" is taken as the browser sign-in. With LocalOrg the password stays in use
// even under "Browser".
TEST_F(AccessPageStart, AStoredBrowserSignInShowsAtStart) {
    const struct {
        const char* lines;
        bool passwordInUse;
    } cases[] = {
        {"Connection=Sandbox\nSignInMethod=browser\nConsumerKey=k\n", false},
        {"Connection=Sandbox\nSignInMethod=Password\n", true},
        {"Connection=LocalOrg\nLocalOrgPath=/no/org.db\nSignInMethod=Browser\n", true},
    };
    // Each case writes its file, opens the wizard and destroys it, so the next case starts from
    // its own settings.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        std::filesystem::create_directories(home.DataFolder());
        WriteFileBytes(SettingsPath(), std::string("[Tessmark]\n") + c.lines);
        OpenWizard();
        ExpectPasswordControls(SourcePage, c.passwordInUse);
        DestroyWizard();
    }
}

// Loading through the real helper program against a local sample org.
class AccessPageHelper : public WizardTest {
protected:
    void SetUp() override {
        // GetModuleFolder fills the 260-byte buffer with a folder that the file names are appended
        // to directly.
        char folder[260];
        ASSERT_TRUE(GetModuleFolder(nullptr, folder));
        const std::string tool = std::string(folder) + "tessmark-sample-org";
        const std::string helper = std::string(folder) + "Velmora.SFTaskUtil.exe";
        ASSERT_TRUE(FileExists(tool) && FileExists(helper))
            << "build the helper programs first (target tessmark_helpers)";
        const std::string org = home.Home() + "org.db";
        // The sample counts decide what later tests can expect, such as 12 tasks loaded when Tasks
        // is the chosen kind.
        QStringList args = {"--out",      QString::fromStdString(org),
                            "--contacts", "20",
                            "--accounts", "5",
                            "--leads",    "5",
                            "--events",   "10",
                            "--tasks",    "12",
                            "--notes",    "4"};
        ASSERT_EQ(0, QProcess::execute(QString::fromStdString(tool), args));
        std::filesystem::create_directories(home.DataFolder());
        // Only the helper's settings file names the org; the program's own settings are left at
        // their defaults.
        WriteFileBytes(home.DataFolder() + "Velmora.SFHelper.ini",
                       "[Helper]\nLocalOrg=" + org + "\n");
        OpenWizard();
        // Tasks is picked so that only tasks load and the contact list stays empty.
        SourcePage->rbtnTask->click();
    }
};

TEST_F(AccessPageHelper, SampleOrgLoadsAndReachesTheReview) {
    EnterCredentials("demo@example.com", "demo", "DEMOTOKEN");
    fmMain->btnNext->click();

    EXPECT_EQ(1, fmMain->CurrentStep);
    ASSERT_NE(nullptr, CrmData.TaskUtil);
    // Matches "--tasks 12" from SetUp; the 20 contacts are not loaded because Tasks is the chosen
    // kind.
    EXPECT_EQ(12u, CrmData.TaskUtil->GetRecordList()->GetCount());
    EXPECT_EQ(0u, CrmData.AddrUtil->GetRecordList()->GetCount());
    // A first start takes the local org of the helper's settings file.
    EXPECT_STREQ("local", CrmData.TaskUtil->GetConnectionKind());
    EXPECT_EQ(home.Home() + "org.db", CrmData.TaskUtil->GetConnectionTarget());
    // After loading ends, no wait window is left current.
    EXPECT_EQ(nullptr, GetCurrentWaitWindow());
}

// The message ends with the helper's own reason, after an empty line; it
// names the local org it could not load from.
TEST_F(AccessPageHelper, WrongPasswordStaysAtStepZeroWithTheRetrievalMessage) {
    EnterCredentials("demo@example.com", "not the password", "DEMOTOKEN");
    MessageBoxRecorder boxes;
    fmMain->btnNext->click();

    ASSERT_EQ(1u, boxes.requests.size());
    EXPECT_EQ(std::string(kLocalRetrieveFailed) + "\n\n" + kLoginFailed,
              boxes.requests[0].text.toStdString());
    // A load failure is shown with the Information icon, not the Error icon used for refusals, and
    // the wizard stays on step 0.
    EXPECT_EQ(MessageIcon::Information, boxes.requests[0].icon);
    EXPECT_EQ(0, fmMain->CurrentStep);
}

// When the program knows why loading failed, the retrieval message says it
// under the message, as the helper's own reasons are said: the real loading,
// the real message box text.
class AccessPageCause : public WizardTest {
protected:
    void SetUp() override {
        OpenWizard();
        SourcePage->rbtnTask->click();
        // Every case starts from the same page and credentials and differs only in environment,
        // helper and tool file.
        EnterCredentials();
    }
    void TearDown() override {
        // The helper override is cleared before the base teardown, so it cannot carry over into
        // other tests.
        SetLoadHelperName(nullptr);
        WizardTest::TearDown();
    }
};

TEST_F(AccessPageCause, TheRetrievalMessageSaysWhyWhenTheProgramKnows) {
    const std::string tail = "/velmora/Tessmark/";
    // The 'd' run is sized so that longBase plus the 18-character tail is exactly 250 characters.
    // For example, a 20-character home gives 212 'd's and 20 + 212 + 18 = 250.
    const std::string longBase =
        home.Home() + std::string(250 - tail.size() - home.Home().size(), 'd');
    const std::string unwritable = home.Home() + "unwritable";
    // When MakeUnwritableDataFolder returns false, the unwritable-folder row is skipped in the
    // loop below.
    const bool haveUnwritable = MakeUnwritableDataFolder(unwritable);
    const struct {
        const char* name;
        const char* xdg;    // the data folder's base; null: the test's home
        bool noHome;        // HOME and XDG_DATA_HOME unset
        const char* helper; // the helper every load runs; null: the kind's own
        const char* tool;   // what the stand-in helper does
        std::string reason;
    } cases[] = {
        {"data folder path too long", longBase.c_str(), false, nullptr, nullptr,
         "The data folder path is too long: " + longBase + tail},
        {"data folder not writable", unwritable.c_str(), false, nullptr, nullptr,
         "The data folder " + unwritable + tail + " can not be written: Permission denied"},
        {"no data folder", nullptr, true, nullptr, nullptr,
         "The data folder can not be found: neither XDG_DATA_HOME nor HOME names an absolute "
         "folder."},
        {"helper missing", nullptr, false, "tessmark-no-such-helper", nullptr,
         "The helper program tessmark-no-such-helper could not be started: No such file or "
         "directory"},
        {"helper stopped on request", nullptr, false, "tessmark_test_helper", "ExitStatus=6\n",
         "The helper program tessmark_test_helper was stopped on request."},
        {"the helper's own reason comes first", nullptr, false, "tessmark_test_helper",
         "ErrorCount=1\nExitStatus=6\n", "Tool error 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "data folder not writable" && !haveUnwritable)
            continue;
        // ScopedEnv applies for one loop pass only. The nested choice unsets the variable for the
        // no-home row, otherwise uses the row's folder, otherwise the home's .local/share.
        ScopedEnv xdg("XDG_DATA_HOME", c.noHome ? nullptr
                                       : c.xdg  ? c.xdg
                                                : (home.Home() + ".local/share").c_str());
        ScopedEnv noHome("HOME", c.noHome ? nullptr : home.Home().c_str());
        // Null restores the kind's own helper program for rows that test the data folder.
        SetLoadHelperName(c.helper);
        if (c.tool) {
            std::filesystem::create_directories(home.DataFolder());
            WriteFileBytes(home.DataFolder() + "tool.ini", std::string("[Tool]\n") + c.tool);
        }
        MessageBoxRecorder boxes;
        fmMain->btnNext->click();

        ASSERT_EQ(1u, boxes.requests.size());
        // Every case follows the same pattern: the fixed first paragraph, a blank line, then the
        // case's reason.
        EXPECT_EQ(std::string(kRetrieveFailed) + "\n\n" + c.reason,
                  boxes.requests[0].text.toStdString());
        EXPECT_EQ("Error", boxes.requests[0].title.toStdString());
        // The title says Error, but the icon is Information, as with the other load failures.
        EXPECT_EQ(MessageIcon::Information, boxes.requests[0].icon);
        EXPECT_EQ(0, fmMain->CurrentStep);
    }
}

} // namespace
