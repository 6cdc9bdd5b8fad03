/*
 * Records the SQL that the report and dashboard calls really run, then asks SQLite for the plan of
 * each recorded SELECT and fails on a full scan of a big table. The trace callback fills the
 * fixture's list, which the test walks afterwards. Tracing starts once the test data is in and
 * stops before the plans are read, so the list holds what ran in between.
 */
#include "store_fixture.h"

#include "services/sqlite_db.h"

#include <QRegularExpression>

#include <sqlite3.h>

namespace {

// Every statement a set of store operations runs, with its values bound in, and how SQLite answers it.
class PlanTest : public StoreTest
{
protected:
    // SQLite hands back the context given at registration, here the address of the statements
    // list. For SQLITE_TRACE_STMT the third argument is the prepared statement about to run.
    static int traced(unsigned, void* context, void* statement, void*)
    {
        // Bound values are written into the expanded text as literals, so it can be explained
        // later with nothing left to bind. It is null when memory runs out or the text passes
        // SQLite's length limit; otherwise it must be released with sqlite3_free.
        char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql) {
            static_cast<QStringList*>(context)->append(QString::fromUtf8(sql));
            sqlite3_free(sql);
        }
        return 0;
    }

    void startTracing()
    {
        auto on = [this](Connection& db) {
            sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &PlanTest::traced, &statements);
        };
        await(store().run(on));
    }
    // The connection holds a raw pointer to statements, so the callback has to be removed while
    // the fixture still exists.
    void stopTracing()
    {
        auto off = [](Connection& db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); };
        await(store().run(off));
    }

    QStringList plan(const QString& sql)
    {
        QStringList steps;
        for (const QVariantMap& row : rows(QStringLiteral("EXPLAIN QUERY PLAN ") + sql))
            steps << row.value(QStringLiteral("detail")).toString();
        return steps;
    }

    QStringList statements;
};

TEST_F(PlanTest, ReportsAndTheDashboardReadSalesAndLinesThroughIndexesOnly)
{
    givenShop();
    const qint64 tea = givenProduct({.name = "Tea"});
    givenSale({.lines = {{.product = tea, .quantity = 2}}});
    givenStampedSale({.lines = {{.product = tea, .buyingCost = 6}}, .date = "2025-05-10T10:00:00.000"});
    const QDateTime from = at("2025-05-01T00:00:00.000");
    const QDateTime to = at("2025-05-31T23:59:59.000");
    const QDateTime allTime = at("2000-01-01T00:00:00.000");

    startTracing();
    DatabaseHelper& s = store();
    await(s.getSalesInRange(shop, from, to));
    await(s.getSaleListInRange(shop, from, to));
    await(s.getRefunds(shop, from, to));
    await(s.getFinancialSummary(shop, from, to));
    await(s.getPurchasesReport(shop, from, to));
    await(s.getExpenses(shop, std::nullopt, from, to));
    await(s.getExpenses(shop, QStringLiteral("Shop Rent"), from, to));
    await(s.getExpenseCategoryBreakdown(shop, from, to));
    await(s.getDaySummary(shop, from));
    await(s.isDayClosed(shop, QStringLiteral("2025-05-01")));
    await(s.getPaymentTypesReport(shop, from, to));
    await(s.getCashDrawerSummary(shop, from, to));
    await(s.getDailySalesReport(shop, from, to));
    await(s.getMonthlySalesReport(shop, allTime, to));
    // Up to a date past the sale, so that the charts' bucket sums run too.
    const QDateTime future = at("2099-12-31T23:59:59.000");
    await(s.getDailySalesReport(shop, allTime, future, 7));
    await(s.getMonthlySalesReport(shop, allTime, future, 7));
    // A month that reaches past the period's end is checked for later sales of it.
    await(s.getMonthlySalesReport(shop, allTime, at("2025-05-20T23:59:59.000"), 7));
    await(s.getCategorySalesReport(shop, allTime, future));
    await(s.getTopProductsInRange(shop, from, to));
    await(s.getCategorySalesReport(shop, from, to));
    await(s.getTopCustomers(shop, from, to));
    await(s.getCustomersWithDue(shop));
    await(s.getDueSummary(shop, 3));
    await(s.getLowStockProducts(shop));
    stopTracing();

    // A short or empty trace would let the loop below pass without proving anything.
    ASSERT_GE(statements.size(), 20);
    // A full pass over a big table, as SQLite names it: "SCAN pos_sales", "SCAN s", "SCAN i USING ...".
    static const QRegularExpression fullScan(QStringLiteral(
        "^SCAN (pos_sales|pos_sale_items|pos_refunds|pos_expenses|pos_purchases|pos_due_payments|"
        "pos_customers|pos_products|s|i|p|c)\\b"));
    int checked = 0;
    for (const QString& sql : std::as_const(statements)) {
        if (!sql.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
            continue;
        ++checked;
        // "SEARCH s USING INDEX ..." passes. "SCAN s USING COVERING INDEX ..." fails, because it
        // still walks the whole index. The word boundary keeps the alias s from matching a longer
        // name.
        for (const QString& step : plan(sql))
            EXPECT_FALSE(fullScan.match(step).hasMatch())
                << step.toStdString() << "\n  in " << sql.toStdString();
    }
    EXPECT_GE(checked, 20);
}

} // namespace
