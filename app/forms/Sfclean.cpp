#include "Sfclean.h"

#include "Apputil.h"
#include "CleanupRun.h"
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

constexpr int kStartDelayMs = 1000;
constexpr int kRuleLength = 80;
constexpr int kTabSpaces = 8;
constexpr qreal kMinLogPointSize = 6.0;

const char kHeading[] = "Start deleting duplicate records ...";
const char kFinished[] = "Deleting duplicates finished:";
const char kSubmitting[] = "Submitting deletion information to salesforce database...";
const char kSucceeded[] = "Deletion succeeded.";
const char kFailed[] = "Deletion failed.";
const char kUndoCaption[] = "&Undo Deletion";
const char kUndoQuestion[] = "Restore the %d records deleted in this run from the recycle bin?";
const char kUndoMergeQuestion[] =
    "Restore the %d records merged or deleted in this run from the recycle bin? The related "
    "records that moved to the records kept move back, and the fields the merge filled in "
    "are emptied again.";
const char kRestoring[] = "Restoring the deleted records from the salesforce recycle bin...";

std::string EventTime(double value, bool allDay) {
    return EventTimeText(value, allDay).toStdString();
}

} // namespace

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
    FitLogFont();

    pbDel = new QProgressBar(this);
    pbDel->setObjectName("pbDel");
    pbDel->setRange(0, 100);
    pbDel->setValue(0);
    pbDel->setTextVisible(true);

    btnUndo = new QPushButton(Utf8(kUndoCaption), this);
    btnUndo->setObjectName("btnUndo");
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
    OfferUndo({});
    return true;
}

void TfmSFClean::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FitLogFont();
}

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
    if (font != memLog->font())
        memLog->setFont(font);
    // Field lines are indented by one tab: eight spaces wide.
    memLog->setTabStopDistance(QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')) *
                               kTabSpaces);
}

void TfmSFClean::StopPendingRun() {
    tmStart->stop();
    OfferUndo({});
}

void TfmSFClean::OfferUndo(std::vector<TUndoKind> kinds) {
    m_undo = std::move(kinds);
    btnUndo->setVisible(!m_undo.empty());
}

void TfmSFClean::btnUndoClick() {
    if (m_undo.empty())
        return;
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

    std::vector<TUndoRun> runs;
    for (const TUndoKind& k : m_undo)
        if (CxSFBaseUtil* util = k.pKind->Util()) {
            runs.emplace_back(k.pKind, util, k.sResultsFile, k.nDeleted);
            runs.back().bMerge = k.bMerge;
        }
    const bool haveFolder =
        RunWithWaitWindow(parentWidget(), kRestoring, [&runs] { return UndoAll(runs); });
    if (!haveFolder) {
        AddLogLine("Can not find the data folder; nothing was restored in salesforce.");
        return;
    }
    // A kind whose helper ran to its end is done: what failed there (a
    // record no longer in the recycle bin) will not come back by asking again.
    std::vector<TUndoKind> left;
    for (const TUndoRun& r : runs) {
        if (!r.bDone)
            continue;
        AddLogLine(UndoLine(r));
        if (!r.bRan)
            left.push_back({r.pKind, r.sResultsFile, r.nDeleted, r.bMerge});
    }
    OfferUndo(std::move(left));
}

void TfmSFClean::tmStartTimer() {
    tmStart->stop();
    // A run due after the wizard left this step would delete what the user
    // backed out of.
    if (fmMain && fmMain->CurrentStep != 2)
        return;
    RunDeletion();
}

void TfmSFClean::RunDeletion() {
    TotalToDelete = 0;
    Processed = 0;
    int64_t total = 0;
    for (const TCleanKind& kind : CleanKinds)
        if (IsChosen(kind) && CrmData.*kind.pDupList)
            total += (CrmData.*kind.pDupList)->GetCount();
    TotalToDelete =
        static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));

    for (const TCleanKind& kind : CleanKinds)
        if (IsChosen(kind))
            DeleteDups(kind);

    AddLogLine(std::string(kRuleLength, '='));
    AddLogLine(kFinished);
    for (const TCleanKind& kind : CleanKinds)
        AddLogLine(TotalLine(kind, DeletedOf(kind), MergesRecords(kind)));
    AddLogLine("");

    SubmitDeletions();
}

void TfmSFClean::SubmitDeletions() {
    std::vector<TSubmission> submissions;
    for (const TCleanKind& kind : CleanKinds) {
        CxSFBaseUtil* util = kind.Util();
        if (IsChosen(kind) && DeletedOf(kind) > 0 && util) {
            submissions.emplace_back(&kind, util);
            submissions.back().bMerge = MergesRecords(kind);
        }
    }

    const bool haveFolder = RunWithWaitWindow(parentWidget(), kSubmitting,
                                              [&submissions] { return SubmitAll(submissions); });

    if (!haveFolder && !submissions.empty())
        AddLogLine(kSubmitNoDataFolder);
    std::string failures;
    std::vector<TUndoKind> undo;
    for (const TSubmission& s : submissions) {
        if (s.bDone)
            for (const std::string& line : OutcomeLines(s, DeletedOf(*s.pKind)))
                AddLogLine(line);
        const std::string failure = SubmitFailure(s);
        if (!failure.empty()) {
            if (!failures.empty())
                failures += "\n";
            failures += failure;
        }
        if (CanUndo(s))
            undo.push_back({s.pKind, s.sResultsFile, UndoCount(s), s.bMerge});
    }
    pbDel->setValue(100);
    OfferUndo(std::move(undo));
    // The log above reads as success up to its last lines: a failure is said
    // aloud, with what it deleted all the same.
    if (!failures.empty())
        ShowMessageBox(this, failures.c_str(), "Error", MessageIcon::Error, MessageButtons::OK);
}

void TfmSFClean::DeleteDups(const TCleanKind& kind) {
    CxList* list = CrmData.*kind.pDupList;
    if (!list)
        return;
    // Taken first: the list's one cursor is not ours to keep.
    std::vector<void*> records;
    records.reserve(list->GetCount());
    for (void* item = list->GetFirst(); item; item = list->GetNext())
        records.push_back(item);
    for (void* record : records) {
        DeleteItem(kind, record);
        ++Processed;
        if (TotalToDelete > 0)
            pbDel->setValue(
                static_cast<int>(static_cast<int64_t>(Processed) * 100 / TotalToDelete));
    }
}

void TfmSFClean::DeleteItem(const TCleanKind& kind, void* record) {
    if (!record || (kind.Flags(record) & mkDelete) == 0)
        return;
    for (const std::string& line : RecordLogLines(kind, record, EventTime, MergesRecords(kind)))
        AddLogLine(line);
    if (kind.Mark(record)) {
        AddLogLine(kSucceeded);
        ++DeletedOf(kind);
    } else {
        AddLogLine(kFailed);
    }
    AddLogLine("");
}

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

void TfmSFClean::AddLogLine(const char* text) {
    memLog->appendPlainText(Utf8(text));
}

void TfmSFClean::FormatLogField(std::string* out, int indent, const char* label,
                                const char* value) {
    ::FormatLogField(out, indent, label, value);
}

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
