// The wizard window: start-up, the step machine with its buttons and texts, the
// end of the program, loading under the wait window and the crash handling.
#include "Application.h"
#include "Banner.h"
#include "CxCommWaitWindowQt.h"
#include "Debugger.h"
#include "Dump.h"
#include "Links.h"
#include "RecordListView.h"
#include "Sfclean.h"
#include "Sfdata.h"
#include "WizardSupport.h"
#include "WorkRunner.h"

#include <QCheckBox>
#include <QRadioButton>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace testsupport;

namespace {

// Header texts that StepText() is compared with verbatim. The loading text shows only while the
// wait window is up, and the retrieval text is the body of the message box after a failed load.
const char kStep0Text[] = "Please select enter your salesforce CRM data access information";
const char kStep1Text[] = "Please select the duplicate items that you want to delete.";
const char kStep2Text[] = "Deleting duplicate items now.";
const char kLoadingText[] = "Loading salesforce information, please wait ...";
const char kRetrieveFailed[] = "Can not retrieve your salesforce information. Please make sure "
                               "that you entered the correct salesforce access options.";

// The expected look of one step: which of Prev and Next are enabled, the Prev and Cancel captions
// and the header text. ExpectView also derives from step which of the three pages must be visible.
struct StepView {
    int step;
    bool prevEnabled;
    bool nextEnabled;
    const char* prev;
    const char* cancel;
    const char* text;
};

// Number of "key=value" lines in the file.
int CountKeys(const std::string& text) {
    // Walks the text line by line. A line counts when it is non-empty, does not start with '[' (a
    // section header) and contains '='. For example, "[Tessmark]\nA=1\n\nB=2" gives 2.
    int keys = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // For a last line without a trailing newline, end is npos and substr(pos, npos) takes the
        // rest. Otherwise end - pos is the line's length without its '\n'.
        std::string line = text.substr(pos, end == std::string::npos ? end : end - pos);
        if (!line.empty() && line[0] != '[' && line.find('=') != std::string::npos)
            ++keys;
        // Stopping here matters: npos + 1 wraps to 0 for size_t, so pos would restart at the
        // beginning and the loop would never end.
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return keys;
}

// Each test installs its load hook before OpenWizard, so the hook is already in place when the
// first Next from step 0 loads data.
class Wizard : public WizardTest {
protected:
    // Counts loads and lets them succeed (or not) without helper programs.
    void UseLoadHook(bool result) {
        // Replaces the real CRM load. The loading test shows that the hook runs on a worker
        // thread, which is why loads is atomic. result decides whether Next from step 0 succeeds
        // or ends in the retrieval message.
        SetLoadCrmDataHook([this, result] {
            ++loads;
            return result;
        });
    }

    // Types the default credentials only when the user name is empty, then clicks Next once per
    // missing step. It only moves forward from the current step. Its ASSERT ends just this helper,
    // so callers check the step again where it matters.
    void ReachStep(int step) {
        if (SourcePage->edtUserName->text().isEmpty())
            EnterCredentials();
        for (int i = fmMain->CurrentStep; i < step; ++i)
            fmMain->btnNext->click();
        ASSERT_EQ(step, fmMain->CurrentStep);
    }

    // Checks the whole step at once: the enabled state and captions of both buttons, the header,
    // and that only the page of this step is visible. Next has the same caption at every step.
    void ExpectView(const StepView& view) {
        EXPECT_EQ(view.step, fmMain->CurrentStep);
        EXPECT_EQ(view.prevEnabled, fmMain->btnPrev->isEnabled());
        EXPECT_EQ(view.nextEnabled, fmMain->btnNext->isEnabled());
        EXPECT_EQ(view.prev, fmMain->btnPrev->text().toStdString());
        EXPECT_EQ(view.cancel, fmMain->btnCancel->text().toStdString());
        EXPECT_EQ("&Next  >", fmMain->btnNext->text().toStdString());
        EXPECT_EQ(view.text, StepText());
        EXPECT_EQ(view.step == 0, SourcePage->isVisible());
        EXPECT_EQ(view.step == 1, DataPage->isVisible());
        EXPECT_EQ(view.step == 2, CleanPage->isVisible());
    }

    // Reset for every test. After reaching step 2 it stays 1, which shows that only leaving step 0
    // loads.
    std::atomic<int> loads{0};
};

// Indexed by step. Only step 0 disables Prev, and only step 2 disables Next and renames Prev to
// Restart and Cancel to Finish.
const StepView kViews[] = {
    {0, false, true, "< &Prev", "&Cancel", kStep0Text},
    {1, true, true, "< &Prev", "&Cancel", kStep1Text},
    {2, true, false, "< &Restart", "&Finish", kStep2Text},
};

// The window grows beyond its starting size, its lists with it, and opens
// again at the size it was left at.
TEST_F(Wizard, TheWindowGrowsWithItsListsAndKeepsItsSize) {
    UseLoadHook(true);
    OpenWizard();
    ReachStep(1);
    ASSERT_EQ(1, fmMain->CurrentStep);
    // List size at the starting window size of 794x594. Growing the window by 306x206 must grow
    // the list by exactly the same amount.
    const QSize list = DataPage->lvAddr->size();
    EXPECT_TRUE(fmMain->windowFlags() & Qt::WindowMaximizeButtonHint);
    fmMain->resize(1100, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(QSize(1100, 800), fmMain->size());
    EXPECT_EQ(list + QSize(1100 - 794, 800 - 594), DataPage->lvAddr->size());
    // A resize below the minimum is clamped, so the starting size is also the smallest one.
    fmMain->resize(600, 400);
    EXPECT_EQ(QSize(794, 594), fmMain->size()) << "the starting size is the smallest";
    // Back to 1100x800 so that this is the size written when the window closes.
    fmMain->resize(1100, 800);

    fmMain->close();
    // Runs deferred deletions, so the window is really gone (fmMain null) and its size is saved
    // before the settings file is read.
    FlushDeletes();
    ASSERT_EQ(nullptr, fmMain);
    const std::string ini = ReadFileBytes(SettingsPath());
    EXPECT_NE(std::string::npos, ini.find("\nWindowWidth=1100\nWindowHeight=800\n")) << ini;
    OpenWizard();
    EXPECT_EQ(QSize(1100, 800), fmMain->size());
}

TEST_F(Wizard, FirstStartShowsTheDefaultsAtStepZero) {
    // No settings file exists yet, so every value checked below comes from the built-in defaults.
    ASSERT_FALSE(FileExists(SettingsPath()));
    OpenWizard();
    ASSERT_NE(nullptr, fmMain);

    EXPECT_EQ("Tessmark - Remove Duplicates in salesforce CRM",
              fmMain->windowTitle().toStdString());
    EXPECT_EQ(QSize(794, 594), fmMain->size());
    EXPECT_EQ(QSize(794, 594), fmMain->minimumSize());
    EXPECT_EQ(113, fmMain->pTop->height());
    EXPECT_EQ(54, fmMain->pBottom->height());
    EXPECT_EQ("Tessmark", Child<QLabel>(fmMain, "Label1")->text().toStdString());
    EXPECT_NE(nullptr, Child<QLabel>(fmMain, "imgLogo"));
    EXPECT_EQ("&Help", fmMain->btnHelp->text().toStdString());
    EXPECT_EQ("&Troubleshooting", fmMain->btnDebug->text().toStdString());
    ExpectView(kViews[0]);

    // The settings defaults, as the access page shows them.
    EXPECT_TRUE(SourcePage->edtUserName->text().isEmpty());
    EXPECT_TRUE(SourcePage->edtPassword->text().isEmpty());
    EXPECT_TRUE(SourcePage->cbSaveUser->isChecked());
    EXPECT_FALSE(SourcePage->cbSavePassword->isChecked());
    EXPECT_TRUE(SourcePage->cbSaveToken->isChecked());
    EXPECT_TRUE(SourcePage->rbtnAddr->isChecked());
    EXPECT_TRUE(SourcePage->cbAddrContact->isEnabled());
    EXPECT_TRUE(SourcePage->cbAddrContact->isChecked());
    EXPECT_TRUE(SourcePage->cbAddrAccount->isChecked());
    EXPECT_TRUE(SourcePage->cbAddrLead->isChecked());

    // The pages fill the client panel.
    EXPECT_EQ(fmMain->pClient, SourcePage->parentWidget());
    EXPECT_EQ(fmMain->pClient->size(), SourcePage->size());
    EXPECT_NE(nullptr, AppInstance);
    // Nothing is loaded until Next leaves step 0.
    EXPECT_EQ(nullptr, CrmData.AddrUtil);
}

TEST_F(Wizard, EveryStepShowsItsButtonsTextAndPage) {
    UseLoadHook(true);
    OpenWizard();
    for (const StepView& view : kViews) {
        SCOPED_TRACE(view.step);
        ReachStep(view.step);
        ExpectView(view);
    }
    // Three steps were reached but only one load happened: moving from step 1 to 2 does not load
    // again.
    EXPECT_EQ(1, loads.load());
}

TEST_F(Wizard, NextWithEmptyUserNameChangesNothing) {
    UseLoadHook(true);
    OpenWizard();
    // Password and token are filled, but the empty user name alone must stop Next before any load.
    EnterCredentials("", "secret", "token");
    MessageBoxRecorder boxes;
    fmMain->btnNext->click();

    ASSERT_EQ(1u, boxes.requests.size());
    EXPECT_EQ("Invalid salesforce user name.", boxes.requests[0].text.toStdString());
    ExpectView(kViews[0]);
    EXPECT_EQ(0, loads.load());
    // The rejected values are not taken into the settings.
    EXPECT_STREQ("", AppSettings.Password);
}

TEST_F(Wizard, PrevRunsNoValidationAndNoLoading) {
    UseLoadHook(true);
    OpenWizard();
    ReachStep(1);
    // Whatever the hidden page holds now is not checked on the way back.
    SourcePage->edtUserName->clear();
    fmMain->btnPrev->click();

    ExpectView(kViews[0]);
    EXPECT_EQ(1, loads.load());
    // ReachStep typed the default credentials. After Prev the cleared field shows them again, so
    // the page shows the values of the last successful Next.
    EXPECT_EQ("demo@example.com", SourcePage->edtUserName->text().toStdString());
}

TEST_F(Wizard, RestartReturnsToStepZeroWithTheLastEnteredValues) {
    UseLoadHook(true);
    OpenWizard();
    EnterCredentials("someone@example.com", "pw", "tok");
    // The date choice disables the contact checkbox, and that must survive Restart (see the last
    // check).
    SourcePage->rbtnDate->click();
    ReachStep(2);
    fmMain->btnPrev->click();

    ExpectView(kViews[0]);
    EXPECT_EQ("someone@example.com", SourcePage->edtUserName->text().toStdString());
    EXPECT_EQ("pw", SourcePage->edtPassword->text().toStdString());
    EXPECT_EQ("tok", SourcePage->edtToken->text().toStdString());
    EXPECT_TRUE(SourcePage->rbtnDate->isChecked());
    EXPECT_FALSE(SourcePage->cbAddrContact->isEnabled());
}

TEST_F(Wizard, NextIsOnlyAskedForAvailableSteps) {
    UseLoadHook(true);
    OpenWizard();
    ReachStep(2);
    // Step numbers outside 0..2 are ignored, and step 2 stays exactly as it was.
    fmMain->GoToStep(3);
    ExpectView(kViews[2]);
    fmMain->GoToStep(-1);
    ExpectView(kViews[2]);
}

// Every way of closing ends the program through the same end: the settings
// file is written whole, and fmMain is null once the window is gone.
struct CloseCase {
    const char* name;
    int step;
    // Chooses between clicking btnCancel and QWidget::close. Every case must end in the same saved
    // file.
    bool useButton; // btnCancel ("&Cancel" / "&Finish") or the window's own close
};

// Reuses Wizard's load hook and helpers, with one CloseCase per instantiation.
class WizardClose : public Wizard, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(WizardClose, SavesEverySetting) {
    const CloseCase& c = GetParam();
    UseLoadHook(true);
    OpenWizard();
    if (c.step > 0)
        ReachStep(c.step);
    if (c.useButton)
        fmMain->btnCancel->click();
    else
        EXPECT_TRUE(fmMain->close());
    FlushDeletes();

    EXPECT_EQ(nullptr, fmMain);
    EXPECT_EQ(nullptr, SourcePage);
    EXPECT_EQ(nullptr, CrmData.AddrUtil);
    ASSERT_TRUE(FileExists(SettingsPath()));
    std::string text = ReadFileBytes(SettingsPath());
    EXPECT_NE(std::string::npos, text.find("[Tessmark]"));
    // The whole set of keys is written on every close, not only the ones that changed.
    EXPECT_EQ(47, CountKeys(text));
    if (c.step > 0) {
        // Only cases past step 0 typed credentials through ReachStep, so only they have a user
        // name to save.
        EXPECT_NE(std::string::npos, text.find("UserName=demo@example.com"));
    }
}

// Test names come from CloseCase::name, so a failure names the way of closing.
INSTANTIATE_TEST_SUITE_P(Ways, WizardClose,
                         ::testing::Values(CloseCase{"CancelAtStart", 0, true},
                                           CloseCase{"CloseButtonAtStart", 0, false},
                                           CloseCase{"CancelAtReview", 1, true},
                                           CloseCase{"FinishAfterCleanUp", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Wizard, StartUpReadsTheSettingsFileOfTheDataFolder) {
    std::filesystem::create_directories(home.DataFolder());
    // Each value written here must show up after start-up: the user name, the date option, and the
    // debug log enabled at level 1 inside the data folder.
    WriteFileBytes(SettingsPath(), "[Tessmark]\nUserName=kept@example.com\nAppFlag=2\n"
                                   "EnableDebug=1\nLogLevel=1\n");
    OpenWizard();

    EXPECT_EQ(SettingsPath(), std::string(SettingsFile.GetPath()));
    EXPECT_EQ("kept@example.com", SourcePage->edtUserName->text().toStdString());
    EXPECT_TRUE(SourcePage->rbtnDate->isChecked());
    EXPECT_TRUE(DebugLog.IsEnabled());
    EXPECT_EQ(1, DebugLog.GetLogLevel());
    EXPECT_EQ(home.DataFolder() + "appdebug.log", DebugLog.GetLogPath());
}

// Without a data folder the log goes to the program folder and says why; the
// settings are neither read nor saved, in the program folder or elsewhere.
TEST_F(Wizard, WithoutDataFolderTheLogGoesToTheProgramFolderAndNoSettingsFileIsUsed) {
    // Removing both variables leaves no data folder. The settings path set to another file just
    // before must then be cleared rather than used.
    ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
    ScopedEnv noHome("HOME", nullptr);
    const std::string elsewhere = home.Home() + "elsewhere.ini";
    WriteFileBytes(elsewhere, "[Tessmark]\nUserName=elsewhere@example.com\n");
    SettingsFile.SetPath(elsewhere.c_str());
    char programFolder[260];
    ASSERT_TRUE(GetModuleFolder(nullptr, programFolder));
    const std::string log = std::string(programFolder) + "appdebug.log";
    // Records what existed before, so the test can show that nothing was created or changed in the
    // program folder and can remove only a log it caused itself.
    const bool logExisted = FileExists(log);
    const std::string programIni = std::string(programFolder) + "velmora.ini";
    const bool programIniExisted = FileExists(programIni);
    const std::string programIniBefore = ReadFileBytes(programIni);
    OpenWizard();

    EXPECT_EQ(log, DebugLog.GetLogPath());
    std::string text = ReadFileBytes(log);
    EXPECT_NE(std::string::npos,
              text.find("The data folder can not be found: neither XDG_DATA_HOME nor HOME names "
                        "an absolute folder. The settings are neither read nor saved; debug log "
                        "folder: " +
                        std::string(programFolder)));
    // An empty path means the settings are off for this run.
    EXPECT_STREQ("", SettingsFile.GetPath());
    EXPECT_EQ("", SourcePage->edtUserName->text().toStdString());
    ExpectView(kViews[0]);

    SourcePage->edtUserName->setText("typed@example.com");
    fmMain->btnCancel->click();
    FlushDeletes();
    EXPECT_EQ(nullptr, fmMain);
    // A user name typed before Cancel would be saved if settings were in use, but both files stay
    // byte-for-byte as they were.
    EXPECT_EQ(ReadFileBytes(elsewhere), "[Tessmark]\nUserName=elsewhere@example.com\n");
    EXPECT_EQ(programIniExisted, FileExists(programIni));
    EXPECT_EQ(programIniBefore, ReadFileBytes(programIni));
    if (!logExisted)
        std::filesystem::remove(log);
}

TEST_F(Wizard, HelpOpensThePageBesideTheProgram) {
    OpenWizard();
    ShellOpenRecorder shell;
    fmMain->btnHelp->click();
    ASSERT_EQ(1u, shell.targets.size());
    char programFolder[260];
    ASSERT_TRUE(GetModuleFolder(nullptr, programFolder));
    // The module folder is used as a prefix directly, here and for the log, so it already ends
    // with a separator.
    EXPECT_EQ(std::string(programFolder) + kHelpFileName, shell.targets[0]);
}

TEST_F(Wizard, TroubleshootingOpensTheDebugOptionsOverTheWizard) {
    OpenWizard();
    QWidget* owner = nullptr;
    // Registered before the click, because the dialog runs modally and the click returns only
    // after the handler has closed it.
    OnNextModal<TfmDebug>([&owner](TfmDebug* dialog) {
        owner = dialog->parentWidget();
        dialog->btnCancel->click();
    });
    fmMain->btnDebug->click();
    EXPECT_EQ(fmMain, owner);
}

// Loading runs on a worker thread while the UI thread shows the wait window
// modally, keeps handling events and refuses to close the wizard.
TEST_F(Wizard, LoadingRunsUnderTheModalWaitWindow) {
    OpenWizard();
    EnterCredentials();
    const std::thread::id uiThread = std::this_thread::get_id();
    std::atomic<bool> onWorker{false}, windowCurrent{false}, sampled{false};
    // Runs on the load thread. It records which thread it is on and whether a wait window is
    // current, then holds the load open (for at most 20 s) until the probe has sampled the UI.
    SetLoadCrmDataHook([&] {
        onWorker = std::this_thread::get_id() != uiThread;
        windowCurrent = GetCurrentWaitWindow() != nullptr;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!sampled && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
    });

    bool modal = false, busyCursor = false, closeRefused = false, cancelIgnored = false;
    std::string stepText;
    QTimer probe;
    // Fires every 20 ms on the UI thread inside the wait window's modal loop. It samples once,
    // only after the window is visible and has ticked at least twice.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        TWaitWindowWidget* wait = LastQtWaitWidget();
        if (sampled || !wait || !wait->isVisible() || wait->Snapshot().nTicks < 2)
            return;
        modal = wait->windowModality() == Qt::ApplicationModal;
        busyCursor = QApplication::overrideCursor() &&
                     QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        stepText = StepText();
        // While the load runs, close must return false and a click on Cancel must leave the wizard
        // in place. FlushDeletes makes a deferred deletion take effect before fmMain is checked.
        closeRefused = !fmMain->close();
        ClickWidget(fmMain->btnCancel);
        FlushDeletes();
        cancelIgnored = fmMain != nullptr && fmMain->isVisible();
        sampled = true;
    });
    probe.start(20);
    // The click returns only after the load has finished, because the wait window's modal loop
    // runs inside it.
    fmMain->btnNext->click();
    probe.stop();

    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(windowCurrent);
    ASSERT_TRUE(sampled);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(busyCursor);
    EXPECT_EQ(kLoadingText, stepText);
    EXPECT_TRUE(closeRefused);
    EXPECT_TRUE(cancelIgnored);

    ASSERT_NE(nullptr, fmMain);
    ExpectView(kViews[1]);
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
    EXPECT_EQ(nullptr, GetCurrentWaitWindow());
    // The wait widget still exists but is hidden and no longer current.
    ASSERT_NE(nullptr, LastQtWaitWidget());
    EXPECT_FALSE(LastQtWaitWidget()->isVisible());
    // Once the work is over, the wizard closes again.
    EXPECT_TRUE(fmMain->close());
}

TEST_F(Wizard, FailedLoadStaysAtStepZeroWithTheRetrievalMessage) {
    UseLoadHook(false);
    OpenWizard();
    EnterCredentials();
    MessageBoxRecorder boxes;
    fmMain->btnNext->click();

    ASSERT_EQ(1u, boxes.requests.size());
    const MessageBoxRequest& box = boxes.requests[0];
    EXPECT_EQ(kRetrieveFailed, box.text.toStdString());
    EXPECT_EQ("Error", box.title.toStdString());
    EXPECT_EQ(MessageIcon::Information, box.icon);
    // The box belongs to the access page, and the header is back to the step 0 text.
    EXPECT_EQ(SourcePage, box.owner);
    EXPECT_EQ(0, fmMain->CurrentStep);
    EXPECT_FALSE(fmMain->btnPrev->isEnabled());
    // The header no longer says that loading goes on.
    EXPECT_EQ(kStep0Text, StepText());
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
    EXPECT_EQ(nullptr, GetCurrentWaitWindow());
}

TEST_F(Wizard, ExceptionWhileLoadingOffersTheDebugLog) {
    SetLoadCrmDataHook([]() -> bool { throw std::runtime_error("helper exploded"); });
    OpenWizard();
    EnterCredentials();
    bool dumpShown = false, cursorRestored = false, waitStopped = false;
    // Checked from inside the dialog: the cursor and the wait window must already be cleaned up
    // before the dump is shown.
    OnNextModal<TfmDump>([&](TfmDump* dump) {
        dumpShown = dump->parentWidget() == fmMain;
        cursorRestored = QApplication::overrideCursor() == nullptr;
        waitStopped = GetCurrentWaitWindow() == nullptr;
        dump->btnOK->click();
    });
    fmMain->btnNext->click();

    EXPECT_TRUE(dumpShown);
    EXPECT_TRUE(cursorRestored);
    EXPECT_TRUE(waitStopped);
    EXPECT_EQ(0, fmMain->CurrentStep);
    EXPECT_EQ(nullptr, QApplication::overrideCursor());
}

// The last-resort handling of the entry point and of the event delivery.
class UncaughtException : public Wizard {
protected:
    // Records each message box as "message:text:title" and each dump dialog as "dump", in the
    // order they appear. The dump handler is set only when a wizard exists to own it. The default
    // box hook is restored before the comparison.
    void ExpectShown(const std::function<bool()>& call, std::vector<std::string> expected) {
        std::vector<std::string> shown;
        SetMessageBoxHook([&shown](const MessageBoxRequest& box) {
            shown.push_back("message:" + box.text.toStdString() + ":" + box.title.toStdString());
            return static_cast<int>(mrOK);
        });
        if (fmMain)
            OnNextModal<TfmDump>([&shown](TfmDump* dump) {
                shown.push_back("dump");
                dump->btnOK->click();
            });
        EXPECT_FALSE(CallGuarded(call));
        InstallUnexpectedMessageBoxHook();
        EXPECT_EQ(expected, shown);
    }
};

TEST_F(UncaughtException, StandardExceptionShowsItsTextThenTheCrashDialog) {
    OpenWizard();
    ExpectShown([]() -> bool { throw std::logic_error("bad state"); },
                {"message:bad state:Tessmark", "dump"});
}

TEST_F(UncaughtException, OtherExceptionShowsTheCrashDialogThenAnEmptyMessage) {
    OpenWizard();
    // A thrown int carries no text, so the message is empty and only the title remains.
    ExpectShown([]() -> bool { throw 42; }, {"dump", "message::Tessmark"});
}

TEST_F(UncaughtException, WithoutWizardOnlyTheMessageIsShown) {
    ExpectShown([]() -> bool { throw std::runtime_error("early"); }, {"message:early:Tessmark"});
}

TEST_F(UncaughtException, AnExceptionWhileOneIsShownIsOnlyLogged) {
    int boxes = 0;
    // The box hook itself throws through CallGuarded, so a second exception is raised while the
    // first one's box is up.
    SetMessageBoxHook([&boxes](const MessageBoxRequest&) {
        ++boxes;
        CallGuarded([]() -> bool { throw std::runtime_error("again"); });
        return static_cast<int>(mrOK);
    });
    // Here CallGuarded is given true as a second argument and is expected to return true. The
    // nested exception must not open a second box, so boxes stays 1.
    EXPECT_TRUE(CallGuarded([]() -> bool { throw std::runtime_error("first"); }, true));
    InstallUnexpectedMessageBoxHook();
    EXPECT_EQ(1, boxes);
}

} // namespace
