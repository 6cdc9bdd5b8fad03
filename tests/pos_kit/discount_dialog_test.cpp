/*
 * Drives the discount dialog with simulated keys and clicks and checks the optional map that its
 * coroutine hands back. A test fills a request, opens the dialog over the fixture's window, finds
 * widgets by object name, acts on them and then awaits the answer. That answer is nullopt after a
 * cancel, otherwise a map with "mode", "type" and "value". The shop and role live in static
 * session fields, so they have to be set before the dialog is opened. The dialog has to be ended
 * by some key or click before the await, since the answer is settled by how it ends.
 */
#include "await.h"
#include "screens/discount_dialog.h"
#include "services/database_helper.h"
#include "services/session_service.h"
#include "temp_env.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The window is a member, so it outlives TearDown and is still there while the database closes.
class DiscountDialogTest : public TempEnvTest
{
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        // The shop matches the one the permission test writes its grant for, and the admin role
        // gets the other tests into the editor without any grant.
        SessionService::currentShopId = QStringLiteral("SHOP-1");
        SessionService::currentRole = QStringLiteral("admin");
        window.resize(900, 640);
        // Qt reports a non-window child as visible only while its ancestors are shown, and open()
        // picks the dialog by its visibility.
        window.show();
    }
    void TearDown() override
    {
        // The database closes before the base class tears down, the reverse of the order in SetUp,
        // where the base goes first.
        await(DatabaseHelper::instance().close());
        TempEnvTest::TearDown();
    }

    // Leaves hasItem at its default, which the dialog shows as a disabled item segment.
    static DiscountDialog::Request cartOnly(double cartMax)
    {
        DiscountDialog::Request request;
        request.cartMax = cartMax;
        return request;
    }

    // The cart limit is fixed at 100, well above the amounts used with it, so the item limit is
    // the one that varies.
    static DiscountDialog::Request withLine(double itemMax)
    {
        DiscountDialog::Request request;
        request.hasItem = true;
        request.itemMax = itemMax;
        request.cartMax = 100.0;
        return request;
    }

    // Opens the dialog and waits until the permission answer has moved it past its waiting view.
    DiscountDialog* open(DiscountDialog::Request request, QCoro::Task<std::optional<QVariantMap>>& answer)
    {
        // The task goes into the caller's variable because it must live on after this method
        // returns. The dialog is searched for straight away, so ask() has to create it before it
        // first suspends.
        answer = DiscountDialog::ask(&window, std::move(request));
        DiscountDialog* dialog = nullptr;
        // A dialog answered earlier in the same test may still be a child of the window, so the
        // visible one is taken.
        for (auto* candidate : window.findChildren<DiscountDialog*>())
            if (candidate->isVisible())
                dialog = candidate;
        EXPECT_NE(dialog, nullptr);
        // EXPECT records the failure and carries on, and the fatal ASSERT form cannot be used in a
        // function that returns a value. The null result lets the caller's ASSERT stop the test.
        if (!dialog)
            return nullptr;
        auto* views = dialog->findChild<QStackedWidget*>();
        EXPECT_TRUE(waitUntil([views] { return views->currentIndex() != 0; }, 5000));
        return dialog;
    }

    // Searches all descendants and gives null unless both type and object name match, so renaming
    // a widget in the dialog means changing the name here too.
    template <typename W>
    static W* child(QWidget* dialog, const char* name)
    {
        return dialog->findChild<W*>(QString::fromLatin1(name));
    }

    QWidget window;
};

// The limit has half a cent of slack. With a maximum of 10, "10.004" is taken as 10.00 and "10.01"
// is refused; with a maximum of 0, "0.005" still passes and becomes 0.01, while "0.006" does not.
TEST_F(DiscountDialogTest, AmountsUpToHalfACentAboveTheLimitAreTakenRoundedToCents)
{
    // "accepted" means the entry can be applied, "amount" that it yields a discount. Text that is
    // no number, or that rounds to 0.00 such as "0.004", is accepted but gives a null type,
    // whereas infinite and NaN entries are refused.
    const struct
    {
        const char* text;
        double max;
        bool accepted;
        bool amount;
        double value;
    } cases[] = {
        {"10", 10.0, true, true, 10.0},      {"10.004", 10.0, true, true, 10.0},
        {"10.01", 10.0, false, false, 0.0},  {"-1", 10.0, false, false, 0.0},
        {"10.456", 20.0, true, true, 10.46}, {"0.004", 20.0, true, false, 0.0},
        {"0.005", 20.0, true, true, 0.01},   {"", 20.0, true, false, 0.0},
        {"abc", 20.0, true, false, 0.0},     {"12,5", 20.0, true, false, 0.0},
        {"inf", 20.0, false, false, 0.0},    {"1e400", 20.0, false, false, 0.0},
        {"nan", 20.0, false, false, 0.0},    {"0.005", 0.0, true, true, 0.01},
        {"0.006", 0.0, false, false, 0.0},   {" 7.5 ", 20.0, true, true, 7.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " max " + std::to_string(c.max));
        QCoro::Task<std::optional<QVariantMap>> answer;
        auto* dialog = open(cartOnly(c.max), answer);
        ASSERT_NE(dialog, nullptr);
        auto* field = child<QLineEdit>(dialog, "amountField");
        auto* apply = child<QPushButton>(dialog, "applyButton");
        auto* note = child<QLabel>(dialog, "amountNote");
        field->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(apply->isEnabled(), c.accepted);
        EXPECT_EQ(note->text() == QStringLiteral("Discount cannot exceed the amount"), !c.accepted);
        // Return is pressed for refused entries too: the key must not get round the disabled
        // button.
        QTest::keyClick(field, Qt::Key_Return);
        if (!c.accepted) {
            EXPECT_TRUE(dialog->isVisible());
            // A refused entry leaves the dialog open, so Escape has to end it before the answer
            // can be awaited.
            QTest::keyClick(field, Qt::Key_Escape);
            EXPECT_EQ(await(std::move(answer)), std::nullopt);
            continue;
        }
        const auto result = await(std::move(answer));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->value(QStringLiteral("mode")).toString(), QStringLiteral("cart"));
        EXPECT_EQ(result->value(QStringLiteral("type")).isNull(), !c.amount);
        if (c.amount) {
            EXPECT_EQ(result->value(QStringLiteral("type")).toString(), QStringLiteral("amount"));
        }
        EXPECT_DOUBLE_EQ(result->value(QStringLiteral("value")).toDouble(), c.value);
    }
}

TEST_F(DiscountDialogTest, OpensInTheModeOfTheSelectionWithTheLimitAndStoredAmountShown)
{
    QCoro::Task<std::optional<QVariantMap>> answer;
    DiscountDialog::Request request = cartOnly(110.0);
    request.cartType = QStringLiteral("amount");
    request.cartValue = 15.0;
    auto* dialog = open(request, answer);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(child<QPushButton>(dialog, "itemSegment")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(dialog, "cartSegment")->isChecked());
    // The field shows the stored amount without padding, 15.0 as "15", while the note has two
    // decimals.
    EXPECT_EQ(child<QLineEdit>(dialog, "amountField")->text(), QStringLiteral("15"));
    EXPECT_EQ(child<QLabel>(dialog, "amountNote")->text(), QStringLiteral("Max: \u09F3110.00"));
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4)); // dismissed
    EXPECT_EQ(await(std::move(answer)), std::nullopt);

    // A line with a promotion percentage opens empty; switching to the cart loads its amount.
    request = withLine(8.0);
    request.itemType = QStringLiteral("percent");
    request.itemValue = 10.0;
    request.cartType = QStringLiteral("amount");
    request.cartValue = 2.5;
    // The first task was used up by its await, so the same variable can take the second one.
    dialog = open(request, answer);
    ASSERT_NE(dialog, nullptr);
    auto* field = child<QLineEdit>(dialog, "amountField");
    EXPECT_TRUE(child<QPushButton>(dialog, "itemSegment")->isChecked());
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(child<QLabel>(dialog, "amountNote")->text(), QStringLiteral("Max: \u09F38.00"));
    // This 3 is thrown away by the switch: the field is loaded again from the cart's stored 2.5.
    field->setText(QStringLiteral("3"));
    QTest::mouseClick(child<QPushButton>(dialog, "cartSegment"), Qt::LeftButton);
    EXPECT_EQ(field->text(), QStringLiteral("2.5"));
    QTest::mouseClick(child<QPushButton>(dialog, "itemSegment"), Qt::LeftButton);
    // A valid 5 stands in the field when clear is clicked, which shows that clearing ignores the
    // typed amount and reports the current mode with value 0.
    field->setText(QStringLiteral("5"));
    QTest::mouseClick(child<QPushButton>(dialog, "clearDiscountButton"), Qt::LeftButton);
    const auto cleared = await(std::move(answer));
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->value(QStringLiteral("mode")).toString(), QStringLiteral("item"));
    EXPECT_TRUE(cleared->value(QStringLiteral("type")).isNull());
    EXPECT_DOUBLE_EQ(cleared->value(QStringLiteral("value")).toDouble(), 0.0);
}

TEST_F(DiscountDialogTest, TappingTheChosenSegmentKeepsWhatWasTyped)
{
    // The stored amounts 1 and 2 both differ from the typed 5, so a second click that reloaded the
    // field would show.
    for (const char* segment : {"itemSegment", "cartSegment"}) {
        SCOPED_TRACE(segment);
        DiscountDialog::Request request = withLine(8.0);
        request.itemType = QStringLiteral("amount");
        request.itemValue = 1.0;
        request.cartType = QStringLiteral("amount");
        request.cartValue = 2.0;
        QCoro::Task<std::optional<QVariantMap>> answer;
        auto* dialog = open(request, answer);
        ASSERT_NE(dialog, nullptr);
        auto* chosen = child<QPushButton>(dialog, segment);
        QTest::mouseClick(chosen, Qt::LeftButton); // the mode of that segment
        auto* field = child<QLineEdit>(dialog, "amountField");
        field->setText(QStringLiteral("5"));
        QTest::mouseClick(chosen, Qt::LeftButton); // once more: still that mode
        EXPECT_TRUE(chosen->isChecked());
        EXPECT_EQ(field->text(), QStringLiteral("5"));
        QTest::keyClick(field, Qt::Key_Return);
        const auto result = await(std::move(answer));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->value(QStringLiteral("type")).toString(), QStringLiteral("amount"));
        EXPECT_DOUBLE_EQ(result->value(QStringLiteral("value")).toDouble(), 5.0);
    }
}

// Only the manager is granted the right here. The role changes between openings over one window,
// so an answer remembered from the first round would wrongly unlock the second.
TEST_F(DiscountDialogTest, TheRightIsAskedAgainWhenTheDialogOpens)
{
    auto& store = DatabaseHelper::instance();
    await(store.setRolePermission(QStringLiteral("SHOP-1"), QStringLiteral("manager"),
                                  QStringLiteral("give_discount"), true));
    const struct
    {
        const char* role;
        bool editing;
    } cases[] = {{"manager", true}, {"salesman", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        SessionService::currentRole = QString::fromLatin1(c.role);
        QCoro::Task<std::optional<QVariantMap>> answer;
        auto* dialog = open(cartOnly(10.0), answer);
        ASSERT_NE(dialog, nullptr);
        // Both views are checked each time, so exactly one of them may be on show.
        EXPECT_EQ(child<QWidget>(dialog, "editorView")->isVisible(), c.editing);
        EXPECT_EQ(child<QWidget>(dialog, "lockedView")->isVisible(), !c.editing);
        if (c.editing) {
            QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
        } else {
            EXPECT_EQ(child<QLabel>(dialog, "refusalText")->text(),
                      QStringLiteral("You do not have permission to give a discount"));
            QTest::mouseClick(child<QPushButton>(dialog, "lockedCancelButton"), Qt::LeftButton);
        }
        EXPECT_EQ(await(std::move(answer)), std::nullopt);
    }
}

} // namespace
