/*
 * Stores sales in the test database, opens the sales list over them and reads the result back from
 * the widgets, found by object name. Sales have to be stored before openList(), which waits for
 * the first load; later ones stay out of the list until a refresh. The probe reads the screen's
 * load counter, which no widget shows. Searches and scrolling are checked straight after the call,
 * so the screen has to apply them at once, while loads are waited for.
 */
#include "sales_list_fixture.h"
#include "screens/sale_detail_screen.h"
#include "screens/sales_list_screen.h"
#include "services/app_translations.h"
#include "services/settings_service.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <cstdlib>

// Reads what the screen holds where no widget shows it plainly.
class SalesListProbe
{
public:
    explicit SalesListProbe(SalesListScreen* screen) : s(screen) {}
    // The tests take a rise of this counter as the sign that a load is in and shown: the first
    // load makes it 1, a refresh 2.
    int loads() const { return s->_loads; }
    SalesListScreen* s;
};

namespace {

class SalesListScreenTest : public SalesListTest
{
protected:
    void SetUp() override
    {
        SalesListTest::SetUp();
        // Set after the base set-up so that this value stands; the amounts expected below are
        // written with this sign.
        SettingsService::currencyNotifier().setValue(QStringLiteral("$"));
    }

    // Gives back a screen whose first load is done. It uses EXPECT because gtest's fatal ASSERT
    // macros need a function that returns void, so after a timeout the test goes on with an
    // unloaded screen.
    SalesListScreen* openList(int width = 1000, int height = 700)
    {
        auto* screen = new SalesListScreen(shop);
        show(screen, width, height);
        SalesListProbe probe(screen);
        EXPECT_TRUE(waitUntil([&] { return probe.loads() > 0; }));
        return screen;
    }

    // Finds the row widgets that exist at the moment, which in a long list are fewer than its
    // sales; countText() tells the number of sales. A narrow window builds its rows under another
    // name, "saleBlock".
    static QList<QWidget*> rows(SalesListScreen* screen, const char* name = "saleRow")
    {
        return screen->findChildren<QWidget*>(QLatin1String(name));
    }

    static QString countText(SalesListScreen* screen) { return textOf(screen, "salesCount"); }

    static void search(SalesListScreen* screen, const QString& text)
    {
        screen->findChild<QLineEdit*>(QStringLiteral("salesSearch"))->setText(text);
    }
};

TEST_F(SalesListScreenTest, WideRowsShowEveryColumnNewestFirst)
{
    // 2 x 8 = 16 is paid as 10.40 in cash and 5.60 by card. The payment cell rounds these to $10
    // and $6, while the total keeps two decimals.
    const qint64 paid = givenSale({.lines = {tea(2, 8)},
                                   .date = "2025-03-05T09:07:00.000",
                                   .cash = 10.4,
                                   .card = 5.6,
                                   .customer = "ABC Traders"});
    // Here 5.00 splits into 4.60 cash and 0.40 due, which the cell rounds to $5 and $0. The due
    // part is still listed and the badge still says Due, so neither may depend on the rounded
    // figure. The date has a blank in place of the T and no milliseconds, and must be read all the
    // same.
    const qint64 credit = givenSale(
        {.lines = {tea()}, .date = "2025-03-06 18:30:00", .cash = 4.6, .due = 0.4, .username = "bob"});
    // Without a stored number the cell falls back on the id, padded with zeros to four digits: id
    // 2 reads SALE-0002.
    dropInvoiceNumber(credit);

    SalesListScreen* screen = openList();

    EXPECT_EQ(countText(screen), "2 sales");
    EXPECT_TRUE(screen->findChild<QWidget*>("columnHeads")->isVisible());
    QStringList heads;
    for (auto* head : screen->findChild<QWidget*>("columnHeads")->findChildren<ElidedLabel*>("columnHead"))
        heads << head->fullText();
    EXPECT_EQ(heads, QStringList({"Invoice", "Customer", "User", "Date", "Payment", "Total", "Status"}));

    const auto shown = rows(screen);
    ASSERT_EQ(shown.size(), 2);
    QWidget* first = shown[0]; // the credit sale is the newer one
    EXPECT_EQ(textOf(first, "invoiceCell"), QStringLiteral("SALE-%1").arg(credit, 4, 10, QChar('0')));
    EXPECT_EQ(textOf(first, "customerCell"), "Walking Customer");
    EXPECT_EQ(textOf(first, "userCell"), "bob");
    EXPECT_EQ(textOf(first, "dateCell"), "06/03/2025 18:30");
    EXPECT_EQ(textOf(first, "paymentCell"), "Cash $5 · Card $0 · Due $0");
    EXPECT_EQ(textOf(first, "totalCell"), "$5.00");
    EXPECT_EQ(textOf(first, "statusBadge"), "Due");

    QWidget* second = shown[1];
    EXPECT_EQ(textOf(second, "invoiceCell"), saleRow(paid).value("invoice_number").toString());
    EXPECT_EQ(textOf(second, "customerCell"), "ABC Traders");
    EXPECT_EQ(textOf(second, "userCell"), "alice");
    EXPECT_EQ(textOf(second, "dateCell"), "05/03/2025 09:07");
    EXPECT_EQ(textOf(second, "paymentCell"), "Cash $10 · Card $6");
    EXPECT_EQ(textOf(second, "totalCell"), "$16.00");
    EXPECT_EQ(textOf(second, "statusBadge"), "Paid");
}

TEST_F(SalesListScreenTest, UnreadableDateShowsNow)
{
    givenSale({.lines = {tea()}, .date = "yesterday-ish"});
    // The minute can turn while the screen opens, so the time is taken before and after, and
    // either text is accepted.
    const QString before = QDateTime::currentDateTime().toString("dd/MM/yyyy HH:mm");
    SalesListScreen* screen = openList();
    const QString after = QDateTime::currentDateTime().toString("dd/MM/yyyy HH:mm");
    ASSERT_EQ(rows(screen).size(), 1);
    const QString shown = textOf(rows(screen)[0], "dateCell");
    EXPECT_TRUE(shown == before || shown == after) << shown.toStdString();
}

TEST_F(SalesListScreenTest, NoSalesShowsTheEmptyText)
{
    SalesListScreen* screen = openList();
    EXPECT_EQ(countText(screen), "0 sales");
    EXPECT_TRUE(screen->findChild<QLabel*>("emptyText")->isVisible());
    EXPECT_EQ(textOf(screen, "emptyText"), "No sales yet");
}

TEST_F(SalesListScreenTest, LanguageSwitchRetranslatesTheSearchFieldMarks)
{
    SalesListScreen* screen = openList();
    auto* field = screen->findChild<QLineEdit*>(QStringLiteral("salesSearch"));
    // No sale exists, so the empty text is in view, and the query gives the field its clear mark.
    // The helper has to be called before the string of the same name is declared below, which
    // hides it from there on.
    search(screen, QStringLiteral("tea"));
    SettingsService::languageNotifier().setValue(QStringLiteral("bn"));
    root()->rebuildAll();
    QStringList names;
    for (const QAction* action : field->actions())
        names << action->text() << action->toolTip();
    const QString search = AppTranslations::translate("search", "bn");
    const QString clear = AppTranslations::translate("clear", "bn");
    // Each action adds its text and then its tool tip, the search mark before the clear mark, so a
    // text left in the old language shows up at its own place.
    EXPECT_EQ(names, (QStringList{search, search, clear, clear}));
    EXPECT_EQ(textOf(screen, "emptyText"), AppTranslations::translate("no_sales_yet", "bn"));
    // The notifier is static and keeps its value after this test, while the other tests expect
    // English texts.
    SettingsService::languageNotifier().setValue(QStringLiteral("en"));
}

TEST_F(SalesListScreenTest, SearchMatchesInvoiceKeyCustomerAndUserIgnoringCase)
{
    // Fourteen sales without invoice numbers; the last two get ids 41 and 12345.
    for (int i = 1; i <= 14; ++i) {
        // The dates run from 1 to 14 January along with the ids, which fixes the newest-first
        // order: sale 13 comes before sale 4.
        Sale sale{.lines = {tea()}, .date = QString("2025-01-%1T10:00:00").arg(i, 2, 10, QChar('0'))};
        if (i == 3)
            sale.customer = "ABC Traders";
        if (i == 5)
            sale.username = "Abc";
        const qint64 id = givenSale(sale);
        dropInvoiceNumber(id);
    }
    // This relies on the ids starting at 1. Afterwards they are 1 to 12, 41 and 12345, so the
    // digit 4 is a whole id, the start of one and the inside of another.
    execute("UPDATE pos_sales SET id = 41 WHERE id = 13");
    execute("UPDATE pos_sales SET id = 12345 WHERE id = 14");
    SalesListScreen* screen = openList(1000, 1000);
    auto* clear = screen->findChild<QAction*>("clearSearch");

    struct Case
    {
        const char* query;
        const char* count;
        bool clearShown;
    };
    // "#4" matches from the start of the id, so 4 and 41; a bare "4" matches anywhere in it and
    // finds 12345 too. "sale-" finds nothing, because the number made up from the id for display
    // isn't searched. "abc" finds one sale by customer and one by user. Blanks around a query are
    // dropped, so three blanks match all 14, yet the clear mark shows because the field isn't
    // empty.
    const Case cases[] = {
        {"", "14 sales", false},     {"#4", "2 sales", true},    {"#12345", "1 sales", true},
        {"4", "3 sales", true},      {"sale-", "0 sales", true}, {"abc", "2 sales", true},
        {"  ABC ", "2 sales", true}, {"   ", "14 sales", true},  {"nobody", "0 sales", true},
    };
    for (const Case& c : cases) {
        search(screen, c.query);
        EXPECT_EQ(countText(screen), c.count) << c.query;
        EXPECT_EQ(clear->isVisible(), c.clearShown) << c.query;
    }

    search(screen, "#4");
    QStringList invoices;
    for (auto* row : rows(screen))
        invoices << textOf(row, "invoiceCell");
    EXPECT_EQ(invoices, QStringList({"SALE-0041", "SALE-0004"}));
    search(screen, "#12345");
    // Four digits are the least width, so a longer id is shown whole. QList::value(0) gives a null
    // pointer instead of reading past the end when no row was found.
    EXPECT_EQ(textOf(rows(screen).value(0), "invoiceCell"), "SALE-12345");

    search(screen, "sale-");
    EXPECT_TRUE(screen->findChild<QLabel*>("emptyText")->isVisible());
    EXPECT_TRUE(screen->findChild<QWidget*>("columnHeads")->isVisible());

    clear->trigger();
    EXPECT_EQ(screen->findChild<QLineEdit*>("salesSearch")->text(), "");
    EXPECT_EQ(countText(screen), "14 sales");
    EXPECT_FALSE(clear->isVisible());
}

TEST_F(SalesListScreenTest, LayoutFollowsTheWidth)
{
    givenSale({.lines = {tea()}, .cash = 4, .due = 1});
    struct Case
    {
        int width;
        bool heads;
        const char* row;
    };
    // The widths lie on either side of the limit: 699 gives blocks without heads, 700 gives rows
    // with them. The real width is asserted first, since a window that came out wider would test
    // the other layout.
    for (const Case c : {Case{699, false, "saleBlock"}, Case{700, true, "saleRow"}}) {
        SalesListScreen* screen = openList(c.width);
        ASSERT_EQ(screen->width(), c.width);
        EXPECT_EQ(screen->findChild<QWidget*>("columnHeads")->isVisible(), c.heads) << c.width;
        ASSERT_EQ(rows(screen, c.row).size(), 1) << c.width;
    }
    // The narrow block: invoice, total and badge, then customer and date with the due note.
    SalesListScreen* screen = openList(699);
    QWidget* block = rows(screen, "saleBlock")[0];
    EXPECT_EQ(textOf(block, "totalCell"), "$5.00");
    EXPECT_EQ(textOf(block, "statusBadge"), "Due");
    EXPECT_TRUE(textOf(block, "subline").startsWith("Walking Customer · "));
    EXPECT_EQ(textOf(block, "dueNote"), "Due $1");
}

TEST_F(SalesListScreenTest, RowsAreBuiltAsTheyScrollIntoView)
{
    givenSale({.lines = {tea()}});
    // Many more sales than fit, copied from the first.
    execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 299) "
        "INSERT INTO pos_sales (shop_id, username, customer_name, sale_date, invoice_number, subtotal, "
        "tax, discount, total, cash_amount, card_amount, due_amount) "
        "SELECT shop_id, username, customer_name, sale_date, 'INV-' || n.i, subtotal, tax, discount, total, "
        "cash_amount, card_amount, due_amount FROM pos_sales, n WHERE pos_sales.id = 1");
    // The recursion counts from 1 to 299 and joins each number to sale 1, which with the original
    // makes 300 sales.
    SalesListScreen* screen = openList(1000, 600);
    EXPECT_EQ(countText(screen), "300 sales");
    EXPECT_LT(rows(screen).size(), 20);

    auto* list = screen->findChild<QAbstractScrollArea*>("salesRows");
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    EXPECT_LT(rows(screen).size(), 20);
    const auto built = rows(screen);
    ASSERT_FALSE(built.isEmpty());
    // QRect::bottom() is top + height - 1, so a row flush with the end of a 500 pixel viewport has
    // its bottom at 499. A row that reaches this far shows that the view is filled to its end
    // after the jump.
    bool lastBuilt = false;
    for (auto* row : built)
        lastBuilt = lastBuilt || row->geometry().bottom() >= list->viewport()->height() - 1;
    EXPECT_TRUE(lastBuilt);

    // The heads stay in line with the rows beside the scroll bar.
    auto* statusHead =
        screen->findChild<QWidget*>("columnHeads")->findChildren<ElidedLabel*>("columnHead").last();
    auto* badge = built.last()->findChild<QLabel*>("statusBadge");
    // Both centres are mapped to the screen because the two widgets have different parents.
    // Waiting leaves time for the layout to settle, and one pixel is allowed for rounding.
    ASSERT_TRUE(waitUntil([&] {
        return std::abs(statusHead->mapTo(screen, statusHead->rect().center()).x() -
                        badge->mapTo(screen, badge->rect().center()).x()) <= 1;
    }));
}

TEST_F(SalesListScreenTest, TapOpensTheSaleAndRefreshShowsNewSales)
{
    const qint64 id = givenSale({.lines = {tea()}, .customer = "ABC Traders"});
    SalesListScreen* screen = openList();
    givenSale({.lines = {tea()}});
    EXPECT_EQ(countText(screen), "1 sales"); // no reload without a refresh

    SalesListProbe probe(screen);
    screen->findChild<QToolButton*>("refreshButton")->click();
    ASSERT_TRUE(waitUntil([&] { return probe.loads() == 2; }));
    EXPECT_EQ(countText(screen), "2 sales");
    EXPECT_EQ(screen->findChild<QToolButton*>("refreshButton")->toolTip(), "Refresh");

    // Narrows the two sales to the first one, so that row 0 is the sale whose id is checked in the
    // detail.
    search(screen, "abc");
    QWidget* row = rows(screen).value(0);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    auto* detail = qobject_cast<SaleDetailScreen*>(root()->currentPage());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->saleRow.value("id").toLongLong(), id);
    EXPECT_EQ(detail->saleRow.value("customer_name").toString(), "ABC Traders");
    EXPECT_EQ(root()->depth(), 2);

    root()->pop(); // lets the pusher resume before the navigator goes
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(root()->currentPage(), screen);
}

} // namespace
