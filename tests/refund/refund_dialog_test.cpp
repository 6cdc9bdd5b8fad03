/*
 * Drives the refund dialog through real clicks and key presses, then compares three things: what
 * its labels show, the rows written to pos_refunds, and the product's stock. A screen test first
 * gives products and sales to the store, then opens the dialog, because the dialog loads its sales
 * on opening. It picks a tab, opens an entry, sets the quantity and price, confirms, and reads the
 * notices once the list is back. The last test needs no window: it calls the by-product page's
 * grouping, allocation and averaging steps directly on plain maps, through the access class.
 */
#include "screen_fixture.h"
#include "screens/refund_dialog.h"
#include "screens/refund_dialog_by_product.h"
#include "services/app_translations.h"
#include "services/db_rule_exception.h"
#include "services/session_service.h"
#include "services/settings_service.h"

#include <QDate>
#include <QDateTime>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <QWindow>

// The refund pages' private steps, for the tests of their rules.
class RefundDialogTestAccess
{
public:
    // "invoice x quantity" for each sale line the by-product page takes `quantity` units from.
    static QStringList allocation(const QList<QVariantMap>& sales, const QString& product, qint64 quantity)
    {
        // Stays empty if no group has the product's name, so a wrong name shows as a missing
        // allocation and not as a crash.
        QStringList taken;
        for (const auto& group : RefundByProductPage::_buildGroups(sales, {}))
            if (group.productName == product)
                for (const auto& [line, units] : RefundByProductPage::_allocate(group, quantity))
                    taken << line.invoiceNumber + QStringLiteral(" x") + QString::number(units);
        return taken;
    }
    static double averagePaid(const QList<QVariantMap>& sales, const QString& product, qint64 quantity)
    {
        // The average depends on the quantity, because it covers just the units that would be
        // taken: one unit costs what the newest sale charged, while more units mix in older
        // prices.
        for (const auto& group : RefundByProductPage::_buildGroups(sales, {}))
            if (group.productName == product)
                return RefundByProductPage::_avgPaid(group, quantity);
        // No group matched. A price paid is not negative, so -1 can't be mistaken for an average.
        return -1;
    }
};

namespace {

// A shown window for the dialog over the shared store, signed in as an admin.
class RefundDialogTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, since the next line already uses its root window.
        ScreenTest::SetUp();
        root()->resize(900, 800);
    }

    void TearDown() override
    {
        // The dialog goes before the base fixture tears down what it was opened over. Tests that
        // deleted it themselves have left the QPointer null, and deleting null does nothing.
        delete dialog.data();
        ScreenTest::TearDown();
    }

    // `minutes` before now, but not before today's midnight: the dialog lists today's sales.
    static QString minutesAgo(int minutes)
    {
        // Near midnight several results can coincide: at 00:15, 10 minutes ago is 00:05, but 20
        // and 30 minutes ago both become 00:00 of today.
        QDateTime at = QDateTime::currentDateTime().addSecs(-60 * minutes);
        if (at.date() != QDate::currentDate())
            at = QDateTime(QDate::currentDate(), QTime(0, 0));
        return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    }

    static qint64 itemOf(qint64 saleId)
    {
        // Takes the first row, so it suits sales of a single line, as the sales here are. A sale
        // without lines gives 0, which the empty row converts to.
        return rows(QStringLiteral("SELECT id FROM pos_sale_items WHERE sale_id = ?"), {saleId})
            .value(0)
            .value(QStringLiteral("id"))
            .toLongLong();
    }

    // Opens the dialog over the window and waits until its first load is over.
    RefundDialog* open()
    {
        // Replaces the pointer without deleting an earlier dialog, so a test that opens several in
        // a row deletes each one before the next call.
        dialog = new RefundDialog(root(), shop, QStringLiteral("alice"));
        dialog->open();
        // An ASSERT macro returns without a value and so can't stand in a function that returns a
        // pointer. On a timeout the failure is recorded and the test goes on.
        EXPECT_TRUE(waitUntil([&] { return !child<QWidget>("loadingSpinner")->isVisible(); }, 5000));
        return dialog;
    }

    template <typename W>
    W* child(const char* name) const
    {
        // Finds hidden widgets too, and gives null if the name is unknown or the widget is not a
        // W. Whether it can be seen has to be checked separately.
        return dialog->findChild<W*>(QString::fromLatin1(name));
    }

    QList<QPushButton*> entries(const char* name) const
    {
        // Entries that are hidden, or that sit on a hidden page, are left out, so the size is the
        // number of entries a user could press.
        QList<QPushButton*> shown;
        for (auto* entry : dialog->findChildren<QPushButton*>(QString::fromLatin1(name)))
            if (entry->isVisible())
                shown.append(entry);
        return shown;
    }

    void click(QAbstractButton* button) const
    {
        // A failed ASSERT leaves this helper only; the calling test carries on with the failure
        // recorded.
        ASSERT_TRUE(button);
        // Qt gives a disabled button no click, so without this check the press would be lost and
        // the test would fail later for a less obvious reason.
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Presses the visible confirm button and waits until the list is back.
    void confirm(const char* name)
    {
        // The list comes back after a refused refund as well as after a booked one, so the wait
        // says nothing about success. Callers tell the two apart by the notices and the rows.
        click(child<QPushButton>(name));
        ASSERT_TRUE(waitUntil([&] { return child<QWidget>("refundSearch")->isVisible(); }, 5000));
    }

    QString notice(const char* name) const
    {
        // A hidden label counts as no notice even if it still holds text, so an empty result means
        // that the user sees nothing.
        auto* label = child<QLabel>(name);
        return label->isVisible() ? label->text() : QString();
    }

    QPointer<RefundDialog> dialog;
};

TEST_F(RefundDialogTest, ByInvoiceRefundsOneLineAndPutsStockBack)
{
    const qint64 tea = givenProduct({.name = QStringLiteral("Tea"), .stock = 10, .buyingPrice = 4.0});
    const qint64 sale = givenSale({.lines = {{.product = tea, .price = 5.0, .quantity = 3}}});
    open();
    click(child<QPushButton>("modeByInvoice"));
    ASSERT_EQ(entries("saleEntry").size(), 1);
    click(entries("saleEntry").first());
    // By invoice a line opens at quantity 0, hence a total of 0.00 and a confirm button that stays
    // disabled until a unit is chosen.
    EXPECT_EQ(child<QLabel>("refundSaleTotal")->text(), SettingsService::currency() + QStringLiteral("0.00"));
    EXPECT_FALSE(child<QPushButton>("refundSaleConfirm")->isEnabled());
    click(child<QPushButton>("itemPlus"));
    auto* price = child<QLineEdit>("itemPrice");
    EXPECT_EQ(price->text(), QStringLiteral("5.00"));
    // The blanks and the missing second decimal are deliberate: the field must read " 4.5 " as
    // 4.50 for the total to match.
    price->setText(QStringLiteral(" 4.5 "));
    EXPECT_EQ(child<QLabel>("refundSaleTotal")->text(), SettingsService::currency() + QStringLiteral("4.50"));

    confirm("refundSaleConfirm");
    const auto refunds = rows(QStringLiteral("SELECT sale_item_id, quantity, sell_price FROM pos_refunds"));
    ASSERT_EQ(refunds.size(), 1);
    // The refund has to point at the sale's line, not at the sale, and has to store the typed 4.50
    // instead of the 5.00 that was charged.
    EXPECT_EQ(refunds[0].value(QStringLiteral("sale_item_id")).toLongLong(), itemOf(sale));
    EXPECT_EQ(refunds[0].value(QStringLiteral("quantity")).toLongLong(), 1);
    EXPECT_DOUBLE_EQ(refunds[0].value(QStringLiteral("sell_price")).toDouble(), 4.5);
    // 10 in stock, less 3 sold, plus 1 given back.
    EXPECT_EQ(stockOf(tea), 8);
    EXPECT_TRUE(notice("refundSuccess")
                    .contains(tr_(QStringLiteral("refund_success")) + QStringLiteral(": ") +
                              SettingsService::currency() + QStringLiteral("4.50")));
    EXPECT_TRUE(notice("refundError").isEmpty());
}

TEST_F(RefundDialogTest, GatesShowOnlyTheirNotice)
{
    struct Case
    {
        const char* name;
        const char* role;
        bool closed;
        QString expected;
    };
    // The second case meets both conditions, no permission and a closed day, and expects just the
    // permission text. That fixes which gate is asked first.
    const QList<Case> cases{
        {"closed day", "admin", true, tr_(QStringLiteral("day_closed_warning"))},
        {"no permission on a closed day", "guest", true,
         tr_(QStringLiteral("perm_denied")) + QStringLiteral(" (") + tr_(QStringLiteral("perm_refund")) +
             QStringLiteral(")")},
    };
    const qint64 tea = givenProduct({.name = QStringLiteral("Tea"), .stock = 10, .buyingPrice = 4.0});
    // The sale gives the list something to show. Without it the check for no entries would pass
    // even if the gate let the user in. It is made before the day is closed.
    givenSale({.lines = {{.product = tea, .price = 5.0, .quantity = 1}}});
    await(store().closeDay(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), shop,
                           QStringLiteral("alice")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The role is set before the dialog opens, so that the gate is judged for this user.
        signInAs(QString::fromLatin1(c.role));
        open();
        EXPECT_TRUE(notice("refundGate").endsWith(c.expected));
        EXPECT_FALSE(child<QWidget>("refundSearch")->isVisible());
        EXPECT_TRUE(entries("saleEntry").isEmpty());
        // Makes room for the next case, as open() would otherwise lose hold of this dialog.
        delete dialog.data();
    }
}

TEST_F(RefundDialogTest, OverQuantityIsRefusedWithTheRuleText)
{
    const qint64 tea = givenProduct({.name = QStringLiteral("Tea"), .stock = 10, .buyingPrice = 4.0});
    const qint64 sale = givenSale({.lines = {{.product = tea, .price = 5.0, .quantity = 2}}});
    open();
    click(child<QPushButton>("modeByInvoice"));
    click(entries("saleEntry").first());
    // Two units are chosen while both can still be refunded, so the dialog accepts them. The
    // conflict arises only with the refund written next, which this open dialog has not loaded.
    click(child<QPushButton>("itemPlus"));
    click(child<QPushButton>("itemPlus"));
    // Another counter takes one unit back meanwhile.
    await(store().refundSaleItem(shop, QStringLiteral("bob"), itemOf(sale), 1, 5.0));

    confirm("refundSaleConfirm");
    // The number at the end is what can still be refunded: 2 sold less the 1 that bob took back.
    EXPECT_EQ(notice("refundError"),
              QStringLiteral("⚠  ") + tr_(QStringLiteral("refund_error_exceeds")) + QStringLiteral(" 1"));
    EXPECT_TRUE(notice("refundSuccess").isEmpty());
    // The one row is bob's. The refused refund must leave neither a row nor a stock change behind:
    // 10 - 2 + 1 = 9.
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM pos_refunds")).size(), 1);
    EXPECT_EQ(stockOf(tea), 9);
}

TEST_F(RefundDialogTest, ByProductTakesUnitsFromTheNewestSalesFirst)
{
    const qint64 tea = givenProduct(
        {.name = QStringLiteral("Tea"), .stock = 20, .barcode = QStringLiteral("TEA-1"), .buyingPrice = 4.0});
    // Each sale has its own price, so the amounts written later show which sale a unit was taken
    // from.
    const qint64 oldest =
        givenSale({.lines = {{.product = tea, .price = 8.5, .quantity = 3}}, .date = minutesAgo(30)});
    const qint64 middle =
        givenSale({.lines = {{.product = tea, .price = 9.0, .quantity = 1}}, .date = minutesAgo(20)});
    const qint64 newest =
        givenSale({.lines = {{.product = tea, .price = 10.0, .quantity = 2}}, .date = minutesAgo(10)});
    // The cake's name also contains "tea" and its sale is the newest of all. It makes the name
    // search ambiguous, and would be taken first if units were not kept apart by product.
    const qint64 cake = givenProduct({.name = QStringLiteral("Tea cake"), .stock = 5, .buyingPrice = 4.0});
    givenSale({.lines = {{.product = cake, .name = QStringLiteral("Tea cake"), .price = 3.0, .quantity = 1}},
               .date = minutesAgo(5)});
    open();

    // A name that matches two products opens neither; the exact barcode opens its product.
    auto* search = child<QLineEdit>("refundSearch");
    QTest::keyClicks(search, QStringLiteral("tea"));
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(entries("groupEntry").size(), 2);
    search->clear();
    QTest::keyClicks(search, QStringLiteral("TEA-1"));
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_TRUE(child<QWidget>("refundProductConfirm")->isVisible());

    auto* price = child<QLineEdit>("refundProductPrice");
    // A product opens at one unit, priced as in the newest sale. One is also the lowest quantity,
    // so minus is disabled.
    EXPECT_EQ(price->text(), QStringLiteral("10.00"));
    EXPECT_FALSE(child<QPushButton>("refundProductMinus")->isEnabled());
    // From 1 to 4 units: two at 10.00, one at 9.00 and one at 8.50 make 37.50, and 37.50 / 4 =
    // 9.375 is shown as 9.38.
    for (int i = 0; i < 3; ++i)
        click(child<QPushButton>("refundProductPlus"));
    EXPECT_EQ(price->text(), QStringLiteral("9.38"));
    EXPECT_TRUE(child<QLabel>("refundProductNote")
                    ->text()
                    .endsWith(SettingsService::currency() + QStringLiteral("10.00")));
    // Less than 4 x 9.38 = 37.52, because no unit gives back more than was paid for it: 2 x 9.38 =
    // 18.76 from the newest sale, then 9.00 and 8.50, together 36.26.
    EXPECT_EQ(child<QLabel>("refundProductTotal")->text(),
              SettingsService::currency() + QStringLiteral("36.26"));

    confirm("refundProductConfirm");
    const auto refunds =
        rows(QStringLiteral("SELECT sale_item_id, quantity, sell_price FROM pos_refunds ORDER BY id"));
    struct Expected
    {
        qint64 item;
        qint64 quantity;
        double amount;
    };
    // The column sell_price holds the amount for the whole row, not for one unit: the newest
    // sale's two units are stored as 18.76. The rows are written in the order in which the units
    // are taken.
    const QList<Expected> expected{
        {itemOf(newest), 2, 18.76}, {itemOf(middle), 1, 9.0}, {itemOf(oldest), 1, 8.5}};
    // Must stop the test on a mismatch, as the loop below indexes refunds by the size of the
    // expected list.
    ASSERT_EQ(refunds.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(refunds[i].value(QStringLiteral("sale_item_id")).toLongLong(), expected[i].item);
        EXPECT_EQ(refunds[i].value(QStringLiteral("quantity")).toLongLong(), expected[i].quantity);
        EXPECT_DOUBLE_EQ(refunds[i].value(QStringLiteral("sell_price")).toDouble(), expected[i].amount);
    }
    EXPECT_EQ(stockOf(tea), 20 - 6 + 4);
    EXPECT_TRUE(notice("refundSuccess")
                    .endsWith(QStringLiteral("Tea (x4) — ") + tr_(QStringLiteral("refund_success")) +
                              QStringLiteral(": ") + SettingsService::currency() + QStringLiteral("36.26")));
    EXPECT_TRUE(search->text().isEmpty());
}

// The characters of `text` that no font on this machine draws in `font`.
QString missingGlyphs(const QString& text, const QFont& font)
{
    // Glyph runs exist only for text that has been laid out, so a line has to be created between
    // beginLayout and endLayout.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QString missing;
    // Glyph index 0 is a font's sign for a missing character. Each one found adds a question mark,
    // so the result tells how many are missing but not which. Empty text gives an empty result.
    for (const QGlyphRun& run : layout.glyphRuns())
        for (const quint32 glyph : run.glyphIndexes())
            if (glyph == 0)
                missing += QStringLiteral("?");
    return missing;
}

TEST_F(RefundDialogTest, EveryTextOfBothTabsIsDrawnWithoutMissingGlyphs)
{
    const qint64 tea = givenProduct({.name = QStringLiteral("Tea"), .stock = 10, .buyingPrice = 4.0});
    givenSale({.lines = {{.product = tea, .price = 5.0, .quantity = 1}}});
    open();
    // Each tab is opened in turn, because the checks below skip hidden widgets and would otherwise
    // see just the tab that is showing.
    for (const char* tab : {"modeByProduct", "modeByInvoice"}) {
        SCOPED_TRACE(tab);
        click(child<QPushButton>(tab));
        // Reads texts only. A button that shows nothing but an icon has an empty text and passes
        // here.
        for (auto* button : dialog->findChildren<QAbstractButton*>()) {
            if (button->isVisible()) {
                EXPECT_TRUE(missingGlyphs(button->text(), button->font()).isEmpty())
                    << button->objectName().toStdString() << ": " << button->text().toStdString();
            }
        }
        for (auto* label : dialog->findChildren<QLabel*>()) {
            if (label->isVisible()) {
                EXPECT_TRUE(missingGlyphs(label->text(), label->font()).isEmpty())
                    << label->objectName().toStdString() << ": " << label->text().toStdString();
            }
        }
    }
    // The invoice tab's icon is drawn, like the product tab's.
    EXPECT_FALSE(child<QPushButton>("modeByInvoice")->icon().isNull());
}

// The two roads' controls, by invoice and by product, and what each opens with.
struct Road
{
    // Shown in a failure's trace, to tell which of the two roads the loop was on.
    const char* name;
    // Object names: the mode's segment, an entry, and the open view's plus, quantity, total and
    // confirm button.
    const char *mode, *entry, *plus, *quantity, *total, *confirm;
    // The quantity an opened sale or product starts at.
    int opened;
};
// The two differ in where they start: an invoice line at 0 units, a product at 1. Tests add
// road.opened to their counts for that reason. Nothing is refunded by opening an entry, so both
// roads can share one sale.
const QList<Road> roads{
    {"by invoice", "modeByInvoice", "saleEntry", "itemPlus", "itemQty", "refundSaleTotal",
     "refundSaleConfirm", 0},
    {"by product", "modeByProduct", "groupEntry", "refundProductPlus", "refundProductQty",
     "refundProductTotal", "refundProductConfirm", 1},
};

// An entry opens its sale or product under the pointer, its steppers where the entry was. A double
// tap on the entry opens it as a tap does; its second press raises no quantity. A double tap on a
// stepper is two presses.
TEST_F(RefundDialogTest, ADoubleTapOnAnEntryOpensItWithNothingPressedInside)
{
    const qint64 tea = givenProduct({.name = QStringLiteral("Tea"), .stock = 10, .buyingPrice = 4.0});
    givenSale({.lines = {{.product = tea, .price = 5.0, .quantity = 3}}});
    open();
    // Double taps go to the window at a fixed point and not to a widget, so the second press lands
    // on whatever is under the pointer by then.
    QWindow* window = root()->windowHandle();
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        click(child<QPushButton>(road.mode));
        ASSERT_EQ(entries(road.entry).size(), 1);
        // Where the plus button shows once the entry is open, within the entry.
        click(entries(road.entry).first());
        // A first visit only measures: the entry is opened, a point 8 pixels inside the plus
        // button is noted in window coordinates, and the list is shown again.
        const QPoint plus = child<QPushButton>(road.plus)->mapTo(root(), QPoint(8, 8));
        click(child<QToolButton>("refundBack"));
        QPushButton* entry = entries(road.entry).first();
        // If the plus button lay outside the entry, the double tap would miss the entry and the
        // test would prove nothing.
        ASSERT_TRUE(entry->rect().contains(entry->mapFrom(root(), plus)));

        QTest::mouseDClick(window, Qt::LeftButton, {}, plus);
        ASSERT_TRUE(child<QWidget>(road.plus)->isVisible());
        // A second press that reached the plus button would show one unit more than the starting
        // quantity.
        EXPECT_EQ(child<QLabel>(road.quantity)->text(), QString::number(road.opened));
        QTest::mouseDClick(window, Qt::LeftButton, {}, plus);
        // By invoice this goes from 0 to 2, by product from 1 to 3, which the sale's 3 units
        // allow.
        EXPECT_EQ(child<QLabel>(road.quantity)->text(), QString::number(road.opened + 2));
        click(child<QToolButton>("refundBack"));
    }
}

// Two units of a line paid 84.31 in all are offered at 42.16 each: refunding both gives back what
// was paid for them, and the dialog shows what the store writes.
TEST_F(RefundDialogTest, RefundingTheLastUnitsOfALineShowsWhatIsGivenBack)
{
    const qint64 a = givenProduct({.name = QStringLiteral("A"), .stock = 10});
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // The amounts of the store's worked example: A's line of 81.00 in a sale of 120.00, 21.00
        // off and 4.05 tax, paid 103.05.
        const qint64 sale = givenSale(
            {.lines =
                 {{.product = a, .name = QStringLiteral("A"), .price = 50, .quantity = 2, .lineTotal = 81}},
             .subtotal = 120,
             .tax = 4.05,
             .discount = 21,
             .total = 103.05});
        open();
        click(child<QPushButton>(road.mode));
        click(entries(road.entry).first()); // the newest sale, or the product
        // Two presses by invoice, one by product, both ending at 2 units.
        for (int units = road.opened; units < 2; ++units)
            click(child<QPushButton>(road.plus));
        // Twice the offered 42.16 would be 84.32, a cent more than was paid, so the total must not
        // be plain price times quantity.
        EXPECT_EQ(child<QLabel>(road.total)->text(), SettingsService::currency() + QStringLiteral("84.31"));
        confirm(road.confirm);
        // Summed for this sale alone, because the refunds of the earlier round are still in the
        // table.
        EXPECT_DOUBLE_EQ(
            scalar(QStringLiteral("SELECT SUM(sell_price) FROM pos_refunds WHERE sale_id = ?"), {sale})
                .toDouble(),
            84.31);
        EXPECT_TRUE(notice("refundSuccess").endsWith(SettingsService::currency() + QStringLiteral("84.31")))
            << notice("refundSuccess").toStdString();
        delete dialog.data();
    }
}

TEST(RefundAllocation, UnitsComeFromTheNewestSalesFirstAtTheirAveragePrice)
{
    // Builds a sale of one line with nothing refunded yet, so the remaining units equal the units
    // sold. The shared product id and name put the lines of all the sales into one group.
    const auto sale = [](qint64 id, const char* invoice, const char* date, qint64 remaining,
                         double unitPrice) {
        return QVariantMap{{"invoice_number", invoice},
                           {"sale_date", date},
                           {"items", QVariantList{QVariantMap{{"id", id},
                                                              {"product_id", 7},
                                                              {"product_name", "Tea"},
                                                              {"quantity", remaining},
                                                              {"refunded_qty", 0},
                                                              {"remaining_qty", remaining},
                                                              {"max_unit_price", unitPrice}}}}};
    };
    // Deliberately out of order, oldest, newest, middle, so the result depends on sorting by date
    // and not on the order given.
    const QList<QVariantMap> sales{sale(1, "A-1", "2026-01-05T09:00:00.000", 3, 8.5),
                                   sale(3, "A-3", "2026-01-05T11:00:00.000", 2, 10.0),
                                   sale(2, "A-2", "2026-01-05T10:00:00.000", 1, 9.0)};
    EXPECT_EQ(RefundDialogTestAccess::allocation(sales, "Tea", 4),
              QStringList({"A-3 x2", "A-2 x1", "A-1 x1"}));
    // Nine units are asked for but only six were sold: the allocation ends with what there is and
    // adds no entry for the other three.
    EXPECT_EQ(RefundDialogTestAccess::allocation(sales, "Tea", 9),
              QStringList({"A-3 x2", "A-2 x1", "A-1 x3"}));
    // 37.50 / 4 is 9.375, so the average comes back already rounded to cents.
    EXPECT_DOUBLE_EQ(RefundDialogTestAccess::averagePaid(sales, "Tea", 4), 9.38); // 37.50 / 4
    EXPECT_DOUBLE_EQ(RefundDialogTestAccess::averagePaid(sales, "Tea", 1), 10.0);
}

} // namespace
