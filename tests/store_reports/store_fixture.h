/*
 * Sets up a signed-in session around a store and offers short ways to fill and query its database.
 * Helpers with raw SQL wrap it in a job, hand it to the store's run and wait for the result, so a
 * row is written before the next line of a test starts. The given... helpers build on these, apart
 * from expenses, which use the store's own insert.
 */
#pragma once

#include "await.h"
#include "services/database_helper.h"
#include "services/session_service.h"
#include "temp_env.h"

#include <QDateTime>

// A real database file per test, signed in as an admin of one shop, with helpers that write rows
// stamped at chosen times (the store's own writes stamp the current time).
class StoreFixture : public TempEnvTest
{
protected:
    const QString shop = QStringLiteral("SHOP-1");

    void SetUp() override
    {
        // The base class goes first, so its environment is ready before the session is filled in.
        TempEnvTest::SetUp();
        SessionService::currentShopId = shop;
        SessionService::currentUsername = QStringLiteral("ana");
        SessionService::currentRole = QStringLiteral("admin");
    }

    void TearDown() override
    {
        // The store is one instance shared by the tests of a process, so it is closed here, before
        // the base class takes its environment down.
        await(store().close());
        TempEnvTest::TearDown();
    }

    static DatabaseHelper& store() { return DatabaseHelper::instance(); }

    // Text without a zone is read as local time; text that does not parse gives an invalid
    // QDateTime.
    static QDateTime at(const QString& iso) { return QDateTime::fromString(iso, Qt::ISODateWithMs); }

    QVariant sql(const QString& statement, const QVariantList& params = {})
    {
        // The job holds its own copies of the statement and parameters, so it does not depend on
        // the caller's references.
        auto job = [statement, params](Connection& db) { return db.scalar(statement, params); };
        return await(store().run(job));
    }

    qint64 insert(const QString& statement, const QVariantList& params)
    {
        auto job = [statement, params](Connection& db) { return db.insert(statement, params); };
        return await(store().run(job));
    }

    qint64 count(const QString& table)
    {
        // A table name cannot be a bound parameter, so it is pasted into the text; pass plain
        // table names only.
        return sql(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toLongLong();
    }

    // Nothing here is derived: a test must set subtotal, total and the paid amounts so that they
    // fit together. An invalid customerId stands for a sale without a customer, and an empty
    // shopId for the fixture's shop.
    struct Sale
    {
        QString date;
        double subtotal = 0;
        double total = 0;
        double tax = 0;
        double discount = 0;
        double cash = 0;
        double card = 0;
        double due = 0;
        QVariant customerId = {};
        QString customerName = QStringLiteral("Walking Customer");
        QString shopId = {};
    };

    // A sale stamped at `sale.date`; returns its id.
    qint64 givenSale(const Sale& sale)
    {
        // Only the header row is written; lines are added with givenLine and the returned id.
        return insert(
            QStringLiteral("INSERT INTO pos_sales (shop_id, username, customer_id, customer_name, "
                           "sale_date, invoice_number, subtotal, tax, discount, total, cash_amount, "
                           "card_amount, due_amount) VALUES (?, 'ana', ?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, ?)"),
            {sale.shopId.isEmpty() ? shop : sale.shopId, sale.customerId, sale.customerName, sale.date,
             sale.subtotal, sale.tax, sale.discount, sale.total, sale.cash, sale.card, sale.due});
    }

    // The unit price is worked out from the line, so 30 for 3 pieces stores a price of 10. The
    // quantity must not be 0, as it is the divisor.
    void givenLine(qint64 saleId, const QVariant& productId, const QString& name, qint64 quantity,
                   double lineTotal, double buyingCost)
    {
        insert(
            QStringLiteral("INSERT INTO pos_sale_items (sale_id, shop_id, product_id, product_name, price, "
                           "quantity, line_total, buying_cost) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {saleId, shop, productId, name, lineTotal / quantity, quantity, lineTotal, buyingCost});
    }

    void givenRefund(const QString& date, double sellPrice, double buyingCost)
    {
        insert(QStringLiteral(
                   "INSERT INTO pos_refunds (shop_id, product_id, product_name, sell_price, buying_cost, "
                   "quantity, refund_date, username) VALUES (?, 0, 'Tea', ?, ?, 1, ?, 'ana')"),
               {shop, sellPrice, buyingCost, date});
    }

    // The selling price is set to twice the buying price.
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
        // The store's insert takes the date as an argument, so no direct SQL is needed to choose
        // the stamp.
        await(store().insertExpense(shop, QStringLiteral("Expense"), category, amount, date, std::nullopt,
                                    method, QStringLiteral("ana")));
    }

    void givenTaxRate(double percent)
    {
        insert(QStringLiteral("INSERT INTO pos_settings (shop_id, govt_tax_percent) VALUES (?, ?)"),
               {shop, percent});
    }
};
