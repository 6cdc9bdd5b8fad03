/*
 * Turns taps, scans and panel buttons into changes of the cart lines, the selected line and the
 * cart discount. Handlers edit that shared state first and then call _redrawCart, which hands the
 * panel the lines together with freshly computed totals. A product has one line at most, so lines
 * are found by product id, and raising a quantity goes through the stock rule unless
 * allowZeroStock is set. Coroutines check that the screen still exists after each wait and look
 * the line up again, because indexes may have moved meanwhile.
 */
#include "sales_screen.h"

#include "app_translations.h"
#include "cart_panel.h"
#include "database_helper.h"
#include "quantity_dialog.h"
#include "session_service.h"

#include <QDebug>

namespace {


// A stock of 2.7 becomes 2, so with two units in the cart a third one is refused.
qint64 wholeStock(const QVariant& value)
{
    // A fraction is cut off; none counts as 0.
    return value.isNull() ? 0 : qint64(value.toDouble());
}

} // namespace

void SalesScreen::_buildCartPanel()
{
    _cartPanel = new CartPanel(_body);
    connect(_cartPanel, &CartPanel::rowTapped, this, &SalesScreen::_onCartRowTapped);
    connect(_cartPanel, &CartPanel::incrementPressed, this, &SalesScreen::_incrementQty);
    connect(_cartPanel, &CartPanel::decrementPressed, this, &SalesScreen::_decrementQty);
    connect(_cartPanel, &CartPanel::deletePressed, this, &SalesScreen::_deleteSelected);
    // The slot cannot wait for a coroutine, so the dialog runs detached, with a label for its
    // errors.
    connect(_cartPanel, &CartPanel::quantityPressed, this,
            [this] { _detached(_showQuantityDialog(), "QUANTITY ERROR:"); });
    connect(_cartPanel, &CartPanel::clearPressed, this, [this] { _detached(_handleClearTap(), "CLEAR ERROR:"); });
    connect(_cartPanel, &CartPanel::cashPressed, this, &SalesScreen::_startQuickCash);
    connect(_cartPanel, &CartPanel::cardPressed, this, &SalesScreen::_startQuickCard);
    connect(_cartPanel, &CartPanel::duePressed, this, &SalesScreen::_startCompleteSale);
}

CartTotals SalesScreen::_totals() const
{
    return CartPricing::totals(cartLines, cartDiscountType, cartDiscountValue);
}

void SalesScreen::_redrawCart()
{
    _cartPanel->setState({cartLines, selectedIndex, _totals(), canVoid, canSellDue});
}

int SalesScreen::_lineOf(qint64 productId) const
{
    for (int i = 0; i < cartLines.size(); ++i)
        if (cartLines[i].productId() == productId)
            return i;
    return -1;
}

qint64 SalesScreen::_unitsInCart(qint64 productId) const
{
    const int line = _lineOf(productId);
    return line < 0 ? 0 : cartLines[line].quantity;
}

// The row may be the copy a cart line has kept since it was added, so the stock of the loaded
// catalogue wins. The row's own figure is used when the index does not know the id.
qint64 SalesScreen::_stockOf(const QVariantMap& row) const
{
    const int loaded = _search.indexOfId(row.value(QStringLiteral("id")).toLongLong());
    return wholeStock(loaded >= 0 ? allProducts[loaded].value(QStringLiteral("stock")) : row.value(QStringLiteral("stock")));
}

void SalesScreen::_stockWarn(const QVariantMap& row, qint64 stock)
{
    _toast(row.value(QStringLiteral("name")).toString() + QStringLiteral(" \u2014 ") +
               tr_(QStringLiteral("stock_insufficient")) + QLatin1Char(' ') + QString::number(stock),
           2000, true);
}

QCoro::Task<> SalesScreen::_addToCart(QVariantMap row)
{
    QPointer self(this);
    const qint64 stock = _stockOf(row);
    const qint64 productId = row.value(QStringLiteral("id")).toLongLong();
    const int line = _lineOf(productId);
    const qint64 have = line < 0 ? 0 : cartLines[line].quantity;
    // The unit about to be added counts too: with a stock of 3 and 3 in the cart, 3 < 4 and the
    // cashier gets the warning.
    if (!allowZeroStock && stock < have + 1) {
        _stockWarn(row, stock);
    } else if (line >= 0) {
        cartLines[line].quantity += 1;
        _redrawCart();
    } else {
        // Only a new line needs the promotion; an existing one keeps the discount it was created
        // with.
        const std::optional<QVariantMap> promotion =
            co_await DatabaseHelper::instance().getPromotionForProduct(productId);
        if (!self)
            co_return;
        // Another tap or scan may have made the line while the promotion was looked up.
        const int again = _lineOf(productId);
        if (again < 0) {
            std::optional<QString> type;
            double value = 0.0;
            if (promotion) {
                const QVariant t = promotion->value(QStringLiteral("discount_type"));
                if (!t.isNull())
                    type = t.toString();
                value = promotion->value(QStringLiteral("discount_value")).toDouble();
            }
            cartLines.append(CartItem(row, 1, type, value));
        } else if (allowZeroStock || stock >= cartLines[again].quantity + 1) {
            cartLines[again].quantity += 1;
        } else {
            _stockWarn(row, stock);
        }
        _redrawCart();
    }
    // Reached after a refusal as well, so the next scan lands in the search field either way.
    _focusSearchBar();
}

void SalesScreen::_onCartRowTapped(int index)
{
    // A second tap on the selected row clears the selection.
    selectedIndex = selectedIndex == index ? std::nullopt : std::optional<int>(index);
    _redrawCart();
}

void SalesScreen::_incrementQty(int index)
{
    if (index < 0 || index >= cartLines.size())
        return;
    CartItem& line = cartLines[index];
    const qint64 stock = _stockOf(line.product);
    if (!allowZeroStock && stock < line.quantity + 1) {
        _stockWarn(line.product, stock);
        return;
    }
    line.quantity += 1;
    _redrawCart();
}

void SalesScreen::_decrementQty(int index)
{
    if (index < 0 || index >= cartLines.size())
        return;
    if (cartLines[index].quantity >= 2) {
        cartLines[index].quantity -= 1;
    } else {
        cartLines.removeAt(index);
        if (selectedIndex == index)
            selectedIndex.reset();
        else if (selectedIndex && *selectedIndex > index)
            selectedIndex = *selectedIndex - 1;
    }
    _redrawCart();
}

QCoro::Task<> SalesScreen::_showQuantityDialog()
{
    if (!selectedIndex || *selectedIndex < 0 || *selectedIndex >= cartLines.size())
        co_return;
    QPointer self(this);
    // A copy, because the cart may change while the dialog is open and a reference or index could
    // then point at another line.
    const CartItem line = cartLines[*selectedIndex];
    const QString name = line.product.value(QStringLiteral("name")).toString();
    const std::optional<qint64> value = co_await QuantityDialog::ask(this, name, line.quantity);
    if (!self || !value)
        co_return;
    const qint64 stock = _stockOf(line.product);
    // The entered number replaces the quantity instead of adding to it, so it is compared with the
    // stock directly.
    if (!allowZeroStock && stock < *value) {
        _stockWarn(line.product, stock);
        co_return;
    }
    // One line per product: the product finds the same line again.
    const int again = _lineOf(line.productId());
    if (again >= 0) {
        cartLines[again].quantity = *value;
        _redrawCart();
    }
}

void SalesScreen::_deleteSelected()
{
    if (!selectedIndex || *selectedIndex < 0 || *selectedIndex >= cartLines.size())
        return;
    cartLines.removeAt(*selectedIndex);
    selectedIndex.reset();
    _redrawCart();
}

QCoro::Task<> SalesScreen::_handleClearTap()
{
    QPointer self(this);
    const QString role = SessionService::currentRole;
    const QString key = QStringLiteral("void_order");
    // The right is asked for at the moment of the tap; the canVoid flag passed to the panel is not
    // relied on here.
    const bool allowed = co_await DatabaseHelper::instance().hasPermission(shopId, role, key);
    if (!self)
        co_return;
    if (allowed)
        _clearCart();
    else
        _toast(tr_(QStringLiteral("void_order_denied")));
}

void SalesScreen::_clearCart()
{
    cartLines.clear();
    selectedIndex.reset();
    // The cart discount goes with the lines, or the next sale would start with it.
    cartDiscountType.reset();
    cartDiscountValue = 0.0;
    _redrawCart();
}

QCoro::Task<> SalesScreen::_showDiscountDialog()
{
    if (!canGiveDiscount) {
        _toast(tr_(QStringLiteral("discount_no_permission")), 2000, true);
        co_return;
    }
    // TODO(pos-kit): DiscountDialog
    co_return;
}
