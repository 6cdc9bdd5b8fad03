/*
 * Opens the shop database and brings its file up to the current schema before any job uses it. The
 * worker calls openExplained, which runs _open and turns SQLite failures into messages for the
 * user. _open checks the stored version, creates or upgrades the tables in one transaction, then
 * hands over to _openStep. That last step runs at every opening, whatever the version, so its
 * parts must be repeatable: they look for a column, an index or a row in app_flags before doing
 * their work.
 */
#include "services/database_helper.h"

#include "services/app_paths.h"
#include "services/app_translations.h"
#include "services/errors.h"
#include "services/sync_schema.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>

#include <chrono>
#include <functional>

#include <sqlite3.h>

namespace {

// The shop tables in creation order, each with its full column list.
struct TableSql
{
    const char* name;
    // Everything between the brackets of CREATE TABLE, so it may also hold table constraints such
    // as a primary key over several columns.
    const char* columns;
};

// Changing a list here affects only tables that are yet to be created. A column that existing
// files need as well must also go through _addColumnIfMissing, as password_salt does in
// _onUpgrade.
constexpr TableSql shopTables[] = {
    {"pos_shops", "shop_id TEXT PRIMARY KEY, registration_date TEXT NOT NULL"},
    {"pos_users",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id TEXT NOT NULL, username TEXT NOT NULL, first_name TEXT, "
     "last_name TEXT, email TEXT, mobile TEXT NOT NULL, password_hash TEXT NOT NULL, password_salt TEXT, "
     "role TEXT NOT NULL DEFAULT 'admin', is_active INTEGER NOT NULL DEFAULT 1"},
    {"pos_categories", "id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id TEXT NOT NULL, name TEXT NOT NULL, "
                       "tax_percent REAL NOT NULL DEFAULT 0"},
    {"pos_products",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id TEXT NOT NULL, category_id INTEGER, barcode TEXT, "
     "name TEXT NOT NULL, buying_price REAL NOT NULL DEFAULT 0, price REAL NOT NULL, "
     "stock INTEGER NOT NULL DEFAULT 0, image_path TEXT, image_data TEXT"},
    {"pos_customers",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id TEXT NOT NULL, name TEXT NOT NULL, mobile TEXT NOT NULL, "
     "address TEXT"},
    {"pos_sales",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id TEXT NOT NULL, username TEXT NOT NULL, customer_id "
     "INTEGER, "
     "customer_name TEXT NOT NULL DEFAULT 'Walking Customer', sale_date TEXT NOT NULL, invoice_number TEXT, "
     "subtotal REAL NOT NULL, tax REAL NOT NULL DEFAULT 0, discount REAL NOT NULL DEFAULT 0, total REAL NOT "
     "NULL, "
     "cash_amount REAL NOT NULL DEFAULT 0, card_amount REAL NOT NULL DEFAULT 0, due_amount REAL NOT NULL "
     "DEFAULT 0"},
    {"pos_sale_items",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, sale_id INTEGER NOT NULL, shop_id TEXT, product_id INTEGER, "
     "product_name TEXT NOT NULL, price REAL NOT NULL, quantity INTEGER NOT NULL, line_total REAL NOT NULL, "
     "buying_cost REAL NOT NULL DEFAULT 0"},
    {"pos_shop_profiles",
     "shop_id TEXT PRIMARY KEY, name TEXT, tax_number TEXT, street_name TEXT, building_number TEXT, "
     "additional_street_name TEXT, plot_identification TEXT, district TEXT, postal_code TEXT, city TEXT, "
     "state_province TEXT, country TEXT, phone_number TEXT, email TEXT, bank_account_number TEXT, "
     "bank_details TEXT"},
    {"pos_due_payments",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id TEXT NOT NULL, customer_id INTEGER NOT NULL, "
     "amount REAL NOT NULL, payment_date TEXT NOT NULL"},
    {"pos_promotions",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id TEXT NOT NULL, product_id INTEGER NOT NULL, "
     "discount_type TEXT NOT NULL, discount_value REAL NOT NULL, created_date TEXT NOT NULL"},
    {"pos_role_permissions", "shop_id TEXT NOT NULL, role TEXT NOT NULL, action_key TEXT NOT NULL, allowed "
                             "INTEGER NOT NULL DEFAULT 0, "
                             "PRIMARY KEY (shop_id, role, action_key)"},
    {"pos_settings", "shop_id TEXT PRIMARY KEY, currency_code TEXT NOT NULL DEFAULT 'BDT', language_code "
                     "TEXT NOT NULL DEFAULT 'en', "
                     "govt_tax_percent REAL NOT NULL DEFAULT 0, printer_name TEXT"},
    {"pos_refunds",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id TEXT NOT NULL, sale_id INTEGER, product_id INTEGER NOT "
     "NULL, "
     "product_name TEXT NOT NULL, sell_price REAL NOT NULL, buying_cost REAL NOT NULL DEFAULT 0, "
     "quantity INTEGER NOT NULL DEFAULT 1, refund_date TEXT NOT NULL, username TEXT NOT NULL"},
    {"pos_day_closures",
     "shop_id TEXT NOT NULL, closure_date TEXT NOT NULL, closed_at TEXT NOT NULL, closed_by TEXT NOT NULL, "
     "PRIMARY KEY (shop_id, closure_date)"},
    {"pos_purchases",
     "id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id TEXT NOT NULL, product_id INTEGER NOT NULL, "
     "product_name TEXT NOT NULL, category_id INTEGER, buying_price REAL NOT NULL, selling_price REAL NOT "
     "NULL, "
     "quantity INTEGER NOT NULL, purchase_date TEXT NOT NULL, username TEXT NOT NULL"},
    {"pos_expenses", "id INTEGER PRIMARY KEY AUTOINCREMENT, shop_id TEXT NOT NULL, title TEXT NOT NULL, "
                     "category TEXT NOT NULL, "
                     "amount REAL NOT NULL, expense_date TEXT NOT NULL, note TEXT, payment_method TEXT NOT "
                     "NULL DEFAULT 'cash', "
                     "username TEXT NOT NULL"},
};

// An existing table is left as it is, even when its columns differ from the list.
void createTable(Connection& db, const TableSql& table)
{
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                .arg(QLatin1String(table.name), QLatin1String(table.columns)));
}

// IF NOT EXISTS covers the index, not its table, so the tables must be there under their pos_
// names before this runs.
void createIndexes(Connection& db)
{
    db.exec(
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_pos_products_barcode ON pos_products (barcode);"
                       "CREATE INDEX IF NOT EXISTS idx_pos_products_shop_id ON pos_products (shop_id);"
                       "CREATE INDEX IF NOT EXISTS idx_pos_sales_shop_date ON pos_sales (shop_id, sale_date);"
                       "CREATE INDEX IF NOT EXISTS idx_pos_sale_items_sale ON pos_sale_items (sale_id);"
                       "CREATE INDEX IF NOT EXISTS idx_pos_expenses_shop ON pos_expenses (shop_id);"));
}

} // namespace

namespace {

// Opens the database file; a file that is not a database, is cut short or comes from a newer
// version is refused before anything is written to it, and the user is told which file it is and
// that it was left as it was.
void openExplained(Connection& db, const std::function<void(Connection&)>& open)
{
    const QString path = DatabaseHelper::databasePath();
    // Both texts go in with one arg call, so a percent sign followed by a digit in the path is not
    // taken for a placeholder.
    const auto unusable = [&path](const QString& reason) {
        return LocalDataError(tr_(QStringLiteral("database_unusable")).arg(path, reason));
    };
    try {
        open(db);
    } catch (const LocalDataError&) {
        // Passed on untouched, because it already carries the text meant for the user, such as the
        // newer-version message from _open.
        throw;
    } catch (const SqliteError& e) {
        qWarning().noquote() << "DATABASE OPEN ERROR:" << e.message();
        // SQLite keeps the primary code in the low byte of an extended one. SQLITE_CORRUPT_INDEX
        // is 779, and 779 & 0xff gives 11, which is SQLITE_CORRUPT, so the variants of an error
        // are caught by one comparison.
        const int primary = e.code & 0xff;
        if (primary == SQLITE_NOTADB)
            throw unusable(tr_(QStringLiteral("database_not_a_database")));
        if (primary == SQLITE_CORRUPT)
            throw unusable(tr_(QStringLiteral("database_damaged")));
        // Other failures, for example a locked file or a folder that cannot be written, keep
        // SQLite's own words as the reason.
        throw unusable(e.message());
    }
}

} // namespace

DatabaseHelper& DatabaseHelper::instance()
{
    // Built on the first call, and C++ guarantees that this happens once even when threads race
    // for it.
    static DatabaseHelper helper;
    return helper;
}

// Only hands the worker its opening routine; the file itself is not touched here. The lambdas hold
// this, so the helper must stay in place for as long as the worker may open the file.
DatabaseHelper::DatabaseHelper()
    : _worker([this](Connection& db) { openExplained(db, [this](Connection& c) { _open(c); }); })
{
}

QString DatabaseHelper::databasePath()
{
    // Worked out anew at each call, so the databases folder must be set before the first job opens
    // the file.
    return QDir(AppPaths::databasesFolder()).filePath(QStringLiteral("tavlopos.db"));
}

QCoro::Task<> DatabaseHelper::close()
{
    co_await _worker.close();
}

QCoro::Task<> DatabaseHelper::database()
{
    // An empty job is enough to make the worker open the file, so awaiting this gets creation,
    // upgrade and migrations done ahead of the first real query.
    auto job = [](Connection&) {};
    co_await _worker.run(job);
}

// Runs inside the first job that finds the connection closed; the worker has one thread, so every
// early caller waits for this one opening, and a failure closes the file and leaves the next job to
// try again.
void DatabaseHelper::_open(Connection& db)
{
    const QString path = databasePath();
    db.open(path);

    // Read before anything writes: a file from a newer version must stay exactly as it is.
    const int version = db.scalar(QStringLiteral("PRAGMA user_version")).toInt();
    if (version > schemaVersion) {
        qWarning().noquote() << "DATABASE OPEN ERROR: schema version" << version << "is newer than"
                             << schemaVersion;
        throw LocalDataError(
            tr_(QStringLiteral("database_unusable"))
                .arg(path, tr_(QStringLiteral("database_newer")).arg(version).arg(schemaVersion)));
    }

    // References between tables are plain ids that the database neither enforces nor cascades.
    db.exec(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=OFF;"));

    // SQLite reports 0 for a file that never had a version set, which is how a new file is told
    // from an old one. A file already at schemaVersion skips this block and goes straight to
    // _openStep.
    if (version != schemaVersion) {
        Transaction tx(db);
        if (version == 0)
            _onCreate(db, schemaVersion);
        else
            _onUpgrade(db, version, schemaVersion);
        db.exec(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion));
        tx.commit();
    }

    // Runs after the commit, so a failure in there does not undo the new tables or the version
    // number.
    _openStep(db);
}

// Columns that _openStep adds, such as paper_size, are not in these tables yet; a new file gets
// them there, in the same way as an old one.
void DatabaseHelper::_onCreate(Connection& db, int /*version*/)
{
    for (const TableSql& table : shopTables)
        createTable(db, table);
    createIndexes(db);
}

// One path serves all older versions: it looks at which tables and columns the file has instead of
// counting through version numbers.
void DatabaseHelper::_onUpgrade(Connection& db, int /*oldVersion*/, int /*newVersion*/)
{
    static const char* const renames[][2] = {
        {"shops", "pos_shops"},
        {"users", "pos_users"},
        {"categories", "pos_categories"},
        {"products", "pos_products"},
        {"customers", "pos_customers"},
        {"sales", "pos_sales"},
        {"sale_items", "pos_sale_items"},
        {"shop_info", "pos_shop_profiles"},
        {"customer_payments", "pos_due_payments"},
        {"promotions", "pos_promotions"},
        {"role_permissions", "pos_role_permissions"},
        {"app_settings", "pos_settings"},
        {"refunds", "pos_refunds"},
        {"day_closures", "pos_day_closures"},
        {"purchases", "pos_purchases"},
        {"expenses", "pos_expenses"},
    };
    for (const auto& pair : renames) {
        const QString oldName = QLatin1String(pair[0]);
        const QString newName = QLatin1String(pair[1]);
        // Four cases arise. With only the old name present, the table is renamed and keeps its
        // rows. With only the new name, there is nothing to do. With both, neither is touched, so
        // no rows are merged or lost. With neither, _createTableIfNeeded decides.
        const bool hasOld = db.hasTable(oldName);
        const bool hasNew = db.hasTable(newName);
        if (hasOld && !hasNew)
            db.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(oldName, newName));
        else if (!hasOld && !hasNew)
            _createTableIfNeeded(db, newName);
    }
    // Must follow the renames, since the indexes are declared on the new names.
    createIndexes(db);
    _addColumnIfMissing(db, QStringLiteral("pos_users"), QStringLiteral("password_salt"),
                        QStringLiteral("TEXT"));
    _addColumnIfMissing(db, QStringLiteral("pos_refunds"), QStringLiteral("sale_id"),
                        QStringLiteral("INTEGER"));
    _addColumnIfMissing(db, QStringLiteral("pos_products"), QStringLiteral("image_data"),
                        QStringLiteral("TEXT"));
    // The default also fills the rows that are already there, so a refund stored before this
    // column existed counts as one unit.
    _addColumnIfMissing(db, QStringLiteral("pos_refunds"), QStringLiteral("quantity"),
                        QStringLiteral("INTEGER NOT NULL DEFAULT 1"));
    _addColumnIfMissing(db, QStringLiteral("pos_settings"), QStringLiteral("printer_name"),
                        QStringLiteral("TEXT"));
}

// Work placed here runs at each opening of the file, not once per version, so a new step needs its
// own test for having been done.
void DatabaseHelper::_openStep(Connection& db)
{
    _addColumnIfMissing(db, QStringLiteral("pos_settings"), QStringLiteral("paper_size"),
                        QStringLiteral("TEXT NOT NULL DEFAULT '80x80'"));
    _addColumnIfMissing(db, QStringLiteral("pos_settings"), QStringLiteral("auto_print"),
                        QStringLiteral("INTEGER NOT NULL DEFAULT 1"));
    _addColumnIfMissing(db, QStringLiteral("pos_shop_profiles"), QStringLiteral("receipt_message"),
                        QStringLiteral("TEXT"));
    // Refunds stored before this column existed read NULL here, so code that uses it must cope
    // with a refund that names no sale line.
    _addColumnIfMissing(db, QStringLiteral("pos_refunds"), QStringLiteral("sale_item_id"),
                        QStringLiteral("INTEGER"));

    ensureSyncSetup(db); // change tracking is active from here on

    // The migrations come after ensureSyncSetup because they read sync_id and write
    // pos_stock_moves, which the table list above does not provide, and because their changes to
    // rows are meant to be tracked.
    _migrateStockToMoves(db);
    _migrateExpenseCategories(db);
    _repushProductImagesOnce(db);

    // User names cannot be relied on to be unique in the database, since a file with duplicates
    // opens without this index. The attempt is repeated at each opening, so such a file gains the
    // index once its duplicates are gone.
    try {
        db.exec(QStringLiteral(
            "CREATE UNIQUE INDEX IF NOT EXISTS uq_pos_users_shop_username ON pos_users (shop_id, username)"));
    } catch (const SqliteError&) {
        // Duplicate user names within a shop from an older version: the file opens without the index.
    }

    // The store areas' own query indexes follow here.
    _createCatalogueAndSalesIndexes(db);
    _createReportIndexes(db);
    _createSalesMonths(db);
}

// Does nothing when the table is absent or already has the column, which makes it fit to run at
// each opening.
void DatabaseHelper::_addColumnIfMissing(Connection& db, const QString& table, const QString& column,
                                         const QString& definition)
{
    if (!db.hasTable(table))
        return;
    const auto columns = db.query(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    for (const auto& row : columns) {
        if (row.value(QStringLiteral("name")).toString() == column)
            return;
    }
    // The names go into the SQL as plain text, because identifiers cannot be bound, so they must
    // come from constants. SQLite accepts NOT NULL on an added column only with a default that is
    // not null, so such a definition has to bring one.
    db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, definition));
}

void DatabaseHelper::_createTableIfNeeded(Connection& db, const QString& table)
{
    // Only these three tables are made during an upgrade; for other names the call returns without
    // creating anything or reporting it.
    if (table != QLatin1String("pos_expenses") && table != QLatin1String("pos_purchases") &&
        table != QLatin1String("pos_day_closures"))
        return;
    for (const TableSql& known : shopTables) {
        if (table == QLatin1String(known.name))
            createTable(db, known);
    }
}

void DatabaseHelper::_migrateStockToMoves(Connection& db)
{
    // Stock held without moves exists only in files of versions before the moves: every later
    // stock change writes its move. Once a file has been through this, the check is skipped, so a
    // start does not walk every product and probe its moves.
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS app_flags (name TEXT PRIMARY KEY)"));
    const QString flag = QStringLiteral("stock_moves_v1");
    // A product with stock 12 and sync_id "abc" gets one move with delta 12 and sync_id
    // "init-abc". Products at 0 need none, and those that already have a move are passed over, so
    // running the insert again before the flag is set does not count stock twice. A product
    // without a sync_id is left out, since joining text to NULL gives NULL.
    if (db.scalar(QStringLiteral("SELECT name FROM app_flags WHERE name = ?"), {flag}).isValid())
        return;
    // The move's sync_id derives from the product's, so the same product on two devices yields the
    // same opening move.
    db.execute(
        QStringLiteral(
            "INSERT INTO pos_stock_moves "
            "(shop_id, product_id, delta, reason, note, username, created_at, sync_id) "
            "SELECT p.shop_id, p.id, p.stock, 'initial', 'opening stock', NULL, ?, 'init-' || p.sync_id "
            "FROM pos_products p "
            "WHERE p.stock <> 0 AND p.sync_id IS NOT NULL "
            "AND NOT EXISTS (SELECT 1 FROM pos_stock_moves m WHERE m.product_id = p.id)"),
        {_now()});
    // Written last, so a failure in the insert leaves the flag unset and the next opening tries
    // again. A new file has no products and just gains the flag.
    db.execute(QStringLiteral("INSERT INTO app_flags (name) VALUES (?)"), {flag});
}

void DatabaseHelper::_migrateExpenseCategories(Connection& db)
{
    // Expenses under the old Bengali category names exist only in files of versions before the
    // English keys: every later expense is saved under a key. Once done, a start skips the scans.
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS app_flags (name TEXT PRIMARY KEY)"));
    const QString flag = QStringLiteral("expense_categories_v1");
    if (db.scalar(QStringLiteral("SELECT name FROM app_flags WHERE name = ?"), {flag}).isValid())
        return;
    static const QList<QPair<QString, QString>> renames = {
        {QStringLiteral(
             u"\u0995\u09B0\u09CD\u09AE\u099A\u09BE\u09B0\u09C0 \u09B8\u09CD\u09AF\u09BE\u09B2\u09BE"
             u"\u09B0\u09BF"),
         QStringLiteral("Staff Salary")},
        // Shop rent, with the vowel sign O as one character and as its two-part spelling.
        {QStringLiteral(u"\u09A6\u09CB\u0995\u09BE\u09A8 \u09AD\u09BE\u09A1\u09BC\u09BE"),
         QStringLiteral("Shop Rent")},
        {QStringLiteral(u"\u09A6\u09C7\u09BE\u0995\u09BE\u09A8 \u09AD\u09BE\u09A1\u09BC\u09BE"),
         QStringLiteral("Shop Rent")},
        {QStringLiteral(u"\u0995\u09BE\u09B0\u09C7\u09A8\u09CD\u099F \u09AC\u09BF\u09B2"),
         QStringLiteral("Electricity Bill")},
        {QStringLiteral(u"\u0987\u09A8\u09CD\u099F\u09BE\u09B0\u09A8\u09C7\u099F \u09AC\u09BF\u09B2"),
         QStringLiteral("Internet Bill")},
        {QStringLiteral(
             u"\u0986\u09AA\u09CD\u09AF\u09BE\u09AF\u09BC\u09A8 \u0993 \u09A8\u09BE\u09B8\u09CD\u09A4"
             u"\u09BE"),
         QStringLiteral("Refreshments & Snacks")},
        {QStringLiteral(
             u"\u09AF\u09BE\u09A4\u09BE\u09AF\u09BC\u09BE\u09A4 \u0993 \u09AA\u09B0\u09BF\u09AC\u09B9"
             u"\u09A8"),
         QStringLiteral("Transport & Travel")},
        {QStringLiteral(
             u"\u09AE\u09C7\u09B0\u09BE\u09AE\u09A4 \u0993 \u09B0\u0995\u09CD\u09B7\u09A3\u09BE\u09AC"
             u"\u09C7\u0995\u09CD\u09B7\u09A3"),
         QStringLiteral("Repair & Maintenance")},
        {QStringLiteral(u"\u0985\u09A8\u09CD\u09AF\u09BE\u09A8\u09CD\u09AF"), QStringLiteral("Other")},
    };
    // The whole category text must match, so names outside the list stay as they are. SQLite
    // compares the stored characters without normalising them, which is why the two spellings of
    // shop rent need an entry each. A second run finds nothing left to rename.
    for (const auto& [oldName, newName] : renames)
        db.execute(QStringLiteral("UPDATE pos_expenses SET category = ? WHERE category = ?"),
                   {newName, oldName});
    db.execute(QStringLiteral("INSERT INTO app_flags (name) VALUES (?)"), {flag});
}

void DatabaseHelper::_repushProductImagesOnce(Connection& db)
{
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS app_flags (name TEXT PRIMARY KEY)"));
    const QString flag = QStringLiteral("images_compressed_v1");
    // The update below sets image_path to its own value: the data stays the same, but the write is
    // what change tracking notices. Without the flag, every start would mark all the pictures
    // again.
    if (db.scalar(QStringLiteral("SELECT name FROM app_flags WHERE name = ?"), {flag}).isValid())
        return;
    // Tracking on: every product with a picture is marked, so its picture is sent again under the
    // push's size limits.
    db.execute(QStringLiteral(
        "UPDATE pos_products SET image_path = image_path WHERE image_path IS NOT NULL AND image_path <> ''"));
    db.execute(QStringLiteral("INSERT INTO app_flags (name) VALUES (?)"), {flag});
}

QString DatabaseHelper::_now()
{
    using namespace std::chrono;
    // The clock is read once and both parts of the fraction come from that reading; a second
    // reading could pair the milliseconds of one moment with the microseconds of another.
    const qint64 micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    // Local time without an offset, so the text alone does not tell which time zone it was written
    // in.
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    const int extra = static_cast<int>(micros % 1000);
    // Padding to three digits keeps the place value: 123 ms and 45 µs become ".123045", whereas
    // ".12345" would mean 123.45 ms. With no microseconds left over, the text ends after the
    // milliseconds, so readers must accept both three and six digits.
    if (extra != 0)
        text += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
    return text;
}
