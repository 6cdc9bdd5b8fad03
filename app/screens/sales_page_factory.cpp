/*
 * Creates the selling screen without passing a parent, so the caller owns it.
 */
#include "screens/sales_page_factory.h"

#include "screens/sales_screen.h"

Page* createSalesPage(const QString& shopId, const QString& username)
{
    return new SalesScreen(shopId, username);
}
