// The product workbook with 10,000 products in 20 categories: the export (store read, cells,
// packing, the file) next to libxlsxwriter writing the same cells bare, and the import of that
// file into a shop without those products (each row its own transaction: the category update,
// the product and its opening stock move) next to bare SQLite statements writing the same rows on
// the same connection, once a transaction per row as the import does and once all rows in one
// transaction. The shop's tables carry their change-tracking triggers in both.
//
// Run: build/bench/workbook_bench (configure with -DTAVLO_BUILD_BENCH=ON). TAVLO_BENCH_PRODUCTS
// changes the number of products.

#include "await.h"
#include "messenger.h"
#include "services/app_paths.h"
#include "services/database_helper.h"
#include "services/excel_service.h"
#include "services/file_selector_service.h"
#include "services/session_service.h"
#include "services/sync_schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Times the product workbook's export and import beside bare library calls that handle the same
// rows. main registers a shop, fillShop stores its products, readRows copies them into plain
// structs for the baselines, and a first export writes the workbook that the import reads. The
// Excel service asks for a file through the messenger, where a handler answers with g->nextPath,
// so a benchmark sets that path before it calls the service. The import and the bare inserts empty
// the product table before each iteration and fill it again.
const QString kShop = QStringLiteral("BENCH");
// May be changed once, in main, before the shop is filled; the fill, the expected import message
// and the item counts all rely on the same number.
qint64 productCount = 10'000;
constexpr int kCategories = 20;
// A transaction a row takes its time on a slow disk.
constexpr std::chrono::minutes kLongWork{10};

// One workbook row in plain types, with the category's name and tax beside the product, so the
// baselines can pass the values on without converting them.
struct Product
{
    std::string barcode;
    std::string name;
    double buyingPrice;
    double price;
    qint64 stock;
    std::string category;
    double tax;
    std::string image;
};

struct Bench
{
    QTemporaryDir dir;
    QString workbook;          // the export of the full shop, which the import reads
    QString exportTarget;      // where the export benchmark writes
    QString nextPath;          // what the file dialog answers
    std::vector<Product> rows; // the same rows as plain values, for the baselines
};
// Points to a local object of main, so it is valid only while main runs.
Bench* g = nullptr;

// Throws instead of noting the error, so a step that failed does not end up as a good timing.
void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

void run(const QString& sql, const QVariantList& params = {})
{
    // The job holds copies of the statement and its values, and await returns once it is done.
    auto job = [=](Connection& db) { db.execute(sql, params); };
    await(DatabaseHelper::instance().run(job));
}

void fillShop()
{
    auto job = [](Connection& db) {
        Transaction tx(db);
        // Kept in order of creation, so that product i can be given category i % 20.
        QList<qint64> categories;
        for (int c = 0; c < kCategories; ++c)
            categories << db.insert(
                QStringLiteral("INSERT INTO pos_categories (shop_id, name, tax_percent) VALUES (?, ?, ?)"),
                {kShop, QStringLiteral("Category %1").arg(c), double(c % 4) * 2.5});
        // Product 27 gets category 7 with 7.5 percent tax (7 % 4 = 3, times 2.5), the 13-digit
        // barcode 8900000000027, a buying price of 28.25, a price of 29.5 and a stock of 28.
        for (qint64 i = 0; i < productCount; ++i)
            db.insert(
                QStringLiteral("INSERT INTO pos_products (shop_id, category_id, barcode, name, buying_price, "
                               "price, stock, image_path) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                {kShop, categories[int(i % kCategories)],
                 QStringLiteral("89%1").arg(i, 11, 10, QLatin1Char('0')),
                 QStringLiteral("Product %1").arg(i, 6, 10, QLatin1Char('0')), 1.25 + double(i % 100),
                 2.5 + double(i % 100), i % 50 + 1, QVariant()});
        tx.commit();
    };
    await(DatabaseHelper::instance().run(job));
}

void readRows()
{
    const auto categories = await(DatabaseHelper::instance().getCategories(kShop));
    // Categories by id, so that a product finds its own without a query. A product without a known
    // category would get an empty name and a tax of 0.
    QHash<qint64, QVariantMap> byId;
    for (const QVariantMap& c : categories)
        byId.insert(c.value("id").toLongLong(), c);
    for (const QVariantMap& p : await(DatabaseHelper::instance().getProducts(kShop))) {
        const QVariantMap c = byId.value(p.value("category_id").toLongLong());
        // Appends to the rows, so this may run only once; a second call would double them.
        g->rows.push_back(
            {p.value("barcode").toString().toStdString(), p.value("name").toString().toStdString(),
             p.value("buying_price").toDouble(), p.value("price").toDouble(), p.value("stock").toLongLong(),
             c.value("name").toString().toStdString(), c.value("tax_percent").toDouble(), std::string()});
    }
}

void BM_ExportProducts(benchmark::State& state)
{
    for (auto _ : state) {
        // Without this the first iteration would write over the workbook that the import reads, as
        // main leaves nextPath pointing there.
        g->nextPath = g->exportTarget;
        const auto written = await(ExcelService::exportProducts(kShop));
        check(written.has_value(), "export");
    }
    state.SetItemsProcessed(state.iterations() * productCount);
}

void BM_BareXlsxWriter(benchmark::State& state)
{
    // Held as a string outside the loop, since the workbook only gets a pointer to its characters.
    const std::string target = QDir(g->dir.path()).filePath(QStringLiteral("bare.xlsx")).toStdString();
    const char* headers[] = {"Barcode", "Name",     "Buying Price",   "Selling Price",
                             "Stock",   "Category", "Category Tax %", "Image Path"};
    for (auto _ : state) {
        lxw_workbook* book = workbook_new(target.c_str());
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Products");
        // The 8 has to match the number of headings, and their order the columns written below.
        for (lxw_col_t c = 0; c < 8; ++c)
            worksheet_write_string(sheet, 0, c, headers[c], nullptr);
        // Row 0 holds the headings, so the products start at 1.
        lxw_row_t r = 1;
        for (const Product& p : g->rows) {
            worksheet_write_string(sheet, r, 0, p.barcode.c_str(), nullptr);
            worksheet_write_string(sheet, r, 1, p.name.c_str(), nullptr);
            worksheet_write_number(sheet, r, 2, p.buyingPrice, nullptr);
            worksheet_write_number(sheet, r, 3, p.price, nullptr);
            worksheet_write_number(sheet, r, 4, double(p.stock), nullptr);
            worksheet_write_string(sheet, r, 5, p.category.c_str(), nullptr);
            worksheet_write_number(sheet, r, 6, p.tax, nullptr);
            worksheet_write_string(sheet, r, 7, p.image.c_str(), nullptr);
            ++r;
        }
        // Closing is what packs the cells and writes the file, and it frees the workbook, so it
        // belongs to the timed part and carries the result to check.
        check(workbook_close(book) == LXW_NO_ERROR, "bare workbook");
    }
    state.SetItemsProcessed(state.iterations() * productCount);
}

// Every iteration imports the rows as new products: the shop's products are gone before each.
void clearProducts(benchmark::State& state)
{
    // Has to be called inside the benchmark loop, as it stops and restarts the running clock. The
    // categories stay, so the rows find them again.
    state.PauseTiming();
    run(QStringLiteral("DELETE FROM pos_products"));
    run(QStringLiteral("DELETE FROM pos_stock_moves"));
    // Last in order, so that tombstones left by the two deletes above go as well.
    run(QStringLiteral("DELETE FROM sync_tombstones"));
    state.ResumeTiming();
}

void BM_ImportProducts(benchmark::State& state)
{
    for (auto _ : state) {
        clearProducts(state);
        g->nextPath = g->workbook;
        // The longer time limit is for the commit per row, which depends on the disk.
        const auto result = await(ExcelService::importProducts(kShop), kLongWork);
        // The message has to name the full count, so an import that skipped even one row fails
        // here.
        check(result == QStringLiteral("%1 products imported").arg(productCount), "import");
    }
    state.SetItemsProcessed(state.iterations() * productCount);
}

// Bare prepared statements on the store's own connection, run inside one job: no thread hop, no
// row maps and no checks per row.
class Bare
{
public:
    // Prepares the four statements once for many rows. They belong to this connection, so the
    // object must be gone before the connection closes.
    explicit Bare(sqlite3* db) : _db(db)
    {
        _category = prepare("UPDATE pos_categories SET name = ?, tax_percent = ? WHERE id = ?");
        // The stock starts at 0 and is raised by the last statement. A product with 28 pieces gets
        // a stock move of 28 and then 0 + 28.
        _product =
            prepare("INSERT INTO pos_products (shop_id, category_id, name, buying_price, price, barcode, "
                    "image_path, stock) VALUES (?, ?, ?, ?, ?, ?, ?, 0)");
        _move =
            prepare("INSERT INTO pos_stock_moves (shop_id, product_id, delta, reason, username, created_at) "
                    "VALUES (?, ?, ?, 'initial', 'ana', '2025-01-01T00:00:00.000')");
        _stock = prepare("UPDATE pos_products SET stock = stock + ? WHERE id = ?");
    }
    ~Bare()
    {
        for (sqlite3_stmt* s : {_category, _product, _move, _stock})
            sqlite3_finalize(s);
    }
    // A copy would finalize the same statements a second time.
    Bare(const Bare&) = delete;
    Bare& operator=(const Bare&) = delete;

    void exec(const char* sql) { check(sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }

    // Writes one product in four steps and leaves the transaction to the caller. The move and the
    // stock update need the id that the product insert creates, which fixes the order.
    void write(Connection& db, const Product& p, qint64 categoryId)
    {
        // SQLITE_STATIC makes SQLite keep only the pointer, so the text has to stay in place until
        // the statement has run. The rows in g do.
        sqlite3_bind_text(_category, 1, p.category.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_double(_category, 2, p.tax);
        sqlite3_bind_int64(_category, 3, categoryId);
        step(_category);
        sqlite3_bind_text(_product, 1, "BENCH", -1, SQLITE_STATIC);
        sqlite3_bind_int64(_product, 2, categoryId);
        sqlite3_bind_text(_product, 3, p.name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_double(_product, 4, p.buyingPrice);
        sqlite3_bind_double(_product, 5, p.price);
        sqlite3_bind_text(_product, 6, p.barcode.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_null(_product, 7);
        step(_product);
        // Read before the stock move goes in, since that insert replaces the last row id with its
        // own.
        const sqlite3_int64 id = sqlite3_last_insert_rowid(_db);
        sqlite3_bind_text(_move, 1, "BENCH", -1, SQLITE_STATIC);
        sqlite3_bind_int64(_move, 2, id);
        sqlite3_bind_int64(_move, 3, p.stock);
        step(_move);
        sqlite3_bind_int64(_stock, 1, p.stock);
        sqlite3_bind_int64(_stock, 2, id);
        // The stock level is not tracked for the sync, as in the store.
        runWithoutSyncTracking(db, [this] { step(_stock); });
    }

private:
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        check(sqlite3_prepare_v2(_db, sql, -1, &s, nullptr) == SQLITE_OK, sql);
        return s;
    }
    static void step(sqlite3_stmt* s)
    {
        check(sqlite3_step(s) == SQLITE_DONE, "step");
        // Makes the statement ready for the next row. A reset keeps the bound values, and write
        // binds all of them anew.
        sqlite3_reset(s);
    }

    sqlite3* _db = nullptr;
    sqlite3_stmt* _category = nullptr;
    sqlite3_stmt* _product = nullptr;
    sqlite3_stmt* _move = nullptr;
    sqlite3_stmt* _stock = nullptr;
};

void bareInserts(benchmark::State& state, bool transactionPerRow)
{
    std::vector<qint64> categoryIds;
    for (const QVariantMap& c : await(DatabaseHelper::instance().getCategories(kShop)))
        categoryIds.push_back(c.value("id").toLongLong());
    for (auto _ : state) {
        clearProducts(state);
        // The reference to the ids is good because this function waits below until the job has
        // ended.
        auto job = [&categoryIds, transactionPerRow](Connection& db) {
            // Made inside the job, so preparing and finalizing are timed, once per iteration.
            Bare bare(db.handle());
            // IMMEDIATE takes the write lock at the start and not at the first write.
            if (!transactionPerRow)
                bare.exec("BEGIN IMMEDIATE");
            std::size_t i = 0;
            for (const Product& p : g->rows) {
                if (transactionPerRow)
                    bare.exec("BEGIN IMMEDIATE");
                // Deals the categories out in turn: with 20 of them, row 27 takes the one at
                // position 7. At least one category must exist, or the remainder would divide by
                // zero.
                bare.write(db, p, categoryIds[i++ % categoryIds.size()]);
                if (transactionPerRow)
                    bare.exec("COMMIT");
            }
            if (!transactionPerRow)
                bare.exec("COMMIT");
        };
        await(DatabaseHelper::instance().run(job), kLongWork);
    }
    state.SetItemsProcessed(state.iterations() * productCount);
}

void BM_BareSqliteInsertsTransactionPerRow(benchmark::State& state)
{
    bareInserts(state, true);
}

void BM_BareSqliteInsertsOneTransaction(benchmark::State& state)
{
    bareInserts(state, false);
}

// The export is registered first because it reads the products from the shop, which the import and
// the bare inserts delete and write again.
BENCHMARK(BM_ExportProducts)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareXlsxWriter)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportProducts)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareSqliteInsertsTransactionPerRow)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareSqliteInsertsOneTransaction)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bool ok = false;
    // A value that is missing or not a number leaves ok false, and zero or less is turned down
    // below; the default of 10,000 then stays.
    const qint64 wanted = qEnvironmentVariableIntValue("TAVLO_BENCH_PRODUCTS", &ok);
    if (ok && wanted > 0)
        productCount = wanted;

    Bench bench;
    g = &bench;
    // Set before the first use of DatabaseHelper, so the database is created in the temporary
    // folder.
    AppPaths::setDatabasesFolder(bench.dir.filePath(QStringLiteral("databases")));
    AppPaths::setDocumentsFolder(bench.dir.filePath(QStringLiteral("documents")));
    QDir().mkpath(AppPaths::databasesFolder());
    QDir().mkpath(AppPaths::documentsFolder());
    // Stands in for signing in; the name is the one the bare stock moves carry as well.
    SessionService::currentShopId = kShop;
    SessionService::currentUsername = QStringLiteral("ana");
    SessionService::currentRole = QStringLiteral("admin");
    // Answers in place of the file dialog. It reads nextPath at the time of the call, so a later
    // change of the path takes effect without a new handler.
    tavlo::platform::Messenger::instance().setHandler(
        QString::fromLatin1(FileSelectorService::channel),
        [](QString, QVariantMap) -> QCoro::Task<QVariant> { co_return QVariant(g->nextPath); });
    try {
        // registerShop gives back a value when something went wrong, so an empty result is the
        // good one.
        check(!await(DatabaseHelper::instance().registerShop(
                         kShop, QStringLiteral("ana"), QStringLiteral("0170"), QStringLiteral("bench-pass")))
                   .has_value(),
              "register");
        fillShop();
        readRows();
        bench.workbook = bench.dir.filePath(QStringLiteral("shop.xlsx"));
        bench.exportTarget = bench.dir.filePath(QStringLiteral("export.xlsx"));
        bench.nextPath = bench.workbook;
        // Runs after readRows and before the benchmarks, as the import needs this file.
        check(await(ExcelService::exportProducts(kShop)).has_value(), "first export");
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "workbook_bench: %s\n", error.what());
        return 1;
    }
    benchmark::Shutdown();
    // Closed while bench still exists, because leaving main removes its temporary folder with the
    // database in it.
    await(DatabaseHelper::instance().close());
    return 0;
}
