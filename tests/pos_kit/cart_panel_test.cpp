/*
 * Runs the cart panel against a real CartModel, with promotions served from a table in the
 * fixture. Products go in through addToCart(), the model's changes reach the panel, and the tests
 * read labels and buttons by object name. In the other direction, clicks on the panel change the
 * cart or come out as signals caught by QSignalSpy. Some clicks finish later, through a dialog or
 * a question to the database, so those tests wait for a signal before they look.
 */
#include "await.h"
#include "screens/cart_panel.h"
#include "screens/quantity_dialog.h"
#include "services/cart_model.h"
#include "services/database_helper.h"
#include "services/session_service.h"
#include "temp_env.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

QVariantMap product(qint64 id, const QString& name, double price, qint64 stock, QVariant tax = {})
{
    QVariantMap row{{QStringLiteral("id"), id},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("price"), price},
                    {QStringLiteral("stock"), stock}};
    // Without a rate the key is left out altogether, which is how a product whose category has no
    // tax reaches the cart.
    if (tax.isValid())
        row.insert(QStringLiteral("category_tax_percent"), tax);
    return row;
}

class CartPanelTest : public TempEnvTest
{
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        SessionService::currentShopId = QStringLiteral("SHOP-1");
        SessionService::currentRole = QStringLiteral("salesman");
        // The cart asks this for a product's promotion and gets nothing when the table has none. A
        // test therefore fills promotions before it adds the product.
        cart = new CartModel(
            [this](qint64 id) -> QCoro::Task<std::optional<QVariantMap>> {
                co_return promotions.contains(id) ? std::optional(promotions.value(id)) : std::nullopt;
            },
            &window);
        // Panel and cart are children of window, which deletes them when the fixture goes.
        panel = new CartPanel(cart, QStringLiteral("SHOP-1"), &window);
        // This governs the panel's button alone. The right stored in the database is a separate
        // matter, which the test of the clear button relies on.
        panel->setCanVoid(true);
        panel->resize(340, 700);
        window.resize(340, 700);
        window.show();
    }
    void TearDown() override
    {
        // The database is closed before the base class takes down the environment it was opened
        // in.
        await(DatabaseHelper::instance().close());
        TempEnvTest::TearDown();
    }

    template <typename W = QWidget>
    W* part(const char* name) const
    {
        // Gives null when no child has that name or when it is not a W, so a wrong type looks like
        // a missing part.
        return panel->findChild<W*>(QString::fromLatin1(name));
    }
    QString text(const char* name) const { return part<QLabel>(name)->text(); }
    QList<QWidget*> rows() const
    {
        QList<QWidget*> shown;
        for (auto* row : panel->findChildren<QWidget*>(QStringLiteral("cartRow")))
            if (row->isVisible())
                shown.append(row);
        return shown;
    }

    QWidget window;
    CartModel* cart = nullptr;
    CartPanel* panel = nullptr;
    QHash<qint64, QVariantMap> promotions;
};

TEST_F(CartPanelTest, EmptyCartShowsItsTextZeroTotalsAndNothingToPress)
{
    EXPECT_TRUE(part("cartEmpty")->isVisible());
    EXPECT_EQ(text("cartEmpty"), QStringLiteral("Cart is empty"));
    EXPECT_EQ(text("subtotalValue"), QStringLiteral("0.00"));
    // Of the amounts checked here, the total is the one that carries the currency sign.
    EXPECT_EQ(text("totalValue"), QStringLiteral("\u09F30.00"));
    for (const char* name :
         {"clearButton", "quantityButton", "deleteButton", "cashButton", "cardButton", "dueButton"})
        EXPECT_FALSE(part(name)->isEnabled()) << name;
    // An empty cart disables the buttons; a missing right takes them off the panel.
    panel->setCanVoid(false);
    panel->setCanSellDue(false);
    EXPECT_FALSE(part("clearButton")->isVisible());
    EXPECT_FALSE(part("dueButton")->isVisible());
}

TEST_F(CartPanelTest, LinesAndTotalsOfTheWorkedExample)
{
    promotions.insert(1, {{QStringLiteral("discount_type"), QStringLiteral("percent")},
                          {QStringLiteral("discount_value"), 10.0}});
    const QVariantMap a = product(1, QStringLiteral("Basmati rice 5 kg"), 50.0, 10, 5.0);
    await(cart->addToCart(a));
    // The same product again raises the quantity of its line and adds no second one, hence two
    // rows below.
    await(cart->addToCart(a));
    await(cart->addToCart(product(2, QStringLiteral("Tea"), 20.0, 10)));
    cart->applyDiscount({{QStringLiteral("mode"), QStringLiteral("cart")},
                         {QStringLiteral("type"), QStringLiteral("amount")},
                         {QStringLiteral("value"), 11.0}});

    // 2 × 50 + 20 = 120 at list price. The promotion takes 10 % of 100, which leaves 110, and the
    // cart discount of 11 is a tenth of that. The tax shrinks by the same tenth: 5 % of 90 is
    // 4.50, less a tenth 4.05. Discounts are 10 + 11 = 21, and the total is 120 - 21 + 4.05 =
    // 103.05.
    EXPECT_EQ(text("subtotalValue"), QStringLiteral("120.00"));
    EXPECT_EQ(text("taxValue"), QStringLiteral("4.05"));
    EXPECT_EQ(text("discountValue"), QStringLiteral("21.00"));
    EXPECT_EQ(text("totalValue"), QStringLiteral("\u09F3103.05"));
    const auto shown = rows();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0]->findChild<QLabel*>(QStringLiteral("discountTag"))->isVisible());
    EXPECT_FALSE(shown[1]->findChild<QLabel*>(QStringLiteral("discountTag"))->isVisible());
    // The line shows the list price and, as its net, 90: the promotion is taken off, the line's
    // share of the cart discount is not.
    EXPECT_EQ(shown[0]->findChild<QLabel*>(QStringLiteral("linePrice"))->text(),
              QStringLiteral("\u09F350 \u00D7 2"));
    EXPECT_EQ(shown[0]->findChild<QLabel*>(QStringLiteral("lineNet"))->text(), QStringLiteral("90"));
    for (const char* name : {"cashButton", "cardButton", "dueButton", "clearButton"})
        EXPECT_TRUE(part(name)->isEnabled()) << name;
    // There are lines but none is selected, and the quantity button needs one.
    EXPECT_FALSE(part("quantityButton")->isEnabled());

    // Card is reported by one signal with the payment method as its argument, due by another. One
    // click on each must give one signal each.
    QSignalSpy quick(panel, &CartPanel::quickCompleteRequested);
    QSignalSpy due(panel, &CartPanel::completeSaleRequested);
    QTest::mouseClick(part<QPushButton>("cardButton"), Qt::LeftButton);
    QTest::mouseClick(part<QPushButton>("dueButton"), Qt::LeftButton);
    ASSERT_EQ(quick.count(), 1);
    EXPECT_EQ(quick[0][0].toString(), QStringLiteral("card"));
    EXPECT_EQ(due.count(), 1);
}

TEST_F(CartPanelTest, RowTapsPlusMinusQuantityAndDelete)
{
    await(cart->addToCart(product(1, QStringLiteral("Milk"), 1.5, 3)));
    await(cart->addToCart(product(2, QStringLiteral("Eggs"), 3.0, 10)));
    // A point near the row's corner, clear of the plus and minus buttons, so the tap is on the row
    // itself.
    QTest::mouseClick(rows()[1], Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(cart->selectedIndex(), 1);
    EXPECT_TRUE(rows()[1]->property("selected").toBool());
    EXPECT_TRUE(part("quantityButton")->isEnabled());

    QTest::mouseClick(rows()[0]->findChild<QToolButton*>(QStringLiteral("plusButton")), Qt::LeftButton);
    // The second row is selected, yet plus acts on the row it sits in.
    EXPECT_EQ(cart->lines()[0].quantity, 2);

    QTest::mouseClick(part<QPushButton>("quantityButton"), Qt::LeftButton);
    // The dialog is looked up from the window, since it lies over the whole window and not inside
    // the panel.
    QuantityDialog* dialog = panel->window()->findChild<QuantityDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>(QStringLiteral("quantityField"))->setText(QStringLiteral("6"));
    // Set up before OK is pressed, so the signal cannot slip by. The new quantity arrives once the
    // dialog's answer has been handed back.
    QSignalSpy changed(cart, &CartModel::changed);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return changed.count() > 0; }, 5000));
    EXPECT_EQ(cart->lines()[1].quantity, 6);

    // Minus at 1 on the row above the selection: the same product stays selected.
    QTest::mouseClick(rows()[0]->findChild<QToolButton*>(QStringLiteral("minusButton")), Qt::LeftButton);
    // The first tap took the milk from 2 to 1, and this one removes its row. The eggs move from
    // index 1 to 0, so a selection kept by index alone would be lost.
    QTest::mouseClick(rows()[0]->findChild<QToolButton*>(QStringLiteral("minusButton")), Qt::LeftButton);
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(cart->selectedLine()->productId(), 2);
    QTest::mouseClick(part<QPushButton>("deleteButton"), Qt::LeftButton);
    EXPECT_TRUE(cart->isEmpty());
    EXPECT_TRUE(part("cartEmpty")->isVisible());
}

TEST_F(CartPanelTest, ARowsPlusAndMinusAreNamed)
{
    await(cart->addToCart(product(1, QStringLiteral("Milk"), 1.5, 3)));
    EXPECT_EQ(rows()[0]->findChild<QToolButton*>(QStringLiteral("minusButton"))->accessibleName(),
              "Decrease quantity");
    EXPECT_EQ(rows()[0]->findChild<QToolButton*>(QStringLiteral("plusButton"))->accessibleName(),
              "Increase quantity");
}

TEST_F(CartPanelTest, ClearAsksForTheRightOnEveryTap)
{
    await(cart->addToCart(product(1, QStringLiteral("Milk"), 1.5, 3)));
    QSignalSpy messages(panel, &CartPanel::message);
    // The button can be pressed because of setCanVoid(true), but the salesman has no such right in
    // the database, and that is what decides.
    QTest::mouseClick(part<QPushButton>("clearButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return messages.count() > 0; }, 5000));
    EXPECT_EQ(messages[0][0].toString(), QStringLiteral("You do not have permission to clear orders"));
    EXPECT_FALSE(messages[0][1].toBool());
    EXPECT_EQ(cart->lines().size(), 1);

    // The right changes in the database and the panel is not told. The next tap succeeds just
    // because it asks again.
    await(DatabaseHelper::instance().setRolePermission(QStringLiteral("SHOP-1"), QStringLiteral("salesman"),
                                                       QStringLiteral("void_order"), true));
    QSignalSpy changed(cart, &CartModel::changed);
    QTest::mouseClick(part<QPushButton>("clearButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return changed.count() > 0; }, 5000));
    EXPECT_TRUE(cart->isEmpty());
}

TEST_F(CartPanelTest, TotalsSitAtTheFarEdgeInEitherReadingDirection)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
        // Set on the window: the panel and its labels inherit the direction.
        window.setLayoutDirection(direction);
        panel->layout()->activate(); // now rather than on the deferred pass
        for (const char* name : {"subtotalValue", "taxValue", "discountValue", "totalValue"}) {
            auto* value = part<QLabel>(name);
            // The position is taken relative to the panel, as a label's own geometry is relative
            // to its direct parent.
            const QRect inPanel(value->mapTo(panel, QPoint(0, 0)), value->size());
            // The amount's box reaches the panel's far edge and is no wider than its text: a label
            // aligns a number by the number's own direction, which is left to right in any language.
            if (direction == Qt::LeftToRight)
                EXPECT_GE(inPanel.right(), panel->width() - 20) << name;
            else
                EXPECT_LE(inPanel.left(), 20) << name;
            EXPECT_LE(inPanel.width(), value->sizeHint().width()) << name;
        }
    }
}

} // namespace
