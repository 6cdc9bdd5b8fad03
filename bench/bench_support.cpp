/*
 * Makes product rows, times three ways of reading a shop's catalogue and runs benchmarks in a
 * throwaway environment. runShopBenchmarks() points preferences, databases and documents at a
 * temporary folder, calls fill() and only then starts the benchmarks, so the reads expect to run
 * inside it. bareCatalogueRead() uses plain SQLite calls, as a baseline for the two DatabaseHelper
 * loads.
 */
#include "bench_support.h"

#include "await.h"
#include "services/app_paths.h"
#include "services/database_helper.h"
#include "services/preferences.h"
#include "services/product_catalogue.h"
#include "services/session_service.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <cstdio>
#include <iterator>

namespace BenchSupport {

QList<QVariantMap> productRows(int count)
{
    static const char* brands[] = {"Golden", "Fresh",  "Royal", "Daily",   "Green",
                                   "Sunny",  "Prime",  "Happy", "Classic", "Pure",
                                   "Nature", "Silver", "Ocean", "Family",  "Premium"};
    static const char* items[] = {"Basmati Rice",  "Chocolate Bar",  "Green Tea",       "Milk Powder",
                                  "Sunflower Oil", "Tomato Ketchup", "Butter Cookies",  "Orange Juice",
                                  "Dish Soap",     "Toothpaste",     "Shampoo",         "Lentils",
                                  "Sugar",         "Salt",           "Instant Noodles", "Coffee Beans",
                                  "Peanut Butter", "Corn Flakes",    "Mineral Water",   "Hand Wash"};
    static const char* sizes[] = {"100 g",  "250 g",  "500 g", "1 kg", "5 kg",
                                  "250 ml", "500 ml", "1 l",   "2 l"};
    // A fixed seed gives the same rows on every run, so timings can be compared.
    QRandomGenerator rng(7);
    QList<QVariantMap> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString name =
            QString::fromLatin1(brands[rng.bounded(int(std::size(brands)))]) + QLatin1Char(' ') +
            QString::fromLatin1(items[rng.bounded(int(std::size(items)))]) + QLatin1Char(' ') +
            QString::fromLatin1(sizes[rng.bounded(int(std::size(sizes)))]) + QLatin1Char(' ') +
            QString::number(i);
        // Draws of 0 to 7 out of 10 give a barcode, about four rows in five; the rest hold a null
        // variant. The numbers have 13 digits and may repeat.
        const QVariant barcode = rng.bounded(10) < 8
                                     ? QVariant(QString::number(8900000000000LL + rng.bounded(99999999)))
                                     : QVariant();
        // For i = 95 the row gets id 96, price 15 and stock 4. Stock runs from 0 to 6, so every
        // seventh row has none.
        rows.append({{QStringLiteral("id"), i + 1},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("barcode"), barcode},
                     {QStringLiteral("price"), 10.0 + i % 90},
                     {QStringLiteral("stock"), i % 7}});
    }
    return rows;
}

// bareCatalogueRead() takes the columns by position, so this order and its indexes change
// together: texts at 1, 2 and 8, numbers elsewhere. The left join keeps products without a
// category, whose null tax_percent reads as 0.
const char* const catalogueColumns =
    "SELECT p.id, p.name, p.barcode, p.price, p.buying_price, p.stock, p.category_id, "
    "c.tax_percent, p.image_path "
    "FROM pos_products p LEFT JOIN pos_categories c ON c.id = p.category_id "
    "WHERE p.shop_id = ? ORDER BY p.name";

qint64 bareCatalogueRead()
{
    auto job = [](Connection& db) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db.handle(), catalogueColumns, -1, &stmt, nullptr);
        // SQLITE_STATIC makes SQLite use these bytes without copying them, so they must live until
        // the statement is finalized.
        const QByteArray shop = shopId.toUtf8();
        sqlite3_bind_text(stmt, 1, shop.constData(), int(shop.size()), SQLITE_STATIC);
        qint64 bytes = 0;
        double sum = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            sum += double(sqlite3_column_int64(stmt, 0)) + sqlite3_column_double(stmt, 3) +
                   sqlite3_column_double(stmt, 4) + double(sqlite3_column_int64(stmt, 5)) +
                   double(sqlite3_column_int64(stmt, 6)) + sqlite3_column_double(stmt, 7);
            // Six number columns count as 8 bytes each. With the name "Fresh Salt 1 kg 12", a
            // 13-digit barcode and no image path, a row comes to 48 + 18 + 13 = 79 bytes.
            bytes += 6 * 8;
            for (int text : {1, 2, 8}) {
                benchmark::DoNotOptimize(sqlite3_column_text(stmt, text));
                bytes += sqlite3_column_bytes(stmt, text);
            }
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(sum);
        return bytes;
    };
    return await(DatabaseHelper::instance().run(job));
}

double catalogueColumnMb()
{
    // Read once, on the first call, and kept, so that call has to come after the data is in.
    static const double mb = double(bareCatalogueRead()) / (1024.0 * 1024.0);
    return mb;
}

void BM_BareRead(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bareCatalogueRead());
    // Set after the loop, when the clock has stopped, so the extra read is not timed.
    state.counters["column_MB"] = catalogueColumnMb();
}

void BM_LoadCatalogue(benchmark::State& state)
{
    for (auto _ : state) {
        ProductCatalogue catalogue = await(DatabaseHelper::instance().getCatalogue(shopId));
        benchmark::DoNotOptimize(catalogue.size());
    }
}

void BM_LoadProductRows(benchmark::State& state)
{
    for (auto _ : state) {
        QList<QVariantMap> rows = await(DatabaseHelper::instance().getProducts(shopId));
        benchmark::DoNotOptimize(rows.size());
    }
}

double residentMb()
{
    // Hands freed heap memory back to the system first, as it could still count as resident.
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // In a line such as "VmRSS: 204800 kB" the first word after the six characters of the name is
    // 204800, which gives 200 MB.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return double(line.mid(6).trimmed().split(' ').first().toLongLong()) / 1024.0;
    return 0;
}

void spinUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // An interval of 0 tests the condition on each turn of the event loop. There is no time limit:
    // a condition that never holds blocks for good.
    poll.start(0);
    if (!done())
        loop.exec();
}

int runShopBenchmarks(int argc, char** argv, const std::function<void()>& fill)
{
    // The offscreen platform's note about window size hints would drown the table.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (!message.contains(QLatin1String("propagateSizeHints")))
            std::fprintf(stderr, "%s%s\n", type == QtDebugMsg ? "" : "warning: ", qPrintable(message));
    });
    // Must come before QApplication, which picks its platform plugin when constructed; a value
    // already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Preferences::useFile(dir.filePath(QStringLiteral("preferences.ini")));
    QDir().mkpath(dir.filePath(QStringLiteral("databases")));
    QDir().mkpath(dir.filePath(QStringLiteral("documents")));
    AppPaths::setDatabasesFolder(dir.filePath(QStringLiteral("databases")));
    AppPaths::setDocumentsFolder(dir.filePath(QStringLiteral("documents")));
    SessionService::currentShopId = shopId;
    SessionService::currentUsername = QStringLiteral("bench");
    SessionService::currentRole = QStringLiteral("admin");
    fill();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closes the database while its folder still exists; dir deletes the folder when this function
    // returns.
    await(DatabaseHelper::instance().close());
    return 0;
}

} // namespace BenchSupport
