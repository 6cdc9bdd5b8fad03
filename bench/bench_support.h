#pragma once

// What the benchmark programs over a shop share: its generated products, the event loop spun
// until a screen is ready, and the main that sets up the application and a store of its own.
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <functional>

namespace BenchSupport {

inline const QString shopId = QStringLiteral("bench-shop");

// `count` products named like "Golden Basmati Rice 5 kg 812", four in five with a barcode: enough
// variety that short queries match many names and longer ones few. The same rows on every run:
// "id" (from 1), "name", "barcode" (null when none), "price" and "stock".
QList<QVariantMap> productRows(int count);

// The columns the selling screen's catalogue and the product list are read with.
extern const char* const catalogueColumns;
// The bare read of `catalogueColumns` for the shop: the statement stepped through the C API on the
// store's own connection, every value read once. Returns the column data read, in bytes.
qint64 bareCatalogueRead();
// That column data in MB (read once).
double catalogueColumnMb();
// The catalogue's reads side by side: the bare read, the store's catalogue load, and every column
// of every product as one map per row, as the other screens read them.
void BM_BareRead(benchmark::State& state);
void BM_LoadCatalogue(benchmark::State& state);
void BM_LoadProductRows(benchmark::State& state);
// Resident memory in MB after the freed memory went back to the system.
double residentMb();

// Spins the event loop until the condition holds, checking on every pass (no sleeps that would
// round the measured time up).
void spinUntil(const std::function<bool()>& done);

// Runs the benchmarks named on the command line in a widget application (offscreen unless
// QT_QPA_PLATFORM says otherwise), with preferences, databases and documents in a folder of its
// own and "bench" signed in as admin of `shopId`; `fill` writes the shop's data first.
int runShopBenchmarks(int argc, char** argv, const std::function<void()>& fill);

} // namespace BenchSupport
