// The back-office list page over 100,000 product rows (build, a 3-letter search, one page of
// scrolling), next to a bare QStandardItemModel in a QTableView doing the same.
#include "widgets/list_page.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 100000;

// Builds the same rows on every run, so timings can be compared. The three words come from the
// digits of i in base 14: i = 200 gives indexes 4, 0 and 1, hence "Green Golden Basmati 200 g",
// with barcode 4000000000200, price 10 and stock 0.
QList<QVariantMap> products()
{
    static const char* const words[] = {"Golden", "Basmati", "Rice", "Tea", "Green", "Milk", "Soap", "Oil",
                                        "Sugar",  "Salt",    "Flour", "Red", "Lentil", "Biscuit"};
    QList<QVariantMap> rows;
    rows.reserve(kRows);
    for (int i = 1; i <= kRows; ++i) {
        const QString name = QStringLiteral("%1 %2 %3 %4 g")
                                 .arg(QLatin1String(words[i % 14]), QLatin1String(words[(i / 14) % 14]),
                                      QLatin1String(words[(i / 196) % 14]))
                                 .arg(i % 997);
        rows.append({{"id", i},
                     {"name", name},
                     {"barcode", QString::number(4000000000000LL + i)},
                     {"price", 10.0 + i % 50},
                     {"stock", i % 40}});
    }
    return rows;
}

// Built on the first call and kept until the program ends; the list page and the bare model read
// the same rows.
const QList<QVariantMap>& data()
{
    static const QList<QVariantMap> rows = products();
    return rows;
}

// Handles the events already queued, such as those that show() posts. Inside a timed loop that
// work counts towards the result; before a loop it is kept out of it.
void settle()
{
    QApplication::processEvents();
}

// The scroll bar clamps the value to its maximum, so at the end of the list the view stays put.
// repaint() draws at once instead of queueing a paint event, which puts the drawing inside the
// measured time.
void scrollOnePage(QTableView* view)
{
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(bar->value() + bar->pageStep());
    view->viewport()->repaint();
}

// Each pass starts from a new page and also times its destruction, since the page goes out of
// scope inside the loop.
void ListPageBuild(benchmark::State& state)
{
    for (auto _ : state) {
        ListPage page;
        page.setColumns({{.key = "id", .title = "ID", .width = 80},
                         {.key = "name", .title = "Name"},
                         {.key = "barcode", .title = "Barcode", .width = 160},
                         {.key = "price", .title = "Price", .width = 90},
                         {.key = "stock", .title = "Stock", .width = 80}});
        page.setSearchKeys({"name", "barcode", "id"});
        page.resize(1000, 700);
        page.show();
        page.setRows(data());
        page.view()->viewport()->repaint();
        settle();
    }
}
BENCHMARK(ListPageBuild)->Unit(benchmark::kMillisecond);

// The baseline turns each cell into a heap-allocated item holding text, 500,000 of them for the
// full set.
void BareBuild(benchmark::State& state)
{
    for (auto _ : state) {
        QStandardItemModel model(0, 5);
        model.setHorizontalHeaderLabels({"ID", "Name", "Barcode", "Price", "Stock"});
        for (const QVariantMap& row : data()) {
            QList<QStandardItem*> items;
            for (const char* key : {"id", "name", "barcode", "price", "stock"})
                items << new QStandardItem(row.value(QLatin1String(key)).toString());
            // The model takes ownership of the items and deletes them when it is destroyed.
            model.appendRow(items);
        }
        // Declared after the model, so the view goes first and is not left showing a destroyed
        // model.
        QTableView view;
        view.setModel(&model);
        view.resize(1000, 700);
        view.show();
        view.viewport()->repaint();
        settle();
    }
}
BENCHMARK(BareBuild)->Unit(benchmark::kMillisecond);

// Filling the page happens once, before the loop; only typing, scrolling and clearing are timed.
void ListPageSearchAndScroll(benchmark::State& state)
{
    ListPage page;
    page.setColumns({{.key = "id", .title = "ID", .width = 80}, {.key = "name", .title = "Name"},
                     {.key = "barcode", .title = "Barcode", .width = 160}});
    page.setSearchKeys({"name", "barcode", "id"});
    page.resize(1000, 700);
    page.show();
    page.setRows(data());
    settle();
    for (auto _ : state) {
        // Four keystrokes an iteration, as typed and cleared, plus one page of scrolling.
        page.searchField()->setText(QStringLiteral("r"));
        page.searchField()->setText(QStringLiteral("ri"));
        page.searchField()->setText(QStringLiteral("ric"));
        scrollOnePage(page.view());
        page.searchField()->clear();
    }
}
BENCHMARK(ListPageSearchAndScroll)->Unit(benchmark::kMillisecond);

void BareSearchAndScroll(benchmark::State& state)
{
    QStandardItemModel model(0, 3);
    for (const QVariantMap& row : data())
        model.appendRow({new QStandardItem(row.value("id").toString()), new QStandardItem(row.value("name").toString()),
                         new QStandardItem(row.value("barcode").toString())});
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    // -1 makes the filter look in all columns, so a row stays when its id, name or barcode
    // matches.
    proxy.setFilterKeyColumn(-1);
    // Lets the typed "ric" find "Rice".
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QTableView view;
    view.setModel(&proxy);
    view.resize(1000, 700);
    view.show();
    settle();
    for (auto _ : state) {
        // The proxy filters again on each call, so the three strings cost three passes over the
        // rows, like three keystrokes.
        proxy.setFilterFixedString(QStringLiteral("r"));
        proxy.setFilterFixedString(QStringLiteral("ri"));
        proxy.setFilterFixedString(QStringLiteral("ric"));
        scrollOnePage(&view);
        proxy.setFilterFixedString(QString());
    }
}
BENCHMARK(BareSearchAndScroll)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the QApplication, which picks its platform plugin while it is
    // constructed. Offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
