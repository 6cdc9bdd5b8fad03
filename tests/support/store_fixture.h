#pragma once

// StoreTest: the one store fixture. Each test gets a fresh temporary folder (database file,
// preferences, documents) and a session signed in as the admin "alice" of `shop`; TearDown closes
// the store. It links no widgets.
//
//   givenShop()                                  registers `shop` (owner "alice", `ownerPassword`)
//   givenUser({.username = "bob", .role = "salesman"})
//   givenCategory({.name = "Drinks", .taxPercent = 5})
//   givenProduct({.name = "Tea", .price = 2.5, .stock = 1, .barcode = "TEA-1"})   -> id
//   givenCustomer({.name = "Rana", .mobile = "01711111111"})                      -> id
//   givenSale({.lines = {{.product = tea, .quantity = 2}}, .card = 5})  -> id, stored by saveSale
//   givenStampedSale({.lines = ..., .date = "2025-06-10T10:00:00.000", .total = 9})
//                                                written straight into the tables, as given
//   signInAs("manager"); scalar / rows / execute / insert / count / job for a look at the tables
//
// Named fields keep their declaration order in a designated initialiser: see the structs below.
// Amounts left out follow from the lines: subtotal = sum of line totals, total = subtotal + tax -
// discount, cash = total - card - due.
// An area's own fixture derives from StoreTest (or ScreenTest). Inside its tests `shop`, `owner`
// and `ownerPassword` are the fixture's: a namespace constant of the same name is hidden by them.

#include "await.h"
#include "services/database_helper.h"
#include "temp_env.h"
#include "test_access.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class StoreTest : public TempEnvTest
{
protected:
    static inline const QString shop = QStringLiteral("shop-1");
    static inline const QString owner = QStringLiteral("alice");
    static inline const QString ownerPassword = QStringLiteral("secret-pass");

    void SetUp() override;
    void TearDown() override;

    static DatabaseHelper& store() { return DatabaseHelper::instance(); }
    // The session's shop and user stay; only the role changes.
    static void signInAs(const QString& role);

    // ---- Looking at the tables ----
    template <typename F>
    static auto job(F f)
    {
        return await(store().run(f));
    }
    static QVariant scalar(const QString& sql, const QVariantList& params = {});
    static QList<QVariantMap> rows(const QString& sql, const QVariantList& params = {});
    static void execute(const QString& sql, const QVariantList& params = {});
    static qint64 insert(const QString& sql, const QVariantList& params = {});
    // `table` comes from the tests' own constants.
    static qint64 count(const QString& table);
    static void reopen();
    // Writes a file with plain SQLite before DatabaseHelper ever sees it.
    static void writeRawFile(const QString& sql);
    static QDateTime at(const QString& iso) { return QDateTime::fromString(iso, Qt::ISODateWithMs); }

public:
    // ---- Setting up (public, so that helpers beside a test can build rows too) ----
    static void givenShop();

    struct User
    {
        QString username = QStringLiteral("bob");
        QString role = QStringLiteral("salesman");
        QString password = QStringLiteral("secret-pass");
        QString mobile = QStringLiteral("01700000001");
    };
    static qint64 givenUser(const User& user);

    struct Category
    {
        QString name = QStringLiteral("Drinks");
        double taxPercent = 0;
    };
    static qint64 givenCategory(const Category& category);

    struct Product
    {
        QString name = QStringLiteral("Tea");
        double price = 10.0;
        qint64 stock = 100;
        std::optional<QString> barcode = std::nullopt;
        double buyingPrice = 6.0;
        std::optional<qint64> category = std::nullopt;
        std::optional<QString> image = std::nullopt;
    };
    // Inserted as an admin, so any opening stock is allowed.
    static qint64 givenProduct(const Product& product);
    // The product as getProducts reads it (with "category_tax_percent").
    static QVariantMap productRow(qint64 id);
    static qint64 stockOf(qint64 productId);
    // Every product's stock equals the sum of its moves.
    static void expectStockMatchesMoves();

    struct Customer
    {
        QString name = QStringLiteral("Rana");
        QString mobile = QStringLiteral("01711111111");
        std::optional<QString> address = std::nullopt;
    };
    static qint64 givenCustomer(const Customer& customer);

    // A cart line as the checkout hands it over; the line total defaults to price x quantity.
    struct Line
    {
        std::optional<qint64> product = std::nullopt;
        QString name = QStringLiteral("Tea");
        double price = 10.0;
        qint64 quantity = 1;
        std::optional<double> lineTotal = std::nullopt;
        std::optional<double> buyingCost = std::nullopt;
    };
    static QVariantMap saleLine(const Line& line);

    struct Sale
    {
        QList<Line> lines = {};
        // When set, the stored sale is stamped at this ISO date-time afterwards.
        QString date = {};
        std::optional<double> subtotal = std::nullopt;
        double tax = 0;
        double discount = 0;
        std::optional<double> total = std::nullopt;
        std::optional<double> cash = std::nullopt;
        double card = 0;
        double due = 0;
        std::optional<qint64> customerId = std::nullopt;
        QString customer = QStringLiteral("Walking Customer");
        QString username = QStringLiteral("alice");
        QString shopId = {}; // empty: `shop`
    };
    // Through the store's own sale operation (stock check, invoice number, stock moves).
    static qint64 givenSale(const Sale& sale);
    // Sale and line rows written as given, with no invoice number and no stock moves.
    static qint64 givenStampedSale(const Sale& sale);
    static QVariantMap saleRow(qint64 id);
};
