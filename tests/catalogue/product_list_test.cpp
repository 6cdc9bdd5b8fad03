/*
 * Covers the product list: searching, picking, cell contents, rights, deleting, editing and
 * reloading after a sync. Products are mostly written straight to the store, so a list that is
 * already open shows them only after a reload. As in the category tests, the load counter is noted
 * before an action and its growth is awaited before the result is read. Rows are in name order and
 * ids count up from 1 in the order of creation, and many expected numbers rest on both.
 */
#include "catalogue_fixture.h"

#include "services/settings_service.h"
#include "services/sync_service.h"
#include "widgets/confirm_dialog.h"
#include "widgets/state_stack.h"
#include "widgets/theme.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

class ProductListTest : public CatalogueTest
{
protected:
    ProductManagementScreenTestAccess open()
    {
        auto* screen = new ProductManagementScreen(shop);
        show(screen);
        ProductManagementScreenTestAccess access(screen);
        waitFor([&] { return access.loads() > 0; });
        return access;
    }
    // Returns once a load later than the click has ended, so the rows and buttons read afterwards
    // are the new ones. It also drops the selection but keeps the search text.
    static void reloadAndWait(const ProductManagementScreenTestAccess& list)
    {
        const int before = list.loads();
        QTest::mouseClick(list.s->findChild<QToolButton*>("refreshButton"), Qt::LeftButton);
        waitFor([&] { return list.loads() > before; });
    }
    // Twelve products without digits in their names, so ids and barcodes decide the digit searches.
    static QList<qint64> givenTwelve()
    {
        QList<qint64> ids;
        // Runs from 'A' to 'L', giving "Item A" to "Item L". In name order, row n then holds id n
        // + 1.
        for (char letter = 'A'; letter < 'A' + 12; ++letter)
            ids << givenProduct({.name = QStringLiteral("Item ") + QChar(letter)});
        return ids;
    }
};

TEST_F(ProductListTest, ASearchLooksAtNameBarcodeAndIdAsTyped)
{
    const QList<qint64> ids = givenTwelve();
    // The digit searches below only make sense if ids start at 1, so the test stops here if they
    // do not.
    ASSERT_EQ(ids.at(9), 10);
    // Becomes id 13. Both that id and the barcode 7301 contain a "1", yet the search must list the
    // product once.
    givenProduct({.name = "Milk", .barcode = "7301"});
    auto list = open();
    EXPECT_EQ(list.shownIds().size(), 13);
    EXPECT_EQ(list.list()->searchField()->placeholderText(), "Product Name");
    list.list()->setSearchText("1");
    // Ids 1, 10, 11, 12 and 13, and Milk by its barcode too.
    EXPECT_EQ(list.shownIds(), (QList<qint64>{1, 10, 11, 12, 13}));
    EXPECT_TRUE(list.shownIds().contains(10));
    // Lower case here and upper case below both find "Item A", so case does not matter in a
    // search.
    list.list()->setSearchText("item a");
    EXPECT_EQ(list.shownNames(), QStringList{"Item A"});
    // Matches the twelve items but not Milk.
    list.list()->setSearchText("ITEM ");
    EXPECT_EQ(list.shownIds().size(), 12);
    // A blank at the end is part of the search.
    list.list()->setSearchText("milk ");
    EXPECT_TRUE(list.shownIds().isEmpty());
    EXPECT_EQ(list.list()->stateStack()->state(), StateStack::State::Empty);
    auto* count = list.s->findChild<QLabel*>("countLabel");
    EXPECT_EQ(count->text(), "Products count: 0");
    // Showing all empties the search field as well, and the count goes back to the twelve items
    // plus Milk.
    QTest::mouseClick(list.s->findChild<QToolButton*>("showAllButton"), Qt::LeftButton);
    EXPECT_EQ(list.list()->searchText(), "");
    EXPECT_EQ(count->text(), "Products count: 13");
}

TEST_F(ProductListTest, TheSelectionIsTheProductPickedOrNone)
{
    givenTwelve();
    auto list = open();
    list.tapRow(2); // Item C, id 3
    EXPECT_EQ(list.selectedId(), 3);
    EXPECT_TRUE(list.deleteButton()->isEnabled());
    // Narrowed to two rows: Item C is not among them, so nothing is picked.
    list.list()->setSearchText("1");
    // Id 3 and the name "Item C" contain no "1", so the picked product leaves the list and the
    // pick is dropped with it.
    EXPECT_EQ(list.selectedId(), std::nullopt);
    EXPECT_FALSE(list.deleteButton()->isEnabled());
    list.list()->setSearchText("");
    list.tapRow(9); // id 10
    // Ids 1, 10, 11 and 12 remain, so id 10 moves from row 9 to row 1. The pick has to follow the
    // product and not the row number.
    list.list()->setSearchText("1");
    EXPECT_EQ(list.selectedId(), 10);
    // The view's highlight is checked apart from the remembered pick, as the two could drift apart
    // when the rows change.
    const QModelIndexList highlighted = list.list()->view()->selectionModel()->selectedRows();
    ASSERT_EQ(highlighted.size(), 1);
    EXPECT_EQ(list.list()->model()->rowAt(highlighted.first().row()).value("id").toLongLong(), 10);
    // A second tap clears it; a reload clears it too.
    list.tapRow(highlighted.first().row());
    EXPECT_EQ(list.selectedId(), std::nullopt);
    // With the search still on, row 0 is id 1. The reload drops this pick but leaves the search
    // text alone.
    list.tapRow(0);
    reloadAndWait(list);
    EXPECT_EQ(list.selectedId(), std::nullopt);
    EXPECT_EQ(list.list()->searchText(), "1");
}

TEST_F(ProductListTest, CellsShowPricesPlainlyAndStockAtOrBelowZeroInRed)
{
    givenProduct({.name = "Apple", .price = 12.5, .stock = 0, .buyingPrice = 10});
    const qint64 bread = givenProduct({.name = "Bread", .stock = 3, .barcode = "55"});
    // The picture path is written by SQL, after the product was created without one.
    execute("UPDATE pos_products SET image_path = ? WHERE id = ?", {"pictures/bread.png", bread});
    auto list = open();
    // A product without a barcode shows a dash.
    EXPECT_EQ(list.cellText(0, 0), "-");
    EXPECT_EQ(list.cellText(0, 1), "Apple");
    EXPECT_EQ(list.cellText(0, 2), "\u09F310.0");
    EXPECT_EQ(list.cellText(0, 3), "\u09F312.5");
    EXPECT_EQ(list.cellText(0, 4), "0");
    EXPECT_EQ(list.cellData(0, 4, Qt::ForegroundRole).value<QColor>(), Theme::error);
    EXPECT_TRUE(list.cellData(0, 4, Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(list.cellText(1, 0), "55");
    // With stock above zero the cell gives no colour, which leaves the view's default in place.
    EXPECT_FALSE(list.cellData(1, 4, Qt::ForegroundRole).isValid());
    // The picture column hands its painter the row's picture path.
    EXPECT_EQ(list.cellData(1, 5, RowTableModel::ValueRole).toString(), "pictures/bread.png");
    EXPECT_EQ(list.cellData(0, 5, RowTableModel::ValueRole).toString(), "");
    // Changing the currency alters the cell's text at once, with no reload in between.
    SettingsService::currencyNotifier().setValue("$");
    EXPECT_EQ(list.cellText(0, 3), "$12.5");
}

TEST_F(ProductListTest, RightsDecideWhichButtonsAreListed)
{
    givenProduct({});
    setRight("manager", "delete_product", false);
    setRight("manager", "add_stock", false);
    signInAs("manager");
    auto list = open();
    // isHidden() tells whether the button itself was hidden, whatever its parents do.
    EXPECT_TRUE(list.deleteButton()->isHidden());
    EXPECT_TRUE(list.importButton()->isHidden());
    // Export stays listed, as neither of the two withdrawn rights governs it.
    EXPECT_FALSE(list.s->findChild<QToolButton*>("exportButton")->isHidden());
    setRight("manager", "delete_product", true);
    setRight("manager", "add_stock", true);
    // The rights are looked at again on a reload, so the buttons come back without opening a new
    // screen.
    reloadAndWait(list);
    EXPECT_FALSE(list.deleteButton()->isHidden());
    EXPECT_FALSE(list.importButton()->isHidden());
}

TEST_F(ProductListTest, DeleteAsksTheRightAgainThenConfirms)
{
    const qint64 tea = givenProduct({.name = "Tea"});
    givenProduct({.name = "Sugar"});
    setRight("manager", "delete_product", true);
    signInAs("manager");
    auto list = open();
    // Sugar sorts before Tea, so Tea is row 1 although it was created first.
    list.tapRow(1); // Tea
    ASSERT_EQ(list.selectedId(), tea);
    // Withdrawn after the list was loaded: the fresh check refuses.
    setRight("manager", "delete_product", false);
    QTest::mouseClick(list.deleteButton(), Qt::LeftButton);
    // The refusal comes after a store call, so the test waits for the message before checking that
    // both products are still there.
    waitFor([&] { return !snackBarText(list.s).isEmpty(); });
    EXPECT_EQ(snackBarText(list.s), "You do not have permission to delete products");
    EXPECT_EQ(count("pos_products"), 2);

    setRight("manager", "delete_product", true);
    // No new tap is needed: the refusal left Tea picked, and so does the cancel further down.
    QTest::mouseClick(list.deleteButton(), Qt::LeftButton);
    auto* confirm = waitForDialog<ConfirmDialog>();
    auto* question = confirm->findChild<QLabel*>("confirmText");
    EXPECT_EQ(question->text(),
              "\"Tea\" \u2014 Are you sure you want to delete this product? This action cannot be "
              "undone.");
    // Cancel deletes nothing.
    QTest::mouseClick(confirm->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    waitFor([&] { return !confirm->isVisible(); });
    EXPECT_EQ(count("pos_products"), 2);

    // Noted only now, since the refusal and the cancel are not expected to reload the list.
    const int before = list.loads();
    QTest::mouseClick(list.deleteButton(), Qt::LeftButton);
    confirm = waitForDialog<ConfirmDialog>();
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    waitFor([&] { return list.loads() > before; });
    EXPECT_EQ(list.shownNames(), QStringList{"Sugar"});
    EXPECT_EQ(list.selectedId(), std::nullopt);
}

TEST_F(ProductListTest, ADoubleClickOnDeleteAsksOnce)
{
    givenProduct({.name = "Tea"});
    setRight("manager", "delete_product", true);
    signInAs("manager");
    auto list = open();
    list.tapRow(0);
    const int before = list.loads();
    doubleClickAndConfirmOnce(list.deleteButton());
    waitFor([&] { return list.loads() > before; });
    // The one confirmed delete has run, and the reload shows that it ended.
    EXPECT_EQ(count("pos_products"), 0);
    // Once the delete has ended, Delete asks again.
    givenProduct({.name = "Sugar"});
    // Sugar was added behind the list's back, so it must be loaded before it can be tapped.
    reloadAndWait(list);
    list.tapRow(0);
    QTest::mouseClick(list.deleteButton(), Qt::LeftButton);
    // Whatever holds back a second question during a delete must be released at its end, or no
    // dialog would open here.
    EXPECT_NE(waitForDialog<ConfirmDialog>(), nullptr);
}

TEST_F(ProductListTest, TheEditButtonOpensThatRowAndASaveReloads)
{
    givenProduct({.name = "Tea"});
    const qint64 sugar = givenProduct({.name = "Sugar"});
    auto list = open();
    list.tapRow(1);    // Tea is picked
    // Column 6 holds the row's edit button. Sugar is row 0 by name, while Tea is picked in row 1.
    list.tapRow(0, 6); // Sugar's edit button
    AddProductDialogTestAccess editor(waitForDialog<AddProductDialog>());
    EXPECT_EQ(editor.productId(), sugar);
    // Tea was created first and so has id 1. Opening the editor for another row does not move the
    // pick.
    EXPECT_EQ(list.selectedId(), 1); // the pick stays
    const int before = list.loads();
    AddProductDialogTestAccess::type(editor.name(), "Brown sugar");
    QTest::mouseClick(editor.save(), Qt::LeftButton);
    waitFor([&] { return list.loads() > before; });
    // Still two products: the save renamed Sugar instead of adding a third.
    EXPECT_EQ(list.shownNames(), (QStringList{"Brown sugar", "Tea"}));
}

// Once Save is writing, the product is being stored: Cancel, Escape and a click beside wait for
// it, and the list shows the product.
TEST_F(ProductListTest, CancelWhileTheEditorWritesWaitsForItAndTheListShowsTheProduct)
{
    auto list = open();
    QTest::mouseClick(list.newButton(), Qt::LeftButton);
    AddProductDialogTestAccess editor(waitForDialog<AddProductDialog>());
    AddProductDialogTestAccess::type(editor.name(), "Tea");
    AddProductDialogTestAccess::type(editor.price(), "2.5");
    AddProductDialogTestAccess::type(editor.stock(), "3");
    const int before = list.loads();
    QTest::mouseClick(editor.save(), Qt::LeftButton);
    // These follow the click on Save with no wait for the store, so they reach the dialog while it
    // is still writing.
    QTest::mouseClick(editor.d->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    QTest::keyClick(editor.name(), Qt::Key_Escape);
    QTest::mouseClick(editor.d, Qt::LeftButton, {}, QPoint(3, 3));
    waitFor([&] { return list.loads() > before; });
    EXPECT_EQ(list.shownNames(), QStringList{"Tea"});
    // Exactly one row shows that the extra input neither cancelled the write nor started a second
    // one.
    EXPECT_EQ(count("pos_products"), 1);
}

TEST_F(ProductListTest, ChangesFromTheSyncReloadTheList)
{
    auto list = open();
    EXPECT_EQ(list.list()->stateStack()->state(), StateStack::State::Empty);
    auto* add = list.list()->stateStack()->findChild<QPushButton*>("emptyAction");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), "Add new product");
    // Stored without the screen's doing, as a sync would, so the list is still empty at this
    // point.
    givenProduct({.name = "Tea"});
    const int before = list.loads();
    auto& version = SyncService::instance().dataVersionNotifier;
    // The notifier belongs to a shared instance, so its value is raised from whatever it holds
    // now; a fixed number might equal the current one and change nothing.
    version.setValue(version.value() + 1);
    waitFor([&] { return list.loads() > before; });
    EXPECT_EQ(list.shownNames(), QStringList{"Tea"});
}

} // namespace
