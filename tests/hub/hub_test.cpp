/*
 * Drives the management hub with clicks, resizes and a few direct calls, over the navigator and
 * store of the base fixture. open() builds a hub, pushes it over the blank page from SetUp, sets
 * the width and, unless told otherwise, waits for the rights to arrive. The tests then read the
 * menus, the drawer and the content mostly through ManagementScreenTestAccess, which looks into
 * the hub's own members. Roles, language and theme are shared state: rights are written before a
 * hub opens, and a test that switches language or theme switches it back.
 */
#include "await.h"
#include "screen_fixture.h"
#include "screens/login_screen.h"
#include "screens/management_screen.h"
#include "screens/sales_list_screen.h"
#include "services/database_helper.h"
#include "services/session_service.h"
#include "services/settings_service.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it has to stay in QString's own
// namespace, the global one, and outside the anonymous namespace below. Failed comparisons then
// print the text in quotes.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

class ManagementScreenTestAccess
{
public:
    explicit ManagementScreenTestAccess(ManagementScreen* hub) : h(hub) {}

    // The menu keys listed in the side panel or the drawer, in their order.
    QStringList entries(bool drawer) const
    {
        // A menu that does not exist yet gives an empty list, so a test can poll entries() at any
        // time.
        QWidget* menu = drawer ? h->_drawerMenu.data() : h->_panelMenu.data();
        QStringList keys;
        if (!menu)
            return keys;
        // The buttons sit directly in the scroll area's inner widget. Taking direct children only
        // keeps the result in child order and leaves out buttons nested deeper.
        auto* list = static_cast<QScrollArea*>(menu)->widget();
        for (auto* button : list->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
            keys << button->property("menuKey").toString();
        return keys;
    }
    void tap(const QString& key, bool drawer) const
    {
        QWidget* menu = drawer ? h->_drawerMenu.data() : h->_panelMenu.data();
        auto* button = menu->findChild<QToolButton*>(QStringLiteral("menu_") + key);
        // ASSERT leaves tap() alone, not the test that called it, so the test goes on after a
        // missing entry.
        ASSERT_NE(button, nullptr) << key.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    bool panelShown() const { return h->_panel->isVisible(); }
    bool drawerOpen() const { return h->_drawer->isVisible(); }
    QWidget* content() const { return h->_content.data(); }
    void openDrawer() const { h->_openDrawer(); }
    // Goes past the buttons, so a key that no entry carries can be chosen too.
    void selectKey(const QString& key) const { h->_select(key, false); }
    bool permissionsLoaded() const { return h->_canAddStock || h->_canViewReporting; }

    // Not owned: once the hub is popped, this helper must not be used again.
    ManagementScreen* h;
};

namespace {

const QStringList openEntries = {"dashboard",        "sales_list", "products",
                                 "product_category", "promotions", "settings"};
// The entries that need a right stand between the open ones, for example "purchase" before
// "promotions", so comparing with this list checks their places as well as their presence.
const QStringList allEntries = {"dashboard",  "sales_list",     "products",  "product_category",
                                "purchase",   "expenses",       "reporting", "customers_suppliers",
                                "promotions", "users_security", "settings",  "shop_info"};

class HubTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        givenShop();
        // This page stays under the hub: depth is 1 without the hub, and going back has somewhere
        // to land.
        show(new Page, 1000);
    }

    // Opens the hub over the first page at that width and waits for its rights.
    ManagementScreen* open(int width, bool waitForRights = true, QStringList* beforeShown = nullptr)
    {
        auto* hub = new ManagementScreen(shop);
        // Read before control returns to the event loop, so no answer from the store can have been
        // delivered yet.
        if (beforeShown)
            *beforeShown = ManagementScreenTestAccess(hub).entries(false);
        auto pushed = root()->push(hub);
        root()->resize(width, 700);
        if (waitForRights) {
            // Every answer has arrived once a store call queued after them returns.
            await(store().hasPermission(shop, SessionService::currentRole, QStringLiteral("add_stock")));
            // Lets work that the last answers have posted run before the test looks at the menu.
            QCoreApplication::processEvents();
        }
        return hub;
    }
};

TEST_F(HubTest, ARoleWithoutTheSixRightsSeesTheSixOpenEntriesInOrder)
{
    // All six rights are switched off by hand, so the result does not hang on what a salesman
    // holds by default.
    for (const char* key :
         {"view_reporting", "manage_users", "edit_shop_info", "sell_due", "manage_expenses", "add_stock"})
        await(store().setRolePermission(shop, QStringLiteral("salesman"), QString::fromLatin1(key), false));
    signInAs(QStringLiteral("salesman"));
    ManagementScreenTestAccess hub(open(1000));
    EXPECT_EQ(hub.entries(false), openEntries);
}

TEST_F(HubTest, AdminSeesAllTwelve)
{
    // Nobody is signed in here, so the test rests on the fixture's starting role holding all six
    // rights.
    ManagementScreenTestAccess hub(open(1000));
    EXPECT_EQ(hub.entries(false), allEntries);
}

TEST_F(HubTest, AnAmpersandInAnEntryIsShownNotTakenAsAShortcutMark)
{
    ManagementScreen* hub = open(1000);
    auto* entry = hub->findChild<QToolButton*>(QStringLiteral("menu_users_security"));
    ASSERT_NE(entry, nullptr);
    // Qt takes a single ampersand in a button's text as the mark of a shortcut and does not draw
    // it; a doubled one is drawn and gives no mnemonic. The accessible name is plain text and
    // keeps the single one.
    EXPECT_TRUE(QKeySequence::mnemonic(entry->text()).isEmpty()) << entry->text().toStdString();
    EXPECT_EQ(entry->accessibleName(), QStringLiteral("Users & Security"));
}

TEST_F(HubTest, TheGatedEntriesArriveTogetherAfterTheAnswers)
{
    for (const char* key :
         {"view_reporting", "manage_users", "edit_shop_info", "sell_due", "manage_expenses", "add_stock"})
        await(store().setRolePermission(shop, QStringLiteral("manager"), QString::fromLatin1(key), true));
    signInAs(QStringLiteral("manager"));
    QStringList before;
    ManagementScreenTestAccess hub(open(1000, false, &before));
    // Before the answers: only the open entries.
    EXPECT_EQ(before, openEntries);
    // The wait ends at the seventh entry and the next line wants all twelve. If the entries came
    // in one at a time, the comparison would meet a half-filled menu.
    EXPECT_TRUE(waitUntil([&] { return hub.entries(false).size() > 6; }));
    EXPECT_EQ(hub.entries(false), allEntries);
}

TEST_F(HubTest, PanelFrom600AndDrawerBelow)
{
    ManagementScreenTestAccess hub(open(600));
    EXPECT_TRUE(hub.panelShown());
    // 600 and 599 are the two sides of the switch. The panel has to be gone when resize() returns,
    // as no events are processed in between.
    root()->resize(599, 700);
    EXPECT_FALSE(hub.panelShown());
    auto* menuButton = hub.h->findChild<QToolButton*>(QStringLiteral("menuButton"));
    ASSERT_TRUE(menuButton->isVisible());
    QTest::mouseClick(menuButton, Qt::LeftButton);
    EXPECT_TRUE(hub.drawerOpen());
    EXPECT_EQ(hub.entries(true), allEntries);
    // Widening with the drawer open must close it, or the same menu would be there twice.
    root()->resize(600, 700);
    EXPECT_TRUE(hub.panelShown());
    EXPECT_FALSE(hub.drawerOpen());
}

TEST_F(HubTest, AnEntryChosenInTheDrawerShowsItsScreenAndClosesTheDrawer)
{
    ManagementScreenTestAccess hub(open(500));
    hub.openDrawer();
    hub.tap(QStringLiteral("sales_list"), true);
    EXPECT_FALSE(hub.drawerOpen());
    EXPECT_NE(qobject_cast<SalesListScreen*>(hub.content()), nullptr);
}

TEST_F(HubTest, AKeyWithoutAScreenShowsTheSelectOptionText)
{
    ManagementScreenTestAccess hub(open(1000));
    hub.selectKey(QStringLiteral("no_such_entry"));
    auto* text = qobject_cast<QLabel*>(hub.content());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Select an option from the left"));
    EXPECT_TRUE(hub.panelShown());
}

TEST_F(HubTest, SwitchingEntriesWhileAScreenLoadsDropsItsLateResult)
{
    ManagementScreenTestAccess hub(open(1000));
    // Each tap on "settings" replaces a sales list that may still be loading, so five abandoned
    // loads can answer after their screen has gone.
    for (int i = 0; i < 5; ++i) {
        hub.tap(QStringLiteral("sales_list"), false);
        hub.tap(QStringLiteral("settings"), false);
    }
    hub.tap(QStringLiteral("sales_list"), false);
    // A QPointer turns null when its widget is deleted, so a screen destroyed in the meantime
    // cannot pass as the same one by its old address.
    QPointer<QWidget> shown = hub.content();
    // Drain the worker: every load queued meanwhile has answered by now.
    await(store().getProducts(shop));
    QCoreApplication::processEvents();
    EXPECT_EQ(hub.content(), shown.data());
    // The five earlier lists must be deleted, not just hidden.
    EXPECT_EQ(hub.h->findChildren<SalesListScreen*>().size(), 1);
}

TEST_F(HubTest, LogoutLeavesOnlyTheLoginPageAndEmptySession)
{
    ManagementScreenTestAccess hub(open(1000));
    QTest::mouseClick(hub.h->findChild<QToolButton*>(QStringLiteral("logoutButton")), Qt::LeftButton);
    // Depth 1 means that the login page took the place of both the hub and the page below it, so
    // there is no way back into the shop.
    EXPECT_EQ(root()->depth(), 1);
    EXPECT_NE(qobject_cast<LoginScreen*>(root()->currentPage()), nullptr);
    EXPECT_EQ(SessionService::currentShopId, QString());
    EXPECT_EQ(SessionService::currentUsername, QString());
    EXPECT_EQ(SessionService::currentRole, QString());
}

TEST_F(HubTest, ALanguageChangeKeepsTheShownScreenAndItsSearch)
{
    ManagementScreenTestAccess hub(open(1000));
    hub.tap(QStringLiteral("sales_list"), false);
    QPointer<QWidget> shown = hub.content();
    auto* search = shown->findChild<QLineEdit*>();
    ASSERT_NE(search, nullptr);
    // Typed text lives only in the widget, so it would be lost if the screen were built anew.
    search->setText(QStringLiteral("INV-7"));
    await(SettingsService::setLanguage(QStringLiteral("fr")));
    EXPECT_EQ(hub.content(), shown.data());
    EXPECT_EQ(search->text(), QStringLiteral("INV-7"));
    // Proves that the change reached the hub; without it, the two checks above would pass on a hub
    // that ignored the language.
    EXPECT_NE(hub.h->findChild<QLabel*>(QStringLiteral("hubTitle"))->text(), QStringLiteral("Management"));
    await(SettingsService::setLanguage(QStringLiteral("en")));
}

TEST_F(HubTest, TheDrawerHeaderFollowsADarkModeSwitch)
{
    ManagementScreenTestAccess hub(open(500));
    auto* header = hub.h->findChild<QWidget*>(QStringLiteral("drawerHeader"));
    ASSERT_NE(header, nullptr);
    const QString light = Theme::css(Theme::accent());
    EXPECT_TRUE(header->styleSheet().contains(light));
    // What the root view does on the dark-mode switch: the theme, then every page rebuilt.
    Theme::apply(true);
    hub.h->rebuild();
    const QString dark = Theme::css(Theme::accent());
    // Put back before the next ASSERT, which could otherwise end the test and leave the dark theme
    // on for later ones.
    Theme::apply(false);
    // With equal colours, the check after this would hold even for a header that was not restyled.
    ASSERT_NE(dark, light);
    EXPECT_TRUE(header->styleSheet().contains(dark));
}

TEST_F(HubTest, BackPopsTheHub)
{
    ManagementScreenTestAccess hub(open(1000));
    QTest::mouseClick(hub.h->findChild<QToolButton*>(QStringLiteral("backButton")), Qt::LeftButton);
    EXPECT_EQ(root()->depth(), 1);
}

} // namespace
