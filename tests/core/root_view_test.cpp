/*
 * Drives the main window through settings changes and page navigation and checks what the user
 * would see. Settings are changed through SettingsService and awaited, so the window's direction,
 * palette or rebuild count is read as soon as the task ends. Page changes go through the window's
 * Navigator, whose depth and current page are read back after each step.
 */
#include "await.h"
#include "main.h"
#include "services/settings_service.h"
#include "temp_env.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class RootViewTest : public TempEnvTest
{
};

TEST_F(RootViewTest, ArabicTurnsTheInterfaceRightToLeftAndBack)
{
    TavloPosApp root;
    root.show();
    EXPECT_EQ(root.windowTitle(), QStringLiteral("TavloPOS"));
    EXPECT_EQ(root.layoutDirection(), Qt::LeftToRight);

    await(SettingsService::setLanguage(QStringLiteral("ar")));
    EXPECT_EQ(root.layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);

    await(SettingsService::setLanguage(QStringLiteral("fr")));
    EXPECT_EQ(root.layoutDirection(), Qt::LeftToRight);
}

// Stands in for a page and counts how often the window asks it to rebuild.
class CountingPage : public Page
{
public:
    void rebuild() override { ++rebuilds; }
    int rebuilds = 0;
};

TEST_F(RootViewTest, ThemeLanguageAndCurrencyRebuildEveryPageButProductPanelDoesNot)
{
    TavloPosApp root;
    auto* page = new CountingPage;
    root.navigator()->pushReplacement(page);

    await(SettingsService::setDarkMode(true));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).lightness() < 128, true);
    await(SettingsService::setLanguage(QStringLiteral("bn")));
    await(SettingsService::setCurrency(QStringLiteral("USD")));
    // One rebuild each for dark mode, language and currency; a setting that rebuilt twice would
    // show here as 4.
    EXPECT_EQ(page->rebuilds, 3);
    await(SettingsService::setShowProductPanel(false));
    EXPECT_EQ(page->rebuilds, 3);
}

TEST_F(RootViewTest, PopResumesThePusherAndResetLeavesOnePage)
{
    TavloPosApp root;
    Navigator* nav = root.navigator();
    auto* first = new Page;
    nav->pushReplacement(first);
    auto* second = new Page;
    // The pointers are parameters, not captures: a coroutine keeps its parameters in its own
    // frame, while captures would die with the temporary lambda at the end of this statement.
    auto pending = [](Navigator* n, Page* p) -> QCoro::Task<QVariant> {
        co_return co_await n->push(p);
    }(nav, second);
    EXPECT_EQ(nav->currentPage(), second);
    nav->pop(QStringLiteral("done"));
    // The value given to pop() comes out of the pusher's co_await.
    EXPECT_EQ(await(std::move(pending)).toString(), QStringLiteral("done"));
    EXPECT_EQ(nav->depth(), 1);

    (void)nav->push(new Page);
    auto* login = new Page;
    nav->resetTo(login);
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->currentPage(), login);
}

// A page with its back arrow in the spot where every page has one.
class BackPage : public Page
{
public:
    explicit BackPage(Navigator* nav)
    {
        auto* back = new QPushButton(QStringLiteral("Back"), this);
        back->setGeometry(4, 4, 80, 32);
        QObject::connect(back, &QPushButton::clicked, nav, [nav] { nav->pop(); });
    }
};

// The second press of a double click on a back arrow lands on the arrow of the page below: it goes
// back one page, not two. On a page that stays, both presses count.
TEST_F(RootViewTest, ADoubleClickThatChangesThePageActsOnce)
{
    TavloPosApp root;
    root.resize(400, 300);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    Navigator* nav = root.navigator();
    auto* home = new Page;
    int taps = 0;
    auto* count = new QPushButton(QStringLiteral("Count"), home);
    count->setGeometry(4, 4, 80, 32);
    QObject::connect(count, &QPushButton::clicked, home, [&] { ++taps; });
    nav->pushReplacement(home);
    (void)nav->push(new BackPage(nav));
    (void)nav->push(new BackPage(nav));
    // The centre of the buttons: 4 + 80/2 = 44 and 4 + 32/2 = 20, mapped from the navigator to the
    // window.
    const QPoint arrow = nav->mapTo(&root, QPoint(44, 20));

    // Sent to the window, not to a button, so that Qt picks the widget under the pointer for each
    // press.
    QTest::mouseDClick(root.windowHandle(), Qt::LeftButton, {}, arrow);
    // Home plus two pages makes 3; one step back leaves 2.
    EXPECT_EQ(nav->depth(), 2);

    nav->pop();
    ASSERT_EQ(nav->currentPage(), home);
    QTest::mouseDClick(root.windowHandle(), Qt::LeftButton, {}, arrow);
    EXPECT_EQ(taps, 2);
}

} // namespace
