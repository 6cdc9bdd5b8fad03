/*
 * Saves sales through the store and checks the stored amounts, invoice numbers, stock moves and
 * refunds. The usual path is a product from givenProduct, a sale that returns its id, then a look
 * at the stored row or a refund, which works on the id of a sale line and not of the sale. Refund
 * rules read the date and due part from the stored sale, so some tests rewrite these with SQL
 * before they refund. Refusals are caught by expectRefusal and followed by counts of the tables,
 * which show that the failed call left nothing behind.
 */
#include "store_fixture.h"

#include "services/money.h"
#include "services/session_service.h"

#include <QDate>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Goes with an absent customer id; the one sale made to a customer passes an id and a name of its
// own.
const QString walkIn = QStringLiteral("Walking Customer");

// Adds short ways to store and read a sale on top of the shared fixture. Its _tea is filled by
// givenRefundableLine, so a test that uses _tea must call that first.
class SalesTest : public StoreTest
{
protected:
    // A cash sale of the given lines; the amounts default to a plain cash sale of `total`.
    static qint64 sell(const QList<QVariantMap>& lines, double total, double cash, double card = 0,
                       double due = 0)
    {
        // The total serves as subtotal too, with tax and discount 0. Cash, card and due are passed
        // on as given, and nothing here checks that they add up to the total.
        return await(store().saveSale(shop, QStringLiteral("alice"), std::nullopt, walkIn, lines, total, 0, 0,
                                      total, cash, card, due));
    }

    // Needs the id of a stored sale, because the optional is dereferenced without a check. A test
    // for an unknown id has to call getSaleById itself.
    static QVariantMap saleRow(qint64 id) { return *await(store().getSaleById(id)); }

    // The refund example: 2 units with line total 90 in a sale of subtotal 100, discount 10, total
    // 99, so each unit was paid 49.50. Returns the line's id.
    qint64 givenRefundableLine()
    {
        // The 10 units become 8 with the sale below, the number the refund tests count from.
        _tea = givenProduct({.name = QStringLiteral("Tea"), .stock = 10});
        const qint64 sale =
            await(store().saveSale(shop, QStringLiteral("alice"), std::nullopt, walkIn,
                                   {saleLine({.product = _tea,
                                              .name = QStringLiteral("Tea"),
                                              .price = 50,
                                              .quantity = 2,
                                              .lineTotal = 90,
                                              .buyingCost = 60}),
                                    saleLine({.name = QStringLiteral("Bag"), .price = 10, .quantity = 1})},
                                   100, 0, 10, 99, 99, 0, 0));
        // saveSale returns the id of the sale, so the line has to be looked up by its product
        // name.
        return scalar(
                   QStringLiteral("SELECT id FROM pos_sale_items WHERE sale_id = ? AND product_name = 'Tea'"),
                   {sale})
            .toLongLong();
    }

    // Id of the product sold by givenRefundableLine, 0 until it has run.
    qint64 _tea = 0;
};

// Compares the detail as an optional: std::nullopt demands that the exception has none, and an
// empty string would not match it. A write that returns normally is recorded as a failure without
// ending the test, so the table checks after the call still run.
void expectRefusal(const std::function<void()>& write, const QString& code,
                   const std::optional<QString>& detail)
{
    try {
        write();
        ADD_FAILURE() << "expected the refusal " << code.toStdString();
    } catch (const DbRuleException& e) {
        EXPECT_EQ(e.code, code);
        EXPECT_EQ(e.detail, detail) << e.toString().toStdString();
    }
}

// Two lines of 2 and 3 units ask for 5 of one product. Against a stock of 4 each line would pass
// alone, so only a check of the sum refuses the sale. The refusal names the product and what is in
// stock.
TEST_F(SalesTest, StockIsCheckedOnTheSumOfAProductsLines)
{
    struct Case
    {
        QString role; // "admin" may sell below stock, "manager" may not
        qint64 stock;
        std::optional<QString> refusal;
        qint64 after;
    };
    // The refused case must stay first. Its checks expect no sale lines at all and no device
    // identifier, which holds only while no sale has been saved in this test.
    const Case cases[] = {
        {"manager", 4, QStringLiteral("Tea (4)"), 4},
        {"manager", 5, std::nullopt, 0},
        {"admin", 4, std::nullopt, -1},
    };
    for (const Case& c : cases) {
        const qint64 tea = givenProduct({.name = QStringLiteral("Tea"), .stock = c.stock});
        signInAs(c.role);
        // Sales of earlier cases stay in the tables, so the counts are compared with their value
        // before this case.
        const qint64 salesBefore = count("pos_sales");
        const qint64 movesBefore = count("pos_stock_moves");
        const QList<QVariantMap> lines = {
            saleLine({.product = tea, .name = QStringLiteral("Tea"), .price = 1, .quantity = 2}),
            saleLine({.product = tea, .name = QStringLiteral("Tea"), .price = 1, .quantity = 3})};
        if (c.refusal) {
            expectRefusal([&] { sell(lines, 5, 5); }, QStringLiteral("stock_insufficient"), c.refusal);
            // Nothing at all stays of a refused sale, not even the device identifier it made.
            EXPECT_EQ(count("pos_sales"), salesBefore);
            EXPECT_EQ(count("pos_sale_items"), 0);
            EXPECT_EQ(count("pos_stock_moves"), movesBefore);
            EXPECT_EQ(count("sync_tombstones"), 0);
            EXPECT_TRUE(scalar(QStringLiteral("SELECT device_id FROM sync_meta WHERE id = 1")).isNull());
        } else {
            sell(lines, 5, 5);
            // One move for each line, even though both lines sell the same product.
            EXPECT_EQ(count("pos_stock_moves"), movesBefore + 2);
        }
        EXPECT_EQ(stockOf(tea), c.after) << c.role.toStdString() << " " << c.stock;
        // Removes this case's Tea by SQL, so the next case starts with its own product and stock.
        execute(QStringLiteral("DELETE FROM pos_products WHERE id = ?"), {tea});
    }
    expectStockMatchesMoves();
}

// The right is tied to the due part alone. The salesman may sell for cash but not on credit, while
// the manager may leave 6 of 10 unpaid.
TEST_F(SalesTest, ADuePartNeedsSellDueAndIsRefusedBeforeAnythingIsWritten)
{
    const qint64 tea = givenProduct({.name = QStringLiteral("Tea"), .stock = 5});
    signInAs(QStringLiteral("salesman"));
    expectRefusal(
        [&] {
            sell({saleLine({.product = tea, .name = QStringLiteral("Tea"), .price = 10, .quantity = 1})}, 10,
                 0, 0, 10);
        },
        QStringLiteral("perm_denied"), QStringLiteral("sell_due"));
    EXPECT_EQ(count("pos_sales"), 0);
    // The one move is the opening stock of 5, so the refused sale booked none.
    EXPECT_EQ(count("pos_stock_moves"), 1);
    // Without a due part no right is needed; the salesman's sale is still stock-checked.
    sell({saleLine({.product = tea, .name = QStringLiteral("Tea"), .price = 10, .quantity = 1})}, 10, 10);
    // The cash sale before this one took the stock from 5 to 4, which is why 5 units are now too
    // many and the detail says 4.
    expectRefusal(
        [&] {
            sell({saleLine({.product = tea, .name = QStringLiteral("Tea"), .price = 10, .quantity = 5})}, 50,
                 50);
        },
        QStringLiteral("stock_insufficient"), QStringLiteral("Tea (4)"));
    signInAs(QStringLiteral("manager"));
    const qint64 onCredit = sell(
        {saleLine({.product = tea, .name = QStringLiteral("Tea"), .price = 10, .quantity = 1})}, 10, 4, 0, 6);
    EXPECT_DOUBLE_EQ(saleRow(onCredit).value("due_amount").toDouble(), 6.0);
}

// Amounts are brought into range and rounded to two decimals before they are stored. Negative
// input becomes 0, the discount cannot exceed subtotal plus tax, and cash is cut to what the total
// leaves open.
TEST_F(SalesTest, AmountsAreClampedAndRounded)
{
    struct Case
    {
        // The amounts as handed to saveSale, in the order of its arguments.
        double subtotal, tax, discount, total, cash, card, due;
        // What the stored sale must show for them.
        double storedDiscount, storedTotal, storedCash, storedCard, storedDue;
    };
    // In the second case the card covers 80 of 100, so only 20 of the 50 in cash is kept. In the
    // third the card alone exceeds the total: it stays at 120, and the cash falls to 0 instead of
    // -20. In the fourth the discount of 30 is cut to 20 + 5 = 25. The two half-cent cases part
    // ways because multiplying by 100 lands just above one half and just below the other.
    const Case cases[] = {
        {100, 0, 0, 100, 150, 0, 0, /**/ 0, 100, 100, 0, 0}, // change comes out of the cash
        {100, 0, 0, 100, 50, 80, 0, /**/ 0, 100, 20, 80, 0},
        {100, 0, 0, 100, 10, 120, 0, /**/ 0, 100, 0, 120, 0}, // never below zero
        {20, 5, 30, 0, 0, 0, 0, /**/ 25, 0, 0, 0, 0},         // discount at most subtotal + tax
        {-5, -1, -2, -3, -4, -6, -7, /**/ 0, 0, 0, 0, 0},
        {10, 0, 0, 10.005, 10.005, 0, 0, /**/ 0, 10.01, 10.01, 0, 0}, // x100 first: 1000.5000000000001
        {1, 0, 0, 1.005, 1.005, 0, 0, /**/ 0, 1.0, 1.0, 0, 0},        // 100.49999999999999
        {10, 0, 0, 10, 0, 0, 10.004, /**/ 0, 10, 0, 0, 10.0},
    };
    for (const Case& c : cases) {
        const qint64 id =
            await(store().saveSale(shop, QStringLiteral("alice"), std::nullopt, walkIn,
                                   {saleLine({.name = QStringLiteral("Fee"), .price = 1.005, .quantity = 1})},
                                   c.subtotal, c.tax, c.discount, c.total, c.cash, c.card, c.due));
        const QVariantMap sale = saleRow(id);
        // Names the failing case by its input amounts, since the loop has no counter.
        const auto text = [&] {
            return QStringLiteral("total %1 cash %2 card %3")
                .arg(c.total)
                .arg(c.cash)
                .arg(c.card)
                .toStdString();
        };
        EXPECT_DOUBLE_EQ(sale.value("discount").toDouble(), c.storedDiscount) << text();
        EXPECT_DOUBLE_EQ(sale.value("total").toDouble(), c.storedTotal) << text();
        EXPECT_DOUBLE_EQ(sale.value("cash_amount").toDouble(), c.storedCash) << text();
        EXPECT_DOUBLE_EQ(sale.value("card_amount").toDouble(), c.storedCard) << text();
        EXPECT_DOUBLE_EQ(sale.value("due_amount").toDouble(), c.storedDue) << text();
        EXPECT_GE(sale.value("subtotal").toDouble(), 0);
        EXPECT_GE(sale.value("tax").toDouble(), 0);
        // Lines are stored as given.
        EXPECT_EQ(await(store().getSaleItems(id)).value(0).value("line_total").toDouble(), 1.005);
    }
}

// A number is made of year and month, the first four characters of the device identifier in
// capitals, and a counter of at least four digits. The next counter is one above the highest found
// for the same shop and the same prefix.
TEST_F(SalesTest, InvoiceNumbersRunPerShopMonthAndDevice)
{
    // Fixed before the first sale, so that the prefix is known to the test and not made by the
    // sale.
    execute(
        QStringLiteral("UPDATE sync_meta SET device_id = '3fa2c0ffee0000000000000000000000' WHERE id = 1"));
    const QDate today = QDate::currentDate();
    const QString prefix = today.toString(QStringLiteral("yyMM")) + QStringLiteral("-3FA2-");
    const QString lastMonth = today.addMonths(-1).toString(QStringLiteral("yyMM")) + QStringLiteral("-3FA2-");
    // Writes the row by SQL to choose its invoice number freely. The sale date is always in 2020,
    // so a number that moves the counter does so by its own text and not by the date of the sale.
    const auto oldSale = [&](const QString& shopId, const QString& invoice) {
        execute(QStringLiteral(
                    "INSERT INTO pos_sales (shop_id, username, sale_date, invoice_number, subtotal, total) "
                    "VALUES (?, 'bob', '2020-01-01T00:00:00.000', ?, 1, 1)"),
                {shopId, invoice});
    };
    // Saves a real sale on every call, so each call also uses up a number.
    const auto nextInvoice = [&] {
        return saleRow(sell({saleLine({.name = QStringLiteral("Fee"), .price = 1, .quantity = 1})}, 1, 1))
            .value("invoice_number")
            .toString();
    };

    oldSale(shop, lastMonth + QStringLiteral("0042"));                  // a new month starts again
    oldSale(QStringLiteral("shop-2"), prefix + QStringLiteral("0500")); // another shop counts apart
    oldSale(shop, today.toString(QStringLiteral("yyMM")) + QStringLiteral("-9B1C-0077")); // another device
    // The counters 42, 500 and 77 above belong to another month, shop and device, and none of them
    // counts here.
    EXPECT_EQ(nextInvoice(), prefix + QStringLiteral("0001"));
    EXPECT_EQ(nextInvoice(), prefix + QStringLiteral("0002"));
    oldSale(shop, prefix + QStringLiteral("0009"));
    EXPECT_EQ(nextInvoice(), prefix + QStringLiteral("0010"));
    oldSale(shop, prefix + QStringLiteral("9999"));
    // Past 9999 the counter grows to five digits instead of starting again.
    EXPECT_EQ(nextInvoice(), prefix + QStringLiteral("10000"));
    // Needs a comparison by number. As text, 9999 sorts above 10000, and the same number would be
    // given out twice.
    EXPECT_EQ(nextInvoice(), prefix + QStringLiteral("10001"));
    // A lower number that arrives later (a sale synced from the past) does not turn the count back.
    oldSale(shop, prefix + QStringLiteral("0003"));
    EXPECT_EQ(nextInvoice(), prefix + QStringLiteral("10002"));

    // The stock moves of a sale name its invoice.
    const qint64 tea = givenProduct({.name = QStringLiteral("Tea"), .stock = 3});
    const qint64 sale =
        sell({saleLine({.product = tea, .name = QStringLiteral("Tea"), .price = 1, .quantity = 1})}, 1, 1);
    // The earlier sales had lines without a product and booked no moves, so this query without a
    // sale id finds the move of the Tea sale.
    EXPECT_EQ(scalar(QStringLiteral("SELECT note FROM pos_stock_moves WHERE reason = 'sale'")).toString(),
              saleRow(sale).value("invoice_number").toString());
}

// A device without an identifier gets one from its first sale, because the invoice number needs
// it. Later sales must reuse it, or the prefix would change and the counter would start again.
TEST_F(SalesTest, AMissingDeviceIdentifierIsMadeByTheSaleAndKept)
{
    ASSERT_TRUE(scalar(QStringLiteral("SELECT device_id FROM sync_meta WHERE id = 1")).isNull());
    const QString first =
        saleRow(sell({saleLine({.name = QStringLiteral("Fee"), .price = 1, .quantity = 1})}, 1, 1))
            .value("invoice_number")
            .toString();
    const QString device = scalar(QStringLiteral("SELECT device_id FROM sync_meta WHERE id = 1")).toString();
    // 32 small hexadecimal digits; the invoice number takes the first four and writes them in
    // capitals.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(device).hasMatch())
        << device.toStdString();
    EXPECT_EQ(first, QDate::currentDate().toString(QStringLiteral("yyMM")) + QLatin1Char('-') +
                         device.left(4).toUpper() + QStringLiteral("-0001"));
    sell({saleLine({.name = QStringLiteral("Fee"), .price = 1, .quantity = 1})}, 1, 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT device_id FROM sync_meta WHERE id = 1")).toString(), device);
}

// Follows one sale through all its tables: the header, two lines in the order given, and a stock
// move for the line that has a product. Its amounts agree: 9.5 + 3 = 12.5, and 0.5 tax makes 13.
TEST_F(SalesTest, ASaleIsStoredWithItsLinesAndMoves)
{
    const qint64 tea = givenProduct({.name = QStringLiteral("Tea"), .stock = 10});
    // A smaller sale made first gives the list below something to order, and takes one unit so
    // that the stock ends at 10 - 1 - 2 = 7.
    const qint64 first =
        sell({saleLine({.product = tea, .name = QStringLiteral("Tea"), .price = 5, .quantity = 1})}, 5, 5);
    const qint64 id =
        await(store().saveSale(shop, QStringLiteral("bob"), 7, QStringLiteral("Rahim"),
                               {saleLine({.product = tea,
                                          .name = QStringLiteral("Tea"),
                                          .price = 5,
                                          .quantity = 2,
                                          .lineTotal = 9.5,
                                          .buyingCost = 8}),
                                saleLine({.name = QStringLiteral("Service"), .price = 3, .quantity = 1})},
                               12.5, 0.5, 0, 13, 13, 0, 0));
    const QVariantMap sale = saleRow(id);
    EXPECT_EQ(sale.value("username").toString(), "bob");
    EXPECT_EQ(sale.value("customer_id").toLongLong(), 7);
    EXPECT_EQ(sale.value("customer_name").toString(), "Rahim");
    EXPECT_EQ(sale.value("dirty").toLongLong(), 1);

    const auto lines = await(store().getSaleItems(id));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].value("product_name").toString(), "Tea");
    EXPECT_DOUBLE_EQ(lines[0].value("buying_cost").toDouble(), 8.0);
    EXPECT_EQ(lines[0].value("shop_id").toString(), shop);
    // A service has no product, so its line is stored with a null id and books no move.
    EXPECT_TRUE(lines[1].value("product_id").isNull());
    EXPECT_DOUBLE_EQ(lines[1].value("buying_cost").toDouble(), 0.0); // absent cost
    EXPECT_EQ(stockOf(tea), 7);
    EXPECT_EQ(count("pos_stock_moves"), 3); // initial and one per line with a product

    QList<qint64> newestFirst;
    for (const auto& row : await(store().getSales(shop)))
        newestFirst << row.value("id").toLongLong();
    EXPECT_EQ(newestFirst, QList<qint64>({id, first}));
    // An unknown id is not an error: the sale comes back as an empty optional and its lines as an
    // empty list.
    EXPECT_FALSE(await(store().getSaleById(9999)));
    EXPECT_TRUE(await(store().getSaleItems(9999)).isEmpty());
    expectStockMatchesMoves();
}

// The rules run in a fixed order: the line must exist in this shop, the sale must be from today,
// it must have no due part, the quantity must fit what is left, and the price must not exceed what
// was paid. The first broken rule gives the code, and its detail tells the limit where there is
// one.
TEST_F(SalesTest, RefundRulesApplyInOrderAndARefusalWritesNothing)
{
    const qint64 line = givenRefundableLine();
    const qint64 sale =
        scalar(QStringLiteral("SELECT sale_id FROM pos_sale_items WHERE id = ?"), {line}).toLongLong();
    const QString yesterday =
        QDate::currentDate().addDays(-1).toString(Qt::ISODate) + QStringLiteral("T12:00:00.000");
    // The very first moment of today, so the later cases also show that the day includes its
    // start.
    const QString today = QDate::currentDate().toString(Qt::ISODate) + QStringLiteral("T00:00:00.000");

    struct Case
    {
        // Printed with a failure to tell which case it was.
        const char* what;
        QString shopId;
        qint64 lineId;
        QString saleDate;
        double due;
        qint64 quantity;
        double unitPrice;
        QString code;
        std::optional<QString> detail;
    };
    // Each case also breaks every later rule, so only the order picks its code.
    const Case cases[] = {
        {"unknown line", shop, 9999, yesterday, 5, 3, 60, "refund_error_not_found", std::nullopt},
        {"other shop", QStringLiteral("shop-2"), line, yesterday, 5, 3, 60, "refund_error_not_found",
         std::nullopt},
        {"yesterday", shop, line, yesterday, 5, 3, 60, "refund_error_not_today", std::nullopt},
        {"unreadable date", shop, line, QStringLiteral("soon"), 5, 3, 60, "refund_error_not_today",
         std::nullopt},
        {"due part", shop, line, today, 5, 3, 60, "refund_error_due_sale", std::nullopt},
        {"more than sold", shop, line, today, 0, 3, 60, "refund_error_exceeds", QStringLiteral("2")},
        {"nothing", shop, line, today, 0, 0, 60, "refund_error_exceeds", QStringLiteral("2")},
        {"above paid", shop, line, today, 0, 1, 49.51, "refund_error_price", QStringLiteral("49.50")},
        {"negative", shop, line, today, 0, 1, -1, "refund_error_price", QStringLiteral("49.50")},
    };
    for (const Case& c : cases) {
        // The date and the due part belong to the stored sale, so they are written there before
        // the call. The other values of the case go in as arguments.
        execute(QStringLiteral("UPDATE pos_sales SET sale_date = ?, due_amount = ? WHERE id = ?"),
                {c.saleDate, c.due, sale});
        SCOPED_TRACE(c.what);
        expectRefusal(
            [&] {
                await(store().refundSaleItem(c.shopId, QStringLiteral("alice"), c.lineId, c.quantity,
                                             c.unitPrice));
            },
            c.code, c.detail);
        // These totals must hold after every case, since all of them work on the same sale and
        // line.
        EXPECT_EQ(count("pos_refunds"), 0);
        EXPECT_EQ(count("pos_stock_moves"), 2); // the opening stock and the sale
        // 10 units in stock less the 2 sold; a refused refund gives none back.
        EXPECT_EQ(stockOf(_tea), 8);
        EXPECT_EQ(count("sync_tombstones"), 0);
    }

    // Half a cent above what was paid still passes.
    await(store().refundSaleItem(shop, QStringLiteral("alice"), line, 1, 49.505));
    // This refund can pass because the last case left the sale dated today and without a due part.
    // The limit is 49.50, so 49.505 is accepted while 49.51 was refused above.
    EXPECT_EQ(count("pos_refunds"), 1);
}

// The same call is refused for the salesman and accepted for the manager, so nothing but the role
// can be the cause.
TEST_F(SalesTest, RefundNeedsTheRefundRight)
{
    const qint64 line = givenRefundableLine();
    signInAs(QStringLiteral("salesman"));
    expectRefusal([&] { await(store().refundSaleItem(shop, QStringLiteral("alice"), line, 1, 10)); },
                  QStringLiteral("perm_denied"), QStringLiteral("refund"));
    EXPECT_EQ(count("pos_refunds"), 0);
    signInAs(QStringLiteral("manager"));
    await(store().refundSaleItem(shop, QStringLiteral("alice"), line, 1, 10));
    EXPECT_EQ(count("pos_refunds"), 1);
}

TEST_F(SalesTest, RefundsTakeBackUnitsDownToNone)
{
    const qint64 line = givenRefundableLine();
    await(store().refundSaleItem(shop, QStringLiteral("bob"), line, 1, 49.5));
    await(store().refundSaleItem(shop, QStringLiteral("bob"), line, 1, 20));
    expectRefusal([&] { await(store().refundSaleItem(shop, QStringLiteral("bob"), line, 1, 1)); },
                  QStringLiteral("refund_error_exceeds"), QStringLiteral("0"));

    const auto refunds = rows(QStringLiteral("SELECT * FROM pos_refunds ORDER BY id"));
    ASSERT_EQ(refunds.size(), 2);
    EXPECT_DOUBLE_EQ(refunds[0].value("sell_price").toDouble(), 49.5);
    // The cost follows the units: 60 for 2 units, so 30 for the one taken back.
    EXPECT_DOUBLE_EQ(refunds[0].value("buying_cost").toDouble(), 30.0); // half of the line's cost of 60
    EXPECT_EQ(refunds[0].value("product_id").toLongLong(), _tea);
    EXPECT_EQ(refunds[0].value("sale_item_id").toLongLong(), line);
    EXPECT_EQ(refunds[0].value("username").toString(), "bob");
    // Both units are back: 8 after the sale, then 9, then 10.
    EXPECT_EQ(stockOf(_tea), 10);
    const QString invoice = scalar(QStringLiteral("SELECT invoice_number FROM pos_sales")).toString();
    EXPECT_EQ(rows(QStringLiteral("SELECT note FROM pos_stock_moves WHERE reason = 'refund'")).size(), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT note FROM pos_stock_moves WHERE reason = 'refund'")).toString(),
              invoice);

    // A line without a product is refunded with product 0 and moves no stock.
    const qint64 bag =
        scalar(QStringLiteral("SELECT id FROM pos_sale_items WHERE product_name = 'Bag'")).toLongLong();
    await(store().refundSaleItem(shop, QStringLiteral("bob"), bag, 1, 10.89));
    EXPECT_EQ(scalar(QStringLiteral("SELECT product_id FROM pos_refunds WHERE sale_item_id = ?"), {bag})
                  .toLongLong(),
              0);
    // The opening stock, the sale of Tea and its two refunds make 4; the Bag adds none, neither
    // when sold nor when refunded.
    EXPECT_EQ(count("pos_stock_moves"), 4);
    expectStockMatchesMoves();
}

// The list holds today's fully paid sales and adds to each line the units refunded, the units left
// and the highest price for the next one. Four sales are set up around the borders: one at each
// end of the day, one on credit and one from yesterday.
TEST_F(SalesTest, TodaysRefundableSalesCarryWhatIsLeftOfEachLine)
{
    const qint64 line = givenRefundableLine();
    const qint64 sale =
        scalar(QStringLiteral("SELECT sale_id FROM pos_sale_items WHERE id = ?"), {line}).toLongLong();
    await(store().refundSaleItem(shop, QStringLiteral("bob"), line, 1, 49.5));
    const QString day = QDate::currentDate().toString(Qt::ISODate);
    // Stamped in the very last second of today: still today's.
    execute(QStringLiteral("UPDATE pos_sales SET sale_date = ? WHERE id = ?"),
            {day + QStringLiteral("T23:59:59.999500"), sale});
    // Saved after the first sale but then stamped with the start of the day, so it is expected
    // behind that sale in the list.
    const qint64 earlier = sell(
        {saleLine({.product = _tea, .name = QStringLiteral("Tea"), .price = 10, .quantity = 1})}, 10, 10);
    execute(QStringLiteral("UPDATE pos_sales SET sale_date = ? WHERE id = ?"),
            {day + QStringLiteral("T00:00:00.000"), earlier});
    // The credit sale that follows needs a role with the right to leave a due part.
    signInAs(QStringLiteral("manager"));
    const qint64 credit =
        sell({saleLine({.product = _tea, .name = QStringLiteral("Tea"), .price = 10, .quantity = 1})}, 10, 0,
             0, 10);
    const qint64 old = sell(
        {saleLine({.product = _tea, .name = QStringLiteral("Tea"), .price = 10, .quantity = 1})}, 10, 10);
    // The last microsecond of yesterday, just outside the day.
    execute(
        QStringLiteral("UPDATE pos_sales SET sale_date = ? WHERE id = ?"),
        {QDate::currentDate().addDays(-1).toString(Qt::ISODate) + QStringLiteral("T23:59:59.999999"), old});

    const auto sales = await(store().getTodayRefundableSales(shop));
    QList<qint64> ids;
    for (const auto& s : sales)
        ids << s.value("id").toLongLong();
    // The ids of the two sales that must be missing are printed, so a failure shows which one
    // slipped in.
    EXPECT_EQ(ids, QList<qint64>({sale, earlier})) << "credit sale " << credit << ", yesterday's " << old;

    const QVariantList items = sales.value(0).value("items").toList();
    ASSERT_EQ(items.size(), 2);
    const QVariantMap tea = items[0].toMap();
    EXPECT_EQ(tea.value("refunded_qty").toLongLong(), 1);
    EXPECT_EQ(tea.value("remaining_qty").toLongLong(), 1);
    // The line was paid 90 x 99 / 90 = 99.00, where the divisor is subtotal less discount, 100 -
    // 10. With 49.50 already returned, 49.50 remains for the one unit left.
    EXPECT_DOUBLE_EQ(tea.value("max_unit_price").toDouble(), 49.5);
    EXPECT_EQ(tea.value("product_name").toString(), "Tea");
    const QVariantMap bag = items[1].toMap();
    EXPECT_EQ(bag.value("refunded_qty").toLongLong(), 0);
    EXPECT_EQ(bag.value("remaining_qty").toLongLong(), 1);
    EXPECT_DOUBLE_EQ(bag.value("max_unit_price").toDouble(), 11.0); // 10 x 99 / 90

    // The last second of the day is a sale of today for the refund rules too.
    await(store().refundSaleItem(shop, QStringLiteral("bob"), line, 1, 49.5));
    const auto after = await(store().getTodayRefundableSales(shop));
    // A line refunded in full stays in the list with 0 units left, so a reader of the list has to
    // look at that number.
    EXPECT_EQ(after.value(0).value("items").toList().value(0).toMap().value("remaining_qty").toLongLong(), 0);
}

TEST_F(SalesTest, RefundingEveryUnitAtTheProposedPricesReturnsWhatWasPaid)
{
    // The worked example: two of A (line 81.00) and one of B (line 18.00), subtotal 120.00, 21.00
    // off, 4.05 tax, paid 103.05. A unit of A is offered at 42.16, but two of them are 84.31.
    const qint64 sale = await(store().saveSale(
        shop, QStringLiteral("alice"), std::nullopt, walkIn,
        {saleLine({.name = QStringLiteral("A"), .price = 50, .quantity = 2, .lineTotal = 81}),
         saleLine({.name = QStringLiteral("B"), .price = 20, .quantity = 1, .lineTotal = 18})},
        120, 4.05, 21, 103.05, 103.05, 0, 0));
    // Asks the store again on every call, because the price offered for a unit depends on what has
    // already been returned for its line. Lines with no units left are dropped, which is what ends
    // the loop below.
    const auto refundable = [&] {
        QList<QVariantMap> left;
        for (const QVariant& item :
             await(store().getTodayRefundableSales(shop)).value(0).value("items").toList())
            if (item.toMap().value("remaining_qty").toLongLong() > 0)
                left.append(item.toMap());
        return left;
    };
    QStringList offered;
    for (auto left = refundable(); !left.isEmpty(); left = refundable()) {
        const QVariantMap line = left.first();
        offered << Money::amount(line.value("max_unit_price").toDouble(), 2);
        // Refunds one unit at a time at exactly the price the list offered for it.
        await(store().refundSaleItem(shop, QStringLiteral("bob"), line.value("id").toLongLong(), 1,
                                     line.value("max_unit_price").toDouble()));
    }
    // Line A was paid 81 x 103.05 / 99 = 84.31. Its first unit is offered at half of that, rounded
    // up to 42.16, and the second at the remaining 42.15. Line B was paid 18 x 103.05 / 99 =
    // 18.74, and the three together make 103.05.
    EXPECT_EQ(offered, QStringList({"42.16", "42.15", "18.74"}));
    const double refunded =
        scalar(QStringLiteral("SELECT SUM(sell_price) FROM pos_refunds WHERE sale_id = ?"), {sale})
            .toDouble();
    // Compared as text with two decimals, so tiny errors from adding doubles do not matter.
    EXPECT_EQ(Money::amount(refunded, 2), QStringLiteral("103.05"));
}

// The rounded unit price can add up to more than the line cost, so the money returned is limited
// by line and not just by unit.
TEST_F(SalesTest, RefundsOfALineNeverReturnMoreThanWasPaidForIt)
{
    const qint64 sale = await(store().saveSale(
        shop, QStringLiteral("alice"), std::nullopt, walkIn,
        {saleLine({.name = QStringLiteral("A"), .price = 50, .quantity = 2, .lineTotal = 81}),
         saleLine({.name = QStringLiteral("B"), .price = 20, .quantity = 1, .lineTotal = 18})},
        120, 4.05, 21, 103.05, 103.05, 0, 0));
    const qint64 line =
        scalar(QStringLiteral("SELECT id FROM pos_sale_items WHERE sale_id = ? AND product_name = 'A'"),
               {sale})
            .toLongLong();
    // Both units at once at the rounded unit price: the last units take what is left.
    await(store().refundSaleItem(shop, QStringLiteral("bob"), line, 2, 42.16));
    // 2 x 42.16 would be 84.32, one cent more than was paid. A refund that takes the last units is
    // cut to the remaining amount instead of being refused, and sell_price holds the money of the
    // whole refund.
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT SUM(sell_price) FROM pos_refunds")).toDouble(), 84.31);

    // Four units paid 0.02 in all are offered a cent each: three at once would be too much, and the
    // last two take the nothing that is left.
    const qint64 small = await(store().saveSale(
        shop, QStringLiteral("alice"), std::nullopt, walkIn,
        {saleLine({.name = QStringLiteral("Pin"), .price = 0.01, .quantity = 4, .lineTotal = 0.02})}, 0.02, 0,
        0, 0.02, 0.02, 0, 0));
    // The unit price is 0.02 / 4 = 0.005, which is rounded up to the cent offered.
    const qint64 pin =
        scalar(QStringLiteral("SELECT id FROM pos_sale_items WHERE sale_id = ?"), {small}).toLongLong();
    // Three units at 0.01 ask for 0.03 and leave one unit behind, so the rule for the last units
    // does not apply and the refund is refused. The detail gives the 0.02 that may still be
    // returned.
    expectRefusal([&] { await(store().refundSaleItem(shop, QStringLiteral("bob"), pin, 3, 0.01)); },
                  QStringLiteral("refund_error_price"), QStringLiteral("0.02"));
    await(store().refundSaleItem(shop, QStringLiteral("bob"), pin, 1, 0.01));
    await(store().refundSaleItem(shop, QStringLiteral("bob"), pin, 1, 0.01));
    // The two refunds before this one have used up the 0.02. The units still come back, but for
    // nothing, whatever unit price is passed.
    await(store().refundSaleItem(shop, QStringLiteral("bob"), pin, 2, 0.01));
    EXPECT_EQ(Money::amount(
                  scalar(QStringLiteral("SELECT SUM(sell_price) FROM pos_refunds WHERE sale_id = ?"), {small})
                      .toDouble(),
                  2),
              QStringLiteral("0.02"));
}

// Infinity and NaN are refused before anything is stored, in the payment amounts as well as in the
// price of a line.
TEST_F(SalesTest, AmountsThatAreNotFiniteAreRefusedAndNothingIsWritten)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case spoils one field and keeps the others at ordinary values: card, cash, total and
    // line price in turn. A check missing for one field would let its case through.
    const struct
    {
        double total, cash, card, linePrice;
    } cases[] = {{10, 10, inf, 10}, {10, nan, 0, 10}, {inf, 0, 0, 10}, {10, 10, 0, inf}};
    for (const auto& c : cases) {
        expectRefusal(
            [&] {
                await(store().saveSale(
                    shop, QStringLiteral("alice"), std::nullopt, walkIn,
                    {saleLine({.name = QStringLiteral("Fee"), .price = c.linePrice, .quantity = 1})}, 10, 0,
                    0, c.total, c.cash, c.card, 0));
            },
            QStringLiteral("amount_out_of_range"), std::nullopt);
    }
    // Counted once after the loop, so a row left by any of the four cases would show here.
    EXPECT_EQ(count("pos_sales"), 0);
    EXPECT_EQ(count("pos_sale_items"), 0);
}

} // namespace
