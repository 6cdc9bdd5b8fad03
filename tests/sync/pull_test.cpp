/*
 * Pulls rows from a fake shop server into a local store and checks what ends up in the tables.
 * Each test puts records on the server, runs a pull or a whole sync pass, then reads the rows back
 * together with the stored cursor and the data version. The server's cursor grows by one for each
 * record put, so the expected cursor values are simply counts of the records above them. Tests
 * that need an unsent local change, another shop's row or a failing insert set it up in the store
 * before pulling. Lines logged with the prefix PICTURE are caught through a message handler that
 * shares its state in file-level pointers.
 */
#include "sync_fixture.h"

#include "services/app_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace {

// Points at a list local to the running test, and only while that test captures. It is null the
// rest of the time, and then nothing is kept.
QStringList* pictureLog = nullptr;
// The handler that was installed before the capture. Messages are passed on to it, and it is put
// back afterwards.
QtMessageHandler earlierHandler = nullptr;

// qInstallMessageHandler takes a plain function pointer, so this cannot be a capturing lambda and
// finds its list through pictureLog.
void keepPictureLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The prefix test keeps other messages of the pull out of the list, so a test can count the
    // picture lines exactly.
    if (pictureLog && message.startsWith(QLatin1String("PICTURE")))
        pictureLog->append(message);
    // The handler is active for a moment before the result of qInstallMessageHandler reaches
    // earlierHandler, so null must be tolerated here.
    if (earlierHandler)
        earlierHandler(type, context, message);
}

// Adds a record builder, a pull on its own and a look-up by sync identity to the sync fixture.
class PullTest : public SyncTest
{
protected:
    void SetUp() override
    {
        SyncTest::SetUp();
        useCounter(QStringLiteral("b"));
    }

    // Builds a live product record as the server would send it. It carries no stock, since stock
    // follows from the moves. Tests that compare ages pass their own updatedAt.
    static QJsonObject product(const QString& syncId, const QString& name, qint64 updatedAt = 1000)
    {
        return {{QStringLiteral("sync_id"), syncId},
                {QStringLiteral("name"), name},
                {QStringLiteral("price"), 4.5},
                {QStringLiteral("updated_at"), updatedAt},
                {QStringLiteral("is_deleted"), 0}};
    }

    // Runs the pull alone, without the push that a whole syncPass() also makes. A failing pull
    // throws out of the await, which the EXPECT_ANY_THROW checks rely on.
    void pullNow() { await(SyncServiceTestAccess::pull(token, shop)); }

    // Finds the row by sync_id with no filter on the shop, so a row of another shop is found too.
    // A missing row gives an empty map, which is how tests check that a product is gone. A base
    // class's productRow is hidden by this one.
    QVariantMap productRow(const QString& syncId)
    {
        const auto found = rows(QStringLiteral("SELECT * FROM pos_products WHERE sync_id = ?"), {syncId});
        return found.isEmpty() ? QVariantMap() : found.first();
    }
};

TEST_F(PullTest, PagesAreAppliedInTableOrderWithReferencesAndStockFromMoves)
{
    // Six records at three to a page make two pages: line, sale and product in the first, the
    // three moves in the second.
    server.setPullPageSize(3);
    // Lines before their sale and moves before their product, as a server may send them.
    server.putRow(shop, QStringLiteral("pos_sale_items"),
                  {{QStringLiteral("sync_id"), QStringLiteral("line-1")},
                   {QStringLiteral("sale_sync_id"), QStringLiteral("sale-1")},
                   {QStringLiteral("product_sync_id"), QStringLiteral("tea")},
                   {QStringLiteral("product_name"), QStringLiteral("Tea")},
                   {QStringLiteral("price"), 4.5},
                   {QStringLiteral("quantity"), 2},
                   {QStringLiteral("line_total"), 9.0}});
    // The record claims a shop of its own. The row must still be stored under the shop being
    // pulled, which the join further down reads back.
    server.putRow(shop, QStringLiteral("pos_sales"),
                  {{QStringLiteral("sync_id"), QStringLiteral("sale-1")},
                   {QStringLiteral("shop_id"), QStringLiteral("someone-else")},
                   {QStringLiteral("username"), owner},
                   {QStringLiteral("sale_date"), QStringLiteral("2026-01-05T10:00:00.000")},
                   {QStringLiteral("subtotal"), 9.0},
                   {QStringLiteral("total"), 9.0}});
    server.putRow(shop, QStringLiteral("pos_products"),
                  product(QStringLiteral("tea"), QStringLiteral("Tea")));
    // Spelling out the first std::tuple lets the list's element type be deduced; the bare braces
    // after it convert to that type. The live moves give 12 - 2 = 10. Counting the deleted m3 as
    // well would give 5.
    for (const auto& [id, delta, deleted] : {std::tuple{"m1", 12, 0}, {"m2", -2, 0}, {"m3", -5, 1}})
        server.putRow(shop, QStringLiteral("pos_stock_moves"),
                      {{QStringLiteral("sync_id"), QString::fromLatin1(id)},
                       {QStringLiteral("product_sync_id"), QStringLiteral("tea")},
                       {QStringLiteral("delta"), delta},
                       {QStringLiteral("reason"), QStringLiteral("adjust")},
                       {QStringLiteral("created_at"), QStringLiteral("2026-01-05T09:00:00.000")},
                       {QStringLiteral("is_deleted"), deleted}});
    const int version = sync().dataVersionNotifier.value();

    pullNow();

    // One request for each page and no further one to learn that nothing is left. The data version
    // likewise rises once per applied page, not once per record.
    EXPECT_EQ(pullCount(), 2);
    EXPECT_EQ(sync().dataVersionNotifier.value(), version + 2);
    EXPECT_EQ(cursor(), 6);
    const QVariantMap tea = productRow(QStringLiteral("tea"));
    EXPECT_EQ(tea.value(QStringLiteral("stock")).toLongLong(), 10)
        << "the sum of its moves; m3 was a deletion";
    // A pulled row must not count as a local change, or the next push would send it straight back.
    EXPECT_EQ(tea.value(QStringLiteral("dirty")).toInt(), 0);
    EXPECT_EQ(tea.value(QStringLiteral("shop_id")).toString(), shop);
    const auto line = rows(QStringLiteral("SELECT i.product_id, i.sale_id, s.shop_id FROM pos_sale_items i "
                                          "JOIN pos_sales s ON s.id = i.sale_id"));
    ASSERT_EQ(line.size(), 1);
    EXPECT_EQ(line[0].value(QStringLiteral("product_id")), tea.value(QStringLiteral("id")))
        << "the line came before its sale and product in the answer";
    EXPECT_EQ(line[0].value(QStringLiteral("shop_id")).toString(), shop) << "stored under the synced shop";
    // The deleted move m3 must not be recorded as a deletion made on this counter.
    EXPECT_EQ(count(QStringLiteral("sync_tombstones")), 0);
    EXPECT_EQ(count(QStringLiteral("pos_products"), QStringLiteral("dirty = 1")), 0);
}

// Sends nine records that are wrong in different ways in one go, and expects each to be cut down,
// held back or refused on its own without stopping the others.
TEST_F(PullTest, HostileRecordsDoNoHarm)
{
    const QByteArray png = pngBytes();
    // A local row of another shop whose identity a record names.
    const qint64 foreign =
        givenRawProduct(QStringLiteral("Other shop's"), 1.0, QVariant(), QStringLiteral("shop-2"));
    const QString foreignId =
        scalar(QStringLiteral("SELECT sync_id FROM pos_products WHERE id = ?"), {foreign}).toString();

    // Keys that differ from real columns only in case, columns the server has no say in (stock,
    // dirty, id), and a key holding SQL. SQLite matches column names without regard to case, so
    // "STOCK" or "Name" would hit the real column if it reached a statement.
    QJsonObject odd = product(QStringLiteral("odd-keys"), QStringLiteral("Odd"));
    odd.insert(QStringLiteral("STOCK"), 99);
    odd.insert(QStringLiteral("Dirty"), 1);
    odd.insert(QStringLiteral("stock"), 77);
    odd.insert(QStringLiteral("dirty"), 1);
    odd.insert(QStringLiteral("id"), 555);
    odd.insert(QStringLiteral("Name"), QStringLiteral("shouted"));
    odd.insert(QStringLiteral("name\"; DROP TABLE pos_sales; --"), QStringLiteral("x"));
    odd.insert(QStringLiteral("Category_sync_id"), QStringLiteral("c"));
    server.putRow(shop, QStringLiteral("pos_products"), odd);
    server.putRow(shop, QStringLiteral("pos_users"),
                  {{QStringLiteral("sync_id"), QStringLiteral("u")},
                   {QStringLiteral("username"), QStringLiteral("root")}});
    server.putRow(shop, QStringLiteral("sqlite_master"), {{QStringLiteral("sync_id"), QStringLiteral("s")}});
    // A data URL that calls itself a PNG but does not hold one. Its text is expected to stay in
    // image_path as it came, with no file written for it.
    QJsonObject notAPicture = product(QStringLiteral("not-a-picture"), QStringLiteral("Text"));
    notAPicture.insert(QStringLiteral("image_path"),
                       QStringLiteral("data:image/png;base64,aGVsbG8gd29ybGQ="));
    server.putRow(shop, QStringLiteral("pos_products"), notAPicture);
    // The sync_id becomes part of the picture's file name, so one with path steps in it would lead
    // out of the picture folder if used unchanged.
    QJsonObject climbing = product(QStringLiteral("../../../escape"), QStringLiteral("Climber"));
    climbing.insert(QStringLiteral("image_path"), dataUrlOf(png));
    server.putRow(shop, QStringLiteral("pos_products"), climbing);
    // The identity is that of the shop-2 row made above, while the record arrives for the synced
    // shop. Matching on sync_id alone would overwrite the other shop's product.
    server.putRow(shop, QStringLiteral("pos_products"), product(foreignId, QStringLiteral("Taken over")));
    // A line whose sale is nowhere (its sale reference is required) and one whose product is.
    server.putRow(shop, QStringLiteral("pos_sale_items"),
                  {{QStringLiteral("sync_id"), QStringLiteral("orphan-line")},
                   {QStringLiteral("sale_sync_id"), QStringLiteral("missing-sale")},
                   {QStringLiteral("product_name"), QStringLiteral("Tea")},
                   {QStringLiteral("price"), 1},
                   {QStringLiteral("quantity"), 1},
                   {QStringLiteral("line_total"), 1}});
    server.putRow(shop, QStringLiteral("pos_sales"),
                  {{QStringLiteral("sync_id"), QStringLiteral("sale-1")},
                   {QStringLiteral("category_sync_id"), QStringLiteral("c")},
                   {QStringLiteral("customer_sync_id"), QStringLiteral("missing-customer")},
                   {QStringLiteral("username"), owner},
                   {QStringLiteral("sale_date"), QStringLiteral("2026-01-05T10:00:00.000")},
                   {QStringLiteral("subtotal"), 1},
                   {QStringLiteral("total"), 1}});
    server.putRow(shop, QStringLiteral("pos_sale_items"),
                  {{QStringLiteral("sync_id"), QStringLiteral("line-unknown-product")},
                   {QStringLiteral("sale_sync_id"), QStringLiteral("sale-1")},
                   {QStringLiteral("product_sync_id"), QStringLiteral("missing-product")},
                   {QStringLiteral("product_name"), QStringLiteral("Tea")},
                   {QStringLiteral("price"), 1},
                   {QStringLiteral("quantity"), 1},
                   {QStringLiteral("line_total"), 1}});

    pullNow();

    // All nine records are counted, the refused and held ones included, so the next pull does not
    // fetch them again.
    EXPECT_EQ(cursor(), 9) << "the page went through";
    const QVariantMap oddRow = productRow(QStringLiteral("odd-keys"));
    EXPECT_EQ(oddRow.value(QStringLiteral("name")).toString(), QStringLiteral("Odd"));
    // No move exists for this product, so its stock is 0, not the 99 or 77 of the record.
    EXPECT_EQ(oddRow.value(QStringLiteral("stock")).toLongLong(), 0);
    EXPECT_EQ(oddRow.value(QStringLiteral("dirty")).toInt(), 0);
    EXPECT_NE(oddRow.value(QStringLiteral("id")).toLongLong(), 555);
    EXPECT_TRUE(oddRow.value(QStringLiteral("category_id")).isNull());
    EXPECT_EQ(count(QStringLiteral("pos_users")), 0);

    const QVariantMap text = productRow(QStringLiteral("not-a-picture"));
    EXPECT_EQ(text.value(QStringLiteral("image_path")).toString(),
              QStringLiteral("data:image/png;base64,aGVsbG8gd29ybGQ="));
    const QVariantMap climber = productRow(QStringLiteral("../../../escape"));
    // Each of the nine characters in "../../../" turns into an underscore, so the name is "prod_",
    // nine more underscores and "escape.png".
    const QString pictureName =
        QStringLiteral("prod_") + QString(9, QLatin1Char('_')) + QStringLiteral("escape.png");
    const QString stored = climber.value(QStringLiteral("image_path")).toString();
    EXPECT_EQ(stored, QDir(AppPaths::pictureFolder()).filePath(pictureName));
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), png);
    EXPECT_EQ(QDir(AppPaths::pictureFolder()).entryList(QDir::Files), QStringList{pictureName});
    // Searches the test's whole temporary folder, not just the picture folder, so a copy written
    // elsewhere below it would show up too.
    QStringList written;
    QDirIterator everything(path(QString()), QDir::Files, QDirIterator::Subdirectories);
    while (everything.hasNext()) {
        const QString found = everything.next();
        if (found.contains(QLatin1String("escape")))
            written.append(found);
    }
    EXPECT_EQ(written, QStringList{stored});

    const QVariantMap foreignRow =
        rows(QStringLiteral("SELECT * FROM pos_products WHERE id = ?"), {foreign}).first();
    EXPECT_EQ(foreignRow.value(QStringLiteral("name")).toString(), QStringLiteral("Other shop's"));
    EXPECT_EQ(foreignRow.value(QStringLiteral("shop_id")).toString(), QStringLiteral("shop-2"));

    // A line cannot exist without its sale, so it waits in sync_pending under the sync_id it is
    // missing.
    EXPECT_EQ(count(QStringLiteral("pos_sale_items"), QStringLiteral("sync_id = 'orphan-line'")), 0);
    EXPECT_EQ(count(QStringLiteral("sync_pending"),
                    QStringLiteral("sync_id = 'orphan-line' AND held = 1 AND ref_sync_id = 'missing-sale'")),
              1)
        << "kept until its sale arrives";
    // The refused record is also noted in sync_pending, with the reason as text.
    EXPECT_EQ(scalar(QStringLiteral("SELECT error FROM sync_pending WHERE sync_id = ?"), {foreignId}),
              QVariant(QStringLiteral("the identity belongs to another shop")));
    // An unknown customer or product is an optional reference: the row is stored with null in its
    // place, unlike the line whose sale is missing. Finding the sale also shows that the key with
    // DROP TABLE in it was not run.
    const auto sale = rows(QStringLiteral("SELECT * FROM pos_sales"));
    ASSERT_EQ(sale.size(), 1);
    EXPECT_TRUE(sale[0].value(QStringLiteral("customer_id")).isNull());
    const auto line =
        rows(QStringLiteral("SELECT * FROM pos_sale_items WHERE sync_id = 'line-unknown-product'"));
    ASSERT_EQ(line.size(), 1);
    EXPECT_TRUE(line[0].value(QStringLiteral("product_id")).isNull());
    EXPECT_EQ(line[0].value(QStringLiteral("sale_id")), sale[0].value(QStringLiteral("id")));
}

// Each page is one transaction that includes its cursor, so a failure undoes that page alone and a
// later pull resumes at it.
TEST_F(PullTest, APageThatFailsHalfwayWritesNothingCursorIncluded)
{
    server.setPullPageSize(3);
    for (const char* name : {"first", "second", "third"})
        server.putRow(shop, QStringLiteral("pos_products"),
                      product(QString::fromLatin1(name), QString::fromLatin1(name)));
    server.putRow(shop, QStringLiteral("pos_categories"),
                  {{QStringLiteral("sync_id"), QStringLiteral("cat")},
                   {QStringLiteral("name"), QStringLiteral("Drinks")}});
    server.putRow(shop, QStringLiteral("pos_customers"),
                  {{QStringLiteral("sync_id"), QStringLiteral("cust")},
                   {QStringLiteral("name"), QStringLiteral("Rina")},
                   {QStringLiteral("mobile"), QStringLiteral("017")}});
    // The second page breaks in the middle of its transaction, after its category is written.
    execute(QStringLiteral("CREATE TRIGGER break_customers AFTER INSERT ON pos_customers "
                           "BEGIN SELECT * FROM no_such_table; END"));
    const int version = sync().dataVersionNotifier.value();

    // SQLite accepts a trigger that names a missing table and reports the error only once an
    // insert would fire it, so the pull fails at the customer.
    EXPECT_ANY_THROW(pullNow());

    EXPECT_EQ(cursor(), 3) << "the first page stays with its cursor";
    EXPECT_EQ(count(QStringLiteral("pos_products")), 3);
    // The category was written before the failure, so its absence shows the rollback.
    EXPECT_EQ(count(QStringLiteral("pos_categories")), 0);
    EXPECT_EQ(count(QStringLiteral("pos_customers")), 0);
    EXPECT_EQ(sync().dataVersionNotifier.value(), version + 1);
    // The applying flag must be back at 0 after a failed page too, not only after one that went
    // through.
    EXPECT_EQ(scalar(QStringLiteral("SELECT applying FROM sync_meta")).toInt(), 0);

    execute(QStringLiteral("DROP TRIGGER break_customers"));
    // With the trigger gone, the pull goes on from cursor 3 and fetches just the two records of
    // the failed page, ending at 5.
    pullNow();
    EXPECT_EQ(cursor(), 5);
    EXPECT_EQ(count(QStringLiteral("pos_products")), 3);
    EXPECT_EQ(count(QStringLiteral("pos_categories")), 1);
    EXPECT_EQ(count(QStringLiteral("pos_customers")), 1);
}

// One record without a sync_id spoils the whole answer: the good product ahead of it is not stored
// either, and the cursor stays at 0.
TEST_F(PullTest, AMalformedAnswerWritesNothing)
{
    server.putRow(shop, QStringLiteral("pos_products"),
                  product(QStringLiteral("good"), QStringLiteral("Good")));
    server.putRow(shop, QStringLiteral("pos_products"),
                  {{QStringLiteral("name"), QStringLiteral("no identity")}});
    EXPECT_ANY_THROW(pullNow());
    EXPECT_EQ(count(QStringLiteral("pos_products")), 0);
    EXPECT_EQ(cursor(), 0);
}

TEST_F(PullTest, ARecordNeverWipesAnUnsentLocalChangeUnlessItIsNewer)
{
    struct Case
    {
        const char* name;
        qint64 offset; // the record's updated_at against the local row's
        bool localKept;
    };
    // With a local updated_at of 5000, records stamped 4000 and 5000 leave the local row alone and
    // one stamped 6000 replaces it. A tie goes to the unsent local change.
    const Case cases[] = {
        {"older record", -1000, true}, {"same time", 0, true}, {"newer record", 1000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useCounter(QString::fromLatin1(c.name));
        const qint64 id = givenRawProduct(QStringLiteral("Local name"));
        const QVariantMap local =
            rows(QStringLiteral("SELECT * FROM pos_products WHERE id = ?"), {id}).first();
        const QString syncId = local.value(QStringLiteral("sync_id")).toString();
        server.putRow(shop, QStringLiteral("pos_products"),
                      product(syncId, QStringLiteral("Server name"),
                              local.value(QStringLiteral("updated_at")).toLongLong() + c.offset));
        // A deletion of the same age does not remove it either.
        pullNow();
        const QVariantMap after = productRow(syncId);
        EXPECT_EQ(after.value(QStringLiteral("name")).toString(),
                  c.localKept ? QStringLiteral("Local name") : QStringLiteral("Server name"));
        // A kept change stays dirty so that it is still pushed. Once a newer record has replaced
        // it, there is nothing left to send.
        EXPECT_EQ(after.value(QStringLiteral("dirty")).toInt(), c.localKept ? 1 : 0);

        // The deletion has the same age as the record just refused. It is tried only where the
        // local row was kept, since a replaced row has no unsent change to protect.
        if (c.localKept) {
            QJsonObject deletion{{QStringLiteral("sync_id"), syncId},
                                 {QStringLiteral("is_deleted"), true},
                                 {QStringLiteral("updated_at"),
                                  local.value(QStringLiteral("updated_at")).toLongLong() + c.offset}};
            server.putRow(shop, QStringLiteral("pos_products"), deletion);
            pullNow();
            EXPECT_FALSE(productRow(syncId).isEmpty());
        }
    }
}

// Covers is_deleted both as true and as 1, and a deletion for a row this counter does not have,
// which must pass without an error. Tombstones are for deletions made here that the server has yet
// to hear of, so a pulled one leaves none.
TEST_F(PullTest, DeletionsRemoveTheRowWithoutATombstone)
{
    server.putRow(shop, QStringLiteral("pos_products"),
                  product(QStringLiteral("tea"), QStringLiteral("Tea")));
    pullNow();
    ASSERT_FALSE(productRow(QStringLiteral("tea")).isEmpty());
    server.putRow(shop, QStringLiteral("pos_products"),
                  {{QStringLiteral("sync_id"), QStringLiteral("tea")}, {QStringLiteral("is_deleted"), true}});
    server.putRow(
        shop, QStringLiteral("pos_products"),
        {{QStringLiteral("sync_id"), QStringLiteral("never-here")}, {QStringLiteral("is_deleted"), 1}});
    pullNow();
    EXPECT_TRUE(productRow(QStringLiteral("tea")).isEmpty());
    EXPECT_EQ(count(QStringLiteral("sync_tombstones")), 0);
}

TEST_F(PullTest, ARowDeletedHereWhileThePassRunsIsNotBroughtBackByItsPull)
{
    const qint64 tea = givenRawProduct(QStringLiteral("Tea"));
    // The first pass sends the product, so the server knows it and the later deletion has to be
    // sent as well.
    syncPass();
    const QVariantMap sent = rows(QStringLiteral("SELECT * FROM pos_products WHERE id = ?"), {tea}).first();
    const QString syncId = sent.value(QStringLiteral("sync_id")).toString();
    // Another counter renamed it before it was deleted here.
    server.putRow(shop, QStringLiteral("pos_products"),
                  product(syncId, QStringLiteral("Green tea"),
                          sent.value(QStringLiteral("updated_at")).toLongLong() + 1));

    // The cashier deletes it after this pass's push has gone out and before its pull comes back.
    bool deleted = false;
    // Hooks into the server's receipt of a request to place the deletion between the push and the
    // answer to the pull. Earlier requests pass by, and the flag limits it to the first pull.
    QMetaObject::Connection deleting =
        QObject::connect(&server, &FakeShopServer::requestReceived, &server, [&](const QString& endpoint) {
            const QJsonObject body = server.requests().last().json;
            if (deleted || endpoint != QLatin1String("sync.php") ||
                body.value(QStringLiteral("action")) != QStringLiteral("pull"))
                return;
            deleted = true;
            store().deleteProduct(tea);
        });
    syncPass();
    // The lambda refers to locals of this test, so it is disconnected before the ASSERT below can
    // leave the function.
    QObject::disconnect(deleting);
    // Without this check the test would prove nothing if no pull request had been seen.
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(productRow(syncId).isEmpty()) << "the deletion is still on its way to the server";
    // The push of this pass had already gone out, so the tombstone waits for the next one. Until
    // then it is what keeps the renamed, newer server record from restoring the row.
    EXPECT_EQ(count(QStringLiteral("sync_tombstones")), 1);

    syncPass();
    EXPECT_TRUE(productRow(syncId).isEmpty());
    EXPECT_EQ(count(QStringLiteral("sync_tombstones")), 0);
    // The server keeps the row and marks it deleted, so other counters can pull the deletion.
    const auto onServer = server.rows(shop, QStringLiteral("pos_products"));
    ASSERT_EQ(onServer.size(), 1);
    EXPECT_EQ(onServer[0].value(QStringLiteral("is_deleted")).toInt(), 1);
}

// A shop has one settings row, so the record is matched by shop although its sync_id differs, and
// the local row takes over the server's sync_id. Currency follows the server; printer, paper size
// and auto print belong to this counter and stay.
TEST_F(PullTest, PerShopRowsAreMatchedByTheirNaturalKeyAndKeepTheirLocalColumns)
{
    execute(QStringLiteral(
                "INSERT INTO pos_settings (shop_id, currency_code, printer_name, paper_size, auto_print) "
                "VALUES (?, 'BDT', 'Counter 2', '57x40', 0)"),
            {shop});
    // Marks the row as already sent. An unsent change would win over an older record, and this
    // test is about which columns a record may write.
    executeUntracked(QStringLiteral("UPDATE pos_settings SET dirty = 0"));
    server.putRow(shop, QStringLiteral("pos_settings"),
                  {{QStringLiteral("sync_id"), QStringLiteral("server-settings")},
                   {QStringLiteral("currency_code"), QStringLiteral("EUR")},
                   {QStringLiteral("printer_name"), QStringLiteral("Server printer")},
                   {QStringLiteral("paper_size"), QStringLiteral("80x80")},
                   {QStringLiteral("updated_at"), 5}});
    pullNow();
    const auto settings = rows(QStringLiteral("SELECT * FROM pos_settings"));
    ASSERT_EQ(settings.size(), 1);
    EXPECT_EQ(settings[0].value(QStringLiteral("sync_id")).toString(), QStringLiteral("server-settings"));
    EXPECT_EQ(settings[0].value(QStringLiteral("currency_code")).toString(), QStringLiteral("EUR"));
    EXPECT_EQ(settings[0].value(QStringLiteral("printer_name")).toString(), QStringLiteral("Counter 2"));
    EXPECT_EQ(settings[0].value(QStringLiteral("paper_size")).toString(), QStringLiteral("57x40"));
    EXPECT_EQ(settings[0].value(QStringLiteral("auto_print")).toInt(), 0);
}

// The page is applied, but the pull ends after a single request. Asking again with an unchanged
// cursor would bring the same page without end.
TEST_F(PullTest, ACursorThatDoesNotAdvanceStopsThePull)
{
    server.putRow(shop, QStringLiteral("pos_products"),
                  product(QStringLiteral("tea"), QStringLiteral("Tea")));
    server.setCursorStuck(true);
    pullNow();
    EXPECT_EQ(pullCount(), 1);
    EXPECT_FALSE(productRow(QStringLiteral("tea")).isEmpty());
}

// Nothing changed, so the data version must not rise and make listeners reload, yet the time of
// the pull is still recorded.
TEST_F(PullTest, AnEmptyPageStoresItsCursorAndLeavesTheCounter)
{
    const int version = sync().dataVersionNotifier.value();
    pullNow();
    EXPECT_EQ(sync().dataVersionNotifier.value(), version);
    EXPECT_EQ(count(QStringLiteral("sync_shop_state"), QStringLiteral("last_pull_at > 0")), 1);
}

// The cap concerns the picture alone: the product is stored with an empty image_path, and a small
// picture in the same pull is written as usual.
TEST_F(PullTest, APictureAboveTheSizeCapIsNotStoredAndIsLogged)
{
    // A real picture padded to 11 MB: far above any product picture.
    const QByteArray huge = pngBytes() + QByteArray(11 * 1024 * 1024, '\0');
    QJsonObject heavy = product(QStringLiteral("heavy"), QStringLiteral("Heavy"));
    heavy.insert(QStringLiteral("image_path"), dataUrlOf(huge));
    server.putRow(shop, QStringLiteral("pos_products"), heavy);
    QJsonObject light = product(QStringLiteral("light"), QStringLiteral("Light"));
    light.insert(QStringLiteral("image_path"), dataUrlOf(pngBytes()));
    server.putRow(shop, QStringLiteral("pos_products"), light);

    QStringList log;
    // The list is set before the handler goes in and cleared after the old one is back, so no
    // pointer to this local list outlives the test.
    pictureLog = &log;
    earlierHandler = qInstallMessageHandler(keepPictureLines);
    pullNow();
    qInstallMessageHandler(earlierHandler);
    pictureLog = nullptr;

    const QVariantMap stored = productRow(QStringLiteral("heavy"));
    EXPECT_EQ(stored.value(QStringLiteral("name")).toString(),
              QStringLiteral("Heavy")); // the product itself is kept
    EXPECT_TRUE(
        stored.value(QStringLiteral("image_path")).toString().isEmpty()); // the card shows its placeholder
    EXPECT_TRUE(
        productRow(QStringLiteral("light")).value(QStringLiteral("image_path")).toString().endsWith(".png"));
    EXPECT_EQ(QDir(AppPaths::pictureFolder()).entryList(QDir::Files).size(), 1);
    // Only the refused picture is logged. The search is case-sensitive, so it matches the sync_id
    // "heavy" and not the name "Heavy".
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(QStringLiteral("heavy")) && log[0].contains(QStringLiteral("10 MB")))
        << log[0].toStdString();
}

} // namespace
