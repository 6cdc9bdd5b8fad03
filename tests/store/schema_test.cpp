#include "services/errors.h"
#include "services/sync_schema.h"
#include "store_fixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

// The name and column helpers query the store's database, while fileBytes goes round the store to
// the disk and so also works after a refused opening.
class SchemaTest : public StoreTest
{
protected:
    // SQLite's own entries are filtered out, such as sqlite_sequence, which AUTOINCREMENT brings,
    // and the automatic indexes behind PRIMARY KEY and UNIQUE. Without the filter the exact table
    // comparison would fail on names that no schema statement wrote.
    static QSet<QString> names(const QString& type)
    {
        QSet<QString> result;
        for (const auto& row : rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? "
                                                   "AND name NOT LIKE 'sqlite_%'"),
                                    {type}))
            result.insert(row.value(QStringLiteral("name")).toString());
        return result;
    }
    static QStringList columns(const QString& table)
    {
        QStringList result;
        for (const auto& row : rows(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            result << row.value(QStringLiteral("name")).toString();
        return result;
    }
    static QByteArray fileBytes()
    {
        // Reads the main file only, not the -wal beside it. The check is an EXPECT because ASSERT
        // macros need a function returning void; if the file does not open, the result is an empty
        // array.
        QFile file(DatabaseHelper::databasePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

// Not the same set as syncTrackedTables(): pos_users is listed here but has no sync_id, and
// pos_stock_moves has one but is added separately in the test. With the seven names added there, a
// new file has 23 tables.
const QStringList shopTables = {
    "pos_shops",        "pos_users",        "pos_categories",       "pos_products",
    "pos_customers",    "pos_sales",        "pos_sale_items",       "pos_shop_profiles",
    "pos_due_payments", "pos_promotions",   "pos_role_permissions", "pos_settings",
    "pos_refunds",      "pos_day_closures", "pos_purchases",        "pos_expenses",
};

TEST_F(SchemaTest, NewFileHasTheWholeSchemaAtVersionSeven)
{
    await(store().database());

    QSet<QString> expectedTables(shopTables.begin(), shopTables.end());
    expectedTables += {"pos_stock_moves", "sync_meta", "sync_shop_state", "sync_tombstones",
                       "sync_pending",    "app_flags", "pos_sales_months"};
    // Whole sets are compared, so an unexpected table fails the test just as a missing one does.
    EXPECT_EQ(names("table"), expectedTables);

    QSet<QString> expectedTriggers;
    for (const QString& t : syncTrackedTables())
        expectedTriggers += {"trg_" + t + "_ins", "trg_" + t + "_upd", "trg_" + t + "_del"};
    // The expected trigger names come from the same list the test relies on, so a table dropped
    // from it could shrink both sides unnoticed. Fixing the size at 15 prevents that: 15 * 3
    // tracking triggers plus 3 for the month sums make 48.
    EXPECT_EQ(syncTrackedTables().size(), 15);
    // The month sums of the sales keep themselves.
    expectedTriggers += {"trg_pos_sales_months_ins", "trg_pos_sales_months_upd", "trg_pos_sales_months_del"};
    EXPECT_EQ(names("trigger"), expectedTriggers);

    QSet<QString> expectedIndexes = {"idx_pos_products_barcode", "idx_pos_products_shop_id",
                                     "idx_pos_sales_shop_date",  "idx_pos_sale_items_sale",
                                     "idx_pos_expenses_shop",    "uq_pos_users_shop_username",
                                     "idx_stock_moves_product"};
    for (const QString& t : syncTrackedTables())
        expectedIndexes += "uq_" + t + "_sync";
    // Unlike tables and triggers, indexes are only checked for containing the expected 22 (7 named
    // ones and 15 for sync), so a further index does not break the test.
    EXPECT_TRUE(names("index").contains(expectedIndexes));

    EXPECT_EQ(scalar("PRAGMA user_version").toInt(), 7);
    EXPECT_EQ(scalar("PRAGMA journal_mode").toString(), "wal");
    // The WAL mode is stored in the file, but synchronous belongs to the connection, so it has to
    // be read through the store's own. In WAL mode FULL syncs the log at each commit.
    EXPECT_EQ(scalar("PRAGMA synchronous").toInt(), 2); // FULL
    // A new file already carries the four flags, so the one-time steps they stand for do not run
    // on it at a later opening.
    EXPECT_EQ(rows("SELECT name FROM app_flags ORDER BY name"),
              (QList<QVariantMap>{{{"name", "expense_categories_v1"}},
                                  {{"name", "images_compressed_v1"}},
                                  {{"name", "sales_months_v1"}},
                                  {{"name", "stock_moves_v1"}}}));
    EXPECT_EQ(count("sync_meta"), 1);

    // Open-step columns follow the created ones; tracking columns follow those.
    EXPECT_EQ(columns("pos_settings"),
              QStringList({"shop_id", "currency_code", "language_code", "govt_tax_percent", "printer_name",
                           "paper_size", "auto_print", "sync_id", "updated_at", "is_deleted", "dirty"}));
    // Positions 10 and 11 straddle the border between the two groups: sale_item_id is the last
    // column added at opening, sync_id the first tracking column.
    EXPECT_EQ(columns("pos_refunds").mid(10, 2), QStringList({"sale_item_id", "sync_id"}));
    EXPECT_EQ(columns("pos_shop_profiles").at(16), "receipt_message");
    EXPECT_EQ(columns("pos_stock_moves"),
              QStringList({"id", "shop_id", "product_id", "delta", "reason", "note", "username", "created_at",
                           "sync_id", "updated_at", "is_deleted", "dirty"}));
    EXPECT_FALSE(columns("pos_users").contains("sync_id"));
}

TEST_F(SchemaTest, SecondOpeningChangesNothing)
{
    await(store().database());
    // A row is needed so that its sync_id and updated_at can be compared too; a backfill that
    // stamped rows again would show up here.
    execute("INSERT INTO pos_categories (shop_id, name) VALUES ('S1', 'Tea')");
    const auto before = rows("SELECT * FROM pos_categories");
    const auto schemaBefore = rows("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    // SQLite raises this number with each schema change. It reveals an object that was dropped and
    // created again with identical SQL, which the comparison of sqlite_master alone would miss.
    const int cookie = scalar("PRAGMA schema_version").toInt();

    reopen();

    EXPECT_EQ(scalar("PRAGMA schema_version").toInt(), cookie);
    EXPECT_EQ(rows("SELECT type, name, sql FROM sqlite_master ORDER BY name"), schemaBefore);
    EXPECT_EQ(rows("SELECT * FROM pos_categories"), before);
    EXPECT_EQ(count("pos_stock_moves"), 0);
}

TEST_F(SchemaTest, NowIsLocalIsoTextWithMilliseconds)
{
    // The fraction has three digits or six, nothing between.
    static const QRegularExpression form(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})?$)");
    const QString now = DatabaseHelperTestAccess::now();
    EXPECT_TRUE(form.match(now).hasMatch()) << now.toStdString();
    // The first 23 characters reach exactly to the milliseconds, as in 2024-01-02T10:00:00.000.
    // With no zone in the text, Qt reads it as local time, so a UTC value would miss the
    // five-second window by the zone's offset wherever that is not zero.
    const QDateTime parsed = QDateTime::fromString(now.left(23), Qt::ISODateWithMs);
    EXPECT_LT(std::abs(parsed.msecsTo(QDateTime::currentDateTime())), 5000);
    if (now.size() == 26) {
        EXPECT_NE(now.right(3), "000"); // the microsecond digits appear only when not zero
    }
}

// The old file is written with raw SQL because the store itself would create the current schema.
// After one opening, the blocks below check the upgrade step by step, and a second opening shows
// that the one-time steps stay done.
TEST_F(SchemaTest, OldFileIsRenamedMigratedAndBackfilled)
{
    // A version-3 file: old table names, no tracking, columns that came later missing.
    writeRawFile(QString::fromUtf8(R"(
        CREATE TABLE shops (shop_id TEXT PRIMARY KEY, registration_date TEXT NOT NULL);
        CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id TEXT NOT NULL, username TEXT NOT NULL,
            first_name TEXT, last_name TEXT, email TEXT, mobile TEXT NOT NULL, password_hash TEXT NOT NULL,
            role TEXT NOT NULL DEFAULT 'admin', is_active INTEGER NOT NULL DEFAULT 1);
        CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id TEXT NOT NULL, name TEXT NOT NULL,
            tax_percent REAL NOT NULL DEFAULT 0);
        CREATE TABLE pos_categories (id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id TEXT NOT NULL, name TEXT NOT NULL,
            tax_percent REAL NOT NULL DEFAULT 0);
        CREATE TABLE products (id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id TEXT NOT NULL, category_id INTEGER,
            barcode TEXT, name TEXT NOT NULL, buying_price REAL NOT NULL DEFAULT 0, price REAL NOT NULL,
            stock INTEGER NOT NULL DEFAULT 0, image_path TEXT);
        CREATE TABLE sales (id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id TEXT NOT NULL, username TEXT NOT NULL,
            customer_id INTEGER, customer_name TEXT NOT NULL DEFAULT 'Walking Customer', sale_date TEXT NOT NULL,
            invoice_number TEXT, subtotal REAL NOT NULL, tax REAL NOT NULL DEFAULT 0,
            discount REAL NOT NULL DEFAULT 0, total REAL NOT NULL, cash_amount REAL NOT NULL DEFAULT 0,
            card_amount REAL NOT NULL DEFAULT 0, due_amount REAL NOT NULL DEFAULT 0);
        CREATE TABLE sale_items (id INTEGER PRIMARY KEY AUTOINCREMENT, sale_id INTEGER NOT NULL,
            product_id INTEGER, product_name TEXT NOT NULL, price REAL NOT NULL, quantity INTEGER NOT NULL,
            line_total REAL NOT NULL, buying_cost REAL NOT NULL DEFAULT 0);
        CREATE TABLE refunds (id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id TEXT NOT NULL,
            product_id INTEGER NOT NULL, product_name TEXT NOT NULL, sell_price REAL NOT NULL,
            buying_cost REAL NOT NULL DEFAULT 0, refund_date TEXT NOT NULL, username TEXT NOT NULL);
        CREATE TABLE app_settings (shop_id TEXT PRIMARY KEY, currency_code TEXT NOT NULL DEFAULT 'BDT',
            language_code TEXT NOT NULL DEFAULT 'en', govt_tax_percent REAL NOT NULL DEFAULT 0);
        CREATE TABLE expenses (id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id TEXT NOT NULL, title TEXT NOT NULL,
            category TEXT NOT NULL, amount REAL NOT NULL, expense_date TEXT NOT NULL, note TEXT,
            payment_method TEXT NOT NULL DEFAULT 'cash', username TEXT NOT NULL);
        INSERT INTO categories (shop_id, name) VALUES ('S1', 'Old role table');
        INSERT INTO products (shop_id, name, price, stock, image_path) VALUES ('S1', 'Tea', 2.5, 12, '/p/tea.jpg');
        INSERT INTO products (shop_id, name, price, stock, image_path) VALUES ('S1', 'Milk', 1.0, 0, '');
        INSERT INTO sales (shop_id, username, sale_date, subtotal, total) VALUES ('S1', 'ann', '2024-01-02T10:00:00.000', 5, 5);
        INSERT INTO sale_items (sale_id, product_id, product_name, price, quantity, line_total)
            VALUES (1, 1, 'Tea', 2.5, 2, 5);
        PRAGMA user_version = 3;
    )"));
    {
        // The inner block ends this connection's life before the store opens the same file.
        Connection raw;
        raw.open(DatabaseHelper::databasePath());
        // The first two texts look alike on screen but differ in code points, U+09CB against
        // U+09C7 U+09BE. SQL's = compares them as different, so the renaming has to cover both.
        // "Flowers" stands for a name it does not know and must keep.
        const QStringList categories = {
            QStringLiteral(
                u"\u09A6\u09CB\u0995\u09BE\u09A8 \u09AD\u09BE\u09A1\u09BC\u09BE"), // one-character O
            QStringLiteral(
                u"\u09A6\u09C7\u09BE\u0995\u09BE\u09A8 \u09AD\u09BE\u09A1\u09BC\u09BE"), // two-part O
            QStringLiteral(u"\u0986\u09AA\u09CD\u09AF\u09BE\u09AF\u09BC\u09A8 \u0993 "
                           u"\u09A8\u09BE\u09B8\u09CD\u09A4\u09BE"),
            QStringLiteral("Flowers"),
        };
        for (const QString& category : categories)
            raw.execute("INSERT INTO expenses (shop_id, title, category, amount, expense_date, username) "
                        "VALUES ('S1', 'x', ?, 1, '2024-01-01', 'ann')",
                        {category});
    }

    await(store().database());

    EXPECT_EQ(scalar("PRAGMA user_version").toInt(), 7);
    // Renamed with their rows; an old table whose new name already existed stays untouched.
    EXPECT_EQ(count("pos_products"), 2);
    EXPECT_EQ(count("pos_sale_items"), 1);
    // The old row stays in categories and is not merged into pos_categories, which is why the new
    // table is empty.
    EXPECT_EQ(count("categories"), 1);
    EXPECT_EQ(count("pos_categories"), 0);
    EXPECT_FALSE(names("table").contains("products"));
    // Missing tables: the three late ones are created, the others are not.
    EXPECT_TRUE(names("table").contains({"pos_purchases", "pos_day_closures"}));
    // An upgraded file can therefore lack tables that a new file has.
    EXPECT_FALSE(names("table").contains("pos_customers"));
    // Late columns.
    EXPECT_TRUE(columns("pos_users").contains("password_salt"));
    EXPECT_TRUE(columns("pos_refunds").contains("quantity"));
    EXPECT_TRUE(columns("pos_settings").contains("paper_size"));

    // Every row tracked once: distinct identities, a time stamp, marked for the push.
    for (const QString& t :
         {QStringLiteral("pos_products"), QStringLiteral("pos_expenses"), QStringLiteral("pos_sales")}) {
        // COUNT(DISTINCT) skips NULL, so a row without an identity lowers the count just as a
        // duplicate does.
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(DISTINCT sync_id) FROM %1").arg(t)).toLongLong(),
                  count(t))
            << t.toStdString();
        EXPECT_EQ(
            scalar(QStringLiteral(
                       "SELECT COUNT(*) FROM %1 WHERE updated_at IS NULL OR dirty <> 1 OR is_deleted <> 0")
                       .arg(t))
                .toLongLong(),
            0);
    }
    // Sale lines take their sale's shop.
    EXPECT_EQ(scalar("SELECT shop_id FROM pos_sale_items").toString(), "S1");

    // Opening stock becomes one "initial" move that carries the product's identity.
    const auto moves = rows("SELECT m.*, p.sync_id AS product_sync_id FROM pos_stock_moves m "
                            "JOIN pos_products p ON p.id = m.product_id");
    // There are two products but one move: Tea has a stock of 12, while Milk has 0 and needs no
    // opening move.
    ASSERT_EQ(moves.size(), 1);
    // The delta is the stock as found in the file. The 2 Tea already sold are not subtracted
    // again.
    EXPECT_EQ(moves[0]["delta"].toLongLong(), 12);
    EXPECT_EQ(moves[0]["reason"].toString(), "initial");
    EXPECT_EQ(moves[0]["note"].toString(), "opening stock");
    EXPECT_TRUE(moves[0]["username"].isNull());
    // Built from the product's sync_id rather than drawn at random, so the move's identity follows
    // from the product alone.
    EXPECT_EQ(moves[0]["sync_id"].toString(), "init-" + moves[0]["product_sync_id"].toString());
    EXPECT_EQ(moves[0]["dirty"].toLongLong(), 1);

    // Both spellings of the Bengali shop rent, and the others, read in English.
    EXPECT_EQ(rows("SELECT category FROM pos_expenses ORDER BY id"),
              (QList<QVariantMap>{{{"category", "Shop Rent"}},
                                  {{"category", "Shop Rent"}},
                                  {{"category", "Refreshments & Snacks"}},
                                  {{"category", "Flowers"}}}));

    // Reopening adds no second opening move, re-marks no picture and renames no category again.
    execute("UPDATE sync_meta SET applying = 1");
    // With applying raised, the update trigger does not mark the rows dirty again, so the zeros
    // last until the reopening.
    execute("UPDATE pos_products SET dirty = 0");
    const QString oldRent = QStringLiteral(u"\u09A6\u09CB\u0995\u09BE\u09A8 \u09AD\u09BE\u09A1\u09BC\u09BE");
    // Puts an old spelling back into the last row. If the renaming ran at each opening and not
    // once, it would turn this into "Shop Rent".
    execute("UPDATE pos_expenses SET category = ? WHERE category = 'Flowers'", {oldRent});
    execute("UPDATE sync_meta SET applying = 0");
    reopen();
    EXPECT_EQ(count("pos_stock_moves"), 1);
    // Tea has a picture path, so a repeated picture step would mark it here.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM pos_products WHERE dirty = 1").toLongLong(), 0);
    EXPECT_EQ(scalar("SELECT category FROM pos_expenses ORDER BY id DESC LIMIT 1").toString(), oldRent);
}

TEST_F(SchemaTest, FirstOpeningMarksProductsWithPicturesOnce)
{
    // A version-7 file from before the picture re-marking: no app_flags table yet.
    await(store().database());
    // Covers the three forms of image_path: a path, an empty text and NULL. Only the first counts
    // as a picture.
    execute(
        "INSERT INTO pos_products (shop_id, name, price, image_path) VALUES ('S1', 'Tea', 1, '/p/tea.jpg'), "
        "('S1', 'Milk', 1, ''), ('S1', 'Salt', 1, NULL)");
    execute("UPDATE sync_meta SET applying = 1");
    execute("UPDATE pos_products SET dirty = 0");
    execute("UPDATE sync_meta SET applying = 0");
    // Without the table no one-time step counts as done, so the next opening runs the picture
    // marking.
    execute("DROP TABLE app_flags");

    reopen();
    EXPECT_EQ(rows("SELECT name FROM pos_products WHERE dirty = 1"), (QList<QVariantMap>{{{"name", "Tea"}}}));
}

TEST_F(SchemaTest, NewerFileIsRefusedAndLeftUntouched)
{
    // Version 8 is one above the current 7, the smallest number that must be refused.
    writeRawFile("CREATE TABLE pos_shops (shop_id TEXT PRIMARY KEY); PRAGMA user_version = 8;");
    const QByteArray before = fileBytes();

    // The second attempt shows that a refusal leaves no half-open state behind that would let the
    // next call succeed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            await(store().database());
            FAIL() << "a newer file must not open";
        } catch (const StateError& e) {
            EXPECT_TRUE(e.message().contains("schema version 8")) << e.what();
        }
    }
    // Comparing bytes also catches quiet writes: merely switching a file to WAL mode changes its
    // header.
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(SchemaTest, DuplicateUserNamesOpenWithoutTheUniqueIndex)
{
    // An older file that allowed one user name twice in a shop.
    await(store().database());
    // The index has to go first, or the second 'ann' in shop S1 would be rejected by the insert.
    execute("DROP INDEX uq_pos_users_shop_username");
    execute(
        "INSERT INTO pos_users (shop_id, username, mobile, password_hash) VALUES ('S1', 'ann', '1', 'x'), "
        "('S1', 'ann', '2', 'y')");
    // Marks the file as older than the current version, so that opening it is an upgrade.
    execute("PRAGMA user_version = 6");

    reopen();
    EXPECT_EQ(count("pos_users"), 2);
    // Both users are kept and the file opens; the index is what gives way, since it cannot be
    // created over duplicates.
    EXPECT_FALSE(names("index").contains("uq_pos_users_shop_username"));
}

TEST_F(SchemaTest, FlagLeftRaisedIsClearedAtOpening)
{
    await(store().database());
    // The state a process leaves when it ends while the flag is up. If it stayed, later local
    // changes would not be marked dirty.
    execute("UPDATE sync_meta SET applying = 1");
    reopen();
    EXPECT_EQ(scalar("SELECT applying FROM sync_meta").toInt(), 0);
}

TEST_F(SchemaTest, AFileThatIsNoDatabaseOrIsCutShortIsRefusedByNameAndLeftUntouched)
{
    // Bytes that never were a database, and a real one cut short inside its first page.
    await(store().database());
    givenShop();
    // Closing the last connection makes SQLite move the WAL content into the main file, so the
    // bytes read next hold the whole database.
    await(store().close());
    QFile real(DatabaseHelper::databasePath());
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    const QByteArray whole = real.readAll();
    real.close();
    // More than 4096 bytes ensures that the cut to 1000 below really shortens the file.
    ASSERT_GT(whole.size(), 4096);
    QByteArray garbage(8192, '\0');
    // A fixed pattern, the same in each run: it begins 11, 48, 85, 122 and so does not match the
    // text that opens an SQLite file.
    for (qsizetype i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 37 + 11) % 251);
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"garbage", garbage}, {"cut short", whole.left(1000)}};
    // The two cases fail differently: the garbage has no valid header, while the cut file still
    // starts with a genuine one and is only too short.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        await(store().close());
        // A log left from the earlier database does not belong to the bytes written next, and
        // SQLite could take it into account when opening them.
        QFile::remove(DatabaseHelper::databasePath() + QStringLiteral("-wal"));
        QFile::remove(DatabaseHelper::databasePath() + QStringLiteral("-shm"));
        QFile file(DatabaseHelper::databasePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        // Closing flushes the buffered bytes to disk before the store looks at the file.
        file.close();
        try {
            await(store().database());
            FAIL() << "the file opened";
        } catch (const LocalDataError& e) {
            // The message must carry the path, so that the user can tell which file was refused.
            EXPECT_TRUE(e.message().contains(DatabaseHelper::databasePath())) << e.what();
            EXPECT_TRUE(e.message().contains("left unchanged")) << e.what();
        }
        EXPECT_EQ(fileBytes(), c.bytes);
    }
}

} // namespace
