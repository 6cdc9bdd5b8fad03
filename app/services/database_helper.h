#pragma once

#include "services/db_rule_exception.h"
#include "services/db_worker.h"
#include "services/product_catalogue.h"
#include "services/sale_list.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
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

    // Schema version of "tavlopos.db" (PRAGMA user_version).
    static constexpr int schemaVersion = 7;

    // Opens the database when it is not open yet (every operation does so on its own first).
    // Opening creates or upgrades the schema and runs the open step; a file of a newer schema
    // version is refused with a StateError and left untouched.
    QCoro::Task<> database();

    // ---- Change tracking ----
    // The in-job helpers live in sync_schema.h as free functions, to be called inside a job on the
    // job's Connection: runWithoutSyncTracking(db, action), upsertRow(db, table, values, keys),
    // syncTrackedTables().

    // upsertRow as one job of its own (its UPDATE and INSERT in one transaction).
    QCoro::Task<> upsertTrackedRow(QString table, QVariantMap values, QStringList keyColumns);

    // ---- Shop, users, permissions and settings ----

    // UserRow keys: "id", "shop_id", "username", "first_name", "last_name", "email", "mobile", "role",
    // "is_active". Rows handed out never carry the password hash or salt.
    // Roles: "admin" (every permission), "manager", "salesman".

    // The thirteen permission keys in their fixed order.
    static const QStringList& permissionKeys();

    // Local part of the shop sign-up, one transaction: the shop row, its first user ("admin") and
    // the 26 seed permission rows. Null on success, else the translated message
    // ("shop_id_already_registered"), with nothing written.
    QCoro::Task<std::optional<QString>> registerShop(QString shopId, QString username, QString mobile,
                                                     QString password);
    QCoro::Task<bool> shopExists(QString shopId);
    // Inserts the shop row when missing, so that a shop signed in online can later sign in locally.
    QCoro::Task<> ensureShopRow(QString shopId);

    // The active user of a registered shop whose password matches, else null. An old-form password
    // hash is upgraded on the way.
    QCoro::Task<std::optional<QVariantMap>> login(QString shopId, QString username, QString password);
    // Like login, also for an inactive user.
    QCoro::Task<bool> verifyPassword(QString shopId, QString username, QString password);
    QCoro::Task<> resetUserPassword(qint64 userId, QString newPassword);
    // Ordered by user name; only active ones unless `includeInactive`.
    QCoro::Task<QList<QVariantMap>> getUsers(QString shopId, bool includeInactive);
    // Active, with a fresh salt and hash; a second user of one name in a shop fails with the
    // database's constraint error.
    QCoro::Task<qint64> insertUser(QString shopId, QString username, std::optional<QString> firstName,
                                   std::optional<QString> lastName, std::optional<QString> email,
                                   QString mobile, QString password, QString role);
    // User name, password and active flag stay.
    QCoro::Task<> updateUser(qint64 userId, std::optional<QString> firstName, std::optional<QString> lastName,
                             std::optional<QString> email, QString mobile, QString role);
    QCoro::Task<> deleteUser(qint64 userId);
    QCoro::Task<> setUserActive(qint64 userId, bool active);
    // Copies the server's view of a user the server has just accepted. A role other than "admin",
    // "manager" or "salesman" counts as absent; an empty mobile keeps the stored one.
    QCoro::Task<> syncUserFromServer(QString shopId, QString username, QString password,
                                     std::optional<QString> role, std::optional<QString> firstName,
                                     std::optional<QString> lastName, std::optional<QString> email,
                                     std::optional<QString> mobile);

    // "admin" always; else the stored row of (shop, role, key), else the built-in default (false
    // for any other role or key).
    QCoro::Task<bool> hasPermission(QString shopId, QString role, QString key);
    // The same check inside a job.
    static bool hasPermission(Connection& db, const QString& shopId, const QString& role, const QString& key);
    // The role's built-in defaults overlaid with its stored rows.
    QCoro::Task<QMap<QString, bool>> getRolePermissions(QString shopId, QString role);
    QCoro::Task<> setRolePermission(QString shopId, QString role, QString key, bool allowed);

    // ShopProfileRow: "shop_id" and the 16 texts of pos_shop_profiles, or null.
    QCoro::Task<std::optional<QVariantMap>> getShopInfo(QString shopId);
    // Writes all 17 columns (nulls as NULL), keeping the row's sync identity.
    QCoro::Task<> saveShopInfo(QString shopId, std::optional<QString> name, std::optional<QString> taxNumber,
                               std::optional<QString> streetName, std::optional<QString> buildingNumber,
                               std::optional<QString> additionalStreetName,
                               std::optional<QString> plotIdentification, std::optional<QString> district,
                               std::optional<QString> postalCode, std::optional<QString> city,
                               std::optional<QString> stateProvince, std::optional<QString> country,
                               std::optional<QString> phoneNumber, std::optional<QString> email,
                               std::optional<QString> bankAccountNumber, std::optional<QString> bankDetails,
                               std::optional<QString> receiptMessage);
    // AppSettingsRow: every column of pos_settings, or null.
    QCoro::Task<std::optional<QVariantMap>> getAppSettings(QString shopId);
    // Currency, language and tax; the stored printer name, paper size and automatic printing stay.
    QCoro::Task<> saveAppSettings(QString shopId, QString currencyCode, QString languageCode,
                                  double taxPercent);
    QCoro::Task<> updatePrinterName(QString shopId, QString printerName);
    // Writes only what is given; neither given writes nothing.
    QCoro::Task<> updatePrintSettings(QString shopId, std::optional<QString> paperSize = std::nullopt,
                                      std::optional<bool> autoPrint = std::nullopt);

    // ---- Catalogue, stock and purchases ----

    // Product rows carry every column plus "category_tax_percent" (null without a category).
    QCoro::Task<QList<QVariantMap>> getProducts(QString shopId);
    // The shop's products in name order, as the selling screen holds them: only the columns it
    // shows and sells by (no picture data), built on the worker.
    QCoro::Task<ProductCatalogue> getCatalogue(QString shopId);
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
    // One row of the product workbook as one transaction, so a refused row writes nothing: its
    // category (updated when `categoryId` is given, else inserted when the row names one), then its
    // product (updated when `productId` is given, the stock difference against the stored stock
    // becoming an "adjust" move; else inserted with its stock as the "initial" move). A stock
    // change needs "add_stock". `row`: "barcode" (text or null), "name", "buying_price", "price",
    // "stock", "image_path" (text or null), "category_name" ("" for none), "category_tax".
    // Returns the row's category id, none without a category.
    QCoro::Task<std::optional<qint64>> importProductRow(QString shopId, QVariantMap row,
                                                        std::optional<qint64> categoryId,
                                                        std::optional<qint64> productId);

    // Promotion rows with "product_name" and "product_barcode", by product name.
    QCoro::Task<QList<QVariantMap>> getPromotions(QString shopId);
    QCoro::Task<std::optional<QVariantMap>> getPromotionForProduct(qint64 productId);
    // Replaces the shop's promotion of that product.
    QCoro::Task<> insertPromotion(QString shopId, qint64 productId, QString discountType,
                                  double discountValue);
    QCoro::Task<> updatePromotion(qint64 id, QString discountType, double discountValue);
    QCoro::Task<> deletePromotion(qint64 id);

    // Stock-in: needs "add_stock"; updates (averaged buying price) or creates the product, records
    // a "purchase" move and the purchase row.
    QCoro::Task<> recordPurchase(QString shopId, QString barcode, QString name,
                                 std::optional<qint64> categoryId, double buyingPrice, double sellingPrice,
                                 qint64 quantity, QString username);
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

    // Periods are two local date-times compared as ISO-8601 text with the stored date, both ends
    // included. An end at 23:59:59 (any milliseconds) reaches the last microsecond of that day, so
    // nothing stamped in a day's last second is left out.

    // "cash", "card", "due": the payment parts of the shop's sales in the period.
    QCoro::Task<QVariantMap> getPaymentTypesReport(QString shopId, QDateTime from, QDateTime to);
    // The payment parts plus "customer_payments", "refunds", "cash_expenses" and "net_cash".
    QCoro::Task<QVariantMap> getCashDrawerSummary(QString shopId, QDateTime from, QDateTime to);
    // "total_buying_cost", "total_sales", "total_refunds", "total_expenses", "total_purchases",
    // "customer_tax", "gross_profit", "profit", "profit_margin", "shop_tax".
    QCoro::Task<QVariantMap> getFinancialSummary(QString shopId, QDateTime from, QDateTime to);
    // The whole calendar day of `day`: "sales", "due", "gross_profit", "profit", "cash", "card",
    // "refunds", "expenses", "purchases", "customer_payments", "net_cash".
    QCoro::Task<QVariantMap> getDaySummary(QString shopId, QDateTime day);
    // Rows "day" / "month", "sale_count", "total_amount", newest first; only the `newest` days or
    // months with sales when it is above 0 (a chart that shows only those reads only those).
    QCoro::Task<QList<QVariantMap>> getDailySalesReport(QString shopId, QDateTime from, QDateTime to,
                                                        int newest = 0);
    QCoro::Task<QList<QVariantMap>> getMonthlySalesReport(QString shopId, QDateTime from, QDateTime to,
                                                          int newest = 0);
    // Rows "group_name" (category name or "Uncategorized"), "total_amount", largest first.
    QCoro::Task<QList<QVariantMap>> getCategorySalesReport(QString shopId, QDateTime from, QDateTime to);
    // At most 5 rows "product_name", "total_qty", "total_amount", by the name stored on the line.
    QCoro::Task<QList<QVariantMap>> getTopProductsInRange(QString shopId, QDateTime from, QDateTime to);
    // At most 5 rows "customer_name", "sale_count", "total_amount".
    QCoro::Task<QList<QVariantMap>> getTopCustomers(QString shopId, QDateTime from, QDateTime to);
    // Sale rows of the period, newest first.
    QCoro::Task<QList<QVariantMap>> getSalesInRange(QString shopId, QDateTime from, QDateTime to);
    // The same sales in the same order, as the sales report lists them.
    QCoro::Task<SaleList> getSaleListInRange(QString shopId, QDateTime from, QDateTime to);
    // Refund rows of the period, newest first.
    QCoro::Task<QList<QVariantMap>> getRefunds(QString shopId, QDateTime from, QDateTime to);
    // Purchase rows of the period with "category_name" (null without a category), newest first.
    QCoro::Task<QList<QVariantMap>> getPurchasesReport(QString shopId, QDateTime from, QDateTime to);
    // Customer rows with "balance", only those who owe something (at least half a cent).
    QCoro::Task<QList<QVariantMap>> getCustomersWithDue(QString shopId);
    // What a summary shows of those customers: the sum of all their balances (added in the order
    // of getCustomersWithDue's rows) and the `largest` largest balances, largest first, ties in
    // that order, as rows "id", "name", "balance".
    struct DueSummary
    {
        double total = 0;
        QList<QVariantMap> largest;
    };
    QCoro::Task<DueSummary> getDueSummary(QString shopId, int largest);
    // At most 10 rows "name", "stock" of products with stock 5 or less, lowest first.
    QCoro::Task<QList<QVariantMap>> getLowStockProducts(QString shopId);
    // `day` is a day key "yyyy-MM-dd".
    QCoro::Task<bool> isDayClosed(QString shopId, QString day);
    // Writes (or renews) the closure row of that day; tracked for the push.
    QCoro::Task<> closeDay(QString day, QString shopId, QString username);

    // ---- Customers, dues and expenses ----

    // A customer's balance is the due part of all their sales minus all their due payments.

    QCoro::Task<qint64> insertCustomer(QString shopId, QString name, QString mobile,
                                       std::optional<QString> address);
    // The shop's customers by name.
    QCoro::Task<QList<QVariantMap>> getCustomers(QString shopId);
    // The shop's customers by name, each with "balance" and "payment_count".
    QCoro::Task<QList<QVariantMap>> getCustomersWithStatus(QString shopId);
    QCoro::Task<double> getCustomerBalance(qint64 customerId);
    // Due payments, newest first.
    QCoro::Task<QList<QVariantMap>> getCustomerPayments(qint64 customerId);
    // Sales with a due part, newest first.
    QCoro::Task<QList<QVariantMap>> getCustomerDueHistory(qint64 customerId);
    QCoro::Task<> addCustomerPayment(QString shopId, qint64 customerId, double amount);

    QCoro::Task<qint64> insertExpense(QString shopId, QString title, QString category, double amount,
                                      QString expenseDate, std::optional<QString> note, QString paymentMethod,
                                      QString username);
    // Returns the number of rows changed; shop and user name stay.
    QCoro::Task<int> updateExpense(qint64 id, QString title, QString category, double amount,
                                   QString expenseDate, std::optional<QString> note, QString paymentMethod);
    // Returns the number of rows deleted.
    QCoro::Task<int> deleteExpense(qint64 id);
    // The period's expenses, of one category unless `category` is none, empty or "all"; newest
    // first, then highest id first.
    QCoro::Task<QList<QVariantMap>> getExpenses(QString shopId, std::optional<QString> category,
                                                QDateTime from, QDateTime to);
    // Category and total, largest total first.
    using CategoryTotals = QList<QPair<QString, double>>;
    QCoro::Task<CategoryTotals> getExpenseCategoryBreakdown(QString shopId, QDateTime from, QDateTime to);

private:
    DatabaseHelper();
    // Runs inside the first job: opens the file, creates or migrates the schema.
    void _open(Connection& db);

    // ---- private: schema, opening and migrations ----
    static QString _now();
    static void _onCreate(Connection& db, int version);
    static void _onUpgrade(Connection& db, int oldVersion, int newVersion);
    // Runs at every opening, after creation or upgrade, each statement committing by itself.
    static void _openStep(Connection& db);
    static void _addColumnIfMissing(Connection& db, const QString& table, const QString& column,
                                    const QString& definition);
    static void _createTableIfNeeded(Connection& db, const QString& table);
    static void _migrateStockToMoves(Connection& db);
    static void _migrateExpenseCategories(Connection& db);
    static void _repushProductImagesOnce(Connection& db);

    // ---- private: change tracking ----

    // ---- private: shop, users, permissions and settings ----
    // Throws DbRuleException("perm_denied", key) unless the session role (read now, on the UI
    // thread) holds the permission.
    QCoro::Task<> _requirePermission(QString shopId, QString key);
    // The same check inside a job; `role` is the session role taken on the UI thread.
    static void _requirePermission(Connection& db, const QString& shopId, const QString& role,
                                   const QString& key);
    // Password work runs off the database thread: a hash takes a noticeable time by design.
    static QCoro::Task<bool> _matchesPassword(QVariantMap user, QString password);
    QCoro::Task<> _upgradePasswordHash(QVariantMap user, QString password);
    friend class DatabaseHelperTestAccess; // the store tests reach the private checks through it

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
    // What was paid for the whole line, its share of the sale's total, in cents.
    static double _paidLineAmount(const QVariantMap& line, const QVariantMap& sale);
    // What the live refunds of one sale line have returned so far.
    static double _refundedAmount(Connection& db, qint64 saleItemId);
    // sync_meta.device_id, made and stored when missing (inside the caller's transaction).
    static QString _saleDeviceId(Connection& db);

    // ---- private: reports and day closing ----

    // The ISO-8601 texts a period is compared with.
    static QString _periodStart(const QDateTime& from);
    static QString _periodEnd(const QDateTime& to);
    // The rows of one query bound with the shop and the period's two ends.
    QCoro::Task<QList<QVariantMap>> _periodRows(QString sql, QString shopId, QDateTime from, QDateTime to);
    static QVariantMap _paymentTypes(Connection& db, const QString& shopId, const QString& from,
                                     const QString& to);
    // Adds the drawer's keys to the payment types of the same period.
    static QVariantMap _cashDrawer(Connection& db, const QString& shopId, const QString& from,
                                   const QString& to, QVariantMap paymentTypes);
    static QVariantMap _financial(Connection& db, const QString& shopId, const QString& from,
                                  const QString& to);
    // Indexes behind the report, customer and expense queries and the push's dirty-row scans.
    // Changes no result; the open step runs it after the tracking columns exist.
    static void _createReportIndexes(Connection& db);
    // The sales counted and summed per shop and month, kept by triggers as sales change, so that
    // a chart of whole months reads one row per month; built from the sales once per file.
    static void _createSalesMonths(Connection& db);

    // ---- private: customers, dues and expenses ----

    DbWorker _worker;
};
