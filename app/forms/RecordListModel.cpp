/*
 * Presents records of one kind (contacts, events, tasks or notes) as a flat, checkable Qt table
 * whose rows point at records the model never frees. The kind picks a fixed column table and a
 * tooltip and dimming pair once, in the constructor. Callers either fill the list in bulk between
 * BeginFill and EndFill, which the views see as one reset, or append rows singly, which the views
 * see as inserts. The last column names the record a duplicate is kept in place of. Its tooltip
 * compares the fields the current settings check, side by side, in HTML.
 */
#include "RecordListModel.h"

#include "CxText.h"
#include "EventTimeText.h"
#include "match/DupMatch.h"
#include "match/DupSimilar.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <climits>
#include <cstring>

namespace {

// A cell shows one line and no more than a narrow column can hold; longer
// texts (a task's description runs to 8 KB) are cut at a character boundary
// so that painting a row stays cheap.
constexpr size_t kMaxCellBytes = 512;

// Cuts first and converts after, so at most maxBytes of UTF-8 are ever decoded. Every control
// character, tab and line break included, becomes a space, so a multi-line text stays on one row.
QString CellText(const char* text, size_t len, size_t maxBytes = kMaxCellBytes) {
    len = Utf8CutLength(text, len, maxBytes);
    QString cell = QString::fromUtf8(text, static_cast<qsizetype>(len));
    // The check runs on UTF-16 units after decoding, so only characters below U+0020 are replaced
    // and multi-byte characters pass untouched.
    for (qsizetype i = 0; i < cell.size(); ++i) {
        if (cell.at(i).unicode() < 0x20)
            cell[i] = QLatin1Char(' ');
    }
    return cell;
}

// A record's text member, read no further than its array.
template <size_t N> QString CellText(const char (&field)[N]) {
    // strnlen stops at N, so an array that fills its last byte with text is still read no further
    // than its end.
    return CellText(field, strnlen(field, N));
}

QString CellText(const char* text) {
    return CellText(text, std::strlen(text));
}

template <size_t N> QString CellText(const CxBoundedText<N>& field) {
    return CellText(field.c_str(), field.size());
}

QString DateCell(double value) {
    return DateText(value);
}

QString YesNoCell(bool flag) {
    // Zeroed, so the buffer still ends in a NUL however many bytes YesNoText writes before it.
    char buf[8] = {};
    YesNoText(flag ? 1 : 0, buf);
    return CellText(buf);
}

// Start date and time of day, as one text.
QString DateTimeCell(double value) {
    return EventTimeText(value, false);
}

// ---- the record kept in a duplicate's stead ----

const char kThroughEmpty[] = "(through empty fields) ";

// What names a kept record in its duplicate's row.
QString KeptName(const SFAddrRec& r) {
    // Both parts go through CellText, so a long or multi-line name or email is cut and flattened
    // before the two are joined.
    const QString name = CellText(r.Name());
    const QString email = CellText(r.Email());
    // Gives "name <email>" when both are set, the one that is set when only one is, and empty when
    // neither is.
    if (email.isEmpty())
        return name;
    return name.isEmpty() ? email : name + QStringLiteral(" <") + email + QLatin1Char('>');
}

QString KeptName(const SFDateRec& r) {
    return CellText(r.Subject) + QStringLiteral(", ") + EventTimeText(r.StartTime, r.AllDayEvent);
}

QString KeptName(const SFTaskRec& r) {
    return CellText(r.Subject) + QStringLiteral(", ") + DateCell(r.DueDate);
}

QString KeptName(const SFNoteRec&) {
    return QStringLiteral("Note Text");
}

// Of a duplicate: the kept record, after "(through empty fields) " when the
// duplicate does not equal it itself. Empty for any other record.
template <class TRec> QString KeptCell(const void* record) {
    const TRec& r = *static_cast<const TRec*>(record);
    // A flagged duplicate with no kept record shows an empty cell, the same as a record that is
    // not a duplicate.
    if (!(r.Flags & mkDuplicate) || !r.KeptRecord)
        return {};
    const QString name = KeptName(*r.KeptRecord);
    // The prefix marks a pair that matched only because an empty field matched a filled one, and
    // it is the same case data() dims.
    return DupCertainty(&r) == TDupCertainty::ThroughEmpty ? QString::fromUtf8(kThroughEmpty) + name
                                                           : name;
}

// The tooltip of a duplicate's row: the fields the rules in force compare, of
// the duplicate and of its kept record side by side. A row whose two values
// differ under the rules is bold.
template <class TRec> class TCompareTip {
public:
    // m_rec is held by reference, so the record must outlive the tip. m_kept may be null: each row
    // then shows an empty kept side and is always bold, because every comparison starts with
    // m_kept &&.
    explicit TCompareTip(const TRec& rec) : m_rec(rec), m_kept(rec.KeptRecord) {}

    template <size_t N> void Text(const char* label, char (TRec::*field)[N]) {
        // Both sides are bounded by N for display, but the comparison hands CompareField the
        // arrays themselves.
        Row(label, TipText(m_rec.*field, N), m_kept ? TipText((*m_kept).*field, N) : QString(),
            m_kept && CompareField(m_rec.*field, (*m_kept).*field) == 0);
    }
    template <size_t N> void Text(const char* label, CxBoundedText<N> TRec::*field) {
        const auto& mine = m_rec.*field;
        Row(label, TipText(mine.c_str(), mine.size()),
            m_kept ? TipText(((*m_kept).*field).c_str(), ((*m_kept).*field).size()) : QString(),
            m_kept && CompareField(mine.c_str(), ((*m_kept).*field).c_str()) == 0);
    }
    // A text read through its accessor (a contact's).
    void Text(const char* label, const char* (TRec::*field)() const) {
        const char* mine = (m_rec.*field)();
        // With no kept record, "" keeps the strlen and CompareField calls on the kept side from
        // reading through a null pointer. The kept cell is still left empty.
        const char* kept = m_kept ? ((*m_kept).*field)() : "";
        Row(label, TipText(mine, std::strlen(mine)),
            m_kept ? TipText(kept, std::strlen(kept)) : QString(),
            m_kept && CompareField(mine, kept) == 0);
    }
    // field may be a member of a base of TRec (SFAddrValues).
    template <class TValue, class TOwner>
    void Value(const char* label, TValue TOwner::*field, QString (*text)(TValue)) {
        // The values are compared with ==, not by their shown texts, so two dates that print the
        // same but differ in time of day still make a bold row.
        Row(label, text(m_rec.*field), m_kept ? text((*m_kept).*field) : QString(),
            m_kept && m_rec.*field == (*m_kept).*field);
    }

    // An event's start or end: the date alone for a record that lasts all day.
    void EventTime(const char* label, double TRec::*field) {
        // Each side is formatted with its own record's AllDayEvent, but the raw times are
        // compared, so a row can be bold while both sides show the same date.
        Row(label, EventTimeText(m_rec.*field, m_rec.AllDayEvent),
            m_kept ? EventTimeText((*m_kept).*field, m_kept->AllDayEvent) : QString(),
            m_kept && m_rec.*field == (*m_kept).*field);
    }

    // A row the same on both sides whatever the records hold.
    void Same(const char* label, const QString& text) {
        // When there is no kept record this row is still never bold, unlike the other kinds of
        // row.
        Row(label, text, m_kept ? text : QString(), true);
    }

    QString Html() const {
        QString html;
        // mkIndirect is tested first, so a record that carries that flag gets only the first
        // paragraph even if its certainty is also ThroughEmpty.
        if (m_rec.Flags & mkIndirect)
            html += QStringLiteral("<p>Listed only through records with empty fields: it does "
                                   "not match the kept record itself.</p>");
        else if (DupCertainty(&m_rec) == TDupCertainty::ThroughEmpty)
            html += QStringLiteral("<p>Matches the kept record only because an empty field "
                                   "matched a filled one.</p>");
        html += QStringLiteral("<table cellspacing=\"2\"><tr><th></th><th align=\"left\">This "
                               "Record</th><th align=\"left\">Kept Record</th></tr>");
        return html + m_rows + QStringLiteral("</table>");
    }

private:
    static QString TipText(const char* text, size_t len) {
        // Escaping is needed because the tooltip is rendered as HTML: a record's "<" or "&" must
        // show literally and not open a tag. Tooltips are cut to 120 bytes, where cells are cut to
        // 512.
        return CellText(text, strnlen(text, len), kMaxTipBytes).toHtmlEscaped();
    }
    void Row(const char* label, const QString& mine, const QString& kept, bool same) {
        // A row whose values differ is bold in both value cells. The label is inserted unescaped,
        // so labels must be literal text with no markup.
        const QString open = same ? QStringLiteral("<td>") : QStringLiteral("<td><b>");
        const QString close = same ? QStringLiteral("</td>") : QStringLiteral("</b></td>");
        // The label stays on one line, however narrow the tooltip.
        m_rows += QStringLiteral("<tr><td style=\"white-space:nowrap\">") +
                  QString::fromUtf8(label) + QStringLiteral("</td>") + open + mine + close + open +
                  kept + close + QStringLiteral("</tr>");
    }

    // A tooltip shows the start of a long text only.
    static constexpr size_t kMaxTipBytes = 120;

    const TRec& m_rec;
    const TRec* m_kept;
    // HTML of the rows added so far, in the order AddComparedFields adds them. Html() wraps it in
    // the table.
    QString m_rows;
};

QString TipDate(double value) {
    return DateCell(value);
}
QString TipDateTime(double value) {
    return DateTimeCell(value);
}
QString TipYesNo(bool flag) {
    return YesNoCell(flag);
}
QString TipNumber(int32_t value) {
    return QString::number(value);
}

void AddComparedFields(const TAppSettings& s, TCompareTip<SFAddrRec>& tip) {
    using R = SFAddrRec;
    // Each setting adds its rows only when it is on, so the tooltip lists just the fields the
    // current rules compare, and with every setting off it shows the header row alone.
    if (s.AddrDisplayName)
        tip.Text("Full Name", &R::Name);
    if (s.AddrFirstName)
        tip.Text("First Name", &R::FirstName);
    if (s.AddrLastName)
        tip.Text("Last Name", &R::LastName);
    if (s.AddrDepartment)
        tip.Text("Department", &R::Department);
    if (s.AddrTitle)
        tip.Text("Job Title", &R::Title);
    if (s.AddrEmail)
        tip.Text("Email", &R::Email);
    // One setting covers three phone fields, so it adds three rows.
    if (s.AddrPhone) {
        tip.Text("Primary Phone", &R::Phone);
        tip.Text("Mobile Phone", &R::MobilePhone);
        tip.Text("Other Phone", &R::OtherPhone);
    }
    if (s.AddrAddress) {
        tip.Text("Mailing City", &R::MailingCity);
        tip.Text("Mailing Country", &R::MailingCountry);
        tip.Text("Mailing Postal Code", &R::MailingPostalCode);
        tip.Text("Mailing State", &R::MailingState);
        tip.Text("Mailing Street", &R::MailingStreet);
        tip.Text("Other City", &R::OtherCity);
        tip.Text("Other Country", &R::OtherCountry);
        tip.Text("Other Postal Code", &R::OtherPostalCode);
        tip.Text("Other State", &R::OtherState);
        tip.Text("Other Street", &R::OtherStreet);
    }
    if (s.AddrBirthday)
        tip.Value("Birth Date", &R::BirthDate, TipDate);
    if (s.AddrNote)
        tip.Text("Notes", &R::Description);
}

void AddComparedFields(const TAppSettings& s, TCompareTip<SFDateRec>& tip) {
    using R = SFDateRec;
    if (s.DateSubject)
        tip.Text("Subject", &R::Subject);
    if (s.DateStartTime)
        tip.EventTime("Start Time", &R::StartTime);
    if (s.DateEndTime)
        tip.EventTime("End Time", &R::EndTime);
    if (s.DateLocation)
        tip.Text("Location", &R::Location);
    if (s.DateAllDayEvent)
        tip.Value("All Day Event", &R::AllDayEvent, TipYesNo);
    if (s.DateRecur) {
        tip.Value("Recurring", &R::IsRecurrence, TipYesNo);
        tip.Value("Recurrence Day of Month", &R::RecurrenceDayOfMonth, TipNumber);
        tip.Value("Recurrence Days of Week", &R::RecurrenceDayOfWeekMask, TipNumber);
        tip.Value("Recurrence End", &R::RecurrenceEndDate, TipDateTime);
        tip.Value("Recurrence Instance", &R::RecurrenceInstance, TipNumber);
        tip.Value("Recurrence Interval", &R::RecurrenceInterval, TipNumber);
        tip.Value("Recurrence Start", &R::RecurrenceStartTime, TipDateTime);
        tip.Value("Recurrence Type", &R::RecurrenceType, TipNumber);
    }
    if (s.DateNote)
        tip.Text("Notes", &R::Description);
}

void AddComparedFields(const TAppSettings& s, TCompareTip<SFTaskRec>& tip) {
    using R = SFTaskRec;
    if (s.TaskSubject)
        tip.Text("Subject", &R::Subject);
    if (s.TaskImportance)
        tip.Text("Priority", &R::Priority);
    if (s.TaskDueDate)
        tip.Value("Due Date", &R::DueDate, TipDate);
    if (s.TaskNote)
        tip.Text("Notes", &R::Description);
}

// Notes compare no field: the row shows what the list shows.
void AddComparedFields(const TAppSettings&, TCompareTip<SFNoteRec>& tip) {
    // A note always yields this one non-bold row, so a note's tooltip has a table even though no
    // note field is compared.
    tip.Same("Notes", QStringLiteral("Note Text"));
}

// Of a duplicate the similar-records matching listed: why the two records
// count as the same, and how sure.
TDupExplanation Explain(const SFAddrRec& a, const SFAddrRec& b) {
    return ExplainAddrSimilar(a, b);
}
TDupExplanation Explain(const SFDateRec& a, const SFDateRec& b) {
    return ExplainDateSimilar(a, b);
}
TDupExplanation Explain(const SFTaskRec& a, const SFTaskRec& b) {
    return ExplainTaskSimilar(a, b);
}
TDupExplanation Explain(const SFNoteRec&, const SFNoteRec&) {
    // Notes get the sure score with a fixed reason, so their similar note never shows a score
    // below the threshold.
    return {kDupSureScore, true, "notes"};
}

template <class TRec> QString SimilarNote(const TRec& r) {
    // Only duplicates from similar-record matching that have a kept record get the paragraph.
    // Every other record adds nothing before the table.
    if (!(r.Flags & mkSimilar) || !r.KeptRecord)
        return {};
    const TDupExplanation e = Explain(r, *r.KeptRecord);
    // The matcher's reason is escaped like record text, and both scores are printed with one
    // decimal.
    QString note = QStringLiteral("<p>Similar: ") + QString::fromStdString(e.why).toHtmlEscaped() +
                   QStringLiteral(". Score %1 (sure from %2)")
                       .arg(e.score, 0, 'f', 1)
                       .arg(kDupSureScore, 0, 'f', 1);
    if (r.Flags & mkUnsure)
        note += QStringLiteral("; not sure, so not ticked");
    return note + QStringLiteral(".</p>");
}

template <class TRec> QString CompareTip(const void* record) {
    const TRec& r = *static_cast<const TRec*>(record);
    // Records that are not duplicates return an empty tip, which data() turns into no tooltip at
    // all.
    if (!(r.Flags & mkDuplicate))
        return {};
    TCompareTip<TRec> tip(r);
    AddComparedFields(AppSettings, tip);
    return SimilarNote(r) + tip.Html();
}

template <class TRec> bool IsIndirect(const void* record) {
    // This tests the ThroughEmpty certainty, not the mkIndirect flag, and it drives the dimmed
    // kept cell in data().
    return DupCertainty(static_cast<const TRec*>(record)) == TDupCertainty::ThroughEmpty;
}

const SFAddrRec& Addr(const void* r) {
    return *static_cast<const SFAddrRec*>(r);
}
const SFDateRec& Date(const void* r) {
    return *static_cast<const SFDateRec*>(r);
}
const SFTaskRec& Task(const void* r) {
    return *static_cast<const SFTaskRec*>(r);
}

// The kept-record column must stay last in each table, because KeptColumn() takes the last index
// as the column to dim.
const TRecordListColumn kAddrColumns[] = {
    {"Full Name", 120, [](const void* r) { return CellText(Addr(r).Name()); }},
    {"Email", 120, [](const void* r) { return CellText(Addr(r).Email()); }},
    {"Primary Phone", 100, [](const void* r) { return CellText(Addr(r).Phone()); }},
    {"Department", 100, [](const void* r) { return CellText(Addr(r).Department()); }},
    {"Job Title", 100, [](const void* r) { return CellText(Addr(r).Title()); }},
    {"Kept Record", 200, KeptCell<SFAddrRec>},
};

const TRecordListColumn kDateColumns[] = {
    {"Subject", 200, [](const void* r) { return CellText(Date(r).Subject); }},
    {"Start Time", 80,
     [](const void* r) { return EventTimeText(Date(r).StartTime, Date(r).AllDayEvent); }, true},
    {"End Time", 80,
     [](const void* r) { return EventTimeText(Date(r).EndTime, Date(r).AllDayEvent); }, true},
    {"All Day Event", 100, [](const void* r) { return YesNoCell(Date(r).AllDayEvent); }},
    {"Location", 150, [](const void* r) { return CellText(Date(r).Location); }},
    {"Kept Record", 150, KeptCell<SFDateRec>},
};

const TRecordListColumn kTaskColumns[] = {
    {"Subject", 200, [](const void* r) { return CellText(Task(r).Subject); }},
    {"Importance", 80, [](const void* r) { return CellText(Task(r).Priority); }},
    {"Due Date", 80, [](const void* r) { return DateCell(Task(r).DueDate); }},
    {"Description", 240, [](const void* r) { return CellText(Task(r).Description); }},
    {"Kept Record", 140, KeptCell<SFTaskRec>},
};

// A note shows no text of its own.
const TRecordListColumn kNoteColumns[] = {
    {"Notes", 600, [](const void*) { return QStringLiteral("Note Text"); }},
    {"Kept Record", 140, KeptCell<SFNoteRec>},
};

} // namespace

// Only the four single kinds have tables. Any other value, such as two kinds combined, gets an
// empty span, and a model built with it accepts no rows.
std::span<const TRecordListColumn> RecordListColumns(RecordKindMask kind) {
    switch (kind) {
    case rkAddr:
        return kAddrColumns;
    case rkDate:
        return kDateColumns;
    case rkTask:
        return kTaskColumns;
    case rkNote:
        return kNoteColumns;
    }
    // An empty span makes columnCount() zero, and AppendRow refuses every row.
    return {};
}

namespace {

struct TKindRoles {
    QString (*tip)(const void*);
    bool (*indirect)(const void*);
};

TKindRoles KindRoles(RecordKindMask kind) {
    switch (kind) {
    case rkAddr:
        return {CompareTip<SFAddrRec>, IsIndirect<SFAddrRec>};
    case rkDate:
        return {CompareTip<SFDateRec>, IsIndirect<SFDateRec>};
    case rkTask:
        return {CompareTip<SFTaskRec>, IsIndirect<SFTaskRec>};
    case rkNote:
        return {CompareTip<SFNoteRec>, IsIndirect<SFNoteRec>};
    }
    // The null pair is only ever stored beside an empty column set. With no columns AppendRow adds
    // no rows, so data() never reaches these pointers.
    return {nullptr, nullptr};
}

} // namespace

// Casts the record by the kind given, so the caller must pass the kind the record really has. Any
// other kind answers false.
bool IsSureDup(RecordKindMask kind, const void* record) {
    switch (kind) {
    case rkAddr:
        return DupCertainty(static_cast<const SFAddrRec*>(record)) == TDupCertainty::Sure;
    case rkDate:
        return DupCertainty(static_cast<const SFDateRec*>(record)) == TDupCertainty::Sure;
    case rkTask:
        return DupCertainty(static_cast<const SFTaskRec*>(record)) == TDupCertainty::Sure;
    case rkNote:
        return DupCertainty(static_cast<const SFNoteRec*>(record)) == TDupCertainty::Sure;
    }
    return false;
}

TRecordListModel::TRecordListModel(RecordKindMask kind, QObject* parent)
    : QAbstractTableModel(parent), m_kind(kind), m_columns(RecordListColumns(kind)) {
    // The columns, tooltip and dimming functions are chosen once here, and all of them follow the
    // same kind.
    const TKindRoles roles = KindRoles(kind);
    m_tip = roles.tip;
    m_indirect = roles.indirect;
}

int TRecordListModel::KeptColumn() const {
    // Gives -1 when there are no columns, which data() never matches, so nothing is dimmed.
    return m_columns.empty() ? -1 : static_cast<int>(m_columns.size()) - 1;
}

TRecordListModel::~TRecordListModel() = default;

void TRecordListModel::BeginFill(size_t expectedRows) {
    // A second BeginFill before EndFill only empties the rows again, so one endResetModel still
    // matches the single beginResetModel.
    if (!m_bFilling) {
        beginResetModel();
        m_bFilling = true;
    }
    m_rows.clear();
    // Reserves only to grow, and never beyond what an int row count can address: rows are reported
    // to Qt as int.
    if (expectedRows > m_rows.capacity() && expectedRows <= static_cast<size_t>(INT_MAX))
        m_rows.reserve(expectedRows);
}

void TRecordListModel::EndFill() {
    if (!m_bFilling)
        return;
    m_bFilling = false;
    endResetModel();
}

bool TRecordListModel::AppendRow(RecordKindMask kind, void* record, bool ticked) {
    // Rejects a null record, a record of another kind, a model with no columns, and a row that
    // would push the count past INT_MAX.
    if (!record || kind != m_kind || m_columns.empty() ||
        m_rows.size() >= static_cast<size_t>(INT_MAX))
        return false;
    // During a fill the pending reset already covers new rows, so no insert is announced.
    if (m_bFilling) {
        m_rows.push_back({record, ticked});
        return true;
    }
    // Outside a fill each row is announced as an insert at the end. For example, with 5 rows the
    // insert covers rows 5 to 5.
    const int row = RowCount();
    beginInsertRows(QModelIndex(), row, row);
    m_rows.push_back({record, ticked});
    endInsertRows();
    return true;
}

void TRecordListModel::Clear() {
    // A reset is already open, so the rows are emptied without starting a second one. Capacity is
    // kept for the coming refill.
    if (m_bFilling) {
        m_rows.clear();
        return;
    }
    beginResetModel();
    // Swapping with an empty vector frees the capacity as well, unlike clear().
    std::vector<TRow>().swap(m_rows);
    endResetModel();
}

void* TRecordListModel::RecordAt(int row) const {
    // Any row outside the list gives nullptr, and IsTicked gives false.
    return IsRow(row) ? m_rows[static_cast<size_t>(row)].record : nullptr;
}

bool TRecordListModel::IsTicked(int row) const {
    return IsRow(row) && m_rows[static_cast<size_t>(row)].ticked;
}

bool TRecordListModel::SetTicked(int row, bool on) {
    if (!IsRow(row))
        return false;
    TRow& entry = m_rows[static_cast<size_t>(row)];
    // Views are told only of a real change, yet a valid row answers true either way.
    if (entry.ticked != on) {
        entry.ticked = on;
        NotifyTicks(row, row);
    }
    return true;
}

void TRecordListModel::TickRange(int first, int last, bool on) {
    if (m_rows.empty())
        return;
    // The range is clamped to the list. For example, first -3 and last 99 on 10 rows tick rows 0
    // to 9 and send one notice for them.
    if (first < 0)
        first = 0;
    if (last >= RowCount())
        last = RowCount() - 1;
    if (first > last)
        return;
    // Rows already set the right way are rewritten too, and are included in the notice.
    for (int row = first; row <= last; ++row)
        m_rows[static_cast<size_t>(row)].ticked = on;
    NotifyTicks(first, last);
}

void TRecordListModel::TickAll(bool on) {
    // On an empty list RowCount()-1 is -1, and TickRange returns before it is used.
    TickRange(0, RowCount() - 1, on);
}

void TRecordListModel::NotifyTicks(int first, int last) {
    // During a fill the views are told everything at EndFill.
    if (m_bFilling)
        return;
    // Only column 0 is named, because only that column carries the check box.
    emit dataChanged(index(first, 0), index(last, 0), {Qt::CheckStateRole});
}

int TRecordListModel::rowCount(const QModelIndex& parent) const {
    // The model is a flat table: a valid parent has no rows and no columns.
    return parent.isValid() ? 0 : RowCount();
}

int TRecordListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant TRecordListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !IsRow(index.row()) || index.column() < 0 ||
        static_cast<size_t>(index.column()) >= m_columns.size())
        return {};
    const TRow& row = m_rows[static_cast<size_t>(index.row())];
    // The display text comes from the column's own function each time a cell is painted. Nothing
    // is cached.
    if (role == Qt::DisplayRole)
        return m_columns[static_cast<size_t>(index.column())].text(row.record);
    if (role == Qt::CheckStateRole && index.column() == 0)
        return static_cast<int>(row.ticked ? Qt::Checked : Qt::Unchecked);
    // Dims the kept cell of a pair that matched only through empty fields, using the palette's
    // placeholder color.
    if (role == Qt::ForegroundRole && index.column() == KeptColumn() && m_indirect(row.record))
        return QGuiApplication::palette().color(QPalette::PlaceholderText);
    // The tooltip is the same for every column of a row. An empty tip returns no value, so no
    // tooltip opens.
    if (role == Qt::ToolTipRole) {
        QString tip = m_tip(row.record);
        if (!tip.isEmpty())
            return tip;
    }
    return {};
}

bool TRecordListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0)
        return false;
    // Any value other than Checked, PartiallyChecked included, unticks. The change notice comes
    // from SetTicked.
    return SetTicked(index.row(), value.toInt() == static_cast<int>(Qt::Checked));
}

QVariant TRecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display captions are given. Rows have no header text.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        static_cast<size_t>(section) >= m_columns.size())
        return {};
    return QString::fromUtf8(m_columns[static_cast<size_t>(section)].caption);
}

Qt::ItemFlags TRecordListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // No cell is editable as text. Column 0 is still toggled through setData with the check-state
    // role, which ItemIsUserCheckable allows.
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == 0)
        result |= Qt::ItemIsUserCheckable;
    return result;
}
