#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// A report period of local date-times, both ends included. Its end is always the last moment of a
// calendar day (the store reads 23:59:59 as the whole of that second).
struct ReportPeriod
{
    QDateTime start;
    QDateTime end;

    // "today", "yesterday", "7days" or "month", from the clock read once by the caller, counted in
    // calendar days ("7days" starts seven days back at the same time of day). An unknown key gives
    // this month.
    static ReportPeriod preset(const QString& key, const QDateTime& now);
    // First day at 00:00:00 to last day at 23:59:59.
    static ReportPeriod ofDays(const QDate& first, const QDate& last);

    static QDateTime dayStart(const QDate& day);
    static QDateTime dayEnd(const QDate& day);

    // The end handed to the store: the calendar day of `end` at its last moment.
    QDateTime queryEnd() const { return dayEnd(end.date()); }
    // "5/1/2025 - 12/1/2025".
    QString label() const;
    // "7/3/2025": day, month and year without zero padding.
    static QString displayDate(const QDate& day);
    // "2025-03-07": the key of a day closure.
    static QString dayKey(const QDate& day);
};
