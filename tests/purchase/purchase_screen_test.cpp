/*
 * Drives the purchase screen through its fields and buttons and checks what reaches the store and
 * which messages appear. The access class opens the screen's inner members to the tests, and the
 * fixture builds opening, typing, filling and saving on it. Loads and look-ups run asynchronously,
 * so these helpers wait: open and saveAndWait watch the load counter, and typeBarcode queues a
 * store call behind the look-ups. Tests that expect a refusal await the save task itself, because
 * saveAndWait counts on a reload.
 */
#include "screen_fixture.h"
#include "screens/barcode_scanner_dialog.h"
#include "screens/purchase_screen.h"
#include "services/database_helper.h"
#include "widgets/busy_button.h"
#include "widgets/elided_label.h"

#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

// Holds a plain pointer and owns nothing: copies look at the same screen and must not be used
// after it is gone.
class PurchaseScreenTestAccess
{
public:
    explicit PurchaseScreenTestAccess(PurchaseScreen* screen) : s(screen) {}

    QLineEdit* barcode() const { return s->_barcodeController.edit; }
    QLineEdit* name() const { return s->_nameController.edit; }
    QLineEdit* buying() const { return s->_buyingPriceController.edit; }
    QLineEdit* selling() const { return s->_sellingPriceController.edit; }
    QLineEdit* quantity() const { return s->_quantityController.edit; }
    QLabel* quantityError() const { return s->_quantityController.error; }
    QComboBox* category() const { return s->_categoryChoice; }
    // The id the screen remembers, which is separate from the text shown in the category box; the
    // tests check both.
    std::optional<qint64> categoryId() const { return s->_selectedCategoryId; }
    BusyButton* saveButton() const { return s->_saveButton; }
    QToolButton* saveToolButton() const { return s->_saveToolButton; }
    QWidget* lockNotice() const { return s->_lockNotice; }
    QLabel* badge() const { return s->_recentBadge; }
    int loads() const { return s->_loads; }
    int entries() const { return s->findChildren<QWidget*>(QStringLiteral("purchaseEntry")).size(); }
    // Starts the save without a button, so it also runs while the buttons are disabled. The
    // returned task must be awaited before its effects are checked.
    QCoro::Task<> save() const { return s->_savePurchase(); }
    bool saving() const { return s->_saveRunning; }

    PurchaseScreen* s;
};

namespace {

class PurchaseScreenTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        givenShop();
    }

    PurchaseScreenTestAccess open(int width = 1000)
    {
        auto* screen = new PurchaseScreen(shop);
        show(screen, width);
        PurchaseScreenTestAccess access(screen);
        // Waits for the first load to be counted, so that a test does not act on a screen still
        // being filled.
        EXPECT_TRUE(waitUntil([&] { return access.loads() > 0; }));
        return access;
    }

    // Types the barcode as a person does and waits for its look-up.
    static void typeBarcode(const PurchaseScreenTestAccess& screen, const QString& code)
    {
        // The keys add to what the field already holds: "7" typed after "B-1" gives "B-17".
        QTest::keyClicks(screen.barcode(), code);
        // Every look-up has answered once a store call queued after them returns.
        await(store().getCategories(shop));
        // Lets the screen handle what is still queued, so the form shows the result when this
        // returns.
        QCoreApplication::processEvents();
    }

    // Replaces the four texts and leaves barcode and category alone, so a barcode typed earlier is
    // saved with them.
    static void fill(const PurchaseScreenTestAccess& screen, const QString& name, const QString& buying,
                     const QString& selling, const QString& quantity)
    {
        screen.name()->setText(name);
        screen.buying()->setText(buying);
        screen.selling()->setText(selling);
        screen.quantity()->setText(quantity);
    }

    // Saves through the button and waits for the reload that follows a saved purchase.
    void saveAndWait(const PurchaseScreenTestAccess& screen)
    {
        // Read before the click; read after it, a quick reload could already be counted and the
        // wait would never end well.
        const int loads = screen.loads();
        QTest::mouseClick(screen.saveButton(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return screen.loads() > loads; }));
    }

    static qint64 purchases() { return count(QStringLiteral("pos_purchases")); }
};

TEST_F(PurchaseScreenTest, AKnownBarcodeFillsTheFormAndSavingAveragesTheBuyingPrice)
{
    const qint64 drinks = givenCategory({.name = QStringLiteral("Drinks")});
    const qint64 tea = givenProduct({.name = QStringLiteral("Tea"),
                                     .price = 12,
                                     .stock = 10,
                                     .barcode = QStringLiteral("B-1"),
                                     .buyingPrice = 5,
                                     .category = drinks});
    auto screen = open();
    typeBarcode(screen, QStringLiteral("B-1"));
    EXPECT_EQ(screen.name()->text(), QStringLiteral("Tea"));
    // Prices are filled in with at least one decimal, so 5 shows as "5.0".
    EXPECT_EQ(screen.buying()->text(), QStringLiteral("5.0"));
    EXPECT_EQ(screen.selling()->text(), QStringLiteral("12.0"));
    EXPECT_EQ(screen.categoryId(), drinks);
    EXPECT_EQ(screen.category()->currentText(), QStringLiteral("Drinks"));
    // The look-up leaves the quantity empty, as the product cannot tell how many were bought.
    EXPECT_TRUE(screen.quantity()->text().isEmpty());

    screen.buying()->setText(QStringLiteral("8"));
    screen.quantity()->setText(QStringLiteral("5"));
    saveAndWait(screen);
    EXPECT_EQ(snackBarText(), QStringLiteral("Purchase saved, stock updated"));
    const QVariantMap product = productRow(tea);
    // The average is weighted by stock: 10 pieces at 5 and 5 at 8 make (50 + 40) / 15 = 6.0. The
    // purchase row checked below keeps the 8 that was paid.
    EXPECT_EQ(product.value("buying_price").toDouble(), 6.0);
    EXPECT_EQ(product.value("stock").toLongLong(), 15);
    EXPECT_EQ(product.value("category_id").toLongLong(), drinks);
    EXPECT_EQ(scalar(QStringLiteral("SELECT buying_price FROM pos_purchases")).toDouble(), 8.0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT username FROM pos_purchases")).toString(), owner);
    // The form is empty for the next purchase, and the panel lists this one.
    EXPECT_TRUE(screen.barcode()->text().isEmpty());
    EXPECT_TRUE(screen.name()->text().isEmpty());
    EXPECT_FALSE(screen.categoryId().has_value());
    EXPECT_EQ(screen.entries(), 1);
    auto* entry = screen.s->findChild<QWidget*>(QStringLiteral("purchaseEntry"));
    EXPECT_EQ(child<QLabel>(entry, "purchaseQuantity")->text(), QStringLiteral("+5"));
    EXPECT_EQ(child<ElidedLabel>(entry, "purchaseDetail")->fullText(),
              QStringLiteral("Purchase: \u09F38.00  \u00B7  ") + QDate::currentDate().toString(Qt::ISODate));
}

TEST_F(PurchaseScreenTest, AnUnknownOrEmptyBarcodeCreatesAProduct)
{
    givenProduct({.name = QStringLiteral("Tea"), .stock = 3});
    auto screen = open();
    typeBarcode(screen, QStringLiteral("NEW-1"));
    fill(screen, QStringLiteral("Cola"), QStringLiteral("1.255"), QStringLiteral("2"), QStringLiteral("4"));
    saveAndWait(screen);
    // The first save emptied the form, so this purchase has no barcode. Its name equals that of an
    // existing product, yet a name does not identify one: a second "Tea" is created instead of the
    // first being restocked.
    fill(screen, QStringLiteral("Tea"), QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("1"));
    saveAndWait(screen);

    const auto cola = rows(QStringLiteral("SELECT * FROM pos_products WHERE barcode = 'NEW-1'"));
    ASSERT_EQ(cola.size(), 1);
    EXPECT_EQ(cola[0].value("stock").toLongLong(), 4);
    EXPECT_EQ(cola[0].value("buying_price").toDouble(), 1.255); // a new product keeps it unrounded
    // Ordered by id, the product given at the start is teas[0] and the one made by the purchase is
    // teas[1].
    const auto teas = rows(QStringLiteral("SELECT * FROM pos_products WHERE name = 'Tea' ORDER BY id"));
    ASSERT_EQ(teas.size(), 2);
    // An empty barcode is stored as NULL, not as an empty text.
    EXPECT_TRUE(teas[1].value("barcode").isNull());
    EXPECT_EQ(teas[1].value("price").toDouble(), -1.0);
    EXPECT_EQ(teas[1].value("buying_price").toDouble(), 0.0);
}

TEST_F(PurchaseScreenTest, ALookUpThatFindsNothingClearsWhatAnEarlierOneFilledIn)
{
    givenProduct({.name = QStringLiteral("Tea"),
                  .price = 12,
                  .stock = 10,
                  .barcode = QStringLiteral("B-1"),
                  .buyingPrice = 5,
                  .category = givenCategory({})});
    auto screen = open();
    typeBarcode(screen, QStringLiteral("B-1"));
    ASSERT_EQ(screen.name()->text(), QStringLiteral("Tea"));
    screen.selling()->setText(QStringLiteral("13")); // the user's own change stays
    typeBarcode(screen, QStringLiteral("7"));        // "B-17" is no product
    // Name, buying price and category still held what the look-up for "B-1" had filled in, so they
    // are cleared. The selling price was changed from 12.0 to 13 and is kept.
    EXPECT_TRUE(screen.name()->text().isEmpty());
    EXPECT_TRUE(screen.buying()->text().isEmpty());
    EXPECT_EQ(screen.selling()->text(), QStringLiteral("13"));
    EXPECT_FALSE(screen.categoryId().has_value());

    // The barcode field still holds "B-17", so the new product is saved under it.
    fill(screen, QStringLiteral("Cola"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1"));
    saveAndWait(screen);
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM pos_products WHERE barcode = 'B-17'")).toString(),
              QStringLiteral("Cola"));
}

TEST_F(PurchaseScreenTest, QuantitiesThatAreNoWholeNumberAboveZeroAreRefused)
{
    auto screen = open();
    // A fraction, zero, a negative number and an empty field: all four get the same message.
    for (const char* quantity : {"2.5", "0", "-3", ""}) {
        fill(screen, QStringLiteral("Tea"), QStringLiteral("1"), QStringLiteral("2"),
             QString::fromLatin1(quantity));
        await(screen.save());
        EXPECT_TRUE(screen.quantityError()->isVisible()) << quantity;
        EXPECT_EQ(screen.quantityError()->text(), QStringLiteral("Enter valid quantity")) << quantity;
    }
    // Counted once after the loop, so it covers all four attempts.
    EXPECT_EQ(purchases(), 0);
}

TEST_F(PurchaseScreenTest, OnAClosedDayNothingIsWrittenAndTheFormStays)
{
    // The day is closed before the screen opens, under today's date, which is the day the purchase
    // would fall on.
    await(store().closeDay(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), shop, owner));
    auto screen = open();
    fill(screen, QStringLiteral("Tea"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"));
    await(screen.save());
    EXPECT_EQ(snackBarText(),
              QStringLiteral("Final Report for today is already printed \u2014 sales are closed for today."));
    EXPECT_EQ(purchases(), 0);
    // The typed values stay after the refusal, so they need not be entered again.
    EXPECT_EQ(screen.name()->text(), QStringLiteral("Tea"));
}

TEST_F(PurchaseScreenTest, WithoutTheRightTheFormIsLockedAndTheStoreRefusesToo)
{
    signInAs(QStringLiteral("salesman"));
    auto screen = open();
    EXPECT_TRUE(screen.lockNotice()->isVisible());
    EXPECT_FALSE(screen.saveButton()->isEnabled());
    EXPECT_FALSE(screen.saveToolButton()->isEnabled());
    fill(screen, QStringLiteral("Tea"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"));
    // The buttons are disabled, so the save is called directly to show that it checks the right
    // itself. The two refusals differ in wording: here the action comes first, while the store's
    // message further down puts it in brackets at the end.
    await(screen.save());
    EXPECT_EQ(snackBarText(),
              QStringLiteral("Add / change stock (purchase, product edit, import): You do not have "
                             "permission for this action."));

    // A right withdrawn after the screen loaded is refused by the store.
    signInAs(QStringLiteral("manager"));
    // This screen loads while the manager still has the right, so its form is open. Only then is
    // the right withdrawn, which lets the save get as far as the store.
    auto allowed = open();
    await(store().setRolePermission(shop, QStringLiteral("manager"), QStringLiteral("add_stock"), false));
    fill(allowed, QStringLiteral("Tea"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"));
    await(allowed.save());
    EXPECT_EQ(snackBarText(),
              QStringLiteral("You do not have permission for this action. (Add / change stock "
                             "(purchase, product edit, import))"));
    EXPECT_EQ(allowed.name()->text(), QStringLiteral("Tea"));
    // Covers both attempts, the salesman's and the manager's.
    EXPECT_EQ(purchases(), 0);
}

TEST_F(PurchaseScreenTest, ADoublePressRecordsOnePurchase)
{
    auto screen = open();
    fill(screen, QStringLiteral("Tea"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"));
    // Neither task is awaited yet, so the second save and the click on the tool button both arrive
    // while the first save is still under way.
    auto first = screen.save();
    auto second = screen.save();
    QTest::mouseClick(screen.saveToolButton(), Qt::LeftButton);
    await(std::move(second));
    await(std::move(first));
    // The click gives no task to await, so the screen's own flag tells when the saving is over.
    EXPECT_TRUE(waitUntil([&] { return !screen.saving(); }));
    EXPECT_EQ(purchases(), 1);
}

TEST_F(PurchaseScreenTest, AScannedCodeIsLookedUp)
{
    givenProduct({.name = QStringLiteral("Tea"), .barcode = QStringLiteral("8901234567890")});
    auto screen = open();
    QTest::mouseClick(child<QToolButton>(screen.s, "scanButton"), Qt::LeftButton);
    auto* dialog = openDialog<BarcodeScannerDialog>();
    ASSERT_NE(dialog, nullptr);
    auto* field = child<QLineEdit>(dialog, "codeField");
    // The blanks around the code must be dropped: the barcode field below holds the digits alone.
    field->setText(QStringLiteral("  8901234567890 "));
    QTest::keyClick(field, Qt::Key_Return);
    // The look-up runs after the dialog has accepted the code, so the test waits for the product's
    // name to appear.
    EXPECT_TRUE(waitUntil([&] { return screen.name()->text() == QStringLiteral("Tea"); }));
    EXPECT_EQ(screen.barcode()->text(), QStringLiteral("8901234567890"));
}

TEST_F(PurchaseScreenTest, ThePanelShowsTheFiftyNewestPurchases)
{
    const qint64 tea = givenProduct({.name = QStringLiteral("Tea")});
    // Inserts 55 purchases straight into the table, one second apart. The number is padded to two
    // digits, so 7 gives 10:00:07 and the times also sort correctly as text.
    for (int i = 0; i < 55; ++i)
        insert(QStringLiteral(
                   "INSERT INTO pos_purchases (shop_id, product_id, product_name, buying_price, "
                   "selling_price, quantity, purchase_date, username) VALUES (?, ?, 'Tea', 1, 2, 1, ?, ?)"),
               {shop, tea, QStringLiteral("2025-01-01T10:00:%1.000").arg(i, 2, 10, QLatin1Char('0')), owner});
    auto screen = open(600); // narrow: the panel under the form
    // The badge counts the entries shown, 50, and not the 55 rows in the table.
    EXPECT_EQ(screen.badge()->text(), QStringLiteral("50"));
    EXPECT_EQ(screen.entries(), 50);
}

} // namespace
