/*
 * Computes line and cart figures in unrounded doubles. A line's net amount comes from
 * effectiveUnitPrice(), and its discount and tax build on that. totals() sums the lines and caps
 * the cart discount; lineTotals() then spreads that capped discount over the lines by their net
 * amounts.
 */
#include "services/cart_pricing.h"

#include <algorithm>

namespace {

// Like std::clamp, but defined for an upper bound below the lower one (a negative list price):
// the bound wins, so a discount never turns such a price into something else.
double bounded(double value, double low, double high)
{
    return std::min(std::max(value, low), high);
}

} // namespace

CartItem::CartItem(QVariantMap product, qint64 quantity, std::optional<QString> discountType,
                   double discountValue)
    : product(std::move(product)), quantity(quantity), discountType(std::move(discountType)),
      discountValue(discountValue)
{
}

qint64 CartItem::productId() const
{
    return product.value(QStringLiteral("id")).toLongLong();
}

double CartItem::unitPrice() const
{
    return product.value(QStringLiteral("price")).toDouble();
}

double CartItem::effectiveUnitPrice() const
{
    const double price = unitPrice();
    // 10 percent off 50 gives 45. For a positive price, more than 100 percent ends at 0 and a
    // negative percentage at the full price.
    if (discountType == QStringLiteral("percent"))
        return bounded(price * (1.0 - discountValue / 100.0), 0.0, price);
    // The quantity test keeps the division below away from zero; a line with less than one unit
    // keeps its list price.
    if (discountType == QStringLiteral("amount") && quantity >= 1) {
        // An amount comes off the whole line once, however many units it holds.
        const double gross = price * double(quantity);
        // Three units at 10 with 6 off: gross 30, net 24, so 8 a unit.
        return bounded(gross - discountValue, 0.0, gross) / double(quantity);
    }
    return price;
}

double CartItem::subtotal() const
{
    return unitPrice() * double(quantity);
}

double CartItem::discountedSubtotal() const
{
    return effectiveUnitPrice() * double(quantity);
}

double CartItem::itemDiscount() const
{
    return unitPrice() * double(quantity) - discountedSubtotal();
}

double CartItem::taxPercent() const
{
    const QVariant rate = product.value(QStringLiteral("category_tax_percent"));
    return rate.isNull() ? 0.0 : rate.toDouble();
}

double CartItem::itemTax() const
{
    return (effectiveUnitPrice() * double(quantity)) * (taxPercent() / 100.0);
}

namespace CartPricing {

CartTotals totals(const QList<CartItem>& lines, const std::optional<QString>& cartDiscountType,
                  double cartDiscountValue)
{
    CartTotals t;
    double lineTax = 0.0;
    for (const CartItem& line : lines) {
        t.subtotal += line.subtotal();
        t.itemDiscounts += line.itemDiscount();
        lineTax += line.itemTax();
    }
    // The net amount before the cart discount. For a base of 80, line taxes of 8 and a cart
    // discount of 20, the tax becomes 8 * (1 - 20 / 80) = 6 and the total 66.
    const double base = t.subtotal - t.itemDiscounts;
    if (cartDiscountType == QStringLiteral("amount"))
        t.cartLevelDiscount = bounded(cartDiscountValue, 0.0, std::max(base, 0.0));
    t.discount = t.itemDiscounts + t.cartLevelDiscount;
    // The cart discount lowers the tax in the same proportion as the net amount.
    t.tax = base > 0.0 && t.cartLevelDiscount > 0.0 ? lineTax * (1.0 - t.cartLevelDiscount / base) : lineTax;
    t.total = (t.subtotal + t.tax) - (t.itemDiscounts + t.cartLevelDiscount);
    return t;
}

QList<double> lineTotals(const QList<CartItem>& lines, double cartLevelDiscount)
{
    double net = 0.0;
    for (const CartItem& line : lines)
        net += line.effectiveUnitPrice() * double(line.quantity);
    QList<double> result;
    result.reserve(lines.size());
    for (const CartItem& line : lines) {
        const double lineNet = line.discountedSubtotal();
        // Net amounts of 60 and 20 with a cart discount of 20 give shares of 15 and 5, so the
        // lines store 45 and 15. A net sum of 0 gets no share, which avoids dividing by zero.
        const double share = net > 0.0 && cartLevelDiscount > 0.0 ? (lineNet / net) * cartLevelDiscount : 0.0;
        result.append(bounded(lineNet - share, 0.0, line.unitPrice() * double(line.quantity)));
    }
    return result;
}

} // namespace CartPricing
