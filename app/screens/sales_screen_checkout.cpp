/*
 * Sends both sale paths through a single Checkout, created on first use with the screen's cart and
 * with hooks that lead back to its toasts and its product reload.
 */
#include "screens/sales_screen.h"

#include "screens/checkout.h"

Checkout& SalesScreen::_checkoutPaths()
{
    if (!_checkout) {
        Checkout::Hooks hooks;
        hooks.toast = [this](const QString& text, int duration, bool error) {
            _toast(text, duration, error);
        };
        hooks.reloadProducts = [this] { _startLoadData(); };
        _checkout = new Checkout(this, shopId, username, _cart, std::move(hooks));
    }
    return *_checkout;
}

QCoro::Task<> SalesScreen::_completeSale()
{
    co_await _checkoutPaths().completeSale();
}

QCoro::Task<> SalesScreen::_quickComplete(QString method)
{
    co_await _checkoutPaths().quickComplete(std::move(method));
}
