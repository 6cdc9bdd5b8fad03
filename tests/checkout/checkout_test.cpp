/*
 * Tests the checkout logic without the sales screen: a real cart and store, with hooks that record
 * toasts, reloads and syncs in the order they happen. Sales start with quickComplete() for cash or
 * card, or with completeSale(), which opens the payment dialog and finishes after it closes. The
 * tests compare three things that have to agree: the recorded events, the cart afterwards and the
 * rows in pos_sales. Several cases work at the edges of money rounding, where the panel, the
 * dialog and the store must reach the same cent.
 */
#include "checkout_fixture.h"
#include "screens/cart_panel.h"
#include "screens/checkout.h"
#include "screens/payment_dialog.h"
#include "services/cart_model.h"
#include "services/money.h"
#include "services/session_service.h"
#include "services/sqlite_db.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Keeps the arguments of one toast call, so a test can check the text, the duration and the error
// flag after the sale.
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
        // The base class goes first because the cart and the checkout below are created as
        // children of root().
        CheckoutTest::SetUp();
        cart = new CartModel(CartModel::storePromotions(), root());
        QObject::connect(cart, &CartModel::changed, root(), [this] {
            // Only a change that leaves the cart empty is recorded, so adding items leaves no
            // trace in the list.
            if (cart->isEmpty())
                events.append("cleared");
        });
        Checkout::Hooks hooks;
        // Each toast goes into both lists: toasts keeps its content, events its place among the
        // other steps.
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
        // Adds one unit per call, as repeated taps do, and waits for each, so the cart is complete
        // when this returns.
        for (int i = 0; i < units; ++i)
            ASSERT_EQ(await(cart->addToCart(product)), CartModel::AddResult::Added);
    }

    static void givenAutomaticPrinter()
    {
        await(store().saveAppSettings(shop, "BDT", "en", 0));
        // The receipt goes to a printer by this name, so a test that expects one gives its
        // FakePrinter a printer called "Receipt".
        await(store().updatePrinterName(shop, "Receipt"));
    }

    static QVariantMap lastSale()
    {
        // With no sale stored this gives an empty map whose values read as 0 or empty text. Tests
        // that expect a refusal count the rows instead.
        return rows("SELECT * FROM pos_sales ORDER BY id DESC LIMIT 1").value(0);
    }

    // Runs the payment-dialog sale up to the open dialog; `pay` fills it in and closes it.
    template <typename Pay>
    void saleThroughDialog(Pay pay)
    {
        // The sale runs up to the open dialog and waits there. It can't finish unless `pay` closes
        // the dialog.
        auto sale = checkout->completeSale();
        auto* dialog = openDialog<PaymentDialog>();
        ASSERT_NE(dialog, nullptr);
        // Waits for the customers and the credit right, since a payment entered earlier could be
        // judged without them.
        ASSERT_TRUE(settled(dialog));
        pay(dialog);
        // Awaiting a sale whose dialog is still open would not return. This check turns that into
        // a failed test with a message.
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
    // Two at 12.50 make 25.00, and 10 percent tax adds 2.50, so 27.50 goes whole to the chosen
    // method and 0 to the other.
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
        // Cleared again after the cart is filled, so the list holds just what the sale itself
        // causes.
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

        // The order is part of the contract: the sync is asked for and the toast shown before the
        // cart is emptied, and the products are reloaded last.
        EXPECT_EQ(events, (QStringList{"sync", "toast", "cleared", "reload"}));
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_EQ(toasts[0].text, QString::fromUtf8("Sale saved successfully \u2014 \u09F327.50"));
        EXPECT_EQ(toasts[0].durationMs, 2500);
        EXPECT_FALSE(toasts[0].error);
        EXPECT_TRUE(cart->isEmpty());
        EXPECT_FALSE(checkout->busy());
        // The receipt is started, not awaited.
        EXPECT_TRUE(waitUntil([&] { return !printer.printedOn.isEmpty(); }, 5000));
        // Both printers exist, but just the one named in the settings may be used.
        EXPECT_EQ(printer.printedOn, QStringList{"Receipt"});
    }
    EXPECT_EQ(count("pos_sales"), 2);
}

TEST_F(CheckoutFlowTest, ASecondStartWhileASaleIsInProgressIsIgnored)
{
    add(productRow(givenProduct({.name = "Tea", .price = 10.0})), 1);
    // Auto-repeat: the key fires again and again before the first sale is stored.
    auto first = checkout->quickComplete("cash");
    // The sale marks itself busy before quickComplete() returns its unfinished task. That closes
    // the gap in which a repeated key could start a second sale.
    EXPECT_TRUE(checkout->busy());
    auto repeat = checkout->quickComplete("cash");
    auto card = checkout->quickComplete("card");
    auto dialog = checkout->completeSale();
    // The ignored calls are awaited before the first sale, so they have to end by themselves and
    // must not wait for it.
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
    // Closes today under the key the checkout itself uses, so both mean the same day.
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
        // A closed day is a notice and not an error: the flag is off and the toast lasts 2000 ms.
        EXPECT_FALSE(toasts[0].error);
        EXPECT_EQ(toasts[0].durationMs, 2000);
        EXPECT_FALSE(checkout->busy());
    }
    // The dialog path is refused before its dialog opens, so no cashier enters a payment that
    // can't be stored.
    EXPECT_TRUE(root()->findChildren<PaymentDialog*>().isEmpty());
    EXPECT_EQ(count("pos_sales"), 0);
    ASSERT_EQ(cart->lines().size(), 1);
    // Three refused attempts leave the cart with both units.
    EXPECT_EQ(cart->lines()[0].quantity, 2);
}

TEST_F(CheckoutFlowTest, AStockRefusalShowsTheRuleTextReloadsAndKeepsTheCart)
{
    signInAs("manager"); // no "zero_stock_sale"
    // Two in stock allow both units into the cart. The shortage arises afterwards, so the check
    // made while saving has to find it.
    const auto tea = productRow(givenProduct({.name = "Tea", .price = 10.0, .stock = 2}));
    add(tea, 2);
    cart->applyDiscount({{"mode", "cart"}, {"type", "amount"}, {"value", 5.0}});
    // Another counter sold one meanwhile.
    execute("UPDATE pos_products SET stock = 1 WHERE id = ?", {tea.value("id")});
    events.clear();
    await(checkout->quickComplete("cash"));
    ASSERT_EQ(toasts.size(), 1);
    // The number in brackets is the stock that is left, 1, and not the quantity asked for.
    EXPECT_EQ(toasts[0].text, "Not enough stock: Tea (1)");
    EXPECT_TRUE(toasts[0].error);
    // The reload brings the changed stock to the screen. Neither "sync" nor "cleared" may appear,
    // as nothing was sold.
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
    // The sale row can still be written while its items can't, so the save fails halfway and has
    // to be rolled back.
    execute("DROP TABLE pos_sale_items");
    events.clear();
    await(checkout->quickComplete("cash"));
    ASSERT_EQ(toasts.size(), 1);
    // The database's own message is passed on, and it names the table. Unlike a stock refusal,
    // this failure gives no reason to reload the products.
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
    // The promotion takes 10.00 off A, leaving 90.00 and 20.00. The 11.00 is shared in that
    // proportion, 9.00 and 2.00, which gives lines of 81.00 and 18.00.
    cart->applyDiscount({{"mode", "cart"}, {"type", "amount"}, {"value", 11.0}});

    const auto items = checkout->buildSaleItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].value("product_id"), a.value("id"));
    EXPECT_EQ(items[0].value("product_name").toString(), "A");
    // The item carries the price before the promotion; the reductions show up in line_total.
    EXPECT_DOUBLE_EQ(items[0].value("price").toDouble(), 50.0);
    EXPECT_EQ(items[0].value("quantity").toLongLong(), 2);
    EXPECT_DOUBLE_EQ(items[0].value("buying_cost").toDouble(), 12.0);

    await(checkout->quickComplete("cash"));
    const QVariantMap sale = lastSale();
    // 120.00 is the sum before any reduction, and 21.00 is the promotion's 10.00 plus the cart's
    // 11.00. The tax is 5 percent of A's reduced 81.00, so 4.05, and 99.00 plus 4.05 makes 103.05.
    EXPECT_DOUBLE_EQ(sale.value("subtotal").toDouble(), 120.0);
    EXPECT_DOUBLE_EQ(sale.value("discount").toDouble(), 21.0);
    EXPECT_DOUBLE_EQ(sale.value("tax").toDouble(), 4.05);
    EXPECT_DOUBLE_EQ(sale.value("total").toDouble(), 103.05);
    const auto lines =
        rows("SELECT product_name, line_total FROM pos_sale_items WHERE sale_id = ? ORDER BY id",
             {sale.value("id")});
    ASSERT_EQ(lines.size(), 2);
    // The shares come from divisions, so the lines are compared within a tiny tolerance.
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
                // Typed key by key, as a cashier would, and the start of the mobile number is
                // enough to find Rahim in the first row.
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
    // The checkout must be free as soon as the dialog is cancelled, or the second attempt below
    // would be ignored.
    EXPECT_FALSE(checkout->busy());
    EXPECT_EQ(count("pos_sales"), 0);
    EXPECT_EQ(cart->lines()[0].quantity, 3);
    EXPECT_EQ(cart->cartDiscountValue(), 4.0);
    EXPECT_TRUE(toasts.isEmpty());

    saleThroughDialog([&](PaymentDialog* dialog) {
        // Three at 10.00 less the 4.00 discount that survived the cancelling make 26.00.
        child<QLineEdit>(dialog, "cashField")->setText("26");
        complete(dialog);
    });
    EXPECT_EQ(count("pos_sales"), 1);
    EXPECT_DOUBLE_EQ(lastSale().value("total").toDouble(), 26.0);
}

TEST_F(CheckoutFlowTest, LessThanHalfACentUnpaidIsNoDue)
{
    signInAs("salesman"); // may not sell on credit
    // The exact price is 11.10475, so paying 11.10 leaves 0.00475. That is less than 0.005 and
    // counts as paid, which matters because this user may not leave a due.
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
    // Calls the guarded save directly, past the dialog, with 0.00975 unpaid. That is more than
    // half a cent, so the missing credit right has to stop it.
    await(checkout->saveSaleGuarded(std::nullopt, "Walking Customer", 0.0, 11.095, 11.10475 - 11.095));
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0].text, "You do not have permission for this action. (Allow Selling on Due (Credit))");
    EXPECT_EQ(count("pos_sales"), 1);
}

TEST_F(CheckoutFlowTest, AScreenThatGoesDuringTheSaveDropsTheCompletion)
{
    // The checkout belongs to this screen and is deleted with it. The cart belongs to root() and
    // outlives both, so it can be examined at the end.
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
    // The save has started but its result has not been delivered yet. The rest of the task must
    // notice that its screen is gone and touch neither the hooks nor the cart.
    delete screen;
    await(std::move(sale));
    EXPECT_EQ(calls, 0);
    // The line stays because emptying the cart belongs to the completion that was dropped.
    EXPECT_EQ(ownCart->lines().size(), 1);
}

// The figures a cashier reads on the cart panel for the current cart.
QString panelText(CartPanel* panel, const char* name)
{
    return panel->findChild<QLabel*>(QLatin1String(name))->text();
}

TEST_F(CheckoutFlowTest, HalfCentTiesShowAndPayWhatTheStoreKeeps)
{
    signInAs("salesman"); // may not sell on credit: a cent left unpaid would be refused
    auto* panel = new CartPanel(cart, shop, root());
    const qint64 id = givenProduct({.name = "Tie", .price = 1.0, .stock = 100000});
    const struct
    {
        double price;
        double taxPercent;
        const char* total;
    } cases[] = {
        {1.50, 5, "1.58"}, {0.70, 5, "0.74"}, {1.90, 5, "2.00"}, {12.90, 5, "13.55"}, {2.10, 5, "2.21"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        QVariantMap row = productRow(id);
        // Price and tax are changed in the row handed to the cart, not in the product table, so
        // one product serves for all cases.
        row.insert("price", c.price);
        row.insert("category_tax_percent", c.taxPercent);
        add(row);
        EXPECT_EQ(panelText(panel, "totalValue"), QString::fromUtf8("\u09F3") + c.total);
        toasts.clear();
        // Paid exactly what the screen shows: no change, no due, and the sale is stored.
        saleThroughDialog([&](PaymentDialog* dialog) {
            EXPECT_EQ(child<QLabel>(dialog, "totalLabel")->text(),
                      QString::fromUtf8("Total: \u09F3") + c.total);
            child<QLineEdit>(dialog, "cashField")->setText(c.total);
            // Any difference between the panel's cent and the dialog's would appear here as a due
            // or as change.
            EXPECT_EQ(child<QLabel>(dialog, "dueValue")->text(), "0.00");
            EXPECT_TRUE(child<QLabel>(dialog, "changePanel")->isHidden());
            complete(dialog);
        });
        const QVariantMap sale = lastSale();
        // Compared as text with two decimals, the form in which the cashier read the total.
        EXPECT_EQ(Money::amount(sale.value("total").toDouble(), 2), c.total);
        EXPECT_EQ(Money::amount(sale.value("cash_amount").toDouble(), 2), c.total);
        EXPECT_EQ(sale.value("due_amount").toDouble(), 0.0);
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_TRUE(toasts[0].text.endsWith(QString::fromUtf8("\u09F3") + c.total))
            << toasts[0].text.toStdString();
        EXPECT_TRUE(cart->isEmpty());
    }
}

TEST_F(CheckoutFlowTest, ScreenAndStoreAgreeOnEveryPriceAndTaxPair)
{
    auto* panel = new CartPanel(cart, shop, root());
    // The stock is far larger than the 1200 units sold below, so no sale is refused for lack of
    // it.
    const qint64 id = givenProduct({.name = "Scan", .price = 1.0, .stock = 1000000});
    int pairs = 0;
    // Differences are collected instead of failing one by one, so a single run lists every pair
    // that disagrees.
    QStringList disagreements;
    for (const double tax : {5.0, 7.5, 12.5}) {
        // Runs through the prices from 0.01 to 4.00, 400 for each of three tax rates.
        for (int cents = 1; cents <= 400; ++cents) {
            QVariantMap row = productRow(id);
            row.insert("price", cents / 100.0);
            row.insert("category_tax_percent", tax);
            add(row);
            // Read before the sale, which empties the cart and with it the panel's total.
            const QString shown = panelText(panel, "totalValue");
            await(checkout->quickComplete("cash"));
            const QString stored =
                QString::fromUtf8("\u09F3") + Money::amount(lastSale().value("total").toDouble(), 2);
            if (shown != stored)
                disagreements
                    << QStringLiteral("%1 at %2 %: %3 / %4").arg(cents / 100.0).arg(tax).arg(shown, stored);
            ++pairs;
        }
    }
    EXPECT_EQ(pairs, 1200);
    // Confirms that every pair stored its own sale. After a refused one, lastSale() would return
    // the sale before it and the comparison would mean nothing.
    EXPECT_EQ(count("pos_sales"), 1200);
    EXPECT_TRUE(disagreements.isEmpty()) << disagreements.join("\n").toStdString();
}

TEST_F(CheckoutFlowTest, AnItemAddedWhileTheSaleIsSavingStaysInTheCart)
{
    const auto tea = productRow(givenProduct({.name = "Tea", .price = 10.0}));
    const auto milk = productRow(givenProduct({.name = "Milk", .price = 4.0}));
    add(tea, 2);
    cart->applyDiscount({{"mode", "cart"}, {"type", "amount"}, {"value", 1.0}});

    // The save is slow: another connection holds the database's write lock until the items are in.
    // (A job queued on the store's worker cannot hold it: the day check and the save may both
    // finish before the test queues anything.)
    Connection writer;
    writer.open(DatabaseHelper::databasePath());
    // BEGIN IMMEDIATE takes the write lock at once, before anything is written, so the save has to
    // wait for it.
    writer.exec(QStringLiteral("BEGIN IMMEDIATE"));
    auto sale = checkout->quickComplete("cash");
    // Declared outside the block because this task can't finish until the lock is released, and
    // has to be awaited after that.
    std::optional<QCoro::Task<CartModel::AddResult>> adding;
    {
        struct Release
        {
            Connection& writer;
            // Runs at the end of the block and also when the ASSERT below leaves the test early,
            // so the lock is given up in either case.
            ~Release()
            {
                writer.exec(QStringLiteral("ROLLBACK"));
                writer.close();
            }
        } release{writer};
        // The sale's lines must be fixed before more is added; otherwise the new items could
        // become part of the sale.
        ASSERT_TRUE(waitUntil([&] { return checkout->saving(); }));
        add(tea); // one more of a sold line, at once
        // and a new line, whose promotion lookup queues behind the save
        adding.emplace(cart->addToCart(milk));
    }
    await(std::move(sale));
    EXPECT_EQ(await(std::move(*adding)), CartModel::AddResult::Added);

    const QVariantMap stored = lastSale();
    // Two teas at 10.00 less 1.00 make 19.00, so neither of the added items was charged.
    EXPECT_DOUBLE_EQ(stored.value("total").toDouble(), 19.0);
    ASSERT_EQ(cart->lines().size(), 2);
    EXPECT_EQ(cart->lines()[0].product.value("name").toString(), "Tea");
    // The cart held three teas when the sale completed. The two that were sold are taken off and
    // one remains, instead of the whole line being removed.
    EXPECT_EQ(cart->lines()[0].quantity, 1);
    EXPECT_EQ(cart->lines()[1].product.value("name").toString(), "Milk");
    EXPECT_EQ(cart->lines()[1].quantity, 1);
    EXPECT_FALSE(cart->cartDiscountType().has_value()); // the sale used it up
}

TEST_F(CheckoutFlowTest, AmountsAboveTheBoundOrNotFiniteAreRefused)
{
    add(productRow(givenProduct({.name = "Tea", .price = 10.0})), 1);
    // 1e309 is too large for a double and 1e308 is finite but far above the bound. 999999999.999
    // exceeds the largest amount, 999999999.99, by less than a cent.
    for (const char* typed : {"1e308", "1e309", "1000000000", "999999999.999"}) {
        SCOPED_TRACE(typed);
        auto sale = checkout->completeSale();
        auto* dialog = openDialog<PaymentDialog>();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(settled(dialog));
        child<QLineEdit>(dialog, "cardField")->setText(typed);
        complete(dialog);
        EXPECT_TRUE(dialog->isVisible()) << "the dialog took the amount";
        // The refused payment leaves the dialog open, so it is cancelled to let the sale's task
        // end before the next value is tried.
        QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return sale.isReady(); }));
        await(std::move(sale));
    }
    EXPECT_EQ(count("pos_sales"), 0);

    // The largest amount is taken: the change comes out of it.
    saleThroughDialog([&](PaymentDialog* dialog) {
        child<QLineEdit>(dialog, "cashField")->setText("999999999.99");
        complete(dialog);
    });
    // The sale costs 10.00, so the stored cash is 10.00 and the rest is change.
    EXPECT_DOUBLE_EQ(lastSale().value("cash_amount").toDouble(), 10.0);
}

// Checks the parser alone, with no fixture. An empty optional means refused: above the bound, too
// large for a double, negative, or not finite. Zero is accepted, and so is the bound itself.
TEST(AmountBound, TypedAmountsAreHeldToTheBound)
{
    const struct
    {
        const char* text;
        std::optional<double> amount;
    } cases[] = {{"0", 0.0},         {"12.5", 12.5}, {"999999999.99", 999999999.99},
                 {"1000000000", {}}, {"1e308", {}},  {"1e400", {}},
                 {"-1", {}},         {"inf", {}},    {"nan", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(Numbers::parseAmount(c.text), c.amount) << c.text;
}

} // namespace
