/*
 * Drives the store's calls for products, purchases, categories, promotions and best sellers
 * against a database and checks the rows they leave. A test seeds products through givenProduct or
 * the store itself, waits for a store call with await, then reads the tables back through rows,
 * scalar and count. Stock exists twice, as a column of the product and as the sum of its moves, so
 * the tests that shift stock usually end with expectStockMatchesMoves. The signed-in role decides
 * which writes are refused, so signInAs has to come before the call it is meant to affect.
 */
#include "store_fixture.h"

#include "services/session_service.h"

#include <gtest/gtest.h>

namespace {

using CatalogueTest = StoreTest;

// Passes when the write throws DbRuleException with this code and detail. Any other exception type
// is not caught here and fails the test that called it. The write must wait for its result inside
// the lambda, or the exception would not reach the catch.
void expectRefused(const std::function<void()>& write, const QString& code, const QString& detail)
{
    try {
        write();
        // Reached only when the write returned normally. The failure does not end the test, so the
        // checks on the tables that follow still run.
        ADD_FAILURE() << "expected a refusal " << code.toStdString();
    } catch (const DbRuleException& e) {
        EXPECT_EQ(e.code, code);
        // A missing detail counts as an empty one here, so this helper cannot tell the two apart.
        EXPECT_EQ(e.detail.value_or(QString()), detail);
    }
}

// Opening stock is booked as a move whose delta equals the stock: 5 gives one move of 5 and -2 one
// of -2. A stock of 0 gives no move at all, because nothing changed.
TEST_F(CatalogueTest, NewProductStockEntersThroughOneInitialMove)
{
    struct Case
    {
        qint64 stock;
        qint64 moves;
    };
    for (const Case c : {Case{0, 0}, Case{5, 1}, Case{-2, 1}}) {
        // The stock is part of the name, giving P0, P5 and P-2, which lets the query after the
        // loop find the product with 5 units.
        const qint64 id = givenProduct({.name = QStringLiteral("P%1").arg(c.stock), .stock = c.stock});
        EXPECT_EQ(stockOf(id), c.stock);
        const auto moves = rows(QStringLiteral("SELECT * FROM pos_stock_moves WHERE product_id = ?"), {id});
        // Has to stop the test on a mismatch, since the lines below read the first move.
        ASSERT_EQ(moves.size(), c.moves) << c.stock;
        if (c.moves) {
            EXPECT_EQ(moves[0].value("delta").toLongLong(), c.stock);
            EXPECT_EQ(moves[0].value("reason").toString(), "initial");
            EXPECT_TRUE(moves[0].value("note").isNull());
            EXPECT_EQ(moves[0].value("username").toString(), "alice");
            EXPECT_EQ(moves[0].value("dirty").toLongLong(), 1); // the move is pushed
        }
    }
    // A stock change is not a change of the product row for the push: only its move is sent.
    const qint64 id = scalar(QStringLiteral("SELECT id FROM pos_products WHERE name = 'P5'")).toLongLong();
    // As after a push: marked sent, with the triggers silenced.
    auto markSent = [](Connection& db) {
        // The flag goes up before the update and down after it in the same batch. Only this update
        // runs with the triggers silenced, and the sale below meets them active again.
        db.exec(QStringLiteral(
            "UPDATE sync_meta SET applying = 1 WHERE id = 1; UPDATE pos_products SET dirty = 0; "
            "UPDATE sync_meta SET applying = 0 WHERE id = 1"));
    };
    await(store().run(markSent));
    await(store().saveSale(
        shop, QStringLiteral("alice"), std::nullopt, QStringLiteral("Walking Customer"),
        {saleLine({.product = id, .name = QStringLiteral("P5"), .price = 10, .quantity = 2})}, 20, 0, 0, 20,
        20, 0, 0));
    EXPECT_EQ(stockOf(id), 3);
    // The sale changed the stock column from 5 to 3, yet the product keeps the cleared mark.
    EXPECT_EQ(scalar(QStringLiteral("SELECT dirty FROM pos_products WHERE id = ?"), {id}).toLongLong(), 0);
    expectStockMatchesMoves();
}

// Covers three ways for stock to come in: a new product with 5 units, an edit from 0 to 3 and a
// purchase of 4. The salesman is refused all three with the same code and the name of the missing
// right.
TEST_F(CatalogueTest, StockChangesNeedAddStockAndARefusalWritesNothing)
{
    signInAs(QStringLiteral("salesman"));
    // With an opening stock of 0 the salesman may create the product, so it is the stock and not
    // the new row that needs the right.
    const qint64 free = await(store().insertProduct(shop, QStringLiteral("Free"), std::nullopt, std::nullopt,
                                                    1, 2, 0, std::nullopt));
    EXPECT_GT(free, 0);
    expectRefused(
        [&] {
            await(store().insertProduct(shop, QStringLiteral("Tea"), std::nullopt, std::nullopt, 1, 2, 5,
                                        std::nullopt));
        },
        "perm_denied", "add_stock");
    expectRefused(
        [&] {
            // Changes the name together with the stock. The name check further down then shows
            // that the refused edit did not store its harmless half either.
            await(store().updateProduct(free, QStringLiteral("Renamed"), std::nullopt, std::nullopt, 1, 2,
                                        std::nullopt, 3));
        },
        "perm_denied", "add_stock");
    expectRefused(
        [&] {
            // With no barcode this purchase would have created Milk, so the product count below
            // also shows that the refusal came before that insert or undid it.
            await(store().recordPurchase(shop, QString(), QStringLiteral("Milk"), std::nullopt, 1, 2, 4,
                                         QStringLiteral("alice")));
        },
        "perm_denied", "add_stock");
    EXPECT_EQ(count("pos_products"), 1);
    EXPECT_EQ(count("pos_stock_moves"), 0);
    EXPECT_EQ(count("pos_purchases"), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM pos_products")).toString(), "Free");

    // An edit that leaves the stock alone needs no right and writes no move.
    await(store().updateProduct(free, QStringLiteral("Renamed"), QStringLiteral("123"), std::nullopt, 1, 2,
                                std::nullopt, 0));
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM pos_products")).toString(), "Renamed");
    EXPECT_EQ(count("pos_stock_moves"), 0);
}

// An edit is applied as a difference, not as a final number. The editor opened at 10 and asks for
// 12, which is +2; a sale has meanwhile brought the stock to 9, so the result is 11. Storing 12
// outright would have lost the sold unit.
TEST_F(CatalogueTest, EditFromTheEditorsStartingStockKeepsMovesMadeMeanwhile)
{
    const qint64 id = givenProduct({.name = QStringLiteral("Tea"), .stock = 10});
    signInAs(QStringLiteral("manager"));
    await(store().saveSale(
        shop, QStringLiteral("alice"), std::nullopt, QStringLiteral("Walking Customer"),
        {saleLine({.product = id, .name = QStringLiteral("Tea"), .price = 10, .quantity = 1})}, 10, 0, 0, 10,
        10, 0, 0));
    ASSERT_EQ(stockOf(id), 9);

    // The last two arguments are the wanted stock and the stock the editor started from.
    await(store().updateProduct(id, QStringLiteral("Tea"), std::nullopt, std::nullopt, 6, 10, std::nullopt,
                                12, 10));
    EXPECT_EQ(stockOf(id), 11);
    const auto adjust = rows(QStringLiteral("SELECT delta FROM pos_stock_moves WHERE reason = 'adjust'"));
    ASSERT_EQ(adjust.size(), 1);
    EXPECT_EQ(adjust[0].value("delta").toLongLong(), 2);

    // Without a starting stock the difference is taken against the stored one.
    await(
        store().updateProduct(id, QStringLiteral("Tea"), std::nullopt, std::nullopt, 6, 10, std::nullopt, 8));
    // Here the stored 11 is the base, so asking for 8 books -3 and ends at exactly 8. The moves
    // then add up as 10 - 1 + 2 - 3 = 8.
    EXPECT_EQ(stockOf(id), 8);
    // An unknown product changes nothing.
    await(store().updateProduct(9999, QStringLiteral("Ghost"), std::nullopt, std::nullopt, 1, 1, std::nullopt,
                                5));
    EXPECT_EQ(count("pos_products"), 1);
    expectStockMatchesMoves();
}

// The new buying price is the average weighted by units: 10 at 5.00 and 10 at 6.00 make 110 / 20 =
// 5.50. When there was no positive stock before the purchase, or none remains after it, the
// entered price is taken instead, also rounded to two decimals.
TEST_F(CatalogueTest, PurchaseAveragesTheBuyingPriceToTwoDecimals)
{
    struct Case
    {
        qint64 held;
        double heldPrice;
        qint64 quantity;
        double price;
        double expected;
    };
    // The rows sit on the borders of the rule. For the third, 2 x 10.00 + 11.00 = 31.00 over 3
    // units is 10.333, stored as 10.33. In the fourth, 2.675 has no exact double and lies slightly
    // below the half, so it goes down to 2.67, while 0.125 is exact and goes up to 0.13.
    const Case cases[] = {
        {10, 5.00, 10, 6.00, 5.5},
        {3, 1.00, 1, 1.01, 1.0}, // 1.0025
        {2, 10.00, 1, 11.00, 10.33},
        {0, 9.00, 4, 2.675, 2.67},  // no stock held: the entered price, rounded on its exact value
        {-2, 9.00, 4, 3.00, 3.0},   // stock below 1 before the purchase
        {5, 9.00, -5, 3.00, 3.0},   // nothing left after it
        {1, 0.125, 1, 0.125, 0.13}, // an exact half goes away from zero
    };
    int n = 0;
    for (const Case& c : cases) {
        // A barcode of its own per case makes the purchase hit the product just created and no
        // earlier one.
        const QString barcode = QStringLiteral("B%1").arg(++n);
        const qint64 id = givenProduct({.name = QStringLiteral("Item %1").arg(n),
                                        .price = 20.0,
                                        .stock = c.held,
                                        .barcode = barcode,
                                        .buyingPrice = c.heldPrice});
        await(store().recordPurchase(shop, barcode, QString(), std::nullopt, c.price, 25.0, c.quantity,
                                     QStringLiteral("bob")));
        const auto product = rows(QStringLiteral("SELECT * FROM pos_products WHERE id = ?"), {id}).value(0);
        EXPECT_DOUBLE_EQ(product.value("buying_price").toDouble(), c.expected) << n;
        EXPECT_DOUBLE_EQ(product.value("price").toDouble(), 25.0);
        // The quantity is added with its sign, so the case with 5 held and -5 bought ends at 0.
        EXPECT_EQ(product.value("stock").toLongLong(), c.held + c.quantity);
        // The purchase keeps what was entered; an empty name keeps the stored one.
        const auto purchase =
            rows(QStringLiteral("SELECT * FROM pos_purchases WHERE product_id = ?"), {id}).value(0);
        EXPECT_DOUBLE_EQ(purchase.value("buying_price").toDouble(), c.price);
        EXPECT_EQ(purchase.value("product_name").toString(), QStringLiteral("Item %1").arg(n));
        EXPECT_EQ(purchase.value("username").toString(), "bob");
        // The move carries the product's stored name as its note, although the purchase was
        // entered with an empty name.
        EXPECT_EQ(scalar(QStringLiteral("SELECT note FROM pos_stock_moves WHERE product_id = ? AND "
                                        "reason = 'purchase'"),
                         {id})
                      .toString(),
                  QStringLiteral("Item %1").arg(n));
    }
    // Had a purchase missed its barcode, it would have added a product and this count would be
    // higher.
    EXPECT_EQ(count("pos_products"), std::size(cases));
    expectStockMatchesMoves();
}

// An empty barcode must not match a product that has none, and an equal name is no match either.
// Buying Rice twice therefore gives two products of 6 units, not one of 12, and the existing
// product without a barcode stays at 3.
TEST_F(CatalogueTest, PurchaseWithoutAMatchingBarcodeCreatesAProduct)
{
    givenProduct({.name = QStringLiteral("Blank barcode"),
                  .price = 10,
                  .stock = 3,
                  .barcode = QString(),
                  .buyingPrice = 5});
    for (int i = 0; i < 2; ++i)
        await(store().recordPurchase(shop, QString(), QStringLiteral("Rice"), std::nullopt, 1.0025, 2, 6,
                                     QStringLiteral("bob")));
    await(store().recordPurchase(shop, QStringLiteral("777"), QStringLiteral("Oil"), std::nullopt, 4, 5, 2,
                                 QStringLiteral("bob")));
    const auto rice = rows(QStringLiteral("SELECT * FROM pos_products WHERE name = 'Rice'"));
    ASSERT_EQ(rice.size(), 2);
    for (const auto& row : rice) {
        EXPECT_TRUE(row.value("barcode").isNull());
        EXPECT_DOUBLE_EQ(row.value("buying_price").toDouble(), 1.0025); // a new product is not rounded
        EXPECT_EQ(row.value("stock").toLongLong(), 6);
    }
    // An unknown barcode is kept on the product created for it, so the lookup finds Oil with the 2
    // units bought.
    const auto oil = await(store().getProductByBarcode(shop, QStringLiteral("777")));
    ASSERT_TRUE(oil);
    EXPECT_EQ(oil->value("stock").toLongLong(), 2);
    EXPECT_EQ(await(store().getPurchases(shop)).size(), 3);
    expectStockMatchesMoves();
}

// The product outlives its category: it loses the category id and, with it, the tax percent that
// its row took from the category. The deletion leaves one tombstone for the category.
TEST_F(CatalogueTest, DeletingACategoryDetachesItsProducts)
{
    const qint64 drinks = await(store().insertCategory(shop, QStringLiteral("Drinks"), 5));
    const qint64 tea = await(store().insertProduct(shop, QStringLiteral("Tea"), QStringLiteral("1"), drinks,
                                                   1, 2, 0, std::nullopt));
    EXPECT_DOUBLE_EQ(await(store().getProductByBarcode(shop, QStringLiteral("1")))
                         ->value("category_tax_percent")
                         .toDouble(),
                     5.0);
    await(store().deleteCategory(drinks));
    const auto products = await(store().getProducts(shop));
    ASSERT_EQ(products.size(), 1);
    EXPECT_EQ(products[0].value("id").toLongLong(), tea);
    EXPECT_TRUE(products[0].value("category_id").isNull());
    EXPECT_TRUE(products[0].value("category_tax_percent").isNull());
    EXPECT_TRUE(await(store().getCategories(shop)).isEmpty());
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM sync_tombstones WHERE table_name = 'pos_categories'"))
            .toLongLong(),
        1);
}

TEST_F(CatalogueTest, ProductsAreListedByNameInByteOrder)
{
    for (const char* name : {"banana", "Cherry", "apple"})
        givenProduct({.name = QString::fromLatin1(name), .stock = 0});
    givenProduct({.name = QStringLiteral("Elsewhere"), .stock = 0});
    // Moved by SQL to a second shop, so that the list also has to filter by shop.
    execute(QStringLiteral("UPDATE pos_products SET shop_id = 'shop-2' WHERE name = 'Elsewhere'"));
    QStringList names;
    for (const auto& row : await(store().getProducts(shop)))
        names << row.value("name").toString();
    // Capital C is byte 67 and small a is 97, so Cherry comes first. An order that ignores case
    // would have started with apple.
    EXPECT_EQ(names, QStringList({"Cherry", "apple", "banana"}));
}

// The second insert for the same product takes the place of the first: the list shows one
// promotion, with the later type and value.
TEST_F(CatalogueTest, SavingAPromotionTwiceLeavesOne)
{
    const qint64 tea = givenProduct({.name = QStringLiteral("Tea"), .stock = 0});
    await(store().insertPromotion(shop, tea, QStringLiteral("percent"), 10));
    await(store().insertPromotion(shop, tea, QStringLiteral("amount"), 2.5));
    const auto promotions = await(store().getPromotions(shop));
    ASSERT_EQ(promotions.size(), 1);
    EXPECT_EQ(promotions[0].value("discount_type").toString(), "amount");
    EXPECT_EQ(promotions[0].value("product_name").toString(), "Tea");
    const auto forTea = await(store().getPromotionForProduct(tea));
    ASSERT_TRUE(forTea);
    await(store().updatePromotion(forTea->value("id").toLongLong(), QStringLiteral("percent"), 15));
    EXPECT_DOUBLE_EQ(await(store().getPromotionForProduct(tea))->value("discount_value").toDouble(), 15.0);

    // A deleted product keeps its promotion row, which the list then leaves out.
    await(store().deleteProduct(tea));
    EXPECT_TRUE(await(store().getPromotions(shop)).isEmpty());
    EXPECT_TRUE(await(store().getPromotionForProduct(tea)));
    // Uses the id read before the product was deleted; the promotion row still has it.
    await(store().deletePromotion(forTea->value("id").toLongLong()));
    EXPECT_FALSE(await(store().getPromotionForProduct(tea)));
}

// Units are summed over all lines of a product, so the two Tea lines count as 2 + 4 = 6 against 3
// for Milk. Products that never sold are listed with 0, and the tie between them is settled by
// name: Zest was created first but follows Apple.
TEST_F(CatalogueTest, TopSellersRankUnitsSoldThenNames)
{
    const qint64 tea = givenProduct({.name = QStringLiteral("Tea"), .stock = 50});
    const qint64 milk = givenProduct({.name = QStringLiteral("Milk"), .stock = 50});
    givenProduct({.name = QStringLiteral("Zest"), .stock = 0});
    givenProduct({.name = QStringLiteral("Apple"), .stock = 0});
    await(store().saveSale(
        shop, QStringLiteral("alice"), std::nullopt, QStringLiteral("Walking Customer"),
        {saleLine({.product = tea, .name = QStringLiteral("Tea"), .price = 1, .quantity = 2}),
         saleLine({.product = milk, .name = QStringLiteral("Milk"), .price = 1, .quantity = 3}),
         saleLine({.product = tea, .name = QStringLiteral("Tea"), .price = 1, .quantity = 4})},
        9, 0, 0, 9, 9, 0, 0));
    QStringList ranking;
    QList<qint64> sold;
    for (const auto& row : await(store().getTopSellingProducts(shop))) {
        ranking << row.value("name").toString();
        sold << row.value("sold_qty").toLongLong();
    }
    EXPECT_EQ(ranking, QStringList({"Tea", "Milk", "Apple", "Zest"}));
    EXPECT_EQ(sold, QList<qint64>({6, 3, 0, 0}));
}

// A move takes its user from the session, not from the name passed to the purchase: with the
// session name cleared, the column is null even though bob is given as the buyer. Tea starts at 0
// and has no move, so the query without a filter reads the move of Milk.
TEST_F(CatalogueTest, AMoveWithNobodySignedInHasNoUserName)
{
    const qint64 id = givenProduct({.name = QStringLiteral("Tea"), .stock = 0});
    SessionService::currentUsername.clear();
    await(store().recordPurchase(shop, QString(), QStringLiteral("Milk"), std::nullopt, 1, 2, 3,
                                 QStringLiteral("bob")));
    EXPECT_TRUE(scalar(QStringLiteral("SELECT username FROM pos_stock_moves")).isNull());
    // Deleting a product keeps its moves.
    await(store().deleteProduct(id));
    EXPECT_EQ(count("pos_stock_moves"), 1);
}

} // namespace
