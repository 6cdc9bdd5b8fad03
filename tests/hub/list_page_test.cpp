#include "widgets/list_page.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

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

struct ListPageTest : ::testing::Test
{
    ListPageTest()
    {
        page.setColumns({{.key = "name", .title = "Name"}, {.key = "barcode", .title = "Barcode"}});
        page.setSearchKeys({"name", "barcode", "id"});
        edit = page.addToolButton(
            "editButton", {}, "Edit", [this] { ++edits; }, true);
        page.resize(600, 400);
        page.show();
    }
    void tapRow(int row)
    {
        QTableView* view = page.view();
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
    page.setRows(products(5));
    EXPECT_FALSE(page.selectedRow());
    EXPECT_FALSE(edit->isEnabled());
}

TEST_F(ListPageTest, TheSelectionFollowsTheRowThroughASearch)
{
    page.setRows(products(30));
    tapRow(9); // "Product 10"
    page.setSearchText("product 1");
    ASSERT_TRUE(page.selectedRow());
    EXPECT_EQ(page.selectedRow()->value("id").toInt(), 10);
    // The row moved to another place in the list, the view shows it selected there.
    const QModelIndexList picked = page.view()->selectionModel()->selectedRows();
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(page.model()->rowAt(picked.first().row()).value("id").toInt(), 10);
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
    const QModelIndexList picked = page.view()->selectionModel()->selectedRows();
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.first().row(), 2);
    EXPECT_TRUE(edit->isEnabled());
}

TEST_F(ListPageTest, SearchLooksInEveryKeyIgnoringCase)
{
    page.setRows(products(100'000));
    EXPECT_EQ(page.shownCount(), 100'000);
    page.setSearchText("PRODUCT 99999");
    EXPECT_EQ(page.shownCount(), 1);
    page.setSearchText("600000"); // barcode of product 100000
    EXPECT_EQ(page.shownCount(), 1);
    EXPECT_EQ(page.model()->rowAt(0).value("id").toInt(), 100'000);
    page.setSearchText("nothing like it");
    EXPECT_EQ(page.shownCount(), 0);
    EXPECT_EQ(page.stateStack()->state(), StateStack::State::Empty);
}

TEST_F(ListPageTest, LoadingUntilRowsArrive)
{
    page.setLoading();
    EXPECT_EQ(page.stateStack()->state(), StateStack::State::Loading);
    page.setRows({});
    EXPECT_EQ(page.stateStack()->state(), StateStack::State::Empty);
    page.setRows(products(1));
    EXPECT_EQ(page.stateStack()->state(), StateStack::State::Content);
}

} // namespace
