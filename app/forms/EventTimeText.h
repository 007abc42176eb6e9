// Dates and times of records as the review list, its tooltips and the clean-up
// log show them: the date in the desktop's short date format (always with the
// whole year) and the time of day in its short time format.
#pragma once

#include <QString>

// "N/A" for a value below 0.001 (no date), an empty text for a value with no
// calendar date; otherwise the locale's short date, followed by its short
// time of day unless the event lasts all day.
QString EventTimeText(double value, bool allDay);

// The date alone, as above: a task's due date, a birth date.
inline QString DateText(double value) {
    return EventTimeText(value, true);
}
