// The open step of the database on a large shop file, next to a bare sqlite3_open of the same file,
// and on a small one: the step must not grow with the size of any table. The large file (100,000
// products, 1,000,000 sales, 3,000,000 sale lines and their stock moves, 100,000 expenses) and the
// small one (a hundredth of each) are made once in $TAVLO_BENCH_DIR (default: the system temp
// folder) and reused by later runs.
#include "await.h"
#include "services/app_paths.h"
#include "services/database_helper.h"
#include "services/sync_schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>

namespace {

constexpr qint64 linesPerSale = 3;

struct Size
{
    const char* name;
    qint64 products;
    qint64 sales;
    qint64 expenses;
};
constexpr Size large{"large", 100000, 1000000, 100000};
constexpr Size small{"small", 1000, 10000, 1000};

QString benchFolder(const Size& size)
{
    const QString base = qEnvironmentVariable("TAVLO_BENCH_DIR", QDir::tempPath());
    return QDir(base).filePath(QStringLiteral("tavlo_store_open_bench_%1").arg(QLatin1String(size.name)));
}

// Fills the tables inside SQLite itself, rows already tracked and sent (as after a sync), so the
// file is in the steady state of a shop that has been selling for years.
void generate(const Size& size)
{
    const qint64 products = size.products;
    const qint64 sales = size.sales;
    const qint64 expenses = size.expenses;
    auto fill = [products, sales, expenses](Connection& db) {
        db.exec(QStringLiteral("PRAGMA cache_size = -1000000"));
        Transaction tx(db);
        runWithoutSyncTracking(db, [&] {
            const QString id = newSyncIdSql();
            const QString now = nowMillisSql();
            db.execute(QStringLiteral(
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                           "INSERT INTO pos_products (shop_id, barcode, name, buying_price, price, stock, "
                           "sync_id, updated_at, dirty) "
                           "SELECT 'S1', 'B' || i, 'Product ' || i, 1.5, 2.5, 970, %1, %2, 0 FROM n")
                           .arg(id, now),
                       {products});
            db.execute(
                QStringLiteral("INSERT INTO pos_stock_moves (shop_id, product_id, delta, reason, note, "
                               "created_at, sync_id, updated_at, dirty) "
                               "SELECT shop_id, id, 1000, 'initial', 'opening stock', "
                               "'2020-01-01T00:00:00.000', 'init-' || sync_id, %1, 0 FROM pos_products")
                    .arg(now));
            db.execute(
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                               "INSERT INTO pos_sales (shop_id, username, customer_name, sale_date, "
                               "invoice_number, subtotal, tax, discount, total, cash_amount, sync_id, "
                               "updated_at, dirty) "
                               "SELECT 'S1', 'ann', 'Walking Customer', "
                               "strftime('%Y-%m-%dT%H:%M:%S.000', 1577836800 + i * 60, 'unixepoch'), "
                               "'INV-' || i, 7.5, 0, 0, 7.5, 7.5, %1, %2, 0 FROM n")
                    .arg(id, now),
                {sales});
            db.execute(QStringLiteral(
                           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                           "INSERT INTO pos_sale_items (sale_id, shop_id, product_id, product_name, price, "
                           "quantity, line_total, buying_cost, sync_id, updated_at, dirty) "
                           "SELECT i / 3 + 1, 'S1', i % ? + 1, 'Product', 2.5, 1, 2.5, 1.5, %1, %2, 0 "
                           "FROM n")
                           .arg(id, now),
                       {sales * linesPerSale - 1, products});
            db.execute(
                QStringLiteral("INSERT INTO pos_stock_moves (shop_id, product_id, delta, reason, username, "
                               "created_at, sync_id, updated_at, dirty) "
                               "SELECT 'S1', product_id, -quantity, 'sale', 'ann', "
                               "'2020-01-01T00:00:00.000', %1, %2, 0 FROM pos_sale_items")
                    .arg(id, now));
            db.execute(
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                               "INSERT INTO pos_expenses (shop_id, title, category, amount, expense_date, "
                               "payment_method, username, sync_id, updated_at, dirty) "
                               "SELECT 'S1', 'Expense ' || i, 'Shop Rent', 12.5, "
                               "strftime('%Y-%m-%dT%H:%M:%S.000', 1577836800 + i * 600, 'unixepoch'), "
                               "'cash', 'ann', %1, %2, 0 FROM n")
                    .arg(id, now),
                {expenses});
        });
        tx.commit();
    };
    await(DatabaseHelper::instance().run(fill), std::chrono::hours(1)); // minutes for the large file
}

void prepareFile(const Size& size)
{
    QDir().mkpath(benchFolder(size));
    AppPaths::setDatabasesFolder(benchFolder(size));
    const QString ready = QDir(benchFolder(size)).filePath(QStringLiteral("generated"));
    if (!QFile::exists(ready)) {
        QFile::remove(DatabaseHelper::databasePath());
        QElapsedTimer timer;
        timer.start();
        generate(size);
        await(DatabaseHelper::instance().close());
        QFile(ready).open(QIODevice::WriteOnly);
        std::fprintf(stderr, "generated %s in %.1f s\n", qPrintable(DatabaseHelper::databasePath()),
                     timer.elapsed() / 1000.0);
    }
    // One opening that settles the file (one-time steps, checkpoint) before anything is measured.
    QElapsedTimer timer;
    timer.start();
    await(DatabaseHelper::instance().database());
    await(DatabaseHelper::instance().close());
    std::fprintf(stderr, "first opening of this run: %lld ms\n", static_cast<long long>(timer.elapsed()));
}

void BM_OpenStep(benchmark::State& state, const Size& size)
{
    AppPaths::setDatabasesFolder(benchFolder(size));
    auto& store = DatabaseHelper::instance();
    for (auto _ : state) {
        await(store.database()); // open, version check, open step, on the database thread
        state.PauseTiming();
        await(store.close());
        state.ResumeTiming();
    }
}

void BM_BareSqliteOpen(benchmark::State& state)
{
    const QByteArray path = DatabaseHelper::databasePath().toUtf8();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        benchmark::DoNotOptimize(db);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

// The bare open plus its first read, which is when SQLite actually reads the file's header.
void BM_BareSqliteOpenAndRead(benchmark::State& state)
{
    const QByteArray path = DatabaseHelper::databasePath().toUtf8();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "PRAGMA user_version", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

BENCHMARK_CAPTURE(BM_OpenStep, small, small)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenStep, large, large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSqliteOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSqliteOpenAndRead)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    prepareFile(small);
    // The bare opens below read the large file.
    prepareFile(large);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
