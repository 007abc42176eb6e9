/*
 * Tests the record list model and its tree view: each kind's column captions and widths, the texts
 * of cells and tooltips (UTF-8 names, dates in the locale's short format, cut descriptions,
 * duplicate comparisons), appending and ticking rows, and toggling ticks by mouse and keyboard in
 * a shown view. Records live on the stack or in a fixture vector, and the model keeps pointers to
 * them, so they must outlive the model. Appends bracketed by BeginFill and EndFill reach the views
 * as one reset instead of one insert per row. Tests that change the global AppSettings copy it
 * first and assign the copy back at their end.
 */
#include "RecordListModel.h"
#include "RecordListView.h"

#include "CxText.h"
#include "GuiSupport.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::CheckBoxRect;
using testsupport::ClickAt;

// Day numbers counted from 1899-12-30.
constexpr double k2012May04 = 41033;
// Dates far before and after the present; they check that the year shows with all its digits in
// every locale.
constexpr double k1930Jun01 = 11110;
constexpr double k2031Mar06 = 47913;
constexpr double k2099Dec31 = 73050;

// ---- columns ----

struct ColumnCase {
    // The single record kind the list is built for.
    RecordKindMask kind;
    // Expected caption and width in pixels of each column, in column order.
    std::vector<std::pair<const char*, int>> columns;
};

// Every kind ends with the "Kept Record" column, which is the last column and so may grow to the
// view's edge.
const ColumnCase kColumnCases[] = {
    {rkAddr,
     {{"Full Name", 120},
      {"Email", 120},
      {"Primary Phone", 100},
      {"Department", 100},
      {"Job Title", 100},
      {"Kept Record", 200}}},
    {rkDate,
     {{"Subject", 200},
      {"Start Time", 80},
      {"End Time", 80},
      {"All Day Event", 100},
      {"Location", 150},
      {"Kept Record", 150}}},
    {rkTask,
     {{"Subject", 200},
      {"Importance", 80},
      {"Due Date", 80},
      {"Description", 240},
      {"Kept Record", 140}}},
    {rkNote, {{"Notes", 600}, {"Kept Record", 140}}},
};

TEST(RecordListColumns, EachKindShowsItsCaptionsAtTheirWidthsAlsoAfterARefill) {
    SFNoteRec note;
    for (const ColumnCase& c : kColumnCases) {
        SCOPED_TRACE(c.kind);
        TRecordListView view(c.kind);
        view.resize(900, 300);
        view.show();
        // The view owns this model; the test reads both the model's headers and the view's widths
        // through it.
        TRecordListModel* model = view.Model();
        ASSERT_EQ(model->columnCount(), static_cast<int>(c.columns.size()));
        // A refill resets the model; the header must keep the widths.
        model->BeginFill();
        // Only the note list gets a row. The other kinds refill empty, which still resets the
        // model and so still tests that the widths survive.
        if (c.kind == rkNote)
            model->Append(&note, true);
        model->EndFill();
        // Lets the view handle the reset before its column widths are read.
        QCoreApplication::processEvents();
        for (size_t i = 0; i < c.columns.size(); ++i) {
            const int col = static_cast<int>(i);
            EXPECT_EQ(model->headerData(col, Qt::Horizontal).toString(), c.columns[i].first);
            // The last column reaches to the view's edge; a date with its
            // time needs more than the width made for a time alone.
            if (i + 1 < c.columns.size() && !model->Columns()[i].showsDateTime)
                EXPECT_EQ(view.columnWidth(col), c.columns[i].second) << c.columns[i].first;
            else
                EXPECT_GE(view.columnWidth(col), c.columns[i].second) << c.columns[i].first;
        }
        // A flat list: no tree decoration, one row height, and the order the rows were appended
        // in.
        EXPECT_FALSE(view.rootIsDecorated());
        EXPECT_TRUE(view.uniformRowHeights());
        EXPECT_FALSE(view.isSortingEnabled());
    }
    // A mask with two kinds gives no columns, so a list serves exactly one kind.
    EXPECT_TRUE(RecordListColumns(static_cast<RecordKindMask>(rkAddr | rkDate)).empty());
}

// ---- texts ----

SFAddrRec Contact(const char* name, const char* email) {
    // Only name and email vary between contacts; phone, department and title are fixed so whole
    // rows can be compared.
    SFAddrRec rec;
    rec.SetName(name);
    rec.SetEmail(email);
    rec.SetPhone("+49 30 1234567");
    rec.SetDepartment("Vertrieb");
    rec.SetTitle("Leiterin");
    return rec;
}

// Display text of every column of a row; as std::string a whole row compares in one EXPECT_EQ and
// prints readably.
std::vector<std::string> RowTexts(const TRecordListModel& model, int row) {
    std::vector<std::string> texts;
    for (int col = 0; col < model.columnCount(); ++col)
        texts.push_back(model.data(model.index(row, col)).toString().toStdString());
    return texts;
}

TEST(RecordListTexts, ContactRowShowsItsFieldsAsUtf8) {
    // Each "\xC3\xBC" is one two-byte UTF-8 character.
    SFAddrRec rec = Contact("J\xC3\xBCrgen M\xC3\xBCller", "jm@example.org");
    TRecordListModel model(rkAddr);
    ASSERT_TRUE(model.Append(&rec, false));
    EXPECT_EQ(RowTexts(model, 0),
              (std::vector<std::string>{"J\xC3\xBCrgen M\xC3\xBCller", "jm@example.org",
                                        "+49 30 1234567", "Vertrieb", "Leiterin", ""}));
    // 13 characters from 15 bytes; reading the name byte by byte would give 15.
    EXPECT_EQ(model.data(model.index(0, 0)).toString().size(), 13) << "read as UTF-8";
}

TEST(RecordListTexts, EventRowShowsTheDateWithTheTimeAndTheAllDayFlag) {
    // Swedish short dates are year-month-day, so the expected texts do not depend on the desktop's
    // locale.
    testsupport::ScopedLocale swedish{QLocale(QLocale::Swedish, QLocale::Sweden)};
    SFDateRec allDay;
    CopyText(allDay.Subject, "Quarterly review");
    CopyText(allDay.Location, "Room 4");
    // A fraction of 0.75 day is 18:00, shown by the timed copy; the all-day row drops it.
    allDay.StartTime = k2012May04 + 0.75;
    // Zero stands for no date and shows as "N/A".
    allDay.EndTime = 0; // unset
    allDay.AllDayEvent = true;
    SFDateRec timed = allDay;
    timed.AllDayEvent = false;
    // Half a day is 12:00, so the timed copy ends "2012-05-04 12:00".
    timed.EndTime = k2012May04 + 0.5;

    TRecordListModel model(rkDate);
    ASSERT_TRUE(model.Append(&allDay, true));
    ASSERT_TRUE(model.Append(&timed, true));
    EXPECT_EQ(RowTexts(model, 0), (std::vector<std::string>{"Quarterly review", "2012-05-04", "N/A",
                                                            "Yes", "Room 4", ""}));
    EXPECT_EQ(RowTexts(model, 1),
              (std::vector<std::string>{"Quarterly review", "2012-05-04 18:00", "2012-05-04 12:00",
                                        "No", "Room 4", ""}));
}

// Every date the list shows, in a cell, the tooltip or the Kept Record column,
// is the desktop's short date with the whole year, whatever the year.
TEST(RecordListTexts, DatesShowInTheLocalesShortFormatWithTheWholeYear) {
    // The copy is assigned back at the test's end.
    const TAppSettings saved = AppSettings;
    // These switches make Due Date and Start Time compared fields, which the tooltips list.
    AppSettings.TaskSubject = AppSettings.TaskDueDate = true;
    AppSettings.DateSubject = AppSettings.DateStartTime = true;
    struct {
        QLocale locale;
        double date;
        const char* text;
    } const cases[] = {
        {QLocale(QLocale::Swedish, QLocale::Sweden), k1930Jun01, "1930-06-01"},
        {QLocale(QLocale::Swedish, QLocale::Sweden), k2031Mar06, "2031-03-06"},
        {QLocale(QLocale::English, QLocale::UnitedStates), k1930Jun01, "6/1/1930"},
        {QLocale(QLocale::English, QLocale::UnitedStates), k2031Mar06, "3/6/2031"},
        {QLocale(QLocale::English, QLocale::UnitedStates), k2099Dec31, "12/31/2099"},
        {QLocale(QLocale::German, QLocale::Germany), k2099Dec31, "31.12.2099"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 0, "N/A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString() + " " + c.text);
        // Sets the default locale for this iteration only.
        testsupport::ScopedLocale locale{c.locale};
        SFTaskRec kept;
        CopyText(kept.Subject, "Call back");
        CopyText(kept.Priority, "High");
        kept.DueDate = c.date;
        SFTaskRec dup = kept;
        // The duplicate flag with a KeptRecord fills the Kept Record column and gives the row a
        // tooltip.
        dup.Flags = mkDuplicate;
        dup.KeptRecord = &kept;
        TRecordListModel tasks(rkTask);
        ASSERT_TRUE(tasks.Append(&dup, false));
        EXPECT_EQ(RowTexts(tasks, 0),
                  (std::vector<std::string>{"Call back", "High", c.text, "",
                                            std::string("Call back, ") + c.text}));
        const std::string tip =
            tasks.data(tasks.index(0, 0), Qt::ToolTipRole).toString().toStdString();
        // A tooltip row holds the label, the duplicate's value and the kept record's value; here
        // both are the same date.
        EXPECT_NE(tip.find(std::string("<td style=\"white-space:nowrap\">Due Date</td><td>") +
                           c.text + "</td><td>" + c.text),
                  std::string::npos)
            << tip;

        // An all-day event's start is its date alone, in the list and as the
        // kept record.
        SFDateRec event;
        CopyText(event.Subject, "Fair");
        event.StartTime = c.date;
        event.AllDayEvent = true;
        SFDateRec eventDup = event;
        eventDup.Flags = mkDuplicate;
        eventDup.KeptRecord = &event;
        TRecordListModel events(rkDate);
        ASSERT_TRUE(events.Append(&eventDup, false));
        const std::vector<std::string> row = RowTexts(events, 0);
        // The start column shows the date alone, with no time of day.
        EXPECT_EQ(row[1], c.text);
        EXPECT_EQ(row.back(), std::string("Fair, ") + c.text);
        // Its tooltip too: no time of day of midnight.
        AppSettings.DateStartTime = true;
        const std::string eventTip =
            events.data(events.index(0, 0), Qt::ToolTipRole).toString().toStdString();
        EXPECT_NE(
            eventTip.find(std::string("<td style=\"white-space:nowrap\">Start Time</td><td>") +
                          c.text + "</td><td>" + c.text + "</td>"),
            std::string::npos)
            << eventTip;
    }
    AppSettings = saved;
}

TEST(RecordListTexts, LongMultiLineDescriptionShowsAsOneCutLine) {
    SFTaskRec rec;
    // A CRLF pair, a tab and a LF; each of these characters becomes one space in the cell.
    std::string text = "first line\r\nsecond\tline\n";
    // 600 characters make 1200 bytes, far over the cell's limit.
    for (int i = 0; i < 600; ++i)
        text += "\xC3\xA4"; // two bytes each
    rec.Description.Set(text.c_str());
    TRecordListModel model(rkTask);
    ASSERT_TRUE(model.Append(&rec, false));
    const QString cell = model.data(model.index(0, 3)).toString();
    EXPECT_TRUE(cell.startsWith("first line  second line "));
    // The cut leaves well under 300 characters of the roughly 620 given.
    EXPECT_LT(cell.size(), 300);
    // A cut counted in bytes that splits a two-byte character would decode to the replacement
    // character.
    EXPECT_FALSE(cell.contains(QChar::ReplacementCharacter)) << "cut inside a character";
}

TEST(RecordListTexts, EveryNoteShowsTheSameCaption) {
    SFNoteRec a, b;
    TRecordListModel model(rkNote);
    ASSERT_TRUE(model.Append(&a, false));
    // The tick does not change the caption.
    ASSERT_TRUE(model.Append(&b, true));
    EXPECT_EQ(RowTexts(model, 0), (std::vector<std::string>{"Note Text", ""}));
    EXPECT_EQ(RowTexts(model, 1), (std::vector<std::string>{"Note Text", ""}));
}

// A duplicate's tooltip: the compared fields of both records, escaped, a
// field that differs under the rules in bold; none for a record that matching
// did not mark, whatever its KeptRecord says.
TEST(RecordListTexts, DuplicateTooltipShowsTheComparedFieldsOfBothRecords) {
    const TAppSettings saved = AppSettings;
    // Case-insensitive, and an empty side never counts as a difference: the names and the empty
    // Department are not bold, only Email is.
    AppSettings.CaseSensitive = AppSettings.CompareEmpty = false;
    // Only display name, email and department are compared, so Job Title is missing from the
    // tooltip.
    AppSettings.AddrDisplayName = AppSettings.AddrEmail = AppSettings.AddrDepartment = true;
    AppSettings.AddrFirstName = AppSettings.AddrLastName = AppSettings.AddrTitle = false;
    AppSettings.AddrPhone = AppSettings.AddrAddress = AppSettings.AddrBirthday = false;
    AppSettings.AddrNote = false;
    SFAddrRec kept = Contact("ANN <LEE>", "ann@other.example");
    SFAddrRec dup = Contact("Ann <Lee>", "ann@example.org");
    dup.SetDepartment("");
    // mkIndirect adds the "(through empty fields)" prefix to the Kept Record text.
    dup.Flags = mkDuplicate | mkIndirect;
    dup.KeptRecord = &kept;
    SFAddrRec stale = dup;
    // Keeps the KeptRecord pointer but drops mkDuplicate; such a row gets no tooltip and no Kept
    // Record text.
    stale.Flags = mkDelete;

    TRecordListModel model(rkAddr);
    ASSERT_TRUE(model.Append(&dup, false));
    ASSERT_TRUE(model.Append(&stale, false));
    // The tooltip is read from column 2.
    const QString tip = model.data(model.index(0, 2), Qt::ToolTipRole).toString();
    for (const char* part :
         {"<td style=\"white-space:nowrap\">Full Name</td><td>Ann &lt;Lee&gt;</td><td>ANN "
          "&lt;LEE&gt;</td>",
          "<td style=\"white-space:nowrap\">Department</td><td></td><td>Vertrieb</td>",
          "<td "
          "style=\"white-space:nowrap\">Email</td><td><b>ann@example.org</b></"
          "td><td><b>ann@other.example</b></td>"})
        EXPECT_TRUE(tip.contains(part)) << part << " in " << tip.toStdString();
    EXPECT_FALSE(tip.contains("Job"));
    // However narrow the tooltip, a label keeps to one line.
    QTextDocument doc;
    doc.setHtml(tip);
    // 60 pixels is far narrower than a label, so any label that could wrap would.
    doc.setTextWidth(60);
    // size() forces layout, so each block's lineCount is filled in.
    doc.size(); // lays it out
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.text().startsWith("Full")) {
            EXPECT_EQ(1, block.layout()->lineCount()) << block.text().toStdString();
        }
    }
    EXPECT_EQ(RowTexts(model, 0).back(), "(through empty fields) ANN <LEE> <ann@other.example>");
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::ToolTipRole).isValid());
    EXPECT_EQ(RowTexts(model, 1).back(), "");
    // No foreground colour is given to the unmarked row's Kept Record cell.
    EXPECT_FALSE(model.data(model.index(1, 5), Qt::ForegroundRole).isValid());
    AppSettings = saved;
}

// ---- rows and ticks ----

class RecordListRows : public ::testing::Test {
protected:
    RecordListRows() {
        for (int i = 0; i < 5; ++i)
            m_records.push_back(Contact(("Contact " + std::to_string(i)).c_str(), "c@example.org"));
    }

    // Appends every record inside one fill; rows with an odd number ticked.
    void Fill(TRecordListModel& model) {
        // Here BeginFill is given the row count; the column test calls it without one.
        model.BeginFill(m_records.size());
        for (size_t i = 0; i < m_records.size(); ++i)
            ASSERT_TRUE(model.Append(&m_records[i], i % 2 == 1));
        model.EndFill();
    }

    // Must not grow after a Fill: the model holds pointers into this vector, which a reallocation
    // would leave dangling.
    std::vector<SFAddrRec> m_records;
};

TEST_F(RecordListRows, AppendKeepsRecordAndTickAndRefusesWhatDoesNotBelong) {
    TRecordListModel model(rkAddr);
    int inserted = 0, resets = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });

    Fill(model);
    // A fill announces itself through one modelReset, not through rowsInserted.
    EXPECT_EQ(inserted, 0) << "a fill tells the views once, at its end";
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(model.RowCount(), 5);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(model.RecordAt(row), &m_records[static_cast<size_t>(row)]);
        EXPECT_EQ(model.IsTicked(row), row % 2 == 1);
        EXPECT_EQ(model.data(model.index(row, 0), Qt::CheckStateRole).toInt(),
                  row % 2 == 1 ? Qt::Checked : Qt::Unchecked);
    }
    EXPECT_EQ(model.RecordAs<SFAddrRec>(2), &m_records[2]);
    // RecordAs returns null when the asked type does not match the list's kind.
    EXPECT_EQ(model.RecordAs<SFDateRec>(2), nullptr);
    EXPECT_EQ(model.RecordAt(5), nullptr);
    EXPECT_EQ(model.RecordAt(-1), nullptr);
    // Only column 0 carries a check state.
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::CheckStateRole).isValid());

    // Outside a fill a row is announced on its own.
    SFAddrRec extra = Contact("Extra", "x@example.org");
    // Outside a fill each Append sends its own rowsInserted.
    ASSERT_TRUE(model.Append(&extra, true));
    EXPECT_EQ(inserted, 1);
    EXPECT_TRUE(model.IsTicked(5));

    SFDateRec event;
    EXPECT_FALSE(model.Append(&event, true)) << "an event in the contact list";
    EXPECT_FALSE(model.Append(static_cast<SFAddrRec*>(nullptr), true));
    // The refused event and null leave the count at 6.
    EXPECT_EQ(model.RowCount(), 6);
}

TEST_F(RecordListRows, RefillAndClearDropEveryRow) {
    TRecordListModel model(rkAddr);
    Fill(model);
    // A second fill replaces the first fill's five rows instead of adding to them.
    Fill(model);
    EXPECT_EQ(model.RowCount(), 5) << "a refill replaces the rows";

    model.Clear();
    EXPECT_EQ(model.RowCount(), 0);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.RecordAt(0), nullptr);
    EXPECT_FALSE(model.IsTicked(0));
    // Out of range, SetTicked returns false and changes nothing.
    EXPECT_FALSE(model.SetTicked(0, true));
    model.TickAll(true); // nothing to tick
    EXPECT_EQ(model.RowCount(), 0);
}

TEST_F(RecordListRows, TickAllChangesTheWholeColumnInOneNotice) {
    TRecordListModel model(rkAddr);
    Fill(model);
    // Each dataChanged notice as its first and last index.
    std::vector<std::pair<QModelIndex, QModelIndex>> notices;
    QObject::connect(
        &model, &QAbstractItemModel::dataChanged,
        [&](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
            notices.emplace_back(first, last);
            EXPECT_TRUE(roles.contains(Qt::CheckStateRole));
        });
    // First from the alternating ticks left by Fill to all ticked, then back to none.
    for (bool on : {true, false}) {
        notices.clear();
        model.TickAll(on);
        for (int row = 0; row < 5; ++row)
            EXPECT_EQ(model.IsTicked(row), on);
        ASSERT_EQ(notices.size(), 1u);
        // One notice from row 0 to row 4, both in column 0.
        EXPECT_EQ(notices[0].first, model.index(0, 0));
        EXPECT_EQ(notices[0].second, model.index(4, 0));
    }
}

// ---- the list in a real view ----

void PressSpace(QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    // sendEvent delivers at once, without the event queue.
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QCoreApplication::sendEvent(widget, &release);
}

class RecordListInView : public RecordListRows {
protected:
    RecordListInView() {
        m_view.resize(700, 300);
        // Filled before show, so the view is first laid out with its rows.
        Fill(*m_view.Model());
        m_view.show();
        QCoreApplication::processEvents();
    }

    TRecordListModel& Model() { return *m_view.Model(); }

    // A base class member, m_records exists before this constructor's body fills the view.
    TRecordListView m_view{rkAddr};
};

TEST_F(RecordListInView, ClickOnTheCheckBoxTogglesTheRowOnly) {
    const QModelIndex item = Model().index(2, 0);
    const QRect box = CheckBoxRect(m_view, item);
    ASSERT_TRUE(box.isValid());
    // The box centre lies inside the item, so a click there reaches row 2.
    ASSERT_TRUE(m_view.visualRect(item).contains(box.center()));

    // Row 2 starts unticked (even); each click flips its tick.
    ClickAt(m_view.viewport(), box.center());
    EXPECT_TRUE(Model().IsTicked(2));
    ClickAt(m_view.viewport(), box.center());
    EXPECT_FALSE(Model().IsTicked(2));

    // A click on the texts selects the row and leaves its tick.
    ClickAt(m_view.viewport(), m_view.visualRect(Model().index(2, 1)).center());
    EXPECT_FALSE(Model().IsTicked(2));
    EXPECT_EQ(m_view.currentIndex().row(), 2);
    // Other rows keep the Fill's ticks: odd rows ticked.
    for (int row : {0, 1, 3, 4})
        EXPECT_EQ(Model().IsTicked(row), row % 2 == 1);
    testsupport::SaveScreenshot(&m_view, "RecordListView");
}

TEST_F(RecordListInView, SpaceTogglesTheCurrentRowOnceInAnyColumn) {
    // Column 0 holds the check box and column 2 does not; Space toggles either way.
    for (int column : {0, 2}) {
        SCOPED_TRACE(column);
        m_view.setCurrentIndex(Model().index(0, column));
        PressSpace(&m_view);
        EXPECT_TRUE(Model().IsTicked(0));
        // A second press undoes the first, so one press and release pair toggles once.
        PressSpace(&m_view);
        EXPECT_FALSE(Model().IsTicked(0));
    }
}

TEST_F(RecordListInView, SpaceGivesEverySelectedRowTheCurrentRowsNewTick) {
    // Rows 1 to 3 selected, the current one (2) unticked: all three get ticked.
    m_view.setCurrentIndex(Model().index(2, 0));
    // ClearAndSelect with Rows selects rows 1 to 3 across all columns.
    m_view.selectionModel()->select(QItemSelection(Model().index(1, 0), Model().index(3, 0)),
                                    QItemSelectionModel::ClearAndSelect |
                                        QItemSelectionModel::Rows);
    PressSpace(&m_view);
    // Row 2 goes from unticked to ticked and rows 1 and 3 take that tick; rows 0 and 4 lie outside
    // the selection.
    const bool expected[] = {false, true, true, true, false};
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(Model().IsTicked(row), expected[row]) << row;
}

TEST_F(RecordListInView, ClearEmptiesTheShownList) {
    Model().Clear();
    QCoreApplication::processEvents();
    // A point near the top left hits no row once the list is empty.
    EXPECT_FALSE(m_view.indexAt(QPoint(10, 5)).isValid());
    // The view's model is this same model and reports zero rows.
    EXPECT_EQ(m_view.model()->rowCount(), 0);
}

} // namespace
