// Type-ahead of the selling screen over a large catalogue, next to a bare substring scan of the
// same names, and the time to bring up the selling screen on such a catalogue.
#include "await.h"
#include "bench_support.h"
#include "screens/product_grid_view.h"
#include "screens/product_search.h"
#include "screens/sales_screen.h"
#include "services/database_helper.h"
#include "widgets/navigator.h"

#include <QLineEdit>
#include <QStringList>
#include <QVariantMap>

#include <benchmark/benchmark.h>

#include <memory>

// Times product search by itself and through the real screen, on one generated catalogue. The
// catalogue is built once and shared: the search benchmarks read it from memory, while main writes
// the same rows to a temporary database for the benchmarks that go through the store or the
// screen. Benchmarks are registered before main starts but run after it has redirected the paths,
// set the session and filled the database. The screen is still loading when it is first shown, so
// its load counters are polled from the event loop to tell when it can be painted or typed into.
class SalesScreenProbe
{
public:
    // Both counters must have left zero: products without settings, or settings without products,
    // still count as loading.
    static bool loaded(const SalesScreen* s) { return s->_dataLoads > 0 && s->_settingsLoads > 0; }
};

namespace {

constexpr int kProducts = 100000;

const QList<QVariantMap>& products()
{
    static const QList<QVariantMap> rows = BenchSupport::productRows(kProducts);
    return rows;
}

const char* queryFor(int letters)
{
    // The argument is the query's length: 1, 3 or 6 letters. The six-letter query is the default
    // branch, so a new length needs its own case here. The queries are lower case because the bare
    // scan compares them with lower-cased names, case-sensitively.
    switch (letters) {
    case 1:
        return "a";
    case 3:
        return "cho";
    default:
        return "chocol";
    }
}

// The baseline: one substring test per name, names lower-cased beforehand.
void BM_BareSubstringScan(benchmark::State& state)
{
    QStringList names;
    names.reserve(products().size());
    for (const QVariantMap& row : products())
        names.append(row.value(QStringLiteral("name")).toString().toLower());
    const QString query = QString::fromLatin1(queryFor(int(state.range(0))));
    qsizetype matches = 0;
    for (auto _ : state) {
        // The hit list starts empty in each pass, so its growth is part of the measured time, as a
        // result list would be in a real search.
        QList<int> hits;
        for (int i = 0; i < names.size(); ++i)
            if (names[i].contains(query))
                hits.append(i);
        matches = hits.size();
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["matches"] = double(matches);
}

// One keystroke of the screen: the grid's name matches and the ordered suggestions together.
void BM_TypeAhead(benchmark::State& state)
{
    ProductSearch search;
    // The index is built ahead of the loop, so the loop times lookups alone; BM_BuildSearchIndex
    // times the building.
    search.rebuild(products());
    const QString query = QString::fromLatin1(queryFor(int(state.range(0))));
    qsizetype grid = 0;
    qsizetype suggestions = 0;
    for (auto _ : state) {
        ProductSearch::Result result = search.search(query);
        grid = result.grid.size();
        suggestions = result.suggestions.size();
        benchmark::DoNotOptimize(result.grid.data());
        benchmark::DoNotOptimize(result.suggestions.data());
    }
    state.counters["grid"] = double(grid);
    state.counters["suggestions"] = double(suggestions);
}

void BM_BuildSearchIndex(benchmark::State& state)
{
    for (auto _ : state) {
        // A new object per pass makes each build start from nothing. Its destruction at the end of
        // the pass is timed too.
        ProductSearch search;
        search.rebuild(products());
        benchmark::DoNotOptimize(search.size());
    }
}

const QString& kShop = BenchSupport::shopId;

void fillDatabase()
{
    const QList<QVariantMap> rows = products();
    // The job captures its own list, which shares its data with the catalogue instead of copying
    // 100,000 rows. The catalogue's ids are not inserted; the database assigns them.
    auto job = [rows](Connection& db) {
        // One transaction covers all the inserts; without it SQLite would commit, and wait for the
        // disk, once per row.
        Transaction tx(db);
        for (const QVariantMap& row : rows)
            db.execute(QStringLiteral(
                           "INSERT INTO pos_products (shop_id, name, barcode, price, buying_price, stock) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
                       {kShop, row.value(QStringLiteral("name")), row.value(QStringLiteral("barcode")),
                        row.value(QStringLiteral("price")), 1.0, row.value(QStringLiteral("stock"))});
        tx.commit();
    };
    await(DatabaseHelper::instance().run(job));
}

struct OpenScreen
{
    // The navigator is owned here. The screen pointer is a plain reference for the callers and is
    // not deleted through this struct.
    std::unique_ptr<Navigator> nav;
    SalesScreen* screen = nullptr;
};

// The selling screen after a sign-in, from construction to its first full frame with the
// catalogue loaded.
OpenScreen openSellingScreen()
{
    OpenScreen open;
    open.nav = std::make_unique<Navigator>();
    setNavigatorKey(open.nav.get());
    open.screen = new SalesScreen(kShop, QStringLiteral("bench"));
    open.nav->pushReplacement(open.screen);
    open.nav->resize(1280, 800);
    open.nav->show();
    BenchSupport::spinUntil([&] { return SalesScreenProbe::loaded(open.screen); });
    open.nav->grab();
    return open;
}

// The part of the screen's start that is the store's: the two queries of the product load.
void BM_LoadProductsFromStore(benchmark::State& state)
{
    for (auto _ : state) {
        // The second query starts after the first has finished, so the time is the sum of both.
        auto rows = await(DatabaseHelper::instance().getProducts(kShop));
        auto top = await(DatabaseHelper::instance().getTopSellingProducts(kShop));
        benchmark::DoNotOptimize(rows.size() + top.size());
    }
}

void BM_BuildSellingScreen(benchmark::State& state)
{
    for (auto _ : state) {
        OpenScreen open = openSellingScreen();
        // Teardown is not part of opening the screen, so the clock stands still meanwhile. Objects
        // marked for deferred deletion are removed by hand, because no event loop runs here to do
        // it and they would pile up over the passes.
        state.PauseTiming();
        open.nav.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

// One keystroke through the screen: the search, both lists handed to their views, the grid laid
// out and the product panel (grid and suggestions) painted.
void BM_KeystrokeOnScreen(benchmark::State& state)
{
    OpenScreen open = openSellingScreen();
    // The three widgets are looked up by object name and used without a null check, so renaming
    // one in the screen means renaming it here.
    auto* field = open.screen->findChild<QLineEdit*>(QStringLiteral("searchField"));
    auto* grid = open.screen->findChild<ProductGridView*>(QStringLiteral("productGrid"));
    auto* panel = open.screen->findChild<QWidget*>(QStringLiteral("productPanel"));
    const QString query = QString::fromLatin1(queryFor(int(state.range(0))));
    qsizetype matches = 0;
    for (auto _ : state) {
        field->setText(query);
        // Forces the layout now; the view would otherwise postpone it to a later pass of the event
        // loop, outside the measurement.
        grid->doItemsLayout();
        panel->grab();
        matches = grid->model()->rowCount();
        state.PauseTiming();
        // Emptying the field makes the next setText a real change. Setting the same text again
        // would emit no textChanged signal, and the following passes would measure nothing.
        field->clear();
        state.ResumeTiming();
    }
    state.counters["grid"] = double(matches);
}

BENCHMARK(BM_BareSubstringScan)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAhead)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildSearchIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeOnScreen)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);
// Five passes are fixed here and for the screen build, instead of letting the library choose a
// count for these slow operations.
BENCHMARK(BM_LoadProductsFromStore)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BuildSellingScreen)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return BenchSupport::runShopBenchmarks(argc, argv, fillDatabase);
}
