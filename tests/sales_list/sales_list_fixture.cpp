/*
 * Fills the store with the shop and the product that the sales tests sell, and reads label texts
 * so that an absent label can be compared too.
 */
#include "sales_list_fixture.h"

#include "screens/sale_detail_screen.h"

#include <QLabel>

void SalesListTest::SetUp()
{
    ScreenTest::SetUp();
    givenShop();
    // Comes after givenShop, and tea() needs the id kept here.
    product = givenProduct({.name = QStringLiteral("Tea"), .price = 2.5, .stock = 10000, .buyingPrice = 1.0});
}

StoreTest::Line SalesListTest::tea(qint64 quantity, double price) const
{
    return {.product = product, .price = price, .quantity = quantity, .buyingCost = 1.0};
}

void SalesListTest::dropInvoiceNumber(qint64 id)
{
    execute(QStringLiteral("UPDATE pos_sales SET invoice_number = NULL WHERE id = ?"), {id});
}

QString textOf(QWidget* parent, const char* name)
{
    auto* label = parent->findChild<QLabel*>(QLatin1String(name));
    if (!label)
        return QStringLiteral("<none>");
    // Its whole text keeps comparisons independent of the width.
    if (auto* elided = dynamic_cast<ElidedLabel*>(label))
        return elided->fullText();
    return label->text();
}
