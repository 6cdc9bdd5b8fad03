/*
 * Runs store tests against a real database and turns SQL or a product insert into a task on the
 * store's connection. Each helper that touches the database passes its task to await(), which
 * spins the event loop until the task ends and rethrows what it threw, so test code reads as if it
 * were synchronous. The signed-in user lives in static fields of SessionService, so a role set by
 * signInAs stays in force for later store calls until it is changed.
 */
#include "store_fixture.h"

#include "services/session_service.h"

void StoreTest::SetUp()
{
    TempEnvTest::SetUp();
    signInAs(QStringLiteral("admin"));
}

void StoreTest::TearDown()
{
    // The close has to finish before the base class tears down the environment that the database
    // was opened in.
    await(store().close());
    TempEnvTest::TearDown();
}

void StoreTest::signInAs(const QString& role)
{
    SessionService::currentShopId = shop;
    SessionService::currentUsername = QStringLiteral("alice");
    SessionService::currentRole = role;
}

QVariant StoreTest::scalar(const QString& sql, const QVariantList& params)
{
    // Captures by copy, so the job owns its SQL and parameters even if it outlives the caller's
    // references.
    auto job = [=](Connection& db) { return db.scalar(sql, params); };
    return await(store().run(job));
}

QList<QVariantMap> StoreTest::rows(const QString& sql, const QVariantList& params)
{
    auto job = [=](Connection& db) { return db.query(sql, params); };
    return await(store().run(job));
}

void StoreTest::execute(const QString& sql, const QVariantList& params)
{
    auto job = [=](Connection& db) { db.execute(sql, params); };
    await(store().run(job));
}

qint64 StoreTest::count(const QString& table)
{
    // Table names come from the tests' own constants.
    return scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
}

qint64 StoreTest::givenProduct(const QString& name, qint64 stock, double price, double buyingPrice,
                               std::optional<QString> barcode)
{
    // The caller's role is put back after the insert, so a test signed in as a salesman can still
    // set up products.
    const QString role = SessionService::currentRole;
    SessionService::currentRole = QStringLiteral("admin");
    const qint64 id = await(
        store().insertProduct(shop, name, barcode, std::nullopt, buyingPrice, price, stock, std::nullopt));
    SessionService::currentRole = role;
    return id;
}

qint64 StoreTest::stockOf(qint64 productId)
{
    return scalar(QStringLiteral("SELECT stock FROM pos_products WHERE id = ?"), {productId}).toLongLong();
}

void StoreTest::expectStockMatchesMoves()
{
    // A product without moves counts as 0 moved, so stock 5 with no moves is reported as "stock 5,
    // moves 0".
    const auto drift = rows(QStringLiteral("SELECT p.name, p.stock, COALESCE((SELECT SUM(m.delta) FROM "
                                           "pos_stock_moves m WHERE m.product_id = p.id), 0) AS moved "
                                           "FROM pos_products p WHERE p.stock <> moved"));
    for (const auto& row : drift)
        ADD_FAILURE() << row.value(QStringLiteral("name")).toString().toStdString() << ": stock "
                      << row.value(QStringLiteral("stock")).toLongLong() << ", moves "
                      << row.value(QStringLiteral("moved")).toLongLong();
}

QVariantMap saleLine(std::optional<qint64> productId, const QString& name, double price, qint64 quantity,
                     double lineTotal, std::optional<double> buyingCost)
{
    // A line without a product keeps the key with a null value, while a missing buying cost leaves
    // its key out. The line total is taken as given, not worked out from price and quantity.
    QVariantMap line{{QStringLiteral("product_id"), productId ? QVariant(*productId) : QVariant()},
                     {QStringLiteral("product_name"), name},
                     {QStringLiteral("price"), price},
                     {QStringLiteral("quantity"), quantity},
                     {QStringLiteral("line_total"), lineTotal}};
    if (buyingCost)
        line.insert(QStringLiteral("buying_cost"), *buyingCost);
    return line;
}
