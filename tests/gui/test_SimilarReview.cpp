// Choosing "Similar records" in the rules dialog from the review page: the
// page matches again and lists similar duplicates with their kept record,
// the sure ones ticked, and each row's tooltip says why and the score.
#include "CrmFixture.h"
#include "Dupoption.h"
#include "RecordListView.h"
#include "Sfdata.h"
#include "WizardSupport.h"

#include <QPushButton>
#include <QRadioButton>
#include <memory>
#include <string>

using namespace testsupport;

namespace {

class SimilarReview : public ::testing::Test {
protected:
    SimilarReview() {
        SetDefaultRules(AppSettings);
        AppSettings.MatchSimilar = false;
        AppSettings.AddrPhone = true;
        CopyText(AppSettings.PhoneRegion, "US");
    }

    static SFAddrRec* Contact(const char* first, const char* last, const char* email,
                              const char* phone, double modified) {
        SFAddrRec rec;
        rec.SetFirstName(first);
        rec.SetLastName(last);
        rec.SetName((std::string(first) + " " + last).c_str());
        rec.SetEmail(email);
        rec.SetPhone(phone);
        rec.LastModificationTime = modified;
        return HandMadeCrmData::Keep(CrmData.AddrUtil, rec);
    }

    std::string Cell(int row, int column, int role = Qt::DisplayRole) {
        return page->lvAddr->model()->index(row, column).data(role).toString().toStdString();
    }

    bool Ticked(int row) {
        return page->lvAddr->model()->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    }

    AppSettingsGuard settings;
    HandMadeCrmData data;
    std::unique_ptr<TfmSFData> page;
};

TEST_F(SimilarReview, ChoosingSimilarRecordsListsThemWithWhyAndScore) {
    SFAddrRec* bob = Contact("Bob", "Smith", "bob.smith@example.com", "", 1);
    Contact("Robert", "Smith", "BOB.SMITH@example.com", "", 2);
    SFAddrRec* anna = Contact("Anna", "Berg", "", "(212) 555-0134", 1);
    Contact("Anna", "Berg", "", "+1 212 555 0134", 2);
    Contact("Erik", "Berg", "", "(212) 555-0134", 3); // her husband, same phone

    AppSettings.AppFlag = rkAddr;
    page = std::make_unique<TfmSFData>(nullptr);
    page->resize(794, 425);
    page->show();
    ASSERT_TRUE(page->UpdateData(false));
    ASSERT_EQ(page->lvAddr->model()->rowCount(), 0) << "nothing is identical";

    bool identicalShown = false;
    OnNextModal<TfmDupOption>([&](TfmDupOption* dialog) {
        identicalShown = dialog->rbIdentical->isChecked() && !dialog->rbSimilar->isChecked();
        ClickWidget(dialog->rbSimilar);
        ClickWidget(dialog->btnOK);
    });
    ClickWidget(page->btnOption);
    EXPECT_TRUE(identicalShown);
    EXPECT_TRUE(AppSettings.MatchSimilar);

    ASSERT_EQ(page->lvAddr->model()->rowCount(), 2);
    const int kept = static_cast<int>(RecordListColumns(rkAddr).size()) - 1;
    // Bob Smith: the same e-mail in other letters, a nickname: sure.
    EXPECT_EQ(page->lvAddr->Model()->RecordAt(0), bob);
    EXPECT_TRUE(Ticked(0));
    EXPECT_EQ(Cell(0, kept), "Robert Smith <BOB.SMITH@example.com>");
    const std::string tip = Cell(0, 0, Qt::ToolTipRole);
    EXPECT_NE(tip.find("Similar: same e-mail; name: Bob Smith ~ Robert Smith (nickname). Score "
                       "8.0 (sure from 8.0)."),
              std::string::npos)
        << tip;
    // Anna Berg: the same phone in another notation and the same name only:
    // listed, not sure, not ticked; her husband is not listed.
    EXPECT_EQ(page->lvAddr->Model()->RecordAt(1), anna);
    EXPECT_FALSE(Ticked(1));
    const std::string unsure = Cell(1, 0, Qt::ToolTipRole);
    EXPECT_NE(unsure.find("same phone; same name. Score 7.0 (sure from 8.0); not sure, so not "
                          "ticked."),
              std::string::npos)
        << unsure;
}

} // namespace
