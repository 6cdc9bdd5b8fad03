#include "services/report_period.h"

QDateTime ReportPeriod::dayStart(const QDate& day)
{
    // Not QTime(0, 0): where the clocks skip midnight that moment does not exist, and an invalid
    // start would reach the store as an empty text that every stamp lies after.
    return day.startOfDay();
}

QDateTime ReportPeriod::dayEnd(const QDate& day)
{
    return QDateTime(day, QTime(23, 59, 59, 999));
}

ReportPeriod ReportPeriod::preset(const QString& key, const QDateTime& now)
{
    const QDate today = now.date();
    if (key == QLatin1String("today"))
        return ofDays(today, today);
    // Calendar days, not multiples of 24 hours: across a daylight-saving change a day has 23 or 25
    // hours, and "yesterday" must still be the day before today.
    if (key == QLatin1String("yesterday")) {
        const QDate day = today.addDays(-1);
        return ofDays(day, day);
    }
    // Called on 10 March at 15:00, this runs from 3 March 15:00 to the last millisecond of 10
    // March.
    if (key == QLatin1String("7days"))
        return {now.addDays(-7), dayEnd(today)};
    return ofDays(QDate(today.year(), today.month(), 1), today);
}

ReportPeriod ReportPeriod::ofDays(const QDate& first, const QDate& last)
{
    return {dayStart(first), dayEnd(last)};
}

QString ReportPeriod::label() const
{
    return displayDate(start.date()) + QStringLiteral(" - ") + displayDate(end.date());
}

QString ReportPeriod::displayDate(const QDate& day)
{
    return QStringLiteral("%1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year());
}

QString ReportPeriod::dayKey(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}
