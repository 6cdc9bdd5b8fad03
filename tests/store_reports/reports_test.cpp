/*
 * Checks the store's reports: financial and cash summaries, sales by day, month, category, product
 * and customer, low stock and the closing of a day. Sales with chosen time stamps are written
 * first and the reports are then asked for a period, so most tests turn on which stamps fall
 * inside it. Where a report has a faster way to its answer, such as the month sums kept in
 * pos_sales_months, the result is compared with a plain query or with another report over the same
 * sales. Some tests change the tables by direct SQL to reach states that the store's methods would
 * not produce here.
 */
#include "fixed_time.h"
#include "reports_fixture.h"

#include <gtest/gtest.h>

namespace {

class ReportsStoreTest : public ReportsFixture
{
protected:
    // The shared period is one day. Its end is a whole second, 23:59:59.000, and the store must
    // stretch it to cover the rest of that second.
    const QDateTime dayStart = at(QStringLiteral("2025-06-10T00:00:00.000"));
    const QDateTime dayEnd = at(QStringLiteral("2025-06-10T23:59:59.000"));
};

// Works one small day through by hand, so that each figure of the summary can be traced to the
// rows written here.
TEST_F(ReportsStoreTest, FinancialSummaryOfTheWorkedExample)
{
    // Two pieces at 50 make 100, plus 4.5 tax minus 10 discount gives the 94.5 paid. The buying
    // cost of 60 is for the whole line, not for one piece.
    givenStampedSale({.lines = {{.product = 1, .price = 50, .quantity = 2, .buyingCost = 60}},
                      .date = QStringLiteral("2025-06-10T10:00:00.000"),
                      .tax = 4.5,
                      .discount = 10,
                      .cash = 94.5});
    // Gives back 20 of the money and takes 12 off the buying cost, as the goods sold for it no
    // longer count.
    givenRefund(QStringLiteral("2025-06-10T11:00:00.000"), 20, 12);
    givenExpense(QStringLiteral("2025-06-10T12:00:00.000"), 5);
    givenPurchase(QStringLiteral("2025-06-10T13:00:00.000"), 10, 3);
    givenTaxRate(10);
    // Outside the period or the shop: counts nowhere.
    givenStampedSale({.lines = {{.product = 1, .price = 50, .buyingCost = 30}},
                      .date = QStringLiteral("2025-06-11T00:00:00.000"),
                      .cash = 0});
    // Right time but wrong shop: its 70 would show up in the sales total if the shop were not part
    // of the condition.
    givenStampedSale({.date = QStringLiteral("2025-06-10T10:00:00.000"),
                      .subtotal = 70,
                      .cash = 0,
                      .shopId = QStringLiteral("SHOP-2")});

    const QVariantMap summary = await(store().getFinancialSummary(shop, dayStart, dayEnd));

    // A QVariantMap keeps its keys sorted, so this compares the complete set of names and an added
    // or missing figure fails.
    EXPECT_EQ(summary.keys(), (QStringList{"customer_tax", "gross_profit", "profit", "profit_margin",
                                           "shop_tax", "total_buying_cost", "total_expenses",
                                           "total_purchases", "total_refunds", "total_sales"}));
    // The sale's 60 minus the refund's 12.
    EXPECT_DOUBLE_EQ(summary["total_buying_cost"].toDouble(), 48);
    // Sales are net of refunds but still include the customers' tax: 94.5 - 20 = 74.5.
    EXPECT_DOUBLE_EQ(summary["total_sales"].toDouble(), 74.5);
    EXPECT_DOUBLE_EQ(summary["total_refunds"].toDouble(), 20);
    EXPECT_DOUBLE_EQ(summary["total_expenses"].toDouble(), 5);
    // Ten units at 3 make 30. Purchases are reported on their own and don't lower the profit; only
    // the cost of goods sold does.
    EXPECT_DOUBLE_EQ(summary["total_purchases"].toDouble(), 30);
    EXPECT_DOUBLE_EQ(summary["customer_tax"].toDouble(), 4.5);
    // 74.5 minus the 4.5 tax leaves a net revenue of 70, and minus the buying cost of 48 that
    // gives 22.
    EXPECT_DOUBLE_EQ(summary["gross_profit"].toDouble(), 22);
    EXPECT_DOUBLE_EQ(summary["profit"].toDouble(), 17);
    // Profit after the expense of 5 is 17, and 17 / 70 is 24.2857 percent: the base is the revenue
    // without tax, not the 74.5.
    EXPECT_NEAR(summary["profit_margin"].toDouble(), 24.285714, 1e-6);
    // Ten percent of the profit of 17, not of the sales.
    EXPECT_NEAR(summary["shop_tax"].toDouble(), 1.7, 1e-12);
}

TEST_F(ReportsStoreTest, LossPaysNoShopTaxAndNoRevenueHasNoMargin)
{
    // The rate stays above zero on purpose: with no rate the shop tax would be 0 in any case and
    // the checks would prove nothing.
    givenTaxRate(10);
    struct Case
    {
        const char* day;
        double saleTotal;
        double expense;
        double profit;
        double margin;
    };
    // In the first case 10 - 20 = -10 on a revenue of 10 gives -100 percent. In the second there
    // is no revenue to divide by, so the margin is set to 0.
    const Case cases[] = {
        {"2025-06-01", 10, 20, -10, -100}, // a loss: no shop tax, a negative margin
        {"2025-06-02", 0, 5, -5, 0},       // no net revenue: margin 0
    };
    // Each case has a day of its own, so both can share one database without their sales and
    // expenses mixing.
    for (const Case& c : cases) {
        const QString day = QLatin1String(c.day);
        // A total of 0 means that no sale is written at all, which leaves the period with an
        // expense only.
        if (c.saleTotal > 0)
            givenStampedSale({.date = day + "T09:00:00.000", .subtotal = c.saleTotal, .cash = 0});
        givenExpense(day + "T10:00:00.000", c.expense);
        const auto summary =
            await(store().getFinancialSummary(shop, at(day + "T00:00:00.000"), at(day + "T23:59:59")));
        EXPECT_DOUBLE_EQ(summary["profit"].toDouble(), c.profit) << c.day;
        EXPECT_DOUBLE_EQ(summary["profit_margin"].toDouble(), c.margin) << c.day;
        // Ten percent of a loss of 10 would be -1; a loss must give 0 instead of a negative tax.
        EXPECT_DOUBLE_EQ(summary["shop_tax"].toDouble(), 0) << c.day;
    }
}

TEST_F(ReportsStoreTest, CashDrawerCountsCashExpensesOnly)
{
    // Cash of 300 after the change was taken off, a card sale and a credit sale beside it.
    givenStampedSale({.date = QStringLiteral("2025-06-10T09:00:00.000"), .subtotal = 300, .cash = 300});
    givenStampedSale({.date = QStringLiteral("2025-06-10T09:30:00.000"), .subtotal = 40, .card = 40});
    givenStampedSale({.date = QStringLiteral("2025-06-10T09:45:00.000"), .subtotal = 25, .due = 25});
    // Written by SQL so that the payment carries a chosen stamp inside the period.
    insert(QStringLiteral("INSERT INTO pos_due_payments (shop_id, customer_id, amount, payment_date) "
                          "VALUES (?, 1, 50, '2025-06-10T10:00:00.000')"),
           {shop});
    givenRefund(QStringLiteral("2025-06-10T11:00:00.000"), 20, 12);
    givenExpense(QStringLiteral("2025-06-10T12:00:00.000"), 30, QStringLiteral("cash"));
    // The expense paid by bank never touched the drawer, so its 40 must be missing from both
    // cash_expenses and net_cash.
    givenExpense(QStringLiteral("2025-06-10T12:30:00.000"), 40, QStringLiteral("bank"));

    const QVariantMap drawer = await(store().getCashDrawerSummary(shop, dayStart, dayEnd));

    // net_cash is 300 from sales + 50 from customers - 20 refunded - 30 in cash expenses = 300.
    // The card and due amounts are shown but don't enter it.
    const QVariantMap expected{
        {"cash", 300.0},   {"card", 40.0},          {"due", 25.0},      {"customer_payments", 50.0},
        {"refunds", 20.0}, {"cash_expenses", 30.0}, {"net_cash", 300.0}};
    EXPECT_EQ(drawer, expected);
}

TEST_F(ReportsStoreTest, DaySummaryHoldsTheLastMicrosecondOfTheDay)
{
    // The stamps differ in the length of their fraction, and two lie after 23:59:59.000, where an
    // end compared as written would lose them.
    const char* const inside[] = {"2025-06-10T00:00:00.000", "2025-06-10T23:59:59.500",
                                  "2025-06-10T23:59:59.999500"};
    double amount = 1;
    for (const char* stamp : inside) {
        givenStampedSale({.date = QLatin1String(stamp), .subtotal = amount, .cash = amount});
        // Amounts of 1, 10 and 100 give each sale its own digit: 111 means that all three counted,
        // while 101 would mean that the second was missed.
        amount *= 10;
    }
    givenStampedSale({.date = QStringLiteral("2025-06-11T00:00:00.000"), .subtotal = 1000, .cash = 1000});
    // One microsecond before the day begins; together with the midnight sale above it guards both
    // edges.
    givenStampedSale({.date = QStringLiteral("2025-06-09T23:59:59.999999"), .subtotal = 1000, .cash = 1000});

    // Any time of the day may be passed; 15:00 must still give the whole day and not the part up
    // to or after that hour.
    const QVariantMap day = await(store().getDaySummary(shop, at(QStringLiteral("2025-06-10T15:00:00.000"))));
    EXPECT_DOUBLE_EQ(day["sales"].toDouble(), 111);
    EXPECT_DOUBLE_EQ(day["cash"].toDouble(), 111);
    EXPECT_DOUBLE_EQ(day["net_cash"].toDouble(), 111);
    EXPECT_EQ(day.size(), 11);

    // A caller's period ending at 23:59:59 takes in the same last second.
    const auto daily = await(store().getDailySalesReport(shop, dayStart, dayEnd));
    ASSERT_EQ(daily.size(), 1);
    EXPECT_EQ(daily[0]["day"], "2025-06-10");
    EXPECT_EQ(daily[0]["sale_count"], 3);
    EXPECT_DOUBLE_EQ(daily[0]["total_amount"].toDouble(), 111);

    // Any other end is taken as written.
    const auto morning =
        await(store().getSalesInRange(shop, dayStart, at(QStringLiteral("2025-06-10T23:59:58.999"))));
    // With an end of 23:59:58.999 only the sale at midnight is left, so just an end at second 59
    // is widened.
    EXPECT_EQ(morning.size(), 1);
}

// Where the clocks jump from 00:00 straight to 01:00 (Santiago, 8 September 2024), the day starts
// at 01:00; the day before stays out of it.
TEST_F(ReportsStoreTest, ADayWhoseMidnightIsSkippedStartsAtItsFirstHour)
{
    FixedTime zone("America/Santiago");
    // Makes sure that this system's time zone data really skips that midnight; otherwise the test
    // would pass without trying the case.
    ASSERT_FALSE(QDateTime(QDate(2024, 9, 8), QTime(0, 0)).isValid());
    // An amount of 1000 against 5 makes it plain if the day's start slips back into the evening
    // before.
    givenStampedSale({.date = QStringLiteral("2024-09-07T18:00:00.000"), .subtotal = 1000, .cash = 1000});
    givenStampedSale({.date = QStringLiteral("2024-09-08T01:00:00.000"), .subtotal = 5, .cash = 5});
    const QVariantMap day = await(store().getDaySummary(shop, QDateTime(QDate(2024, 9, 8), QTime(10, 0))));
    EXPECT_DOUBLE_EQ(day["sales"].toDouble(), 5);
    EXPECT_DOUBLE_EQ(day["cash"].toDouble(), 5);
}

TEST_F(ReportsStoreTest, GroupedReportsAndLists)
{
    // The inner insert runs first, and its returned id becomes the category of the product.
    const qint64 tea =
        insert(QStringLiteral("INSERT INTO pos_products (shop_id, category_id, name, price, stock) "
                              "VALUES (?, ?, 'Tea', 2, 5)"),
               {shop, insert(QStringLiteral("INSERT INTO pos_categories (shop_id, name) VALUES (?, "
                                            "'Drinks')"),
                             {shop})});
    const qint64 gone = insert(QStringLiteral("INSERT INTO pos_products (shop_id, name, price, stock) "
                                              "VALUES (?, 'Old', 2, 6)"),
                               {shop});
    insert(QStringLiteral("INSERT INTO pos_products (shop_id, name, price, stock) VALUES (?, 'Salt', 1, -2)"),
           {shop});
    insert(QStringLiteral("INSERT INTO pos_products (shop_id, name, price, stock) VALUES (?, 'Rice', 1, 6)"),
           {shop});
    // A sale in the last hours of May, so the two sales fall into different months although they
    // are ten days apart.
    givenStampedSale({.lines = {{.product = tea, .quantity = 3, .lineTotal = 30, .buyingCost = 0}},
                      .date = QStringLiteral("2025-05-31T18:00:00.000"),
                      .cash = 0,
                      .customer = QStringLiteral("Rana")});
    const qint64 june = givenStampedSale(
        {.lines =
             {{.product = tea, .quantity = 1, .lineTotal = 10, .buyingCost = 0},
              {.product = gone, .name = QStringLiteral("Old"), .price = 2, .quantity = 2, .buyingCost = 0}},
         .date = QStringLiteral("2025-06-10T08:00:00.000"),
         .cash = 0});
    // Deleted after it was sold: the sale line stays and points to a product that no longer
    // exists.
    scalar(QStringLiteral("DELETE FROM pos_products WHERE id = ?"), {gone});
    const QDateTime from = at(QStringLiteral("2025-05-01T00:00:00.000"));

    const auto monthly = await(store().getMonthlySalesReport(shop, from, dayEnd));
    ASSERT_EQ(monthly.size(), 2);
    EXPECT_EQ(monthly[0]["month"], "2025-06");
    EXPECT_EQ(monthly[1]["month"], "2025-05");

    const auto categories = await(store().getCategorySalesReport(shop, from, dayEnd));
    ASSERT_EQ(categories.size(), 2);
    EXPECT_EQ(categories[0]["group_name"], "Drinks");
    // Tea brings 30 in May and 10 in June, both under its category.
    EXPECT_DOUBLE_EQ(categories[0]["total_amount"].toDouble(), 40);
    // The line of the deleted product has no category left to find, but its amount must not vanish
    // from the report.
    EXPECT_EQ(categories[1]["group_name"], "Uncategorized");

    const auto top = await(store().getTopProductsInRange(shop, from, dayEnd));
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0]["product_name"], "Tea");
    // Three pieces in May and one in June. The deleted product still takes the second place,
    // through the name kept in its sale line.
    EXPECT_EQ(top[0]["total_qty"], 4);

    const auto customers = await(store().getTopCustomers(shop, from, dayEnd));
    ASSERT_EQ(customers.size(), 2);
    EXPECT_EQ(customers[0]["customer_name"], "Rana");
    EXPECT_EQ(customers[1]["customer_name"], "Walking Customer");

    const auto sales = await(store().getSalesInRange(shop, from, dayEnd));
    ASSERT_EQ(sales.size(), 2);
    EXPECT_EQ(sales[0]["id"], june);

    const auto low = await(store().getLowStockProducts(shop));
    ASSERT_EQ(low.size(), 2); // stock 5 is low, 6 is not
    // The lowest stock comes first, and a negative stock is listed too.
    EXPECT_EQ(low[0], (QVariantMap{{"name", "Salt"}, {"stock", -2}}));
    EXPECT_EQ(low[1], (QVariantMap{{"name", "Tea"}, {"stock", 5}}));

    // A period whose start lies after its end selects nothing.
    EXPECT_TRUE(await(store().getSalesInRange(shop, dayEnd, from)).isEmpty());
    // A reversed period still gives all three payment types with 0.0, not an empty map, so a
    // caller can read each key.
    EXPECT_EQ(await(store().getPaymentTypesReport(shop, dayEnd, from)),
              (QVariantMap{{"cash", 0.0}, {"card", 0.0}, {"due", 0.0}}));
}

TEST_F(ReportsStoreTest, ChartsOfTheNewestDaysAndMonthsSkipTheGaps)
{
    // Three months have sales, with February, April and May empty between them. The last stamp
    // lies in the final second of the period.
    for (const char* stamp : {"2025-01-10T09:00:00.000", "2025-03-15T09:00:00.000", "2025-06-09T09:00:00.000",
                              "2025-06-10T08:00:00.000", "2025-06-10T23:59:59.999500"})
        givenStampedSale({.date = QLatin1String(stamp), .subtotal = 10});
    // After the period's end: in no bucket.
    givenStampedSale({.date = QStringLiteral("2025-06-11T00:00:00.000"), .subtotal = 10});
    const QDateTime allTime = at(QStringLiteral("2000-01-01T00:00:00.000"));
    // Takes one column of a report as texts, so that the buckets and their order can be compared
    // in one step.
    auto keys = [](const QList<QVariantMap>& rows, const char* key) {
        QStringList texts;
        for (const QVariantMap& row : rows)
            texts << row.value(QLatin1String(key)).toString();
        return texts;
    };

    const auto months = await(store().getMonthlySalesReport(shop, allTime, dayEnd));
    EXPECT_EQ(keys(months, "month"), QStringList({"2025-06", "2025-03", "2025-01"}));
    // One sale on the 9th and two on the 10th; the one on the 11th lies after the period.
    EXPECT_EQ(months[0]["sale_count"], 3);
    EXPECT_DOUBLE_EQ(months[0]["total_amount"].toDouble(), 30);
    const auto newestMonths = await(store().getMonthlySalesReport(shop, allTime, dayEnd, 2));
    // The limit counts months that have sales, from the newest back, so the two are June and
    // March, not June and the empty May.
    EXPECT_EQ(newestMonths, months.mid(0, 2));

    const auto days = await(store().getDailySalesReport(shop, allTime, dayEnd, 2));
    EXPECT_EQ(keys(days, "day"), QStringList({"2025-06-10", "2025-06-09"}));
    EXPECT_EQ(days[0]["sale_count"], 2);
    // A period that starts inside a month counts only its own part of it.
    const auto fromMidMonth =
        await(store().getMonthlySalesReport(shop, at(QStringLiteral("2025-06-10T00:00:00.000")), dayEnd, 7));
    ASSERT_EQ(fromMidMonth.size(), 1);
    // Two and not three: the sale of 9 June is in the month but before the period, so the whole
    // month's sum can't be used here.
    EXPECT_EQ(fromMidMonth[0]["sale_count"], 2);
}

// Compares the month sums kept in their own table with sums worked out afresh from the days, after
// each kind of change to a sale.
TEST_F(ReportsStoreTest, KeptMonthSumsFollowEveryChangeOfTheSales)
{
    const QDateTime allTime = at(QStringLiteral("2000-01-01T00:00:00.000"));
    const QDateTime future = at(QStringLiteral("2099-12-31T23:59:59.000"));
    // What range questions over each day find, added up per month.
    auto byDays = [&] {
        QList<QVariantMap> months;
        // Relies on the days coming in order: those of one month stand together, so a new entry is
        // needed only when the month changes.
        for (const QVariantMap& day : await(store().getDailySalesReport(shop, allTime, future))) {
            // The first seven characters of a day such as 2025-06-10 are its month, 2025-06.
            const QString month = day["day"].toString().left(7);
            if (months.isEmpty() || months.last()["month"] != month)
                months.append({{"month", month}, {"sale_count", 0}, {"total_amount", 0.0}});
            // Taken after the append, because growing the list can move its elements and leave an
            // earlier reference dangling.
            QVariantMap& last = months.last();
            last["sale_count"] = last["sale_count"].toLongLong() + day["sale_count"].toLongLong();
            last["total_amount"] = last["total_amount"].toDouble() + day["total_amount"].toDouble();
        }
        return months;
    };
    // The step name tells in a failure message which change broke the sums. A failed ASSERT leaves
    // only this lambda, so the later steps still run.
    auto expectKeptMatchesDays = [&](const char* step) {
        const auto kept = await(store().getMonthlySalesReport(shop, allTime, future));
        const auto days = byDays();
        // Must come before the loop, which uses the same index for both lists.
        ASSERT_EQ(kept.size(), days.size()) << step;
        for (qsizetype i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i]["month"], days[i]["month"]) << step;
            EXPECT_EQ(kept[i]["sale_count"].toLongLong(), days[i]["sale_count"].toLongLong()) << step;
            EXPECT_DOUBLE_EQ(kept[i]["total_amount"].toDouble(), days[i]["total_amount"].toDouble()) << step;
        }
    };
    const qint64 may = givenStampedSale({.date = QStringLiteral("2025-05-20T09:00:00.000"), .subtotal = 10});
    const qint64 june = givenStampedSale({.date = QStringLiteral("2025-06-10T09:00:00.000"), .subtotal = 20});
    givenStampedSale({.date = QStringLiteral("2025-06-30T23:59:59.999999"), .subtotal = 5});
    // Stamps outside every day's bounds count in no month, kept or asked.
    givenStampedSale({.date = QStringLiteral("2025-05-01 08:00:00"), .subtotal = 1000});
    // As text, 2025-06-31 sorts after the last moment of June and before July, so no day's range
    // holds it, although its first seven characters read as June.
    givenStampedSale({.date = QStringLiteral("2025-06-31T10:00:00.000"), .subtotal = 1000});
    givenStampedSale({.date = QStringLiteral("2025-06-00T10:00:00.000"), .subtotal = 1000});
    givenStampedSale({.date = QStringLiteral("garbage"), .subtotal = 1000});
    expectKeptMatchesDays("written");
    // The four odd stamps have added no month of their own; the 1000 in each would also have shown
    // up in the totals compared above.
    EXPECT_EQ(await(store().getMonthlySalesReport(shop, allTime, future)).size(), 2);

    execute(QStringLiteral("UPDATE pos_sales SET total = 12.5 WHERE id = ?"), {may});
    // The change was made by SQL and not through a store method, so the database itself has to
    // carry it over into the kept sums.
    expectKeptMatchesDays("total changed");
    execute(QStringLiteral("UPDATE pos_sales SET sale_date = '2025-07-01T00:00:00.000' WHERE id = ?"),
            {june});
    // The sale now stands at the very first moment of July. Its 20 must leave June, where 5
    // remains, and open a new month.
    expectKeptMatchesDays("moved to July");
    execute(QStringLiteral("UPDATE pos_sales SET shop_id = 'OTHER' WHERE id = ?"), {may});
    // May had only this sale, so for this shop the month must disappear from the report and not
    // stay as a row of zeros.
    expectKeptMatchesDays("moved to another shop");
    execute(QStringLiteral("DELETE FROM pos_sales WHERE id = ?"), {june});
    // July loses its only sale in the same way, this time by deletion.
    expectKeptMatchesDays("deleted");
    // Written while a sync pass applies the server's rows.
    execute(QStringLiteral("UPDATE sync_meta SET applying = 1 WHERE id = 1"));
    // Written while the applying mark is set; the month sums must count this sale all the same.
    givenStampedSale({.date = QStringLiteral("2025-08-02T09:00:00.000"), .subtotal = 7});
    execute(QStringLiteral("UPDATE sync_meta SET applying = 0 WHERE id = 1"));
    expectKeptMatchesDays("applied by a sync pass");
    const auto months = await(store().getMonthlySalesReport(shop, allTime, future));
    // Of all the changes above, August with 7 and June with 5 are what is left for this shop.
    ASSERT_EQ(months.size(), 2);
    EXPECT_EQ(months[0]["month"], "2025-08");
    EXPECT_EQ(months[1]["month"], "2025-06");
    // Only the sale from the last microsecond of June remains there.
    EXPECT_EQ(months[1]["sale_count"], 1);
    // The May sale that changed shops must now be counted under its new shop.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM pos_sales_months WHERE shop_id = 'OTHER'")), 1);
    // The sales' own change tracking goes on beside the month sums.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' "
                                    "AND name LIKE 'trg_pos_sales_%'")),
              6);

    // A file from before the month sums: they are built from its sales when it opens.
    for (const char* drop : {"DROP TRIGGER trg_pos_sales_months_ins", "DROP TRIGGER trg_pos_sales_months_upd",
                             "DROP TRIGGER trg_pos_sales_months_del", "DROP TABLE pos_sales_months",
                             "DELETE FROM app_flags WHERE name = 'sales_months_v1'"})
        execute(QLatin1String(drop));
    // Added while the triggers and the table are gone, so only a rebuild from the sales themselves
    // can count it.
    givenStampedSale({.date = QStringLiteral("2025-08-03T09:00:00.000"), .subtotal = 3});
    // The flag was deleted together with the table, so this opening has to build the sums again.
    reopen();
    expectKeptMatchesDays("built on opening");
    // The sales of 2 and 3 August: one written before the table was dropped, one after.
    EXPECT_EQ(await(store().getMonthlySalesReport(shop, allTime, future))[0]["sale_count"], 2);
}

TEST_F(ReportsStoreTest, AMonthOnlyPartlyInThePeriodIsAskedOfTheSales)
{
    givenStampedSale({.date = QStringLiteral("2025-06-05T09:00:00.000"), .subtotal = 10});
    givenStampedSale({.date = QStringLiteral("2025-06-20T09:00:00.000"), .subtotal = 20});
    auto june = [&](const char* from, const char* to) {
        const auto rows =
            await(store().getMonthlySalesReport(shop, at(QLatin1String(from)), at(QLatin1String(to))));
        // Both sales are in June, so the first row can only be that month; no row at all counts as
        // 0.
        return rows.isEmpty() ? 0.0 : rows[0]["total_amount"].toDouble();
    };
    EXPECT_EQ(june("2025-06-01T00:00:00.000", "2025-06-30T23:59:59.000"), 30);
    // Starting on the 6th leaves out the sale of the 5th. The kept sum of 30 would be wrong here,
    // so the sales have to be asked.
    EXPECT_EQ(june("2025-06-06T00:00:00.000", "2025-06-30T23:59:59.000"), 20);
    // The same at the other end: the sale of the 20th comes after the period and only 10 is left.
    EXPECT_EQ(june("2025-06-01T00:00:00.000", "2025-06-10T23:59:59.000"), 10);
    // Nothing of June after the period's end: the kept month answers.
    EXPECT_EQ(june("2025-01-01T00:00:00.000", "2025-06-25T23:59:59.000"), 30);
}

// The sales list comes as typed rows from one method and as maps from another; both must hold the
// same values in the same order.
TEST_F(ReportsStoreTest, TheSalesListHoldsWhatTheSaleRowsHold)
{
    givenStampedSale(
        {.date = QStringLiteral("2025-06-10T09:00:00.000"), .subtotal = 40, .card = 5, .due = 15});
    // Has the same stamp as the sale before it, so only the id can decide which of the two comes
    // first.
    const qint64 named = givenStampedSale({.date = QStringLiteral("2025-06-10T09:00:00.000"),
                                           .subtotal = 12.5,
                                           .customer = QStringLiteral("Rana")});
    // Leaves one sale with an invoice number and one without, so both forms are compared. It runs
    // before the third sale is written and so doesn't touch it.
    execute(QStringLiteral("UPDATE pos_sales SET invoice_number = '2506-AB12-0001' WHERE id <> ?"), {named});
    givenStampedSale({.date = QStringLiteral("2025-06-11T09:00:00.000"), .subtotal = 99});

    const auto rows = await(store().getSalesInRange(shop, dayStart, dayEnd));
    const SaleList list = await(store().getSaleListInRange(shop, dayStart, dayEnd));
    ASSERT_EQ(list.size(), 2);
    ASSERT_EQ(rows.size(), 2);
    // Keeps NULL apart from an empty text: a missing value becomes an empty optional, not an empty
    // string.
    auto text = [](const QVariant& value) {
        return value.isNull() ? std::optional<QString>() : std::optional<QString>(value.toString());
    };
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QVariantMap& row = rows[i];
        const SaleListRow& sale = list[i];
        EXPECT_EQ(sale.id, row["id"].toLongLong());
        EXPECT_EQ(sale.invoiceNumber, text(row["invoice_number"]));
        EXPECT_EQ(sale.customerName, text(row["customer_name"]));
        EXPECT_EQ(sale.saleDate, row["sale_date"].toString());
        // Exact equality is right here: both sides read the same stored number and nothing is
        // calculated.
        EXPECT_EQ(sale.total, row["total"].toDouble());
        EXPECT_EQ(sale.cashAmount, row["cash_amount"].toDouble());
        EXPECT_EQ(sale.cardAmount, row["card_amount"].toDouble());
        EXPECT_EQ(sale.dueAmount, row["due_amount"].toDouble());
    }
    // Same stamp: the higher id first.
    EXPECT_EQ(list[0].id, named);
    EXPECT_EQ(list[0].customerName, QStringLiteral("Rana"));
    EXPECT_FALSE(list[0].invoiceNumber);
    EXPECT_EQ(list[1].invoiceNumber, QStringLiteral("2506-AB12-0001"));
    // This sale was written with 15 due.
    EXPECT_TRUE(list[1].isDue());
}

TEST_F(ReportsStoreTest, ProductGroupsMergeCategoriesOfOneName)
{
    auto category = [&](const char* name) {
        return insert(QStringLiteral("INSERT INTO pos_categories (shop_id, name) VALUES (?, ?)"),
                      {shop, QString::fromUtf8(name)});
    };
    // Takes a QVariant so that a null one can stand for a product without a category.
    auto product = [&](const QVariant& categoryId) {
        return insert(QStringLiteral("INSERT INTO pos_products (shop_id, category_id, name, price, stock) "
                                     "VALUES (?, ?, 'P', 1, 0)"),
                      {shop, categoryId});
    };
    const qint64 drinks = product(category("Drinks"));
    // A second category with the same name but another id; the report groups by name, so the two
    // must merge.
    const qint64 moreDrinks = product(category("Drinks"));
    // A real category with the very name that the report gives to products without one; both end
    // up in one group.
    const qint64 named = product(category("Uncategorized"));
    const qint64 plain = product(QVariant());
    // No category has the id 999 here, so this product must be treated like one without a
    // category.
    const qint64 lostCategory = product(999);
    const qint64 apples = product(category("\xc3\x84pfel")); // a tie: by code, after "Zz"
    const qint64 zzCategory = category("Zz");
    const qint64 zz = product(zzCategory);
    const qint64 gone = product(QVariant());
    execute(QStringLiteral("DELETE FROM pos_products WHERE id = ?"), {gone});
    givenStampedSale({.lines = {{.product = drinks, .lineTotal = 10, .buyingCost = 0},
                                {.product = moreDrinks, .lineTotal = 15, .buyingCost = 0},
                                {.product = named, .lineTotal = 1, .buyingCost = 0},
                                {.product = plain, .lineTotal = 2, .buyingCost = 0},
                                {.product = lostCategory, .lineTotal = 3, .buyingCost = 0},
                                {.product = gone, .lineTotal = 4, .buyingCost = 0},
                                {.product = apples, .lineTotal = 7, .buyingCost = 0},
                                {.product = zz, .lineTotal = 7, .buyingCost = 0}},
                      .date = QStringLiteral("2025-06-10T09:00:00.000")});

    const auto groups = await(store().getCategorySalesReport(shop, dayStart, dayEnd));
    // Drinks is 10 + 15. Uncategorized is 1 + 2 + 3 + 4, from the real category, no category, a
    // lost category and a deleted product. In the tie on 7, Z (0x5A) comes before the first byte
    // of the other name (0xC3).
    EXPECT_EQ(groups, (QList<QVariantMap>{
                          {{"group_name", "Drinks"}, {"total_amount", 25.0}},
                          {{"group_name", "Uncategorized"}, {"total_amount", 10.0}},
                          {{"group_name", "Zz"}, {"total_amount", 7.0}},
                          {{"group_name", QString::fromUtf8("\xc3\x84pfel")}, {"total_amount", 7.0}},
                      }));
    EXPECT_TRUE(await(store().getCategorySalesReport(shop, dayEnd, dayStart)).isEmpty());
    // The same as the plain grouped query.
    const QString grouped = QStringLiteral("SELECT COALESCE(c.name, 'Uncategorized') AS group_name, "
                                           "TOTAL(i.line_total) AS total_amount FROM pos_sale_items i "
                                           "LEFT JOIN pos_products p ON p.id = i.product_id "
                                           "LEFT JOIN pos_categories c ON c.id = p.category_id "
                                           "GROUP BY group_name ORDER BY total_amount DESC, group_name");
    // The plain query has no shop or period condition, which works only because every sale written
    // so far belongs to this shop and this day.
    EXPECT_EQ(groups, rows(grouped));
    // A product far from the others (looked up by itself), then one beyond any narrow id range.
    double zzTotal = 7;
    // The earlier products have small ids next to each other; these two stretch the range of ids
    // in two steps, and the result must not depend on that.
    for (const qint64 id : {500'000, 5'000'000}) {
        insert(QStringLiteral("INSERT INTO pos_products (id, shop_id, category_id, name, price, stock) "
                              "VALUES (?, ?, ?, 'Far', 1, 0)"),
               {id, shop, zzCategory});
        givenStampedSale({.lines = {{.product = id, .lineTotal = 100, .buyingCost = 0}},
                          .date = QStringLiteral("2025-06-10T10:00:00.000")});
        zzTotal += 100;
        const auto spread = await(store().getCategorySalesReport(shop, dayStart, dayEnd));
        ASSERT_FALSE(spread.isEmpty());
        // Zz rises from 7 to 107 and then to 207, which puts it ahead of the 25 of Drinks.
        EXPECT_EQ(spread[0], (QVariantMap{{"group_name", "Zz"}, {"total_amount", zzTotal}})) << id;
        EXPECT_EQ(spread, rows(grouped)) << id;
    }
}

TEST_F(ReportsStoreTest, TopProductsAreTheFiveLargestByStoredName)
{
    // Seven names; "Tea" twice with whole quantities, "Jam" with a fractional one, "Nut" and "Fig"
    // tied on amount, "Salt" and "Rice" below the five.
    givenStampedSale({.lines = {{.name = "Tea", .quantity = 2, .lineTotal = 20, .buyingCost = 0},
                                {.name = "Jam", .quantity = 1, .lineTotal = 30, .buyingCost = 0},
                                {.name = "Nut", .quantity = 1, .lineTotal = 8, .buyingCost = 0},
                                {.name = "Fig", .quantity = 4, .lineTotal = 8, .buyingCost = 0},
                                {.name = "Salt", .quantity = 1, .lineTotal = 1, .buyingCost = 0},
                                {.name = "Rice", .quantity = 1, .lineTotal = 2, .buyingCost = 0},
                                {.name = "Oil", .quantity = 1, .lineTotal = 5, .buyingCost = 0}},
                      .date = QStringLiteral("2025-06-10T09:00:00.000")});
    // With this sale Tea reaches 35 and passes Jam's 30; by the first sale alone Jam would lead.
    givenStampedSale({.lines = {{.name = "Tea", .quantity = 3, .lineTotal = 15, .buyingCost = 0}},
                      .date = QStringLiteral("2025-06-10T10:00:00.000")});
    // Set by SQL to give this name a fractional quantity, while the others keep whole numbers.
    execute(QStringLiteral("UPDATE pos_sale_items SET quantity = 1.5 WHERE product_name = 'Jam'"));

    const auto top = await(store().getTopProductsInRange(shop, dayStart, dayEnd));
    ASSERT_EQ(top.size(), 5);
    // The quantity 2 + 3 is expected as the whole number 5, the amount as 35.0.
    EXPECT_EQ(top[0], (QVariantMap{{"product_name", "Tea"}, {"total_qty", 5}, {"total_amount", 35.0}}));
    EXPECT_EQ(top[1]["total_qty"].toDouble(), 1.5);
    // Fig and Nut both have 8; the name decides, not the quantity or the order in the sale.
    EXPECT_EQ(top[2]["product_name"], "Fig");
    EXPECT_EQ(top[3]["product_name"], "Nut");
    // Oil with 5 takes the last place, and Rice with 2 and Salt with 1 are cut off.
    EXPECT_EQ(top[4]["product_name"], "Oil");
    // The same as the plain grouped query.
    EXPECT_EQ(top, rows(QStringLiteral(
                       "SELECT i.product_name AS product_name, SUM(i.quantity) AS total_qty, "
                       "TOTAL(i.line_total) AS total_amount FROM pos_sale_items i "
                       "GROUP BY i.product_name ORDER BY total_amount DESC, product_name LIMIT 5")));
    EXPECT_TRUE(await(store().getTopProductsInRange(shop, dayEnd, dayStart)).isEmpty());
}

// A day has one closing row for each shop; closing it again must change that row and not add
// another.
TEST_F(ReportsStoreTest, ClosingADayTwiceRenewsItsOneRow)
{
    const QString day = QStringLiteral("2025-06-10");
    EXPECT_FALSE(await(store().isDayClosed(shop, day)));

    await(store().closeDay(day, shop, QStringLiteral("ana")));
    // Remembered to show later that the second closing kept the row's identity for syncing.
    const QString firstSyncId = scalar(QStringLiteral("SELECT sync_id FROM pos_day_closures")).toString();
    const QString firstClosedAt = scalar(QStringLiteral("SELECT closed_at FROM pos_day_closures")).toString();
    await(store().closeDay(day, shop, QStringLiteral("ben")));

    EXPECT_TRUE(await(store().isDayClosed(shop, day)));
    EXPECT_FALSE(await(store().isDayClosed(shop, QStringLiteral("2025-06-11"))));
    // The same day in another shop stays open, so the shop is part of the key as well as the day.
    EXPECT_FALSE(await(store().isDayClosed(QStringLiteral("SHOP-2"), day)));
    EXPECT_EQ(count(QStringLiteral("pos_day_closures")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT closed_by FROM pos_day_closures")), "ben");
    // Not strictly later, because both closings can fall within the same tick of the clock.
    EXPECT_GE(scalar(QStringLiteral("SELECT closed_at FROM pos_day_closures")).toString(), firstClosedAt);
    // An unchanged sync_id shows that the row was updated in place; a row deleted and written anew
    // could not be matched to the old one.
    EXPECT_EQ(scalar(QStringLiteral("SELECT sync_id FROM pos_day_closures")), firstSyncId);
    EXPECT_EQ(scalar(QStringLiteral("SELECT dirty FROM pos_day_closures")), 1);
}

} // namespace
