/*
 * Exercises the cart: adding products within their stock, reading promotions, moving the
 * selection, changing quantities and computing totals. Adding is a coroutine that asks a promotion
 * lookup before it makes a new line, so the tests inject a lookup that can be held back by a gate,
 * made to fail, or answered from a map. Tests of overlapping adds start several tasks first and
 * await them afterwards. The last test replaces the injected lookup with the real store and
 * follows one sale through to its totals.
 */
#include "await.h"
#include "services/cart_model.h"
#include "services/database_helper.h"
#include "services/money.h"
#include "services/session_service.h"
#include "temp_env.h"

#include <QCoro/QCoroSignal>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Holds every promotion lookup until the test opens it, like a slow database.
class Gate : public QObject
{
    Q_OBJECT
public:
    // Releases just the lookups waiting at this moment. The signal is not remembered, so a lookup
    // that starts later waits for the next opening.
    void open() { emit opened(); }
signals:
    void opened();
};

// Stock is a QVariant so that tests can pass whole numbers, fractions and null.
QVariantMap product(qint64 id, const QString& name, double price, QVariant stock)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("price"), price},
            {QStringLiteral("stock"), stock}};
}

class CartModelTest : public TempEnvTest
{
protected:
    void TearDown() override
    {
        // The store is closed while the test environment still exists, before the base class takes
        // it down.
        await(DatabaseHelper::instance().close());
        TempEnvTest::TearDown();
    }

    // With held set, a lookup stays suspended until the gate opens. The add() helper is therefore
    // for lookups that are not held: it would wait for an opening that nothing triggers.
    CartModel::PromotionLookup lookup(bool held)
    {
        return [this, held](qint64 id) -> QCoro::Task<std::optional<QVariantMap>> {
            // Counted before any wait or failure, so this is the number of questions asked, not of
            // answers given.
            ++lookups;
            if (held)
                co_await qCoro(&gate, &Gate::opened);
            if (failing)
                throw std::runtime_error("database is locked");
            co_return promotions.contains(id) ? std::optional(promotions.value(id)) : std::nullopt;
        };
    }

    // Runs an add to its end.
    CartModel::AddResult add(CartModel& cart, const QVariantMap& row) { return await(cart.addToCart(row)); }

    Gate gate;
    QHash<qint64, QVariantMap> promotions;
    bool failing = false;
    int lookups = 0;
};

TEST_F(CartModelTest, TwoQuickAddsOfOneProductGiveOneLineWithinItsStock)
{
    const struct
    {
        qint64 stock;
        bool allowZeroStock;
        qint64 quantity;
        // With stock 5 both taps count. With stock 1 the second is refused and the quantity stays
        // 1. With the same stock and allowZeroStock set it becomes 2, so the flag lifts the limit
        // altogether and not just for products at zero.
        int refusals;
    } cases[] = {{5, false, 2, 0}, {1, false, 1, 1}, {1, true, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stock);
        CartModel cart(lookup(true));
        cart.setAllowZeroStock(c.allowZeroStock);
        QSignalSpy refused(&cart, &CartModel::stockRefused);
        const QVariantMap milk = product(7, QStringLiteral("Milk"), 1.5, c.stock);
        // Both taps arrive while the first promotion lookup is still out.
        auto first = cart.addToCart(milk);
        auto second = cart.addToCart(milk);
        // A single opening has to be enough for both adds. If the second began a lookup of its own
        // after this, its await would never end.
        gate.open();
        await(std::move(first));
        await(std::move(second));
        // Both adds started when the cart had no line for milk, so the second has to look for the
        // line again after its wait instead of making another.
        ASSERT_EQ(cart.lines().size(), 1);
        EXPECT_EQ(cart.lines()[0].quantity, c.quantity);
        ASSERT_EQ(refused.count(), c.refusals);
        if (c.refusals) {
            // The refusal carries the product row and the available stock, here 1, and the warning
            // text is built from these two.
            EXPECT_EQ(CartModel::stockWarningText(refused[0][0].toMap(), refused[0][1].toLongLong()),
                      QStringLiteral("Milk \u2014 Not enough stock: 1"));
        }
    }
}

TEST_F(CartModelTest, StockComesFromTheLoadedListAndZeroStockIsRefusedUnlessAllowed)
{
    CartModel cart(lookup(false));
    // The loaded list knows better than the row the panel handed over.
    cart.setProducts({product(1, QStringLiteral("Tea"), 2.0, 0), product(1, QStringLiteral("Tea"), 2.0, 9)});
    // The id is listed twice and the first entry wins: the answer is 0, neither the 9 of the
    // second entry nor the 50 of the row passed in.
    EXPECT_EQ(cart.stockOf(product(1, QStringLiteral("Tea"), 2.0, 50)), 0);
    // Products missing from the loaded list fall back to their own row. Fractions are cut, not
    // rounded, so 3.9 gives 3, and null counts as 0.
    EXPECT_EQ(cart.stockOf(product(2, QStringLiteral("Jam"), 2.0, 3.9)), 3);
    EXPECT_EQ(cart.stockOf(product(3, QStringLiteral("Oil"), 2.0, QVariant())), 0);

    EXPECT_EQ(add(cart, product(1, QStringLiteral("Tea"), 2.0, 50)), CartModel::AddResult::StockRefused);
    EXPECT_TRUE(cart.isEmpty());
    // Stock is checked before the promotion is asked for, so a refused product costs no lookup.
    EXPECT_EQ(lookups, 0);
    cart.setAllowZeroStock(true);
    EXPECT_EQ(add(cart, product(1, QStringLiteral("Tea"), 2.0, 50)), CartModel::AddResult::Added);
    EXPECT_EQ(cart.lines().size(), 1);
}

TEST_F(CartModelTest, PromotionIsReadOnceWhenTheLineIsMade)
{
    promotions.insert(4, {{QStringLiteral("discount_type"), QStringLiteral("amount")},
                          {QStringLiteral("discount_value"), 10.0}});
    CartModel cart(lookup(false));
    const QVariantMap bread = product(4, QStringLiteral("Bread"), 4.0, 10);
    add(cart, bread);
    add(cart, bread);
    add(cart, bread);
    // The second and third add find the existing line and raise its quantity without asking again.
    EXPECT_EQ(lookups, 1);
    ASSERT_EQ(cart.lines().size(), 1);
    EXPECT_EQ(cart.lines()[0].discountType, QStringLiteral("amount"));
    EXPECT_DOUBLE_EQ(cart.lines()[0].discountedSubtotal(), 2.0); // 3 x 4.00 less 10.00 once

    // A lookup that throws must not let the exception reach the caller or leave a line without its
    // promotion. The add ends as Dropped and the cart keeps its one line.
    failing = true;
    EXPECT_EQ(add(cart, product(5, QStringLiteral("Salt"), 1.0, 10)), CartModel::AddResult::Dropped);
    EXPECT_EQ(cart.lines().size(), 1);
}

TEST_F(CartModelTest, MinusAtOneRemovesTheLineAndKeepsTheSameProductSelected)
{
    CartModel cart(lookup(false));
    for (qint64 id : {1, 2, 3})
        add(cart, product(id, QStringLiteral("P%1").arg(id), 1.0, 10));
    cart.tapRow(2);
    // The line has quantity 1, so minus removes it. The selected product 3 moves from row 2 to row
    // 1, and the index has to follow.
    cart.decrementQty(0); // a line above the selected one
    ASSERT_EQ(cart.lines().size(), 2);
    EXPECT_EQ(cart.selectedIndex(), 1);
    EXPECT_EQ(cart.selectedLine()->productId(), 3);
    cart.decrementQty(0); // below now: the selection stays
    EXPECT_EQ(cart.selectedLine()->productId(), 3);
    // Now the selected line itself goes, so the selection must be cleared and not point past the
    // end.
    cart.decrementQty(0);
    EXPECT_TRUE(cart.isEmpty());
    EXPECT_EQ(cart.selectedIndex(), std::nullopt);

    add(cart, product(1, QStringLiteral("P1"), 1.0, 2));
    cart.tapRow(0);
    cart.tapRow(0);
    EXPECT_EQ(cart.selectedIndex(), std::nullopt); // a second tap clears
    // Stock is 2, so going from 1 to 2 works and the next step is refused, with the quantity
    // unchanged.
    EXPECT_TRUE(cart.incrementQty(0));
    QSignalSpy refused(&cart, &CartModel::stockRefused);
    EXPECT_FALSE(cart.incrementQty(0));
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(cart.lines()[0].quantity, 2);
    cart.deleteSelected(); // nothing selected: nothing happens
    EXPECT_EQ(cart.lines().size(), 1);
}

TEST_F(CartModelTest, QuantityGoesToTheSameLineAndKeepsToTheStock)
{
    CartModel cart(lookup(false));
    add(cart, product(1, QStringLiteral("A"), 1.0, 10));
    add(cart, product(2, QStringLiteral("B"), 1.0, 3));
    cart.tapRow(1);
    // The key stands for the line and not for its row, so it stays valid when other lines are
    // removed.
    const auto key = cart.selectedLineKey();
    ASSERT_TRUE(key);
    QSignalSpy refused(&cart, &CartModel::stockRefused);
    EXPECT_FALSE(cart.setQuantity(*key, 4));
    EXPECT_EQ(refused.count(), 1);
    cart.decrementQty(0); // line A goes while the dialog would be open
    // Product B has moved from row 1 to row 0, yet the key still reaches it. Its stock of 3 is
    // allowed in full, while the 4 above was refused.
    EXPECT_TRUE(cart.setQuantity(*key, 3));
    EXPECT_EQ(cart.lines()[0].productId(), 2);
    EXPECT_EQ(cart.lines()[0].quantity, 3);
    cart.deleteSelected();
    EXPECT_FALSE(cart.setQuantity(*key, 1)); // the line is gone
}

TEST_F(CartModelTest, DiscountAnswersAndClearing)
{
    promotions.insert(1, {{QStringLiteral("discount_type"), QStringLiteral("percent")},
                          {QStringLiteral("discount_value"), 10.0}});
    CartModel cart(lookup(false));
    // Two units of A make 100.00, less 10 percent 90.00; with B at 20.00 the cart holds 110.00.
    // The cart discount of 11.00 is a tenth of that and is spread over the lines, leaving 81.00
    // and 18.00. Tax of 5 percent on 81.00 adds 4.05, which gives 103.05.
    QVariantMap a = product(1, QStringLiteral("A"), 50.0, 10);
    a.insert(QStringLiteral("category_tax_percent"), 5.0);
    add(cart, a);
    add(cart, a);
    add(cart, product(2, QStringLiteral("B"), 20.0, 10));
    cart.applyDiscount({{QStringLiteral("mode"), QStringLiteral("cart")},
                        {QStringLiteral("type"), QStringLiteral("amount")},
                        {QStringLiteral("value"), 11.0}});
    EXPECT_EQ(Money::amount(cart.totals().total), QStringLiteral("103.05"));
    EXPECT_EQ(Money::amount(cart.lineTotals()[0]), QStringLiteral("81.00"));

    // An item answer without a selected line changes nothing; with one it replaces the promotion.
    const QVariantMap item{{QStringLiteral("mode"), QStringLiteral("item")},
                           {QStringLiteral("type"), QStringLiteral("amount")},
                           {QStringLiteral("value"), 5.0}};
    cart.applyDiscount(item);
    EXPECT_EQ(cart.lines()[0].discountType, QStringLiteral("percent"));
    cart.tapRow(0);
    cart.applyDiscount(item);
    EXPECT_EQ(cart.lines()[0].discountType, QStringLiteral("amount"));
    // An amount is taken once per line: 5.00 for the two units together, not 10.00.
    EXPECT_DOUBLE_EQ(cart.lines()[0].itemDiscount(), 5.0);
    // A null type removes the line's discount, and the value goes back to 0 with it.
    cart.applyDiscount(
        {{QStringLiteral("mode"), QStringLiteral("item")}, {QStringLiteral("type"), QVariant()}});
    EXPECT_EQ(cart.lines()[0].discountType, std::nullopt);
    EXPECT_DOUBLE_EQ(cart.lines()[0].discountValue, 0.0);

    // Clearing also drops the cart discount and the selection, so nothing carries over into the
    // next sale.
    cart.clear();
    EXPECT_TRUE(cart.isEmpty());
    EXPECT_EQ(cart.cartDiscountType(), std::nullopt);
    EXPECT_DOUBLE_EQ(cart.cartDiscountValue(), 0.0);
    EXPECT_EQ(cart.selectedIndex(), std::nullopt);
}

TEST_F(CartModelTest, AnAddWhoseCartIsGoneMeanwhileAddsNothing)
{
    auto* cart = new CartModel(lookup(true));
    auto pending = cart->addToCart(product(1, QStringLiteral("A"), 1.0, 5));
    // The add is suspended in its lookup at this point. When the gate opens it has to notice that
    // its cart is gone before touching any member.
    delete cart;
    gate.open();
    EXPECT_EQ(await(std::move(pending)), CartModel::AddResult::Dropped);
}

TEST_F(CartModelTest, WorkedExampleFromTheStoreWithItsPromotionAndStock)
{
    auto& store = DatabaseHelper::instance();
    const QString shop = QStringLiteral("SHOP-1");
    SessionService::currentRole = QStringLiteral("admin");
    // The 5.0 is the tax percentage of the category. Rice belongs to it; tea has no category and
    // so adds no tax to the total.
    const qint64 grocery = await(store.insertCategory(shop, QStringLiteral("Grocery"), 5.0));
    const qint64 rice = await(store.insertProduct(shop, QStringLiteral("Rice"), QStringLiteral("111"),
                                                  grocery, 40.0, 50.0, 2, std::nullopt));
    await(store.insertProduct(shop, QStringLiteral("Tea"), std::nullopt, std::nullopt, 12.0, 20.0, 1,
                              std::nullopt));
    await(store.insertPromotion(shop, rice, QStringLiteral("percent"), 10.0));

    CartModel cart(CartModel::storePromotions());
    const QList<QVariantMap> products = await(store.getProducts(shop));
    cart.setProducts(products);
    ASSERT_EQ(products.size(), 2);
    const QVariantMap riceRow = products[0]; // ordered by name
    const QVariantMap teaRow = products[1];
    ASSERT_EQ(teaRow.value(QStringLiteral("name")).toString(), QStringLiteral("Tea"));
    // All three adds begin before any is awaited, so the stock limit has to hold while their
    // promotion lookups overlap.
    auto first = cart.addToCart(riceRow);
    auto second = cart.addToCart(riceRow);
    auto third = cart.addToCart(riceRow); // a third unit is more than the stock of 2
    EXPECT_EQ(await(std::move(first)), CartModel::AddResult::Added);
    EXPECT_EQ(await(std::move(second)), CartModel::AddResult::Added);
    EXPECT_EQ(await(std::move(third)), CartModel::AddResult::StockRefused);
    EXPECT_EQ(add(cart, teaRow), CartModel::AddResult::Added);
    cart.applyDiscount({{QStringLiteral("mode"), QStringLiteral("cart")},
                        {QStringLiteral("type"), QStringLiteral("amount")},
                        {QStringLiteral("value"), 11.0}});

    ASSERT_EQ(cart.lines().size(), 2);
    EXPECT_EQ(cart.lines()[0].quantity, 2);
    const CartTotals totals = cart.totals();
    // Rice is 100.00 less its 10 percent promotion, 90.00; with tea at 20.00 that makes 110.00.
    // The 11.00 is shared as 9.00 and 2.00, leaving 81.00 and 18.00. Tax is 5 percent of 81.00,
    // taken after both discounts.
    EXPECT_EQ(Money::amount(totals.tax), QStringLiteral("4.05"));
    // The discount sums both kinds: 10.00 from the promotion and 11.00 from the cart. So 120.00
    // less 21.00 plus 4.05 tax gives 103.05.
    EXPECT_EQ(Money::amount(totals.discount), QStringLiteral("21.00"));
    EXPECT_EQ(Money::amount(totals.total), QStringLiteral("103.05"));
    // Line totals include the line's share of the cart discount but no tax, so together they make
    // 99.00, which is 4.05 below the cart's total.
    EXPECT_EQ(Money::amount(cart.lineTotals()[0]), QStringLiteral("81.00"));
    EXPECT_EQ(Money::amount(cart.lineTotals()[1]), QStringLiteral("18.00"));
}

} // namespace

#include "cart_model_test.moc"
