// Saves sales in an endless loop until it is killed; prints the number of each committed sale.
// The crash-safety test starts it on a prepared database and kills it at a random moment.

#include "services/app_paths.h"
#include "await.h"
#include "services/database_helper.h"
#include "services/session_service.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    AppPaths::setDatabasesFolder(QString::fromLocal8Bit(argv[1]));
    const QString shopId = QString::fromLocal8Bit(argv[2]);
    SessionService::currentShopId = shopId;
    SessionService::currentUsername = QStringLiteral("crash");
    SessionService::currentRole = QStringLiteral("admin");

    auto& store = DatabaseHelper::instance();
    const auto products = await(store.getProducts(shopId));
    for (qint64 n = 1;; ++n) {
        QList<QVariantMap> lines;
        double subtotal = 0;
        for (qsizetype i = 0; i < products.size(); ++i) {
            const qint64 quantity = 1 + (n + i) % 3;
            const double price = products[i]["price"].toDouble();
            lines.append({{"product_id", products[i]["id"]},
                          {"product_name", products[i]["name"]},
                          {"price", price},
                          {"quantity", quantity},
                          {"line_total", price * quantity},
                          {"buying_cost", quantity * 1.0}});
            subtotal += price * quantity;
        }
        await(store.saveSale(shopId, QStringLiteral("crash"), std::nullopt,
                             QStringLiteral("Walking Customer"), lines, subtotal, 0, 0, subtotal, subtotal, 0,
                             0));
        std::printf("%lld\n", static_cast<long long>(n));
        std::fflush(stdout);
    }
}
