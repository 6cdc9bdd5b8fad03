// The selling screen's catalogue of 100,000 products: the store's load next to a bare SQLite read of
// the same columns on the same connection, the rows of every column as maps for comparison, the
// sign-in to the first frame with the grid drawn, and the resident memory the held catalogue takes
// against its column data (8 bytes per number, the stored bytes of each text).
#include "await.h"
#include "bench_support.h"
#include "screens/product_search.h"
#include "screens/sales_screen.h"
#include "services/database_helper.h"
#include "widgets/navigator.h"

#include <benchmark/benchmark.h>

#include <memory>

class SalesScreenProbe
{
public:
    static bool drawn(const SalesScreen* s) { return s->_catalogueLoads > 0 && s->_settingsLoads > 0; }
    static bool loaded(const SalesScreen* s) { return s->_dataLoads > 0 && s->_settingsLoads > 0; }
};

namespace {

constexpr int kProducts = 100000;
const QString& kShop = BenchSupport::shopId;

// The shared products, one in three in one of eight categories.
void fillDatabase()
{
    const QList<QVariantMap> rows = BenchSupport::productRows(kProducts);
    auto job = [rows](Connection& db) {
        Transaction tx(db);
        QList<qint64> categories;
        for (int c = 0; c < 8; ++c)
            categories.append(db.insert(
                QStringLiteral("INSERT INTO pos_categories (shop_id, name, tax_percent) VALUES (?, ?, ?)"),
                {kShop, QStringLiteral("Category %1").arg(c), 5.0 * (c % 3)}));
        for (int i = 0; i < rows.size(); ++i) {
            const QVariantMap& row = rows[i];
            const QVariant category = i % 3 == 0 ? QVariant(categories[i % 8]) : QVariant();
            db.execute(
                QStringLiteral("INSERT INTO pos_products (shop_id, name, barcode, price, buying_price, "
                               "stock, category_id) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {kShop, row.value(QStringLiteral("name")), row.value(QStringLiteral("barcode")),
                 row.value(QStringLiteral("price")), 1.0 + i % 40, row.value(QStringLiteral("stock")),
                 category});
        }
        tx.commit();
    };
    await(DatabaseHelper::instance().run(job));
}

// Runs first, on a fresh heap: growth measured while each part is held. The map rows come last and
// may reuse memory the catalogue gave back, so their figure is if anything low.
void BM_CatalogueMemory(benchmark::State& state)
{
    const double column = BenchSupport::catalogueColumnMb();
    double catalogue = 0;
    double search = 0;
    double rows = 0;
    for (auto _ : state) {
        const double start = BenchSupport::residentMb();
        auto held = std::make_unique<ProductCatalogue>(await(DatabaseHelper::instance().getCatalogue(kShop)));
        const double loaded = BenchSupport::residentMb();
        // The screen also keeps a search index over it.
        ProductSearch index;
        index.rebuild(*held);
        const double indexed = BenchSupport::residentMb();
        catalogue = loaded - start;
        search = indexed - loaded;
        benchmark::DoNotOptimize(held->size() + index.size());
        held.reset();
        index = ProductSearch();
        const double before = BenchSupport::residentMb();
        QList<QVariantMap> maps = await(DatabaseHelper::instance().getProducts(kShop));
        rows = BenchSupport::residentMb() - before;
        benchmark::DoNotOptimize(maps.size());
    }
    state.counters["column_MB"] = column;
    state.counters["catalogue_MB"] = catalogue;
    state.counters["catalogue_x"] = catalogue / column;
    state.counters["screen_MB"] = catalogue + search;
    state.counters["screen_x"] = (catalogue + search) / column;
    state.counters["map_rows_MB"] = rows;
    state.counters["map_rows_x"] = rows / column;
}

// From the selling screen's construction after a sign-in to its first full frame with the grid of
// products drawn (range 0), or to the frame with the top sellers filled in (range 1).
void BM_SignInToCatalogueDrawn(benchmark::State& state)
{
    const bool full = state.range(0) == 1;
    for (auto _ : state) {
        auto nav = std::make_unique<Navigator>();
        setNavigatorKey(nav.get());
        auto* screen = new SalesScreen(kShop, QStringLiteral("bench"));
        nav->pushReplacement(screen);
        nav->resize(1280, 800);
        nav->show();
        BenchSupport::spinUntil(
            [&] { return full ? SalesScreenProbe::loaded(screen) : SalesScreenProbe::drawn(screen); });
        nav->grab();
        state.PauseTiming();
        BenchSupport::spinUntil([&] { return SalesScreenProbe::loaded(screen); });
        nav.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

using BenchSupport::BM_BareRead;
using BenchSupport::BM_LoadCatalogue;
using BenchSupport::BM_LoadProductRows;

BENCHMARK(BM_CatalogueMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BareRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadCatalogue)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadProductRows)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SignInToCatalogueDrawn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return BenchSupport::runShopBenchmarks(argc, argv, fillDatabase);
}
