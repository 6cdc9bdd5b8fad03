#include "sales_page_factory.h"

#include "sales_screen.h"

Page* createSalesPage(const QString& shopId, const QString& username)
{
    return new SalesScreen(shopId, username);
}
