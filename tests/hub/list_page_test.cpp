/*
 * Checks how a list page shows, searches and selects rows, whether they come as maps through
 * setRows() or from a RowSource through setSource(). The fixture shows a page with two columns and
 * a button tied to the selection, and tapRow() clicks real cells in its view. After each step the
 * tests compare what the page says is selected, what the view marks and whether the button is
 * enabled, as these have to change together.
 */
#include "widgets/list_page.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Ids start at 1 and view rows at 0, so without a search row 1 holds id 2. Barcodes are 500000
// plus the id: product 100000 has 600000.
QList<QVariantMap> products(int count)
{
    QList<QVariantMap> rows;
    rows.reserve(count);
    for (int i = 1; i <= count; ++i)
        rows.append({{"id", i},
                     {"name", QStringLiteral("Product %1").arg(i)},
                     {"barcode", QString::number(500000 + i)}});
    return rows;
}

// Rows kept as plain fields, counting the maps the page asks for.
class FieldRows : public RowSource
{
public:
    struct Row
    {
        int id;
        QString name;
    };
    explicit FieldRows(QList<Row> rows) : _rows(std::move(rows)) {}
    int size() const override { return int(_rows.size()); }
    QVariant value(int row, const QString& key) const override
    {
        // A key the row does not have, such as "barcode", gives an invalid QVariant, and the page
        // has to cope with that column being empty.
        return key == "id" ? QVariant(_rows[row].id) : key == "name" ? QVariant(_rows[row].name) : QVariant();
    }
    QVariantMap row(int row) const override
    {
        ++maps;
        return {{"id", _rows[row].id}, {"name", _rows[row].name}};
    }
    // Mutable because row() is const and still has to count its calls.
    mutable int maps = 0;

private:
    QList<Row> _rows;
};

struct ListPageTest : ::testing::Test
{
    ListPageTest()
    {
        page.setColumns({{.key = "name", .title = "Name"}, {.key = "barcode", .title = "Barcode"}});
        page.setSearchKeys({"name", "barcode", "id"});
        edit = page.addToolButton(
            "editButton", {}, "Edit", [this] { ++edits; }, true);
        // The page needs a size and has to be shown, or the view has no laid-out cells to click.
        page.resize(600, 400);
        page.show();
    }
    void tapRow(int row)
    {
        QTableView* view = page.view();
        // visualRect() answers in viewport coordinates, which is why the click goes to the
        // viewport and not to the view. Nothing scrolls here, so the row must already be in sight.
        const QRect cell = view->visualRect(page.model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }
    ListPage page;
    QToolButton* edit;
    int edits = 0;
};

TEST_F(ListPageTest, ATapSelectsASecondTapClearsAndEveryReloadClears)
{
    page.setRows(products(5));
    EXPECT_FALSE(edit->isEnabled());
    tapRow(1);
    ASSERT_TRUE(page.selectedRow());
    EXPECT_EQ(page.selectedRow()->value("id").toInt(), 2);
    EXPECT_TRUE(edit->isEnabled());
    tapRow(1);
    EXPECT_FALSE(page.selectedRow());
    EXPECT_FALSE(edit->isEnabled());
    tapRow(3);
    // The same rows again, yet the selection goes: a reload does not look for the old id.
    page.setRows(products(5));
    EXPECT_FALSE(page.selectedRow());
    EXPECT_FALSE(edit->isEnabled());
}

TEST_F(ListPageTest, ADoubleTapThatOpensItsRowLeavesTheSelectionAndOneThatOpensNothingIsATap)
{
    page.setRows(products(5));
    // As the window system delivers it: press, release, then the second press as a double click.
    const auto doubleTap = [this](int row) {
        QTableView* view = page.view();
        const QRect cell = view->visualRect(page.model()->index(row, 0));
        // Sent to the window, not to a widget, so Qt itself picks the receiver of each press. The
        // point therefore has to be mapped from the viewport to the page.
        QTest::mouseDClick(page.windowHandle(), Qt::LeftButton, {},
                           view->viewport()->mapTo(&page, cell.center()));
    };
    // Nothing listens to rowActivated yet, so the pair counts as one tap. Counted as two, it would
    // select the row and clear it again.
    doubleTap(1);
    ASSERT_TRUE(page.selectedRow());
    EXPECT_EQ(page.selectedRow()->value("id").toInt(), 2);

    QList<int> opened;
    // From here on a double tap opens its row, and the selection has to stay where it was.
    QObject::connect(&page, &ListPage::rowActivated,
                     [&opened](const QVariantMap& row) { opened << row.value("id").toInt(); });
    // On another row and on the selected one.
    for (int row : {3, 1}) {
        doubleTap(row);
        ASSERT_TRUE(page.selectedRow());
        EXPECT_EQ(page.selectedRow()->value("id").toInt(), 2);
        EXPECT_TRUE(edit->isEnabled());
    }
    // Rows 3 and 1 hold ids 4 and 2.
    EXPECT_EQ(opened, (QList<int>{4, 2}));
}

TEST_F(ListPageTest, TheSelectionFollowsTheRowThroughASearch)
{
    page.setRows(products(30));
    tapRow(9); // "Product 10"
    // Matches Product 1 and Products 10 to 19, so Product 10 moves from row 9 to row 1.
    page.setSearchText("product 1");
    ASSERT_TRUE(page.selectedRow());
    EXPECT_EQ(page.selectedRow()->value("id").toInt(), 10);
    // The row moved to another place in the list, the view shows it selected there.
    const QModelIndexList picked = page.view()->selectionModel()->selectedRows();
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(page.model()->rowAt(picked.first().row()).value("id").toInt(), 10);
    // Product 10 does not match, so its selection is dropped for good: emptying the search does
    // not bring it back.
    page.setSearchText("product 2");
    EXPECT_FALSE(page.selectedRow());
    EXPECT_FALSE(edit->isEnabled());
    page.setSearchText("");
    EXPECT_FALSE(page.selectedRow());
}

TEST_F(ListPageTest, NewColumnsKeepTheSelectionShown)
{
    page.setRows(products(5));
    tapRow(2);
    // As after a change of language: the same columns with new heads.
    page.setColumns({{.key = "name", .title = "Nom"}, {.key = "barcode", .title = "Code"}});
    ASSERT_TRUE(page.selectedRow());
    EXPECT_EQ(page.selectedRow()->value("id").toInt(), 3);
    // The page's own record and the view's marking are checked apart, since new columns could lose
    // one and keep the other.
    const QModelIndexList picked = page.view()->selectionModel()->selectedRows();
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.first().row(), 2);
    EXPECT_TRUE(edit->isEnabled());
}

TEST_F(ListPageTest, SearchLooksInEveryKeyIgnoringCase)
{
    page.setRows(products(100'000));
    EXPECT_EQ(page.shownCount(), 100'000);
    // One hit in 100,000 rows: the name of product 99999, found in spite of the capitals.
    page.setSearchText("PRODUCT 99999");
    EXPECT_EQ(page.shownCount(), 1);
    page.setSearchText("600000"); // barcode of product 100000
    EXPECT_EQ(page.shownCount(), 1);
    EXPECT_EQ(page.model()->rowAt(0).value("id").toInt(), 100'000);
    page.setSearchText("nothing like it");
    EXPECT_EQ(page.shownCount(), 0);
    EXPECT_EQ(page.stateStack()->state(), StateStack::State::Empty);
}

TEST_F(ListPageTest, RowsFromASourceAreSearchedAndPickedWithoutAMapPerRow)
{
    auto source = std::make_shared<FieldRows>(QList<FieldRows::Row>{
        {1, "\u00C4pfel"}, {2, "Cr\u00E8me br\u00FBl\u00E9e"}, {3, "ab"}, {4, "cd"}, {12, "Tea"}});
    page.setSource(source);
    EXPECT_EQ(page.shownCount(), 5);
    EXPECT_TRUE(page.rows().isEmpty());
    // The ids are listed in source order. "1" finds ids 1 and 12 because the id is a search key,
    // although no name contains it.
    const struct
    {
        const char* query;
        QList<int> ids;
    } cases[] = {
        {"\u00E4P", {1}},
        {"CR\u00C8ME", {2}},
        {"1", {1, 12}},
        {"d", {4}},
        // A match never runs from the end of one row into the next.
        {"\u001Fc", {}},
        {"\u001F", {1, 2, 3, 4, 12}},
    };
    for (const auto& c : cases) {
        page.setSearchText(QString::fromUtf8(c.query));
        QList<int> ids;
        for (int i = 0; i < page.shownCount(); ++i)
            ids << page.model()->valueAt(i, "id").toInt();
        EXPECT_EQ(ids, c.ids) << c.query;
    }
    page.setSearchText("");
    // Painting makes the view ask for its cells, so a map built for drawing would show up in the
    // count below.
    page.grab();
    tapRow(1);
    page.setSearchText("CR\u00C8");
    page.grab();
    EXPECT_EQ(page.model()->index(0, 0).data().toString(), "Cr\u00E8me br\u00FBl\u00E9e");
    // Searching, painting and tapping have all happened by now, and none of them may build a map.
    EXPECT_EQ(source->maps, 0);
    // Only the picked row becomes a map.
    ASSERT_TRUE(page.selectedRow());
    EXPECT_EQ(page.selectedRow()->value("id").toInt(), 2);
    // Two, because selectedRow() was called twice above and builds its map anew on each call.
    EXPECT_EQ(source->maps, 2);
    // "Crème brûlée" has no plain "a", so the selected row is filtered out and the selection goes
    // with it.
    page.setSearchText("a");
    EXPECT_FALSE(page.selectedRow());
}

TEST_F(ListPageTest, LoadingUntilRowsArrive)
{
    page.setLoading();
    EXPECT_EQ(page.stateStack()->state(), StateStack::State::Loading);
    // An empty answer has to end the loading state as well, or the page would wait for ever.
    page.setRows({});
    EXPECT_EQ(page.stateStack()->state(), StateStack::State::Empty);
    page.setRows(products(1));
    EXPECT_EQ(page.stateStack()->state(), StateStack::State::Content);
}

} // namespace
