/*
 * Opens the customer detail page on stored dues and payments and compares its labels, its history
 * table and the printed PDF with them. The tests write through the store or the fixture's helpers
 * first, then open the page, since it reads its data when it loads. Loading, printing and page
 * changes finish later, so each test waits for a load count, a printer call or a new page before
 * it checks the result.
 */
#include "customers_fixture.h"

#include "screens/customer_detail_screen.h"
#include "screens/customer_screen.h"
#include "screens/customer_screen_settlement.h"
#include "services/money.h"
#include "widgets/row_table_model.h"
#include "widgets/state_stack.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using Access = CustomerScreenTestAccess;

class CustomerDetailTest : public CustomersTest
{
protected:
    // Returns the page only after its first load, so callers can read labels and history straight
    // away. The name and mobile come from the arguments, not from the stored row, so pass the same
    // values that were given to givenCustomer().
    CustomerDetailScreen* openDetail(qint64 id, const QString& name, const QString& mobile)
    {
        auto* page = new CustomerDetailScreen(shop, {{"id", id}, {"name", name}, {"mobile", mobile}});
        show(page, 900);
        waitForDetailLoads(page, 1);
        return page;
    }
    // Waits until the page has finished at least `loads` loads, counted from its creation: 1 is
    // the opening, 2 the first reload. It returns void because ASSERT_TRUE needs that, which is
    // why openDetail() calls it instead of asserting itself.
    static void waitForDetailLoads(const CustomerDetailScreen* page, int loads)
    {
        ASSERT_TRUE(waitUntil([&] { return Access::detailLoads(page) >= loads; }));
    }
    // Turns each table row into one line, its cells joined by spaces, so a whole history can be
    // compared in one go, order included.
    static QStringList historyTexts(const CustomerDetailScreen* page)
    {
        const RowTableModel* model = Access::history(page);
        QStringList texts;
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells.append(model->index(row, column).data().toString());
            texts.append(cells.join(' '));
        }
        return texts;
    }
    // Redates the payment with the highest id, so call it right after the payment it is meant for,
    // before another is added.
    static void setPaymentDate(const QString& date)
    {
        execute(
            "UPDATE pos_due_payments SET payment_date = ? WHERE id = (SELECT MAX(id) FROM pos_due_payments)",
            {date});
    }
};

// A stamp of the last half millisecond of a day stays on its day; Qt alone would round it up.
TEST(CustomerDetailDayText, ReadsTheStoredDayAsItIs)
{
    EXPECT_EQ(CustomerDetailScreen::dayText("2024-11-02T23:59:59.999700"), "2/11/2024");
    EXPECT_EQ(CustomerDetailScreen::dayText("2024-11-02T09:15:00.000"), "2/11/2024");
    EXPECT_EQ(CustomerDetailScreen::dayText("2024-11-02"), "2/11/2024");
    // Text that isn't a date comes back unchanged.
    EXPECT_EQ(CustomerDetailScreen::dayText("not a date"), "not a date");
}

TEST_F(CustomerDetailTest, CustomerWithoutHistoryIsPaidAndPrintsTheHeadRowsOnly)
{
    const qint64 id = givenCustomer({.name = "Rana", .mobile = "01711111111"});
    CustomerDetailScreen* page = openDetail(id, "Rana", "01711111111");
    EXPECT_EQ(child<QLabel>(page, "totalDue")->text(), "Total Due: " + Money::format(0, 2));
    EXPECT_TRUE(child<QLabel>(page, "paidBadge")->isVisible());
    EXPECT_FALSE(child<QPushButton>(page, "payButton")->isVisible());
    EXPECT_EQ(Access::historyState(page)->state(), StateStack::State::Empty);
    EXPECT_EQ(Access::historyState(page)->emptyLabel()->text(), "No transactions");

    child<QToolButton>(page, "printIcon")->click();
    // Printing goes on after the click; the PDF is there to read once the print dialog has been
    // called for.
    ASSERT_TRUE(waitUntil([&] { return printer.methods().contains("printDialog"); }));
    const QStringList lines = pdfLines(printedPdf(printer));
    const qsizetype head = lines.indexOf("Transaction History");
    // indexOf() gives -1 for a missing heading, and the lines around it could not be picked out
    // then.
    ASSERT_GE(head, 0) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Customer Details"));
    // The three lines just above the history heading, in order.
    EXPECT_EQ(lines.mid(head - 3, 3),
              (QStringList{"Name: Rana", "Mobile: 01711111111", "Total Due " + Money::format(0, 2)}));
    // Nothing but the footer follows the history heading.
    EXPECT_FALSE(lines.mid(head + 1).join('\n').contains("Took on credit")) << lines.join('\n').toStdString();
}

TEST_F(CustomerDetailTest, TheTitleBarsIconButtonsAreNamed)
{
    CustomerDetailScreen* page = openDetail(givenCustomer({.name = "Rana", .mobile = "017"}), "Rana", "017");
    EXPECT_EQ(child<QToolButton>(page, "backButton")->accessibleName(), "Back");
    EXPECT_EQ(child<QToolButton>(page, "printIcon")->accessibleName(), "Print");
}

TEST_F(CustomerDetailTest, HistoryIsNewestFirstAndAnOverpaymentShowsItsMinusSign)
{
    const qint64 id = givenCustomer({.name = "Rana", .mobile = "017"});
    // The dates run against the order of entry: the 0.5 payment is stored last but dated earliest,
    // so sorting by id instead of date would fail. By time the rows are 6/3 09:00, 5/3 18:30, 5/3
    // 10:00 and 5/3 08:00.
    givenDue(id, 10, "2024-03-05T10:00:00.000");
    givenDue(id, 4, "2024-03-06T09:00:00.000");
    await(store().addCustomerPayment(shop, id, 15));
    setPaymentDate("2024-03-05T18:30:00.000");
    await(store().addCustomerPayment(shop, id, 0.5));
    setPaymentDate("2024-03-05T08:00:00.000");
    CustomerDetailScreen* page = openDetail(id, "Rana", "017");

    EXPECT_EQ(historyTexts(page), (QStringList{"↑ Took on credit 6/3/2024 " + Money::format(4, 2),
                                               "↓ Paid back 5/3/2024 " + Money::format(15, 2),
                                               "↑ Took on credit 5/3/2024 " + Money::format(10, 2),
                                               "↓ Paid back 5/3/2024 " + Money::format(0.5, 2)}));
    // 10 + 4 - 15 - 0.5 = -1.5: the customer has paid too much, which still counts as paid.
    EXPECT_EQ(child<QLabel>(page, "totalDue")->text(), "Total Due: " + Money::format(-1.5, 2));
    EXPECT_TRUE(child<QLabel>(page, "paidBadge")->isVisible());

    child<QToolButton>(page, "printIcon")->click();
    ASSERT_TRUE(waitUntil([&] { return printer.methods().contains("printDialog"); }));
    const QStringList lines = pdfLines(printedPdf(printer));
    const qsizetype head = lines.indexOf("Transaction History");
    ASSERT_GE(head, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[head - 1], "Total Due " + Money::format(-1.5, 2));
    // Paper uses signs where the screen has arrows: credit taken is minus, a payment is plus. The
    // order is the same.
    EXPECT_EQ(lines.mid(head + 1, 4), (QStringList{"6/3/2024 Took on credit -" + Money::format(4, 2),
                                                   "5/3/2024 Paid +" + Money::format(15, 2),
                                                   "5/3/2024 Took on credit -" + Money::format(10, 2),
                                                   "5/3/2024 Paid +" + Money::format(0.5, 2)}))
        << lines.join('\n').toStdString();
}

TEST_F(CustomerDetailTest, PaymentTakenHereUpdatesHeaderAndHistoryAtOnce)
{
    const qint64 id = givenCustomer({.name = "Rana", .mobile = "017"});
    givenDue(id, 10);
    CustomerDetailScreen* page = openDetail(id, "Rana", "017");
    EXPECT_EQ(child<QLabel>(page, "totalDue")->text(), "Total Due: " + Money::format(10, 2));
    child<QPushButton>(page, "payButton")->click();
    auto* dialog = openDialog<SettlementDialog>();
    ASSERT_NE(dialog, nullptr);
    Access::setAmount(dialog, "4");
    // Confirm is pressed twice in a row, yet only one payment may be stored.
    Access::pressConfirm(dialog);
    Access::pressConfirm(dialog);
    // The second load is the one that follows the payment.
    waitForDetailLoads(page, 2);
    EXPECT_EQ(count("pos_due_payments"), 1);
    // 10 - 4 = 6 is still due, so the pay button stays; the history holds the due and the payment.
    EXPECT_EQ(child<QLabel>(page, "totalDue")->text(), "Total Due: " + Money::format(6, 2));
    EXPECT_EQ(Access::history(page)->rowCount(), 2);
    EXPECT_TRUE(child<QPushButton>(page, "payButton")->isVisible());
}

TEST_F(CustomerDetailTest, ClosingTheDetailReloadsTheCustomerList)
{
    const qint64 id = givenCustomer({.name = "Rana", .mobile = "017"});
    givenDue(id, 10);
    CustomerScreen* screen = openScreen();
    Access::tapRow(screen, "Rana", false);
    CustomerDetailScreen* page = nullptr;
    // The detail page appears some time after the tap, so the search is repeated until it finds
    // one, and the match is kept in `page`.
    ASSERT_TRUE(waitUntil([&] { return (page = root()->findChild<CustomerDetailScreen*>()) != nullptr; }));
    EXPECT_EQ(child<QLabel>(page, "title")->text(), "Rana");
    child<QToolButton>(page, "backButton")->click();
    // The list loaded once when it opened; going back must bring a second load, or it would go on
    // showing old balances after a payment.
    waitForLoads(screen, 2);
}

} // namespace
