#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// One line of the cart: the product row as it was when the line was made, its quantity and its
// line discount. Every figure is computed on demand; nothing is rounded here.
class CartItem
{
public:
    CartItem() = default;
    CartItem(QVariantMap product, qint64 quantity = 1, std::optional<QString> discountType = std::nullopt,
             double discountValue = 0.0);

    QVariantMap product;
    qint64 quantity = 1;
    // "percent", "amount" or none; any other text counts as no discount.
    std::optional<QString> discountType;
    double discountValue = 0.0;

    qint64 productId() const;
    double unitPrice() const;
    double effectiveUnitPrice() const;
    double subtotal() const;
    double discountedSubtotal() const;
    double itemDiscount() const;
    double taxPercent() const;
    double itemTax() const;
};

// The cart's figures for one set of lines and one cart discount.
struct CartTotals
{
    double subtotal = 0.0;          // sum of the lines' gross amounts
    double itemDiscounts = 0.0;     // sum of the line discounts
    double cartLevelDiscount = 0.0; // the cart discount, cut to what is left after the line discounts
    double discount = 0.0;          // both discounts
    double tax = 0.0;               // on the net amounts, lowered in proportion to the cart discount
    double total = 0.0;
};

namespace CartPricing {

CartTotals totals(const QList<CartItem>& lines, const std::optional<QString>& cartDiscountType,
                  double cartDiscountValue);

// Each line's net amount less its share of the cart discount, kept within 0 .. its gross amount;
// untaxed. These are the stored sale lines' totals.
QList<double> lineTotals(const QList<CartItem>& lines, double cartLevelDiscount);

} // namespace CartPricing
