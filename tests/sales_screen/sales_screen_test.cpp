/*
 * Runs the whole sales screen on a navigator with a test database and works it as a cashier does:
 * scans, typed text, taps, dialogs and page changes. A test stores its products first and then
 * calls openScreen(), which waits until the screen has loaded; products added after that reach it
 * through a reload or a lookup in the store. Adding to the cart finishes later than the tap or
 * scan, so results are waited for, mostly through quantityOf(). The probe gives access to the
 * cart, the timers and the load counters. Settings, session and sync version are shared by the
 * whole process.
 */
#include "await.h"
#include "fixed_time.h"
#include "sales_screen_probe.h"
#include "screen_fixture.h"
#include "screens/cart_panel.h"
#include "screens/login_screen.h"
#include "screens/management_screen.h"
#include "screens/product_grid_view.h"
#include "screens/product_list_model.h"
#include "screens/product_search_bar.h"
#include "screens/product_sheet.h"
#include "screens/product_suggestion_list.h"
#include "screens/refund_dialog.h"
#include "screens/sales_screen.h"
#include "screens/sales_screen_toolbar.h"
#include "services/app_translations.h"
#include "services/cart_model.h"
#include "services/database_helper.h"
#include "services/session_service.h"
#include "services/settings_service.h"
#include "services/sync_service.h"
#include "widgets/modal_dialog.h"
#include "widgets/navigator.h"
#include "widgets/tool_strip.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

// Qt Gui exports this function, which takes a mouse event for a window together with its own
// timestamp. It is declared outside the unnamed namespace, because inside it the name would mean a
// separate local function and not Qt's; the signature has to match Qt's exactly.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);

namespace {

class SalesScreenTest : public ScreenTest
{
protected:
    // The screen on a navigator of the given size, shown and loaded.
    SalesScreen* openScreen(int width = 1000, int height = 700)
    {
        // The tests store products and set preferences before this point, so that the first load
        // already finds them.
        auto* screen = new SalesScreen(shop, QStringLiteral("alice"));
        show(screen, width, height);
        SalesScreenProbe probe(screen);
        EXPECT_TRUE(waitUntil([&] { return probe.loaded(); }));
        return screen;
    }

    static QLineEdit* field(SalesScreen* screen)
    {
        return screen->findChild<QLineEdit*>(QStringLiteral("searchField"));
    }
    static ProductGridView* grid(SalesScreen* screen)
    {
        return screen->findChild<ProductGridView*>(QStringLiteral("productGrid"));
    }

    // Types like a barcode scanner: the characters, then Return. The keys go in after whatever the
    // field already holds, so a test that leaves text behind has to clear it before the next
    // submission.
    static void submit(SalesScreen* screen, const QString& text)
    {
        QLineEdit* f = field(screen);
        f->setFocus();
        QTest::keyClicks(f, text);
        QTest::keyClick(f, Qt::Key_Return);
    }

    // A double click as a mouse sends it (press, release, press, double click, release), the screen
    // brought up to date between its two clicks as the time between them allows.
    static void doubleClick(QWindow* window, QPoint at)
    {
        const QPointF global = window->mapToGlobal(QPointF(at));
        // A reference to QTest's own clock: moving it forward here keeps the timestamps of later
        // QTest clicks behind those sent below.
        int& time = QTest::lastMouseTimestamp;
        for (int click = 0; click < 2; ++click) {
            // The first click comes a full double-click interval after whatever went before, so it
            // can't pair with an earlier one. The second follows 120 ms later, and Qt itself makes
            // a double click of it from the timestamps, sent to whatever lies under the pointer by
            // then.
            time += click == 0 ? QTest::mouseDoubleClickInterval : 120;
            qt_handleMouseEvent(window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                                {}, time);
            qt_handleMouseEvent(window, at, global, {}, Qt::LeftButton, QEvent::MouseButtonRelease, {},
                                ++time);
            // Handles the waiting events, so that a list that closes or a line that moves up has
            // done so before the second click lands.
            QTest::qWait(0);
        }
        // Leaves a gap so that the next click of the test counts as a new single click and not as
        // part of this double click.
        time += QTest::mouseDoubleClickInterval;
    }

    // Gives the quantity of the first line with this name and 0 when there is none, which lets a
    // wait start before the line exists. It doesn't add up several lines, so tests that need a
    // single line check the cart's size as well.
    static qint64 quantityOf(SalesScreen* screen, const QString& name)
    {
        for (const CartItem& line : SalesScreenProbe(screen).cart())
            if (line.product.value(QStringLiteral("name")).toString() == name)
                return line.quantity;
        return 0;
    }
};

TEST_F(SalesScreenTest, LayoutFollowsWidthAndReadingDirection)
{
    // 599 and 600 lie on either side of the limit between the compact and the wide layout, and
    // each is tried in both reading directions.
    const struct
    {
        int width;
        Qt::LayoutDirection direction;
        bool compact;
    } cases[] = {{599, Qt::LeftToRight, true},
                 {600, Qt::LeftToRight, false},
                 {599, Qt::RightToLeft, true},
                 {600, Qt::RightToLeft, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << (c.direction == Qt::RightToLeft ? " rtl" : " ltr"));
        // Set before the screen is built, so that it is laid out in this direction from the start.
        QGuiApplication::setLayoutDirection(c.direction);
        SalesScreen* screen = openScreen(c.width);
        auto* cart = screen->findChild<CartPanel*>(QStringLiteral("cartPanel"));
        auto* bar = screen->findChild<ProductSearchBar*>(QStringLiteral("searchBar"));
        auto* panel = screen->findChild<QWidget*>(QStringLiteral("productPanel"));
        EXPECT_EQ(screen->isNarrowLayout(), c.compact);
        EXPECT_EQ(bar->isCompact(), c.compact);
        EXPECT_EQ(panel->isVisible(), !c.compact);
        // Cart and bar have different parents, so both boxes are mapped to the screen before they
        // are compared.
        const QRect cartBox(cart->mapTo(screen, QPoint(0, 0)), cart->size());
        const QRect barBox(bar->mapTo(screen, QPoint(0, 0)), bar->size());
        if (c.compact) {
            // The compact bar across the width, the cart under it filling the rest.
            EXPECT_EQ(cartBox.width(), c.width);
            EXPECT_EQ(barBox.width(), c.width);
            EXPECT_LT(barBox.top(), cartBox.top());
        } else {
            // The cart comes first in the reading direction: left, or right in Arabic.
            EXPECT_EQ(cartBox.width(), SalesScreen::cartPanelWidth);
            EXPECT_EQ(cartBox.left(),
                      c.direction == Qt::LeftToRight ? 0 : c.width - SalesScreen::cartPanelWidth);
            EXPECT_TRUE(panel->isAncestorOf(bar));
        }
    }
}

TEST_F(SalesScreenTest, CartSideAndProductPanelPreferences)
{
    // With the cart off the left side in a left-to-right layout, it ends at the right edge: its x
    // is 900 less the width of the panel.
    await(SettingsService::setCartOnLeft(false));
    SalesScreen* screen = openScreen(900);
    auto* cart = screen->findChild<CartPanel*>(QStringLiteral("cartPanel"));
    EXPECT_EQ(cart->mapTo(screen, QPoint(0, 0)).x(), 900 - SalesScreen::cartPanelWidth);

    // The product-panel setting takes effect at once, even on a wide window.
    await(SettingsService::setShowProductPanel(false));
    // At a width of 900 the screen would be wide, so the narrow layout here comes from the setting
    // alone, and switching it back restores the wide one without a resize.
    EXPECT_TRUE(screen->isNarrowLayout());
    EXPECT_FALSE(screen->findChild<QWidget*>(QStringLiteral("productPanel"))->isVisible());
    await(SettingsService::setShowProductPanel(true));
    EXPECT_FALSE(screen->isNarrowLayout());
}

TEST_F(SalesScreenTest, EmptySearchShowsTopSellersAndTypingFiltersByName)
{
    givenProduct({.name = QStringLiteral("Apple"), .stock = 5});
    givenProduct({.name = QStringLiteral("Banana"), .stock = 5});
    givenProduct({.name = QStringLiteral("Kiwi"), .stock = 5});
    SalesScreen* screen = openScreen();
    ProductGridView* view = grid(screen);
    EXPECT_EQ(view->model()->rowCount(), 3); // never sold: all of them, by name

    // "A" is in Apple and Banana, ignoring case, but not in Kiwi, and the grid and the suggestions
    // agree on the two.
    QTest::keyClicks(field(screen), QStringLiteral("A"));
    EXPECT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(screen->findChild<ProductSuggestionList*>(QStringLiteral("suggestionList"))->rowCount(), 2);
    // These keys are added to the "A", so the query is now "Azz", which is in no name.
    QTest::keyClicks(field(screen), QStringLiteral("zz"));
    EXPECT_TRUE(screen->findChild<QLabel*>(QStringLiteral("noItemsFound"))->isVisible());

    screen->findChild<QWidget*>(QStringLiteral("firstButton"))->setFocus();
    // In the wide layout this button empties the search, and the empty search brings all three
    // products back. In the compact layout the same button opens the product sheet.
    QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("firstButton")), Qt::LeftButton);
    EXPECT_EQ(field(screen)->text(), QString());
    EXPECT_EQ(view->model()->rowCount(), 3);
}

TEST_F(SalesScreenTest, ScannedCodeMatchesBarcodeBeforeIdAndIgnoresCaseAndBlanks)
{
    const qint64 first = givenProduct(
        {.name = QStringLiteral("Tea"), .price = 3.0, .stock = 5, .barcode = QStringLiteral("TEA-1")});
    // Another product's printed barcode equals the first product's id.
    givenProduct(
        {.name = QStringLiteral("Milk"), .price = 2.0, .stock = 5, .barcode = QString::number(first)});
    givenProduct(
        {.name = QStringLiteral("Soap"), .price = 1.0, .stock = 5, .barcode = QStringLiteral("ABC12")});
    SalesScreen* screen = openScreen();

    // The number is both the id of Tea and the barcode of Milk. Milk has to be added, and the
    // check that Tea stays at 0 shows that the code wasn't counted for both.
    submit(screen, QString::number(first));
    ASSERT_TRUE(waitUntil([&] { return quantityOf(screen, QStringLiteral("Milk")) == 1; }));
    EXPECT_EQ(quantityOf(screen, QStringLiteral("Tea")), 0);

    // The blanks are typed as well and the case differs from the stored ABC12; the code still
    // counts as that barcode, and the field is emptied for the next scan.
    submit(screen, QStringLiteral(" abc12 "));
    ASSERT_TRUE(waitUntil([&] { return quantityOf(screen, QStringLiteral("Soap")) == 1; }));
    EXPECT_EQ(field(screen)->text(), QString());
}

TEST_F(SalesScreenTest, SecondScanTypedWhileTheFirstIsLookedUpIsKept)
{
    givenProduct(
        {.name = QStringLiteral("Milk"), .price = 2.0, .stock = 5, .barcode = QStringLiteral("222")});
    SalesScreen* screen = openScreen();
    // Added on another counter after the screen loaded: found only by asking the store.
    givenProduct({.name = QStringLiteral("Tea"), .price = 3.0, .stock = 5, .barcode = QStringLiteral("111")});
    submit(screen, QStringLiteral("111"));
    // Typed without waiting, so these keys arrive while the first code is still being looked up.
    QTest::keyClicks(field(screen), QStringLiteral("222"));
    ASSERT_TRUE(waitUntil([&] { return quantityOf(screen, QStringLiteral("Tea")) == 1; }));
    // The first scan's result may not empty the field when it comes in late, or the digits of the
    // second code would be lost. Return then submits them as a normal scan.
    EXPECT_EQ(field(screen)->text(), QStringLiteral("222"));
    QTest::keyClick(field(screen), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return quantityOf(screen, QStringLiteral("Milk")) == 1; }));
    EXPECT_EQ(field(screen)->text(), QString());
}

TEST_F(SalesScreenTest, SuggestionTapAddsTheProductAndEmptiesTheField)
{
    givenProduct(
        {.name = QStringLiteral("Tea"), .price = 3.0, .stock = 5, .barcode = QStringLiteral("5012")});
    givenProduct({.name = QStringLiteral("Milk"), .stock = 5});
    SalesScreen* screen = openScreen();
    QTest::keyClicks(field(screen), QStringLiteral("50"));
    auto* list = screen->findChild<ProductSuggestionList*>(QStringLiteral("suggestionList"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    // "50" is the start of Tea's barcode and is in neither name, so the one suggestion is Tea and
    // row 0 is known.
    ASSERT_EQ(list->rowCount(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(0).center());
    ASSERT_TRUE(waitUntil([&] { return quantityOf(screen, QStringLiteral("Tea")) == 1; }));
    EXPECT_EQ(field(screen)->text(), QString());
    EXPECT_FALSE(list->isVisible());
}

TEST_F(SalesScreenTest, ADoubleTapOnASuggestionAddsNothingThatComesUpUnderIt)
{
    givenProduct({.name = QStringLiteral("Tea"), .stock = 5, .barcode = QStringLiteral("5012")});
    // Forty more products fill the grid, so that a card lies under the suggestion once the list
    // has closed; without one the second click would hit nothing and prove nothing.
    for (int i = 0; i < 40; ++i)
        givenProduct({.name = QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0')), .stock = 5});
    SalesScreen* screen = openScreen();
    SalesScreenProbe probe(screen);
    QTest::keyClicks(field(screen), QStringLiteral("50"));
    auto* list = screen->findChild<ProductSuggestionList*>(QStringLiteral("suggestionList"));
    ASSERT_TRUE(list->isVisible());
    // Taken in the coordinates of the window while the list is still open. The clicks go to the
    // window and not to the list, so that the second one reaches whatever is there by then.
    const QPoint at = list->viewport()->mapTo(root(), list->rowRect(0).center());
    doubleClick(root()->windowHandle(), at);
    ASSERT_TRUE(waitUntil([&] { return quantityOf(screen, QStringLiteral("Tea")) == 1; }));
    await(store().getProducts(shop)); // any promotion lookup started meanwhile has answered
    QTest::qWait(0);
    // One line means that the second half of the double tap didn't add the card that came up under
    // the pointer.
    EXPECT_EQ(probe.cart().size(), 1);

    // A tap of its own on the card that lies there now adds it.
    QTest::mouseClick(root()->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(waitUntil([&] { return probe.cart().size() == 2; }));
}

TEST_F(SalesScreenTest, TypedTextResolvesByNameOrStays)
{
    givenProduct({.name = QStringLiteral("Green Tea"), .stock = 5});
    givenProduct({.name = QStringLiteral("Black Tea"), .stock = 5});
    givenProduct({.name = QStringLiteral("Coffee"), .stock = 5});
    SalesScreen* screen = openScreen();

    // "coff" is no full name and no barcode, but it is part of one name alone, which is enough to
    // add the product.
    submit(screen, QStringLiteral("coff"));
    ASSERT_TRUE(waitUntil([&] { return quantityOf(screen, QStringLiteral("Coffee")) == 1; }));

    // Two partial matches, neither exact: nothing added, the text and its suggestions stay.
    submit(screen, QStringLiteral("tea"));
    ASSERT_TRUE(waitUntil([&] { return field(screen)->text() == QStringLiteral("tea"); }));
    EXPECT_EQ(SalesScreenProbe(screen).cart().size(), 1);
    EXPECT_EQ(screen->findChild<ProductSuggestionList*>(QStringLiteral("suggestionList"))->rowCount(), 2);
    // The ambiguous text was kept, so without this the next submission would be typed behind it.
    field(screen)->clear();

    // Text that matches nothing is handled the other way round from ambiguous text: the field is
    // emptied, and the message quotes what was typed so that it isn't lost.
    submit(screen, QStringLiteral("nothing"));
    ASSERT_TRUE(waitUntil([&] {
        auto* toast = screen->findChild<QLabel*>(QStringLiteral("toastText"));
        return toast && toast->text().contains(QStringLiteral("(\"nothing\")"));
    }));
    EXPECT_EQ(field(screen)->text(), QString());
}

TEST_F(SalesScreenTest, ProductsReloadWhenTheSyncBringsChangesAndTheCartStays)
{
    givenProduct({.name = QStringLiteral("Tea"), .price = 3.0, .stock = 5, .barcode = QStringLiteral("111")});
    SalesScreen* screen = openScreen();
    submit(screen, QStringLiteral("111"));
    ASSERT_TRUE(waitUntil([&] { return quantityOf(screen, QStringLiteral("Tea")) == 1; }));
    givenProduct({.name = QStringLiteral("Milk"), .stock = 5});
    auto& version = SyncService::instance().dataVersionNotifier;
    // A changed version is what tells the screen that a sync has brought new data; raising it by
    // one has the same effect without a server. Until then the screen doesn't know of Milk.
    version.setValue(version.value() + 1);
    EXPECT_TRUE(waitUntil([&] { return grid(screen)->model()->rowCount() == 2; }));
    EXPECT_EQ(quantityOf(screen, QStringLiteral("Tea")), 1);
}

TEST_F(SalesScreenTest, AReloadKeepsTheBestSellersInPlaceUntilTheyAreCountedAgain)
{
    // Apple comes first by name and Tea by sales. Should a reload fall back on name order even for
    // a moment, Apple would be in the first place and be recorded below.
    givenProduct({.name = QStringLiteral("Apple"), .stock = 9});
    const qint64 tea = givenProduct({.name = QStringLiteral("Tea"), .stock = 9});
    givenSale({.lines = {{.product = tea, .quantity = 3}}});
    SalesScreen* screen = openScreen();
    SalesScreenProbe probe(screen);
    ProductGridView* view = grid(screen);
    ASSERT_EQ(view->model()->index(0, 0).data().toString(), QStringLiteral("Tea"));

    // What the first card holds each time the grid changes while a sync brings new figures: a tap
    // on it at any of those moments adds that product.
    QStringList firstCards;
    // Records the first card at every reset of the model and not just at the end, because a wrong
    // order that lasts for one reset would be gone by the time the load is done.
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, screen,
                     [&] { firstCards.append(view->model()->index(0, 0).data().toString()); });
    const int loads = probe.dataLoads();
    auto& version = SyncService::instance().dataVersionNotifier;
    version.setValue(version.value() + 1);
    ASSERT_TRUE(waitUntil([&] { return probe.dataLoads() > loads; }));
    // Without any reset recorded, the loop below would pass without having checked a single card.
    ASSERT_FALSE(firstCards.isEmpty());
    for (const QString& name : firstCards)
        EXPECT_EQ(name, QStringLiteral("Tea"));
    // The 3 units sold out of 9 leave 6, which shows that the reload brought the current figures
    // and didn't merely keep the old cards.
    EXPECT_EQ(probe.shownStock(QStringLiteral("Tea")), 6);
}

TEST_F(SalesScreenTest, OnlyCardsWithAPictureInViewGetAPictureWidget)
{
    for (int i = 0; i < 200; ++i)
        await(DatabaseHelper::instance().insertProduct(
            shop, QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0')), std::nullopt, std::nullopt, 1.0,
            2.0, 1, QStringLiteral("prod_%1.jpg").arg(i)));
    givenProduct({.name = QStringLiteral("No picture"), .stock = 1});
    SalesScreen* screen = openScreen(1000, 700);
    // "i" is in "Item" and in "No picture", so the filter lets all 201 products into the grid,
    // where the empty search would show the top sellers.
    QTest::keyClicks(field(screen), QStringLiteral("i")); // every product
    ProductGridView* view = grid(screen);
    ASSERT_EQ(view->model()->rowCount(), 201);
    QTest::qWait(0);
    // The division drops the fraction, and the 2 covers rows cut off at the top and the bottom.
    // With 4 columns, a viewport of 600 and cells of 170, that is 4 x (3 + 2) = 20 pictures at
    // most, far below the 200 products that have one.
    const int visibleCards = view->columns() * (view->viewport()->height() / view->gridSize().height() + 2);
    EXPECT_GT(view->pictureCount(), 0);
    EXPECT_LE(view->pictureCount(), visibleCards);
}

TEST_F(SalesScreenTest, TwoQuickTapsOnOneProductGiveOneLine)
{
    givenProduct({.name = QStringLiteral("Tea"), .stock = 5});
    SalesScreen* screen = openScreen();
    ProductGridView* view = grid(screen);
    const QPoint card = view->cardRect(0).center();
    // The second tap lands while the first still looks up the promotion.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, card);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, card);
    ASSERT_TRUE(waitUntil([&] { return quantityOf(screen, QStringLiteral("Tea")) == 2; }));
    // The quantity of 2 alone could hide a second line, since quantityOf() stops at the first; the
    // size shows that the second tap joined the line that the first was still adding.
    EXPECT_EQ(SalesScreenProbe(screen).cart().size(), 1);
}

TEST_F(SalesScreenTest, EveryOneOfManyQuickTapsAddsOne)
{
    givenProduct({.name = QStringLiteral("Tea"), .stock = 100});
    SalesScreen* screen = openScreen();
    QWidget* viewport = grid(screen)->viewport();
    const QPoint card = grid(screen)->cardRect(0).center();
    // 21 taps 150 ms apart: the system reports every second press as a double click.
    for (int tap = 0; tap < 21; ++tap) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, card);
        // On every second tap the widget gets a press and a double click before the one release.
        // Together they count as one unit: 11 plain taps and 10 of these make 21, while counting
        // both events would give 11 + 2 x 10 = 31.
        if (tap % 2 == 1)
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, card);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, card);
    }
    EXPECT_TRUE(waitUntil([&] { return quantityOf(screen, QStringLiteral("Tea")) == 21; }))
        << quantityOf(screen, QStringLiteral("Tea"));
}

TEST_F(SalesScreenTest, QuickTapsRespectTheStock)
{
    givenProduct({.name = QStringLiteral("Tea"), .stock = 1});
    signInAs(QStringLiteral("manager")); // may not sell without stock
    SalesScreen* screen = openScreen();
    ProductGridView* view = grid(screen);
    const QPoint card = view->cardRect(0).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, card);
    // Sent before the first tap has been dealt with. The stock check has to take that first unit
    // into account, or both taps would find 1 in stock and the cart would hold 2.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, card);
    ASSERT_TRUE(waitUntil([&] {
        auto* toast = screen->findChild<QLabel*>(QStringLiteral("toastText"));
        return toast && toast->text().contains(QStringLiteral("Not enough stock: 1"));
    }));
    EXPECT_EQ(quantityOf(screen, QStringLiteral("Tea")), 1);
}

TEST_F(SalesScreenTest, CompactSheetShowsTheGridItemsAndStaysOpenOnTap)
{
    givenProduct({.name = QStringLiteral("Tea"), .stock = 5});
    givenProduct({.name = QStringLiteral("Milk"), .stock = 5});
    SalesScreen* screen = openScreen(599);
    // In the compact layout there is no product panel, and this button opens the sheet with the
    // same products instead.
    QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("firstButton")), Qt::LeftButton);
    SalesScreenProbe probe(screen);
    ASSERT_NE(probe.sheet(), nullptr);
    ProductGridView* sheetGrid = probe.sheet()->grid();
    EXPECT_EQ(sheetGrid->model()->rowCount(), 2);
    QTest::mouseClick(sheetGrid->viewport(), Qt::LeftButton, {}, sheetGrid->cardRect(0).center());
    ASSERT_TRUE(waitUntil([&] { return probe.cart().size() == 1; }));
    // The sheet stays after a tap, so that several products can be added one after the other.
    EXPECT_NE(probe.sheet(), nullptr);
    // Dragged below half the height it closes.
    probe.sheet()->dragTo(0.3);
    probe.sheet()->finishDrag();
    // The probe gives a null pointer once the sheet is gone, so sheet() may not be used after this
    // without a check.
    EXPECT_TRUE(waitUntil([&] { return probe.sheet() == nullptr; }));
}

TEST_F(SalesScreenTest, ADoubleTapOnTheSheetsCloseButtonPressesNothingUnderIt)
{
    givenProduct({.name = QStringLiteral("Tea"), .stock = 5});
    SalesScreen* screen = openScreen(599);
    SalesScreenProbe probe(screen);
    submit(screen, QStringLiteral("Tea"));
    ASSERT_TRUE(waitUntil([&] { return probe.cart().size() == 1; }));
    // A click on the line selects it, and the Delete button needs a selected line to be enabled. A
    // disabled button would ignore the second click, and the test would pass for the wrong reason.
    QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("cartRow")), Qt::LeftButton, {},
                      QPoint(5, 5));
    ASSERT_TRUE(screen->findChild<QWidget*>(QStringLiteral("deleteButton"))->isEnabled());
    QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("firstButton")), Qt::LeftButton);
    ASSERT_NE(probe.sheet(), nullptr);
    auto* close = probe.sheet()->findChild<QWidget*>(QStringLiteral("closeSheet"));
    // Worked out before the double click, since the close button goes away together with the
    // sheet.
    const QPoint at = close->mapTo(root(), close->rect().center());
    // The cart's Delete lies under the close button once the sheet has gone.
    doubleClick(root()->windowHandle(), at);
    ASSERT_EQ(probe.sheet(), nullptr);
    // Makes sure that Delete really lies at the point that was clicked. If the layout changed and
    // something else lay there, the untouched cart below would prove nothing.
    ASSERT_EQ(root()->childAt(at), screen->findChild<QWidget*>(QStringLiteral("deleteButton")));
    EXPECT_EQ(probe.cart().size(), 1);

    // A tap of its own there deletes the selected line.
    QTest::mouseClick(root()->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(probe.cart().isEmpty());
}

TEST_F(SalesScreenTest, ADoubleTapOnMinusOfALastUnitRemovesThatLineOnly)
{
    givenProduct({.name = QStringLiteral("Tea"), .stock = 5});
    givenProduct({.name = QStringLiteral("Milk"), .stock = 5});
    SalesScreen* screen = openScreen();
    SalesScreenProbe probe(screen);
    // Both names are submitted without a wait between them, and Tea comes first in the cart, so
    // the first row found below is Tea's.
    for (const QString& name : {QStringLiteral("Tea"), QStringLiteral("Milk")})
        submit(screen, name);
    ASSERT_TRUE(waitUntil([&] { return probe.cart().size() == 2; }));
    // Gives the rows time to take their final places before the position of the button is read.
    QTest::qWait(0);
    auto* minus = screen->findChild<QWidget*>(QStringLiteral("cartRow"))
                      ->findChild<QWidget*>(QStringLiteral("minusButton"));
    // Kept as a point in the window, because the button itself goes away with its line, and the
    // point is used again for the last tap.
    const QPoint at = minus->mapTo(root(), minus->rect().center());
    // The next line moves up under the pointer when the first goes.
    doubleClick(root()->windowHandle(), at);
    // Each line holds one unit. If the second click counted for the line that moved up, Milk would
    // be gone as well and the cart empty.
    ASSERT_EQ(probe.cart().size(), 1);
    EXPECT_EQ(quantityOf(screen, QStringLiteral("Milk")), 1);

    // A tap of its own there takes the unit of the line that lies there now.
    QTest::mouseClick(root()->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(probe.cart().isEmpty());
}

TEST_F(SalesScreenTest, SearchFieldTakesTheFocusBackAfterAClickElsewhere)
{
    SalesScreen* screen = openScreen();
    SalesScreenProbe probe(screen);
    ASSERT_TRUE(waitUntil([&] { return field(screen)->hasFocus(); }));
    auto* discount = screen->findChild<QPushButton*>(QStringLiteral("discountButton"));
    discount->setFocusPolicy(Qt::StrongFocus);
    discount->setFocus();
    EXPECT_FALSE(field(screen)->hasFocus());
    // Losing the focus starts the timer. Its real interval is checked first and then cut to 20 ms,
    // so that the test needn't sit through the whole delay.
    EXPECT_TRUE(probe.refocusTimer()->isActive());
    EXPECT_EQ(probe.refocusTimer()->interval(), SalesScreen::refocusDelayMs);
    probe.refocusTimer()->setInterval(20);
    probe.refocusTimer()->start();
    EXPECT_TRUE(waitUntil([&] { return field(screen)->hasFocus(); }));
}

TEST_F(SalesScreenTest, CashDrawerShowsTodaysFiguresAndHoldsTheFocus)
{
    SalesScreen* screen = openScreen();
    SalesScreenProbe probe(screen);
    QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("cashDrawerButton")), Qt::LeftButton);
    QWidget* dialog = nullptr;
    // The dialog opens some time after the click, so the wait goes on until the one on top has the
    // right name.
    ASSERT_TRUE(waitUntil([&] {
        dialog = ModalDialog::openOver(screen->window());
        return dialog && dialog->objectName() == QStringLiteral("cashDrawerDialog");
    }));
    // Gives an empty string when the label doesn't exist, which is how the check for customer
    // payments below finds that the line is left out when nothing was paid.
    auto text = [&](const char* name) {
        auto* label = dialog->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QString();
    };
    const QString taka = SettingsService::currency();
    EXPECT_EQ(text("drawer_cash"), QStringLiteral("Cash: ") + taka + QStringLiteral("0.00"));
    EXPECT_EQ(text("drawer_refunds"), QStringLiteral("Refunds: -") + taka + QStringLiteral("0.00"));
    EXPECT_EQ(text("drawer_customer_payments"), QString()); // no due paid today
    // A refocus that fires while the dialog is open changes nothing.
    probe.refocusTimer()->setInterval(1);
    probe.refocusTimer()->start();
    QTest::qWait(20);
    EXPECT_FALSE(field(screen)->hasFocus());
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return ModalDialog::openOver(screen->window()) == nullptr; }));
}

// Where the clocks jump from 00:00 straight to 01:00 (Santiago, 8 September 2024), today's drawer
// starts at 01:00 and leaves the day before out.
TEST_F(SalesScreenTest, CashDrawerOfADayWhoseMidnightIsSkippedLeavesTheDayBeforeOut)
{
    FixedTime time("America/Santiago", QDateTime(QDate(2024, 9, 8), QTime(10, 0)));
    // Confirms that the time zone data in use has this jump. Without it midnight would exist, and
    // the test would no longer cover the case it is for.
    ASSERT_FALSE(QDateTime(QDate(2024, 9, 8), QTime(0, 0)).isValid());
    // The 1000 belong to the evening before, and the 5 to 01:00, the very first moment of the day.
    // A start that is too early would show 1005.00, one that is too late 0.00.
    givenStampedSale({.date = QStringLiteral("2024-09-07T18:00:00.000"), .subtotal = 1000, .cash = 1000});
    givenStampedSale({.date = QStringLiteral("2024-09-08T01:00:00.000"), .subtotal = 5, .cash = 5});
    SalesScreen* screen = openScreen();
    QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("cashDrawerButton")), Qt::LeftButton);
    QWidget* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = ModalDialog::openOver(screen->window());
        return dialog && dialog->objectName() == QStringLiteral("cashDrawerDialog");
    }));
    auto* cash = dialog->findChild<QLabel*>(QStringLiteral("drawer_cash"));
    ASSERT_NE(cash, nullptr);
    EXPECT_EQ(cash->text(), QStringLiteral("Cash: ") + SettingsService::currency() + QStringLiteral("5.00"));
}

TEST_F(SalesScreenTest, LogoutEmptiesTheSessionAndLeavesOnlyTheLoginPage)
{
    SalesScreen* screen = openScreen();
    // Becomes null when the screen is deleted, so it can be asked about after the raw pointer has
    // stopped being valid.
    QPointer<SalesScreen> guard(screen);
    QAction* logout = SalesScreenProbe(screen).menu()->findChild<QAction*>(QStringLiteral("logoutAction"));
    ASSERT_NE(logout, nullptr);
    logout->trigger();
    EXPECT_EQ(SessionService::currentShopId, QString());
    EXPECT_EQ(SessionService::currentUsername, QString());
    EXPECT_EQ(SessionService::currentRole, QString());
    // A depth of 1 shows that the login page took the place of the sales screen and wasn't put on
    // top of it, so there is no way back into the old session. The screen itself is deleted a
    // little later, hence the wait.
    EXPECT_EQ(root()->depth(), 1);
    EXPECT_NE(qobject_cast<LoginScreen*>(root()->currentPage()), nullptr);
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
}

TEST_F(SalesScreenTest, ManagementOpensTheHubAndItsBackReloadsTheScreen)
{
    SalesScreen* screen = openScreen();
    SalesScreenProbe probe(screen);
    QAction* management = probe.menu()->findChild<QAction*>(QStringLiteral("managementAction"));
    ASSERT_NE(management, nullptr);
    // Both counters are read before the page is opened, so the rise below can only come from what
    // happens after it. Coming back has to reload the settings as well as the products, as either
    // can be changed in management.
    const int loads = probe.dataLoads();
    const int settings = probe.settingsLoads();
    management->trigger();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ManagementScreen*>(root()->currentPage()) != nullptr; }));
    root()->pop();
    EXPECT_TRUE(waitUntil([&] { return probe.dataLoads() > loads && probe.settingsLoads() > settings; }));
    EXPECT_EQ(root()->currentPage(), screen);
}

// The dialog's close button stays enabled while a refund writes; the dialog closes once the writes
// are in, so the screen's reload finds every unit they put back.
TEST_F(SalesScreenTest, ClosingTheRefundDialogWhileItWritesReloadsWhatItWrote)
{
    QList<Line> lines;
    QStringList names;
    for (int i = 0; i < 4; ++i) {
        // Each of the four products starts with 10 in stock and is sold twice, which leaves 8; one
        // unit refunded brings it to 9, the number checked at the end.
        names << QStringLiteral("Item %1").arg(i);
        lines.append({.product = givenProduct({.name = names.last(), .stock = 10}),
                      .name = names.last(),
                      .quantity = 2});
    }
    givenSale({.lines = lines});
    SalesScreen* screen = openScreen();
    SalesScreenProbe probe(screen);
    QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("refundButton")), Qt::LeftButton);
    // The dialog can be deleted while the test still runs, and a QPointer turns null then instead
    // of pointing at freed memory.
    QPointer<RefundDialog> dialog = openDialog<RefundDialog>();
    ASSERT_TRUE(dialog);
    // Looks for a button that is in view, since the dialog may hold others of the same name that
    // are hidden. The cast in the last return gives the null pointer the type of the other return,
    // which the lambda needs to have a single result type.
    const auto visible = [&](const char* name) {
        for (auto* button : dialog->findChildren<QPushButton*>(QLatin1String(name)))
            if (button->isVisible())
                return button;
        return static_cast<QPushButton*>(nullptr);
    };
    ASSERT_TRUE(waitUntil([&] { return visible("modeByInvoice") != nullptr; }));
    QTest::mouseClick(visible("modeByInvoice"), Qt::LeftButton);
    QTest::mouseClick(visible("saleEntry"), Qt::LeftButton);
    // One press on each item's plus sets a quantity of 1 to refund, out of the 2 that were sold.
    for (auto* plus : dialog->findChildren<QPushButton*>(QStringLiteral("itemPlus")))
        QTest::mouseClick(plus, Qt::LeftButton);
    // Read before the refund starts, so that a reload which comes early, before all four writes
    // are in, is caught too: the stock checked below would then be 8 for some of the items.
    const int loads = probe.dataLoads();
    QTest::mouseClick(visible("refundSaleConfirm"), Qt::LeftButton);
    auto* close = dialog->findChild<QToolButton*>(QStringLiteral("refundClose"));
    EXPECT_TRUE(close->isEnabled());
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return probe.dataLoads() > loads; }));
    EXPECT_TRUE(!dialog || !dialog->isVisible());
    EXPECT_EQ(count(QStringLiteral("pos_refunds")), 4);
    for (const QString& name : names)
        EXPECT_EQ(probe.shownStock(name), 9) << name.toStdString();
}

TEST_F(SalesScreenTest, AWithdrawnManagementRightOpensNothing)
{
    signInAs(QStringLiteral("manager"));
    // The right has to be there when the screen opens, or the menu would have no entry to press.
    // It is then withdrawn in the database while the screen and its menu stay open.
    await(DatabaseHelper::instance().setRolePermission(shop, QStringLiteral("manager"),
                                                       QStringLiteral("management"), true));
    SalesScreen* screen = openScreen();
    QAction* management =
        SalesScreenProbe(screen).menu()->findChild<QAction*>(QStringLiteral("managementAction"));
    ASSERT_NE(management, nullptr);
    await(DatabaseHelper::instance().setRolePermission(shop, QStringLiteral("manager"),
                                                       QStringLiteral("management"), false));
    // The right is looked up again at this moment, so the entry that is still in the menu leads to
    // a message and not to the page.
    management->trigger();
    auto* toast = static_cast<QLabel*>(nullptr);
    // The single equals sign is meant: it keeps the label for the check below, and the wait ends
    // once the pointer isn't null.
    ASSERT_TRUE(waitUntil([&] { return (toast = screen->findChild<QLabel*>(QStringLiteral("toastText"))); }));
    EXPECT_EQ(toast->text(), QStringLiteral("You do not have permission to access Management"));
    EXPECT_EQ(root()->depth(), 1);
}

TEST_F(SalesScreenTest, KeyboardModeFlipsAndFallsBackAfterASubmission)
{
    givenProduct({.name = QStringLiteral("Tea"), .price = 3.0, .stock = 5, .barcode = QStringLiteral("111")});
    SalesScreen* screen = openScreen();
    SalesScreenProbe probe(screen);
    auto* keyboard = screen->findChild<QWidget*>(QStringLiteral("keyboardButton"));
    QTest::mouseClick(keyboard, Qt::LeftButton);
    // The mode changes within the click itself, whereas the focus comes to the field later and is
    // waited for.
    EXPECT_TRUE(probe.softKeyboardOn());
    EXPECT_TRUE(waitUntil([&] { return field(screen)->hasFocus(); }));
    submit(screen, QStringLiteral("111"));
    ASSERT_TRUE(waitUntil([&] { return quantityOf(screen, QStringLiteral("Tea")) == 1; }));
    // One submission ends the mode, so it has to be switched on again for each text typed with it.
    EXPECT_FALSE(probe.softKeyboardOn());
}

TEST_F(SalesScreenTest, LanguageChangeShowsEveryTextAnew)
{
    SalesScreen* screen = openScreen();
    await(SettingsService::setLanguage(QStringLiteral("fr")));
    // The same screen object is asked, without a reload or a new one, so its texts have to change
    // with the setting.
    EXPECT_EQ(screen->findChild<QPushButton*>(QStringLiteral("cashDrawerButton"))->text(),
              AppTranslations::translate(QStringLiteral("cash_drawer"), QStringLiteral("fr")));
    EXPECT_EQ(field(screen)->placeholderText(),
              AppTranslations::translate(QStringLiteral("search_products_hint"), QStringLiteral("fr")));
}

TEST_F(SalesScreenTest, ButtonsFollowThePermissions)
{
    // Before the rights are in: no discount button, no clear button, but the due button.
    SalesScreen unloaded(shop, QStringLiteral("alice"));
    // This screen is never shown, so isVisible() would be false for all of its buttons.
    // isVisibleTo() tells whether a button would be seen if the screen were shown, which is what
    // counts here.
    EXPECT_FALSE(unloaded.findChild<QPushButton*>(QStringLiteral("discountButton"))->isVisibleTo(&unloaded));
    EXPECT_FALSE(unloaded.findChild<QPushButton*>(QStringLiteral("clearButton"))->isVisibleTo(&unloaded));
    EXPECT_TRUE(unloaded.findChild<QPushButton*>(QStringLiteral("dueButton"))->isVisibleTo(&unloaded));

    signInAs(QStringLiteral("salesman"));
    SalesScreen* screen = openScreen();
    EXPECT_FALSE(screen->findChild<QPushButton*>(QStringLiteral("discountButton"))->isVisible());
    // The due button was there before the rights were loaded and goes once a role without that
    // right is in, while the cash drawer button stays for this role.
    EXPECT_FALSE(screen->findChild<QPushButton*>(QStringLiteral("dueButton"))->isVisible());
    EXPECT_TRUE(screen->findChild<QPushButton*>(QStringLiteral("cashDrawerButton"))->isVisible());
}

TEST_F(SalesScreenTest, AScanAfterAnyDialogHeldOpenPastTheRefocusDelayIsTaken)
{
    givenProduct(
        {.name = QStringLiteral("Tea"), .price = 3.0, .stock = 100, .barcode = QStringLiteral("111")});
    SalesScreen* screen = openScreen();
    SalesScreenProbe probe(screen);
    submit(screen, QStringLiteral("111"));
    ASSERT_TRUE(waitUntil([&] { return quantityOf(screen, QStringLiteral("Tea")) == 1; }));

    // The scanner types into whatever holds the focus.
    const auto scan = [&](const QString& code) {
        QWidget* target = QApplication::focusWidget();
        if (!target)
            return;
        QTest::keyClicks(target, code);
        QTest::keyClick(target, Qt::Key_Return);
    };
    const char* buttons[] = {"quantityButton", "discountButton", "cashDrawerButton", "refundButton",
                             "dueButton"};
    qint64 units = 1;
    for (const char* name : buttons) {
        SCOPED_TRACE(name);
        // A quantity can be changed for a selected line only, so the line is clicked first.
        // QByteArrayView compares the characters, where == on two plain char pointers would
        // compare addresses.
        if (QByteArrayView(name) == "quantityButton")
            QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("cartRow")), Qt::LeftButton);
        auto* button = screen->findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        QWidget* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = ModalDialog::openOver(screen->window())) != nullptr; }));
        // Held open past the refocus delay: the pending refocus fires meanwhile and does nothing.
        probe.refocusTimer()->setInterval(1);
        probe.refocusTimer()->start();
        ASSERT_TRUE(waitUntil([&] { return !probe.refocusTimer()->isActive(); }));
        // Back to the full delay, so that a quick refocus by the timer can't be mistaken for the
        // focus that has to return as the dialog closes.
        probe.refocusTimer()->setInterval(SalesScreen::refocusDelayMs);
        QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return ModalDialog::openOver(screen->window()) == nullptr; }));
        // No click, no timer: the field has the focus again at once, and the next scan is taken.
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field(screen); }))
            << "focus is on "
            << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName())
                                            : "nothing");
        EXPECT_FALSE(button->hasFocus());
        scan(QStringLiteral("111"));
        // One scan per dialog: the cart starts at 1 and reaches 6 after the five buttons, and the
        // scan after the page below makes it 7.
        ++units;
        EXPECT_TRUE(waitUntil([&] { return quantityOf(screen, QStringLiteral("Tea")) == units; }));
    }

    // A page pushed over the screen and popped again.
    auto* page = new Page;
    navigatorKey()->push(page);
    ASSERT_TRUE(waitUntil([&] { return navigatorKey()->currentPage() == page; }));
    navigatorKey()->pop();
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field(screen); }));
    scan(QStringLiteral("111"));
    EXPECT_TRUE(waitUntil([&] { return quantityOf(screen, QStringLiteral("Tea")) == units + 1; }));
}

TEST_F(SalesScreenTest, ToastsHideNoPayButtonTotalOrSearchField)
{
    givenProduct(
        {.name = QStringLiteral("Tea"), .price = 3.0, .stock = 100, .barcode = QStringLiteral("111")});
    const struct
    {
        const char* name;
        int width;
        int height;
        bool cartOnLeft;
        const char* language;
    } cases[] = {{"wide", 1000, 700, false, "en"},
                 {"wide, cart on the left", 1000, 700, true, "en"},
                 {"wide, Arabic", 1000, 700, false, "ar"},
                 {"narrow", 500, 800, false, "en"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Language and cart side are set before the screen is opened, and a new screen is opened
        // for each case, so no toast from an earlier case is found.
        await(SettingsService::setLanguage(QString::fromLatin1(c.language)));
        await(SettingsService::setCartOnLeft(c.cartOnLeft));
        SalesScreen* screen = openScreen(c.width, c.height);
        submit(screen, QStringLiteral("111")); // "Added" is shown
        QWidget* toast = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (toast = screen->findChild<QWidget*>(QStringLiteral("toast"))); }));
        // The toast and the parts are compared in the screen's coordinates, since they have
        // different parents.
        const QRect shown(toast->mapTo(screen, QPoint(0, 0)), toast->size());
        for (const char* name : {"cashButton", "cardButton", "dueButton", "totalValue", "subtotalValue",
                                 "searchField", "paymentButton"}) {
            auto* part = screen->findChild<QWidget*>(QLatin1String(name));
            ASSERT_NE(part, nullptr) << name;
            // The layouts don't all show the same parts, and one that is hidden can't be covered,
            // so its position isn't looked at.
            if (!part->isVisible())
                continue;
            const QRect covered(part->mapTo(screen, QPoint(0, 0)), part->size());
            EXPECT_FALSE(shown.intersects(covered)) << name;
        }
        EXPECT_TRUE(screen->rect().contains(shown));
    }
    // The language is kept in the settings after the test, and other tests expect English texts.
    await(SettingsService::setLanguage(QStringLiteral("en")));
}

TEST_F(SalesScreenTest, NarrowToolbarShowsWholeButtonsAboveItsScrollBar)
{
    SalesScreen* screen = openScreen(500, 800);
    auto* strip = screen->findChild<ToolStrip*>(QStringLiteral("toolbarScroll"));
    ASSERT_NE(strip, nullptr);
    QScrollBar* bar = strip->horizontalScrollBar();
    // The geometry of the viewport is in the strip's coordinates, the same ones the buttons and
    // the scroll bar are compared in below.
    const QRect viewport = strip->viewport()->geometry();
    int shown = 0;
    for (auto* button : strip->findChildren<QPushButton*>()) {
        // Asks whether the button was hidden, as one without the needed right is. A button that is
        // merely scrolled out of view still counts and is checked.
        if (!button->isVisibleTo(strip))
            continue;
        ++shown;
        SCOPED_TRACE(button->objectName().toStdString());
        // Its whole label fits: the row scrolls instead of squeezing it.
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()));
        const QRect place(button->mapTo(strip, QPoint(0, 0)), button->size());
        EXPECT_LE(place.bottom(), viewport.bottom());
        // The bar can be absent when the row fits or the style shows none, and there is nothing to
        // overlap then.
        if (bar->isVisible()) {
            EXPECT_FALSE(place.intersects(bar->geometry()));
        }
    }
    // Guards the loop above: if the buttons weren't found or were all hidden, its checks would
    // pass without having run.
    EXPECT_GE(shown, 3);
    auto* payment = screen->findChild<QPushButton*>(QStringLiteral("paymentButton"));
    EXPECT_TRUE(payment->text().startsWith(QStringLiteral("F10")));
    // The last button can be scrolled fully into view.
    bar->setValue(bar->maximum());
    // Mapped after the scrolling and to the viewport, so the box tells where the button is now. It
    // has to lie inside completely, as a button cut off at the end of the row would be hard to
    // read and press.
    const QRect paymentPlace(payment->mapTo(strip->viewport(), QPoint(0, 0)), payment->size());
    EXPECT_TRUE(strip->viewport()->rect().contains(paymentPlace));
}

} // namespace
