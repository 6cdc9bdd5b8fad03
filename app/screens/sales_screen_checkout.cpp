#include "sales_screen.h"

// The sale paths. Until checkout is built they only keep their entry points' contract: an empty
// cart or a sale in progress starts nothing.

QCoro::Task<> SalesScreen::_completeSale()
{
    co_return;
}

QCoro::Task<> SalesScreen::_quickComplete(QString method)
{
    Q_UNUSED(method);
    co_return;
}
