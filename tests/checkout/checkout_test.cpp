#include "checkout_fixture.h"
#include "screens/checkout.h"
#include "screens/payment_dialog.h"
#include "services/cart_model.h"
#include "services/session_service.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>

namespace {

struct Toast
{
    QString text;
    int durationMs = 0;
    bool error = false;
};

class CheckoutFlowTest : public CheckoutTest
{
protected:
    void SetUp() override
    {
        CheckoutTest::SetUp();
        cart = new CartModel(CartModel::storePromotions(), root());
        QObject::connect(cart, &CartModel::changed, root(), [this] {
            if (cart->isEmpty())
                events.append("cleared");
        });
        Checkout::Hooks hooks;
        hooks.toast = [this](const QString& text, int duration, bool error) {
            toasts.append({text, duration, error});
            events.append("toast");
        };
        hooks.reloadProducts = [this] { events.append("reload"); };
        hooks.syncSoon = [this] { events.append("sync"); };
        // The automatic receipt is the print service's own, printing on the fake printer.
        checkout = new Checkout(root(), shop, "alice", cart, std::move(hooks));
    }

    void add(const QVariantMap& product, int units = 1)
    {
        for (int i = 0; i < units; ++i)
            ASSERT_EQ(await(cart->addToCart(product)), CartModel::AddResult::Added);
    }

    static void givenAutomaticPrinter()
    {
        await(store().saveAppSettings(shop, "BDT", "en", 0));
        await(store().updatePrinterName(shop, "Receipt"));
    }

    static QVariantMap lastSale()
    {
        return rows("SELECT * FROM pos_sales ORDER BY id DESC LIMIT 1").value(0);
    }

    // Runs the payment-dialog sale up to the open dialog; `pay` fills it in and closes it.
    template <typename Pay>
    void saleThroughDialog(Pay pay)
    {
        auto sale = checkout->completeSale();
        auto* dialog = openDialog<PaymentDialog>();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(settled(dialog));
        pay(dialog);
        ASSERT_TRUE(waitUntil([&] { return sale.isReady(); })) << "the dialog is still open";
        await(std::move(sale));
    }

    static void complete(PaymentDialog* dialog)
    {
        QTest::mouseClick(child<QPushButton>(dialog, "completeButton"), Qt::LeftButton);
    }

    CartModel* cart = nullptr;
    Checkout* checkout = nullptr;
    QStringList events;
    QList<Toast> toasts;
};

TEST_F(CheckoutFlowTest, QuickSaleStoresTheWholeTotalAndCompletesInOrder)
{
    givenAutomaticPrinter();
    const auto tea =
        productRow(givenProduct({.name = "Tea",
                                 .price = 12.5,
                                 .stock = 10,
                                 .category = givenCategory({.name = "Tea group", .taxPercent = 10.0})}));
    const struct
    {
        const char* method;
        double cash;
        double card;
    } cases[] = {{"cash", 27.5, 0.0}, {"card", 0.0, 27.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        FakePrinter printer({"Office", "Receipt"});
        events.clear();
        toasts.clear();
        add(tea, 2);
        events.clear();
        await(checkout->quickComplete(c.method));

        const QVariantMap sale = lastSale();
        EXPECT_DOUBLE_EQ(sale.value("total").toDouble(), 27.5);
        EXPECT_DOUBLE_EQ(sale.value("tax").toDouble(), 2.5);
        EXPECT_DOUBLE_EQ(sale.value("cash_amount").toDouble(), c.cash);
        EXPECT_DOUBLE_EQ(sale.value("card_amount").toDouble(), c.card);
        EXPECT_EQ(sale.value("due_amount").toDouble(), 0.0);
        EXPECT_TRUE(sale.value("customer_id").isNull());
        EXPECT_EQ(sale.value("customer_name").toString(), "Walking Customer");
        EXPECT_EQ(sale.value("username").toString(), "alice");

        EXPECT_EQ(events, (QStringList{"sync", "toast", "cleared", "reload"}));
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_EQ(toasts[0].text, QString::fromUtf8("Sale saved successfully \u2014 \u09F327.50"));
        EXPECT_EQ(toasts[0].durationMs, 2500);
        EXPECT_FALSE(toasts[0].error);
        EXPECT_TRUE(cart->isEmpty());
        EXPECT_FALSE(checkout->busy());
        // The receipt is started, not awaited.
        EXPECT_TRUE(waitUntil([&] { return !printer.printedOn.isEmpty(); }, 5000));
        EXPECT_EQ(printer.printedOn, QStringList{"Receipt"});
    }
    EXPECT_EQ(count("pos_sales"), 2);
}

TEST_F(CheckoutFlowTest, ASecondStartWhileASaleIsInProgressIsIgnored)
{
    add(productRow(givenProduct({.name = "Tea", .price = 10.0})), 1);
    // Auto-repeat: the key fires again and again before the first sale is stored.
    auto first = checkout->quickComplete("cash");
    EXPECT_TRUE(checkout->busy());
    auto repeat = checkout->quickComplete("cash");
    auto card = checkout->quickComplete("card");
    auto dialog = checkout->completeSale();
    await(std::move(repeat));
    await(std::move(card));
    await(std::move(dialog));
    await(std::move(first));
    EXPECT_EQ(count("pos_sales"), 1);
    EXPECT_TRUE(root()->findChildren<PaymentDialog*>().isEmpty());
    EXPECT_FALSE(checkout->busy());
    // With the cart now empty every path does nothing.
    await(checkout->quickComplete("cash"));
    await(checkout->completeSale());
    EXPECT_EQ(count("pos_sales"), 1);
}

TEST_F(CheckoutFlowTest, AClosedDayRefusesEveryPathAndKeepsTheCart)
{
    add(productRow(givenProduct({.name = "Tea", .price = 10.0})), 2);
    await(store().closeDay(Checkout::todayKey(), shop, "alice"));
    for (const char* path : {"cash", "card", "dialog"}) {
        SCOPED_TRACE(path);
        toasts.clear();
        if (QString(path) == "dialog")
            await(checkout->completeSale());
        else
            await(checkout->quickComplete(path));
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_EQ(toasts[0].text,
                  "Final Report for today is already printed \u2014 sales are closed for today.");
        EXPECT_FALSE(toasts[0].error);
        EXPECT_EQ(toasts[0].durationMs, 2000);
        EXPECT_FALSE(checkout->busy());
    }
    EXPECT_TRUE(root()->findChildren<PaymentDialog*>().isEmpty());
    EXPECT_EQ(count("pos_sales"), 0);
    ASSERT_EQ(cart->lines().size(), 1);
    EXPECT_EQ(cart->lines()[0].quantity, 2);
}

TEST_F(CheckoutFlowTest, AStockRefusalShowsTheRuleTextReloadsAndKeepsTheCart)
{
    signInAs("manager"); // no "zero_stock_sale"
    const auto tea = productRow(givenProduct({.name = "Tea", .price = 10.0, .stock = 2}));
    add(tea, 2);
    cart->applyDiscount({{"mode", "cart"}, {"type", "amount"}, {"value", 5.0}});
    // Another counter sold one meanwhile.
    execute("UPDATE pos_products SET stock = 1 WHERE id = ?", {tea.value("id")});
    events.clear();
    await(checkout->quickComplete("cash"));
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0].text, "Not enough stock: Tea (1)");
    EXPECT_TRUE(toasts[0].error);
    EXPECT_EQ(events, (QStringList{"toast", "reload"}));
    EXPECT_EQ(count("pos_sales"), 0);
    ASSERT_EQ(cart->lines().size(), 1);
    EXPECT_EQ(cart->lines()[0].quantity, 2);
    EXPECT_EQ(cart->cartDiscountValue(), 5.0);
    EXPECT_FALSE(checkout->busy());
}

TEST_F(CheckoutFlowTest, AnyOtherFailureShowsItsOwnTextWithoutAReload)
{
    add(productRow(givenProduct({.name = "Tea", .price = 10.0})), 1);
    execute("DROP TABLE pos_sale_items");
    events.clear();
    await(checkout->quickComplete("cash"));
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_TRUE(toasts[0].text.contains("pos_sale_items")) << toasts[0].text.toStdString();
    EXPECT_TRUE(toasts[0].error);
    EXPECT_EQ(events, QStringList{"toast"});
    EXPECT_EQ(count("pos_sales"), 0); // the transaction left nothing behind
    EXPECT_EQ(cart->lines().size(), 1);
}


TEST_F(CheckoutFlowTest, StoredLinesCarryTheCartDiscountAndAddUpToSubtotalLessDiscount)
{
    // Two of A at 50.00 with a 10 % promotion and 5 % tax, one of B at 20.00, 11.00 off the cart.
    const auto a =
        productRow(givenProduct({.name = "A",
                                 .price = 50.0,
                                 .stock = 10,
                                 .category = givenCategory({.name = "A group", .taxPercent = 5.0})}));
    const auto b = productRow(givenProduct({.name = "B", .price = 20.0, .stock = 10}));
    await(store().insertPromotion(shop, a.value("id").toLongLong(), "percent", 10.0));
    add(a, 2);
    add(b, 1);
    cart->applyDiscount({{"mode", "cart"}, {"type", "amount"}, {"value", 11.0}});

    const auto items = checkout->buildSaleItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].value("product_id"), a.value("id"));
    EXPECT_EQ(items[0].value("product_name").toString(), "A");
    EXPECT_DOUBLE_EQ(items[0].value("price").toDouble(), 50.0);
    EXPECT_EQ(items[0].value("quantity").toLongLong(), 2);
    EXPECT_DOUBLE_EQ(items[0].value("buying_cost").toDouble(), 12.0);

    await(checkout->quickComplete("cash"));
    const QVariantMap sale = lastSale();
    EXPECT_DOUBLE_EQ(sale.value("subtotal").toDouble(), 120.0);
    EXPECT_DOUBLE_EQ(sale.value("discount").toDouble(), 21.0);
    EXPECT_DOUBLE_EQ(sale.value("tax").toDouble(), 4.05);
    EXPECT_DOUBLE_EQ(sale.value("total").toDouble(), 103.05);
    const auto lines =
        rows("SELECT product_name, line_total FROM pos_sale_items WHERE sale_id = ? ORDER BY id",
             {sale.value("id")});
    ASSERT_EQ(lines.size(), 2);
    EXPECT_NEAR(lines[0].value("line_total").toDouble(), 81.0, 1e-9);
    EXPECT_NEAR(lines[1].value("line_total").toDouble(), 18.0, 1e-9);
    EXPECT_NEAR(lines[0].value("line_total").toDouble() + lines[1].value("line_total").toDouble(),
                sale.value("subtotal").toDouble() - sale.value("discount").toDouble(), 1e-9);
}

TEST_F(CheckoutFlowTest, ADialogSaleStoresTheAgreedPaymentAndNamesItsCustomer)
{
    signInAs("manager");
    const qint64 rahim = givenCustomer({.name = "Rahim", .mobile = "01711000111"});
    const auto tea = productRow(givenProduct({.name = "Tea", .price = 50.0}));
    const struct
    {
        bool customer;
        const char* cash;
        const char* card;
        double storedCash;
        double storedCard;
        double storedDue;
        const char* toast;
    } cases[] = {
        {true, "50", "30", 50.0, 30.0, 20.0, "Sale saved successfully \u2014 Rahim, \u09F3100.00"},
        // The change is handed back out of the cash.
        {false, "120", "", 100.0, 0.0, 0.0, "Sale saved successfully \u2014 Walking Customer, \u09F3100.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toast);
        add(tea, 2);
        toasts.clear();
        events.clear();
        saleThroughDialog([&](PaymentDialog* dialog) {
            if (c.customer) {
                QTest::keyClicks(child<QLineEdit>(dialog, "customerSearchField"), "0171");
                pickCustomer(dialog, 0);
            }
            child<QLineEdit>(dialog, "cashField")->setText(c.cash);
            child<QLineEdit>(dialog, "cardField")->setText(c.card);
            complete(dialog);
        });
        const QVariantMap sale = lastSale();
        EXPECT_DOUBLE_EQ(sale.value("cash_amount").toDouble(), c.storedCash);
        EXPECT_DOUBLE_EQ(sale.value("card_amount").toDouble(), c.storedCard);
        EXPECT_DOUBLE_EQ(sale.value("due_amount").toDouble(), c.storedDue);
        if (c.customer)
            EXPECT_EQ(sale.value("customer_id").toLongLong(), rahim);
        else
            EXPECT_TRUE(sale.value("customer_id").isNull());
        EXPECT_EQ(events, (QStringList{"sync", "toast", "cleared", "reload"}));
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_EQ(toasts[0].text, QString::fromUtf8(c.toast));
        EXPECT_EQ(toasts[0].durationMs, 2500);
        EXPECT_TRUE(cart->isEmpty());
    }
}

TEST_F(CheckoutFlowTest, ACancelledDialogKeepsTheCartAndAllowsANewAttemptAtOnce)
{
    add(productRow(givenProduct({.name = "Tea", .price = 10.0})), 3);
    cart->applyDiscount({{"mode", "cart"}, {"type", "amount"}, {"value", 4.0}});
    saleThroughDialog([&](PaymentDialog* dialog) {
        QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
    });
    EXPECT_FALSE(checkout->busy());
    EXPECT_EQ(count("pos_sales"), 0);
    EXPECT_EQ(cart->lines()[0].quantity, 3);
    EXPECT_EQ(cart->cartDiscountValue(), 4.0);
    EXPECT_TRUE(toasts.isEmpty());

    saleThroughDialog([&](PaymentDialog* dialog) {
        child<QLineEdit>(dialog, "cashField")->setText("26");
        complete(dialog);
    });
    EXPECT_EQ(count("pos_sales"), 1);
    EXPECT_DOUBLE_EQ(lastSale().value("total").toDouble(), 26.0);
}

TEST_F(CheckoutFlowTest, LessThanHalfACentUnpaidIsNoDue)
{
    signInAs("salesman"); // may not sell on credit
    add(productRow(givenProduct({.name = "Oil", .price = 11.10475})), 1);
    saleThroughDialog([&](PaymentDialog* dialog) {
        child<QLineEdit>(dialog, "cashField")->setText("11.10");
        complete(dialog);
    });
    ASSERT_EQ(count("pos_sales"), 1);
    const QVariantMap sale = lastSale();
    EXPECT_DOUBLE_EQ(sale.value("total").toDouble(), 11.10);
    EXPECT_DOUBLE_EQ(sale.value("cash_amount").toDouble(), 11.10);
    EXPECT_EQ(sale.value("due_amount").toDouble(), 0.0);
    EXPECT_TRUE(sale.value("customer_id").isNull());
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_FALSE(toasts[0].error);

    // A due of half a cent or more still needs the right, and the store says so too.
    add(productRow(givenProduct({.name = "Salt", .price = 11.10475})), 1);
    toasts.clear();
    await(checkout->saveSaleGuarded(std::nullopt, "Walking Customer", 0.0, 11.095, 11.10475 - 11.095));
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0].text, "You do not have permission for this action. (Allow Selling on Due (Credit))");
    EXPECT_EQ(count("pos_sales"), 1);
}

TEST_F(CheckoutFlowTest, AScreenThatGoesDuringTheSaveDropsTheCompletion)
{
    auto* screen = new QWidget(root());
    auto* ownCart = new CartModel(CartModel::storePromotions(), root());
    int calls = 0;
    Checkout::Hooks hooks;
    hooks.toast = [&](const QString&, int, bool) { ++calls; };
    hooks.reloadProducts = [&] { ++calls; };
    hooks.syncSoon = [&] { ++calls; };
    hooks.autoPrintSale = [&](qint64, QString) { ++calls; };
    auto* own = new Checkout(screen, shop, "alice", ownCart, std::move(hooks));
    ASSERT_EQ(await(ownCart->addToCart(productRow(givenProduct({.name = "Tea", .price = 10.0})))),
              CartModel::AddResult::Added);
    auto sale = own->quickComplete("cash");
    delete screen;
    await(std::move(sale));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ownCart->lines().size(), 1);
}

} // namespace
