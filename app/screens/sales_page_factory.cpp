#include "sales_page_factory.h"

#include "navigator.h"

// Until the selling screen exists, sign-in lands on an empty page.
Page* createSalesPage(const QString& shopId, const QString& username)
{
    Q_UNUSED(shopId);
    Q_UNUSED(username);
    auto* page = new Page;
    page->setObjectName(QStringLiteral("salesPage"));
    return page;
}
