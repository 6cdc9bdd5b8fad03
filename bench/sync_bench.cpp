// Push of 10,000 dirty sales with 30,000 lines to the local shop server, and their pull into a fresh
// database, each next to a baseline: the same JSON bytes posted in the same batches by a bare
// network loop, and the same pages fetched and inserted with bare prepared statements.
//
//     cmake -S . -B build -G Ninja -DTAVLO_BUILD_BENCH=ON && cmake --build build --target sync_bench
//     build/bench/sync_bench
#include "await.h"
#include "fake_shop_server.h"
#include "services/api_config.h"
#include "services/app_paths.h"
#include "services/database_helper.h"
#include "services/preferences.h"
#include "services/sqlite_db.h"
#include "services/sync_schema.h"
#include "services/sync_service.h"
#include "test_access.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int saleCount = 10000;
constexpr int linesPerSale = 3;
constexpr int productCount = 50;
const QString shop = QStringLiteral("bench-shop");

struct World
{
    QTemporaryDir dir;
    int counters = 0;
    // The request bodies of one sync push, for the bare loop to post again.
    QList<QByteArray> pushBodies;
    // A server holding the whole data set, for the pulls.
    std::unique_ptr<FakeShopServer> filled;
    QString filledToken;
};

World& world()
{
    static World w;
    return w;
}

struct Server
{
    std::unique_ptr<FakeShopServer> server;
    QString token;
};

Server newServer()
{
    Server s{std::make_unique<FakeShopServer>(), {}};
    s.server->listen();
    s.server->addShop(shop, QStringLiteral("owner"), QStringLiteral("0170"), QStringLiteral("secret-pass"));
    s.token = s.server->issueToken(shop, QStringLiteral("owner"));
    setEnv({{QStringLiteral("API_BASE_URL"), s.server->baseUrl()},
            {QStringLiteral("API_KEY"), s.server->apiKey()}});
    return s;
}

// A fresh database file of its own; returns its path.
QString newCounter()
{
    await(DatabaseHelper::instance().close());
    const QString folder = world().dir.filePath(QStringLiteral("counter-%1").arg(++world().counters));
    QDir().mkpath(folder + QStringLiteral("/databases"));
    QDir().mkpath(folder + QStringLiteral("/documents"));
    AppPaths::setDatabasesFolder(folder + QStringLiteral("/databases"));
    AppPaths::setDocumentsFolder(folder + QStringLiteral("/documents"));
    await(DatabaseHelper::instance().database());
    return DatabaseHelper::databasePath();
}

void fillSales()
{
    auto fill = [](Connection& db) {
        Transaction tx(db);
        Statement product(db.handle(),
                          QStringLiteral("INSERT INTO pos_products (shop_id, name, price, buying_price) "
                                         "VALUES (?, ?, ?, ?)"));
        for (int p = 1; p <= productCount; ++p) {
            product.reset();
            product.bind({shop, QStringLiteral("Product %1").arg(p), 10.0 + p, 6.0});
            product.step();
        }
        Statement sale(db.handle(),
                       QStringLiteral("INSERT INTO pos_sales (shop_id, username, customer_name, sale_date, "
                                      "invoice_number, subtotal, tax, discount, total, cash_amount) "
                                      "VALUES (?, 'owner', 'Walking Customer', ?, ?, ?, 0, 0, ?, ?)"));
        Statement line(db.handle(),
                       QStringLiteral("INSERT INTO pos_sale_items (sale_id, shop_id, product_id, "
                                      "product_name, price, quantity, line_total, buying_cost) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?, 6)"));
        for (int s = 1; s <= saleCount; ++s) {
            sale.reset();
            sale.bind({shop,
                       QStringLiteral("2026-01-%1T10:00:00.000").arg(1 + s % 28, 2, 10, QLatin1Char('0')),
                       QStringLiteral("2601AB%1").arg(s, 6, 10, QLatin1Char('0')), 36.0, 36.0, 36.0});
            sale.step();
            const qint64 saleId = db.scalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
            for (int l = 0; l < linesPerSale; ++l) {
                const int productId = 1 + (s + l) % productCount;
                line.reset();
                line.bind(
                    {saleId, shop, productId, QStringLiteral("Product %1").arg(productId), 12.0, 1, 12.0});
                line.step();
            }
        }
        tx.commit();
    };
    await(DatabaseHelper::instance().run(fill));
}

constexpr qint64 rowCount = productCount + saleCount + qint64(saleCount) * linesPerSale;

// ---- Push ----

void BM_SyncPush(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Server s = newServer();
        newCounter();
        fillSales();
        const QString deviceId = await(SyncServiceTestAccess::deviceId());
        state.ResumeTiming();

        await(SyncServiceTestAccess::push(s.token, deviceId, shop));

        state.PauseTiming();
        world().pushBodies.clear();
        for (const auto& request : s.server->requests(QStringLiteral("sync.php")))
            world().pushBodies.append(request.body);
        if (!world().filled) {
            world().filled = std::move(s.server);
            world().filledToken = s.token;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
    state.counters["requests"] = double(world().pushBodies.size());
}

QCoro::Task<> postAll(QNetworkAccessManager* network, QString baseUrl, QString apiKey, QString token,
                      QList<QByteArray> bodies)
{
    for (const QByteArray& body : bodies) {
        QNetworkRequest request(QUrl(baseUrl + QStringLiteral("/sync.php")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader(QByteArrayLiteral("X-Api-Key"), apiKey.toUtf8());
        request.setRawHeader(QByteArrayLiteral("Authorization"), ("Bearer " + token).toUtf8());
        std::unique_ptr<QNetworkReply> reply(network->post(request, body));
        co_await reply.get();
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        if (!answer.value(QStringLiteral("ok")).toBool())
            qFatal("bare push refused");
    }
}

void ensurePushBodies()
{
    if (!world().pushBodies.isEmpty())
        return;
    Server s = newServer();
    newCounter();
    fillSales();
    const QString deviceId = await(SyncServiceTestAccess::deviceId());
    await(SyncServiceTestAccess::push(s.token, deviceId, shop));
    for (const auto& request : s.server->requests(QStringLiteral("sync.php")))
        world().pushBodies.append(request.body);
    world().filled = std::move(s.server);
    world().filledToken = s.token;
}

void BM_BarePush(benchmark::State& state)
{
    ensurePushBodies();
    QNetworkAccessManager network;
    for (auto _ : state) {
        state.PauseTiming();
        Server s = newServer();
        state.ResumeTiming();
        await(postAll(&network, s.server->baseUrl(), s.server->apiKey(), s.token, world().pushBodies));
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

// ---- Pull ----

void BM_SyncPull(benchmark::State& state)
{
    ensurePushBodies();
    FakeShopServer& server = *world().filled;
    for (auto _ : state) {
        state.PauseTiming();
        setEnv({{QStringLiteral("API_BASE_URL"), server.baseUrl()},
                {QStringLiteral("API_KEY"), server.apiKey()}});
        newCounter();
        state.ResumeTiming();
        await(SyncServiceTestAccess::pull(world().filledToken, shop));
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

// The same pages, inserted with one prepared statement per table and column set.
QCoro::Task<> barePull(QNetworkAccessManager* network, QString baseUrl, QString apiKey, QString token,
                       Connection* db)
{
    QHash<QString, QSet<QString>> columns;
    for (const QString& table : SyncServiceTestAccess::syncTables()) {
        for (const QVariantMap& column : db->query(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            columns[table].insert(column.value(QStringLiteral("name")).toString());
    }
    QHash<QString, std::shared_ptr<Statement>> statements;
    qint64 cursor = 0;
    while (true) {
        QNetworkRequest request(QUrl(baseUrl + QStringLiteral("/sync.php")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader(QByteArrayLiteral("X-Api-Key"), apiKey.toUtf8());
        request.setRawHeader(QByteArrayLiteral("Authorization"), ("Bearer " + token).toUtf8());
        std::unique_ptr<QNetworkReply> reply(
            network->post(request, QByteArrayLiteral("{\"action\":\"pull\",\"cursor\":") +
                                       QByteArray::number(cursor) + "}"));
        co_await reply.get();
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        Transaction tx(*db);
        db->execute(QStringLiteral("UPDATE sync_meta SET applying = 1 WHERE id = 1"));
        for (const QJsonValue& change : answer.value(QStringLiteral("changes")).toArray()) {
            const QString table = change.toObject().value(QStringLiteral("table")).toString();
            const QJsonObject record = change.toObject().value(QStringLiteral("record")).toObject();
            QStringList names;
            QVariantList values;
            for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
                if (it.key().endsWith(QLatin1String("_sync_id"))) {
                    // The same rows need their references as local ids: one bare lookup each.
                    const QString column = it.key().chopped(8) + QStringLiteral("_id");
                    const QString referenced = SyncServiceTestAccess::referencedTable(column);
                    if (referenced.isEmpty() || !columns[table].contains(column))
                        continue;
                    auto& lookup = statements[referenced];
                    if (!lookup)
                        lookup = std::make_shared<Statement>(
                            db->handle(),
                            QStringLiteral("SELECT id FROM %1 WHERE sync_id = ?").arg(referenced));
                    lookup->reset();
                    lookup->bind({it.value().toVariant()});
                    names.append(column);
                    values.append(lookup->step() ? lookup->column(0) : QVariant());
                } else if (columns[table].contains(it.key()) && it.key() != QLatin1String("shop_id")) {
                    names.append(it.key());
                    values.append(it.value().toVariant());
                }
            }
            names.append(QStringLiteral("shop_id"));
            values.append(shop);
            const QString sql =
                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(table, names.join(QLatin1Char(',')),
                         QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(',')));
            auto& statement = statements[sql];
            if (!statement)
                statement = std::make_shared<Statement>(db->handle(), sql);
            statement->reset();
            statement->bind(values);
            statement->step();
        }
        db->execute(QStringLiteral("UPDATE sync_meta SET applying = 0 WHERE id = 1"));
        cursor = answer.value(QStringLiteral("cursor")).toInteger();
        db->execute(QStringLiteral("INSERT OR REPLACE INTO sync_shop_state (shop_id, cursor) VALUES (?, ?)"),
                    {shop, cursor});
        tx.commit();
        if (!answer.value(QStringLiteral("has_more")).toBool())
            break;
    }
}

void BM_BarePull(benchmark::State& state)
{
    ensurePushBodies();
    FakeShopServer& server = *world().filled;
    QNetworkAccessManager network;
    for (auto _ : state) {
        state.PauseTiming();
        const QString file = newCounter();
        await(DatabaseHelper::instance().close());
        auto db = std::make_unique<Connection>();
        db->open(file);
        state.ResumeTiming();
        await(barePull(&network, server.baseUrl(), server.apiKey(), world().filledToken, db.get()));
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

// ---- First download with references to later pages ----

// 40,000 records: 1,000 products, 13,000 sales with two lines each, laid out on the server sale by
// sale. With `forward`, 2,000 sales spread over the whole set are stored 1,200 records after their
// lines, so those 4,000 lines (a tenth of all records) reach a new counter pages before their sale
// and wait for it. The same records in reference order are the yardstick.
constexpr int firstProducts = 1000;
constexpr int firstSales = 13000;
constexpr int delayedSales = 2000;
constexpr int delayBy = 1200;
constexpr qint64 firstRecords = firstProducts + firstSales * 3;
static_assert(firstRecords == 40000);

struct FirstDownload
{
    std::unique_ptr<FakeShopServer> server;
    QString token;
};

FirstDownload& firstDownload(bool forward)
{
    static FirstDownload worlds[2];
    FirstDownload& w = worlds[forward ? 1 : 0];
    if (w.server)
        return w;
    Server s = newServer();
    using Record = QPair<QString, QJsonObject>;
    QList<Record> order;
    for (int p = 0; p < firstProducts; ++p)
        order.append({QStringLiteral("pos_products"),
                      {{QStringLiteral("sync_id"), QStringLiteral("p-%1").arg(p)},
                       {QStringLiteral("name"), QStringLiteral("Product %1").arg(p)},
                       {QStringLiteral("price"), 12.0},
                       {QStringLiteral("updated_at"), 1000}}});
    QList<QPair<qsizetype, Record>> late; // a delayed sale and the position it goes to
    for (int n = 0; n < firstSales; ++n) {
        const QString sale = QStringLiteral("s-%1").arg(n);
        const Record saleRecord{QStringLiteral("pos_sales"),
                                {{QStringLiteral("sync_id"), sale},
                                 {QStringLiteral("username"), QStringLiteral("owner")},
                                 {QStringLiteral("sale_date"), QStringLiteral("2026-01-05T10:00:00.000")},
                                 {QStringLiteral("invoice_number"), QStringLiteral("INV-%1").arg(n)},
                                 {QStringLiteral("subtotal"), 24.0},
                                 {QStringLiteral("total"), 24.0},
                                 {QStringLiteral("cash_amount"), 24.0},
                                 {QStringLiteral("updated_at"), 1000}}};
        const bool delayed =
            forward && qint64(n) * delayedSales / firstSales != qint64(n + 1) * delayedSales / firstSales;
        if (delayed)
            late.append({order.size() + delayBy, saleRecord});
        else
            order.append(saleRecord);
        for (int l = 0; l < 2; ++l)
            order.append(
                {QStringLiteral("pos_sale_items"),
                 {{QStringLiteral("sync_id"), QStringLiteral("%1-l%2").arg(sale).arg(l)},
                  {QStringLiteral("sale_sync_id"), sale},
                  {QStringLiteral("product_sync_id"), QStringLiteral("p-%1").arg((n + l) % firstProducts)},
                  {QStringLiteral("product_name"), QStringLiteral("Product")},
                  {QStringLiteral("price"), 12.0},
                  {QStringLiteral("quantity"), 1},
                  {QStringLiteral("line_total"), 12.0},
                  {QStringLiteral("updated_at"), 1000}}});
    }
    if (forward && late.size() != delayedSales)
        qFatal("wrong number of delayed sales");
    for (qsizetype i = late.size() - 1; i >= 0; --i)
        order.insert(std::min(late[i].first, order.size()), late[i].second);
    Transaction tx(s.server->database());
    for (const Record& record : std::as_const(order))
        s.server->putRow(shop, record.first, record.second);
    tx.commit();
    w.server = std::move(s.server);
    w.token = s.token;
    return w;
}

void BM_FirstDownload(benchmark::State& state)
{
    const bool forward = state.range(0) != 0;
    FirstDownload& w = firstDownload(forward);
    w.server->setPullPageSize(500);
    for (auto _ : state) {
        state.PauseTiming();
        setEnv({{QStringLiteral("API_BASE_URL"), w.server->baseUrl()},
                {QStringLiteral("API_KEY"), w.server->apiKey()}});
        newCounter();
        state.ResumeTiming();
        await(SyncServiceTestAccess::pull(w.token, shop));
        state.PauseTiming();
        auto check = [](Connection& db) {
            return db
                .scalar(
                    QStringLiteral("SELECT (SELECT COUNT(*) FROM pos_sale_items WHERE sale_id > 0) + "
                                   "(SELECT COUNT(*) FROM pos_sales) + (SELECT COUNT(*) FROM pos_products) - "
                                   "(SELECT COUNT(*) FROM sync_pending)"))
                .toLongLong();
        };
        if (await(DatabaseHelper::instance().run(check)) != firstRecords)
            qFatal("the first download did not arrive whole");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * firstRecords);
    state.SetLabel(forward ? "a tenth waits for later pages" : "in reference order");
}

BENCHMARK(BM_SyncPush)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BarePush)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SyncPull)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BarePull)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FirstDownload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir& dir = world().dir;
    Preferences::useFile(dir.filePath(QStringLiteral("preferences.ini")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    await(DatabaseHelper::instance().close());
    world().filled.reset();
    return 0;
}
