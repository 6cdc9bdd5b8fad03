/*
 * Feeds fixed moments in London time to ReportPeriod::preset and compares the label, start and end
 * of the period it returns with a table of expected values.
 */
#include "fixed_time.h"
#include "services/report_period.h"

#include <gtest/gtest.h>

namespace {

QDateTime local(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// 30 March 2025 had 23 hours in London, 26 October 2025 had 25: the presets count calendar days,
// so no boundary moves.
TEST(PeriodPresetsAcrossDaylightSaving, CountCalendarDays)
{
    FixedTime zone("Europe/London");
    // Shows that the zone is in force. Without the 23-hour day here, the cases below would pass
    // without crossing a clock change.
    ASSERT_EQ(local(2025, 3, 30, 0, 30).secsTo(local(2025, 3, 31, 0, 30)), 23 * 3600);
    const struct
    {
        QDateTime now;
        const char* key;
        const char* label;
        // Yesterday and month start at midnight, but 7days keeps the time of day: 31 March 00:30
        // gives 24 March 00:30, where subtracting 7 x 24 hours would give 23:30 on 23 March.
        QDateTime start;
    } cases[] = {
        {local(2025, 3, 31, 0, 30), "yesterday", "30/3/2025 - 30/3/2025", local(2025, 3, 30, 0, 0)},
        {local(2025, 3, 31, 0, 30), "7days", "24/3/2025 - 31/3/2025", local(2025, 3, 24, 0, 30)},
        {local(2025, 10, 26, 23, 30), "yesterday", "25/10/2025 - 25/10/2025", local(2025, 10, 25, 0, 0)},
        {local(2025, 10, 27, 0, 30), "7days", "20/10/2025 - 27/10/2025", local(2025, 10, 20, 0, 30)},
        {local(2025, 3, 1, 0, 10), "yesterday", "28/2/2025 - 28/2/2025", local(2025, 2, 28, 0, 0)},
        {local(2025, 3, 1, 0, 10), "month", "1/3/2025 - 1/3/2025", local(2025, 3, 1, 0, 0)},
    };
    for (const auto& c : cases) {
        const ReportPeriod period = ReportPeriod::preset(QLatin1String(c.key), c.now);
        const std::string what = c.now.toString(Qt::ISODate).toStdString() + " " + c.key;
        EXPECT_EQ(period.label(), QLatin1String(c.label)) << what;
        EXPECT_EQ(period.start, c.start) << what;
        EXPECT_EQ(period.end.time(), QTime(23, 59, 59, 999)) << what;
    }
}

} // namespace
