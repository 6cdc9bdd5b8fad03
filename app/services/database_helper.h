#pragma once

#include "db_rule_exception.h"
#include "db_worker.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The single owner of the local database. Every operation is one job on the database thread,
// awaited by the caller; business-rule refusals arrive as DbRuleException.
class DatabaseHelper
{
public:
    static DatabaseHelper& instance();

    // Runs a named job on the database connection (the sync engine's own statements use this
    // too). Name the lambda before awaiting it: see DbWorker::run.
    template <typename F>
    auto run(F& namedJob)
    {
        return _worker.run(namedJob);
    }

    // Full path of the database file: "tavlopos.db" in the databases folder.
    static QString databasePath();
    // Closes the database; the next operation opens it again (tests switch folders with it).
    QCoro::Task<> close();

    // ---- Schema, opening and migrations ----

    // ---- Change tracking ----

    // ---- Shop, users, permissions and settings ----

    // ---- Catalogue, stock and purchases ----

    // Product rows carry every column plus "category_tax_percent" (null without a category).
    QCoro::Task<QList<QVariantMap>> getProducts(QString shopId);
    QCoro::Task<std::optional<QVariantMap>> getProductByBarcode(QString shopId, QString barcode);
    // The 20 products with the most units sold, each with "sold_qty".
    QCoro::Task<QList<QVariantMap>> getTopSellingProducts(QString shopId);

    QCoro::Task<QList<QVariantMap>> getCategories(QString shopId);
    QCoro::Task<qint64> insertCategory(QString shopId, QString name, double taxPercent);
    QCoro::Task<> updateCategory(qint64 id, QString name, double taxPercent);
    // Detaches the category's products, then deletes it.
    QCoro::Task<> deleteCategory(qint64 id);

    // A stock other than 0 needs "add_stock" and becomes an "initial" stock move.
    QCoro::Task<qint64> insertProduct(QString shopId, QString name, std::optional<QString> barcode,
                                      std::optional<qint64> categoryId, double buyingPrice, double price,
                                      qint64 stock, std::optional<QString> imagePath);
    // The stock difference (against `originalStock` when given, else the stored stock) becomes an
    // "adjust" move and needs "add_stock"; the stock column itself is never overwritten.
    QCoro::Task<> updateProduct(qint64 id, QString name, std::optional<QString> barcode,
                                std::optional<qint64> categoryId, double buyingPrice, double price,
                                std::optional<QString> imagePath, qint64 stock,
                                std::optional<qint64> originalStock = std::nullopt);
    QCoro::Task<> deleteProduct(qint64 id);

    // Promotion rows with "product_name" and "product_barcode", by product name.
    QCoro::Task<QList<QVariantMap>> getPromotions(QString shopId);
    QCoro::Task<std::optional<QVariantMap>> getPromotionForProduct(qint64 productId);
    // Replaces the shop's promotion of that product.
    QCoro::Task<> insertPromotion(QString shopId, qint64 productId, QString discountType, double discountValue);
    QCoro::Task<> updatePromotion(qint64 id, QString discountType, double discountValue);
    QCoro::Task<> deletePromotion(qint64 id);

    // Stock-in: needs "add_stock"; updates (averaged buying price) or creates the product, records
    // a "purchase" move and the purchase row.
    QCoro::Task<> recordPurchase(QString shopId, QString barcode, QString name, std::optional<qint64> categoryId,
                                 double buyingPrice, double sellingPrice, qint64 quantity, QString username);
    // The shop's 50 newest purchases.
    QCoro::Task<QList<QVariantMap>> getPurchases(QString shopId);

    // ---- Sales and refunds ----

    // One transaction: stock check (unless the session role holds "zero_stock_sale"), clamped and
    // rounded amounts, invoice number, sale, lines and "sale" stock moves. A due part needs
    // "sell_due". `items` are SaleLine maps. Returns the new sale's id.
    QCoro::Task<qint64> saveSale(QString shopId, QString username, std::optional<qint64> customerId,
                                 QString customerName, QList<QVariantMap> items, double subtotal, double tax,
                                 double discount, double total, double cashAmount, double cardAmount,
                                 double dueAmount);
    // Takes back `quantity` units of one line of today's sale at `unitPrice` each; needs "refund".
    QCoro::Task<> refundSaleItem(QString shopId, QString username, qint64 saleItemId, qint64 quantity,
                                 double unitPrice);
    // Today's sales without a due part, newest first, each with "items" carrying "refunded_qty",
    // "remaining_qty" and "max_unit_price".
    QCoro::Task<QList<QVariantMap>> getTodayRefundableSales(QString shopId);
    // Every sale of the shop, newest first.
    QCoro::Task<QList<QVariantMap>> getSales(QString shopId);
    QCoro::Task<QList<QVariantMap>> getSaleItems(qint64 saleId);
    QCoro::Task<std::optional<QVariantMap>> getSaleById(qint64 saleId);

    // ---- Reports and day closing ----

    // ---- Customers, dues and expenses ----

private:
    DatabaseHelper();
    // Runs inside the first job: opens the file, creates or migrates the schema.
    void _open(Connection& db);

    // ---- private: schema, opening and migrations ----

    // ---- private: change tracking ----

    // ---- private: shop, users, permissions and settings ----

    // ---- private: catalogue, stock and purchases ----

    // The only way stock changes: one tracked stock-move row and the same delta added to the
    // product's stock with tracking off. Runs inside the caller's transaction on `db`.
    // `sessionUsername` is the session's user name, taken on the UI thread when the write began.
    void _recordStockMove(Connection& db, qint64 delta, qint64 productId, const QString& reason,
                          const QString& shopId, const std::optional<QString>& note,
                          const QString& sessionUsername);
    // Indexes behind the catalogue, stock, purchase, sale and refund queries; run by the open step.
    static void _createCatalogueAndSalesIndexes(Connection& db);

    // ---- private: sales and refunds ----

    // value x 100, rounded half away from zero, / 100 (in binary floating point: 1.005 -> 1.0).
    static double _r2(double value);
    // What the customer paid per unit of a line, tax and cart discount included.
    static double _paidUnitPrice(const QVariantMap& line, const QVariantMap& sale);
    // sync_meta.device_id, made and stored when missing (inside the caller's transaction).
    static QString _saleDeviceId(Connection& db);

    // ---- private: reports and day closing ----

    // ---- private: customers, dues and expenses ----

    DbWorker _worker;
};
