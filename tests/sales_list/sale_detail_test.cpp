/*
 * Checks the page that shows one stored sale: its header, item lines, totals, layout and
 * reprinting. The tests store a sale, hand its row to the screen and wait until the print icon is
 * enabled before reading labels by object name. The row supplies the sale's own fields, while the
 * item lines come from the store. Some tests alter the stored data first, to reach states that a
 * normal sale would not have.
 */
#include "sales_list_fixture.h"
#include "screens/sale_detail_screen.h"
#include "services/settings_service.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// Sets "$" after the base setup, since the expected amounts are compared as text.
class SaleDetailTest : public SalesListTest
{
protected:
    void SetUp() override
    {
        SalesListTest::SetUp();
        SettingsService::currencyNotifier().setValue(QStringLiteral("$"));
    }

    // The print icon becoming enabled is taken as the sign that loading is over; labels read
    // before that could still be incomplete.
    SaleDetailScreen* openDetail(const QVariantMap& row, int width = 1000)
    {
        auto* screen = new SaleDetailScreen(row);
        show(screen, width);
        auto* printIcon = screen->findChild<QToolButton*>("printIcon");
        EXPECT_TRUE(waitUntil([&] { return printIcon->isEnabled(); }));
        return screen;
    }

    // Joins the four cells of each item row, giving for example "Tea | 3 | $2.50 | $7.50", so one
    // comparison covers a whole line.
    static QStringList itemTexts(SaleDetailScreen* screen)
    {
        QStringList texts;
        for (auto* row : screen->findChildren<QWidget*>("itemRow"))
            texts << QStringList{textOf(row, "productName"), textOf(row, "quantity"), textOf(row, "price"),
                                 textOf(row, "lineTotal")}
                         .join(" | ");
        return texts;
    }
};

// The stored day and minute as they are: Qt alone rounds a stamp of the last half millisecond up.
TEST(SaleDetailDateText, ReadsTheStoredMinuteAsItIs)
{
    // Rounded to milliseconds, 59.999700 seconds becomes 60.000 and would move the first stamp to
    // 00:00 of the next day. The second has a space in place of the T and four decimals, the third
    // no fraction at all.
    const auto at = [](const char* date) { return SaleDetailScreen::dateText({{"sale_date", date}}); };
    EXPECT_EQ(at("2024-11-02T23:59:59.999700"), "02/11/2024 23:59");
    EXPECT_EQ(at("2024-11-02 09:07:59.9996"), "02/11/2024 09:07");
    EXPECT_EQ(at("2025-03-05T09:07:00"), "05/03/2025 09:07");
}

TEST_F(SaleDetailTest, ShowsLinesTotalsAndPaidStatus)
{
    const qint64 id = givenSale(
        {.lines = {tea(3, 2.5)}, .date = "2025-03-05T09:07:00", .tax = 0.5, .discount = 1, .cash = 7});
    QVariantMap row = saleRow(id);
    row.remove("customer_name"); // a row from a report may carry none
    SaleDetailScreen* screen = openDetail(row);

    const QString invoice = saleRow(id).value("invoice_number").toString();
    EXPECT_EQ(textOf(screen, "title"), invoice);
    EXPECT_EQ(textOf(screen, "invoiceText"), invoice);
    EXPECT_EQ(textOf(screen, "statusBadge"), "Paid");
    EXPECT_EQ(textOf(screen, "customerText"), "Walking Customer");
    EXPECT_EQ(textOf(screen, "userText"), "alice");
    EXPECT_EQ(textOf(screen, "timeText"), "05/03/2025 09:07");
    EXPECT_EQ(textOf(screen, "itemCount"), "1");
    EXPECT_EQ(itemTexts(screen), QStringList{"Tea | 3 | $2.50 | $7.50"});

    EXPECT_EQ(textOf(screen, "subtotalAmount"), "$7.50");
    EXPECT_EQ(textOf(screen, "discountAmount"), "- $1.00");
    EXPECT_EQ(textOf(screen, "taxAmount"), "$0.50");
    EXPECT_EQ(textOf(screen, "totalAmount"), "$7.00");
    EXPECT_EQ(textOf(screen, "cashAmount"), "$7.00");
    EXPECT_EQ(textOf(screen, "cardAmount"), "$0.00");
    EXPECT_EQ(textOf(screen, "dueAmount"), "<none>");
}

TEST_F(SaleDetailTest, TheTitleBarsIconButtonsAreNamed)
{
    SaleDetailScreen* screen = openDetail(saleRow(givenSale({.lines = {tea(1, 2.5)}, .cash = 2.5})));
    EXPECT_EQ(screen->findChild<QToolButton*>("backButton")->accessibleName(), "Back");
    EXPECT_EQ(screen->findChild<QToolButton*>("printIcon")->accessibleName(), "Print");
}

// The sale of 5 is paid with 2 in cash and leaves 3 due. Invoice number and product name are
// changed in the store before the row is read and the screen opened, so that it sees the altered
// values.
TEST_F(SaleDetailTest, CreditSaleWithoutInvoiceNumberShowsDue)
{
    const qint64 id = givenSale({.lines = {tea()}, .cash = 2, .due = 3});
    dropInvoiceNumber(id);
    execute("UPDATE pos_sale_items SET product_name = 'Green tea leaves, loose, premium quality, large "
            "family pack of the season' WHERE sale_id = ?",
            {id});
    SaleDetailScreen* screen = openDetail(saleRow(id));

    // The fallback title pads the id with zeros to four digits: 7 gives SALE-0007, and a longer id
    // is kept whole.
    const QString title = QStringLiteral("SALE-%1").arg(id, 4, 10, QChar('0'));
    EXPECT_EQ(textOf(screen, "title"), title);
    EXPECT_EQ(textOf(screen, "statusBadge"), "Due");
    EXPECT_EQ(textOf(screen, "dueAmount"), "$3.00");
    EXPECT_TRUE(screen->findChild<QLabel*>("dueAmount")->styleSheet().contains(Theme::css(Theme::danger)));
    EXPECT_EQ(textOf(screen, "discountAmount"), "<none>");
    EXPECT_EQ(textOf(screen, "taxAmount"), "<none>");
    EXPECT_EQ(textOf(screen, "cardAmount"), "$0.00");
    // A long name is cut to two lines.
    auto* name = screen->findChild<QLabel*>("productName");
    // One line break at most means two lines at most.
    EXPECT_LE(name->text().count('\n'), 1);
}

// The lines are deleted but the sale stays. Loading must still come to an end with no rows, or the
// wait in openDetail would fail.
TEST_F(SaleDetailTest, SaleWithoutLinesShowsAnEmptyItemsCard)
{
    const qint64 id = givenSale({.lines = {tea()}});
    execute("DELETE FROM pos_sale_items WHERE sale_id = ?", {id});
    SaleDetailScreen* screen = openDetail(saleRow(id));
    EXPECT_EQ(textOf(screen, "itemCount"), "0");
    EXPECT_TRUE(itemTexts(screen).isEmpty());
}

// 859 and 860 lie on either side of the switch between the layouts. The summary card and print
// button are looked up in both, because they must survive either arrangement.
TEST_F(SaleDetailTest, ArrangementFollowsTheWidth)
{
    const qint64 id = givenSale({.lines = {tea()}});
    struct Case
    {
        int width;
        const char* content;
    };
    for (const Case c : {Case{859, "narrowContent"}, Case{860, "wideContent"}}) {
        SaleDetailScreen* screen = openDetail(saleRow(id), c.width);
        // The case proves nothing unless the screen really got the requested width.
        ASSERT_EQ(screen->width(), c.width);
        EXPECT_NE(screen->findChild<QWidget*>(c.content), nullptr) << c.width;
        EXPECT_NE(screen->findChild<QWidget*>("summaryCard"), nullptr) << c.width;
        EXPECT_NE(screen->findChild<QPushButton*>("printButton"), nullptr) << c.width;
    }
}

// The shop's printer is second in the list, so taking the first available one would print on
// "Office".
TEST_F(SaleDetailTest, ReprintGoesToTheShopsPrinter)
{
    const qint64 id = givenSale({.lines = {tea()}});
    await(store().updatePrinterName(shop, "Counter"));
    FakePrinter printer;
    printer.printers = {"Office", "Counter"};
    SaleDetailScreen* screen = openDetail(saleRow(id));

    screen->findChild<QPushButton*>("printButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !printer.printedOn.isEmpty(); }));
    EXPECT_EQ(printer.printedOn, QStringList{"Counter"});

    // The icon in the title bar prints too, and a second print must be possible after the first.
    screen->findChild<QToolButton*>("printIcon")->click();
    ASSERT_TRUE(waitUntil([&] { return printer.printedOn.size() == 2; }));
    EXPECT_EQ(screen->findChild<QToolButton*>("printIcon")->toolTip(), "Print");
}

// The printer's own message must reach the snack bar, and the button has to be usable again
// afterwards. Once the failure is cleared, a second press prints from the same screen without
// reopening it.
TEST_F(SaleDetailTest, FailedReprintShowsItsErrorAndCanBeRetried)
{
    const qint64 id = givenSale({.lines = {tea()}});
    await(store().updatePrinterName(shop, "Counter"));
    FakePrinter printer;
    printer.printers = {"Counter"};
    printer.failure = "Printer Counter is out of paper";
    SaleDetailScreen* screen = openDetail(saleRow(id));
    auto* button = screen->findChild<QPushButton*>("printButton");

    button->click();
    ASSERT_TRUE(waitUntil([&] { return !snackBarText(screen).isEmpty(); }));
    EXPECT_EQ(snackBarText(screen), "Printer Counter is out of paper");
    EXPECT_TRUE(button->isEnabled());

    printer.failure.reset();
    button->click();
    ASSERT_TRUE(waitUntil([&] { return printer.printedOn.size() == 1; }));
}

} // namespace
