/*
 * Drives the promotions list and its editor dialog with simulated clicks and typed text, then
 * compares the rows on screen with what pos_promotions holds. Two access classes read the inner
 * widgets of the screen and the dialog, and the fixture chains them: open the screen, open the
 * editor from a toolbar button, find a product by barcode, save. Loading, lookup and saving are
 * asynchronous, so the tests wait on a visible result between steps. For a save or a delete that
 * result is the screen's load counter, which has to be read before the click that causes the
 * reload.
 */
#include "catalogue_fixture.h"

#include "screens/add_promotion_dialog.h"
#include "screens/promotions_screen.h"
#include "services/settings_service.h"
#include "widgets/confirm_dialog.h"
#include "widgets/notice.h"
#include "widgets/state_stack.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

// Holds a bare pointer and owns nothing, so copies refer to the same screen and must not be used
// once that screen is deleted.
class PromotionsScreenTestAccess
{
public:
    explicit PromotionsScreenTestAccess(PromotionsScreen* screen) : s(screen) {}

    ListPage* list() const { return s->_list; }
    // Tests compare this counter with an earlier reading instead of a fixed number, so they don't
    // depend on how many loads came before.
    int loads() const { return s->_loads; }
    QToolButton* addButton() const { return s->_buttons.add; }
    QToolButton* editButton() const { return s->_buttons.edit; }
    QToolButton* deleteButton() const { return s->_buttons.remove; }
    // Joins the first two columns of each shown row, so a 10 percent promotion of Milk reads "Milk
    // | 10% OFF". An empty list gives an empty QStringList.
    QStringList rows() const
    {
        QStringList shown;
        for (int i = 0; i < s->_list->shownCount(); ++i)
            shown << s->_list->model()->index(i, 0).data().toString() + " | " +
                         s->_list->model()->index(i, 1).data().toString();
        return shown;
    }
    void tapRow(int row) const
    {
        // The click goes to the viewport because visualRect() answers in viewport coordinates. The
        // row is an index into the list as shown, not a promotion id.
        QTableView* view = s->_list->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(s->_list->model()->index(row, 0)).center());
    }

    PromotionsScreen* s;
};

class AddPromotionDialogTestAccess
{
public:
    explicit AddPromotionDialogTestAccess(AddPromotionDialog* dialog) : d(dialog) {}

    QLineEdit* barcode() const { return d->_barcodeController; }
    QLineEdit* value() const { return d->_valueController; }
    QString productLine() const { return d->_productLine->text(); }
    QString valueLabel() const { return d->_valueLabel->text(); }
    QPushButton* amountButton() const { return d->_amountButton; }
    QPushButton* percentButton() const { return d->_percentButton; }
    // A hidden notice reads as empty, so text left in it can't pass for a message the user sees.
    QString notice() const { return d->notice()->isHidden() ? QString() : d->notice()->text(); }
    bool hasProduct() const { return d->_foundProduct.has_value(); }

    AddPromotionDialog* d;
};

namespace {

class PromotionsTest : public CatalogueTest
{
protected:
    PromotionsScreenTestAccess open()
    {
        auto* screen = new PromotionsScreen(shop);
        show(screen);
        PromotionsScreenTestAccess access(screen);
        // Returning after the first load means the rows, the empty state and the buttons can be
        // checked at once.
        waitFor([&] { return access.loads() > 0; });
        return access;
    }
    // Adding and editing take the same path and differ in the button pressed. For editing, a row
    // has to be tapped first.
    AddPromotionDialogTestAccess openEditor(const PromotionsScreenTestAccess&, QToolButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        return AddPromotionDialogTestAccess(waitForDialog<AddPromotionDialog>());
    }
    // Types the barcode and waits for its product line.
    void find(const AddPromotionDialogTestAccess& editor, const QString& barcode)
    {
        editor.barcode()->setText(barcode);
        // The condition tells that some product was found, not which one. A test that changes the
        // barcode therefore first waits for the old product to go.
        waitFor([&] { return editor.hasProduct(); });
    }
    void saveAndWait(const PromotionsScreenTestAccess& screen, const AddPromotionDialogTestAccess& editor)
    {
        // Read before the click: a reload that finished before the reading would otherwise be
        // missed and the wait would run out. A refused save causes no reload, so this helper fits
        // accepted saves.
        const int before = screen.loads();
        QTest::mouseClick(editor.d->saveButton(), Qt::LeftButton);
        waitFor([&] { return screen.loads() > before; });
    }
    // Counts stored rows instead of listed ones, so a leftover promotion that the list doesn't
    // show is still noticed.
    static qint64 promotionCount() { return count("pos_promotions"); }
};

TEST_F(PromotionsTest, ASecondPromotionOfAProductReplacesTheFirst)
{
    givenProduct({.name = "Milk", .barcode = "8801"});
    auto screen = open();
    EXPECT_EQ(screen.list()->stateStack()->state(), StateStack::State::Empty);
    EXPECT_EQ(screen.list()->stateStack()->emptyLabel()->text(), "No promotions");

    auto editor = openEditor(screen, screen.addButton());
    EXPECT_EQ(editor.productLine(), "Product name will appear here when barcode is entered");
    find(editor, "8801");
    EXPECT_EQ(editor.productLine(), "Product: Milk");
    editor.value()->setText("10");
    saveAndWait(screen, editor);
    EXPECT_EQ(screen.rows(), QStringList{"Milk | 10% OFF"});

    editor = openEditor(screen, screen.addButton());
    find(editor, "8801");
    // Percent is the type a new promotion starts with, as the first save above shows, so an amount
    // has to be chosen explicitly.
    QTest::mouseClick(editor.amountButton(), Qt::LeftButton);
    editor.value()->setText("50");
    saveAndWait(screen, editor);
    EXPECT_EQ(screen.rows(), QStringList{"Milk | \u09F350 OFF"});
    // One listed row would not prove the replacement by itself; the table must hold one row too.
    EXPECT_EQ(promotionCount(), 1);
}

// Once Save is writing, the promotion is being stored: Cancel, Escape and a click beside wait for
// it, and the list shows the promotion.
TEST_F(PromotionsTest, CancelWhileTheEditorWritesWaitsForItAndTheListShowsThePromotion)
{
    givenProduct({.name = "Milk", .barcode = "M-1"});
    auto screen = open();
    auto editor = openEditor(screen, screen.addButton());
    find(editor, "M-1");
    editor.value()->setText("10");
    const int before = screen.loads();
    QTest::mouseClick(editor.d->saveButton(), Qt::LeftButton);
    // No wait separates these events from the click on Save, so they arrive while the write is
    // under way. The point (3, 3) lies in the dialog's corner, beside its content.
    QTest::mouseClick(editor.d->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    QTest::keyClick(editor.value(), Qt::Key_Escape);
    QTest::mouseClick(editor.d, Qt::LeftButton, {}, QPoint(3, 3));
    waitFor([&] { return screen.loads() > before; });
    EXPECT_EQ(screen.rows(), QStringList{"Milk | 10% OFF"});
    EXPECT_EQ(promotionCount(), 1);
}

TEST_F(PromotionsTest, HalvesRoundAwayFromZeroAndTheEditorKeepsTheExactValue)
{
    const qint64 milk = givenProduct({.name = "Milk", .barcode = "8801"});
    // 12.5 lies exactly between two whole numbers: the list shows 13, where rounding halves to
    // even would show 12. The editor has to show 12.5, or saving an untouched promotion would
    // change its value.
    await(store().insertPromotion(shop, milk, "percent", 12.5));
    // Kept for the comparison after the edit, which must leave the creation date and the product
    // as they were.
    const QString created = scalar("SELECT created_date FROM pos_promotions").toString();
    auto screen = open();
    EXPECT_EQ(screen.rows(), QStringList{"Milk | 13% OFF"});
    screen.tapRow(0);
    auto editor = openEditor(screen, screen.editButton());
    EXPECT_EQ(editor.value()->text(), "12.5");
    EXPECT_EQ(editor.barcode()->text(), "8801");
    // An existing promotion stays with its product, so the barcode is shown but can't be edited.
    EXPECT_TRUE(editor.barcode()->isReadOnly());
    EXPECT_EQ(editor.productLine(), "Product: Milk");
    EXPECT_EQ(editor.valueLabel(), "Discount (%)");
    // The type changes the label, not the value.
    QTest::mouseClick(editor.amountButton(), Qt::LeftButton);
    EXPECT_EQ(editor.valueLabel(), "Discount (\u09F3)");
    EXPECT_EQ(editor.value()->text(), "12.5");
    saveAndWait(screen, editor);
    EXPECT_EQ(screen.rows(), QStringList{"Milk | \u09F313 OFF"});
    EXPECT_EQ(scalar("SELECT created_date FROM pos_promotions").toString(), created);
    EXPECT_EQ(scalar("SELECT product_id FROM pos_promotions").toLongLong(), milk);
}

TEST_F(PromotionsTest, TheEditorRefusesWithoutAProductOrAValue)
{
    givenProduct({.name = "Milk", .barcode = "8801"});
    auto screen = open();
    auto editor = openEditor(screen, screen.addButton());
    // The value is valid here, so the refusal can come from nothing but the missing product.
    editor.value()->setText("10");
    QTest::mouseClick(editor.d->saveButton(), Qt::LeftButton);
    EXPECT_EQ(editor.notice(), "Please find a product using barcode first");
    // A known barcode, then one more character: the product goes again.
    find(editor, "8801");
    editor.barcode()->setText("88011");
    waitFor([&] { return !editor.hasProduct(); });
    EXPECT_EQ(editor.productLine(), "Product name will appear here when barcode is entered");
    find(editor, "8801");
    // "nan" needs its own case: it can be read as a number, yet a test for "zero or less" is false
    // for it.
    for (const char* value : {"0", "-3", "abc", "nan", ""}) {
        SCOPED_TRACE(value);
        editor.value()->setText(value);
        QTest::mouseClick(editor.d->saveButton(), Qt::LeftButton);
        EXPECT_EQ(editor.notice(), "Enter valid discount amount");
    }
    EXPECT_EQ(promotionCount(), 0);
    // A percentage has no upper limit of 100: 150 is stored and shown as typed.
    editor.value()->setText("150");
    saveAndWait(screen, editor);
    EXPECT_EQ(screen.rows(), QStringList{"Milk | 150% OFF"});
}

TEST_F(PromotionsTest, DeleteAsksTheRightAgainAndOnceAndAGoneProductIsNotListed)
{
    const qint64 milk = givenProduct({.name = "Milk", .barcode = "8801"});
    const qint64 bread = givenProduct({.name = "Bread"});
    await(store().insertPromotion(shop, milk, "percent", 10));
    await(store().insertPromotion(shop, bread, "amount", 5));
    setRight("manager", "delete_promotion", false);
    signInAs("manager");
    auto screen = open();
    EXPECT_TRUE(screen.deleteButton()->isHidden());

    setRight("manager", "delete_promotion", true);
    // The button's visibility follows the rights read at a load, so the new right shows after a
    // refresh.
    QTest::mouseClick(screen.s->findChild<QToolButton*>("refreshButton"), Qt::LeftButton);
    waitFor([&] { return !screen.deleteButton()->isHidden(); });
    screen.tapRow(1); // Milk
    // The right is withdrawn while the button is still on screen. The press has to ask for it
    // again instead of relying on the visible button.
    setRight("manager", "delete_promotion", false);
    QTest::mouseClick(screen.deleteButton(), Qt::LeftButton);
    waitFor([&] { return !snackBarText(screen.s).isEmpty(); });
    EXPECT_EQ(snackBarText(screen.s), "You do not have permission to delete promotions");
    EXPECT_EQ(promotionCount(), 2);

    setRight("manager", "delete_promotion", true);
    // The row tapped earlier is still selected, since the refusal caused no reload, so the
    // question names Milk.
    QTest::mouseClick(screen.deleteButton(), Qt::LeftButton);
    auto* confirm = waitForDialog<ConfirmDialog>();
    EXPECT_EQ(confirm->findChild<QLabel*>("confirmText")->text(),
              "\"Milk\" - Are you sure you want to delete this promotion?");
    const int before = screen.loads();
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    waitFor([&] { return screen.loads() > before; });
    EXPECT_EQ(screen.rows(), QStringList{"Bread | \u09F35 OFF"});

    // Bread's promotion was not deleted on the screen. It has to leave the list because its
    // product is gone.
    await(store().deleteProduct(bread));
    QTest::mouseClick(screen.s->findChild<QToolButton*>("refreshButton"), Qt::LeftButton);
    waitFor([&] { return screen.rows().isEmpty(); });

    // A double click on Delete asks once.
    await(store().insertPromotion(shop, milk, "percent", 10));
    QTest::mouseClick(screen.s->findChild<QToolButton*>("refreshButton"), Qt::LeftButton);
    waitFor([&] { return screen.rows().size() == 1; });
    screen.tapRow(0);
    // Read after the refresh has brought the row in, so the wait below ends on the reload that
    // follows the deletion.
    const int loaded = screen.loads();
    doubleClickAndConfirmOnce(screen.deleteButton());
    waitFor([&] { return screen.loads() > loaded; });
    EXPECT_TRUE(screen.rows().isEmpty());
}

} // namespace
