// Shows the dashboard of a small shop on the X server named by DISPLAY, grabs the screen and
// prints, for each chart, how many of its pixels are coloured:
// "chart <name> <coloured pixels> <area pixels>". The grab is saved as dashboard.png in
// TAVLO_PROBE_FOLDER, which also holds the database.

#include "await.h"
#include "screens/dashboard_screen.h"
#include "screens/dashboard_screen_charts.h"
#include "services/app_paths.h"
#include "services/database_helper.h"
#include "services/preferences.h"
#include "services/session_service.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QChart>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

// Runs one statement as a database job and waits for it, so the statements take effect in the
// order of the calls. The job captures copies of the text and the parameters.
void execute(const QString& sql, const QVariantList& params)
{
    auto job = [=](Connection& db) { db.execute(sql, params); };
    await(DatabaseHelper::instance().run(job));
}

// Coloured pixels: the bars and sections. Axes, grid lines and labels are grey and do not count.
qint64 drawnPixels(const QImage& image, const QRect& area)
{
    // Both bounds are inclusive, since a QRect's bottom and right are its last row and column. For
    // an empty area the loops do not run and the result is 0.
    qint64 drawn = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const int high = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
            const int low = std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
            // Grey has nearly equal channels: (200, 200, 200) differs by 0. A colour such as (240,
            // 120, 20) differs by 220 and counts.
            if (high - low > 60)
                ++drawn;
        }
    return drawn;
}

} // namespace

// The exit code names the step that failed: 2 no folder given, 3 shop not registered, 4 window not
// exposed, 5 charts not there in time. 0 means that the counts were printed.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = qEnvironmentVariable("TAVLO_PROBE_FOLDER");
    if (folder.isEmpty())
        return 2;
    // The folders are set before the database helper is first used, so that preferences and
    // database land in the probe's folder.
    Preferences::useFile(QDir(folder).filePath(QStringLiteral("preferences.ini")));
    AppPaths::setDatabasesFolder(folder);
    AppPaths::setDocumentsFolder(folder);
    const QString shop = QStringLiteral("shop-1");
    SessionService::currentShopId = shop;
    SessionService::currentUsername = QStringLiteral("alice");
    SessionService::currentRole = QStringLiteral("admin");
    // A value in the answer means that registering failed.
    if (await(DatabaseHelper::instance().registerShop(
            shop, QStringLiteral("alice"), QStringLiteral("01700000000"), QStringLiteral("secret-pass"))))
        return 3;
    const qint64 drinks = await(DatabaseHelper::instance().insertCategory(shop, QStringLiteral("Drinks"), 0));
    const qint64 tea = await(DatabaseHelper::instance().insertProduct(
        shop, QStringLiteral("Tea"), std::nullopt, drinks, 1, 10, 0, std::nullopt));
    const QDate today = QDate::currentDate();
    for (int back = 0; back < 6; ++back) {
        const QString date =
            today.addDays(-back).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T10:00:00.000");
        // The day `back` days ago gets back + 1 sales of 100, so the daily bars differ in height:
        // 100 today, 600 five days ago.
        for (int n = 0; n <= back; ++n) {
            execute(QStringLiteral(
                        "INSERT INTO pos_sales (shop_id, username, customer_name, sale_date, subtotal, tax, "
                        "discount, total, cash_amount, card_amount, due_amount) "
                        "VALUES (?, 'alice', 'Walking Customer', ?, 100, 0, 0, 100, 100, 0, 0)"),
                    {shop, date});
            // `last_insert_rowid()` refers to the sale inserted just before, so no other insert
            // may come between the two. Odd days sell Tea and even days a line without a product,
            // 12 and 9 lines in all, which gives the group chart more than one section.
            execute(QStringLiteral(
                        "INSERT INTO pos_sale_items (sale_id, shop_id, product_id, product_name, price, "
                        "quantity, line_total, buying_cost) VALUES (last_insert_rowid(), ?, ?, ?, 100, 1, "
                        "100, 50)"),
                    {shop, back % 2 ? tea : QVariant(),
                     back % 2 ? QStringLiteral("Tea") : QStringLiteral("Loose")});
        }
    }

    Navigator nav;
    setNavigatorKey(&nav);
    auto* screen = new DashboardScreen(shop);
    nav.pushReplacement(screen);
    nav.resize(1200, 1300);
    // The window starts in the corner so that all of its 1200 x 1300 fits on the screen; the grab
    // takes what the screen shows.
    nav.move(0, 0);
    nav.show();
    if (!QTest::qWaitForWindowExposed(&nav, 20000))
        return 4;
    // Loaded once the charts are there; then drawn without their entry animation.
    QList<QChartView*> views;
    // Each wait lets events run, which the load needs in order to finish. The loop gives up after
    // 2000 turns of 5 ms, at least 10 seconds.
    for (int turn = 0; turn < 2000 && views.size() < 3; ++turn) {
        QTest::qWait(5);
        views = screen->findChildren<QChartView*>();
    }
    if (views.size() < 3)
        return 5;
    // Bars grow and sections sweep in for 150 ms; the grab waits until they stand.
    QTest::qWait(600);
    const QImage image =
        nav.screen()->grabWindow(nav.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    image.save(QDir(folder).filePath(QStringLiteral("dashboard.png")));
    // The grab is in device pixels and the widgets measure in logical ones. A grab 2400 wide of a
    // window 1200 wide gives a scale of 2.
    const qreal scale = image.width() / qreal(nav.width());
    for (QChartView* view : views) {
        const QRect local(view->mapTo(&nav, QPoint(0, 0)), view->size());
        const QRect area(QPoint(int(local.left() * scale), int(local.top() * scale)),
                         QSize(int(local.width() * scale), int(local.height() * scale)));
        // A chart may reach beyond the window, and pixels outside the image must not be read. The
        // printed area is that of the part inside.
        const QRect clipped = area.intersected(image.rect());
        const QString name = view->objectName().isEmpty() ? QStringLiteral("chart") : view->objectName();
        // The reader splits the line at spaces and expects four fields, so a chart's object name
        // must not contain a space.
        std::printf("chart %s %lld %lld\n", qPrintable(name),
                    static_cast<long long>(drawnPixels(image, clipped)),
                    static_cast<long long>(clipped.width()) * clipped.height());
    }
    std::fflush(stdout);
    // The key points to a local object and has to be cleared before `nav` is destroyed.
    setNavigatorKey(nullptr);
    await(DatabaseHelper::instance().close());
    return 0;
}
