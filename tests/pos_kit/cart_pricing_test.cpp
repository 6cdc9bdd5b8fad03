#include "services/cart_pricing.h"
#include "services/money.h"

#include <gtest/gtest.h>

namespace {

QVariantMap product(qint64 id, double price, QVariant taxPercent = {})
{
    QVariantMap row{{QStringLiteral("id"), id},
                    {QStringLiteral("name"), QStringLiteral("P%1").arg(id)},
                    {QStringLiteral("price"), price}};
    if (taxPercent.isValid())
        row.insert(QStringLiteral("category_tax_percent"), taxPercent);
    return row;
}

QString cents(double value)
{
    return Money::amount(value, 2);
}

TEST(CartPricing, WorkedExampleWithPromotionTaxAndCartDiscount)
{
    const QList<CartItem> lines{CartItem(product(1, 50.0, 5.0), 2, QStringLiteral("percent"), 10.0),
                                CartItem(product(2, 20.0), 1)};
    EXPECT_DOUBLE_EQ(lines[0].effectiveUnitPrice(), 45.0);
    EXPECT_DOUBLE_EQ(lines[0].itemTax(), 4.5);

    const CartTotals t = CartPricing::totals(lines, QStringLiteral("amount"), 11.0);
    EXPECT_DOUBLE_EQ(t.subtotal, 120.0);
    EXPECT_DOUBLE_EQ(t.itemDiscounts, 10.0);
    EXPECT_DOUBLE_EQ(t.cartLevelDiscount, 11.0);
    EXPECT_EQ(cents(t.tax), QStringLiteral("4.05"));
    EXPECT_EQ(cents(t.discount), QStringLiteral("21.00"));
    EXPECT_EQ(cents(t.total), QStringLiteral("103.05"));

    const QList<double> stored = CartPricing::lineTotals(lines, t.cartLevelDiscount);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(cents(stored[0]), QStringLiteral("81.00"));
    EXPECT_EQ(cents(stored[1]), QStringLiteral("18.00"));
    // The stored lines add up to what was charged before tax.
    EXPECT_NEAR(stored[0] + stored[1], t.total - t.tax, 1e-9);
}

TEST(CartPricing, LineDiscountsStayWithinTheLine)
{
    struct Case
    {
        const char* type;
        double value;
        qint64 quantity;
        double price;
        double net;
        double discount;
    } cases[] = {
        {"amount", 10.0, 3, 4.0, 2.0, 10.0}, // taken once off the line, not per unit
        {"amount", 10.0, 2, 4.0, 0.0, 8.0},  // larger than the line: the line is free, never negative
        {"percent", 150.0, 2, 4.0, 0.0, 8.0},
        {"percent", -20.0, 1, 4.0, 4.0, 0.0}, // never above the list price
        {"fixed", 3.0, 1, 4.0, 4.0, 0.0},     // an unknown type is no discount
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.value));
        const CartItem line(product(1, c.price), c.quantity, QString::fromLatin1(c.type), c.value);
        EXPECT_DOUBLE_EQ(line.discountedSubtotal(), c.net);
        EXPECT_DOUBLE_EQ(line.itemDiscount(), c.discount);
    }
}

TEST(CartPricing, CartDiscountIsCutToWhatTheLinesLeave)
{
    // Lines removed after a cart discount of 50 was set: only 12 of base is left.
    const QList<CartItem> lines{CartItem(product(1, 12.0, 10.0), 1)};
    const CartTotals t = CartPricing::totals(lines, QStringLiteral("amount"), 50.0);
    EXPECT_DOUBLE_EQ(t.cartLevelDiscount, 12.0);
    EXPECT_DOUBLE_EQ(t.tax, 0.0);
    EXPECT_EQ(cents(t.total), QStringLiteral("0.00"));
    EXPECT_EQ(cents(CartPricing::lineTotals(lines, t.cartLevelDiscount)[0]), QStringLiteral("0.00"));

    // A base used up by line discounts: the cart discount is 0 and the tax is left alone.
    const QList<CartItem> free{CartItem(product(2, 10.0, 10.0), 1, QStringLiteral("percent"), 100.0)};
    const CartTotals z = CartPricing::totals(free, QStringLiteral("amount"), 5.0);
    EXPECT_DOUBLE_EQ(z.cartLevelDiscount, 0.0);
    EXPECT_DOUBLE_EQ(z.total, 0.0);
}

TEST(CartPricing, MissingOrNullTaxRateTaxesNothingAndEmptyCartIsZero)
{
    const QList<CartItem> lines{CartItem(product(1, 10.0), 1), CartItem(product(2, 10.0, QVariant()), 2)};
    EXPECT_DOUBLE_EQ(CartPricing::totals(lines, std::nullopt, 0.0).tax, 0.0);
    const CartTotals empty = CartPricing::totals({}, QStringLiteral("amount"), 5.0);
    EXPECT_DOUBLE_EQ(empty.total, 0.0);
    EXPECT_DOUBLE_EQ(empty.discount, 0.0);
}

} // namespace
