/*
 * Checks how local writes are recorded for synchronisation, seen through the columns sync_id,
 * dirty and updated_at, the sync_tombstones table and the applying flag in sync_meta. A typical
 * test inserts rows, resets them to a clean state with markClean, performs one write and then
 * reads back what was recorded. Writes wrapped in runWithoutSyncTracking must leave no such
 * record. The last test damages the triggers and reopens the database to see them restored.
 */
#include "services/sync_schema.h"
#include "store_fixture.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

class TrackingTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Opening here means the tables and triggers exist before a test sends its first
        // statement.
        await(store().database());
    }

    // Brings a row to the state "sent to the server" with an old time stamp.
    static void markClean(const QString& table)
    {
        // The update must run with tracking off, or it would itself set dirty back to 1 and
        // refresh updated_at. The value 1 is far below any current millisecond time, so a later
        // refresh is easy to detect.
        job([table](Connection& db) {
            runWithoutSyncTracking(db, [&] {
                db.execute(QStringLiteral("UPDATE %1 SET dirty = 0, updated_at = 1").arg(table));
            });
        });
    }
    // Yields the first row, or an empty map when the query finds nothing.
    static QVariantMap row(const QString& sql) { return rows(sql).value(0); }
};

TEST_F(TrackingTest, InsertGivesAVersionFourIdentityAndMarksTheRow)
{
    // The third group must start with 4 (the version) and the fourth with 8, 9, a or b (the
    // variant).
    static const QRegularExpression uuid4(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    execute("INSERT INTO pos_categories (shop_id, name) VALUES ('S1', 'Tea'), ('S1', 'Milk')");
    // An identity supplied by the insert has to survive instead of being replaced by a generated
    // one.
    execute("INSERT INTO pos_categories (shop_id, name, sync_id) VALUES ('S1', 'Given', 'server-id-1')");

    const auto categories = rows("SELECT * FROM pos_categories ORDER BY id");
    ASSERT_EQ(categories.size(), 3);
    // Only the first two rows had their identity generated; the third carries the given one and is
    // checked separately.
    for (const auto& category : categories.mid(0, 2)) {
        EXPECT_TRUE(uuid4.match(category["sync_id"].toString()).hasMatch())
            << category["sync_id"].toString().toStdString();
        EXPECT_NEAR(category["updated_at"].toLongLong(), before, 5000);
        EXPECT_EQ(category["is_deleted"].toLongLong(), 0);
        EXPECT_EQ(category["dirty"].toLongLong(), 1);
    }
    // Both rows came from a single INSERT, so this shows that the identity is made per row and not
    // per statement.
    EXPECT_NE(categories[0]["sync_id"], categories[1]["sync_id"]);
    EXPECT_EQ(categories[2]["sync_id"].toString(), "server-id-1");
}

TEST_F(TrackingTest, AnyUpdateMarksTheRowButNotWithTrackingOff)
{
    execute("INSERT INTO pos_products (shop_id, name, price, stock) VALUES ('S1', 'Tea', 2.5, 3)");
    markClean("pos_products");

    job([](Connection& db) {
        Transaction tx(db);
        // Stock goes from 3 to 8 while dirty stays 0 and updated_at stays 1, so the data changes
        // without the row being marked.
        runWithoutSyncTracking(db, [&] { db.execute("UPDATE pos_products SET stock = stock + 5"); });
        tx.commit();
    });
    EXPECT_EQ(row("SELECT stock, dirty, updated_at FROM pos_products"),
              (QVariantMap{{"stock", 8}, {"dirty", 0}, {"updated_at", 1}}));

    execute("UPDATE pos_products SET name = name"); // even to its own value
    const auto product = row("SELECT dirty, updated_at FROM pos_products");
    EXPECT_EQ(product["dirty"].toLongLong(), 1);
    EXPECT_GT(product["updated_at"].toLongLong(), 1);
    // The flag must be back at 0 after the untracked block, or later writes would go unrecorded.
    EXPECT_EQ(scalar("SELECT applying FROM sync_meta").toInt(), 0);
}

TEST_F(TrackingTest, DeleteLeavesOneTombstoneUnlessUntrackedOrWithoutIdentity)
{
    execute(
        "INSERT INTO pos_customers (shop_id, name, mobile) VALUES ('S1', 'Ann', '1'), ('S1', 'Bob', '2'), "
        "('S1', 'Cid', '3')");
    // Read the identity now, since the row is gone by the time the tombstone is compared.
    const QString annId = scalar("SELECT sync_id FROM pos_customers WHERE name = 'Ann'").toString();

    execute("DELETE FROM pos_customers WHERE name = 'Ann'");
    job([](Connection& db) {
        runWithoutSyncTracking(db, [&] {
            // Bob loses his identity but stays in the table, so his later delete is tracked yet
            // has nothing to record. Cid is deleted while tracking is off. Of the three deletes
            // only Ann's leaves a tombstone.
            db.execute("UPDATE pos_customers SET sync_id = NULL WHERE name = 'Bob'");
            db.execute("DELETE FROM pos_customers WHERE name = 'Cid'");
        });
    });
    execute("DELETE FROM pos_customers WHERE name = 'Bob'");

    const auto tombstones = rows("SELECT table_name, sync_id, shop_id, dirty FROM sync_tombstones");
    EXPECT_EQ(tombstones,
              (QList<QVariantMap>{
                  {{"table_name", "pos_customers"}, {"sync_id", annId}, {"shop_id", "S1"}, {"dirty", 1}}}));
    EXPECT_NEAR(scalar("SELECT deleted_at FROM sync_tombstones").toLongLong(),
                QDateTime::currentMSecsSinceEpoch(), 5000);
}

TEST_F(TrackingTest, FlagIsLoweredWhenTheActionThrows)
{
    execute("INSERT INTO pos_products (shop_id, name, price) VALUES ('S1', 'Tea', 1)");
    markClean("pos_products");

    // Outside a transaction the flag is lowered by the helper itself...
    EXPECT_THROW(job([](Connection& db) {
                     runWithoutSyncTracking(db, [&] {
                         // No transaction surrounds this update, so stock 4 is already stored when
                         // the exception leaves the block.
                         db.execute("UPDATE pos_products SET stock = 4");
                         throw DbRuleException("stock_insufficient");
                     });
                 }),
                 DbRuleException);
    EXPECT_EQ(scalar("SELECT applying FROM sync_meta").toInt(), 0);

    // ...inside one the rollback undoes the writes too.
    EXPECT_THROW(job([](Connection& db) {
                     Transaction tx(db);
                     runWithoutSyncTracking(db, [&] {
                         db.execute("UPDATE pos_products SET stock = 9");
                         // The exception skips the commit, and the transaction rolls back when it
                         // goes out of scope.
                         throw SqliteError(1, "failed");
                     });
                     tx.commit();
                 }),
                 SqliteError);
    EXPECT_EQ(scalar("SELECT applying FROM sync_meta").toInt(), 0);
    // The value 4 comes from the first block; the 9 was rolled back.
    EXPECT_EQ(scalar("SELECT stock FROM pos_products").toInt(), 4);

    // Tracking is on again afterwards.
    execute("UPDATE pos_products SET name = 'Green tea'");
    EXPECT_EQ(scalar("SELECT dirty FROM pos_products").toInt(), 1);
}

TEST_F(TrackingTest, NestedUseKeepsTheOuterFlagRaised)
{
    execute("INSERT INTO pos_products (shop_id, name, price) VALUES ('S1', 'Tea', 1)");
    markClean("pos_products");
    const int result = job([](Connection& db) {
        return runWithoutSyncTracking(db, [&] {
            runWithoutSyncTracking(db, [&] { db.execute("UPDATE pos_products SET stock = 1"); });
            // This runs after the inner call has ended. If that call had lowered the flag, the
            // update would set dirty to 1 and the final check would fail.
            db.execute("UPDATE pos_products SET stock = 2");
            return 7;
        });
    });
    // The action's return value passes through the helper and the job unchanged.
    EXPECT_EQ(result, 7);
    EXPECT_EQ(row("SELECT stock, dirty FROM pos_products"), (QVariantMap{{"stock", 2}, {"dirty", 0}}));
}

TEST_F(TrackingTest, UpsertKeepsTheIdentityOfAnExistingRow)
{
    // The key columns decide whether a row is updated or inserted.
    const QStringList key = {"shop_id"};
    job([&](Connection& db) {
        upsertRow(db, "pos_settings",
                  {{"shop_id", "S1"}, {"currency_code", "EUR"}, {"printer_name", QVariant()}}, key);
    });
    const auto created = row("SELECT * FROM pos_settings");
    EXPECT_EQ(created["currency_code"].toString(), "EUR");
    EXPECT_EQ(created["paper_size"].toString(), "80x80"); // column defaults for what was not given
    markClean("pos_settings");

    // The key matches the existing row, so it is updated in place: still one row with the same
    // sync_id, but marked dirty again because this write is tracked.
    await(store().upsertTrackedRow("pos_settings", {{"shop_id", "S1"}, {"currency_code", "USD"}}, key));
    const auto updated = row("SELECT * FROM pos_settings");
    EXPECT_EQ(count("pos_settings"), 1);
    EXPECT_EQ(updated["sync_id"], created["sync_id"]);
    EXPECT_EQ(updated["currency_code"].toString(), "USD");
    EXPECT_EQ(updated["dirty"].toInt(), 1);

    // With only the key given and no match for S2, a second row is inserted and receives its own
    // identity.
    job([&](Connection& db) { upsertRow(db, "pos_settings", {{"shop_id", "S2"}}, key); });
    EXPECT_EQ(count("pos_settings"), 2);
    EXPECT_NE(scalar("SELECT sync_id FROM pos_settings WHERE shop_id = 'S2'"), created["sync_id"]);
}

TEST_F(TrackingTest, UpsertRefusesNamesThatAreNotColumns)
{
    const QStringList key = {"shop_id"};
    EXPECT_THROW(job([&](Connection& db) {
                     // Table and column names cannot be bound as SQL parameters, so they have to
                     // be refused before they become part of a statement. This call tries the
                     // table name, the next one a column name.
                     upsertRow(db, "pos_settings; DROP TABLE x", {{"shop_id", "S1"}}, key);
                 }),
                 SqliteError);
    EXPECT_THROW(job([&](Connection& db) {
                     upsertRow(db, "pos_settings", {{"shop_id\" = 1 --", "S1"}}, key);
                 }),
                 SqliteError);
    EXPECT_EQ(count("pos_settings"), 0);
}

} // namespace

namespace {

TEST_F(TrackingTest, OutdatedTriggersAreReplacedAtOpening)
{
    // Keep the trigger's exact text as the reference for the comparison after reopening.
    const QString current =
        scalar("SELECT sql FROM sqlite_master WHERE name = 'trg_pos_products_upd'").toString();
    execute("DROP TRIGGER trg_pos_products_upd");
    execute("CREATE TRIGGER trg_pos_products_upd AFTER UPDATE ON pos_products BEGIN SELECT 1; END");
    execute("DROP TRIGGER trg_pos_products_del");

    reopen();
    EXPECT_EQ(scalar("SELECT sql FROM sqlite_master WHERE name = 'trg_pos_products_upd'").toString(),
              current);
    execute("INSERT INTO pos_products (shop_id, name, price) VALUES ('S1', 'Tea', 1)");
    markClean("pos_products");
    // Matching text is not enough: the update must mark the row again and the delete must leave a
    // tombstone.
    execute("UPDATE pos_products SET price = 2");
    EXPECT_EQ(scalar("SELECT dirty FROM pos_products").toInt(), 1);
    execute("DELETE FROM pos_products");
    EXPECT_EQ(count("sync_tombstones"), 1);
}

} // namespace
