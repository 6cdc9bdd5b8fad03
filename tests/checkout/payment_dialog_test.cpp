/*
 * Tests the payment dialog by itself through PaymentDialog::ask, whose task ends with a
 * PaymentResult on confirmation or with nullopt on cancelling. A test opens the dialog, types into
 * its named fields, confirms or cancels, and then awaits the answer. A refusal shows a snack bar
 * and leaves the dialog open, so those cases have to cancel before the await can end. No sale is
 * stored here; the total is a plain number.
 */
#include "checkout_fixture.h"
#include "screens/add_customer_dialog.h"
#include "screens/payment_dialog.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

class PaymentDialogTest : public CheckoutTest
{
protected:
    // Opens the dialog for `total` and waits until the customers have arrived.
    PaymentDialog* open(double total, QCoro::Task<std::optional<PaymentResult>>& answer)
    {
        // The task goes out through the reference, because the caller has to keep it until the
        // dialog is closed.
        answer = PaymentDialog::ask(root(), shop, total);
        auto* dialog = openDialog<PaymentDialog>();
        // A null dialog fails the expectation without being polled, and is returned so that the
        // caller's ASSERT_NE can stop the test.
        EXPECT_TRUE(dialog && settled(dialog));
        return dialog;
    }

    static void type(PaymentDialog* dialog, const char* cash, const char* card)
    {
        child<QLineEdit>(dialog, "cashField")->setText(QString::fromUtf8(cash));
        child<QLineEdit>(dialog, "cardField")->setText(QString::fromUtf8(card));
    }

    static void search(PaymentDialog* dialog, const QString& text)
    {
        auto* field = child<QLineEdit>(dialog, "customerSearchField");
        // Empties the field first, so that the typed keys form the whole query and do not extend
        // the previous one.
        field->selectAll();
        field->del();
        QTest::keyClicks(field, text);
    }

    static QStringList shownMatches(PaymentDialog* dialog)
    {
        auto* list = child<QListWidget>(dialog, "customerMatches");
        QStringList names;
        // A hidden list counts as no matches, whatever items it still holds. The name is the first
        // line of an item's text.
        if (list->isVisible())
            for (int i = 0; i < list->count(); ++i)
                names.append(list->item(i)->text().section('\n', 0, 0));
        return names;
    }

    static QString panelText(PaymentDialog* dialog, const char* name)
    {
        auto* label = child<QLabel>(dialog, name);
        // A hidden panel reads as an empty string, which lets the case table write "hidden" as "".
        return label->isVisible() ? label->text() : QString();
    }

    static void complete(PaymentDialog* dialog)
    {
        QTest::mouseClick(child<QPushButton>(dialog, "completeButton"), Qt::LeftButton);
    }
};

TEST_F(PaymentDialogTest, ChangeAndDueFollowTheTypedAmounts)
{
    const struct
    {
        double total;
        const char* cash;
        const char* card;
        // The box shows the due to two decimals and stays at 0.00 when too much is paid. 11.10475
        // less 11.09 leaves 0.01475, shown as 0.01.
        const char* dueBox;
        // Change also starts at half a cent: 11.11 on 11.10475 is 0.00525 too much and shows as
        // 0.01.
        const char* change; // the green panel, empty when hidden
        const char* due;    // the red panel, empty when hidden
        // The cash comes back as typed, change included: 150 on a total of 100 returns 150. Cases
        // with a due return no result, so their zeros are not compared.
        double resultCash;
        double resultCard;
    } cases[] = {
        {100.0, "150", "", "0.00", "Return Change: \u09F350.00", "", 150.0, 0.0},
        {100.0, "100", "50", "0.00", "Return Change: \u09F350.00", "", 100.0, 50.0},
        {100.0, " 60 ", "40", "0.00", "", "", 60.0, 40.0},
        {100.0, "50", "30", "20.00", "", "Due Amount: \u09F320.00", 0, 0},
        {100.0, "abc", "100", "0.00", "", "", 0.0, 100.0}, // letters count as 0
        {100.0, "12,5", "", "100.00", "", "Due Amount: \u09F3100.00", 0, 0},
        {100.0, "-50", "100", "0.00", "", "", 0.0, 100.0}, // no payment is negative
        // Below half a cent is nothing, either way.
        {11.10475, "11.10", "", "0.00", "", "", 11.10, 0.0},
        {11.10475, "11.11", "", "0.00", "Return Change: \u09F30.01", "", 11.11, 0.0},
        {11.10475, "11.09", "", "0.01", "", "Due Amount: \u09F30.01", 0, 0},
    };
    // With the credit right in place, it is the missing customer that stops a due, which is the
    // text expected below.
    signInAs("manager");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " cash '" << c.cash << "' card '" << c.card << "'");
        QCoro::Task<std::optional<PaymentResult>> answer;
        auto* dialog = open(c.total, answer);
        ASSERT_NE(dialog, nullptr);
        type(dialog, c.cash, c.card);
        EXPECT_EQ(child<QLabel>(dialog, "dueValue")->text(), QString::fromUtf8(c.dueBox));
        EXPECT_EQ(panelText(dialog, "changePanel"), QString::fromUtf8(c.change));
        EXPECT_EQ(panelText(dialog, "duePanel"), QString::fromUtf8(c.due));
        complete(dialog);
        if (*c.due) {
            // A due needs a customer first.
            EXPECT_EQ(snackBarText(dialog), "Please select a customer before leaving a due balance");
            EXPECT_TRUE(dialog->isVisible());
            QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
            EXPECT_EQ(await(std::move(answer)), std::nullopt);
            continue;
        }
        const auto result = await(std::move(answer));
        ASSERT_TRUE(result.has_value());
        EXPECT_DOUBLE_EQ(result->cash, c.resultCash);
        EXPECT_DOUBLE_EQ(result->card, c.resultCard);
        // Exactly zero, also for 11.10 on 11.10475, where the leftover 0.00475 is dropped and not
        // passed on.
        EXPECT_EQ(result->due, 0.0);
        EXPECT_EQ(result->customerId, std::nullopt);
        EXPECT_EQ(result->customerName, "Walking Customer");
    }
}

// The right is checked before the customer: a salesman without a customer is told about the right,
// so nobody picks a customer in vain.
TEST_F(PaymentDialogTest, ADueIsRefusedWithoutTheRightFirstThenWithoutACustomer)
{
    const qint64 rahim = givenCustomer({.name = "Rahim", .mobile = "01711000111"});
    const struct
    {
        const char* role;
        bool chooseCustomer;
        const char* refusal; // empty: the payment is returned
    } cases[] = {
        {"salesman", false, "You do not have permission to sell on credit (due)."},
        {"salesman", true, "You do not have permission to sell on credit (due)."},
        {"manager", false, "Please select a customer before leaving a due balance"},
        {"manager", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.role) + (c.chooseCustomer ? " with customer" : ""));
        // The sign-in comes before the dialog opens, because the dialog obtains its answer on the
        // credit right while it settles.
        signInAs(c.role);
        QCoro::Task<std::optional<PaymentResult>> answer;
        auto* dialog = open(100.0, answer);
        ASSERT_NE(dialog, nullptr);
        if (c.chooseCustomer) {
            search(dialog, "Rah");
            pickCustomer(dialog, 0);
        }
        complete(dialog); // both fields empty: the whole total is due
        // An empty refusal text means that the payment goes through.
        if (*c.refusal) {
            EXPECT_EQ(snackBarText(dialog), QString::fromUtf8(c.refusal));
            EXPECT_TRUE(dialog->isVisible());
            QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
            EXPECT_EQ(await(std::move(answer)), std::nullopt);
            continue;
        }
        const auto result = await(std::move(answer));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->cash, 0.0);
        EXPECT_EQ(result->card, 0.0);
        EXPECT_EQ(result->due, 100.0);
        EXPECT_EQ(result->customerId, rahim);
        EXPECT_EQ(result->customerName, "Rahim");
    }
}

// "0171" and "RAHIM" each find Rahim Uddin and rahima, while "2000" sits in the middle of Karim's
// 01822000222. A query of blanks finds nobody instead of everybody.
TEST_F(PaymentDialogTest, CustomersAreFoundByPartOfTheMobileOrTheNameInAnyCase)
{
    givenCustomer({.name = "Rahim Uddin", .mobile = "01711000111"});
    givenCustomer({.name = "Karim", .mobile = "01822000222"});
    givenCustomer({.name = "rahima", .mobile = "01711999000"});
    QCoro::Task<std::optional<PaymentResult>> answer;
    auto* dialog = open(10.0, answer);
    ASSERT_NE(dialog, nullptr);
    auto* hint = child<QLabel>(dialog, "walkingCustomerHint");
    const struct
    {
        QString text;
        QStringList names;
    } cases[] = {
        {"0171", {"Rahim Uddin", "rahima"}},
        {"RAHIM", {"Rahim Uddin", "rahima"}},
        {"2000", {"Karim"}},
        {"   ", {}},
        {"nobody", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        search(dialog, c.text);
        // Read right after the keys without a wait: the customers were loaded before `open`
        // returned, so the filter has to act at once.
        EXPECT_EQ(shownMatches(dialog), c.names);
        // The hint and the matches take turns: as long as nobody is found, the sale counts as one
        // to a walking customer.
        EXPECT_EQ(hint->isVisible(), c.names.isEmpty());
    }

    search(dialog, "0182");
    pickCustomer(dialog, 0);
    auto* field = child<QLineEdit>(dialog, "customerSearchField");
    EXPECT_EQ(field->text(), "Karim (01822000222)");
    // The choice locks the field, so the text cannot drift away from the chosen customer; the
    // clear action is the way back to searching.
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(shownMatches(dialog), QStringList());
    EXPECT_FALSE(hint->isVisible());

    child<QAction>(dialog, "clearCustomerAction")->trigger();
    EXPECT_EQ(field->text(), QString());
    EXPECT_FALSE(field->isReadOnly());
    EXPECT_TRUE(hint->isVisible());
    type(dialog, "10", "");
    complete(dialog);
    const auto result = await(std::move(answer));
    ASSERT_TRUE(result.has_value());
    // Clearing must drop the customer itself and not just the text, or the result would still
    // carry Karim's id.
    EXPECT_EQ(result->customerId, std::nullopt);
}

TEST_F(PaymentDialogTest, AnAddedCustomerIsChosen)
{
    // The payment below leaves 60.00 due, which needs the credit right.
    signInAs("manager");
    QCoro::Task<std::optional<PaymentResult>> answer;
    auto* dialog = open(100.0, answer);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(child<QPushButton>(dialog, "addCustomerButton"), Qt::LeftButton);
    auto* editor = openDialog<AddCustomerDialog>(dialog);
    ASSERT_NE(editor, nullptr);
    // The blanks around the name must be gone both in the field and in the stored row.
    child<QLineEdit>(editor, "nameField")->setText(" Nadia ");
    child<QLineEdit>(editor, "mobileField")->setText("01999000999");
    QTest::mouseClick(child<QPushButton>(editor, "saveButton"), Qt::LeftButton);
    auto* field = child<QLineEdit>(dialog, "customerSearchField");
    // Saving the customer takes a trip to the store, so the choice appears some time after the
    // click.
    ASSERT_TRUE(waitUntil([&] { return field->text() == "Nadia (01999000999)"; }));
    EXPECT_TRUE(field->isReadOnly());

    type(dialog, "40", "");
    complete(dialog);
    const auto result = await(std::move(answer));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->customerId, scalar("SELECT id FROM pos_customers WHERE name = 'Nadia'").toLongLong());
    EXPECT_EQ(result->customerName, "Nadia");
    // 100 less 40. A due gets through only with a customer, so this also shows that the new one
    // counts as chosen.
    EXPECT_DOUBLE_EQ(result->due, 60.0);
}

TEST_F(PaymentDialogTest, EnterMovesFromCashToCardAndConfirmsFromCard)
{
    QCoro::Task<std::optional<PaymentResult>> answer;
    auto* dialog = open(25.0, answer);
    ASSERT_NE(dialog, nullptr);
    auto* cash = child<QLineEdit>(dialog, "cashField");
    auto* card = child<QLineEdit>(dialog, "cardField");
    // The cursor has to start in the cash field without a click, and focus arrives some time after
    // the dialog is shown.
    ASSERT_TRUE(waitUntil([&] { return cash->hasFocus(); }));
    QTest::keyClicks(cash, "5");
    QTest::keyClick(cash, Qt::Key_Return);
    EXPECT_TRUE(card->hasFocus());
    // Return in the cash field must not confirm: 5 of 25 are paid so far, and the card amount is
    // still to come.
    EXPECT_TRUE(dialog->isVisible());
    QTest::keyClicks(card, "20");
    // 5 + 20 meets the total of 25, so confirming from the card field raises no question of a due.
    QTest::keyClick(card, Qt::Key_Return);
    const auto result = await(std::move(answer));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->cash, 5.0);
    EXPECT_EQ(result->card, 20.0);
}

TEST_F(PaymentDialogTest, CancelOrAClickOutsideReturnsNothing)
{
    for (const bool outside : {false, true}) {
        QCoro::Task<std::optional<PaymentResult>> answer;
        auto* dialog = open(25.0, answer);
        ASSERT_NE(dialog, nullptr);
        // The full amount is typed, so an empty answer can only come from the way the dialog was
        // closed.
        type(dialog, "25", "");
        // The dialog widget reaches beyond its visible panel, so a click near its own corner
        // counts as outside.
        if (outside)
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        else
            QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
        EXPECT_EQ(await(std::move(answer)), std::nullopt);
    }
}

} // namespace
