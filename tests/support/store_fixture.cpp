/*
 * Prepares and inspects the database for store tests, blocking on each store coroutine with await
 * so that a test reads as straight-line code. Raw SQL travels as a lambda through job to the
 * store's run, while most of the given functions call the store's own operations and so meet its
 * checks. The members are static: what they change lives in DatabaseHelper's instance and
 * SessionService, not in the fixture object. Both sale builders take their amounts from amountsOf
 * and lineTotalOf, so the same Sale gets the same figures either way.
 */
#include "store_fixture.h"

#include "services/session_service.h"
#include "services/sqlite_db.h"

#include <gtest/gtest.h>

#include <algorithm>

void StoreTest::SetUp()
{
    // The base goes first: it points the databases folder at the temporary one and ends by
    // clearing the session, which would wipe the values set below.
    TempEnvTest::SetUp();
    SessionService::currentShopId = shop;
    SessionService::currentUsername = owner;
    signInAs(QStringLiteral("admin"));
}

void StoreTest::TearDown()
{
    // The store outlives a single test, so it is closed here, while the temporary folder still
    // exists, and does not carry an open file into the next test.
    await(store().close());
    TempEnvTest::TearDown();
}

void StoreTest::signInAs(const QString& role)
{
    SessionService::currentRole = role;
}

QVariant StoreTest::scalar(const QString& sql, const QVariantList& params)
{
    // Captured by copy, so the job owns its SQL and parameters instead of referring to the
    // caller's.
    auto work = [=](Connection& db) { return db.scalar(sql, params); };
    return job(work);
}

QList<QVariantMap> StoreTest::rows(const QString& sql, const QVariantList& params)
{
    auto work = [=](Connection& db) { return db.query(sql, params); };
    return job(work);
}

void StoreTest::execute(const QString& sql, const QVariantList& params)
{
    auto work = [=](Connection& db) { db.execute(sql, params); };
    job(work);
}

qint64 StoreTest::insert(const QString& sql, const QVariantList& params)
{
    auto work = [=](Connection& db) { return db.insert(sql, params); };
    return job(work);
}

qint64 StoreTest::count(const QString& table)
{
    // SQL cannot bind a table name as a parameter, hence the concatenation.
    return scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
}

void StoreTest::reopen()
{
    await(store().close());
    await(store().database());
}

void StoreTest::writeRawFile(const QString& sql)
{
    // Works on a connection of its own and closes it, leaving the file free for the store. Call it
    // before the test first touches the store, which then finds this file at the same path.
    Connection db;
    db.open(DatabaseHelper::databasePath());
    db.exec(sql);
    db.close();
}

void StoreTest::givenShop()
{
    const auto refusal =
        await(store().registerShop(shop, owner, QStringLiteral("01700000000"), ownerPassword));
    // The store answers with a reason when it refuses and with nothing on success. The assertion
    // leaves this function only; the calling test runs on.
    ASSERT_FALSE(refusal) << refusal->toStdString();
}

qint64 StoreTest::givenUser(const User& user)
{
    return await(store().insertUser(shop, user.username, std::nullopt, std::nullopt, std::nullopt,
                                    user.mobile, user.password, user.role));
}

qint64 StoreTest::givenCategory(const Category& category)
{
    return await(store().insertCategory(shop, category.name, category.taxPercent));
}

qint64 StoreTest::givenProduct(const Product& product)
{
    // The caller's role is put back after the insert: a test signed in as "manager" is still
    // "manager" for its next call.
    const QString role = SessionService::currentRole;
    SessionService::currentRole = QStringLiteral("admin");
    const qint64 id =
        await(store().insertProduct(shop, product.name, product.barcode, product.category,
                                    product.buyingPrice, product.price, product.stock, product.image));
    SessionService::currentRole = role;
    return id;
}

QVariantMap StoreTest::productRow(qint64 id)
{
    for (const QVariantMap& row : await(store().getProducts(shop)))
        if (row.value(QStringLiteral("id")).toLongLong() == id)
            return row;
    // Records the failure without stopping the test, so the caller goes on with an empty map.
    ADD_FAILURE() << "no product " << id;
    return {};
}

qint64 StoreTest::stockOf(qint64 productId)
{
    return scalar(QStringLiteral("SELECT stock FROM pos_products WHERE id = ?"), {productId}).toLongLong();
}

void StoreTest::expectStockMatchesMoves()
{
    // SUM over no rows is NULL, and a comparison with NULL would drop the product from the result.
    // COALESCE makes it 0, so a product with stock 5 and no moves is reported.
    const auto drift = rows(QStringLiteral("SELECT p.name, p.stock, COALESCE((SELECT SUM(m.delta) FROM "
                                           "pos_stock_moves m WHERE m.product_id = p.id), 0) AS moved "
                                           "FROM pos_products p WHERE p.stock <> moved"));
    for (const auto& row : drift)
        ADD_FAILURE() << row.value(QStringLiteral("name")).toString().toStdString() << ": stock "
                      << row.value(QStringLiteral("stock")).toLongLong() << ", moves "
                      << row.value(QStringLiteral("moved")).toLongLong();
}

qint64 StoreTest::givenCustomer(const Customer& customer)
{
    return await(store().insertCustomer(shop, customer.name, customer.mobile, customer.address));
}

namespace {

// A line total that is set wins, even if it disagrees with price and quantity.
double lineTotalOf(const StoreTest::Line& line)
{
    return line.lineTotal.value_or(line.price * double(line.quantity));
}

struct Amounts
{
    double subtotal;
    double total;
    double cash;
};

// Each default builds on the amount before it. Lines of 5 and 4 give subtotal 9; tax 1 and
// discount 2 make the total 8; with card 5 the cash is 3. An explicit total replaces the sum but
// still feeds the cash.
Amounts amountsOf(const StoreTest::Sale& sale)
{
    double lines = 0;
    for (const auto& line : sale.lines)
        lines += lineTotalOf(line);
    const double subtotal = sale.subtotal.value_or(lines);
    const double total = sale.total.value_or(subtotal + sale.tax - sale.discount);
    // Cash stops at zero: total 8 with card 10 gives 0, not -2.
    const double cash = sale.cash.value_or(std::max(0.0, total - sale.card - sale.due));
    return {subtotal, total, cash};
}

// An empty optional becomes an invalid QVariant, which keeps "no value" apart from a real 0.
QVariant orNull(const std::optional<qint64>& value)
{
    return value ? QVariant(*value) : QVariant();
}

QVariant orNull(const std::optional<double>& value)
{
    return value ? QVariant(*value) : QVariant();
}

} // namespace

QVariantMap StoreTest::saleLine(const Line& line)
{
    QVariantMap map{{QStringLiteral("product_id"), orNull(line.product)},
                    {QStringLiteral("product_name"), line.name},
                    {QStringLiteral("price"), line.price},
                    {QStringLiteral("quantity"), line.quantity},
                    {QStringLiteral("line_total"), lineTotalOf(line)}};
    // Without a cost the key is left out altogether, whereas product_id is present even when it
    // holds no value.
    if (line.buyingCost)
        map.insert(QStringLiteral("buying_cost"), *line.buyingCost);
    return map;
}

qint64 StoreTest::givenSale(const Sale& sale)
{
    QList<QVariantMap> lines;
    for (const auto& line : sale.lines)
        lines.append(saleLine(line));
    const Amounts amounts = amountsOf(sale);
    const qint64 id = await(store().saveSale(
        sale.shopId.isEmpty() ? shop : sale.shopId, sale.username, sale.customerId, sale.customer, lines,
        amounts.subtotal, sale.tax, sale.discount, amounts.total, amounts.cash, sale.card, sale.due));
    // saveSale takes no date, so the sale is stamped afterwards. This statement sets sale_date
    // alone, not the time of anything else saved with the sale.
    if (!sale.date.isEmpty())
        execute(QStringLiteral("UPDATE pos_sales SET sale_date = ? WHERE id = ?"), {sale.date, id});
    return id;
}

// Unlike givenSale, this writes sale.date even when it was left empty.
qint64 StoreTest::givenStampedSale(const Sale& sale)
{
    const QString shopId = sale.shopId.isEmpty() ? shop : sale.shopId;
    const Amounts amounts = amountsOf(sale);
    const qint64 id =
        insert(QStringLiteral(
                   "INSERT INTO pos_sales (shop_id, username, customer_id, customer_name, sale_date, "
                   "invoice_number, subtotal, tax, discount, total, cash_amount, card_amount, due_amount) "
                   "VALUES (?, ?, ?, ?, ?, NULL, ?, ?, ?, ?, ?, ?, ?)"),
               {shopId, sale.username, orNull(sale.customerId), sale.customer, sale.date, amounts.subtotal,
                sale.tax, sale.discount, amounts.total, amounts.cash, sale.card, sale.due});
    // The item rows carry the sale's id, so the sale row has to be inserted first.
    for (const auto& line : sale.lines)
        insert(
            QStringLiteral("INSERT INTO pos_sale_items (sale_id, shop_id, product_id, product_name, price, "
                           "quantity, line_total, buying_cost) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {id, shopId, orNull(line.product), line.name, line.price, line.quantity, lineTotalOf(line),
             orNull(line.buyingCost)});
    return id;
}

QVariantMap StoreTest::saleRow(qint64 id)
{
    const auto row = await(store().getSaleById(id));
    EXPECT_TRUE(row.has_value()) << "no sale " << id;
    return row.value_or(QVariantMap());
}
