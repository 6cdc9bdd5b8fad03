// Push of 10,000 dirty sales with 30,000 lines to the local shop server, and their pull into a fresh
// database, each next to a baseline: the same JSON bytes posted in the same batches by a bare
// network loop, and the same pages fetched and inserted with bare prepared statements. The same
// again for an incremental run: 100 new sales (400 rows) on a counter that has sent or received
// everything before. The bare loop sends each request in one write with Nagle's algorithm off, on
// one kept connection, so it carries no wait of the network stack either.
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
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

// Times the app's sync against bare loops, with fake servers and counters living in one process.
// newServer starts a server and points the environment at it, newCounter moves the one
// DatabaseHelper to a fresh file, and fillSales writes the dirty rows a push will send. world()
// keeps the request bodies of a push and a filled server: the bare push posts the bodies again,
// the pulls read the server, and ensurePushBodies makes both if no push has run yet. The
// environment and DatabaseHelper are shared by the whole process, so a benchmark has to set both
// before it starts its clock.
constexpr int saleCount = 10000;
constexpr int linesPerSale = 3;
// fillSales computes product ids from 1 to this number instead of reading them back, so it counts
// on the products being the first rows of a fresh database.
constexpr int productCount = 50;
const QString shop = QStringLiteral("bench-shop");

// State that outlives a single benchmark, so that the costly full push need not be repeated for
// the bare push and the pulls.
struct World
{
    QTemporaryDir dir;
    // Numbers the counter folders, so two counters in one run do not share a database file.
    int counters = 0;
    // The request bodies of one sync push, for the bare loop to post again.
    QList<QByteArray> pushBodies;
    // A server holding the whole data set, for the pulls.
    std::unique_ptr<FakeShopServer> filled;
    // Issued by `filled` itself; the two have to be replaced together.
    QString filledToken;
};

// Built on the first call, which main makes after the QCoreApplication exists, and destroyed only
// after main has returned. That is why main drops the filled server by hand.
World& world()
{
    static World w;
    return w;
}

// A running server with the token its owner signs in with; moving the server out leaves the token
// readable, which the callers use.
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
    // The app's sync finds its server through these variables, so the latest server made is the
    // one it talks to. A benchmark that goes back to an older server has to set them again.
    setEnv({{QStringLiteral("API_BASE_URL"), s.server->baseUrl()},
            {QStringLiteral("API_KEY"), s.server->apiKey()}});
    return s;
}

// A fresh database file of its own; returns its path.
QString newCounter()
{
    // The helper is one shared object, so the old file is closed before the folders change under
    // it.
    await(DatabaseHelper::instance().close());
    // The counter is raised first, so the folders start at counter-1.
    const QString folder = world().dir.filePath(QStringLiteral("counter-%1").arg(++world().counters));
    QDir().mkpath(folder + QStringLiteral("/databases"));
    QDir().mkpath(folder + QStringLiteral("/documents"));
    AppPaths::setDatabasesFolder(folder + QStringLiteral("/databases"));
    AppPaths::setDocumentsFolder(folder + QStringLiteral("/documents"));
    // Opened here once, so that creating the database is part of the setup and not of the timed
    // work.
    await(DatabaseHelper::instance().database());
    return DatabaseHelper::databasePath();
}

// `sales` dirty sales with their lines; the products first on a new counter.
void fillSales(int sales = saleCount, bool withProducts = true)
{
    // Runs on over all calls, so invoice numbers do not repeat: after a first call with 10,000
    // sales, a call with 100 makes the sales 10,001 to 10,100.
    static int made = 0;
    const int first = made + 1;
    made += sales;
    auto fill = [first, sales, withProducts](Connection& db) {
        // One transaction around the whole fill; a commit per row would make the setup far slower.
        Transaction tx(db);
        Statement product(db.handle(),
                          QStringLiteral("INSERT INTO pos_products (shop_id, name, price, buying_price) "
                                         "VALUES (?, ?, ?, ?)"));
        // Without products the loop ends before its first turn, and the sales refer to the
        // products of an earlier fill.
        for (int p = 1; withProducts && p <= productCount; ++p) {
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
        for (int s = first; s < first + sales; ++s) {
            sale.reset();
            // The day runs from 01 to 28 and is valid in January for any s: 27 gives 28, and 28
            // gives 01 again. The total of 36 is that of three lines at 12.
            sale.bind({shop,
                       QStringLiteral("2026-01-%1T10:00:00.000").arg(1 + s % 28, 2, 10, QLatin1Char('0')),
                       QStringLiteral("2601AB%1").arg(s, 6, 10, QLatin1Char('0')), 36.0, 36.0, 36.0});
            sale.step();
            // Read before the lines go in, because each line inserted moves last_insert_rowid on
            // to its own row.
            const qint64 saleId = db.scalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
            for (int l = 0; l < linesPerSale; ++l) {
                // Walks round the products: sale 49 takes product 50 for its first line, then 1
                // and 2.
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

// 50 + 10,000 + 30,000 = 40,050 rows, the amount one full push or pull is credited with.
constexpr qint64 rowCount = productCount + saleCount + qint64(saleCount) * linesPerSale;

// ---- Push ----

void BM_SyncPush(benchmark::State& state)
{
    // A pushed row is no longer dirty, so each iteration needs a new counter with new sales, and a
    // new server that has none of them.
    for (auto _ : state) {
        state.PauseTiming();
        Server s = newServer();
        newCounter();
        fillSales();
        // Looked up while the clock stands, as push takes the device id as an argument.
        const QString deviceId = await(SyncServiceTestAccess::deviceId());
        state.ResumeTiming();

        await(SyncServiceTestAccess::push(s.token, deviceId, shop));

        state.PauseTiming();
        // The bodies are replaced after each push, so those of the last iteration remain for the
        // bare loop and for the request count below.
        world().pushBodies.clear();
        for (const auto& request : s.server->requests(QStringLiteral("sync.php")))
            world().pushBodies.append(request.body);
        // Only the first server is kept for the pulls. Moving it out leaves s without a server, so
        // nothing after this may use s.server.
        if (!world().filled) {
            world().filled = std::move(s.server);
            world().filledToken = s.token;
        }
        state.ResumeTiming();
    }
    // Turns the time into rows per second, on the same row count as the bare push.
    state.SetItemsProcessed(state.iterations() * rowCount);
    state.counters["requests"] = double(world().pushBodies.size());
}

// ---- Bare transport ----

// One kept connection to the local server; each request goes out in one write with Nagle's
// algorithm off, and the answer is read by its length.
class BareConnection
{
public:
    // Builds the part of the request that stays the same. It ends right after "Content-Length: ",
    // so post only adds the number, the blank line and the body. No connection is made yet.
    BareConnection(const QString& baseUrl, const QString& apiKey, const QString& token)
    {
        const QUrl url(baseUrl);
        // The base URL has to name its port, since QUrl::port gives -1 for a URL without one.
        _port = quint16(url.port());
        _head = "POST " + url.path().toUtf8() +
                "/sync.php HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(_port) +
                "\r\nContent-Type: application/json\r\nX-Api-Key: " + apiKey.toUtf8() +
                "\r\nAuthorization: Bearer " + token.toUtf8() + "\r\nContent-Length: ";
    }

    // Takes the body by value, so the coroutine holds it across its waits whatever the caller does
    // with its own copy. One request is under way at a time, so what arrives belongs to the
    // current answer.
    QCoro::Task<QJsonObject> post(QByteArray body)
    {
        // The first post opens the connection, so a benchmark that makes the object with the clock
        // stopped still times the connecting.
        if (!_socket) {
            _socket = std::make_unique<QTcpSocket>();
            QTcpSocket* socket = _socket.get();
            socket->connectToHost(QHostAddress::LocalHost, _port);
            co_await qCoro(socket, &QTcpSocket::connected);
            // Set once the connection stands and before the first request is written.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        }
        QTcpSocket* socket = _socket.get();
        // A body of 12 bytes gives a head ending in "Content-Length: 12", a blank line and the 12
        // bytes, joined first so that they leave in a single write.
        socket->write(_head + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray buffer;
        // Reads before it waits: bytes that are already here would not raise readyRead a second
        // time. The answer may come in pieces, so the buffer grows and is looked at again from the
        // start on each turn.
        while (true) {
            buffer += socket->readAll();
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end >= 0) {
                // Header names may come in any case. Lowering the case keeps the length, so the
                // position found also holds in the buffer itself.
                const qsizetype at = buffer.toLower().indexOf("content-length:");
                const qsizetype lineEnd = buffer.indexOf('\r', at);
                // 15 is the length of "content-length:". With the name at 30 and the line end at
                // 48, three characters are taken from 45 on, such as " 42", and trimmed to 42.
                const qsizetype length = buffer.mid(at + 15, lineEnd - at - 15).trimmed().toLongLong();
                // A position behind the end of the head means the words were found in the body and
                // say nothing about the length.
                if (at < 0 || at > end)
                    qFatal("bare answer without a length");
                // The 4 skips the blank line. With the head ending at 100 and a length of 42, the
                // answer is whole at 146 bytes.
                if (buffer.size() >= end + 4 + length)
                    co_return QJsonDocument::fromJson(buffer.mid(end + 4, length)).object();
            }
            // Looked at only after the buffer, so an answer that came whole just before the server
            // closed still counts.
            if (socket->state() != QAbstractSocket::ConnectedState)
                qFatal("bare connection lost");
            co_await qCoro(socket, &QTcpSocket::readyRead);
        }
    }

private:
    quint16 _port = 0;
    QByteArray _head;
    // Null until the first post, which is how post knows that it has to connect.
    std::unique_ptr<QTcpSocket> _socket;
};

// Takes its arguments by value because a coroutine's references could outlive what they refer to.
// The next body goes out only after the last one was answered with ok. A refusal ends the process,
// as a refused push would otherwise pass for a fast one.
QCoro::Task<> postAll(QString baseUrl, QString apiKey, QString token, QList<QByteArray> bodies)
{
    BareConnection connection(baseUrl, apiKey, token);
    for (const QByteArray& body : bodies) {
        const QJsonObject answer = co_await connection.post(body);
        if (!answer.value(QStringLiteral("ok")).toBool())
            qFatal("bare push refused");
    }
}

// Lets the bare push and the pulls run without BM_SyncPush, for example under a benchmark filter.
// The callers run it before their loops, so its work is not timed.
void ensurePushBodies()
{
    // The two places that fill the bodies also see to the filled server, so bodies being there
    // means the server is there too.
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
    for (auto _ : state) {
        state.PauseTiming();
        // The bodies go to an empty server, as in the app's push. The token is issued anew by each
        // server, so it is passed along and not taken from world().
        Server s = newServer();
        state.ResumeTiming();
        await(postAll(s.server->baseUrl(), s.server->apiKey(), s.token, world().pushBodies));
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
        // Another benchmark may have started a newer server since, and the variables would still
        // name that one.
        setEnv({{QStringLiteral("API_BASE_URL"), server.baseUrl()},
                {QStringLiteral("API_KEY"), server.apiKey()}});
        // A fresh database has no cursor yet, so the pull fetches the whole set again.
        newCounter();
        state.ResumeTiming();
        await(SyncServiceTestAccess::pull(world().filledToken, shop));
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

// The same pages, inserted with one prepared statement per table and column set.
// Starts after `cursor`; returns the cursor reached.
QCoro::Task<qint64> barePull(BareConnection* connection, Connection* db, qint64 cursor = 0)
{
    // The columns the local tables really have, read once. A field of a record without a column
    // here is left out of the insert.
    QHash<QString, QSet<QString>> columns;
    for (const QString& table : SyncServiceTestAccess::syncTables()) {
        for (const QVariantMap& column : db->query(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            columns[table].insert(column.value(QStringLiteral("name")).toString());
    }
    // Holds two kinds of statement in one map: id lookups under the name of the table, inserts
    // under their full SQL text.
    QHash<QString, std::shared_ptr<Statement>> statements;
    while (true) {
        const QByteArray body = "{\"action\":\"pull\",\"cursor\":" + QByteArray::number(cursor) + "}";
        const QJsonObject answer = co_await connection->post(body);
        // One transaction a page. The cursor is written in it too, so rows and cursor are stored
        // together or not at all.
        Transaction tx(*db);
        // Raised and taken back within the same transaction, so the committed database does not
        // show the flag set.
        db->execute(QStringLiteral("UPDATE sync_meta SET applying = 1 WHERE id = 1"));
        for (const QJsonValue& change : answer.value(QStringLiteral("changes")).toArray()) {
            const QString table = change.toObject().value(QStringLiteral("table")).toString();
            const QJsonObject record = change.toObject().value(QStringLiteral("record")).toObject();
            QStringList names;
            QVariantList values;
            for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
                // "sale_sync_id" loses its last 8 characters and becomes "sale_id". The record's
                // own "sync_id" has no underscore in front, does not match here and is copied as a
                // plain field below.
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
                    // The local id of the referenced row, or NULL if that row is not here. Nothing
                    // comes back to fill it in later, so the pages have to bring a row before
                    // those that refer to it.
                    values.append(lookup->step() ? lookup->column(0) : QVariant());
                } else if (columns[table].contains(it.key()) && it.key() != QLatin1String("shop_id")) {
                    names.append(it.key());
                    values.append(it.value().toVariant());
                }
            }
            // Left out in the loop above and added once here, so the column cannot appear twice
            // and has the local shop's value.
            names.append(QStringLiteral("shop_id"));
            values.append(shop);
            // For a product with name and sync_id this gives "INSERT INTO pos_products
            // (name,sync_id,shop_id) VALUES (?,?,?)". QJsonObject goes through its keys in sorted
            // order, so records with the same fields give the same text and share a statement.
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
        // Read as a 64-bit integer; it is the start of the next page's request.
        cursor = answer.value(QStringLiteral("cursor")).toInteger();
        db->execute(QStringLiteral("INSERT OR REPLACE INTO sync_shop_state (shop_id, cursor) VALUES (?, ?)"),
                    {shop, cursor});
        tx.commit();
        // Checked after the page is stored, so even a pull with nothing new makes one request.
        if (!answer.value(QStringLiteral("has_more")).toBool())
            break;
    }
    co_return cursor;
}

void BM_BarePull(benchmark::State& state)
{
    ensurePushBodies();
    FakeShopServer& server = *world().filled;
    for (auto _ : state) {
        state.PauseTiming();
        // The app creates the file with its tables, then lets go of it, so that the bare
        // connection has the database to itself.
        const QString file = newCounter();
        await(DatabaseHelper::instance().close());
        auto db = std::make_unique<Connection>();
        db->open(file);
        BareConnection connection(server.baseUrl(), server.apiKey(), world().filledToken);
        state.ResumeTiming();
        await(barePull(&connection, db.get()));
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

// ---- Incremental push and pull: 100 new sales on a counter that is up to date ----

constexpr int newSales = 100;
// 100 sales with three lines each: 100 * (1 + 3) = 400.
constexpr qint64 newRows = newSales * (1 + linesPerSale);

struct Incremental
{
    Server server;
    QString deviceId;
    // The request bodies of the last incremental push.
    QList<QByteArray> bodies;
};

// Kept apart from incremental(), so main can drop the server without building the whole state when
// no incremental push ran.
Incremental& incrementalState()
{
    static Incremental w;
    return w;
}

// A counter whose 10,000 sales have gone out to a server of its own.
Incremental& incremental()
{
    // Built on the first call only. A later call does not reopen the counter, so the app's
    // database must still be the one made here when a push follows.
    Incremental& w = incrementalState();
    if (w.server.server)
        return w;
    w.server = newServer();
    newCounter();
    fillSales();
    w.deviceId = await(SyncServiceTestAccess::deviceId());
    await(SyncServiceTestAccess::push(w.server.token, w.deviceId, shop));
    return w;
}

void BM_IncrementalPush(benchmark::State& state)
{
    Incremental& w = incremental();
    for (auto _ : state) {
        state.PauseTiming();
        // The server keeps a record of its requests; cleared here, it holds just this iteration's
        // when the bodies are copied below.
        w.server.server->clearRequests();
        // The products are in the database from the first fill, and a second set would add rows to
        // the push that newRows does not count.
        fillSales(newSales, false);
        state.ResumeTiming();

        await(SyncServiceTestAccess::push(w.server.token, w.deviceId, shop));

        state.PauseTiming();
        w.bodies.clear();
        for (const auto& request : w.server.server->requests(QStringLiteral("sync.php")))
            w.bodies.append(request.body);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * newRows);
    state.counters["requests"] = double(w.bodies.size());
}

// The same bodies to the same server.
void BM_BareIncrementalPush(benchmark::State& state)
{
    Incremental& w = incremental();
    // Only BM_IncrementalPush fills the bodies, so it has to be registered earlier and not be
    // filtered out.
    if (w.bodies.isEmpty())
        qFatal("run the incremental push first");
    // postAll makes its connection anew, so connecting is part of each iteration here.
    for (auto _ : state)
        await(postAll(w.server.server->baseUrl(), w.server.server->apiKey(), w.server.token, w.bodies));
    state.SetItemsProcessed(state.iterations() * newRows);
}

// Puts 100 new sales with their lines on the full server, as another counter's push would.
void putNewSales(FakeShopServer& server)
{
    // Shared by both incremental pulls, so their ids do not clash: after ten rounds of 100 the
    // next sale is bench-new-sale-1001.
    static int made = 0;
    // The first sale and the first line on the server at the first call serve as patterns. Fields
    // not replaced below keep the pattern's values.
    static const QJsonObject sale = server.rows(shop, QStringLiteral("pos_sales")).value(0);
    static const QJsonObject line = server.rows(shop, QStringLiteral("pos_sale_items")).value(0);
    Transaction tx(server.database());
    for (int n = 0; n < newSales; ++n) {
        const QString saleId = QStringLiteral("bench-new-sale-%1").arg(++made);
        QJsonObject record = sale;
        record.insert(QStringLiteral("sync_id"), saleId);
        record.insert(QStringLiteral("invoice_number"), QStringLiteral("NEW-%1").arg(made));
        // The sale is put before its lines, since barePull looks a reference up once, when it
        // inserts the row.
        server.putRow(shop, QStringLiteral("pos_sales"), record);
        for (int l = 0; l < linesPerSale; ++l) {
            QJsonObject item = line;
            // Sale bench-new-sale-7 gets the lines bench-new-sale-7-line-0 to -2, so the line ids
            // are as unique as the sale's.
            item.insert(QStringLiteral("sync_id"), QStringLiteral("%1-line-%2").arg(saleId).arg(l));
            item.insert(QStringLiteral("sale_sync_id"), saleId);
            server.putRow(shop, QStringLiteral("pos_sale_items"), item);
        }
    }
    tx.commit();
}

void BM_IncrementalPull(benchmark::State& state)
{
    ensurePushBodies();
    FakeShopServer& server = *world().filled;
    setEnv(
        {{QStringLiteral("API_BASE_URL"), server.baseUrl()}, {QStringLiteral("API_KEY"), server.apiKey()}});
    newCounter();
    // Brings the counter up to date before the clock runs; it also takes in sales that another
    // benchmark has put on this server.
    await(SyncServiceTestAccess::pull(world().filledToken, shop));
    for (auto _ : state) {
        state.PauseTiming();
        putNewSales(server);
        state.ResumeTiming();
        await(SyncServiceTestAccess::pull(world().filledToken, shop));
    }
    state.SetItemsProcessed(state.iterations() * newRows);
}

void BM_BareIncrementalPull(benchmark::State& state)
{
    ensurePushBodies();
    FakeShopServer& server = *world().filled;
    setEnv(
        {{QStringLiteral("API_BASE_URL"), server.baseUrl()}, {QStringLiteral("API_KEY"), server.apiKey()}});
    const QString file = newCounter();
    // The app's own pull fills the file and stores the cursor; only then is the file handed to the
    // bare connection.
    await(SyncServiceTestAccess::pull(world().filledToken, shop));
    await(DatabaseHelper::instance().close());
    auto db = std::make_unique<Connection>();
    db->open(file);
    // Goes on where the app's pull stopped. Each barePull then returns the cursor for the next
    // round, so old pages are not fetched again.
    qint64 cursor = db->scalar(QStringLiteral("SELECT cursor FROM sync_shop_state WHERE shop_id = ?"), {shop})
                        .toLongLong();
    BareConnection connection(server.baseUrl(), server.apiKey(), world().filledToken);
    for (auto _ : state) {
        state.PauseTiming();
        putNewSales(server);
        state.ResumeTiming();
        cursor = await(barePull(&connection, db.get(), cursor));
    }
    state.SetItemsProcessed(state.iterations() * newRows);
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
// Holds the sum of 1,000 + 13,000 * 3, on which the tenth named above rests: 4,000 waiting lines
// of 40,000.
static_assert(firstRecords == 40000);

struct FirstDownload
{
    std::unique_ptr<FakeShopServer> server;
    QString token;
};

// Builds each of the two layouts at most once and keeps it, with the reference order at 0 and the
// delayed one at 1.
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
        // True where the rounded-down quotient steps up. It goes from 0 to 2,000 over the 13,000
        // sales, so that happens 2,000 times, evenly spread. Sale 6 is the first (12,000 / 13,000
        // is 0, 14,000 / 13,000 is 1), then sale 12.
        const bool delayed =
            forward && qint64(n) * delayedSales / firstSales != qint64(n + 1) * delayedSales / firstSales;
        // The position is counted in the list without the delayed sales. Sale 6 finds 1,018
        // records before it and goes to 2,218, while its lines stand at 1,018 and 1,019.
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
    // Goes from the back, so an insert does not shift the places still to be filled. Positions
    // past the end are cut to the list's size: the last sale asks for 39,198 in a list of 38,000
    // and is appended, still behind its lines.
    for (qsizetype i = late.size() - 1; i >= 0; --i)
        order.insert(std::min(late[i].first, order.size()), late[i].second);
    Transaction tx(s.server->database());
    // Stored in list order, as this order is what the two layouts differ in.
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
    // A sale set back by 1,200 records therefore comes two or three pages after its lines.
    w.server->setPullPageSize(500);
    for (auto _ : state) {
        state.PauseTiming();
        setEnv({{QStringLiteral("API_BASE_URL"), w.server->baseUrl()},
                {QStringLiteral("API_KEY"), w.server->apiKey()}});
        newCounter();
        state.ResumeTiming();
        await(SyncServiceTestAccess::pull(w.token, shop));
        state.PauseTiming();
        // Lines count only once they have a sale, and records still waiting are taken off. A whole
        // download gives 26,000 + 13,000 + 1,000 - 0 = 40,000, and a single line left waiting
        // makes the sum too small.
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

// The benchmarks run in this order, which the incremental pair needs. Real time is measured
// because much of the work is waiting for the network, which the processor time of this thread
// would leave out.
BENCHMARK(BM_SyncPush)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BarePush)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SyncPull)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BarePull)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_IncrementalPush)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_BareIncrementalPush)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_IncrementalPull)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_BareIncrementalPull)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_FirstDownload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

// The application object comes first, since sockets and coroutines need its event loop.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir& dir = world().dir;
    // Preferences go to the temporary folder, so a run does not touch those of an installed app.
    Preferences::useFile(dir.filePath(QStringLiteral("preferences.ini")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    await(DatabaseHelper::instance().close());
    // These servers sit in static objects that are destroyed after main, so they are dropped here
    // while the application object still exists.
    world().filled.reset();
    incrementalState().server.server.reset();
    return 0;
}
