// The back office's product list over 100,000 products: the store's loads next to a bare SQLite read
// of the same columns, opening the list (the load to the first frame), a three-letter search, and
// the resident memory the open list takes against that column data (8 bytes per number, the stored
// bytes of each text), each next to the bare list page showing every product as a map.
#include "await.h"
#include "bench_support.h"
#include "screens/product_management_screen.h"
#include "services/database_helper.h"
#include "widgets/list_page.h"
#include "widgets/navigator.h"

#include <QLineEdit>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <memory>

// Gives the benchmarks the screen's load counter, to know when the data has arrived, and its inner
// list, to search in it directly.
class ProductManagementScreenTestAccess
{
public:
    static int loads(const ProductManagementScreen* s) { return s->_loads; }
    static ListPage* list(const ProductManagementScreen* s) { return s->_list; }
};

namespace {

constexpr int kProducts = 100000;
const QString& kShop = BenchSupport::shopId;
const QString kQuery = QStringLiteral("cho");
// A shop without products, to warm the widgets up before memory is measured.
const QString kEmptyShop = QStringLiteral("empty-shop");

void fillDatabase()
{
    auto job = [](Connection& db) {
        const QList<QVariantMap> rows = BenchSupport::productRows(kProducts);
        Transaction tx(db);
        for (const QVariantMap& row : rows) {
            db.execute(QStringLiteral(
                           "INSERT INTO pos_products (shop_id, name, barcode, price, buying_price, stock) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
                       {kShop, row.value(QStringLiteral("name")), row.value(QStringLiteral("barcode")),
                        row.value(QStringLiteral("price")), 6.5,
                        row.value(QStringLiteral("stock")).toInt() - 1});
        }
        tx.commit();
    };
    await(DatabaseHelper::instance().run(job));
}

// What a benchmark has open. openProductList sets screen and openBareList sets bare; the other
// pointer stays null. close() destroys the navigator, so neither pointer may be used after it.
struct Shown
{
    std::unique_ptr<Navigator> nav;
    ProductManagementScreen* screen = nullptr;
    ListPage* bare = nullptr;
};

Shown openProductList(const QString& shop = kShop)
{
    Shown shown;
    shown.nav = std::make_unique<Navigator>();
    setNavigatorKey(shown.nav.get());
    shown.screen = new ProductManagementScreen(shop);
    shown.nav->pushReplacement(shown.screen);
    shown.nav->resize(1280, 800);
    shown.nav->show();
    BenchSupport::spinUntil([&] { return ProductManagementScreenTestAccess::loads(shown.screen) > 0; });
    shown.nav->grab();
    return shown;
}

// The kit's list page alone: the same store load, two plain columns and the same search keys.
Shown openBareList()
{
    Shown shown;
    shown.nav = std::make_unique<Navigator>();
    setNavigatorKey(shown.nav.get());
    auto* page = new Page;
    auto* list = new ListPage(page);
    list->setColumns({{.key = QStringLiteral("name"), .title = QStringLiteral("Name")},
                      {.key = QStringLiteral("barcode"), .title = QStringLiteral("Barcode")}});
    list->setSearchKeys({QStringLiteral("name"), QStringLiteral("barcode"), QStringLiteral("id")});
    shown.bare = list;
    shown.nav->pushReplacement(page);
    shown.nav->resize(1280, 800);
    list->resize(1280, 800);
    shown.nav->show();
    list->setLoading();
    // Waits for the store right here, so no load counter is needed before the frame is grabbed.
    list->setRows(await(DatabaseHelper::instance().getProducts(kShop)));
    shown.nav->grab();
    return shown;
}

void close(Shown& shown)
{
    // Cleared first, so the key does not refer to a navigator that is being destroyed.
    setNavigatorKey(nullptr);
    shown.nav.reset();
    // Carries out pending deleteLater() calls now. Without it, objects from one pass could live on
    // into the next and add to its work and memory.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs first: growth of the resident memory while the open list is held, less what the same list
// of a shop without products takes (the window and its backing store). That empty list is opened
// once before, to warm the widgets up. The bare page comes last and may reuse memory the list gave
// back, so its figure is if anything low.
void BM_ProductListMemory(benchmark::State& state)
{
    const double column = BenchSupport::catalogueColumnMb();
    double window = 0;
    double list = 0;
    double bare = 0;
    for (auto _ : state) {
        Shown warm = openProductList(kEmptyShop);
        close(warm);
        const double base = BenchSupport::residentMb();
        Shown empty = openProductList(kEmptyShop);
        window = BenchSupport::residentMb() - base;
        close(empty);
        const double start = BenchSupport::residentMb();
        Shown shown = openProductList();
        list = BenchSupport::residentMb() - start - window;
        close(shown);
        const double before = BenchSupport::residentMb();
        Shown plain = openBareList();
        bare = BenchSupport::residentMb() - before - window;
        close(plain);
    }
    state.counters["column_MB"] = column;
    state.counters["window_MB"] = window;
    state.counters["list_MB"] = list;
    state.counters["list_x"] = list / column;
    state.counters["map_list_MB"] = bare;
    state.counters["map_list_x"] = bare / column;
}

void BM_OpenProductList(benchmark::State& state)
{
    for (auto _ : state) {
        Shown shown = openProductList();
        // Only opening is timed; tearing down the window with its rows happens while the clock is
        // stopped.
        state.PauseTiming();
        close(shown);
        state.ResumeTiming();
    }
}

void BM_OpenBareListPage(benchmark::State& state)
{
    for (auto _ : state) {
        Shown shown = openBareList();
        state.PauseTiming();
        close(shown);
        state.ResumeTiming();
    }
}

// One search as typed into the field, the table painted afterwards.
void searchOn(benchmark::State& state, ListPage* list, QWidget* window)
{
    qsizetype matches = 0;
    for (auto _ : state) {
        list->setSearchText(kQuery);
        // Painting the result belongs to the search time, as the user waits for both.
        window->grab();
        matches = list->shownCount();
        state.PauseTiming();
        // Resets the search off the clock, so the next pass sets the query anew instead of
        // repeating the text already there.
        list->setSearchText(QString());
        state.ResumeTiming();
    }
    // The count from the last pass. It should be equal for both lists, which shows that they did
    // the same search.
    state.counters["matches"] = double(matches);
}

// Opens the screen once before the timed loop, so loading the products does not count towards the
// search.
void BM_SearchProductList(benchmark::State& state)
{
    Shown shown = openProductList();
    searchOn(state, ProductManagementScreenTestAccess::list(shown.screen), shown.nav.get());
    close(shown);
}

void BM_SearchBareListPage(benchmark::State& state)
{
    Shown shown = openBareList();
    searchOn(state, shown.bare, shown.nav.get());
    close(shown);
}

using BenchSupport::BM_BareRead;
using BenchSupport::BM_LoadCatalogue;
using BenchSupport::BM_LoadProductRows;

BENCHMARK(BM_ProductListMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BareRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadCatalogue)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadProductRows)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenBareListPage)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenProductList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchBareListPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchProductList)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return BenchSupport::runShopBenchmarks(argc, argv, fillDatabase);
}
