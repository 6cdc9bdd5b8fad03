#pragma once

// SalesScreenProbe reads the selling screen's state where no widget shows it plainly (the
// screen declares it a friend).

#include "screens/product_sheet.h"
#include "screens/sales_screen.h"
#include "screens/sales_screen_toolbar.h"
#include "services/cart_model.h"

#include <QMenu>
#include <QTimer>

class SalesScreenProbe
{
public:
    explicit SalesScreenProbe(SalesScreen* screen) : s(screen) {}

    bool loaded() const { return s->_dataLoads > 0 && s->_settingsLoads > 0; }
    const QList<CartItem>& cart() const { return s->_cart->lines(); }
    QString searchQuery() const { return s->searchQuery; }
    bool softKeyboardOn() const { return s->softKeyboardOn; }
    QTimer* refocusTimer() const { return s->refocusTimer; }
    QMenu* menu() const { return s->_toolbar->menu(); }
    int dataLoads() const { return s->_dataLoads; }
    int settingsLoads() const { return s->_settingsLoads; }
    ProductSheet* sheet() const { return s->_sheet; }
    // The stock the screen holds for the product of that name, or -1.
    qint64 shownStock(const QString& name) const
    {
        for (qsizetype i = 0; i < s->allProducts.size(); ++i)
            if (s->allProducts.name(i) == name)
                return s->allProducts.stock(i);
        return -1;
    }

    SalesScreen* s;
};
