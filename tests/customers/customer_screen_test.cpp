/*
 * Drives the customer list by tapping rows, buttons and the search field, then checks the result
 * in the table model, the payments table and the text of the printed PDF. Customers and dues
 * written before openScreen are part of its first load. Payments, a saved new customer and a
 * raised data version each start a reload, and waitForLoads takes the total number of loads so
 * far, so the first reload is awaited as 2. Dialogs may be gone after they close, so tests that
 * look at one afterwards hold it in a QPointer.
 */
#include "customers_fixture.h"

#include "screens/add_customer_dialog.h"
#include "screens/customer_screen.h"
#include "screens/customer_screen_settlement.h"
#include "services/money.h"
#include "services/sync_service.h"
#include "widgets/row_table_model.h"
#include "widgets/state_stack.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Access = CustomerScreenTestAccess;

class CustomerScreenTest : public CustomersTest
{
protected:
    // Needs a shown row of that name with a Pay pill. The result can be null when no dialog came
    // up, so callers assert on it before they use it.
    SettlementDialog* openPay(CustomerScreen* screen, const QString& name)
    {
        Access::tapRow(screen, name, true);
        return openDialog<SettlementDialog>();
    }

    // Finds the row by name, so the answer doesn't depend on the sort order. A customer hidden by
    // the filter or search gives an empty text, which fails a comparison with a formatted amount
    // instead of reading a wrong row.
    static QString cell(const CustomerScreen* screen, const QString& name, int column)
    {
        RowTableModel* model = Access::model(screen);
        const int at = model->indexOf(QStringLiteral("name"), name);
        return at < 0 ? QString() : model->index(at, column).data().toString();
    }
};

TEST_F(CustomerScreenTest, OverpaymentLeavesANegativeSettledBalanceOutOfTheTotalDue)
{
    // Rana owes 10 and pays 15, which leaves 10 - 15 = -5. Zaman owes nothing and serves as the
    // plain settled customer beside her.
    const qint64 rana = givenCustomer({.name = "Rana", .mobile = "01711111111"});
    givenCustomer({.name = "Zaman", .mobile = "01822222222", .address = "Mirpur"});
    givenDue(rana, 10);
    CustomerScreen* screen = openScreen();
    EXPECT_EQ(child<QPushButton>(screen, "filterAll")->text(), "All  2");
    EXPECT_EQ(child<QPushButton>(screen, "filterDue")->text(), "Due  1");
    EXPECT_EQ(cell(screen, "Rana", 3), Money::format(10, 2));
    EXPECT_EQ(cell(screen, "Zaman", 2), "01822222222 · Mirpur");

    QPointer<SettlementDialog> dialog = openPay(screen, "Rana");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("paidAmount")->text(), "10.00");
    // The blanks around the number are dropped when the text is read, so this pays 15.
    Access::setAmount(dialog, " 15 ");
    Access::pressConfirm(dialog);
    waitForLoads(screen, 2);
    // Once the dialog is deleted the QPointer is null, so the check accepts both a hidden and a
    // deleted dialog and never touches freed memory.
    ASSERT_FALSE(dialog && dialog->isVisible());

    const QVariantMap row = Access::shownRow(screen, "Rana");
    EXPECT_DOUBLE_EQ(CustomerScreen::balanceOf(row), -5.0);
    EXPECT_EQ(cell(screen, "Rana", 3), Money::format(-5, 2));
    // The green of a settled balance also applies below zero: only a positive balance counts as
    // due.
    EXPECT_EQ(Access::model(screen)->index(0, 3).data(Qt::ForegroundRole).value<QColor>(),
              QColor(0x2E, 0x7D, 0x32));
    EXPECT_FALSE(Access::payShown(screen, row));
    EXPECT_EQ(child<QPushButton>(screen, "filterDue")->text(), "Due  0");

    // Nobody is left under Due, so that list is empty. All is chosen again before printing because
    // the printout names the active filter and lists the rows it shows.
    child<QPushButton>(screen, "filterDue")->click();
    EXPECT_EQ(Access::model(screen)->rowCount(), 0);
    child<QPushButton>(screen, "filterAll")->click();
    child<QToolButton>(screen, "printDueList")->click();
    ASSERT_TRUE(waitUntil([&] { return printer.methods().contains("printDialog"); }));
    const QStringList lines = pdfLines(printedPdf(printer));
    EXPECT_TRUE(lines.contains("TavloPOS - Due List")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("All · Total customers: 2")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Rana (01711111111) " + Money::format(-5, 2)))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Zaman (01822222222) " + Money::format(0, 2)))
        << lines.join('\n').toStdString();
    // A plain sum would give -5 + 0 = -5. Credit of one customer must not reduce what the others
    // owe, so the total stays at 0.
    EXPECT_TRUE(lines.contains("Total Due " + Money::format(0, 2))) << lines.join('\n').toStdString();
}

// Presses of Confirm and of Cancel that land while the first write is still on its way change
// nothing: one payment is written, the dialog closes as paid and the list shows the new balance.
TEST_F(CustomerScreenTest, OnePressWritesOnePayment)
{
    // Both cases run on the same database, so each has its own customer and the queries below
    // select by customer id. Otherwise the payment of the first case would be counted in the
    // second.
    const struct
    {
        const char* customer;
        bool cancel;
    } cases[] = {{"Rana", false}, {"Sami", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.customer);
        const qint64 customer = givenCustomer({.name = c.customer});
        givenDue(customer, 40);
        CustomerScreen* screen = openScreen();
        SettlementDialog* dialog = openPay(screen, c.customer);
        ASSERT_NE(dialog, nullptr);
        // Three decimals show that the amount is stored as typed, without rounding to cents: 40 -
        // 12.345 = 27.655, and only the shown text goes through Money::format with two places.
        Access::setAmount(dialog, "12.345");
        Access::pressConfirm(dialog);
        if (c.cancel) {
            child<QPushButton>(dialog, "cancelButton")->click();
        } else {
            Access::pressConfirm(dialog);
            Access::pressConfirm(dialog);
        }
        waitForLoads(screen, 2);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM pos_due_payments WHERE customer_id = ?", {customer}), 1);
        EXPECT_DOUBLE_EQ(
            scalar("SELECT amount FROM pos_due_payments WHERE customer_id = ?", {customer}).toDouble(),
            12.345);
        EXPECT_EQ(cell(screen, c.customer, 3), Money::format(27.655, 2));
    }
}

TEST_F(CustomerScreenTest, DuesThatSumToZeroAreSettledAtCentPrecision)
{
    // 0.1 + 0.2 - 0.3 leaves 5.6e-17 in binary: no due, no Pay button, nothing in the total.
    const qint64 rana = givenCustomer({.name = "Rana"});
    givenDue(rana, 0.1);
    givenDue(rana, 0.2);
    await(store().addCustomerPayment(shop, rana, 0.3));
    // Guards the premise of the test: the raw balance really is a little above zero. If it were
    // exactly 0, the checks below would pass even without rounding to cents.
    ASSERT_GT(await(store().getCustomerBalance(rana)), 0.0);
    CustomerScreen* screen = openScreen();
    EXPECT_EQ(child<QPushButton>(screen, "filterDue")->text(), "Due  0");
    EXPECT_FALSE(Access::payShown(screen, Access::shownRow(screen, "Rana")));
    EXPECT_EQ(Access::model(screen)->index(0, 3).data(Qt::ForegroundRole).value<QColor>(),
              QColor(0x2E, 0x7D, 0x32));
}

TEST_F(CustomerScreenTest, AmountsMustBeFinitePositiveDecimals)
{
    // An exponent and outer blanks are accepted, a decimal comma is not. The text 1e400 is too
    // large for a double and is refused like the written "inf".
    const struct
    {
        const char* text;
        std::optional<double> amount;
    } cases[] = {{"1e3", 1000.0},       {" 12.5 ", 12.5},     {"12,5", std::nullopt},
                 {"0", std::nullopt},   {"-3", std::nullopt}, {"nan", std::nullopt},
                 {"inf", std::nullopt}, {"", std::nullopt},   {"1e400", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(SettlementDialog::readAmount(c.text), c.amount) << c.text;

    // A refused amount writes nothing and keeps the dialog open.
    const qint64 rana = givenCustomer({.name = "Rana"});
    givenDue(rana, 10);
    CustomerScreen* screen = openScreen();
    SettlementDialog* dialog = openPay(screen, "Rana");
    ASSERT_NE(dialog, nullptr);
    // Cancel may delete the dialog, so the wait at the end looks through this guarded pointer and
    // not through the raw one.
    QPointer<SettlementDialog> shown = dialog;
    for (const char* refused : {"12,5", "0", "-3", "nan"}) {
        Access::setAmount(dialog, refused);
        Access::pressConfirm(dialog);
    }
    // Gives queued events a turn, so that a close or a write started by mistake has a chance to
    // show before the checks.
    QTest::qWait(0);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(count("pos_due_payments"), 0);
    dialog->findChild<QPushButton*>("cancelButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !shown || !shown->isVisible(); }));
    // Cancel writes nothing and so starts no reload: the count is still that of the opening load.
    EXPECT_EQ(Access::loads(screen), 1);
}

TEST_F(CustomerScreenTest, SearchIgnoresCaseAndBlanksAndLooksInMobileNumbers)
{
    givenCustomer({.name = "Rana Ahmed", .mobile = "01711111111", .address = "Dhanmondi"});
    givenCustomer({.name = "Zaman", .mobile = "01822229999"});
    CustomerScreen* screen = openScreen();
    auto* search = child<QLineEdit>(screen, "searchField");

    // Trimmed and compared without regard to case, this is "rana", which is found in "Rana Ahmed".
    search->setText("  rANA ");
    EXPECT_EQ(Access::model(screen)->rowCount(), 1);
    // A part from inside the number is enough: 01822229999 contains 2999, while 01711111111 does
    // not.
    search->setText("2999");
    ASSERT_EQ(Access::model(screen)->rowCount(), 1);
    EXPECT_EQ(Access::model(screen)->rowAt(0).value("name"), "Zaman");
    // Rana's address is Dhanmondi, yet nothing is found, as the address is not searched. The count
    // on the All button stays at 2 because it ignores the search text.
    search->setText("dhanmondi");
    EXPECT_EQ(Access::model(screen)->rowCount(), 0);
    EXPECT_EQ(screen->findChild<StateStack*>()->state(), StateStack::State::Empty);
    EXPECT_EQ(screen->findChild<StateStack*>()->emptyLabel()->text(), "No customers with outstanding dues");
    EXPECT_EQ(child<QPushButton>(screen, "filterAll")->text(), "All  2");

    auto* print = child<QToolButton>(screen, "printDueList");
    // Printing depends on the shop having customers, not on the search finding some. The printout
    // follows the search, so it reports 0 customers.
    ASSERT_TRUE(print->isEnabled());
    print->click();
    ASSERT_TRUE(waitUntil([&] { return printer.methods().contains("printDialog"); }));
    const QStringList lines = pdfLines(printedPdf(printer));
    EXPECT_TRUE(lines.contains("All · Total customers: 0")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Total Due " + Money::format(0, 2))) << lines.join('\n').toStdString();
}

TEST_F(CustomerScreenTest, ShopWithoutCustomersCannotPrintAndASyncPullReloadsKeepingTheFilter)
{
    CustomerScreen* screen = openScreen();
    EXPECT_FALSE(child<QToolButton>(screen, "printDueList")->isEnabled());
    // Chosen while the list is still empty, so that the reload below has a filter to keep.
    child<QPushButton>(screen, "filterDue")->click();

    const qint64 rana = givenCustomer({.name = "Rana"});
    givenDue(rana, 5);
    givenCustomer({.name = "Zaman"});
    // The screen reloads when this version changes. Adding one to the current value makes sure
    // that it does change, whatever earlier tests left there.
    SyncService::instance().dataVersionNotifier.setValue(SyncService::instance().dataVersionNotifier.value() +
                                                         1);
    waitForLoads(screen, 2);
    // Of the two new customers only Rana has a due, so one row proves both that the data is new
    // and that the Due filter was applied to it.
    EXPECT_EQ(Access::model(screen)->rowCount(), 1);
    EXPECT_TRUE(child<QPushButton>(screen, "filterDue")->isChecked());
    EXPECT_TRUE(child<QToolButton>(screen, "printDueList")->isEnabled());
}

TEST_F(CustomerScreenTest, AddedCustomerIsListedAfterTheDialogSaves)
{
    CustomerScreen* screen = openScreen();
    child<QToolButton>(screen, "addCustomer")->click();
    auto* dialog = openDialog<AddCustomerDialog>();
    ASSERT_NE(dialog, nullptr);
    const auto fields = dialog->findChildren<QLineEdit*>();
    ASSERT_GE(fields.size(), 2);
    // The fields are taken by position: name first, then mobile. The blanks around the name must
    // be gone in the list, where it is looked up as "Nadia".
    fields[0]->setText(" Nadia ");
    fields[1]->setText("019");
    // Return in the last of the first three fields saves the dialog. With only two fields, it is
    // pressed in the mobile field.
    QTest::keyClick(fields.size() > 2 ? fields[2] : fields[1], Qt::Key_Return);
    waitForLoads(screen, 2);
    EXPECT_EQ(Access::shownRow(screen, "Nadia").value("mobile"), "019");
    // The first column shows the initial of the trimmed name, not the leading blank.
    EXPECT_EQ(cell(screen, "Nadia", 0), "N");
}

} // namespace
