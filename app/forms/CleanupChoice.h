// The row under a review list that says what the clean-up does with the
// ticked duplicates. Contacts: merge each into its kept record (the default)
// or delete them, and whether a lead kept by a contact may be converted; the
// choice lives in AppSettings (MergeContacts, ConvertLeads). The other kinds
// can only be deleted, and the row says so.
#pragma once

#include "Apputil.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QRadioButton;

class TCleanupChoice : public QWidget {
    Q_OBJECT
public:
    TCleanupChoice(RecordKindMask kind, QWidget* parent);

    // Shows what AppSettings holds; the page calls it whenever it is shown.
    void ShowSettings();

    // Contacts only; null for the other kinds.
    QRadioButton* rbMerge = nullptr;
    QRadioButton* rbDelete = nullptr;
    QCheckBox* cbConvert = nullptr;
    // The other kinds: why they can only be deleted.
    QLabel* lblDeleteOnly = nullptr;

private slots:
    void ChoiceChanged();
};
