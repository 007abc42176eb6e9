// Texts from outside the program (a helper's error, a server's answer, a record
// value) shown as they are: a message box or a label never renders them as
// markup.
#include "MessageBox.h"
#include "WizardSupport.h"

#include <QMessageBox>
#include <QPushButton>

using namespace testsupport;

namespace {

class PlainTexts : public WizardTest {
protected:
    void SetUp() override { OpenWizard(); }
};

const char kServerText[] = "Bad request: <h1>x</h1><a href=\"file:///etc\">open</a>";

TEST_F(PlainTexts, AMessageBoxShowsMarkupLiterally) {
    SetMessageBoxHook(nullptr);
    bool seen = false;
    Qt::TextFormat format = Qt::RichText;
    QString shown;
    OnNextModal<QMessageBox>([&](QMessageBox* box) {
        seen = true;
        format = box->textFormat();
        if (auto* label = box->findChild<QLabel*>("qt_msgbox_label"))
            shown = label->text();
        box->button(QMessageBox::Ok)->click();
    });
    ShowMessageBox(fmMain, kServerText, "Tessmark", MessageIcon::Error, MessageButtons::OK);
    InstallUnexpectedMessageBoxHook();
    ASSERT_TRUE(seen);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, QString::fromUtf8(kServerText));
}

TEST_F(PlainTexts, TheStepLineShowsMarkupLiterally) {
    SetStepText(fmMain, kServerText);
    EXPECT_EQ(fmMain->lblStep->textFormat(), Qt::PlainText);
    EXPECT_EQ(StepText(), kServerText);
}

} // namespace
