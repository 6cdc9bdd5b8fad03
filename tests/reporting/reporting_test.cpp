/*
 * Drives the reporting screen against a real store and checks periods, tab loading, list contents
 * and the printed documents. Most tests put sales or expenses into the store, open the screen,
 * wait for its load counter and then read the rows or the text of the PDF handed to a fake
 * printer. Counters of started loads prove that something did not query again. Period and document
 * building are also tested directly, without a screen. Tests that depend on the date fix the clock
 * and zone before the screen opens.
 */
#include "fake_printer.h"
#include "reporting_support.h"
#include "screens/reporting_screen_parts.h"
#include "screens/sale_detail_screen.h"
#include "services/app_translations.h"
#include "services/clock.h"
#include "services/report_documents.h"
#include "services/report_period.h"
#include "services/settings_service.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include <ctime>

namespace {

// A fixed clock in a fixed zone for the duration of a test.
class FixedTime
{
public:
    // The zone is set first, because localIso carries no offset and is read as local time in
    // whatever zone is then in force.
    FixedTime(const char* zone, const QString& localIso)
    {
        // Kept so that the destructor can put the process-wide variable back for later tests.
        _zone = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
        Clock::setFixed(QDateTime::fromString(localIso, Qt::ISODate));
    }
    ~FixedTime()
    {
        Clock::setFixed(QDateTime());
        // qgetenv gives an empty array for an unset variable, so empty means removing TZ rather
        // than setting it to nothing.
        if (_zone.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", _zone);
        // The C library keeps its own copy of the zone, which follows a changed TZ only after this
        // call.
        tzset();
    }

private:
    QByteArray _zone;
};

class ReportingTest : public ScreenTest
{
protected:
    // The base fixture has to be ready before the shop and product can be stored. The currency is
    // set here because expected texts such as "$210" depend on it.
    void SetUp() override
    {
        ScreenTest::SetUp();
        givenShop();
        SettingsService::currencyNotifier().setValue(QStringLiteral("$"));
        tea = givenProduct({.name = QStringLiteral("Tea"), .price = 10});
    }

    // Returns once the first sales load has finished, so callers count from one: the next reload
    // makes the counter 2. EXPECT is used because ASSERT cannot stand in a function that returns a
    // value.
    ReportingScreen* open(int width = 1000)
    {
        auto* screen = new ReportingScreen(shop);
        show(screen, width);
        ReportingScreenTestAccess access(screen);
        EXPECT_TRUE(waitUntil([&] { return access.loadsFinished(ReportingScreen::SalesTab) == 1; }));
        return screen;
    }

    // A missing view and a view without rows both give an empty list, so a test that expects no
    // titles should also check that the view exists.
    static QStringList lineTitles(QWidget* tab, const char* view)
    {
        QStringList titles;
        if (auto* rows = tab->findChild<ReportRowsView*>(QLatin1String(view)))
            for (const ReportLine& line : rows->lines())
                titles << line.title;
        return titles;
    }

    // Id of a product priced 10, so a sale of 20 comes to 200.
    qint64 tea = 0;
};

// Keeps the milliseconds, so that an end of 23:59:59.999 can be told from 23:59:59.000.
QString iso(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Each case passes its own moment to preset, so the fixed clock's date does not decide the result;
// the zone does, since the strings are read as local time.
TEST(ReportPeriodTest, PresetsFromAFixedClockAndZone)
{
    FixedTime zone("Europe/Berlin", "2025-05-24T15:30:12");
    struct Case
    {
        const char* key;
        const char* now;
        const char* start;
        const char* end;
        const char* label;
    };
    // A month runs from its first day to the end of the current day, not to the month's end: on 5
    // January it is 1/1 to 5/1. The two "yesterday" cases step back over a month boundary, once
    // into a leap day (29/2/2024) and once not (28/2/2025).
    const Case cases[] = {
        {"today", "2025-05-24T15:30:12", "2025-05-24T00:00:00.000", "2025-05-24T23:59:59.999",
         "24/5/2025 - 24/5/2025"},
        // Not midnight: seven days of seconds back, keeping the time of day.
        {"7days", "2025-05-24T15:30:12", "2025-05-17T15:30:12.000", "2025-05-24T23:59:59.999",
         "17/5/2025 - 24/5/2025"},
        {"yesterday", "2024-03-01T09:00:00", "2024-02-29T00:00:00.000", "2024-02-29T23:59:59.999",
         "29/2/2024 - 29/2/2024"},
        {"yesterday", "2025-03-01T09:00:00", "2025-02-28T00:00:00.000", "2025-02-28T23:59:59.999",
         "28/2/2025 - 28/2/2025"},
        {"month", "2025-06-01T08:00:00", "2025-06-01T00:00:00.000", "2025-06-01T23:59:59.999",
         "1/6/2025 - 1/6/2025"},
        {"month", "2025-01-05T08:00:00", "2025-01-01T00:00:00.000", "2025-01-05T23:59:59.999",
         "1/1/2025 - 5/1/2025"},
    };
    for (const Case& c : cases) {
        const ReportPeriod period = ReportPeriod::preset(
            QLatin1String(c.key), QDateTime::fromString(QLatin1String(c.now), Qt::ISODate));
        EXPECT_EQ(iso(period.start), QLatin1String(c.start)) << c.key << " " << c.now;
        EXPECT_EQ(iso(period.end), QLatin1String(c.end)) << c.key << " " << c.now;
        EXPECT_EQ(period.label(), QLatin1String(c.label)) << c.key << " " << c.now;
    }
    // The key is zero-padded with the year first, so that keys sort by date as text; the displayed
    // form has no padding and puts the day first.
    EXPECT_EQ(ReportPeriod::dayKey(QDate(2025, 3, 7)), "2025-03-07");
    EXPECT_EQ(ReportPeriod::displayDate(QDate(2025, 3, 7)), "7/3/2025");
}

// Asunción moved its clocks from 00:00 to 01:00 on 1 October 2023: that day, and so that month,
// start at 01:00. A period starting at a moment that does not exist would take in all time before.
TEST(ReportPeriodTest, ADayWhoseMidnightIsSkippedStartsAtItsFirstHour)
{
    FixedTime zone("America/Asuncion", "2023-10-15T10:00:00");
    // Makes sure the zone data on this machine really has the gap; without it the expectations
    // below would test an ordinary midnight.
    ASSERT_FALSE(QDateTime(QDate(2023, 10, 1), QTime(0, 0)).isValid());
    const QDateTime now(QDate(2023, 10, 15), QTime(10, 0));
    const QDateTime firstHour(QDate(2023, 10, 1), QTime(1, 0));
    // Three ways lead to the same skipped midnight: the first of the month, the current day and a
    // picked range. Each must give 01:00.
    EXPECT_EQ(iso(ReportPeriod::preset(QStringLiteral("month"), now).start), "2023-10-01T01:00:00.000");
    EXPECT_EQ(iso(ReportPeriod::preset(QStringLiteral("today"), firstHour).start), "2023-10-01T01:00:00.000");
    EXPECT_EQ(iso(ReportPeriod::ofDays(QDate(2023, 10, 1), QDate(2023, 10, 2)).start),
              "2023-10-01T01:00:00.000");
    // The following day has a midnight again and must not be shifted.
    EXPECT_EQ(iso(ReportPeriod::dayStart(QDate(2023, 10, 2))), "2023-10-02T00:00:00.000");
}

// If the period began at an invalid moment, the September sale would be listed too. The October
// one, at 09:00 on the first, lies after the 01:00 start and is the single row expected.
TEST_F(ReportingTest, ThisMonthLeavesOutTheMonthBeforeWhenItsMidnightIsSkipped)
{
    FixedTime zone("America/Asuncion", "2023-10-15T10:00:00");
    givenStampedSale({.lines = {{.product = tea, .buyingCost = 6}}, .date = "2023-09-20T10:00:00.000"});
    const qint64 october =
        givenStampedSale({.lines = {{.product = tea, .buyingCost = 6}}, .date = "2023-10-01T09:00:00.000"});
    ReportingScreen* screen = open();
    ReportingScreenTestAccess access(screen);
    EXPECT_EQ(access.periodLabel(), "1/10/2023 - 15/10/2023");
    EXPECT_EQ(lineTitles(access.tabContent(0), "salesRows"),
              QStringList{QStringLiteral("#%1 - Walking Customer").arg(october)});
}

// Four sales sit around the borders of two periods. This month, up to the end of 24 May, takes the
// first three and leaves out the one at midnight on the 25th. Seven days back from 15:30:00 starts
// at 17 May 15:30:00, which drops the sale made one second earlier and leaves two.
TEST_F(ReportingTest, OpensOnThisMonthAndTheChipsSetThePeriod)
{
    FixedTime zone("Europe/Berlin", "2025-05-24T15:30:00");
    givenStampedSale({.lines = {{.product = tea, .buyingCost = 6}}, .date = "2025-05-17T15:29:59.000"});
    const qint64 inside =
        givenStampedSale({.lines = {{.product = tea, .buyingCost = 6}}, .date = "2025-05-17T15:30:30.000"});
    givenStampedSale({.lines = {{.product = tea, .buyingCost = 6}}, .date = "2025-05-24T23:59:59.999"});
    givenStampedSale({.lines = {{.product = tea, .buyingCost = 6}}, .date = "2025-05-25T00:00:00.000"});
    ReportingScreen* screen = open();
    ReportingScreenTestAccess access(screen);
    EXPECT_EQ(access.periodLabel(), "1/5/2025 - 24/5/2025");
    EXPECT_EQ(child<QPushButton>(screen, "dateRangeButton")->text(), "1/5/2025 - 24/5/2025");
    EXPECT_EQ(lineTitles(access.tabContent(0), "salesRows").size(), 3);

    child<QPushButton>(screen, "preset_7days")->click();
    ASSERT_TRUE(waitUntil([&] { return access.loadsFinished(ReportingScreen::SalesTab) == 2; }));
    EXPECT_EQ(iso(access.start()), "2025-05-17T15:30:00.000");
    EXPECT_EQ(child<QPushButton>(access.tabContent(0), "dateRangeButton")->text(), "17/5/2025 - 24/5/2025");
    // The sale of 17 May before 15:30 is outside; the last moment of today is inside.
    const QStringList titles = lineTitles(access.tabContent(0), "salesRows");
    ASSERT_EQ(titles.size(), 2);
    // Newest first, so the sale of 17 May comes last.
    EXPECT_EQ(titles.last(), QStringLiteral("#%1 - Walking Customer").arg(inside));
}

// The same date in both calendars must widen to the full day, from 00:00:00.000 to 23:59:59.999,
// instead of giving an empty span.
TEST_F(ReportingTest, APickedSingleDayCoversThatWholeDay)
{
    ReportingScreen* screen = open();
    ReportingScreenTestAccess access(screen);
    child<QPushButton>(screen, "dateRangeButton")->click();
    auto* dialog = openDialog<DatePickerDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->startCalendar()->setSelectedDate(QDate(2025, 1, 5));
    dialog->endCalendar()->setSelectedDate(QDate(2025, 1, 5));
    child<QPushButton>(dialog, "okButton")->click();
    ASSERT_TRUE(waitUntil([&] { return access.loadsFinished(ReportingScreen::SalesTab) == 2; }));
    EXPECT_EQ(iso(access.start()), "2025-01-05T00:00:00.000");
    EXPECT_EQ(iso(access.end()), "2025-01-05T23:59:59.999");

    // Dismissed: nothing changes, nothing loads.
    child<QPushButton>(screen, "dateRangeButton")->click();
    dialog = openDialog<DatePickerDialog>();
    ASSERT_NE(dialog, nullptr);
    child<QPushButton>(dialog, "cancelButton")->click();
    ASSERT_TRUE(waitUntil([&] { return openDialog<DatePickerDialog>(nullptr, 0) == nullptr; }));
    // Started loads are compared here, since a load still under way would not show in the finished
    // count.
    EXPECT_EQ(access.loadsStarted(ReportingScreen::SalesTab), 2);
    EXPECT_EQ(access.periodLabel(), "5/1/2025 - 5/1/2025");
}

// A tab loads when it is selected, and a new period reloads just the tab in view. The Sales
// counter therefore stays at 1 while Purchases goes to 2, and the tabs not yet visited stay at 0.
TEST_F(ReportingTest, APeriodChangeReloadsOnlyTheCurrentTab)
{
    ReportingScreen* screen = open();
    ReportingScreenTestAccess access(screen);
    access.selectTab(ReportingScreen::PurchasesTab);
    ASSERT_TRUE(waitUntil([&] { return access.loadsFinished(ReportingScreen::PurchasesTab) == 1; }));

    child<QPushButton>(access.tabContent(1), "preset_today")->click();
    ASSERT_TRUE(waitUntil([&] { return access.loadsFinished(ReportingScreen::PurchasesTab) == 2; }));
    EXPECT_EQ(access.loadsStarted(ReportingScreen::SalesTab), 1);
    EXPECT_EQ(access.loadsStarted(ReportingScreen::ExpenseTab), 0);
    EXPECT_EQ(access.loadsStarted(ReportingScreen::FinalTab), 0);

    // Back on the sales tab: loaded again, with the new period.
    access.selectTab(ReportingScreen::SalesTab);
    ASSERT_TRUE(waitUntil([&] { return access.loadsFinished(ReportingScreen::SalesTab) == 2; }));
    // No clock is fixed in this test, so the expected label comes from the real date.
    const QString today = ReportPeriod::displayDate(QDate::currentDate());
    EXPECT_EQ(child<QPushButton>(access.tabContent(0), "dateRangeButton")->text(), today + " - " + today);

    // Selecting the selected tab loads nothing; the refresh button does.
    access.selectTab(ReportingScreen::SalesTab);
    EXPECT_EQ(access.loadsStarted(ReportingScreen::SalesTab), 2);
    child<QToolButton>(access.tabContent(0), "refreshButton")->click();
    ASSERT_TRUE(waitUntil([&] { return access.loadsFinished(ReportingScreen::SalesTab) == 3; }));
    EXPECT_EQ(access.loadsStarted(ReportingScreen::PurchasesTab), 2);
}

// For each tab the screen is deleted right after its load was set off, with results possibly still
// on their way. A callback that still used the screen would touch freed memory.
TEST_F(ReportingTest, DiscardingTheScreenWhileItLoadsIsHarmless)
{
    givenSale({.lines = {{.product = tea, .buyingCost = 6}}});
    for (int tab = 0; tab < 4; ++tab) {
        auto* screen = new ReportingScreen(shop);
        show(screen);
        ReportingScreenTestAccess(screen).selectTab(tab);
        root()->pushReplacement(new Page);
        delete screen;
        // The store finishes the queries of the gone screen; they land nowhere.
        auto idle = [](Connection&) { return 0; };
        // An empty job sent through the store gives the earlier queries time to finish before the
        // loop goes on.
        await(store().run(idle));
        // The condition turns true on its fourth check, which leaves a few rounds for results
        // already queued to be delivered.
        waitUntil([turns = 0]() mutable { return turns++ > 2; });
    }
    // Reading a table at the end also shows that the store still answers.
    EXPECT_EQ(count("pos_day_closures"), 0);
}

// The credit sale is 20 x 10 = 200, split into 50 cash and 150 due; the second is 10, half cash
// and half card. Together they make the $210 in the strip. The newer sale is row 0, so the credit
// sale is row 1.
TEST_F(ReportingTest, SalesListViewsAndTheSummaryStrip)
{
    const qint64 due = givenSale({.lines = {{.product = tea, .quantity = 20}},
                                  .cash = 50,
                                  .due = 150,
                                  .customer = QStringLiteral("Rana")});
    givenSale({.lines = {{.product = tea, .buyingCost = 6}}, .cash = 5, .card = 5});
    ReportingScreen* screen = open(1000);
    ReportingScreenTestAccess access(screen);
    auto* rows = access.tabContent(0)->findChild<ReportRowsView*>("salesRows");
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->lines().size(), 2);
    const ReportLine& credit = rows->lines().at(1);
    EXPECT_EQ(credit.title, saleRow(due).value("invoice_number").toString() + " - Rana");
    EXPECT_EQ(credit.badge, "Due: $150");
    // A payment of zero is left out of the subtitle: no card part follows here, while the split
    // sale shows both.
    EXPECT_TRUE(credit.subtitle.endsWith("Cash: $50"));
    EXPECT_TRUE(rows->lines().at(0).subtitle.endsWith("Cash: $5 · Card: $5"));
    EXPECT_TRUE(rows->lines().at(0).badge.isEmpty());

    auto* selector = child<QComboBox>(access.tabContent(0), "salesFilter");
    EXPECT_EQ(selector->itemText(0), "All sales (2)");
    EXPECT_EQ(selector->itemText(1), "Due (1)");
    EXPECT_EQ(selector->itemText(2), "Refunds (0)");
    selector->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it itself.
    emit selector->activated(2);
    // True on the second check, which allows one round of events for the list to change.
    waitUntil([turns = 0]() mutable { return turns++ > 0; });
    EXPECT_EQ(child<QLabel>(access.tabContent(0), "emptyText")->text(), "No refunds found");
    // Switching the view filters what is already loaded and starts no query.
    EXPECT_EQ(access.loadsStarted(ReportingScreen::SalesTab), 1);

    // The strip: one row from 600 wide, two rows of three below.
    auto* strip = access.tabContent(0)->findChild<ReportingParts::SummaryStrip*>("summaryStrip");
    ASSERT_NE(strip, nullptr);
    // 600 and 599 stand on either side of the switch; 800 comes last to show that the strip goes
    // back to one row after having had two.
    for (const auto& [width, rowsWanted] : {std::pair{600, 1}, std::pair{599, 2}, std::pair{800, 1}}) {
        strip->resize(width, strip->height());
        EXPECT_EQ(strip->rows(), rowsWanted) << width;
    }
    QStringList figures;
    for (auto* value : strip->findChildren<QLabel*>("summaryValue"))
        figures << value->text();
    ASSERT_EQ(figures.size(), 6);
    EXPECT_EQ(figures.at(1), "$210");
    EXPECT_EQ(figures.at(2), "$0");
    // The margin is matched by shape alone: digits, one decimal and a percent sign.
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d%$").match(figures.at(5)).hasMatch())
        << figures.at(5).toStdString();
}

// The French title must equal the translation and also differ from the English one, since a lookup
// that fell back to English would pass the first check alone. The row survives the rebuild without
// a second load.
TEST_F(ReportingTest, LanguageChangeRetranslatesWithoutQuerying)
{
    givenSale({.lines = {{.product = tea, .buyingCost = 6}}});
    ReportingScreen* screen = open();
    ReportingScreenTestAccess access(screen);
    SettingsService::languageNotifier().setValue(QStringLiteral("fr"));
    screen->rebuild();
    EXPECT_EQ(access.tabs()->tabText(0), AppTranslations::translate("sales_report", "fr"));
    EXPECT_NE(access.tabs()->tabText(0), "Sales Report");
    EXPECT_EQ(access.loadsStarted(ReportingScreen::SalesTab), 1);
    EXPECT_EQ(lineTitles(access.tabContent(0), "salesRows").size(), 1);
}

// With nothing sold, the sales heading and all summary lines still print, with zeros, but the
// refunds section is dropped. The margin has one decimal where the amounts have two.
TEST_F(ReportingTest, PrintedSalesReportOfAnEmptyPeriod)
{
    FakePrinter printer;
    ReportingScreen* screen = open();
    ReportingScreenTestAccess access(screen);
    child<QPushButton>(access.tabContent(0), "printButton")->click();
    ASSERT_TRUE(waitUntil([&] { return printer.methods().contains("printDialog"); }));
    const QStringList lines = pdfLines(printer.last("printDialog").args.value("bytes").toByteArray());
    const qsizetype records = lines.indexOf("--- SALES RECORDS ---");
    ASSERT_GE(records, 0) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Sales Report"));
    EXPECT_TRUE(lines.contains(access.periodLabel()));
    EXPECT_FALSE(lines.contains("--- REFUNDS ---"));
    for (const char* row :
         {"Total Gross Sales $0.00", "Total Refunds $0.00", "Total Buying Cost $0.00", "Gross Profit $0.00",
          "Shop Expenses $0.00", "Net Profit $0.00", "Profit Margin 0.0%", "Customer Tax $0.00"})
        EXPECT_TRUE(lines.contains(QLatin1String(row))) << row << "\n" << lines.join('\n').toStdString();
    // No sale line between the heading and the summary.
    EXPECT_FALSE(lines.value(records + 1).contains(" - ")) << lines.value(records + 1).toStdString();
}

// Sales of 200 and 30 with a refund of 10 give a gross total of 220, so the printed gross is
// already net of refunds. The refunded sale still prints its full $30.00, and the 10 appears again
// in the refunds section and in its own total.
TEST_F(ReportingTest, PrintedSalesReportWithRefundsAndADueSale)
{
    FakePrinter printer;
    printer.saveAnswer = QStringLiteral("/tmp/saved.pdf");
    const qint64 due = givenSale({.lines = {{.product = tea, .quantity = 20}}, .cash = 50, .due = 150});
    const qint64 cash = givenSale({.lines = {{.product = tea, .quantity = 3}}});
    // A refund is booked against a line of the sale, not the sale itself, so the line's id has to
    // be looked up first.
    const QVariant item = scalar("SELECT id FROM pos_sale_items WHERE sale_id = ?", {cash});
    await(store().refundSaleItem(shop, owner, item.toLongLong(), 1, 10.0));
    ReportingScreen* screen = open();
    ReportingScreenTestAccess access(screen);
    // The view does not narrow the printout.
    auto* selector = child<QComboBox>(access.tabContent(0), "salesFilter");
    // Index 1 is the due view, which would hide the cash sale; its line is nevertheless expected
    // in the document.
    selector->setCurrentIndex(1);
    emit selector->activated(1);
    waitUntil([turns = 0]() mutable { return turns++ > 0; });

    child<QPushButton>(access.tabContent(0), "savePdfButton")->click();
    ASSERT_TRUE(waitUntil([&] { return printer.methods().contains("savePdf"); }));
    const auto call = printer.last("savePdf");
    EXPECT_TRUE(QRegularExpression("^Sales_Report_\\d+\\.pdf$")
                    .match(call.args.value("fileName").toString())
                    .hasMatch())
        << call.args.value("fileName").toString().toStdString();
    const QStringList lines = pdfLines(call.args.value("bytes").toByteArray());
    const QString text = lines.join('\n');
    // A long line wraps on the roll; read it as one.
    const QString flowing = lines.join(' ');
    const QString dueInvoice = saleRow(due).value("invoice_number").toString();
    const QString cashInvoice = saleRow(cash).value("invoice_number").toString();
    EXPECT_TRUE(lines.contains(cashInvoice + " - Walking Customer $30.00")) << text.toStdString();
    // The amount may stand between the wrapped parts of its label.
    EXPECT_TRUE(QRegularExpression(QRegularExpression::escape(dueInvoice) +
                                   " - Walking Customer \\(Due: (\\$200\\.00 )?150\\.0\\)")
                    .match(flowing)
                    .hasMatch())
        << text.toStdString();
    EXPECT_TRUE(flowing.contains("$200.00")) << text.toStdString();
    const qsizetype refunds = lines.indexOf("--- REFUNDS ---");
    ASSERT_GE(refunds, 0) << text.toStdString();
    EXPECT_EQ(lines.value(refunds + 1), "Tea (x1) -$10.00");
    EXPECT_TRUE(lines.contains("Total Gross Sales $220.00")) << text.toStdString();
    EXPECT_TRUE(lines.contains("Total Refunds $10.00"));
}

// Builds the documents straight from row maps, without store or screen. The unit price in a
// purchase label is rounded to a whole number, 12.5 to 13, but the amount uses the exact price: 3
// x 12.5 = 37.50.
TEST(ReportDocumentsTest, PurchaseAndExpenseDocuments)
{
    SettingsService::currencyNotifier().setValue(QStringLiteral("$"));
    const ReportDocument purchases = ReportDocuments::purchases(
        {{{"product_name", "Tea"}, {"buying_price", 12.5}, {"selling_price", 15.0}, {"quantity", 3}}},
        "1/5/2025 - 2/5/2025");
    EXPECT_EQ(purchases.rows, (QList<PrintRow>{{"--- PURCHASES ---", ""}, {"Tea (x3 @ 13)", "$37.50"}}));
    EXPECT_EQ(purchases.summaryRows, (QList<PrintRow>{{"Total Purchase Records", "1"},
                                                      {"Total Items Quantity", "3 pcs"},
                                                      {"Total Purchase Amount", "$37.50"}}));
    // Both headings stay even when there is nothing to list, with a blank row between the two
    // sections.
    const ReportDocument none = ReportDocuments::expenses({}, {}, "x");
    EXPECT_EQ(none.rows,
              (QList<PrintRow>{{"--- EXPENSES ---", ""}, {"", ""}, {"--- CATEGORY BREAKDOWN ---", ""}}));
    EXPECT_EQ(none.summaryRows, (QList<PrintRow>{{"Total Vouchers", "0"}, {"Total Expenses", "$0.00"}}));
    const ReportDocument loss = ReportDocuments::sales({}, {}, QVariantMap{{"profit", -150.0}}, "x");
    // The currency sign comes before the minus of a loss.
    EXPECT_EQ(loss.summaryRows.at(5), (PrintRow{"Net Profit", "$-150.00"}));
    // The notifier is shared by the whole process and this test has no fixture to set it, so "$"
    // is not left behind.
    SettingsService::currencyNotifier().setValue(QStringLiteral("\u09F3"));
}

// The chip's category goes into the query, hence the second load, and the printed expense list
// follows it. The category breakdown still covers the whole period, so Internet Bill is printed
// there although Wifi is not listed.
TEST_F(ReportingTest, ExpenseChipsNarrowTheListButNotTheBreakdown)
{
    // Ten o'clock is within the period even if the test runs earlier in the day, because this
    // month reaches to the last millisecond of today.
    const QString today = QDate::currentDate().toString("yyyy-MM-dd") + "T10:00:00.000";
    await(store().insertExpense(shop, "Bus", "Transport & Travel", 5, today, std::nullopt, "cash", owner));
    await(store().insertExpense(shop, "Wifi", "Internet Bill", 20, today, QString(), "bank", owner));
    ReportingScreen* screen = open();
    ReportingScreenTestAccess access(screen);
    access.selectTab(ReportingScreen::ExpenseTab);
    ASSERT_TRUE(waitUntil([&] { return access.loadsFinished(ReportingScreen::ExpenseTab) == 1; }));
    EXPECT_EQ(lineTitles(access.tabContent(2), "expenseRows"), (QStringList{"Wifi", "Bus"}));
    // An empty note adds nothing to the line.
    EXPECT_FALSE(access.tabContent(2)
                     ->findChild<ReportRowsView*>("expenseRows")
                     ->lines()
                     .at(0)
                     .subtitle.contains("Note"));

    for (auto* chip : access.tabContent(2)->findChildren<QPushButton*>("expenseChip"))
        if (chip->property("category") == "Transport & Travel")
            chip->click();
    ASSERT_TRUE(waitUntil([&] { return access.loadsFinished(ReportingScreen::ExpenseTab) == 2; }));
    EXPECT_EQ(lineTitles(access.tabContent(2), "expenseRows"), QStringList{"Bus"});

    FakePrinter printer;
    child<QPushButton>(access.tabContent(2), "printButton")->click();
    ASSERT_TRUE(waitUntil([&] { return printer.methods().contains("printDialog"); }));
    const QStringList lines = pdfLines(printer.last("printDialog").args.value("bytes").toByteArray());
    const qsizetype expenses = lines.indexOf("--- EXPENSES ---");
    const qsizetype breakdown = lines.indexOf("--- CATEGORY BREAKDOWN ---");
    ASSERT_GE(expenses, 0);
    ASSERT_GT(breakdown, expenses);
    // Takes exactly the lines strictly between the two headings, so any extra expense would fail
    // the comparison.
    EXPECT_EQ(lines.mid(expenses + 1, breakdown - expenses - 1),
              QStringList{"Bus (Transport & Travel) $5.00"});
    EXPECT_EQ(lines.value(breakdown + 1), "Internet Bill $20.00");
    EXPECT_EQ(lines.value(breakdown + 2), "Transport & Travel $5.00");
}

} // namespace

namespace {

// Opening a sale stacks the detail page on the report, and going back must find the same rows
// without a new query.
TEST_F(ReportingTest, ASaleRowOpensItsDetailAndTheReportStaysAsItWas)
{
    const qint64 id = givenSale({.lines = {{.product = tea, .buyingCost = 6}}});
    ReportingScreen* screen = open();
    ReportingScreenTestAccess access(screen);
    auto* rows = access.tabContent(0)->findChild<ReportRowsView*>("salesRows");
    ASSERT_NE(rows, nullptr);
    const QModelIndex first = rows->model()->index(0, 0);
    // An item view receives its mouse events on the viewport, and visualRect is in viewport
    // coordinates.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(first).center());
    ASSERT_TRUE(waitUntil([&] { return root()->depth() == 2; }));
    auto* detail = qobject_cast<SaleDetailScreen*>(root()->currentPage());
    ASSERT_NE(detail, nullptr);
    // The whole stored row, as the detail and its receipt read it, not only what the list shows.
    EXPECT_EQ(detail->saleRow, saleRow(id));
    root()->pop();
    ASSERT_TRUE(waitUntil([&] { return root()->depth() == 1; }));
    EXPECT_EQ(access.loadsStarted(ReportingScreen::SalesTab), 1);
    EXPECT_EQ(lineTitles(access.tabContent(0), "salesRows").size(), 1);
    EXPECT_EQ(rows->lines().at(0).id, id);
}

} // namespace
