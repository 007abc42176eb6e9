/*
 * Builds the clean-up row for one record kind and keeps it in step with AppSettings. For contacts
 * the constructor makes the merge and delete buttons, with the conversion box indented under
 * merge. ShowSettings copies the settings into them, and ChoiceChanged copies them back on every
 * toggle. For any other kind the row is one label and the constructor returns before a button
 * exists, so ShowSettings returns at once and ChoiceChanged is never connected.
 */
#include "CleanupChoice.h"

#include "FormUtil.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const char kMergeCaption[] = "&Merge each duplicate into the record kept (its activities, notes "
                             "and other related records move there)";
const char kDeleteCaption[] = "D&elete duplicates (their related records are deleted with them)";
const char kConvertCaption[] =
    "Con&vert a lead into the contact kept (a conversion cannot be undone)";

// Any kind other than calendar or tasks gets the notes text; the constructor never asks for
// contacts.
const char* DeleteOnlyText(RecordKindMask kind) {
    switch (kind) {
    case rkDate:
        return "Duplicate calendar events are deleted: salesforce cannot merge them.";
    case rkTask:
        return "Duplicate tasks are deleted: salesforce cannot merge them.";
    default:
        return "Duplicate notes are deleted: salesforce cannot merge them.";
    }
}

} // namespace

TCleanupChoice::TCleanupChoice(RecordKindMask kind, QWidget* parent) : QWidget(parent) {
    setObjectName("cleanupChoice");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    if (kind != rkAddr) {
        lblDeleteOnly = new QLabel(Utf8(DeleteOnlyText(kind)), this);
        lblDeleteOnly->setObjectName("lblDeleteOnly");
        lblDeleteOnly->setTextFormat(Qt::PlainText);
        lblDeleteOnly->setWordWrap(true);
        column->addWidget(lblDeleteOnly);
        return;
    }
    rbMerge = new QRadioButton(Utf8(kMergeCaption), this);
    rbMerge->setObjectName("rbMerge");
    rbDelete = new QRadioButton(Utf8(kDeleteCaption), this);
    rbDelete->setObjectName("rbDelete");
    // The group makes the two buttons exclusive. Toggling either one also toggles rbMerge, which
    // is the only one whose signal is connected.
    auto* group = new QButtonGroup(this);
    group->addButton(rbMerge);
    group->addButton(rbDelete);
    cbConvert = new QCheckBox(Utf8(kConvertCaption), this);
    cbConvert->setObjectName("cbConvert");
    auto* convertRow = new QHBoxLayout;
    convertRow->setContentsMargins(24, 0, 0, 0);
    convertRow->addWidget(cbConvert);
    column->addWidget(rbMerge);
    column->addLayout(convertRow);
    column->addWidget(rbDelete);
    ShowSettings();
    connect(rbMerge, &QRadioButton::toggled, this, &TCleanupChoice::ChoiceChanged);
    connect(cbConvert, &QCheckBox::toggled, this, &TCleanupChoice::ChoiceChanged);
}

void TCleanupChoice::ShowSettings() {
    if (!rbMerge)
        return;
    // Without the blockers, checking rbMerge would call ChoiceChanged while cbConvert still shows
    // its old tick. That old tick would then be written back into ConvertLeads.
    const QSignalBlocker blockMerge(rbMerge);
    const QSignalBlocker blockConvert(cbConvert);
    rbMerge->setChecked(AppSettings.MergeContacts);
    rbDelete->setChecked(!AppSettings.MergeContacts);
    cbConvert->setChecked(AppSettings.ConvertLeads);
    cbConvert->setEnabled(AppSettings.MergeContacts);
}

void TCleanupChoice::ChoiceChanged() {
    AppSettings.MergeContacts = rbMerge->isChecked();
    AppSettings.ConvertLeads = cbConvert->isChecked();
    // Conversion applies only to merging, so the box is greyed while delete is chosen. Its tick,
    // and ConvertLeads, keep their last value.
    cbConvert->setEnabled(AppSettings.MergeContacts);
}
