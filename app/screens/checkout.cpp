/*
 * Turns the cart into a stored sale, either through the payment dialog (completeSale) or at once
 * for the full total (quickComplete). Both follow the same path: refuse an empty cart or a running
 * attempt, check that today is not closed, save through saveSaleGuarded, then let _complete do the
 * follow-up work. saveSaleGuarded also records the sold lines in _sold, which _complete hands back
 * to the cart, so it has to run first. The coroutines hold a QPointer to the checkout because it
 * can be destroyed while they wait.
 */
#include "screens/checkout.h"

#include "services/user_text.h"

#include "screens/payment_dialog.h"
#include "services/app_translations.h"
#include "services/cart_model.h"
#include "services/database_helper.h"
#include "services/money.h"
#include "services/print_service.h"
#include "services/sync_service.h"

#include <QDate>
#include <QDebug>
#include <QWidget>

namespace {

const QString dash = QStringLiteral(" \u2014 ");

// Lowers the busy flag on every way out of a sale path, unless the checkout itself has gone.
struct BusyReset
{
    // The flag is a member of the owner, so it may be written only while this pointer is set; it
    // turns null when the checkout is destroyed.
    QPointer<Checkout> owner;
    bool* flag;
    ~BusyReset()
    {
        if (owner)
            *flag = false;
    }
};

} // namespace

Checkout::Checkout(QWidget* screen, QString shopId, QString username, CartModel* cart, Hooks hooks)
    : QObject(screen), shopId(std::move(shopId)), username(std::move(username)), _screen(screen), _cart(cart),
      _hooks(std::move(hooks))
{
    // Hooks left empty get a default here, so the rest of the class calls them without testing.
    if (!_hooks.toast)
        _hooks.toast = [](const QString&, int, bool) {};
    if (!_hooks.reloadProducts)
        _hooks.reloadProducts = [] {};
    if (!_hooks.syncSoon)
        _hooks.syncSoon = [] { SyncService::instance().syncSoon(); };
    if (!_hooks.autoPrintSale)
        // Not awaited: the receipt prints beside the next sale, and it swallows its own failures.
        _hooks.autoPrintSale = [](qint64 saleId, QString shopId) {
            PrintService::autoPrintSale(saleId, shopId);
        };
}

QString Checkout::todayKey()
{
    // Uses the machine's local date, so the business day changes at local midnight.
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// The result is true for an open day even if the checkout was destroyed during the query, so
// callers must test their own pointer as well.
QCoro::Task<bool> Checkout::checkDayOpen()
{
    QPointer self(this);
    const bool closed = co_await DatabaseHelper::instance().isDayClosed(shopId, todayKey());
    if (!closed)
        co_return true;
    if (self)
        _hooks.toast(tr_(QStringLiteral("day_closed_warning")), 2000, false);
    co_return false;
}

QCoro::Task<> Checkout::completeSale()
{
    if (_cart->isEmpty() || _busy)
        co_return;
    // Raised before the first wait and held until the coroutine ends, so a second tap during the
    // day check, the dialog or the write is turned away.
    _busy = true;
    QPointer self(this);
    BusyReset reset{self, &_busy};
    try {
        const bool open = co_await checkDayOpen();
        if (!self || !open)
            co_return;
        // The total as the store will keep it: the dialog's change, due and checks compare to this.
        const double total = Money::roundCents(_cart->totals().total);
        const auto payment = co_await PaymentDialog::ask(_screen, shopId, total);
        if (!self || !payment)
            co_return; // cancelled: the cart stays as it was
        const auto saleId = co_await saveSaleGuarded(payment->customerId, payment->customerName,
                                                     payment->card, payment->cash, payment->due);
        if (!self || !saleId)
            co_return;
        _complete(*saleId, tr_(QStringLiteral("sale_saved")) + dash + payment->customerName +
                               QStringLiteral(", ") + Money::format(total, 2));
    } catch (const std::exception& e) {
        // A failed day check or dialog ends the attempt without a message.
        qDebug().noquote() << "CHECKOUT ERROR:" << e.what();
    }
}

QCoro::Task<> Checkout::quickComplete(QString method)
{
    if (_cart->isEmpty() || _busy)
        co_return;
    _busy = true;
    QPointer self(this);
    BusyReset reset{self, &_busy};
    try {
        const bool open = co_await checkDayOpen();
        if (!self || !open)
            co_return;
        const CartTotals t = _cart->totals();
        // With a subtotal of 100, tax of 5, item discounts of 10 and a cart discount of 5, this
        // gives 105 - 15 = 90. Card or cash then receives the whole amount and the due is 0.
        const double total = (t.subtotal + t.tax) - (t.itemDiscounts + t.cartLevelDiscount);
        const bool card = method == QStringLiteral("card");
        const bool cash = method == QStringLiteral("cash");
        // The quick sale always names its customer in English, whatever the interface language.
        const auto saleId = co_await saveSaleGuarded(std::nullopt, QStringLiteral("Walking Customer"),
                                                     card ? total : 0.0, cash ? total : 0.0, 0.0);
        if (!self || !saleId)
            co_return;
        _complete(*saleId,
                  tr_(QStringLiteral("sale_saved")) + dash + Money::format(Money::roundCents(total), 2));
    } catch (const std::exception& e) {
        qDebug().noquote() << "CHECKOUT ERROR:" << e.what();
    }
}

void Checkout::_complete(qint64 saleId, const QString& toast)
{
    _hooks.syncSoon();
    _hooks.toast(toast, 2500, false);
    // Passes the lines recorded when the save began, not the cart's present content, so lines
    // added during the write are not reported as sold.
    _cart->removeSold(_sold);
    _hooks.reloadProducts();
    _hooks.autoPrintSale(saleId, shopId);
}

// Card comes before cash in these parameters, while the store call below passes cash first. Both
// are doubles, so the compiler would not notice a swap.
QCoro::Task<std::optional<qint64>> Checkout::saveSaleGuarded(std::optional<qint64> customerId,
                                                             QString customerName, double card, double cash,
                                                             double due)
{
    QPointer self(this);
    const CartTotals t = _cart->totals();
    const double discount = t.itemDiscounts + t.cartLevelDiscount;
    const double total = (t.subtotal + t.tax) - discount;
    // The store asks for the credit right on any due above 0; what is below half a cent is none.
    const double owed = exceedsHalfCent(due) ? due : 0.0;
    const QList<QVariantMap> items = buildSaleItems();
    // Totals, items and sold lines are all taken before the wait below, so the stored sale and the
    // later removal describe the same cart.
    _sold = _cart->soldLines();
    // Covers only the write, whereas _busy covers the whole attempt, including the payment dialog.
    _saving = true;
    BusyReset saving{self, &_saving};
    try {
        co_return co_await DatabaseHelper::instance().saveSale(shopId, username, customerId, customerName,
                                                               items, t.subtotal, t.tax, discount, total,
                                                               cash, card, owed);
    } catch (const DbRuleException& e) {
        if (self) {
            _hooks.toast(::ruleText(e), 2000, true);
            _hooks.reloadProducts(); // the stock figures on screen may be stale
        }
    } catch (const std::exception& e) {
        if (self)
            _hooks.toast(errorText(e), 2000, true);
    }
    // Reached after a refused or failed save. The empty result makes the callers stop before
    // _complete, so the cart keeps its lines.
    co_return std::nullopt;
}

QList<QVariantMap> Checkout::buildSaleItems() const
{
    const QList<CartItem>& lines = _cart->lines();
    // Runs parallel to the lines: index i must mean the same cart line in both lists.
    const QList<double> lineTotals = _cart->lineTotals();
    QList<QVariantMap> items;
    items.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const CartItem& line = lines[i];
        // The buying cost is for the whole line: a buying price of 2.50 and a quantity of 4 give
        // 10. A missing buying price counts as 0. The price, by contrast, is per unit.
        items.append({
            {QStringLiteral("product_id"), line.product.value(QStringLiteral("id"))},
            {QStringLiteral("product_name"), line.product.value(QStringLiteral("name"))},
            {QStringLiteral("price"), line.unitPrice()},
            {QStringLiteral("quantity"), line.quantity},
            {QStringLiteral("line_total"), lineTotals[i]},
            {QStringLiteral("buying_cost"),
             line.product.value(QStringLiteral("buying_price")).toDouble() * double(line.quantity)},
        });
    }
    return items;
}
