/*
 * Adds refunds, purchases, expenses and a tax rate to the test shop, so that a report test can set
 * up a period with known figures. Apart from expenses, which go through the store, the rows are
 * written with direct SQL.
 */
#pragma once

#include "store_fixture.h"

// Rows of the other ledgers stamped at chosen times (the store's own writes stamp the current
// time), for the reports over them.
class ReportsFixture : public StoreTest
{
protected:
    // The quantity is fixed at 1, so sellPrice and buyingCost are the amounts of the whole refund.
    void givenRefund(const QString& date, double sellPrice, double buyingCost)
    {
        insert(QStringLiteral(
                   "INSERT INTO pos_refunds (shop_id, product_id, product_name, sell_price, buying_cost, "
                   "quantity, refund_date, username) VALUES (?, 0, 'Tea', ?, ?, 1, ?, 'ana')"),
               {shop, sellPrice, buyingCost, date});
    }

    // The buying price is per unit: 10 with quantity 3 is a purchase of 30.
    void givenPurchase(const QString& date, double buyingPrice, qint64 quantity)
    {
        insert(QStringLiteral(
                   "INSERT INTO pos_purchases (shop_id, product_id, product_name, buying_price, "
                   "selling_price, quantity, purchase_date, username) VALUES (?, 1, 'Tea', ?, ?, ?, ?, "
                   "'ana')"),
               {shop, buyingPrice, buyingPrice * 2, quantity, date});
    }

    void givenExpense(const QString& date, double amount, const QString& method = QStringLiteral("cash"),
                      const QString& category = QStringLiteral("Other"))
    {
        await(store().insertExpense(shop, QStringLiteral("Expense"), category, amount, date, std::nullopt,
                                    method, QStringLiteral("ana")));
    }

    // The rate is in percent, so 10 means a tenth.
    void givenTaxRate(double percent)
    {
        insert(QStringLiteral("INSERT INTO pos_settings (shop_id, govt_tax_percent) VALUES (?, ?)"),
               {shop, percent});
    }
};
