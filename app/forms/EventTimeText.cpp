/*
 * Turns a stored date value into the text the lists show, using CxDateTime and the current
 * QLocale.
 */
#include "EventTimeText.h"

#include "CxDateTime.h"

#include <QDate>
#include <QLocale>
#include <QTime>

namespace {

// The locale's short date format with the whole year: a two-digit year cannot
// tell 1930 from 2030.
QString ShortDateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // Widens a two-digit year field, for example from d/M/yy to d/M/yyyy; a format that already
    // holds yyyy is kept as it is.
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

} // namespace

QString EventTimeText(double value, bool allDay) {
    // Any value this close to zero counts as no date at all.
    if (value < 0.001)
        return QStringLiteral("N/A");
    const CxDateTime when(value);
    if (!when.m_bValid)
        return QString();
    const QLocale locale;
    const QString date =
        locale.toString(QDate(when.wYear, when.wMonth, when.wDay), ShortDateFormat(locale));
    if (allDay)
        return date;
    return date + QLatin1Char(' ') +
           locale.toString(QTime(when.wHour, when.wMinute, when.wSecond), QLocale::ShortFormat);
}
