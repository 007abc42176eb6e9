/*
 * The clean-up step runs in one pass. A single-shot timer started by UpdateData calls RunDeletion,
 * which walks each chosen kind's duplicate list, marks the ticked records through the kind's table
 * entry and remembers each one in m_ticked. SubmitDeletions then hands every kind that has marks
 * to its helper under the wait window and reads back each helper's results file. It logs every
 * remembered record with its fate, then the totals, a capped list of refusals and each
 * submission's outcome. Kinds whose run can be undone go to OfferUndo, and btnUndoClick restores
 * them through the same helpers. DeletedOf maps a kind to its counter.
 */
#include "Sfclean.h"

#include "Apputil.h"
#include "CleanupRun.h"
#include "ConnectionTarget.h"
#include "CrmData.h"
#include "EventTimeText.h"
#include "FormUtil.h"
#include "Main.h"
#include "MessageBox.h"
#include "SFRecords.h"
#include "WorkRunner.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// Delay between UpdateData starting tmStart and tmStartTimer running the deletion.
constexpr int kStartDelayMs = 1000;
// Width in characters of the "=" rule that opens and closes the log; FitLogFont also sizes the
// font to it.
constexpr int kRuleLength = 80;
constexpr int kTabSpaces = 8;
// FitLogFont stops shrinking once the size is no longer above this, so a very narrow log scrolls
// sideways instead.
constexpr qreal kMinLogPointSize = 6.0;

const char kHeading[] = "Start deleting duplicate records ...";
const char kFinished[] = "Deleting duplicates finished:";
const char kSubmitting[] = "Submitting deletion information to salesforce database...";
const char kSubmittingLocal[] = "Submitting deletion information to the local org...";
const char kUndoCaption[] = "&Undo Deletion";
// The %d takes the sum of nDeleted over every kind on offer, cut to int.
const char kUndoQuestion[] = "Restore the %d records deleted in this run from the recycle bin?";
const char kUndoMergeQuestion[] =
    "Restore the %d records merged or deleted in this run from the recycle bin? The related "
    "records that moved to the records kept move back, and the fields the merge filled in "
    "are emptied again.";
const char kRestoring[] = "Restoring the deleted records from the salesforce recycle bin...";
const char kRestoringLocal[] = "Restoring the deleted records from the local org's recycle bin...";

// Adapter with the std::string result that RecordLogLines and the kinds' Fields take for event
// times.
std::string EventTime(double value, bool allDay) {
    return EventTimeText(value, allDay).toStdString();
}

} // namespace

// Builds the log, the progress bar, the hidden undo button and the start timer; nothing runs until
// UpdateData starts the timer.
TfmSFClean::TfmSFClean(QWidget* parent)
    : QWidget(parent), memLog(nullptr), pbDel(nullptr), tmStart(nullptr), AddrDeleted(0),
      DateDeleted(0), TaskDeleted(0), NoteDeleted(0), TotalToDelete(0), Processed(0) {
    setObjectName("fmSFClean");

    memLog = new QPlainTextEdit(this);
    memLog->setObjectName("memLog");
    memLog->setReadOnly(true);
    memLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The rule fits the log's width (FitLogFont); longer lines scroll.
    memLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Fitted here to the log's first width; resizeEvent fits it again to each real width.
    FitLogFont();

    pbDel = new QProgressBar(this);
    pbDel->setObjectName("pbDel");
    pbDel->setRange(0, 100);
    pbDel->setValue(0);
    pbDel->setTextVisible(true);

    btnUndo = new QPushButton(Utf8(kUndoCaption), this);
    btnUndo->setObjectName("btnUndo");
    // Stays hidden until OfferUndo gets a list with at least one kind.
    btnUndo->hide();
    connect(btnUndo, &QPushButton::clicked, this, &TfmSFClean::btnUndoClick);

    tmStart = new QTimer(this);
    tmStart->setObjectName("tmStart");
    tmStart->setSingleShot(true);
    tmStart->setInterval(kStartDelayMs);
    connect(tmStart, &QTimer::timeout, this, &TfmSFClean::tmStartTimer);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 18, 24, 14);
    page->setSpacing(10);
    page->addWidget(memLog, 1);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(10);
    bar->addWidget(pbDel, 1);
    bar->addWidget(btnUndo);
    page->addLayout(bar);
}

// Each entry into the step prepares a fresh run. RunDeletion itself resets TotalToDelete,
// Processed and m_ticked once the timer fires.
bool TfmSFClean::UpdateData(bool leaving) {
    if (leaving)
        return true;
    memLog->clear();
    AddLogLine(kHeading);
    AddLogLine(std::string(kRuleLength, '='));
    AddLogLine("");
    AddrDeleted = 0;
    DateDeleted = 0;
    TaskDeleted = 0;
    NoteDeleted = 0;
    tmStart->start();
    pbDel->setValue(0);
    // The previous run's offer is withdrawn, so the button cannot restore from that run's results
    // files while a new run is pending.
    OfferUndo({});
    return true;
}

void TfmSFClean::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FitLogFont();
}

// Starts from the application font the log would use and lowers it by half a point at a time. It
// stops at the first size at which the 80 "=" fit into available, or once the size is no longer
// above kMinLogPointSize. For example, from 9 pt with a rule too wide at 9 and 8.5 it settles at
// 8.
void TfmSFClean::FitLogFont() {
    // The text area: the log less its frame, its vertical scroll bar, the
    // document's margins and room for the cursor.
    const int available = memLog->width() - 2 * memLog->frameWidth() -
                          memLog->verticalScrollBar()->sizeHint().width() -
                          2 * static_cast<int>(memLog->document()->documentMargin()) - 4;
    const QString rule(kRuleLength, QLatin1Char('='));
    QFont font = QApplication::font(memLog);
    qreal size = font.pointSizeF();
    while (size > kMinLogPointSize &&
           QFontMetricsF(font).horizontalAdvance(rule) > static_cast<qreal>(available)) {
        size -= 0.5;
        font.setPointSizeF(size);
    }
    // Only a changed font is set on the log; a resize that keeps the size leaves it alone.
    if (font != memLog->font())
        memLog->setFont(font);
    // Field lines are indented by one tab: eight spaces wide.
    memLog->setTabStopDistance(QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')) *
                               kTabSpaces);
}

// Stopping the timer means a run not yet started never starts. A finished run keeps its log but
// loses its undo offer.
void TfmSFClean::StopPendingRun() {
    tmStart->stop();
    OfferUndo({});
}

// The given kinds replace any earlier offer; an empty list hides the button.
void TfmSFClean::OfferUndo(std::vector<TUndoKind> kinds) {
    m_undo = std::move(kinds);
    btnUndo->setVisible(!m_undo.empty());
}

void TfmSFClean::btnUndoClick() {
    if (m_undo.empty())
        return;
    // The total is summed as int64 and cast to int only for the question. If any kind merged, the
    // longer question, which warns about moved related records and emptied fields, is asked.
    int64_t total = 0;
    bool merged = false;
    for (const TUndoKind& k : m_undo) {
        total += k.nDeleted;
        merged = merged || k.bMerge;
    }
    char question[320];
    std::snprintf(question, sizeof(question), merged ? kUndoMergeQuestion : kUndoQuestion,
                  static_cast<int>(total));
    if (ShowMessageBox(this, question, "Confirmation", MessageIcon::Question,
                       MessageButtons::YesNo) != mrYes)
        return;

    // A kind whose Util is null gets no run, and since the new offer below is built from runs
    // alone, it drops out of the offer.
    std::vector<TUndoRun> runs;
    for (const TUndoKind& k : m_undo)
        if (CxSFBaseUtil* util = k.pKind->Util()) {
            runs.emplace_back(k.pKind, util, k.sResultsFile, k.nDeleted);
            runs.back().bMerge = k.bMerge;
        }
    const bool local = AppSettings.Connection == ccLocalOrg;
    const bool haveFolder = RunWithWaitWindow(parentWidget(), local ? kRestoringLocal : kRestoring,
                                              [&runs] { return UndoAll(runs); });
    // Without a data folder nothing was restored. The return comes before OfferUndo, so the same
    // offer stays for another try.
    if (!haveFolder) {
        const std::string line =
            std::string("Can not find the data folder; nothing was restored in ") +
            CrmName(AppSettings) + ".";
        AddLogLine(line);
        ShowMessageBox(this, line.c_str(), "Error", MessageIcon::Error, MessageButtons::OK);
        return;
    }
    // A kind whose helper ran to its end is done: what failed there (a
    // record no longer in the recycle bin) will not come back by asking again.
    std::vector<TUndoKind> left;
    std::string failures;
    for (const TUndoRun& r : runs) {
        if (!r.bDone)
            continue;
        AddLogLine(UndoLine(r));
        if (!r.sRestoredFile.empty())
            AddLogLine("The outcome of every restored record is in " + r.sRestoredFile + ".");
        // Kinds not done are skipped entirely, neither logged nor offered again. Of the done
        // kinds, only those with bRan false stay on offer.
        if (!r.bRan)
            left.push_back({r.pKind, r.sResultsFile, r.nDeleted, r.bMerge});
        const std::string failure = UndoFailure(r);
        if (!failure.empty())
            failures += (failures.empty() ? "" : "\n") + failure;
    }
    OfferUndo(std::move(left));
    // As for a failed submit: said aloud, not only at the log's end.
    if (!failures.empty())
        ShowMessageBox(this, failures.c_str(), "Error", MessageIcon::Error, MessageButtons::OK);
}

// The single-shot timer is stopped anyway. With no fmMain the step check is skipped and the run
// goes ahead.
void TfmSFClean::tmStartTimer() {
    tmStart->stop();
    // A run due after the wizard left this step would delete what the user
    // backed out of.
    if (fmMain && fmMain->CurrentStep != 2)
        return;
    RunDeletion();
}

void TfmSFClean::RunDeletion() {
    // The counters are reset here rather than in UpdateData, so a run started any other way also
    // starts from zero.
    TotalToDelete = 0;
    Processed = 0;
    m_ticked.clear();
    // The progress total is the sum of the chosen kinds' list sizes, capped at the int32 maximum
    // to fit TotalToDelete. For example, lists of 1000 and 500 give 1500.
    int64_t total = 0;
    for (const TCleanKind& kind : CleanKinds)
        if (IsChosen(kind) && CrmData.*kind.pDupList)
            total += (CrmData.*kind.pDupList)->GetCount();
    TotalToDelete =
        static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));

    // Every chosen kind is marked before any submission, so SubmitDeletions sees the final
    // DeletedOf counts.
    for (const TCleanKind& kind : CleanKinds)
        if (IsChosen(kind))
            DeleteDups(kind);

    SubmitDeletions();
}

void TfmSFClean::SubmitDeletions() {
    std::vector<TSubmission> submissions;
    for (const TCleanKind& kind : CleanKinds) {
        CxSFBaseUtil* util = kind.Util();
        // A kind is submitted only when it is chosen, at least one of its marks took and it has a
        // Util.
        if (IsChosen(kind) && DeletedOf(kind) > 0 && util) {
            submissions.emplace_back(&kind, util);
            submissions.back().bMerge = MergesRecords(kind);
            submissions.back().nMarked = DeletedOf(kind);
        }
    }

    const bool local = AppSettings.Connection == ccLocalOrg;
    bool haveFolder = true;
    // With nothing to submit, no wait window opens and haveFolder stays true, so no missing-folder
    // line is logged.
    if (!submissions.empty())
        haveFolder = RunWithWaitWindow(parentWidget(), local ? kSubmittingLocal : kSubmitting,
                                       [&submissions] { return SubmitAll(submissions); });

    // What the helper reported of each record, by kind.
    char folder[260] = {};
    // A results name starting with '/' is used as it stands, as is any name when the data folder
    // is unknown. Otherwise the name is appended to the folder text.
    const bool haveDataFolder = GetDataFolder(folder);
    std::vector<TResultLines> results(submissions.size());
    for (size_t i = 0; i < submissions.size(); ++i) {
        const std::string& file = submissions[i].sResultsFile;
        // A submission that did not finish, or that named no file, keeps empty result lines.
        if (!submissions[i].bDone || file.empty())
            continue;
        const std::string path =
            file[0] == '/' || !haveDataFolder ? file : std::string(folder) + file;
        ReadResultLines(path, results[i]);
    }
    // Linear search by kind pointer. It returns submissions.size() for a kind that was not
    // submitted, and callers compare against that.
    auto submissionOf = [&submissions](const TCleanKind* kind) -> size_t {
        for (size_t i = 0; i < submissions.size(); ++i)
            if (submissions[i].pKind == kind)
                return i;
        return submissions.size();
    };

    // These arrays are indexed by the kind's position in CleanKinds, found by pointer difference.
    TFateCounts counts[kCleanKindCount];
    std::vector<std::string> failures[kCleanKindCount];
    size_t failureCount[kCleanKindCount] = {};
    const TResultLines none;
    for (const TTicked& t : m_ticked) {
        const TCleanKind& kind = *t.pKind;
        const size_t k = static_cast<size_t>(&kind - CleanKinds);
        const bool merge = MergesRecords(kind);
        for (const std::string& line : RecordLogLines(kind, t.pRecord, EventTime, merge))
            AddLogLine(line);
        const std::string id = kind.Id(t.pRecord);
        TRecordReport report;
        // A marked record whose kind was not submitted (for example, no Util) is reported against
        // empty results with no submission.
        if (t.bMarked) {
            const size_t at = submissionOf(&kind);
            report = at < submissions.size() ? RecordReport(&submissions[at], results[at], id)
                                             : RecordReport(nullptr, none, id);
        } else {
            report.fate = TRecordFate::NotMarked;
        }
        AddLogLine(FateLine(report, merge));
        AddLogLine("");
        switch (report.fate) {
        case TRecordFate::Deleted:
            ++counts[k].nDeleted;
            break;
        case TRecordFate::Unknown:
            ++counts[k].nUnknown;
            break;
        // NotSent is counted as not deleted but gets no line of its own; its submission's failure
        // is reported once further down.
        case TRecordFate::NotSent:
            ++counts[k].nNotDeleted;
            break;
        case TRecordFate::NotDeleted:
        case TRecordFate::NotMarked: {
            ++counts[k].nNotDeleted;
            // The org's refusals record by record (a failed submission is said once below).
            if (++failureCount[k] > kListedFailures)
                break;
            std::string name = report.sName;
            // When the helper gave no name, the value of the kind's first log field stands in;
            // with no fields it stays empty and shows as "(no name)".
            if (name.empty()) {
                TLogFields fields;
                kind.Fields(t.pRecord, EventTime, fields);
                name = fields.empty() ? std::string() : fields[0].second;
            }
            // A failed mark comes first, then the helper's own reason, then a generic "not merged"
            // or "not deleted".
            const std::string why = report.fate == TRecordFate::NotMarked ? "it could not be marked"
                                    : report.sWhy.empty() ? (merge ? "not merged" : "not deleted")
                                                          : report.sWhy;
            failures[k].push_back((name.empty() ? std::string("(no name)") : name) +
                                  (id.empty() ? std::string() : " (" + id + ")") + ": " + why);
            break;
        }
        }
    }

    AddLogLine(std::string(kRuleLength, '='));
    AddLogLine(kFinished);
    // Totals are written for every kind in CleanKinds, chosen or not.
    for (const TCleanKind& kind : CleanKinds) {
        const size_t k = static_cast<size_t>(&kind - CleanKinds);
        AddLogLine(TotalLine(kind, counts[k].nDeleted, MergesRecords(kind)));
        for (const std::string& line : MoreTotalLines(kind, counts[k], MergesRecords(kind)))
            AddLogLine(line);
    }
    AddLogLine("");
    for (const TCleanKind& kind : CleanKinds) {
        const size_t k = static_cast<size_t>(&kind - CleanKinds);
        const size_t at = submissionOf(&kind);
        // A kind that was not submitted passes an empty results file name.
        const std::string file = at < submissions.size() ? submissions[at].sResultsFile : "";
        for (const std::string& line :
             FailureListLines(failures[k], failureCount[k], file, MergesRecords(kind)))
            AddLogLine(line);
    }

    if (!haveFolder)
        AddLogLine(SubmitNoDataFolderLine());
    std::string failed;
    std::vector<TUndoKind> undo;
    for (const TSubmission& s : submissions) {
        const size_t k = static_cast<size_t>(s.pKind - CleanKinds);
        // Outcome lines need a finished submission, but every submission is checked for a failure
        // text and for undo.
        if (s.bDone)
            for (const std::string& line :
                 OutcomeLines(s, DeletedOf(*s.pKind), failureCount[k] > 0))
                AddLogLine(line);
        const std::string failure = SubmitFailure(s);
        if (!failure.empty()) {
            if (!failed.empty())
                failed += "\n";
            failed += failure;
        }
        if (CanUndo(s))
            undo.push_back({s.pKind, s.sResultsFile, UndoCount(s), s.bMerge});
    }
    // The bar is set to full here because DeleteDups moves it only when TotalToDelete is above
    // zero.
    pbDel->setValue(100);
    OfferUndo(std::move(undo));
    // The log above reads as success up to its last lines: a failure is said
    // aloud, with what it deleted all the same.
    if (!failed.empty())
        ShowMessageBox(this, failed.c_str(), "Error", MessageIcon::Error, MessageButtons::OK);
}

void TfmSFClean::DeleteDups(const TCleanKind& kind) {
    CxList* list = CrmData.*kind.pDupList;
    if (!list)
        return;
    // Taken first: the list's one cursor is not ours to keep.
    std::vector<void*> records;
    // The items are copied out first so that DeleteItem and the progress updates never touch the
    // list while its cursor is in use.
    records.reserve(list->GetCount());
    for (void* item = list->GetFirst(); item; item = list->GetNext())
        records.push_back(item);
    for (void* record : records) {
        DeleteItem(kind, record);
        ++Processed;
        // Multiplying in int64 keeps Processed * 100 from overflowing int32. For example, 250 of
        // 1000 gives 25.
        if (TotalToDelete > 0)
            pbDel->setValue(
                static_cast<int>(static_cast<int64_t>(Processed) * 100 / TotalToDelete));
    }
}

void TfmSFClean::DeleteItem(const TCleanKind& kind, void* record) {
    // A record without mkDelete, that is not ticked on the review step, is skipped and is not
    // logged at all.
    if (!record || (kind.Flags(record) & mkDelete) == 0)
        return;
    // Logged once the helper has said what became of it.
    const bool marked = kind.Mark(record);
    if (marked)
        ++DeletedOf(kind);
    // Kept even when the mark failed; SubmitDeletions then reports it as not marked.
    m_ticked.push_back({&kind, record, marked});
}

// These wrappers map a kind to its CleanKinds entry and share DeleteDups and DeleteItem.
void TfmSFClean::DeleteAddrDups() {
    DeleteDups(CleanKindOf(rkAddr));
}
void TfmSFClean::DeleteDateDups() {
    DeleteDups(CleanKindOf(rkDate));
}
void TfmSFClean::DeleteTaskDups() {
    DeleteDups(CleanKindOf(rkTask));
}
void TfmSFClean::DeleteNoteDups() {
    DeleteDups(CleanKindOf(rkNote));
}

void TfmSFClean::DeleteAddrItem(SFAddrRec* record) {
    DeleteItem(CleanKindOf(rkAddr), record);
}
void TfmSFClean::DeleteDateItem(SFDateRec* record) {
    DeleteItem(CleanKindOf(rkDate), record);
}
void TfmSFClean::DeleteTaskItem(SFTaskRec* record) {
    DeleteItem(CleanKindOf(rkTask), record);
}
void TfmSFClean::DeleteNoteItem(SFNoteRec* record) {
    DeleteItem(CleanKindOf(rkNote), record);
}

// Every line scrolls the log to its end, so the newest line stays in view during a long run.
void TfmSFClean::AddLogLine(const char* text) {
    memLog->appendPlainText(Utf8(text));
    ScrollLogToEnd();
}

// The bar is set at once, and at most one deferred repeat is queued through a zero timer.
// m_bScrollPending collapses many lines written in one pass into a single repeat. Because memLog
// is the timer's context object, the repeat is dropped if the log goes away first.
void TfmSFClean::ScrollLogToEnd() {
    QScrollBar* bar = memLog->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Once the log has laid out its new lines (a horizontal scroll bar may
    // appear and take room), once more.
    if (m_bScrollPending)
        return;
    m_bScrollPending = true;
    QTimer::singleShot(0, memLog, [this, bar] {
        m_bScrollPending = false;
        bar->setValue(bar->maximum());
    });
}

// The global qualifier is needed, because unqualified the name would find this member and recurse.
void TfmSFClean::FormatLogField(std::string* out, int indent, const char* label,
                                const char* value) {
    ::FormatLogField(out, indent, label, value);
}

// Returns a reference so that callers can do ++DeletedOf(kind). Any mask other than rkAddr, rkDate
// or rkTask falls to NoteDeleted.
int32_t& TfmSFClean::DeletedOf(const TCleanKind& kind) {
    switch (kind.nMask) {
    case rkAddr:
        return AddrDeleted;
    case rkDate:
        return DateDeleted;
    case rkTask:
        return TaskDeleted;
    default:
        return NoteDeleted;
    }
}
