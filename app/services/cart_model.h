#pragma once

#include "services/cart_pricing.h"
#include "services/product_catalogue.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>

#include <functional>
#include <optional>

// The selling screen's cart: its lines in the order their products were first added (one line per
// product), the selected line and the cart discount, with the operations that change them under
// the stock rule. Lives in memory only; every change is followed by changed().
class CartModel : public QObject
{
    Q_OBJECT
public:
    // The promotion row of a product, or none.
    using PromotionLookup = std::function<QCoro::Task<std::optional<QVariantMap>>(qint64 productId)>;

    enum class AddResult {
        Added,
        StockRefused, // stockRefused() was emitted
        Dropped,      // the promotion lookup failed, or the cart went away meanwhile
    };

    explicit CartModel(PromotionLookup promotions, QObject* parent = nullptr);
    // The lookup the selling screen uses: the data store's promotion of the product.
    static PromotionLookup storePromotions();

    const QList<CartItem>& lines() const { return _lines; }
    bool isEmpty() const { return _lines.isEmpty(); }
    std::optional<int> selectedIndex() const { return _selected; }
    // The line at the selected index, when that index lies inside the cart.
    const CartItem* selectedLine() const;
    const std::optional<QString>& cartDiscountType() const { return _cartDiscountType; }
    double cartDiscountValue() const { return _cartDiscountValue; }
    CartTotals totals() const;
    // Each line's stored total: its net amount less its share of the cart discount.
    QList<double> lineTotals() const;
    qint64 quantityOf(qint64 productId) const;

    // The shop's products as last loaded: the stock rule reads their "stock".
    void setProducts(const QList<QVariantMap>& allProducts);
    void setCatalogue(ProductCatalogue catalogue) { _products = std::move(catalogue); }
    void setAllowZeroStock(bool allow) { _allowZeroStock = allow; }
    bool allowZeroStock() const { return _allowZeroStock; }
    // The product's stock in the loaded list, else in the row itself; whole units, 0 when missing.
    qint64 stockOf(const QVariantMap& row) const;
    // "Milk — Not enough stock: 3".
    static QString stockWarningText(const QVariantMap& row, qint64 stock);

    // One unit of the product: a new line carries the product's promotion, read when the line is
    // made; an existing line keeps its discount.
    QCoro::Task<AddResult> addToCart(QVariantMap row);
    bool incrementQty(int index);
    void decrementQty(int index);
    // A tap selects the row; a tap on the selected row clears the selection.
    void tapRow(int index);
    void deleteSelected();
    // A handle that finds a line again after an await, wherever it has moved meanwhile.
    std::optional<quint64> selectedLineKey() const;
    // Sets the quantity of the line `lineKey` names, under the stock rule; false when refused or
    // the line is gone.
    bool setQuantity(quint64 lineKey, qint64 quantity);
    // The discount dialog's answer: {"mode": "item"|"cart", "type": "amount"|null, "value": amount}.
    void applyDiscount(const QVariantMap& result);
    // Empties the cart and drops the cart discount.
    void clear();

    // A line as it went into a sale: its handle and the quantity sold.
    struct SoldLine
    {
        quint64 key = 0;
        qint64 quantity = 0;
    };
    // Every line as it stands now, for removeSold() after the sale is stored.
    QList<SoldLine> soldLines() const;
    // Takes the sold quantities off their lines (a line left with none goes) and drops the cart
    // discount the sale used; what was added since the snapshot stays.
    void removeSold(const QList<SoldLine>& sold);

signals:
    void changed();
    void stockRefused(QVariantMap product, qint64 stock);

private:
    std::optional<int> _lineOf(qint64 productId) const;
    std::optional<int> _indexOfKey(quint64 key) const;
    bool _fits(qint64 stock, qint64 quantity) const { return _allowZeroStock || stock >= quantity; }
    void _append(CartItem line);
    void _removeAt(int index);

    PromotionLookup _promotions;
    QList<CartItem> _lines;
    QList<quint64> _keys;
    quint64 _nextKey = 1;
    std::optional<int> _selected;
    std::optional<QString> _cartDiscountType;
    double _cartDiscountValue = 0.0;
    bool _allowZeroStock = false;
    ProductCatalogue _products;
};
