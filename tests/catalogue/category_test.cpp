/*
 * Checks the category list and its editor from taps and keys through to the stored rows. The
 * list's load counter is the main signal: a test notes it, acts, and waits for it to grow before
 * reading cells or the store. Most steps go through the toolbar, a row's edit button or a double
 * tap, while rows needed beforehand are put straight into the store. Rows appear in name order,
 * which the row numbers in the tests rely on.
 */
#include "catalogue_fixture.h"

#include "screens/category_management_editor.h"
#include "screens/category_management_screen.h"
#include "widgets/confirm_dialog.h"
#include "widgets/state_stack.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

// Reaches the internals of the screen and of its editor. The editor's fields are static functions
// taking the dialog, since a new dialog may open each time while this object stays bound to one
// screen.
class CategoryManagementScreenTestAccess
{
public:
    explicit CategoryManagementScreenTestAccess(CategoryManagementScreen* screen) : s(screen) {}

    ListPage* list() const { return s->_list; }
    int loads() const { return s->_loads; }
    QToolButton* editButton() const { return s->_buttons.edit; }
    QToolButton* deleteButton() const { return s->_buttons.remove; }
    QToolButton* addButton() const { return s->_buttons.add; }
    QString cellText(int row, int column) const
    {
        return s->_list->model()->index(row, column).data().toString();
    }
    // With `twice` the double click is given to the viewport directly, without passing through the
    // window as doubleTapRow does. Column 1 is the name; column 3 holds the row's edit button.
    void tapRow(int row, int column = 1, bool twice = false) const
    {
        QTableView* view = s->_list->view();
        const QRect cell = view->visualRect(s->_list->model()->index(row, column));
        if (twice)
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        else
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // A double tap as the window system delivers it: press, release, press, release, the second
    // press also as a double click.
    void doubleTapRow(int row, int column = 1) const
    {
        QTableView* view = s->_list->view();
        const QRect cell = view->visualRect(s->_list->model()->index(row, column));
        QWidget* top = view->window();
        // The cell's centre is in viewport coordinates and the events enter at the window, so it
        // has to be mapped.
        QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {},
                           view->viewport()->mapTo(top, cell.center()));
    }
    static QLineEdit* name(CategoryEditorDialog* editor) { return editor->_name; }
    static QLineEdit* tax(CategoryEditorDialog* editor) { return editor->_tax; }

    CategoryManagementScreen* s;
};

namespace {

class CategoryTest : public CatalogueTest
{
protected:
    CategoryManagementScreenTestAccess open()
    {
        auto* screen = new CategoryManagementScreen(shop);
        show(screen);
        CategoryManagementScreenTestAccess access(screen);
        // The counter starts to grow with the first load, so any value above zero means the list
        // has been filled once.
        waitFor([&] { return access.loads() > 0; });
        return access;
    }
    // Opens the editor through the toolbar (or the given row's edit button), types, saves.
    void save(const CategoryManagementScreenTestAccess& screen, const QString& name, const QString& tax,
              std::optional<int> row = std::nullopt)
    {
        // Noted before the first click, so that a reload which ends quickly is still seen as
        // growth.
        const int before = screen.loads();
        if (row)
            screen.tapRow(*row, 3);
        else
            QTest::mouseClick(screen.addButton(), Qt::LeftButton);
        auto* editor = waitForDialog<CategoryEditorDialog>();
        // Leaves only this helper; a loop calling it goes on to its next case.
        ASSERT_NE(editor, nullptr);
        CategoryManagementScreenTestAccess::name(editor)->setText(name);
        CategoryManagementScreenTestAccess::tax(editor)->setText(tax);
        // Return in the tax field saves just as the Save button does.
        QTest::keyClick(CategoryManagementScreenTestAccess::tax(editor), Qt::Key_Return);
        // Needs a save that goes through: a refused one brings no reload and fails here after the
        // wait. The blank name test therefore clicks through the editor itself.
        waitFor([&] { return screen.loads() > before; });
    }
    // Reads the store, not the list, so it also shows what the screen has not loaded yet.
    static QList<QVariantMap> categories() { return await(store().getCategories(shop)); }
};

TEST_F(CategoryTest, TaxIsStoredAsTypedOrZeroWhenNoNumber)
{
    auto screen = open();
    EXPECT_EQ(screen.list()->stateStack()->state(), StateStack::State::Empty);
    struct Case
    {
        const char* name;
        const char* tax;
        double stored;
    };
    // "abc" and the empty text become 0, while -5 and 150 are kept as they are, with no limit to
    // 0..100. The second "Drinks" has another tax, 7.5, so that the two rows can be told apart.
    const Case cases[] = {{"Drinks", "7", 7}, {"Bakery", "abc", 0}, {"Dairy", "", 0},
                          {"Deli", "-5", -5}, {"Fees", "150", 150}, {"Drinks", "7.5", 7.5}};
    for (const Case& c : cases)
        save(screen, c.name, c.tax);
    const QList<QVariantMap> rows = categories();
    ASSERT_EQ(rows.size(), 6); // a second "Drinks" is a category of its own
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.tax);
        // Name and tax must match in the same row; by name alone, either "Drinks" row would
        // satisfy both cases. Comparing the doubles exactly works because whole numbers and 7.5
        // have exact binary forms.
        const bool found = std::any_of(rows.begin(), rows.end(), [&](const QVariantMap& row) {
            return row.value("name").toString() == c.name && row.value("tax_percent").toDouble() == c.stored;
        });
        EXPECT_TRUE(found);
    }
    // Bakery was saved second but comes first by name. Its "abc" was stored as 0, which the cell
    // shows with one decimal.
    EXPECT_EQ(screen.cellText(0, 1), "Bakery");
    EXPECT_EQ(screen.cellText(0, 2), "Tax (%): 0.0%");
}

TEST_F(CategoryTest, ABlankNameWritesNothingAndAnEditKeepsTheRow)
{
    givenCategory({.name = "Drinks", .taxPercent = 7});
    auto screen = open();
    EXPECT_EQ(screen.cellText(0, 2), "Tax (%): 7.0%");
    QTest::mouseClick(screen.addButton(), Qt::LeftButton);
    auto* editor = waitForDialog<CategoryEditorDialog>();
    CategoryManagementScreenTestAccess::name(editor)->setText("   ");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // Lets whatever the click queued run, so that a wrongly started save or close has a chance to
    // show.
    QCoreApplication::processEvents();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(categories().size(), 1);
    QTest::mouseClick(editor->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    waitFor([&] { return !editor->isVisible(); });

    // The row's own edit button opens it with its values; the selection stays as it was.
    screen.tapRow(0, 3);
    editor = waitForDialog<CategoryEditorDialog>();
    EXPECT_EQ(CategoryManagementScreenTestAccess::name(editor)->text(), "Drinks");
    // The stored 7 is put into the field with one decimal, like in the list.
    EXPECT_EQ(CategoryManagementScreenTestAccess::tax(editor)->text(), "7.0");
    EXPECT_FALSE(screen.list()->selectedRow());
    const int before = screen.loads();
    CategoryManagementScreenTestAccess::tax(editor)->setText("5");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    waitFor([&] { return screen.loads() > before; });
    // Still one row: the save changed the category instead of adding a second one.
    EXPECT_EQ(categories().size(), 1);
    EXPECT_EQ(screen.cellText(0, 2), "Tax (%): 5.0%");
}

TEST_F(CategoryTest, SelectionGatesEditAndDeleteAndADoubleTapOpensWithoutSelecting)
{
    givenCategory({.name = "Drinks"});
    auto screen = open();
    EXPECT_FALSE(screen.editButton()->isEnabled());
    EXPECT_FALSE(screen.deleteButton()->isEnabled());
    screen.tapRow(0);
    EXPECT_TRUE(screen.editButton()->isEnabled());
    EXPECT_TRUE(screen.deleteButton()->isEnabled());
    // Tapping the selected row again clears the selection, and the buttons go with it.
    screen.tapRow(0);
    EXPECT_FALSE(screen.list()->selectedRow());
    EXPECT_FALSE(screen.editButton()->isEnabled());
    screen.tapRow(0, 1, true);
    auto* editor = waitForDialog<CategoryEditorDialog>();
    EXPECT_EQ(editor->findChild<QLabel*>("dialogTitle")->text(), "Edit Category");
    QTest::mouseClick(editor->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    waitFor([&] { return !editor->isVisible(); });

    // A real double tap begins with a tap; it still leaves the selection as it was, on an
    // unselected row and on the selected one.
    givenCategory({.name = "Food"});
    // The new category went straight into the store, so the list needs a reload to show it. Drinks
    // is then row 0 and Food row 1.
    QTest::mouseClick(screen.s->findChild<QToolButton*>("refreshButton"), Qt::LeftButton);
    waitFor([&] { return screen.list()->rows().size() == 2; });
    // The first tap of the pair would by itself select this row, so an empty selection afterwards
    // shows that its effect was taken back.
    screen.doubleTapRow(0);
    editor = waitForDialog<CategoryEditorDialog>();
    EXPECT_EQ(CategoryManagementScreenTestAccess::name(editor)->text(), "Drinks");
    EXPECT_FALSE(screen.list()->selectedRow());
    EXPECT_FALSE(screen.editButton()->isEnabled());
    QTest::mouseClick(editor->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    waitFor([&] { return !editor->isVisible(); });
    screen.tapRow(1);
    // value_or() turns a missing selection into an empty map, whose name is "", so the comparison
    // fails instead of reading an empty optional.
    ASSERT_EQ(screen.list()->selectedRow().value_or(QVariantMap()).value("name").toString(), "Food");
    // Here the first tap would clear the selection, the opposite of the unselected case, and Food
    // must still be selected at the end.
    screen.doubleTapRow(1);
    editor = waitForDialog<CategoryEditorDialog>();
    EXPECT_EQ(CategoryManagementScreenTestAccess::name(editor)->text(), "Food");
    EXPECT_EQ(screen.list()->selectedRow().value_or(QVariantMap()).value("name").toString(), "Food");
    EXPECT_TRUE(screen.editButton()->isEnabled());
}

// Once Save is writing, the category is being stored: Cancel, Escape and a click beside wait for
// it, and the list shows the category.
TEST_F(CategoryTest, CancelWhileTheEditorWritesWaitsForItAndTheListShowsTheCategory)
{
    auto screen = open();
    QTest::mouseClick(screen.addButton(), Qt::LeftButton);
    auto* editor = waitForDialog<CategoryEditorDialog>();
    ASSERT_NE(editor, nullptr);
    CategoryManagementScreenTestAccess::name(editor)->setText("Drinks");
    const int before = screen.loads();
    QTest::keyClick(CategoryManagementScreenTestAccess::tax(editor), Qt::Key_Return);
    // The three ways out follow the Return key with no wait for the save between them, so they
    // arrive while it is under way.
    QTest::mouseClick(editor->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    QTest::keyClick(CategoryManagementScreenTestAccess::tax(editor), Qt::Key_Escape);
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(3, 3));
    // The reload is the proof that the save was carried to its end; an abandoned one would leave
    // the counter where it was.
    waitFor([&] { return screen.loads() > before; });
    EXPECT_EQ(screen.cellText(0, 1), "Drinks");
    EXPECT_EQ(categories().size(), 1);
}

TEST_F(CategoryTest, DeletingACategoryDetachesItsProducts)
{
    const qint64 drinks = givenCategory({.name = "Drinks", .taxPercent = 5});
    // A second category that has to survive, so that deleting too much would show. It also pushes
    // Drinks to row 1.
    givenCategory({.name = "Bakery"});
    const qint64 tea = givenProduct({.name = "Tea", .price = 2.5, .stock = 3, .category = drinks});
    auto screen = open();
    screen.tapRow(1); // Drinks
    QTest::mouseClick(screen.deleteButton(), Qt::LeftButton);
    auto* confirm = waitForDialog<ConfirmDialog>();
    EXPECT_EQ(confirm->findChild<QLabel*>("confirmText")->text(),
              "Are you sure you want to delete this category? Products in it will become uncategorized.");
    const int before = screen.loads();
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    waitFor([&] { return screen.loads() > before; });
    EXPECT_EQ(categories().size(), 1);
    EXPECT_FALSE(screen.list()->selectedRow());
    const QVariantMap product = productRow(tea);
    // The link becomes NULL and does not keep the id of a category that is gone. The checks below
    // make sure the rest of the product is untouched.
    EXPECT_TRUE(product.value("category_id").isNull());
    EXPECT_EQ(product.value("name").toString(), "Tea");
    EXPECT_EQ(product.value("stock").toLongLong(), 3);
    EXPECT_DOUBLE_EQ(product.value("price").toDouble(), 2.5);
}

} // namespace
