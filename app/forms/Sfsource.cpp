/*
 * The source page of the wizard: it fills the login fields, the record kind and the contact
 * sources from AppSettings, and on leaving checks them, stores them back and loads the CRM data.
 * UpdateData(false) runs Fill; UpdateData(true) runs TakeAndLoad, which ends in Load. Load first
 * empties the review page's lists, so that none keeps a pointer into CrmData while it loads, then
 * runs the load under the wait window. The rules and connection dialogs are modal; each is deleted
 * here if it still exists when exec returns.
 */
#include "Sfsource.h"

#include "Apputil.h"
#include "Connection.h"
#include "ConnectionTarget.h"
#include "CrmData.h"
#include "CxCommWaitWindow.h"
#include "CxDebugUtil.h"
#include "CxText.h"
#include "Dump.h"
#include "Dupoption.h"
#include "FormUtil.h"
#include "LinkLabel.h"
#include "Links.h"
#include "Main.h"
#include "MessageBox.h"
#include "Sfdata.h"
#include "WorkRunner.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>

namespace {

// Step text while loading: the local variant is used when the connection is ccLocalOrg, the other
// one otherwise.
const char kLoadingText[] = "Loading salesforce information, please wait ...";
const char kRetrieveFailed[] = "Can not retrieve your salesforce information. Please make sure "
                               "that you entered the correct salesforce access options.";
const char kLocalLoadingText[] = "Loading the local org's information, please wait ...";
const char kLocalRetrieveFailed[] = "Can not retrieve your information from the local org.";
// When loading was stopped, this message replaces the failure text entirely and any failure reason
// is dropped.
const char kLoadStopped[] = "Loading was stopped; nothing was loaded.";
const char kNoContactSource[] =
    "Please select at least one Contact source type, Contact, Account or Lead.";

constexpr int kCredentialWidth = 240;
constexpr int kTokenWidth = 380;

// After a dialog of the page closes, Enter goes on with Next rather than
// opening the dialog again from its button.
void FocusNext() {
    if (fmMain && fmMain->btnNext)
        fmMain->btnNext->setFocus(Qt::OtherFocusReason);
}

// Settings fields are fixed char arrays, and strnlen stops at N, so the text ends at the first NUL
// or at the array's end. For example, a full char[8] with no NUL gives 8 characters and nothing
// past the array is read.
template <size_t N> QString FieldText(const char (&field)[N]) {
    return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, N)));
}

// Each helper creates a control with UTF-8 text and gives it an object name through Named.
QLabel* NewLabel(QWidget* parent, const char* name, const char* text) {
    return Named(new QLabel(Utf8(text), parent), name);
}

QCheckBox* NewCheckBox(QWidget* parent, const char* name, const char* caption) {
    return Named(new QCheckBox(Utf8(caption), parent), name);
}

QRadioButton* NewRadioButton(QWidget* parent, const char* name, const char* caption) {
    return Named(new QRadioButton(Utf8(caption), parent), name);
}

} // namespace

TfmSFSource::TfmSFSource(QWidget* parent) : QWidget(parent) {
    setObjectName("fmSFSource");

    GroupBox1 = Named(new QGroupBox(Utf8(" SalesForce Login Settings "), this), "GroupBox1");
    lblUserName = NewLabel(GroupBox1, "lblUserName", "User:");
    edtUserName = Named(new QLineEdit(GroupBox1), "edtUserName");
    edtUserName->setFixedWidth(kCredentialWidth);
    lblPassword = NewLabel(GroupBox1, "lblPassword", "Password:");
    edtPassword = Named(new QLineEdit(GroupBox1), "edtPassword");
    edtPassword->setFixedWidth(kCredentialWidth);
    edtPassword->setEchoMode(QLineEdit::Password);
    // One "*" for every character, whatever the desktop style would use.
    edtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    cbSaveUser = NewCheckBox(GroupBox1, "cbSaveUser", "Remember User Name");
    cbSavePassword = NewCheckBox(GroupBox1, "cbSavePassword", "Remember Password");
    lblToken = NewLabel(GroupBox1, "lblToken", "Security Token:");
    edtToken = Named(new QLineEdit(GroupBox1), "edtToken");
    edtToken->setFixedWidth(kTokenWidth);
    lblTokenHelp = Named(new TLinkLabel(GroupBox1), "lblTokenHelp");
    lblTokenHelp->setText(Utf8("What is the Security Token?"));
    lblTokenHelp->SetLinkLook();
    cbSaveToken = NewCheckBox(GroupBox1, "cbSaveToken", "Remember Security Token");
    lblConnection = NewLabel(GroupBox1, "lblConnection", "");
    // The address or path is the user's own text: plain, never markup.
    lblConnection->setTextFormat(Qt::PlainText);
    lblConnection->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblUserName->setBuddy(edtUserName);
    lblPassword->setBuddy(edtPassword);
    lblToken->setBuddy(edtToken);

    // Rows 0 to 2 hold label, edit and box. The token edit spans columns 1 and 2, and the
    // connection label spans all four columns. Column 3 takes the spare width, so the fields stay
    // to the left.
    auto* login = new QGridLayout(GroupBox1);
    login->setContentsMargins(18, 16, 18, 14);
    login->setHorizontalSpacing(12);
    login->setVerticalSpacing(9);
    login->addWidget(lblUserName, 0, 0);
    login->addWidget(edtUserName, 0, 1);
    login->addWidget(cbSaveUser, 0, 2);
    login->addWidget(lblPassword, 1, 0);
    login->addWidget(edtPassword, 1, 1);
    login->addWidget(cbSavePassword, 1, 2);
    login->addWidget(lblToken, 2, 0);
    login->addWidget(edtToken, 2, 1, 1, 2, Qt::AlignLeft);
    login->addWidget(cbSaveToken, 3, 1);
    login->addWidget(lblTokenHelp, 3, 2, Qt::AlignLeft);
    login->addWidget(lblConnection, 4, 0, 1, 4);
    login->setColumnStretch(3, 1);

    GroupBox2 = Named(new QGroupBox(Utf8(" Choose Which Type of Data to Delete Duplicates "), this),
                      "GroupBox2");
    rbtnAddr = NewRadioButton(GroupBox2, "rbtnAddr", "Contacts");
    rbtnDate = NewRadioButton(GroupBox2, "rbtnDate", "Calendar Events");
    rbtnTask = NewRadioButton(GroupBox2, "rbtnTask", "Tasks");
    Label2 = NewLabel(GroupBox2, "Label2", "Including:");
    cbAddrContact = NewCheckBox(GroupBox2, "cbAddrContact", "Contact");
    cbAddrAccount = NewCheckBox(GroupBox2, "cbAddrAccount", "Account");
    cbAddrLead = NewCheckBox(GroupBox2, "cbAddrLead", "Lead");
    btnDupOption =
        Named(new QPushButton(Utf8("Set Duplicates Checking Rules"), this), "btnDupOption");
    btnDupOption->setAutoDefault(false);
    btnConnection = NewButton(this, "btnConnection", "C&onnection...", 0, false);

    auto* sources = new QHBoxLayout;
    sources->setSpacing(16);
    sources->addWidget(rbtnAddr);
    sources->addSpacing(24);
    sources->addWidget(Label2);
    sources->addWidget(cbAddrContact);
    sources->addWidget(cbAddrAccount);
    sources->addWidget(cbAddrLead);
    sources->addStretch(1);
    auto* kinds = new QVBoxLayout(GroupBox2);
    kinds->setContentsMargins(18, 16, 18, 14);
    kinds->setSpacing(9);
    kinds->addLayout(sources);
    kinds->addWidget(rbtnDate);
    kinds->addWidget(rbtnTask);

    auto* rules = new QHBoxLayout;
    rules->addStretch(1);
    rules->addWidget(btnDupOption);
    rules->addWidget(btnConnection);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 18, 24, 14);
    page->setSpacing(14);
    page->addWidget(GroupBox1);
    page->addWidget(GroupBox2);
    page->addLayout(rules);
    page->addStretch(1);

    QWidget* order[] = {edtUserName,   edtPassword, cbSaveUser,   cbSavePassword, edtToken,
                        cbSaveToken,   rbtnAddr,    rbtnDate,     rbtnTask,       cbAddrContact,
                        cbAddrAccount, cbAddrLead,  btnDupOption, btnConnection};
    // Each control is linked to the next one: 14 controls give 13 setTabOrder calls, from
    // edtUserName through to btnConnection.
    for (size_t i = 0; i + 1 < sizeof(order) / sizeof(order[0]); ++i)
        setTabOrder(order[i], order[i + 1]);

    // clicked fires only on user action, not on setChecked, so Fill sets the enabled state of the
    // contact sources itself.
    connect(rbtnAddr, &QRadioButton::clicked, this, &TfmSFSource::rbtnAddrClick);
    connect(rbtnDate, &QRadioButton::clicked, this, &TfmSFSource::rbtnDateClick);
    connect(rbtnTask, &QRadioButton::clicked, this, &TfmSFSource::rbtnTaskClick);
    connect(btnDupOption, &QPushButton::clicked, this, &TfmSFSource::btnDupOptionClick);
    connect(btnConnection, &QPushButton::clicked, this, &TfmSFSource::btnConnectionClick);
    connect(lblTokenHelp, &TLinkLabel::clicked, this, &TfmSFSource::lblTokenHelpClick);
}

bool TfmSFSource::UpdateData(bool leaving) {
    return leaving ? TakeAndLoad() : Fill();
}

// Always returns true. The contact source boxes are enabled only when AppFlag is rkAddr.
bool TfmSFSource::Fill() {
    const TAppSettings& s = AppSettings;
    edtUserName->setText(FieldText(s.UserName));
    edtPassword->setText(FieldText(s.Password));
    cbSaveUser->setChecked(s.SaveUser);
    cbSavePassword->setChecked(s.SavePassword);
    edtToken->setText(FieldText(s.Token));
    cbSaveToken->setChecked(s.SaveToken);
    // With AppFlag rkDate, Calendar Events is checked and the sources are disabled; with rkTask or
    // any other value, Tasks is checked.
    if (s.AppFlag == rkAddr) {
        rbtnAddr->setChecked(true);
        EnableContactSources(true);
    } else {
        EnableContactSources(false);
        // Any kind the page does not offer shows as Tasks.
        (s.AppFlag == rkDate ? rbtnDate : rbtnTask)->setChecked(true);
    }
    cbAddrContact->setChecked(s.AddrContact);
    cbAddrAccount->setChecked(s.AddrAccount);
    cbAddrLead->setChecked(s.AddrLead);
    // Both EnableCredentials and ShowConnection read AppSettings, so the page matches the stored
    // connection and sign-in choice.
    EnableCredentials();
    ShowConnection();
    return true;
}

// Returns false at the first failing check, with focus on that control; values checked before it
// are already stored. For example, user "x" with an empty password under password sign-in stores
// UserName only and leaves Password and Token as they were.
bool TfmSFSource::TakeAndLoad() {
    TAppSettings& s = AppSettings;
    // Each value is kept as soon as it has passed its check.
    QByteArray user = edtUserName->text().toUtf8();
    if (user.isEmpty())
        return Refuse(edtUserName, "Invalid salesforce user name.");
    CopyText(s.UserName, user.constData());

    // The browser sign-in needs neither; what was typed for the password
    // sign-in stays for it.
    if (!UsesBrowserSignIn(s)) {
        QByteArray password = edtPassword->text().toUtf8();
        if (password.isEmpty())
            return Refuse(edtPassword, "Invalid salesforce password.");
        CopyText(s.Password, password.constData());

        QByteArray token = edtToken->text().toUtf8();
        if (token.isEmpty())
            return Refuse(edtToken, "Invalid salesforce security token.");
        CopyText(s.Token, token.constData());
    }

    // The remember flags are taken as they are ticked, whatever the sign-in mode.
    s.SaveUser = cbSaveUser->isChecked();
    s.SavePassword = cbSavePassword->isChecked();
    s.SaveToken = cbSaveToken->isChecked();

    // Always exactly one kind, whatever the settings file held before.
    if (rbtnAddr->isChecked())
        s.AppFlag = rkAddr;
    else if (rbtnDate->isChecked())
        s.AppFlag = rkDate;
    else
        s.AppFlag = rkTask;

    s.AddrContact = cbAddrContact->isChecked();
    s.AddrAccount = cbAddrAccount->isChecked();
    s.AddrLead = cbAddrLead->isChecked();
    // Only Contacts needs a source. Calendar Events or Tasks pass with all three boxes clear, and
    // the boxes are stored even while disabled.
    if (s.AppFlag == rkAddr && !s.AddrContact && !s.AddrAccount && !s.AddrLead)
        return Refuse(cbAddrContact, kNoContactSource);

    return Load();
}

// Returns whether the data was loaded. On failure or an exception the step view is refreshed, so
// the header stops showing the loading text.
bool TfmSFSource::Load() {
    const bool local = AppSettings.Connection == ccLocalOrg;
    SetStepText(fmMain, local ? kLocalLoadingText : kLoadingText);
    // The review page lists point into CrmData, so they must be emptied before loading can rebuild
    // it.
    if (DataPage)
        DataPage->ClearLists();

    TfmMain* wizard = fmMain;
    bool loaded = false;
    try {
        // wizard is captured by value. When there is no main window, the free LoadCrmData is
        // called instead.
        loaded = RunWithWaitWindow(parentWidget(), nullptr, [wizard] {
            return wizard ? wizard->LoadCrmData() : ::LoadCrmData();
        });
    } catch (...) {
        // Rethrowing inside a nested try lets a std::exception log its what() text, while any
        // other throw logs a plain line. Either way the dump dialog is shown and false is
        // returned.
        try {
            throw;
        } catch (const std::exception& e) {
            DEBUG_LOG(LOG_CRITICAL, "Loading the salesforce information failed: %s", e.what());
        } catch (...) {
            DEBUG_LOG(LOG_CRITICAL, "Loading the salesforce information failed.");
        }
        if (fmMain)
            fmMain->UpdateStepView();
        ShowDumpDialog(fmMain);
        return false;
    }
    if (!loaded) {
        // The header no longer says that loading goes on.
        if (fmMain)
            fmMain->UpdateStepView();
        // Example: a remote load that fails with reason "R" shows kRetrieveFailed, a blank line
        // and then "R". With an empty reason only kRetrieveFailed is shown, and a stopped load
        // shows kLoadStopped alone.
        std::string message = local ? kLocalRetrieveFailed : kRetrieveFailed;
        const std::string reason = ::LoadFailureReason();
        if (::LoadWasStopped())
            message = kLoadStopped;
        else if (!reason.empty())
            message += "\n\n" + reason;
        ShowMessageBox(this, message.c_str(), "Error", MessageIcon::Information,
                       MessageButtons::OK);
    }
    return loaded;
}

void TfmSFSource::EnableContactSources(bool enabled) {
    cbAddrContact->setEnabled(enabled);
    cbAddrAccount->setEnabled(enabled);
    cbAddrLead->setEnabled(enabled);
}

// Password, token and their help link are enabled only without browser sign-in; the user name
// fields stay enabled either way.
void TfmSFSource::EnableCredentials() {
    const bool password = !UsesBrowserSignIn(AppSettings);
    for (QWidget* control :
         std::initializer_list<QWidget*>{lblPassword, edtPassword, cbSavePassword, lblToken,
                                         edtToken, cbSaveToken, lblTokenHelp})
        control->setEnabled(password);
}

// Always returns false, so a check can return the result of its own refusal directly.
bool TfmSFSource::Refuse(QWidget* control, const char* message) {
    ShowMessageBox(this, message, "Error", MessageIcon::Error, MessageButtons::OK);
    control->setFocus();
    return false;
}

void TfmSFSource::rbtnAddrClick() {
    EnableContactSources(true);
}

void TfmSFSource::rbtnDateClick() {
    EnableContactSources(false);
}

void TfmSFSource::rbtnTaskClick() {
    EnableContactSources(false);
}

void TfmSFSource::btnDupOptionClick() {
    // On the heap: should the page go away meanwhile, it takes the dialog along.
    QPointer<TfmDupOption> dialog = new TfmDupOption(this);
    dialog->UpdateData(false);
    dialog->exec();
    // Gone with the page should the page go away meanwhile.
    if (dialog) {
        delete dialog;
        FocusNext();
    }
}

void TfmSFSource::btnConnectionClick() {
    // On the heap: should the page go away meanwhile, it takes the dialog along.
    QPointer<TfmConnection> dialog = new TfmConnection(this);
    dialog->UpdateData(false);
    // Sign Out is for the user name the page shows.
    dialog->SetUserName(edtUserName->text());
    // Gone with the page should the page go away meanwhile: then nothing is left to update.
    const bool taken = dialog->exec() == mrOK && dialog;
    if (!dialog)
        return;
    delete dialog;
    FocusNext();
    if (taken) {
        // The connection dialog may change the sign-in mode and the target, so the credential
        // controls and the connection label are recomputed from AppSettings.
        EnableCredentials();
        ShowConnection();
    }
}

void TfmSFSource::ShowConnection() {
    // The description is joined in a std::string and converted to UTF-8 once; the label shows it
    // as plain text.
    lblConnection->setText(Utf8(("Connected to: " + ConnectionDescription(AppSettings)).c_str()));
}

void TfmSFSource::lblTokenHelpClick() {
    OpenTokenHelpPage(this);
}
