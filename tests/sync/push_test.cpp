/*
 * Checks what a sync pass sends from the local database to the shop server and what it leaves
 * behind locally. The tests share one pattern: write rows, run syncPass(), then compare the
 * requests recorded by the fake server with the database afterwards. The `dirty` column and the
 * sync_tombstones table are the state they turn on: a row or deletion must stay there until the
 * server has taken it, and be gone from there afterwards. Recorded requests pile up over passes,
 * so a test that looks at one pass alone calls server.clearRequests() before it.
 */
#include "sync_fixture.h"

#include "services/app_paths.h"
#include "services/sqlite_db.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <limits>

using namespace std::chrono_literals;

namespace {

// Adds to the fixture a write that lands after a batch has been read and before its rows are
// marked as sent, the moment in which a change could get lost.
class PushTest : public SyncTest
{
protected:
    // Another writer sets the product's price to 9 while the first push request is at the server;
    // `edited` tells whether it happened. Lives while `context` does.
    void editWhileTheFirstBatchIsAtTheServer(qint64 product, bool& edited, QObject& context)
    {
        // The handler keeps a reference to `edited` and is disconnected when `context` is
        // destroyed, so `edited` has to outlive `context`.
        QObject::connect(
            &server, &FakeShopServer::requestReceived, &context, [this, product, &edited](const QString&) {
                // Nothing happens until a push has been recorded, so a request of another kind
                // does not trigger the edit. The flag limits it to one edit: with 45 products the
                // handler runs for the later batches too, and a repeated write would make the row
                // dirty again after each of them.
                if (edited || pushBodies().isEmpty())
                    return;
                edited = true;
                // A second connection to the same database file, so that the write comes from
                // outside the store that the pass is using. The statement sets the price and
                // neither dirty nor updated_at, as an ordinary writer would.
                Connection other;
                other.open(DatabaseHelper::databasePath());
                other.execute(QStringLiteral("UPDATE pos_products SET price = 9 WHERE id = ?"), {product});
            });
    }
};

// A set forgets order and repetition: a record sent twice looks the same as one sent once. Callers
// that care about duplicates must compare the number of records as well.
QSet<QString> syncIdsOf(const QList<QJsonObject>& records)
{
    QSet<QString> ids;
    for (const QJsonObject& record : records)
        ids.insert(record.value(QStringLiteral("sync_id")).toString());
    return ids;
}

// Each table runs as a counter of its own. Every fill leaves one tombstone of shop-2 and the check
// after the pass expects exactly one, so nothing of the previous case may still be in the local
// database.
TEST_F(PushTest, ChangedRowsGoInBatchesOfTheirTableAndOtherShopsStayHome)
{
    struct Case
    {
        QString table;
        int rows;
        // The expected batch sizes in sending order. Products are cut at 20 per request, so 45
        // rows make 20 + 20 + 5, while 200 sales still fit into a single request.
        QList<int> batches;
    };
    const Case cases[] = {
        {QStringLiteral("pos_products"), 45, {20, 20, 5}},
        {QStringLiteral("pos_sales"), 200, {200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        useCounter(c.table);
        // Without this the batches of the previous case would be counted among the sizes of this
        // one.
        server.clearRequests();
        auto fill = [c](Connection& db) {
            Transaction tx(db);
            for (int i = 0; i < c.rows; ++i) {
                if (c.table == QLatin1String("pos_products"))
                    db.insert(
                        QStringLiteral("INSERT INTO pos_products (shop_id, name, price) VALUES (?, ?, 1)"),
                        {shop, QStringLiteral("P%1").arg(i)});
                else
                    db.insert(QStringLiteral(
                                  "INSERT INTO pos_sales (shop_id, username, sale_date, subtotal, total) "
                                  "VALUES (?, 'owner', '2026-01-05T10:00:00.000', 1, 1)"),
                              {shop});
            }
            // A row and a deletion of another shop in the same file.
            db.insert(QStringLiteral(
                "INSERT INTO pos_products (shop_id, name, price) VALUES ('shop-2', 'Other', 1)"));
            // Removing the row leaves a tombstone of shop-2, and the insert after it leaves a live
            // row of shop-2. Both kinds of foreign change are therefore waiting when the pass
            // runs, and neither may be sent.
            db.execute(QStringLiteral("DELETE FROM pos_products WHERE shop_id = 'shop-2'"));
            db.insert(QStringLiteral(
                "INSERT INTO pos_products (shop_id, name, price) VALUES ('shop-2', 'Kept', 1)"));
            tx.commit();
        };
        await(store().run(fill));
        // Taken before the pass, to compare with the same query after it: clearing dirty must
        // change neither the sync_id nor the updated_at of a row. The order by id makes the two
        // lists comparable row by row.
        const auto before =
            rows(QStringLiteral("SELECT sync_id, updated_at FROM %1 ORDER BY id").arg(c.table));

        syncPass();

        QList<int> sizes;
        for (const auto& batch : pushedRecords(c.table))
            sizes.append(int(batch.size()));
        EXPECT_EQ(sizes, c.batches);
        // No request of empty changes, and nothing of shop-2.
        for (const QJsonObject& body : pushBodies()) {
            EXPECT_FALSE(body.value(QStringLiteral("changes")).toArray().isEmpty());
            // The schema part describes 15 tables in every request, whichever table the changes of
            // that request belong to.
            EXPECT_EQ(body.value(QStringLiteral("schema")).toObject().size(), 15);
        }
        EXPECT_EQ(server.rows(QStringLiteral("shop-2"), QStringLiteral("pos_products")).size(), 0);
        // The one left is the deletion in shop-2: a pass removes only the tombstones it has sent.
        EXPECT_EQ(count(QStringLiteral("sync_tombstones")), 1);
        // Limited to shop-1, because the kept product of shop-2 was never sent and has no reason
        // to become clean.
        EXPECT_EQ(count(c.table, QStringLiteral("dirty = 1 AND shop_id = 'shop-1'")), 0);
        EXPECT_EQ(rows(QStringLiteral("SELECT sync_id, updated_at FROM %1 ORDER BY id").arg(c.table)),
                  before);
        // The markings commit without waiting for the disk; every other write still waits for it.
        auto synchronous = [](Connection& db) {
            return db.scalar(QStringLiteral("PRAGMA synchronous")).toInt();
        };
        // 2 is FULL in SQLite. The setting belongs to the connection, so a lower level used for
        // the markings must have been put back by the time this runs.
        EXPECT_EQ(await(store().run(synchronous)), 2);

        const qsizetype pushes = pushBodies().size();
        syncPass();
        EXPECT_EQ(pushBodies().size(), pushes) << "a second run has nothing to send";
    }
}

// Local ids mean nothing on another counter, so a reference travels as the sync_id of the row it
// points to. The test covers a reference that resolves, one that is NULL and one whose id matches
// no row.
TEST_F(PushTest, RecordsCarryReferencesAsSyncIdsAndLeaveLocalColumnsOut)
{
    // Parents go in before their children, because the id returned by each insert is the reference
    // stored in the next rows.
    auto fill = [](Connection& db) {
        const qint64 category = db.insert(
            QStringLiteral("INSERT INTO pos_categories (shop_id, name, tax_percent) VALUES (?, 'Drinks', 5)"),
            {shop});
        const qint64 product = db.insert(QStringLiteral("INSERT INTO pos_products (shop_id, category_id, "
                                                        "name, price, stock) VALUES (?, ?, 'Tea', 2.5, 7)"),
                                         {shop, category});
        const qint64 sale =
            db.insert(QStringLiteral("INSERT INTO pos_sales (shop_id, username, sale_date, subtotal, total) "
                                     "VALUES (?, 'owner', '2026-01-05T10:00:00.000', 5, 5)"),
                      {shop});
        db.insert(
            QStringLiteral("INSERT INTO pos_sale_items (sale_id, shop_id, product_id, product_name, price, "
                           "quantity, line_total) VALUES (?, ?, ?, 'Tea', 2.5, 2, 5)"),
            {sale, shop, product});
        // A line without a product: product_id is NULL. The refund below has 0 instead, the other
        // way in which a row can have no product, and both must arrive as null.
        db.insert(
            QStringLiteral("INSERT INTO pos_sale_items (sale_id, shop_id, product_id, product_name, price, "
                           "quantity, line_total) VALUES (?, ?, NULL, 'Loose', 1, 1, 1)"),
            {sale, shop});
        db.insert(
            QStringLiteral(
                "INSERT INTO pos_refunds (shop_id, sale_id, product_id, product_name, sell_price, "
                "refund_date, username) VALUES (?, ?, 0, 'Gone', 1, '2026-01-05T11:00:00.000', 'owner')"),
            {shop, sale});
        db.insert(
            QStringLiteral("INSERT INTO pos_settings (shop_id, printer_name) VALUES (?, 'Counter printer')"),
            {shop});
    };
    await(store().run(fill));
    syncPass();

    // pushedRecords() gives a list of batches, each a list of records, so [0][0] is the first
    // record of the first batch.
    const auto products = pushedRecords(QStringLiteral("pos_products"));
    ASSERT_EQ(products.size(), 1);
    const QJsonObject tea = products[0][0];
    EXPECT_EQ(tea.value(QStringLiteral("category_sync_id")).toString(),
              scalar(QStringLiteral("SELECT sync_id FROM pos_categories")).toString());
    EXPECT_EQ(tea.value(QStringLiteral("price")).toDouble(), 2.5);
    EXPECT_EQ(tea.value(QStringLiteral("is_deleted")).toInt(), 0);
    EXPECT_TRUE(tea.value(QStringLiteral("updated_at")).toDouble() > 0);
    // Keys that must be absent altogether, not merely empty. category_id is among them because
    // category_sync_id takes its place.
    for (const char* local : {"id", "dirty", "shop_id", "stock", "category_id"})
        EXPECT_FALSE(tea.contains(QLatin1String(local))) << local;

    const auto lines = pushedRecords(QStringLiteral("pos_sale_items"));
    ASSERT_EQ(lines.size(), 1);
    // Collected in a set because the order of the two lines within the batch does not matter here.
    QSet<QString> productRefs;
    for (const QJsonObject& line : lines[0]) {
        EXPECT_EQ(line.value(QStringLiteral("sale_sync_id")).toString(),
                  scalar(QStringLiteral("SELECT sync_id FROM pos_sales")).toString());
        // Only an explicit null becomes the word "null". For a missing key value() returns an
        // undefined value, whose isNull() is false and whose toString() is empty, so a line sent
        // without the key adds an empty string and fails the comparison.
        productRefs.insert(line.value(QStringLiteral("product_sync_id")).isNull()
                               ? QStringLiteral("null")
                               : line.value(QStringLiteral("product_sync_id")).toString());
    }
    EXPECT_EQ(productRefs,
              (QSet<QString>{tea.value(QStringLiteral("sync_id")).toString(), QStringLiteral("null")}));
    const QJsonObject refund = pushedRecords(QStringLiteral("pos_refunds"))[0][0];
    EXPECT_TRUE(refund.value(QStringLiteral("product_sync_id")).isNull()) << "no product has the id 0";

    // The settings row itself is synced; the columns about the printer of this counter stay
    // behind, even though printer_name was filled in above.
    const QJsonObject settings = pushedRecords(QStringLiteral("pos_settings"))[0][0];
    for (const char* local : {"printer_name", "paper_size", "auto_print", "shop_id"})
        EXPECT_FALSE(settings.contains(QLatin1String(local))) << local;
    const QJsonObject schema = pushBodies()[0].value(QStringLiteral("schema")).toObject();
    // An exact comparison: a column that starts or stops being synced for pos_products has to be
    // changed here too. The local columns id, dirty, shop_id and stock do not appear.
    EXPECT_EQ(schema.value(QStringLiteral("pos_products")).toObject(),
              (QJsonObject{{QStringLiteral("category_sync_id"), QStringLiteral("TEXT")},
                           {QStringLiteral("barcode"), QStringLiteral("TEXT")},
                           {QStringLiteral("name"), QStringLiteral("TEXT")},
                           {QStringLiteral("buying_price"), QStringLiteral("REAL")},
                           {QStringLiteral("price"), QStringLiteral("REAL")},
                           {QStringLiteral("image_path"), QStringLiteral("TEXT")},
                           {QStringLiteral("image_data"), QStringLiteral("TEXT")},
                           {QStringLiteral("sync_id"), QStringLiteral("TEXT")},
                           {QStringLiteral("updated_at"), QStringLiteral("INTEGER")},
                           {QStringLiteral("is_deleted"), QStringLiteral("INTEGER")}}));
}

// Each value is stored in one column, pushed, and then checked twice: as parsed JSON and as the
// bytes of the request. Texts go through the note of a stock move, integers through its delta, and
// doubles through the price of a product.
TEST_F(PushTest, ValuesReachTheServerAsStoredInTheirJsonForm)
{
    // `stored` is written to the database, `sent` is what the parsed record must hold. "a\0b"
    // gives its length of 3, since a QByteArray made from a bare pointer ends at the first zero
    // byte. In the text that is not UTF-8, the bytes C3 and FF each become U+FFFD while the
    // bracket between them survives.
    struct Case
    {
        QString name;
        QVariant stored;
        QJsonValue sent;
        QByteArray wire; // the value's text in the request
    };
    // Text stored as bytes, so that bytes which are not UTF-8 can be stored too.
    const QList<Case> texts = {
        {QStringLiteral("quotes"), QByteArray("say \"hi\" \\ back/slash"),
         QStringLiteral("say \"hi\" \\ back/slash"), R"("say \"hi\" \\ back/slash")"},
        {QStringLiteral("controls"), QByteArray("\x01\x1f\t\n\r\b\f\x7f end", 12),
         QString::fromLatin1("\x01\x1f\t\n\r\b\f\x7f end"), "\"\\u0001\\u001f\\t\\n\\r\\b\\f\x7f end\""},
        {QStringLiteral("nul"), QByteArray("a\0b", 3),
         QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b"), R"("a\u0000b")"},
        {QStringLiteral("unicode"), QStringLiteral("é 中文 😀 𝄞").toUtf8(), QStringLiteral("é 中文 😀 𝄞"),
         "\"" + QStringLiteral("é 中文 😀 𝄞").toUtf8() + "\""},
        {QStringLiteral("not utf-8"), QByteArray("\xC3(\xFF"), QStringLiteral("\uFFFD(\uFFFD"),
         "\"\xEF\xBF\xBD(\xEF\xBF\xBD\""},
        {QStringLiteral("empty"), QByteArray(""), QString(), "\"\""},
        {QStringLiteral("null"), QVariant(), QJsonValue(QJsonValue::Null), "null"},
    };
    // Integers must not pass through a double on their way. 9007199254740993 is 2^53 + 1, which a
    // double cannot hold: it would arrive as 9007199254740992. The two ends of the 64-bit range
    // would lose digits in the same way.
    const QList<Case> integers = {
        {QStringLiteral("zero"), qint64(0), QJsonValue(qint64(0)), "0"},
        {QStringLiteral("past 2^53"), qint64(9007199254740993), QJsonValue(qint64(9007199254740993)),
         "9007199254740993"},
        {QStringLiteral("largest"), std::numeric_limits<qint64>::max(),
         QJsonValue(std::numeric_limits<qint64>::max()), "9223372036854775807"},
        {QStringLiteral("smallest"), std::numeric_limits<qint64>::min(),
         QJsonValue(std::numeric_limits<qint64>::min()), "-9223372036854775808"},
    };
    // Doubles are written with the fewest digits that read back as the same value, so 0.1 stays
    // 0.1 but 0.1 + 0.2 needs 0.30000000000000004. Whole numbers such as 1e15 are written out in
    // digits, 1e21 with an exponent. JSON has no infinity, so that one is sent as null.
    const QList<Case> reals = {
        {QStringLiteral("tenth"), 0.1, QJsonValue(0.1), "0.1"},
        {QStringLiteral("small"), 1e-7, QJsonValue(1e-7), "1e-07"},
        {QStringLiteral("sum"), 0.1 + 0.2, QJsonValue(0.1 + 0.2), "0.30000000000000004"},
        {QStringLiteral("negative"), -2.5, QJsonValue(-2.5), "-2.5"},
        {QStringLiteral("whole"), 1e15, QJsonValue(1e15), "1000000000000000"},
        {QStringLiteral("huge"), 1e21, QJsonValue(1e21), "1e+21"},
        {QStringLiteral("infinite"), std::numeric_limits<double>::infinity(), QJsonValue(QJsonValue::Null),
         "null"},
    };
    auto fill = [&](Connection& db) {
        Transaction tx(db);
        // The cast turns bytes into TEXT without checking or changing them, which is how invalid
        // UTF-8 gets into the column. A NULL stays NULL through it.
        for (const Case& c : texts)
            db.insert(QStringLiteral("INSERT INTO pos_stock_moves (shop_id, delta, reason, note, created_at) "
                                     "VALUES (?, 0, ?, CAST(? AS TEXT), '2026-01-05T10:00:00.000')"),
                      {shop, c.name, c.stored});
        for (const Case& c : integers)
            db.insert(QStringLiteral("INSERT INTO pos_stock_moves (shop_id, delta, reason, created_at) "
                                     "VALUES (?, ?, ?, '2026-01-05T10:00:00.000')"),
                      {shop, c.stored, c.name});
        for (const Case& c : reals)
            db.insert(QStringLiteral("INSERT INTO pos_products (shop_id, name, price) VALUES (?, ?, ?)"),
                      {shop, c.name, c.stored});
        tx.commit();
    };
    await(store().run(fill));

    syncPass();

    // Each record by its case name: the reason of a stock move, the name of a product.
    QHash<QString, QJsonObject> sent;
    const QList<QPair<QString, QString>> named = {
        {QStringLiteral("pos_stock_moves"), QStringLiteral("reason")},
        {QStringLiteral("pos_products"), QStringLiteral("name")}};
    // Both tables share one hash, so a case name has to be unique across all three lists; a
    // repeated one would replace the earlier record.
    for (const auto& [table, nameKey] : named) {
        for (const auto& batch : pushedRecords(table)) {
            for (const QJsonObject& record : batch)
                sent.insert(record.value(nameKey).toString(), record);
        }
    }
    // The bodies are kept as raw bytes because parsing loses the spelling of a number: 1e+15 and
    // 1000000000000000 read back as the same value.
    QByteArray bodies;
    for (const auto& request : server.requests(QStringLiteral("sync.php")))
        bodies += request.body;
    // ASSERT_TRUE leaves only this lambda, so a missing record ends the check of its own list and
    // the other lists are still checked. The parsed comparison ties a value to its record, the
    // search in the bytes covers its spelling in any request.
    auto check = [&](const QList<Case>& cases, const QString& key) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name.toStdString());
            ASSERT_TRUE(sent.contains(c.name));
            EXPECT_EQ(sent[c.name].value(key), c.sent);
            // The text on the wire too: a server that tells 1e+15 from 1000000000000000 sees what it
            // always has.
            EXPECT_TRUE(bodies.contains("\"" + key.toUtf8() + "\":" + c.wire)) << c.wire.toStdString();
        }
    };
    check(texts, QStringLiteral("note"));
    check(integers, QStringLiteral("delta"));
    check(reals, QStringLiteral("price"));
    // Also true for the text whose bytes had to be replaced: a value that cannot be sent exactly
    // does not keep its row waiting forever.
    EXPECT_EQ(count(QStringLiteral("pos_stock_moves"), QStringLiteral("dirty = 1")), 0);
}

TEST_F(PushTest, PicturesTravelAsDataUrlsAndOnlyFromThePictureFolder)
{
    const QByteArray png = pngBytes();
    const QString inside = QDir(AppPaths::pictureFolder()).filePath(QStringLiteral("prod_1.png"));
    const QString outside = path(QStringLiteral("secret.png"));
    // Both files exist with the same picture in them, so only the place of the second one can be
    // the reason it is not sent.
    for (const QString& file : {inside, outside}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(png);
    }
    // This path begins with the picture folder's own path, so comparing beginnings would let it
    // pass. The ".." steps have to be resolved before the path is judged.
    const QString escaping = AppPaths::pictureFolder() + QStringLiteral("/../../secret.png");
    struct Case
    {
        QString name;
        QVariant imagePath;
        std::optional<QJsonValue> sent; // none: no image_path key
    };
    // Three outcomes are told apart. A picture file in the folder or a web address gives a value,
    // the address without its surrounding blanks. A NULL path gives an explicit null. A blank
    // path, a missing file or a file elsewhere leaves the key out, and the rest of the product is
    // sent all the same.
    const QList<Case> cases = {
        {QStringLiteral("small png"), inside, QJsonValue(dataUrlOf(png))},
        {QStringLiteral("web"), QStringLiteral(" https://cdn.example/tea.jpg "),
         QJsonValue(QStringLiteral("https://cdn.example/tea.jpg"))},
        {QStringLiteral("blank"), QStringLiteral("   "), std::nullopt},
        {QStringLiteral("none"), QVariant(), QJsonValue(QJsonValue::Null)},
        {QStringLiteral("gone"), QDir(AppPaths::pictureFolder()).filePath(QStringLiteral("prod_404.jpg")),
         std::nullopt},
        {QStringLiteral("outside"), outside, std::nullopt},
        {QStringLiteral("climbing out"), escaping, std::nullopt},
    };
    for (const Case& c : cases)
        givenRawProduct(c.name, 1.0, c.imagePath);
    syncPass();

    QHash<QString, QJsonObject> sent;
    for (const auto& batch : pushedRecords(QStringLiteral("pos_products"))) {
        for (const QJsonObject& record : batch)
            sent.insert(record.value(QStringLiteral("name")).toString(), record);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_TRUE(sent.contains(c.name));
        // The absence is checked with contains(), so an image_path sent as null fails here too.
        if (c.sent)
            EXPECT_EQ(sent[c.name].value(QStringLiteral("image_path")), *c.sent);
        else
            EXPECT_FALSE(sent[c.name].contains(QStringLiteral("image_path")));
    }
}

// The server receives Tea at 2.0 while the local price becomes 9. Marking the batch as sent must
// then clear Cake and pass over Tea, or the new price would never be sent.
TEST_F(PushTest, ARowEditedWhileItsBatchIsOnTheWayStaysDirty)
{
    const qint64 tea = givenRawProduct(QStringLiteral("Tea"), 2.0);
    givenRawProduct(QStringLiteral("Cake"), 3.0);
    // Another writer changes Tea while the first push is at the server.
    bool edited = false;
    // Declared after `edited`, so it is destroyed first and takes the handler with it while the
    // flag still exists.
    QObject context;
    editWhileTheFirstBatchIsAtTheServer(tea, edited, context);

    syncPass();

    ASSERT_TRUE(edited);
    EXPECT_EQ(scalar(QStringLiteral("SELECT dirty FROM pos_products WHERE id = ?"), {tea}).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT price FROM pos_products WHERE id = ?"), {tea}).toDouble(), 9.0)
        << "the pull of the same run must not put the server's older copy back";
    // Exactly one dirty row: Tea waits and Cake, which nobody touched, is clean.
    EXPECT_EQ(count(QStringLiteral("pos_products"), QStringLiteral("dirty = 1")), 1);

    // The two rows made up a single batch, and the edited one waits for the next pass. That pass
    // must send Tea alone, with the price 9.
    server.clearRequests();
    syncPass();
    const auto batches = pushedRecords(QStringLiteral("pos_products"));
    ASSERT_EQ(batches.size(), 1);
    ASSERT_EQ(batches[0].size(), 1);
    EXPECT_EQ(batches[0][0].value(QStringLiteral("price")).toDouble(), 9.0);
    EXPECT_EQ(count(QStringLiteral("pos_products"), QStringLiteral("dirty = 1")), 0);
}

TEST_F(PushTest, ARowEditedWhileItsBatchIsOnTheWayGoesAgainInALaterBatch)
{
    // Keeps the id of the first product, P0. 0 stands for "not set yet", which works because
    // SQLite hands out ids from 1.
    qint64 first = 0;
    for (int i = 0; i < 45; ++i) {
        const qint64 id = givenRawProduct(QStringLiteral("P%1").arg(i), 1.0);
        first = first ? first : id;
    }
    bool edited = false;
    QObject context;
    editWhileTheFirstBatchIsAtTheServer(first, edited, context);

    syncPass();

    ASSERT_TRUE(edited);
    // Left dirty by the marking of the first batch, the edited row goes again after the others.
    QList<int> sizes;
    for (const auto& batch : pushedRecords(QStringLiteral("pos_products")))
        sizes.append(int(batch.size()));
    // 46 records for 45 rows: 20 + 20, then the remaining 5 together with the edited row.
    EXPECT_EQ(sizes, (QList<int>{20, 20, 6}));
    // The records carry no local id, so the edited row has to be found by its sync_id.
    const QString syncId =
        scalar(QStringLiteral("SELECT sync_id FROM pos_products WHERE id = ?"), {first}).toString();
    QList<double> prices;
    for (const auto& batch : pushedRecords(QStringLiteral("pos_products"))) {
        for (const QJsonObject& record : batch) {
            if (record.value(QStringLiteral("sync_id")).toString() == syncId)
                prices.append(record.value(QStringLiteral("price")).toDouble());
        }
    }
    // The order matters as much as the values: the new price goes last, so the older one cannot
    // replace it on the server.
    EXPECT_EQ(prices, (QList<double>{1.0, 9.0}));
    EXPECT_EQ(count(QStringLiteral("pos_products"), QStringLiteral("dirty = 1")), 0);
}

// The same failure in the middle of a table is tried in three forms: an error status, an answer
// that refuses the push, and an answer that takes 3 seconds, which counts as a failure only as
// long as the client gives up sooner.
TEST_F(PushTest, AFailedPushKeepsEveryLaterRowDirtyAndTheNextRunSendsItOnce)
{
    struct Case
    {
        const char* name;
        FakeShopServer::Fault fault;
    };
    const Case cases[] = {
        {"server error", FakeShopServer::Fault::status(503)},
        {"refused", FakeShopServer::Fault::rejected(QStringLiteral("storage full"))},
        {"no answer in time", FakeShopServer::Fault::delayed(3s)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useCounter(QString::fromLatin1(c.name));
        server.clearRequests();
        auto fill = [](Connection& db) {
            Transaction tx(db);
            for (int i = 0; i < 45; ++i)
                db.insert(QStringLiteral("INSERT INTO pos_products (shop_id, name, price) VALUES (?, ?, 1)"),
                          {shop, QStringLiteral("P%1").arg(i)});
            // A single customer is enough to take up one request before the products.
            db.insert(
                QStringLiteral("INSERT INTO pos_customers (shop_id, name, mobile) VALUES (?, 'Rina', '017')"),
                {shop});
            tx.commit();
        };
        await(store().run(fill));
        // The server holds on to the products of the earlier cases, which belong to the same shop.
        // The checks therefore compare with this number rather than with fixed totals.
        const qsizetype stored = server.rows(shop, QStringLiteral("pos_products")).size();
        // The customers' batch and the first product batch pass, the second product batch fails.
        server.injectFault(QStringLiteral("sync.php"), FakeShopServer::Fault::delayed(0ms));
        // A delay of 0 ms changes nothing about the answer. Faults are used up one per request in
        // the order they were added, so these two only move the real fault to the third request.
        server.injectFault(QStringLiteral("sync.php"), FakeShopServer::Fault::delayed(0ms));
        server.injectFault(QStringLiteral("sync.php"), c.fault);

        syncPass();

        EXPECT_EQ(pullCount(), 0) << "no pull after a failed push";
        EXPECT_EQ(server.rows(shop, QStringLiteral("pos_products")).size(), stored + 20);
        // Of 45 products the first batch of 20 was accepted and marked. The failed batch and the 5
        // rows behind it make the 25 that still wait.
        EXPECT_EQ(count(QStringLiteral("pos_products"), QStringLiteral("dirty = 1")), 25);
        // Has to be read before the next pass, which clears the dirty flags that identify these
        // rows.
        const QSet<QString> waiting = [&] {
            QSet<QString> ids;
            for (const auto& row : rows(QStringLiteral("SELECT sync_id FROM pos_products WHERE dirty = 1")))
                ids.insert(row.value(QStringLiteral("sync_id")).toString());
            return ids;
        }();

        server.clearRequests();
        // Makes sure that no fault left from the first pass hits the second one.
        server.clearFaults();
        syncPass();

        const auto batches = pushedRecords(QStringLiteral("pos_products"));
        QList<QJsonObject> all;
        for (const auto& batch : batches)
            all += batch;
        EXPECT_EQ(all.size(), 25) << "each waiting row exactly once";
        // Together with the count above this rules out repeats: 25 records with the same 25
        // different ids leave no room for a row sent twice or left out.
        EXPECT_EQ(syncIdsOf(all), waiting);
        EXPECT_EQ(server.rows(shop, QStringLiteral("pos_products")).size(), stored + 45);
        EXPECT_EQ(count(QStringLiteral("pos_products"), QStringLiteral("dirty = 1")), 0);
        EXPECT_EQ(pullCount(), 1);
    }
}

TEST_F(PushTest, AReplayedPushCreatesNoDuplicate)
{
    for (int i = 0; i < 3; ++i)
        givenRawProduct(QStringLiteral("P%1").arg(i));
    syncPass();
    // The answer to a push was lost: the same rows go again.
    executeUntracked(QStringLiteral("UPDATE pos_products SET dirty = 1"));
    // The rows still have the sync_ids of the first pass, which is what lets the server update
    // them instead of adding new ones.
    syncPass();

    // One batch from each pass, as the requests were not cleared in between. It shows that the
    // rows really went twice, so the 3 rows on the server are not just the result of a single
    // push.
    EXPECT_EQ(pushedRecords(QStringLiteral("pos_products")).size(), 2);
    EXPECT_EQ(server.rows(shop, QStringLiteral("pos_products")).size(), 3);
    // A second counter pulls what the server holds: 3 products, where a duplicate on the server
    // would show up as more.
    useCounter(QStringLiteral("b"));
    syncPass();
    EXPECT_EQ(count(QStringLiteral("pos_products")), 3);
}

TEST_F(PushTest, DeletionsGoAsTombstonesAndAreRemovedOnceSent)
{
    const qint64 tea = givenRawProduct(QStringLiteral("Tea"));
    // The product has to reach the server first, so that the deletion concerns a row known there
    // and the later pass has only the tombstone to send.
    syncPass();
    // Read before the deletion, because the row is gone afterwards.
    const QString syncId =
        scalar(QStringLiteral("SELECT sync_id FROM pos_products WHERE id = ?"), {tea}).toString();
    execute(QStringLiteral("DELETE FROM pos_products WHERE id = ?"), {tea});
    // Read before the pass, because the tombstone is removed once it has been sent.
    const qint64 deletedAt = scalar(QStringLiteral("SELECT deleted_at FROM sync_tombstones")).toLongLong();
    server.clearRequests();

    syncPass();

    const auto bodies = pushBodies();
    ASSERT_EQ(bodies.size(), 1);
    // An exact comparison: a deletion carries three fields and none of the product's other
    // columns. Its updated_at is the time of the deletion, not that of the last edit.
    EXPECT_EQ(bodies[0].value(QStringLiteral("changes")).toArray(),
              (QJsonArray{QJsonObject{
                  {QStringLiteral("table"), QStringLiteral("pos_products")},
                  {QStringLiteral("record"), QJsonObject{{QStringLiteral("sync_id"), syncId},
                                                         {QStringLiteral("is_deleted"), 1},
                                                         {QStringLiteral("updated_at"), deletedAt}}}}}));
    EXPECT_EQ(count(QStringLiteral("sync_tombstones")), 0);
    EXPECT_EQ(bodies[0].value(QStringLiteral("device_id")).toString().size(), 32);
}

// Tombstones are cut at 200 per request, also for products, whose rows go 20 at a time. 450
// deletions therefore make 200 + 200 + 50, and the tombstones of every batch must be gone, not
// just those of the first or last.
TEST_F(PushTest, TombstonesOfSeveralBatchesAreAllRemovedOnceSent)
{
    auto fill = [](Connection& db) {
        Transaction tx(db);
        for (int i = 0; i < 450; ++i)
            db.insert(QStringLiteral("INSERT INTO pos_products (shop_id, name, price) VALUES (?, ?, 1)"),
                      {shop, QStringLiteral("P%1").arg(i)});
        tx.commit();
    };
    await(store().run(fill));
    syncPass();
    execute(QStringLiteral("DELETE FROM pos_products"));
    ASSERT_EQ(count(QStringLiteral("sync_tombstones")), 450);
    // The first pass needed 23 requests for 450 products at 20 each; they would otherwise be
    // counted among the sizes below.
    server.clearRequests();

    syncPass();

    QList<qsizetype> sizes;
    for (const QJsonObject& body : pushBodies())
        sizes.append(body.value(QStringLiteral("changes")).toArray().size());
    EXPECT_EQ(sizes, (QList<qsizetype>{200, 200, 50}));
    EXPECT_EQ(count(QStringLiteral("sync_tombstones")), 0);
    // The server keeps a deleted row and flags it, so the products are still listed here, each
    // with is_deleted set.
    for (const QJsonObject& row : server.rows(shop, QStringLiteral("pos_products")))
        EXPECT_EQ(row.value(QStringLiteral("is_deleted")).toInt(), 1);
}

} // namespace
