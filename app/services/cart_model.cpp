/*
 * Keeps the cart as two parallel lists, the lines and their handles, which change length together
 * in _append, _removeAt and clear. Indexes serve calls that act at once; handles serve work that
 * waits in between, since an index may point at another line by then. Each rise in quantity goes
 * through stockOf and _fits, and a stock refusal goes out as stockRefused with the cart unchanged.
 * No figure is stored: totals and lineTotals work them out again from the lines and the cart
 * discount.
 */
#include "services/cart_model.h"

#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/store_values.h"

#include <QDebug>
#include <QPointer>

CartModel::CartModel(PromotionLookup promotions, QObject* parent)
    : QObject(parent), _promotions(std::move(promotions))
{
}

// The lookup captures nothing, so it depends on no cart and addToCart can copy it freely.
CartModel::PromotionLookup CartModel::storePromotions()
{
    return [](qint64 productId) { return DatabaseHelper::instance().getPromotionForProduct(productId); };
}

const CartItem* CartModel::selectedLine() const
{
    if (!_selected || *_selected < 0 || *_selected >= _lines.size())
        return nullptr;
    return &_lines[*_selected];
}

CartTotals CartModel::totals() const
{
    return CartPricing::totals(_lines, _cartDiscountType, _cartDiscountValue);
}

QList<double> CartModel::lineTotals() const
{
    // Shares out the discount as totals() has cut it, not the raw _cartDiscountValue, which may
    // exceed what the lines are worth.
    return CartPricing::lineTotals(_lines, totals().cartLevelDiscount);
}

qint64 CartModel::quantityOf(qint64 productId) const
{
    const auto index = _lineOf(productId);
    return index ? _lines[*index].quantity : 0;
}

void CartModel::setProducts(const QList<QVariantMap>& allProducts)
{
    _products = ProductCatalogue::fromRows(allProducts);
}

qint64 CartModel::stockOf(const QVariantMap& row) const
{
    // The loaded list comes first because a cart line holds a copy of its row from when it was
    // made, and the stock in that copy may be out of date.
    const qsizetype found = _products.indexOf(row.value(QStringLiteral("id")).toLongLong());
    return found >= 0 ? _products.stock(found)
                      : ProductCatalogue::wholeUnits(row.value(QStringLiteral("stock")));
}

QString CartModel::stockWarningText(const QVariantMap& row, qint64 stock)
{
    return row.value(QStringLiteral("name")).toString() + QStringLiteral(" \u2014 ") +
           tr_(QStringLiteral("stock_insufficient")) + QLatin1Char(' ') + QString::number(stock);
}

std::optional<int> CartModel::_lineOf(qint64 productId) const
{
    for (int i = 0; i < _lines.size(); ++i)
        if (_lines[i].productId() == productId)
            return i;
    return std::nullopt;
}

std::optional<int> CartModel::_indexOfKey(quint64 key) const
{
    const qsizetype index = _keys.indexOf(key);
    return index < 0 ? std::nullopt : std::optional<int>(int(index));
}

// Handles only count up, and clear() leaves _nextKey alone, so the handle of a removed line never
// finds a newer one.
void CartModel::_append(CartItem line)
{
    _lines.append(std::move(line));
    _keys.append(_nextKey++);
}

// Leaves _selected to the caller, which must correct it: the lines behind the removed one move
// down by one.
void CartModel::_removeAt(int index)
{
    _lines.removeAt(index);
    _keys.removeAt(index);
}

QCoro::Task<CartModel::AddResult> CartModel::addToCart(QVariantMap row)
{
    const qint64 stock = stockOf(row);
    const qint64 id = row.value(QStringLiteral("id")).toLongLong();
    const auto existing = _lineOf(id);
    // The test is on the quantity the line would reach. With 3 in stock and 3 in the cart, 3 + 1 =
    // 4 is refused unless zero stock is allowed.
    if (!_fits(stock, (existing ? _lines[*existing].quantity : 0) + 1)) {
        emit stockRefused(row, stock);
        co_return AddResult::StockRefused;
    }
    if (existing) {
        _lines[*existing].quantity += 1;
        emit changed();
        co_return AddResult::Added;
    }

    QPointer self(this);
    // Our own copy of the lookup: a lookup that is itself a coroutine lambda keeps using its
    // captures after the cart (and its copy) may have gone.
    const PromotionLookup lookup = _promotions;
    std::optional<QVariantMap> promotion;
    try {
        promotion = co_await lookup(id);
    } catch (const std::exception& e) {
        qDebug().noquote() << "CART PROMOTION ERROR:" << e.what();
        co_return AddResult::Dropped;
    }
    // Members may be used again only after this check; the failure branch above returns without
    // touching them.
    if (!self)
        co_return AddResult::Dropped;

    // Another add of the same product may have made its line while the lookup ran.
    if (const auto again = _lineOf(id)) {
        // With 1 in stock, two quick adds can both pass the first check while no line exists. The
        // first to resume makes the line; the second finds 1 + 1 = 2 and is refused here.
        if (!_fits(stock, _lines[*again].quantity + 1)) {
            emit stockRefused(row, stock);
            co_return AddResult::StockRefused;
        }
        _lines[*again].quantity += 1;
    } else {
        // The promotion is copied into the line, so a later change to it does not reach this cart.
        // Without one, the line has no discount type and a value of 0.
        std::optional<QString> type;
        double value = 0.0;
        if (promotion) {
            type = textOrNone(promotion->value(QStringLiteral("discount_type")));
            value = promotion->value(QStringLiteral("discount_value")).toDouble();
        }
        _append(CartItem(std::move(row), 1, std::move(type), value));
    }
    emit changed();
    co_return AddResult::Added;
}

bool CartModel::incrementQty(int index)
{
    if (index < 0 || index >= _lines.size())
        return false;
    CartItem& line = _lines[index];
    const qint64 stock = stockOf(line.product);
    if (!_fits(stock, line.quantity + 1)) {
        emit stockRefused(line.product, stock);
        return false;
    }
    line.quantity += 1;
    emit changed();
    return true;
}

void CartModel::decrementQty(int index)
{
    if (index < 0 || index >= _lines.size())
        return;
    if (_lines[index].quantity >= 2) {
        _lines[index].quantity -= 1;
    } else {
        _removeAt(index);
        if (_selected == index)
            _selected.reset();
        else if (_selected && *_selected > index)
            *_selected -= 1; // the same line stays selected
    }
    emit changed();
}

void CartModel::tapRow(int index)
{
    if (index < 0 || index >= _lines.size())
        return;
    if (_selected == index)
        _selected.reset();
    else
        _selected = index;
    emit changed();
}

void CartModel::deleteSelected()
{
    if (!selectedLine())
        return;
    _removeAt(*_selected);
    _selected.reset();
    emit changed();
}

std::optional<quint64> CartModel::selectedLineKey() const
{
    if (!selectedLine())
        return std::nullopt;
    return _keys[*_selected];
}

bool CartModel::setQuantity(quint64 lineKey, qint64 quantity)
{
    const auto index = _indexOfKey(lineKey);
    // A vanished line or a quantity below 1 returns false without a signal; stockRefused is kept
    // for the stock rule.
    if (!index || quantity < 1)
        return false;
    CartItem& line = _lines[*index];
    const qint64 stock = stockOf(line.product);
    if (!_fits(stock, quantity)) {
        emit stockRefused(line.product, stock);
        return false;
    }
    line.quantity = quantity;
    emit changed();
    return true;
}

void CartModel::applyDiscount(const QVariantMap& result)
{
    const QString mode = result.value(QStringLiteral("mode")).toString();
    const auto type = textOrNone(result.value(QStringLiteral("type")));
    const double value = result.value(QStringLiteral("value")).toDouble();
    // An "item" answer with no line selected matches neither branch, so it changes nothing and
    // emits nothing.
    if (mode == QStringLiteral("item") && selectedLine()) {
        CartItem& line = _lines[*_selected];
        line.discountType = type;
        line.discountValue = value;
    } else if (mode == QStringLiteral("cart")) {
        _cartDiscountType = type;
        _cartDiscountValue = value;
    } else {
        return;
    }
    emit changed();
}

void CartModel::clear()
{
    _lines.clear();
    _keys.clear();
    _selected.reset();
    _cartDiscountType.reset();
    _cartDiscountValue = 0.0;
    emit changed();
}

QList<CartModel::SoldLine> CartModel::soldLines() const
{
    QList<SoldLine> sold;
    sold.reserve(_lines.size());
    for (qsizetype i = 0; i < _lines.size(); ++i)
        sold.append({_keys[i], _lines[i].quantity});
    return sold;
}

void CartModel::removeSold(const QList<SoldLine>& sold)
{
    // Held as a handle because the removals below shift the indexes.
    const std::optional<quint64> selected = selectedLineKey();
    for (const SoldLine& line : sold) {
        const auto index = _indexOfKey(line.key);
        if (!index)
            continue;
        // If 3 were sold and the line has since grown to 5, 2 stay in the cart; if it still holds
        // 3, it reaches 0 and goes.
        _lines[*index].quantity -= line.quantity;
        if (_lines[*index].quantity < 1)
            _removeAt(*index);
    }
    // The selection returns only if its line survived, at whatever index that line now has.
    _selected.reset();
    if (selected)
        if (const auto still = _indexOfKey(*selected))
            _selected = *still;
    _cartDiscountType.reset();
    _cartDiscountValue = 0.0;
    emit changed();
}
