/*
 * Sells through the complete sales screen with simulated scans, keys and clicks, and checks the
 * cart, the toast and the stored sale. A typical run stores a product, opens the screen, scans the
 * barcode, waits for the cart line, and then sells directly with F12 or through the payment dialog
 * with F10. A probe reads the screen's cart, stock figures and load count. Since every step
 * finishes later than the event that starts it, the next event is sent after a wait on the state
 * it needs.
 */
#include "checkout_fixture.h"
#include "sales_screen_probe.h"
#include "screens/payment_dialog.h"
#include "screens/sales_screen.h"
#include "services/cart_model.h"
#include "services/sync_service.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Qt Gui exports this function without declaring it in a public header, so the signature here must
// match Qt's own for the program to link. It is used because it can mark a key press as an
// automatic repeat, which QTest::keyClick can't.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace {

class CheckoutScreenTest : public CheckoutTest
{
protected:
    void TearDown() override
    {
        // Comes before the base class, so that the sync is dropped while the rest of the fixture
        // still stands.
        SyncService::instance().reset(); // the sync nudged by a sale
        CheckoutTest::TearDown();
    }

    SalesScreen* openScreen()
    {
        auto* screen = new SalesScreen(shop, "alice");
        show(screen, 1000, 700);
        SalesScreenProbe probe(screen);
        // A code scanned before the products are loaded might find nothing, so the screen is
        // handed out after loading.
        EXPECT_TRUE(waitUntil([&] { return probe.loaded(); }));
        return screen;
    }

    static QLineEdit* searchField(SalesScreen* screen)
    {
        return screen->findChild<QLineEdit*>("searchField");
    }

    // Scans a code into the search field, as a keyboard-wedge scanner does.
    static void scan(SalesScreen* screen, const QString& code)
    {
        QLineEdit* field = searchField(screen);
        field->setFocus();
        QTest::keyClicks(field, code);
        // Return ends the code. The product reaches the cart later, so callers wait for the cart
        // before they go on.
        QTest::keyClick(field, Qt::Key_Return);
    }

    // A key held down: one press, then presses that the keyboard repeats.
    static void holdKey(QWidget* widget, Qt::Key key, int repeats)
    {
        // Pass 0 is the real press and the later ones are marked as repeats: 6 repeats send seven
        // events, 0 repeats a single press.
        for (int i = 0; i <= repeats; ++i)
            qt_sendShortcutOverrideEvent(widget, 0, key, Qt::NoModifier, QString(), i > 0, 1);
    }

    // Scans the product of barcode 111 into the cart and opens the payment dialog with F10.
    PaymentDialog* payForCode111(SalesScreen* screen)
    {
        scan(screen, "111");
        EXPECT_TRUE(waitUntil([&] { return SalesScreenProbe(screen).cart().size() == 1; }));
        // F10 is sent once the cart has its line, since an empty cart has nothing to pay for. The
        // search field gets the key because it has the focus after a scan.
        holdKey(searchField(screen), Qt::Key_F10, 0);
        return openDialog<PaymentDialog>();
    }

    static QString toastText(SalesScreen* screen)
    {
        auto* label = screen->findChild<QLabel*>("toastText");
        // The label may not exist before the first toast, which reads as an empty text.
        return label ? label->text() : QString();
    }
};

TEST_F(CheckoutScreenTest, AHeldF12SavesOneCashSaleAndCompletesOnTheScreen)
{
    await(store().saveAppSettings(shop, "BDT", "en", 0));
    await(store().updatePrinterName(shop, "Receipt"));
    givenProduct({.name = "Tea", .price = 20.0, .stock = 5, .barcode = QString("111")});
    FakePrinter printer({"Receipt"});
    SalesScreen* screen = openScreen();
    SalesScreenProbe probe(screen);
    scan(screen, "111");
    ASSERT_TRUE(waitUntil([&] { return probe.cart().size() == 1; }));

    // Seven presses arrive before the first sale can finish, and together they may store one sale.
    holdKey(searchField(screen), Qt::Key_F12, 6);
    ASSERT_TRUE(waitUntil([&] { return probe.cart().isEmpty(); }));
    EXPECT_EQ(count("pos_sales"), 1);
    const QVariantMap sale = rows("SELECT * FROM pos_sales").value(0);
    EXPECT_DOUBLE_EQ(sale.value("cash_amount").toDouble(), 20.0);
    EXPECT_EQ(sale.value("card_amount").toDouble(), 0.0);
    EXPECT_EQ(sale.value("customer_name").toString(), "Walking Customer");
    EXPECT_EQ(toastText(screen), QString::fromUtf8("Sale saved successfully \u2014 \u09F320.00"));
    // The products are reloaded with the sold unit gone, and the receipt is printed.
    EXPECT_TRUE(waitUntil([&] { return probe.shownStock("Tea") == 4; }));
    EXPECT_TRUE(waitUntil([&] { return printer.printedOn == QStringList{"Receipt"}; }, 5000));

    // Still held after the sale: the cart is empty, so nothing more is sold.
    holdKey(searchField(screen), Qt::Key_F12, 3);
    holdKey(searchField(screen), Qt::Key_F11, 3);
    // This request reaches the store after anything the held keys may have started, so a sale made
    // by mistake would have shown up before the count.
    await(store().getProducts(shop));
    EXPECT_EQ(count("pos_sales"), 1);
}

TEST_F(CheckoutScreenTest, F10SellsThroughThePaymentDialogOverTheScreen)
{
    givenProduct({.name = "Tea", .price = 20.0, .stock = 5, .barcode = QString("111")});
    SalesScreen* screen = openScreen();
    SalesScreenProbe probe(screen);
    auto* dialog = payForCode111(screen);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return root()->findChildren<PaymentDialog*>().isEmpty(); }));
    // Cancelling keeps the cart, which lets the same items be paid for below without another scan.
    EXPECT_EQ(probe.cart().size(), 1);

    // The window system gives the window back its activation, and the refocus the field.
    root()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return root()->isActiveWindow(); }));
    searchField(screen)->setFocus();
    holdKey(searchField(screen), Qt::Key_F10, 0);
    dialog = openDialog<PaymentDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>("cardField")->setText("20");
    QTest::mouseClick(dialog->findChild<QPushButton*>("completeButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return probe.cart().isEmpty(); }));
    const QVariantMap sale = rows("SELECT * FROM pos_sales").value(0);
    EXPECT_DOUBLE_EQ(sale.value("card_amount").toDouble(), 20.0);
    // A sale through the dialog names the customer in the toast; the direct F12 sale above shows
    // the amount alone.
    EXPECT_EQ(toastText(screen),
              QString::fromUtf8("Sale saved successfully \u2014 Walking Customer, \u09F320.00"));
}

TEST_F(CheckoutScreenTest, NoSellingKeyGoesThroughThePaymentDialogAndEscapeClosesIt)
{
    givenProduct({.name = "Tea", .price = 20.0, .stock = 5, .barcode = QString("111")});
    SalesScreen* screen = openScreen();
    SalesScreenProbe probe(screen);
    scan(screen, "111");
    ASSERT_TRUE(waitUntil([&] { return probe.cart().size() == 1; }));

    QTest::keyClick(searchField(screen), Qt::Key_F10);
    auto* dialog = openDialog<PaymentDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->accessibleName(), "Payment"); // what a screen reader names the dialog
    auto* cash = dialog->findChild<QLineEdit*>("cashField");
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == cash; }));
    // The keys go to the field that has the focus inside the dialog. None of them may sell, open a
    // second dialog or move the focus, which the typed "5" and the counts below confirm.
    for (const Qt::Key key : {Qt::Key_F12, Qt::Key_F11, Qt::Key_F10})
        QTest::keyClick(QApplication::focusWidget(), key);
    cash->clear();
    QTest::keyClicks(QApplication::focusWidget(), "5");
    EXPECT_EQ(cash->text(), "5");
    EXPECT_EQ(root()->findChildren<PaymentDialog*>().size(), 1);
    EXPECT_EQ(probe.cart().size(), 1);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return root()->findChildren<PaymentDialog*>().isEmpty(); }));
    EXPECT_EQ(count("pos_sales"), 0);
    // The field gets the focus back after the dialog has gone, and F12 works from there again.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == searchField(screen); }));
    QTest::keyClick(searchField(screen), Qt::Key_F12);
    EXPECT_TRUE(waitUntil([&] { return probe.cart().isEmpty(); }));
    EXPECT_EQ(count("pos_sales"), 1);
}

TEST_F(CheckoutScreenTest, ADoubleClickOnCompletePaymentSellsOnceAndAddsNothingBehindIt)
{
    givenProduct({.name = "Tea", .price = 20.0, .stock = 5, .barcode = QString("111")});
    // Enough products for the grid to lie under every part of the dialog.
    for (int i = 0; i < 60; ++i)
        givenProduct({.name = QString("Item %1").arg(i, 2, 10, QChar('0')), .stock = 5});
    SalesScreen* screen = openScreen();
    SalesScreenProbe probe(screen);
    auto* dialog = payForCode111(screen);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>("cashField")->setText("20");
    auto* complete = dialog->findChild<QPushButton*>("completeButton");
    // Taken in window coordinates now, because the button no longer exists when the same spot is
    // clicked again after the sale.
    const QPoint at = complete->mapTo(root(), complete->rect().center());
    // Press, release, press, double click, release, as a mouse sends them.
    QTest::mouseDClick(root()->windowHandle(), Qt::LeftButton, {}, at);
    // The first load belongs to opening the screen, so a count above 1 means that the products
    // were reloaded after the sale.
    ASSERT_TRUE(waitUntil([&] { return count("pos_sales") == 1 && probe.dataLoads() > 1; }));
    EXPECT_TRUE(probe.cart().isEmpty());

    // The next tap on the same spot is the cashier's own: it adds the card under it.
    QTest::mouseClick(root()->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(waitUntil([&] { return probe.cart().size() == 1; }));
    EXPECT_EQ(count("pos_sales"), 1);
}

} // namespace
