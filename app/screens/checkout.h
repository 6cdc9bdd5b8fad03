#pragma once

#include "services/cart_model.h"
#include "services/db_rule_exception.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class QWidget;

// The selling screen's two roads from the cart to a stored sale: the quick sale of the whole
// total as cash or card, and the sale through the payment dialog. Both refuse a closed day, save
// through the store, show what it refused, and after a saved sale nudge the sync, confirm, empty
// the cart, reload the products and start the automatic receipt. Lives as a child of the screen,
// so a sale whose screen has gone meanwhile stops at its next step.
class Checkout : public QObject
{
    Q_OBJECT
public:
    // What the checkout needs of its screen and of the services around it.
    struct Hooks
    {
        // The screen's short message: text, duration in milliseconds, red or not.
        std::function<void(const QString& text, int durationMs, bool error)> toast;
        // Reloads the screen's products; started, not awaited.
        std::function<void()> reloadProducts;
        std::function<void()> syncSoon;
        // Prints the stored sale when automatic printing is on; started, not awaited.
        std::function<void(qint64 saleId, QString shopId)> autoPrintSale;
    };

    // `screen` parents the payment dialog. Hooks left empty use the sync and print services.
    Checkout(QWidget* screen, QString shopId, QString username, CartModel* cart, Hooks hooks);

    const QString shopId;
    const QString username;

    // A sale is being completed: both paths ignore further starts meanwhile.
    bool busy() const { return _busy; }
    // The store is writing a sale of the cart's lines as they were when it started.
    bool saving() const { return _saving; }

    // The payment-dialog sale (F10, the toolbar's payment button, the cart's Due button).
    QCoro::Task<> completeSale();
    // The quick sale, "cash" (F12) or "card" (F11).
    QCoro::Task<> quickComplete(QString method);

    // True when today is open for sales; a closed day shows its toast.
    QCoro::Task<bool> checkDayOpen();
    // The new sale's id, or none when the store refused it or failed (already shown).
    QCoro::Task<std::optional<qint64>> saveSaleGuarded(std::optional<qint64> customerId, QString customerName,
                                                       double card, double cash, double due);
    // One SaleLine per cart line, in cart order, the cart discount spread over them.
    QList<QVariantMap> buildSaleItems() const;

    // Today as the store keys a business day.
    static QString todayKey();

private:
    // Steps after a saved sale, in their order; `toast` is the confirmation.
    void _complete(qint64 saleId, const QString& toast);

    // The cart's lines as the last save took them: only these leave the cart once it is stored.
    QList<CartModel::SoldLine> _sold;

    QPointer<QWidget> _screen;
    CartModel* _cart;
    Hooks _hooks;
    bool _busy = false;
    bool _saving = false;
};
