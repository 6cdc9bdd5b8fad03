/*
 * Tests the sales dashboard at three levels: the charts' static label and scale functions, the
 * whole screen over a store filled by the fixture, and a separate probe program that draws on a
 * virtual X server. The screen loads in the background, so its tests wait for the load counters
 * read through `DashboardScreenTestAccess` before they look at tiles, cards and charts. Cards are
 * found by their title property and the widgets in them by object name.
 */
#include "screen_fixture.h"
#include "screens/dashboard_screen.h"
#include "screens/dashboard_screen_charts.h"
#include "services/settings_service.h"
#include "services/sync_service.h"
#include "widgets/elided_label.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>

class DashboardScreenTestAccess
{
public:
    explicit DashboardScreenTestAccess(DashboardScreen* screen) : s(screen) {}
    int loadsStarted() const { return s->_loadsStarted; }
    // A load overtaken by a newer one is started but does not count as finished, so this number
    // can stay below `loadsStarted`.
    int loadsFinished() const { return s->_loadsFinished; }
    int listWidth() const { return s->_listWidth(); }
    DashboardScreen* s;
};

namespace {

// For an elided label this is the whole text, not the part that fits its width, so the comparisons
// do not depend on the layout. A widget of another kind gives an empty string.
QString textOf(QWidget* widget)
{
    if (auto* elided = dynamic_cast<ElidedLabel*>(widget))
        return elided->fullText();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    return {};
}

class DashboardTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        givenShop();
        // The tiles print the currency in front of the figure; a fixed sign lets the tests compare
        // whole texts such as "$42".
        SettingsService::currencyNotifier().setValue(QStringLiteral("$"));
    }

    // Returns once the first load has stored its figures, so a test that waits for a reload has to
    // wait for a count of 2.
    DashboardScreen* open(int width = 1000, int height = 900)
    {
        auto* screen = new DashboardScreen(shop);
        show(screen, width, height);
        DashboardScreenTestAccess access(screen);
        EXPECT_TRUE(waitUntil([&] { return access.loadsFinished() >= 1; }));
        return screen;
    }

    // Null when no card has this title.
    static QWidget* card(QWidget* screen, const QString& title)
    {
        for (auto* candidate : screen->findChildren<QWidget*>("dashboardCard"))
            if (candidate->property("title") == title)
                return candidate;
        return nullptr;
    }

    static QStringList texts(QWidget* parent, const char* name)
    {
        QStringList found;
        for (auto* widget : parent->findChildren<QWidget*>(QLatin1String(name)))
            found << textOf(widget);
        return found;
    }

    // Lays the screen out so that its list is exactly `listWidth` wide.
    void fitListWidth(DashboardScreen* screen, int listWidth)
    {
        DashboardScreenTestAccess access(screen);
        // The list is narrower than the window, so the window is corrected by the difference: with
        // a list of 950 in a window of 1000, a wish for 720 gives 770. The new width can change
        // the layout again, hence up to four rounds.
        for (int round = 0; round < 4 && access.listWidth() != listWidth; ++round) {
            root()->resize(root()->width() + listWidth - access.listWidth(), root()->height());
            // Not a wait for a condition: the counter turns true at the third call, which leaves
            // the layout some turns of the event loop to settle.
            waitUntil([turns = 0]() mutable { return turns++ > 1; });
        }
        ASSERT_EQ(access.listWidth(), listWidth);
    }
};

TEST(DashboardChartTest, AxisAndBarLabelsAndShares)
{
    // From 1000 on the label is rounded to whole thousands. Below that the fraction is cut off, so
    // 999.9 stays "999" and does not become "1000".
    EXPECT_EQ(DashboardBarChart::axisLabel(2400), "2k");
    EXPECT_EQ(DashboardBarChart::axisLabel(2600), "3k");
    EXPECT_EQ(DashboardBarChart::axisLabel(1000), "1k");
    EXPECT_EQ(DashboardBarChart::axisLabel(999.9), "999");
    EXPECT_EQ(DashboardBarChart::axisLabel(0), "0");
    // Months lose their century and days their year; a label that is already short stays as it is.
    EXPECT_EQ(DashboardBarChart::barLabel("2025-03"), "25-03");
    EXPECT_EQ(DashboardBarChart::barLabel("2025-03-14"), "03-14");
    EXPECT_EQ(DashboardBarChart::barLabel("03-14"), "03-14");
    // The axis ends 15 % above the highest value: 2000 x 1.15 = 2300. With nothing but zeros it
    // ends at 1, so that it still has a height.
    EXPECT_DOUBLE_EQ(DashboardBarChart::axisTop({100, 2000}), 2300);
    EXPECT_DOUBLE_EQ(DashboardBarChart::axisTop({0, 0}), 1);
    EXPECT_EQ(DashboardDonut::percentText(1, 3), "33%");
    EXPECT_EQ(DashboardDonut::percentText(2, 3), "67%");
    // A total of 0 has to give a share of 0% instead of a division by zero.
    EXPECT_EQ(DashboardDonut::percentText(0, 0), "0%");
}

TEST_F(DashboardTest, AShopWithoutRecords)
{
    DashboardScreen* screen = open();
    EXPECT_EQ(texts(screen, "kpiValue"), QStringList(6, QStringLiteral("$0")));
    for (const char* title : {"Monthly Sales", "Daily Sales", "Top Products (Top 5)", "Top Product Groups",
                              "Top Customers", "Customers with Due"})
        EXPECT_EQ(texts(card(screen, QLatin1String(title)), "emptyText"), QStringList{"No data"}) << title;
    EXPECT_EQ(texts(card(screen, "Low Stock Products"), "emptyText"),
              QStringList{"All products are well stocked"});
}

TEST_F(DashboardTest, BarsDonutRanksDuesAndLowStock)
{
    const qint64 drinksId = givenCategory({.name = "Drinks"});
    const qint64 snacksId = givenCategory({.name = "Snacks"});
    const qint64 tea = givenProduct({.name = "Tea", .price = 10, .stock = 0, .category = drinksId});
    const qint64 chips = givenProduct({.name = "Chips", .price = 10, .stock = 1, .category = snacksId});
    givenProduct({.name = "Salt", .price = 1, .stock = 5});
    givenProduct({.name = "Rice", .price = 1, .stock = 6});
    // Eight months with sales: the chart keeps the seven newest, the oldest at the left.
    const QDate month(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    for (int back = 7; back >= 0; --back) {
        const QString date = month.addMonths(-back).toString("yyyy-MM-dd") + "T10:00:00.000";
        // Last month stands out with 2400, which gives the chart's top and its "2k" label a known
        // source.
        const double amount = back == 1 ? 2400 : 100;
        givenStampedSale({.lines = {{.product = tea, .price = amount, .buyingCost = 1}}, .date = date});
    }
    const QString today = QDate::currentDate().toString("yyyy-MM-dd") + "T09:00:00.000";
    givenStampedSale(
        {.lines = {{.product = chips, .name = "Chips", .price = 50, .buyingCost = 1}}, .date = today});
    // This line has no product id, as when the product no longer exists, and so no category
    // either.
    givenStampedSale({.lines = {{.name = "Gone", .price = 50, .buyingCost = 1}}, .date = today});
    // Dues of 10, 20, 30 and 40, dated 2020: too old for the seven months of the chart, but still
    // owed.
    for (int n = 0; n < 4; ++n) {
        const qint64 customer = givenCustomer({.name = QStringLiteral("C%1").arg(n)});
        givenStampedSale(
            {.lines = {{.product = chips, .name = "Chips", .price = 10.0 * (n + 1), .buyingCost = 1}},
             .date = "2020-01-01T10:00:00.000",
             .cash = 0,
             .due = 10.0 * (n + 1),
             .customerId = customer,
             .customer = QStringLiteral("C%1").arg(n)});
    }

    DashboardScreen* screen = open(1000, 1400);
    auto* monthly = card(screen, "Monthly Sales")->findChild<DashboardBarChart*>();
    ASSERT_NE(monthly, nullptr);
    QStringList months;
    for (int back = 6; back >= 0; --back)
        months << month.addMonths(-back).toString("yy-MM");
    EXPECT_EQ(monthly->barLabels(), months);
    // Index 5 of the seven is last month, as index 6 is the current one.
    EXPECT_DOUBLE_EQ(monthly->values().at(5), 2400);
    EXPECT_DOUBLE_EQ(monthly->top(), 2400 * 1.15);
    EXPECT_TRUE(monthly->valueLabels().contains("2k")) << monthly->valueLabels().join(',').toStdString();

    // Every product group's share, largest first; a gone product counts as "Uncategorized".
    auto* donut = card(screen, "Top Product Groups")->findChild<DashboardDonut*>();
    ASSERT_NE(donut, nullptr);
    EXPECT_EQ(texts(donut, "legendName"), (QStringList{"Drinks", "Snacks", "Uncategorized"}));
    // The shares match this month's sales: Tea 100, Chips 50 and Gone 50 of 200. Over all time Tea
    // alone would have 3100.
    EXPECT_EQ(donut->percentages(), (QStringList{"50%", "25%", "25%"}));

    // Dues: all time, the three largest; the tile sums all of them.
    EXPECT_EQ(texts(card(screen, "Customers with Due"), "dueName"), (QStringList{"C3", "C2", "C1"}));
    // 10 + 20 + 30 + 40 = 100, including C0, which the list of three leaves out.
    EXPECT_EQ(texts(screen, "kpiValue").at(1), "$100");

    // Stock 0 is red, 1 and 5 orange, 6 not listed.
    QWidget* lowStock = card(screen, "Low Stock Products");
    // The lowest stock comes first. The stamped sales above do not touch the stock: Chips was sold
    // five times and still has its 1.
    EXPECT_EQ(texts(lowStock, "lowStockName"), (QStringList{"Tea", "Chips", "Salt"}));
    QList<QColor> colours;
    for (auto* badge : lowStock->findChildren<QLabel*>("stockBadge"))
        colours << badge->property("badgeColour").value<QColor>();
    EXPECT_EQ(texts(lowStock, "stockBadge"), (QStringList{"0", "1", "5"}));
    EXPECT_EQ(colours, (QList<QColor>{Theme::error, Theme::warning, Theme::warning}));

    // "Today": at most one daily bar; the monthly chart stays all time.
    child<QPushButton>(screen, "period_today")->click();
    DashboardScreenTestAccess access(screen);
    // The click starts a second load; before it is finished the cards may still show the earlier
    // period.
    ASSERT_TRUE(waitUntil([&] { return access.loadsFinished() == 2; }));
    EXPECT_EQ(card(screen, "Daily Sales")->findChild<DashboardBarChart*>()->barLabels().size(), 1);
    EXPECT_EQ(card(screen, "Monthly Sales")->findChild<DashboardBarChart*>()->barLabels(), months);
    EXPECT_EQ(texts(card(screen, "Top Products (Top 5)"), "rankName"), (QStringList{"Chips", "Gone"}));
}

TEST_F(DashboardTest, ReloadsWhenTheSyncBringsChangesAndTheNewestLoadWins)
{
    DashboardScreen* screen = open();
    DashboardScreenTestAccess access(screen);
    givenStampedSale({.lines = {{.price = 42, .buyingCost = 1}},
                      .date = QDate::currentDate().toString("yyyy-MM-dd") + "T08:00:00.000"});
    auto& version = SyncService::instance().dataVersionNotifier;
    // Both changes come without a turn of the event loop between them, so the second load starts
    // while the first is still under way.
    version.setValue(version.value() + 1);
    version.setValue(version.value() + 1);
    ASSERT_TRUE(waitUntil([&] { return access.loadsFinished() == 2; }));
    // A few more turns give the overtaken load time to arrive. Were it stored after all, the count
    // below would be 3.
    waitUntil([turns = 0]() mutable { return turns++ > 3; });
    // Two loads started together; only the newer stored its figures.
    EXPECT_EQ(access.loadsStarted(), 3);
    EXPECT_EQ(access.loadsFinished(), 2);
    EXPECT_EQ(texts(screen, "kpiValue").at(0), "$42");
}

TEST_F(DashboardTest, Breakpoints)
{
    DashboardScreen* screen = open(1000, 900);
    struct Case
    {
        int listWidth;
        int tilesPerRow;
        bool sideBySide;
        bool headerOneLine;
    };
    // The widths lie on both sides of each limit: at 720 there are three tiles per row and paired
    // panels, at 719 no longer; at 450 the header fits on one line, at 449 not.
    for (const Case c : {Case{720, 3, true, true}, Case{719, 2, false, true}, Case{450, 2, false, true},
                         Case{449, 2, false, false}}) {
        fitListWidth(screen, c.listWidth);
        EXPECT_EQ(child<QWidget>(screen, "kpiGrid")->property("tilesPerRow").toInt(), c.tilesPerRow)
            << c.listWidth;
        EXPECT_EQ(child<QWidget>(screen, "panelPair")->property("sideBySide").toBool(), c.sideBySide)
            << c.listWidth;
        EXPECT_EQ(child<QWidget>(screen, "dashboardHeader")->property("oneLine").toBool(), c.headerOneLine)
            << c.listWidth;
    }
}

// There is nothing to compare here: the test passes if neither the pending load nor the later
// change notice touches the deleted screen.
TEST_F(DashboardTest, DiscardedWhileLoadingIsHarmless)
{
    auto* screen = new DashboardScreen(shop);
    show(screen);
    root()->pushReplacement(new Page);
    delete screen;
    auto idle = [](Connection&) { return 0; };
    await(store().run(idle));
    auto& version = SyncService::instance().dataVersionNotifier;
    version.setValue(version.value() + 1);
    waitUntil([turns = 0]() mutable { return turns++ > 3; });
}

// Draws the dashboard on a real X server and checks that its charts put pixels on the screen.
TEST(DashboardOnScreenTest, ChartsAreDrawn)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    QProcess server;
    // With `-displayfd 1` the server picks a free display itself and writes its number to standard
    // output, so parallel runs do not collide. The screen is larger than the probe's window of
    // 1200 x 1300.
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1600x1400x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted(10000));
    QByteArray display;
    // The number may arrive in pieces and is complete only with its newline. The loop also ends
    // when nothing comes for 20 seconds, which the next check reports.
    while (!display.contains('\n') && server.waitForReadyRead(20000))
        display += server.readAllStandardOutput();
    ASSERT_TRUE(display.contains('\n')) << "Xvfb gave no display number";
    const QString number = QString::fromLatin1(display).trimmed();

    QTemporaryDir folder;
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + number);
    // Replaces any platform set for the test run itself, since the probe has to draw on the X
    // server.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("TAVLO_PROBE_FOLDER"), folder.path());
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(TAVLO_SCREENSHOT_PROBE), {});
    const bool finished = probe.waitForFinished(120000);
    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    const QString errors = QString::fromUtf8(probe.readAllStandardError());
    // The server is stopped before the checks, because a failed ASSERT leaves the test at once.
    server.terminate();
    server.waitForFinished(10000);
    ASSERT_TRUE(finished) << errors.toStdString();
    ASSERT_EQ(probe.exitCode(), 0) << output.toStdString() << errors.toStdString();

    // "chart <name> <drawn pixels> <area pixels>" per chart.
    int charts = 0;
    for (const QString& line : output.split('\n')) {
        const QStringList parts = line.split(' ');
        // Skips other output and the empty piece after the last newline.
        if (parts.size() != 4 || parts[0] != "chart")
            continue;
        ++charts;
        const double drawn = parts[2].toDouble();
        const double area = parts[3].toDouble();
        EXPECT_GT(area, 10000) << line.toStdString();
        // At least one bar of 14 x 50, or a good part of the ring.
        EXPECT_GT(drawn, 700) << line.toStdString();
    }
    // The monthly bars, the daily bars and the ring of product groups.
    EXPECT_EQ(charts, 3) << output.toStdString();
    EXPECT_FALSE(QImage(folder.filePath("dashboard.png")).isNull());
}

} // namespace
