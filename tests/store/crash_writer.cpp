// Writes whole sales in a loop into the database of the folder given as the first argument and
// reports each commit on its standard output, until it is killed. The crash-safety test kills it
// in the middle of this stream.
#include "services/app_paths.h"
#include "await.h"
#include "services/database_helper.h"
#include "services/sync_schema.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    AppPaths::setDatabasesFolder(QString::fromLocal8Bit(argv[1]));
    auto& store = DatabaseHelper::instance();

    auto setup = [](Connection& db) {
        db.execute(QStringLiteral("INSERT INTO pos_products (shop_id, name, price, stock) "
                                  "SELECT 'S1', 'Tea', 1, 0 WHERE NOT EXISTS (SELECT 1 FROM pos_products)"));
    };
    await(store.run(setup));
    std::printf("ready\n");
    std::fflush(stdout);

    for (qint64 n = 1;; ++n) {
        // One sale with its lines and a stock move per line, as the sale store writes it.
        auto sale = [n](Connection& db) {
            Transaction tx(db);
            const qint64 saleId = db.insert(
                QStringLiteral("INSERT INTO pos_sales (shop_id, username, sale_date, subtotal, total) "
                               "VALUES ('S1', 'ann', '2024-01-02T10:00:00.000', ?, ?)"),
                {n, n});
            for (int line = 0; line < 20; ++line) {
                db.insert(
                    QStringLiteral("INSERT INTO pos_sale_items (sale_id, shop_id, product_id, product_name, "
                                   "price, quantity, line_total) VALUES (?, 'S1', 1, ?, 1, 1, 1)"),
                    {saleId, QStringLiteral("line %1 of sale %2 ").arg(line).arg(n).repeated(8)});
                db.insert(QStringLiteral("INSERT INTO pos_stock_moves (shop_id, product_id, delta, reason, "
                                         "created_at) VALUES ('S1', 1, -1, 'sale', 'now')"));
                runWithoutSyncTracking(db, [&] {
                    db.execute(QStringLiteral("UPDATE pos_products SET stock = stock - 1 WHERE id = 1"));
                });
            }
            tx.commit();
        };
        await(store.run(sale));
        std::printf("%lld\n", static_cast<long long>(n));
        std::fflush(stdout);
    }
}
