/*
 * Checks how the store works out what customers owe and how it lists, totals, edits and deletes
 * expenses. Each test writes rows through the fixture or the store's own methods, then reads them
 * back through the queries under test. The tests set no balance directly: it follows from the due
 * part of the sales minus the payments, and the single balance, the status list, the due list and
 * the summary must agree on it. A second shop or a date outside the period is added where a query
 * has to leave rows out.
 */
#include "reports_fixture.h"

#include <gtest/gtest.h>

namespace {

class CustomersStoreTest : public ReportsFixture
{
protected:
    // A credit sale through the real sale path; returns its id.
    qint64 givenCreditSale(qint64 customerId, double due)
    {
        // The whole amount is due and no cash or card is given, so each call raises the customer's
        // balance by exactly `due`.
        return givenSale({.subtotal = due,
                          .due = due,
                          .customerId = customerId,
                          .customer = QStringLiteral("Customer"),
                          .username = QStringLiteral("ana")});
    }

    QVariantMap statusOf(qint64 customerId)
    {
        for (const auto& row : await(store().getCustomersWithStatus(shop)))
            if (row["id"] == customerId)
                return row;
        return {};
    }

    // Keeps the order in which the store returns the rows, so a comparison with a list checks the
    // order as well as the members.
    QList<qint64> idsWithDue()
    {
        QList<qint64> ids;
        for (const auto& row : await(store().getCustomersWithDue(shop)))
            ids.append(row["id"].toLongLong());
        return ids;
    }
};

TEST_F(CustomersStoreTest, TheDueSummaryAddsUpEveryBalanceAndKeepsTheLargest)
{
    // Balances by name: Abir 20, Bina 50, Dana 20, Eva 0 (paid off), Faruk 35, Gita 20.
    const QList<QPair<QString, double>> owing = {{"Gita", 20}, {"Abir", 20}, {"Bina", 50},
                                                 {"Dana", 20}, {"Eva", 10},  {"Faruk", 35}};
    // Gita is added before Abir and Dana, so the ids don't follow the names and a tie broken by id
    // would give a different third name.
    for (const auto& [name, due] : owing) {
        const qint64 id = givenCustomer({.name = name, .mobile = "017" + name});
        givenCreditSale(id, due);
        if (name == QLatin1String("Eva"))
            await(store().addCustomerPayment(shop, id, due));
    }
    const auto rows = await(store().getCustomersWithDue(shop));
    double total = 0;
    for (const QVariantMap& row : rows)
        total += row["balance"].toDouble();

    // The limit of 3 cuts only the list of names; the total still covers all five customers who
    // owe something.
    const DatabaseHelper::DueSummary summary = await(store().getDueSummary(shop, 3));
    // An exact comparison works here because whole amounts of this size add up without rounding in
    // a double, in whatever order they are summed.
    EXPECT_EQ(summary.total, total);
    // 20 + 50 + 20 + 35 + 20 = 145; Eva's 10 was paid and adds nothing.
    EXPECT_DOUBLE_EQ(summary.total, 145);
    QStringList names;
    for (const QVariantMap& row : summary.largest)
        names << row["name"].toString();
    // A tie on 20: the first by name stays.
    EXPECT_EQ(names, QStringList({"Bina", "Faruk", "Abir"}));
    EXPECT_EQ(summary.largest[2]["balance"], 20.0);
    // The full due list is ordered by name, so its first row is Abir, the same customer who won
    // the tie in the summary.
    EXPECT_EQ(summary.largest[2]["id"], rows[0]["id"]);
    // A limit above the number of debtors returns just those who owe: five of the six customers,
    // without Eva.
    EXPECT_EQ(await(store().getDueSummary(shop, 10)).largest.size(), 5);
    EXPECT_TRUE(await(store().getDueSummary(shop, 0)).largest.isEmpty());
}

TEST_F(CustomersStoreTest, BalanceFollowsDueSalesAndPayments)
{
    const qint64 rana = givenCustomer({.name = QStringLiteral("Rana")});
    const qint64 abir = givenCustomer({.name = QStringLiteral("Abir")});
    const qint64 first = givenCreditSale(rana, 30);
    const qint64 second = givenCreditSale(rana, 20);
    // A cash sale of the same customer owes nothing.
    givenSale({.subtotal = 10,
               .customerId = rana,
               .customer = QStringLiteral("Rana"),
               .username = QStringLiteral("ana")});
    // 30 + 20 due minus 45 paid leaves 5, the figure that the three balance queries below must all
    // give.
    await(store().addCustomerPayment(shop, rana, 45));

    EXPECT_DOUBLE_EQ(await(store().getCustomerBalance(rana)), 5);
    const QVariantMap status = statusOf(rana);
    EXPECT_DOUBLE_EQ(status["balance"].toDouble(), 5);
    EXPECT_EQ(status["payment_count"], 1);
    // Abir has neither sales nor payments, yet the status list must still hold a row with zeros
    // for such a customer.
    EXPECT_DOUBLE_EQ(statusOf(abir)["balance"].toDouble(), 0);
    EXPECT_EQ(statusOf(abir)["payment_count"], 0);
    EXPECT_EQ(idsWithDue(), QList<qint64>{rana});
    const auto withDue = await(store().getCustomersWithDue(shop));
    EXPECT_DOUBLE_EQ(withDue[0]["balance"].toDouble(), 5);
    EXPECT_EQ(withDue[0]["name"], "Rana");

    // Only the credit sales, newest first (same stamp: the later one first).
    const auto history = await(store().getCustomerDueHistory(rana));
    // Rana has three sales, but the one paid in cash has no due part and stays out of this
    // history.
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[0]["id"], second);
    EXPECT_EQ(history[1]["id"], first);

    await(store().addCustomerPayment(shop, rana, 10));
    // Paying 10 on a debt of 5 leaves -5: the credit is kept as a negative balance, not cut off at
    // 0.
    EXPECT_DOUBLE_EQ(await(store().getCustomerBalance(rana)), -5);
    // A customer in credit isn't a debtor, so a negative balance must not appear in the due list.
    EXPECT_TRUE(idsWithDue().isEmpty());
    const auto payments = await(store().getCustomerPayments(rana));
    ASSERT_EQ(payments.size(), 2);
    // Payments come newest first, so the 10 stands before the earlier 45.
    EXPECT_DOUBLE_EQ(payments[0]["amount"].toDouble(), 10);
    EXPECT_EQ(payments[0]["shop_id"], shop);
    // A new payment is stored with its dirty mark set.
    EXPECT_EQ(payments[0]["dirty"], 1);
}

TEST_F(CustomersStoreTest, DuesPaidToTheCentAreNotOwed)
{
    const qint64 exact = givenCustomer({.name = QStringLiteral("Exact")});
    givenCreditSale(exact, 0.1);
    givenCreditSale(exact, 0.2);
    await(store().addCustomerPayment(shop, exact, 0.3)); // 0.1 + 0.2 - 0.3 is 5.6e-17 in binary
    const qint64 cent = givenCustomer({.name = QStringLiteral("Cent")});
    givenCreditSale(cent, 0.01);

    // The due list needs a tolerance between the two cases: the leftover of 5.6e-17 must drop out,
    // while a real debt of 0.01 must stay in.
    EXPECT_EQ(idsWithDue(), QList<qint64>{cent});
}

TEST_F(CustomersStoreTest, CustomersAreListedByNameWithinTheirShop)
{
    givenCustomer({.name = QStringLiteral("rana")});
    givenCustomer({.name = QStringLiteral("Zia")});
    givenCustomer({.name = QStringLiteral("Abir")});
    // Belongs to another shop, so it must not show up among the three names below.
    await(store().insertCustomer(QStringLiteral("SHOP-2"), QStringLiteral("Other"), QStringLiteral("1"),
                                 QStringLiteral("Road 1")));
    QStringList names;
    for (const auto& row : await(store().getCustomers(shop)))
        names.append(row["name"].toString());
    // Capitals come before small letters in byte order, Z being 0x5A and r 0x72, which puts "rana"
    // last.
    EXPECT_EQ(names, (QStringList{"Abir", "Zia", "rana"})); // SQLite's byte order
    // A null name must be refused with an exception, not stored as an unnamed customer.
    EXPECT_THROW(await(store().insertCustomer(shop, QString(), QStringLiteral("1"), std::nullopt)),
                 SqliteError);
}

TEST_F(CustomersStoreTest, ExpensesFilterByPeriodAndCategory)
{
    givenExpense(QStringLiteral("2025-06-10T09:00:00.000"), 100, QStringLiteral("cash"),
                 QStringLiteral("Shop Rent"));
    givenExpense(QStringLiteral("2025-06-10T09:00:00.000"), 50, QStringLiteral("bank"),
                 QStringLiteral("Shop Rent"));
    givenExpense(QStringLiteral("2025-06-10T08:00:00.000"), 120, QStringLiteral("cash"),
                 QStringLiteral("Other"));
    // Lies one day after the period; its large amount would stand out at once in any list or total
    // that let it in.
    givenExpense(QStringLiteral("2025-06-11T08:00:00.000"), 999, QStringLiteral("cash"),
                 QStringLiteral("Other"));
    const QDateTime from = at(QStringLiteral("2025-06-10T00:00:00.000"));
    const QDateTime to = at(QStringLiteral("2025-06-10T23:59:59.000"));

    // Three ways to ask for no category filter: no value, a null string and the word "all". Each
    // must give the same three rows.
    for (const std::optional<QString>& all : {std::optional<QString>(), std::optional<QString>(QString()),
                                              std::optional<QString>(QStringLiteral("all"))}) {
        const auto rows = await(store().getExpenses(shop, all, from, to));
        ASSERT_EQ(rows.size(), 3);
        // Same stamp: the later id first.
        EXPECT_DOUBLE_EQ(rows[0]["amount"].toDouble(), 50);
        EXPECT_DOUBLE_EQ(rows[1]["amount"].toDouble(), 100);
        // At 08:00 this expense is the earliest of the day, so it comes last although its amount
        // is the largest.
        EXPECT_DOUBLE_EQ(rows[2]["amount"].toDouble(), 120);
    }
    EXPECT_EQ(await(store().getExpenses(shop, QStringLiteral("Shop Rent"), from, to)).size(), 2);

    const auto breakdown = await(store().getExpenseCategoryBreakdown(shop, from, to));
    // Shop Rent adds up 100 in cash and 50 by bank, so the payment method plays no part in the
    // breakdown.
    EXPECT_EQ(breakdown, (DatabaseHelper::CategoryTotals{{"Shop Rent", 150.0}, {"Other", 120.0}}));
    EXPECT_TRUE(await(store().getExpenseCategoryBreakdown(shop, to.addDays(5), to.addDays(6))).isEmpty());
}

TEST_F(CustomersStoreTest, ExpenseEditsKeepShopAndUser)
{
    const qint64 id =
        await(store().insertExpense(shop, QStringLiteral("Rent"), QStringLiteral("Shop Rent"), 100,
                                    QStringLiteral("2025-06-10T09:00:00.000"), QStringLiteral("June"),
                                    QStringLiteral("cash"), QStringLiteral("ana")));
    // Returns the number of rows changed. The call takes neither shop nor user, which is why both
    // must survive the edit, as checked below.
    EXPECT_EQ(await(store().updateExpense(id, QStringLiteral("Power"), QStringLiteral("Electricity Bill"), 80,
                                          QStringLiteral("2025-06-11T09:00:00.000"), std::nullopt,
                                          QStringLiteral("bank"))),
              1);
    // Looking only at the 11th also shows that the expense has moved there from the 10th.
    const auto rows =
        await(store().getExpenses(shop, std::nullopt, at(QStringLiteral("2025-06-11T00:00:00.000")),
                                  at(QStringLiteral("2025-06-11T23:59:59.000"))));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["title"], "Power");
    // Passing no note clears the old "June" to NULL; it doesn't mean that the note is left as it
    // was.
    EXPECT_TRUE(rows[0]["note"].isNull());
    EXPECT_EQ(rows[0]["payment_method"], "bank");
    EXPECT_EQ(rows[0]["username"], "ana");
    EXPECT_EQ(rows[0]["shop_id"], shop);

    // An id without a row changes nothing and is reported as 0, not as an exception.
    EXPECT_EQ(await(store().updateExpense(id + 1, QStringLiteral("x"), QStringLiteral("Other"), 1,
                                          QStringLiteral("2025-06-11T09:00:00.000"), std::nullopt,
                                          QStringLiteral("cash"))),
              0);
    EXPECT_EQ(await(store().deleteExpense(id + 1)), 0);
    EXPECT_EQ(await(store().deleteExpense(id)), 1);
    EXPECT_EQ(count(QStringLiteral("pos_expenses")), 0);
    // Two deletions were asked for, but only the one that removed a row leaves a tombstone.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM sync_tombstones WHERE table_name = 'pos_expenses'")), 1);
}

} // namespace
