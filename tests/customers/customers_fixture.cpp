/*
 * Gives the customer tests their hands and eyes: static helpers read private members of the
 * customer screens, find rows by name in the table model and send mouse clicks to the widgets. The
 * test fixture seeds a shop, adds sales that leave a due, shows a screen and waits until its load
 * counter reaches a wanted number. Tests then act, wait for the next count and read the model
 * again, so a check made before waiting may see the old rows.
 */
#include "customers_fixture.h"

#include "screens/customer_detail_screen.h"
#include "screens/customer_screen.h"
#include "screens/customer_screen_settlement.h"
#include "widgets/busy_button.h"
#include "widgets/list_page.h"
#include "widgets/row_actions.h"
#include "widgets/row_table_model.h"

#include <QLineEdit>
#include <QTableView>

#include <gtest/gtest.h>

int CustomerScreenTestAccess::loads(const CustomerScreen* screen)
{
    return screen->_loads;
}

RowTableModel* CustomerScreenTestAccess::model(const CustomerScreen* screen)
{
    return screen->_list->model();
}

QVariantMap CustomerScreenTestAccess::shownRow(const CustomerScreen* screen, const QString& name)
{
    const int at = model(screen)->indexOf(QStringLiteral("name"), name);
    return at < 0 ? QVariantMap() : model(screen)->rowAt(at);
}

// Column 4 holds the pay action and column 1 the name. A missing name ends this helper through
// ASSERT_GE, but the calling test goes on, since a fatal assertion returns just from its own
// function.
void CustomerScreenTestAccess::tapRow(const CustomerScreen* screen, const QString& name, bool pay)
{
    const int at = model(screen)->indexOf(QStringLiteral("name"), name);
    ASSERT_GE(at, 0) << name.toStdString();
    QTableView* view = screen->_list->view();
    const QModelIndex index = model(screen)->index(at, pay ? 4 : 1);
    // Scrolling comes first because visualRect gives viewport coordinates, and a click outside the
    // viewport would miss the row.
    view->scrollTo(index);
    const QRect cell = view->visualRect(index);
    QPoint point = cell.center();
    if (pay) {
        // The click must land on the drawn action, whose rectangle is worked out from the cell and
        // the row's data, so the cell's centre is not enough.
        const QList<QRect> rects = screen->_actions->actionRects(cell, model(screen)->rowAt(at));
        ASSERT_EQ(rects.size(), 1);
        point = rects.first().center();
    }
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
}

bool CustomerScreenTestAccess::payShown(const CustomerScreen* screen, const QVariantMap& row)
{
    return !screen->_actions->shownFor(row).isEmpty();
}

void CustomerScreenTestAccess::setAmount(SettlementDialog* dialog, const QString& text)
{
    dialog->_amountField->setText(text);
}

void CustomerScreenTestAccess::pressConfirm(SettlementDialog* dialog)
{
    QTest::mouseClick(dialog->_confirmButton, Qt::LeftButton);
}

int CustomerScreenTestAccess::detailLoads(const CustomerDetailScreen* page)
{
    return page->_loads;
}

RowTableModel* CustomerScreenTestAccess::history(const CustomerDetailScreen* page)
{
    return page->_historyModel;
}

StateStack* CustomerScreenTestAccess::historyState(const CustomerDetailScreen* page)
{
    return page->_historyState;
}

void CustomersTest::SetUp()
{
    ScreenTest::SetUp();
    givenShop();
}

// One line priced at the full due with no cash paid leaves the whole price owed: a due of 80 gives
// a price of 80, cash 0 and due 80.
qint64 CustomersTest::givenDue(qint64 customer, double due, const QString& date)
{
    return givenStampedSale({.lines = {{.name = QStringLiteral("Tea"), .price = due, .buyingCost = 0.0}},
                             .date = date,
                             .cash = 0,
                             .due = due,
                             .customerId = customer,
                             .customer = QStringLiteral("Customer")});
}

CustomerScreen* CustomersTest::openScreen()
{
    auto* screen = new CustomerScreen(shop);
    show(screen, 1000);
    waitForLoads(screen, 1);
    return screen;
}

// Compares with >= so that an extra reload does not make the wait miss its number.
void CustomersTest::waitForLoads(const CustomerScreen* screen, int loads)
{
    ASSERT_TRUE(waitUntil([&] { return CustomerScreenTestAccess::loads(screen) >= loads; }));
}

QByteArray printedPdf(const FakePrinter& printer)
{
    return printer.last(QStringLiteral("printDialog")).args.value(QStringLiteral("bytes")).toByteArray();
}
