#pragma once

#include "await.h"
#include "services/database_helper.h"
#include "temp_env.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// A real database file in a fresh temporary folder, a signed-in session and small named helpers
// for what a test sets up or looks at.
class StoreTest : public TempEnvTest
{
protected:
    static inline const QString shop = QStringLiteral("shop-1");

    void SetUp() override;
    void TearDown() override;

    static DatabaseHelper& store() { return DatabaseHelper::instance(); }
    static void signInAs(const QString& role);

    static QVariant scalar(const QString& sql, const QVariantList& params = {});
    static QList<QVariantMap> rows(const QString& sql, const QVariantList& params = {});
    static void execute(const QString& sql, const QVariantList& params = {});
    static qint64 count(const QString& table);

    // A product inserted as an admin, so any opening stock is allowed.
    static qint64 givenProduct(const QString& name, qint64 stock, double price = 10.0,
                               double buyingPrice = 6.0, std::optional<QString> barcode = std::nullopt);
    static qint64 stockOf(qint64 productId);
    // Every product's stock equals the sum of its moves.
    static void expectStockMatchesMoves();
};

// A cart line as the checkout hands it over.
QVariantMap saleLine(std::optional<qint64> productId, const QString& name, double price, qint64 quantity,
                     double lineTotal, std::optional<double> buyingCost = std::nullopt);
