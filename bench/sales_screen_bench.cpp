// Type-ahead of the selling screen over a large catalogue, next to a bare substring scan of the
// same names, and the time to bring up the selling screen on such a catalogue.
#include "product_search.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QStringList>
#include <QVariantMap>

#include <benchmark/benchmark.h>

namespace {

constexpr int kProducts = 100000;

// Names like "Golden Basmati Rice 5 kg": enough variety that short queries match many names and
// longer ones few.
QList<QVariantMap> catalogue()
{
    static const char* brands[] = {"Golden", "Fresh", "Royal", "Daily", "Green", "Sunny", "Prime", "Happy",
                                   "Classic", "Pure", "Nature", "Silver", "Ocean", "Family", "Premium"};
    static const char* items[] = {"Basmati Rice", "Chocolate Bar", "Green Tea", "Milk Powder", "Sunflower Oil",
                                  "Tomato Ketchup", "Butter Cookies", "Orange Juice", "Dish Soap", "Toothpaste",
                                  "Shampoo", "Lentils", "Sugar", "Salt", "Instant Noodles", "Coffee Beans",
                                  "Peanut Butter", "Corn Flakes", "Mineral Water", "Hand Wash"};
    static const char* sizes[] = {"100 g", "250 g", "500 g", "1 kg", "5 kg", "250 ml", "500 ml", "1 l", "2 l"};
    QRandomGenerator rng(7);
    QList<QVariantMap> rows;
    rows.reserve(kProducts);
    for (int i = 0; i < kProducts; ++i) {
        const QString name = QString::fromLatin1(brands[rng.bounded(int(std::size(brands)))]) + QLatin1Char(' ') +
                             QString::fromLatin1(items[rng.bounded(int(std::size(items)))]) + QLatin1Char(' ') +
                             QString::fromLatin1(sizes[rng.bounded(int(std::size(sizes)))]) + QLatin1Char(' ') +
                             QString::number(i);
        QString barcode;
        if (rng.bounded(10) < 8)
            barcode = QString::number(8900000000000LL + rng.bounded(99999999));
        rows.append({{QStringLiteral("id"), i + 1},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("barcode"), barcode.isEmpty() ? QVariant() : QVariant(barcode)},
                     {QStringLiteral("price"), 10.0 + i % 90},
                     {QStringLiteral("stock"), i % 7}});
    }
    return rows;
}

const QList<QVariantMap>& products()
{
    static const QList<QVariantMap> rows = catalogue();
    return rows;
}

const char* queryFor(int letters)
{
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
        ProductSearch search;
        search.rebuild(products());
        benchmark::DoNotOptimize(search.size());
    }
}

BENCHMARK(BM_BareSubstringScan)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAhead)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildSearchIndex)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
