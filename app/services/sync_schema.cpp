/*
 * Prepares a database for syncing and has triggers record local changes to the tracked tables.
 * Inserts and updates stamp the row with a time and a dirty mark, and deletes leave a tombstone.
 * The applying flag in sync_meta switches the triggers off for writes that must not count as local
 * changes. ensureSyncSetup has to run first, as it creates the flag's row, the columns and the
 * triggers. upsertRow writes one row by key, and its writes meet the same triggers.
 */
#include "services/sync_schema.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {

// A table that does not exist gives no rows and so an empty set. Lookups in the set are
// case-sensitive.
QSet<QString> columnsOf(Connection& db, const QString& table)
{
    QSet<QString> names;
    const auto rows = db.query(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
    for (const auto& row : rows)
        names.insert(row.value(QStringLiteral("name")).toString());
    return names;
}

// Name -> SQL text of the schema objects of one type, read in one statement.
QHash<QString, QString> schemaObjects(Connection& db, const QString& type)
{
    QHash<QString, QString> objects;
    for (const auto& row :
         db.query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = ?"), {type}))
        objects.insert(row.value(QStringLiteral("name")).toString(),
                       row.value(QStringLiteral("sql")).toString());
    return objects;
}

QString quoted(const QString& identifier)
{
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

// The trigger texts are compared with the installed ones, so an unchanged trigger is left alone
// instead of being dropped and made again (90 schema commits on every start).
struct TriggerSql
{
    QString name;
    QString sql;
};

// The insert trigger keeps a sync_id that came with the row and makes one otherwise. Its UPDATE,
// and that of the update trigger, write to the very table being watched; this comes to an end
// because SQLite's recursive_triggers setting is off by default, which stops a trigger from
// starting itself. The delete trigger skips a row without a sync_id, since a tombstone needs one
// to name the row.
QList<TriggerSql> triggersFor(const QString& t)
{
    // While applying is 1 the condition is false and the trigger does nothing. If row 1 were
    // missing, the subquery would give NULL, and as NULL = 0 is not true, tracking would stop
    // without an error.
    const QString gate = QStringLiteral("(SELECT applying FROM sync_meta WHERE id = 1) = 0");
    return {
        {QStringLiteral("trg_%1_ins").arg(t),
         QStringLiteral("CREATE TRIGGER trg_%1_ins AFTER INSERT ON %1 WHEN %2 BEGIN "
                        "UPDATE %1 SET sync_id = COALESCE(NEW.sync_id, %3), updated_at = %4, is_deleted = 0, "
                        "dirty = 1 WHERE rowid = NEW.rowid; END")
             .arg(t, gate, newSyncIdSql(), nowMillisSql())},
        {QStringLiteral("trg_%1_upd").arg(t),
         QStringLiteral("CREATE TRIGGER trg_%1_upd AFTER UPDATE ON %1 WHEN %2 BEGIN "
                        "UPDATE %1 SET updated_at = %3, dirty = 1 WHERE rowid = NEW.rowid; END")
             .arg(t, gate, nowMillisSql())},
        {QStringLiteral("trg_%1_del").arg(t),
         QStringLiteral(
             "CREATE TRIGGER trg_%1_del BEFORE DELETE ON %1 WHEN %2 AND OLD.sync_id IS NOT NULL BEGIN "
             "INSERT INTO sync_tombstones (table_name, sync_id, shop_id, deleted_at, dirty) "
             "VALUES ('%1', OLD.sync_id, OLD.shop_id, %3, 1); END")
             .arg(t, gate, nowMillisSql())},
    };
}

} // namespace

const QStringList& syncTrackedTables()
{
    // These names go into SQL text unquoted, so they must be plain identifiers, and their tables
    // need a rowid, which the triggers use.
    static const QStringList tables = {
        QStringLiteral("pos_categories"),
        QStringLiteral("pos_products"),
        QStringLiteral("pos_stock_moves"),
        QStringLiteral("pos_customers"),
        QStringLiteral("pos_sales"),
        QStringLiteral("pos_sale_items"),
        QStringLiteral("pos_due_payments"),
        QStringLiteral("pos_promotions"),
        QStringLiteral("pos_refunds"),
        QStringLiteral("pos_purchases"),
        QStringLiteral("pos_expenses"),
        QStringLiteral("pos_day_closures"),
        QStringLiteral("pos_shop_profiles"),
        QStringLiteral("pos_settings"),
        QStringLiteral("pos_role_permissions"),
    };
    return tables;
}

QString newSyncIdSql()
{
    // Gives a random version 4 UUID in lower case, with groups of 8, 4, 4, 4 and 12 characters.
    // The fourth group starts with 8, 9, a or b: when abs(random()) % 4 is 2, substr takes
    // position 3 of '89ab', which is a. SQLite evaluates this anew for each row, so one UPDATE
    // gives its rows different ids.
    return QStringLiteral(
        "(lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || "
        "substr(lower(hex(randomblob(2))), 2) || '-' || substr('89ab', abs(random()) % 4 + 1, 1) || "
        "substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6))))");
}

QString nowMillisSql()
{
    // 2440587.5 is the Julian day of the Unix epoch and 86400000 the milliseconds in a day, so day
    // 2440588.5 gives 86400000. 'now' holds still within one step, so rows changed by one UPDATE
    // share their time.
    return QStringLiteral("CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)");
}

// Can run on every start: each step adds only what is missing, so a run that was cut short is
// completed by the next. The order matters, because the backfill and the triggers use the tracking
// columns and the triggers read sync_meta.
void ensureSyncSetup(Connection& db)
{
    // 1. The one bookkeeping row; a flag left raised by an interrupted run is cleared.
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_meta ("
                           "id INTEGER PRIMARY KEY CHECK (id = 1), "
                           "applying INTEGER NOT NULL DEFAULT 0, "
                           "cursor INTEGER NOT NULL DEFAULT 0, "
                           "device_id TEXT, "
                           "last_push_at INTEGER, "
                           "last_pull_at INTEGER)"));
    db.execute(QStringLiteral("INSERT OR IGNORE INTO sync_meta (id) VALUES (1)"));
    db.execute(QStringLiteral("UPDATE sync_meta SET applying = 0 WHERE id = 1 AND applying <> 0"));

    // 2. Sync state, stock moves and tombstones.
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_shop_state ("
                           "shop_id TEXT PRIMARY KEY, "
                           "cursor INTEGER NOT NULL DEFAULT 0, "
                           "last_push_at INTEGER, "
                           "last_pull_at INTEGER)"));
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS pos_stock_moves ("
                           "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "shop_id TEXT NOT NULL, "
                           "product_id INTEGER, "
                           "delta INTEGER NOT NULL, "
                           "reason TEXT NOT NULL, "
                           "note TEXT, "
                           "username TEXT, "
                           "created_at TEXT NOT NULL)"));
    db.exec(
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_stock_moves_product ON pos_stock_moves (product_id)"));
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_tombstones ("
                           "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "table_name TEXT NOT NULL, "
                           "sync_id TEXT NOT NULL, "
                           "shop_id TEXT, "
                           "deleted_at INTEGER NOT NULL, "
                           "dirty INTEGER NOT NULL DEFAULT 1)"));
    // Pulled records that could not be applied as they came, kept until they can: a record whose
    // required reference names a row that has not arrived yet (held 1, the record waits), a stored
    // row whose optional reference waits for its row (held 0, only the column is filled in later),
    // and a record that breaks a rule of its table (held 1, ref_column '', with the error). Neither
    // pushed nor tracked.
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_pending ("
                           "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "shop_id TEXT NOT NULL, "
                           "table_name TEXT NOT NULL, "
                           "sync_id TEXT NOT NULL, "
                           "ref_column TEXT NOT NULL DEFAULT '', "
                           "ref_table TEXT, "
                           "ref_sync_id TEXT, "
                           "held INTEGER NOT NULL, "
                           "record TEXT, "
                           "error TEXT, "
                           "received_at INTEGER NOT NULL, "
                           "UNIQUE (shop_id, table_name, sync_id, ref_column))"));
    db.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_sync_pending_ref ON sync_pending (shop_id, ref_table, ref_sync_id)"));

    // Read after the CREATE statements above, so that pos_stock_moves counts as present on the
    // very first run and gets its tracking columns and triggers.
    const QHash<QString, QString> tables = schemaObjects(db, QStringLiteral("table"));
    QStringList present;
    for (const QString& t : syncTrackedTables()) {
        if (tables.contains(t))
            present.append(t);
    }

    // 3. Tracking columns, each only when missing.
    static const QList<QPair<QString, QString>> trackingColumns = {
        {QStringLiteral("sync_id"), QStringLiteral("TEXT")},
        {QStringLiteral("updated_at"), QStringLiteral("INTEGER")},
        {QStringLiteral("is_deleted"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")},
        {QStringLiteral("dirty"), QStringLiteral("INTEGER NOT NULL DEFAULT 1")},
        {QStringLiteral("shop_id"), QStringLiteral("TEXT")},
    };
    for (const QString& t : present) {
        const QSet<QString> columns = columnsOf(db, t);
        for (const auto& [column, definition] : trackingColumns) {
            // Existing rows take the default, so they start with dirty 1 and is_deleted 0, while a
            // new sync_id or updated_at is NULL until step 4 fills it.
            if (!columns.contains(column))
                db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(t, column, definition));
        }
    }

    // 4. Backfill with tracking off. Each gap is found through an index (the unique sync_id index,
    // and small partial indexes that hold only the rows still missing a value), and the flag is
    // raised only when there is a gap, so on a backfilled file this step reads no table rows and
    // writes nothing: the start stays fast however large the shop's history grows.
    const bool hasSaleItems = present.contains(QStringLiteral("pos_sale_items"));
    if (hasSaleItems)
        db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_pos_sale_items_no_shop "
                               "ON pos_sale_items (shop_id) WHERE shop_id IS NULL"));
    // An item whose sale does not exist is not a gap: the backfill could find no shop for it, and
    // counting it would raise the flag on every start.
    bool gaps = hasSaleItems &&
                db.scalar(QStringLiteral("SELECT 1 FROM pos_sale_items i WHERE i.shop_id IS NULL "
                                         "AND EXISTS (SELECT 1 FROM pos_sales s WHERE s.id = i.sale_id) "
                                         "LIMIT 1"))
                    .isValid();
    for (const QString& t : present) {
        db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_%1_unstamped ON %1 (updated_at) "
                               "WHERE updated_at IS NULL")
                    .arg(t));
        gaps =
            gaps ||
            db.scalar(QStringLiteral("SELECT 1 FROM %1 WHERE sync_id IS NULL OR updated_at IS NULL LIMIT 1")
                          .arg(t))
                .isValid();
    }
    if (gaps) {
        // With tracking on, an update trigger from an earlier start would mark each filled row
        // dirty and give it a new time, as if it had been edited.
        runWithoutSyncTracking(db, [&] {
            if (hasSaleItems)
                db.execute(
                    QStringLiteral("UPDATE pos_sale_items SET shop_id = "
                                   "(SELECT s.shop_id FROM pos_sales s WHERE s.id = pos_sale_items.sale_id) "
                                   "WHERE shop_id IS NULL"));
            for (const QString& t : present) {
                db.execute(QStringLiteral("UPDATE %1 SET sync_id = %2 WHERE sync_id IS NULL")
                               .arg(t, newSyncIdSql()));
                db.execute(QStringLiteral("UPDATE %1 SET updated_at = %2 WHERE updated_at IS NULL")
                               .arg(t, nowMillisSql()));
            }
        });
    }
    for (const QString& t : present)
        db.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS uq_%1_sync ON %1 (sync_id)").arg(t));

    // 5. The installed triggers always match this version.
    const QHash<QString, QString> installed = schemaObjects(db, QStringLiteral("trigger"));
    for (const QString& t : present) {
        for (const TriggerSql& trigger : triggersFor(t)) {
            // SQLite keeps the trigger's text as given, and a missing trigger yields an empty
            // string, which differs. The texts must not gain an IF NOT EXISTS: SQLite leaves it
            // out of the stored text, so the triggers would be made again on every start.
            if (installed.value(trigger.name) == trigger.sql)
                continue;
            db.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger.name));
            db.exec(trigger.sql);
        }
    }
}

namespace sync_schema_detail {

// Returns true only when this call raised the flag. False means an outer run already holds it, and
// the lowering must be left to that run.
bool raiseApplying(Connection& db)
{
    const QVariant current = db.scalar(QStringLiteral("SELECT applying FROM sync_meta WHERE id = 1"));
    if (current.toLongLong() != 0)
        return false;
    db.execute(QStringLiteral("UPDATE sync_meta SET applying = 1 WHERE id = 1"));
    return true;
}

// Lowers without a check, so it belongs only after raiseApplying returned true; otherwise tracking
// would come back in the middle of an outer run.
void lowerApplying(Connection& db)
{
    db.execute(QStringLiteral("UPDATE sync_meta SET applying = 0 WHERE id = 1"));
}

} // namespace sync_schema_detail

// Updates the rows whose key columns match, and inserts one when none did. This needs no unique
// index on the key, and an update keeps the rowid and the columns not in values. When several rows
// match, all are updated. A null key value matches nothing, as = NULL is never true, and leads to
// an insert.
void upsertRow(Connection& db, const QString& table, const QVariantMap& values, const QStringList& keyColumns)
{
    // Identifiers cannot be bound as parameters and are spliced into the SQL, so the table and
    // each column are checked against the schema first.
    static const QRegularExpression identifier(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    if (!identifier.match(table).hasMatch() || !db.hasTable(table))
        throw SqliteError(1, QStringLiteral("upsert: no table %1").arg(table));
    const QSet<QString> columns = columnsOf(db, table);
    if (values.isEmpty() || keyColumns.isEmpty())
        throw SqliteError(1, QStringLiteral("upsert %1: values and key columns are required").arg(table));
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!columns.contains(it.key()))
            throw SqliteError(1, QStringLiteral("upsert %1: no column %2").arg(table, it.key()));
    }
    for (const QString& key : keyColumns) {
        if (!columns.contains(key) || !values.contains(key))
            throw SqliteError(1, QStringLiteral("upsert %1: key column %2 needs a value").arg(table, key));
    }

    QStringList assignments;
    QStringList names;
    QStringList marks;
    QVariantList params;
    // One pass in the map's key order keeps names, marks and params aligned. With id 7 and name
    // Tea, and id as the key, the UPDATE sets "id" and "name" where "id" matches, so updateParams
    // becomes 7, Tea, 7: SET values first, then key values. The INSERT takes params alone, 7 and
    // Tea.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        assignments.append(quoted(it.key()) + QStringLiteral(" = ?"));
        names.append(quoted(it.key()));
        marks.append(QStringLiteral("?"));
        params.append(it.value());
    }
    QStringList conditions;
    QVariantList updateParams = params;
    for (const QString& key : keyColumns) {
        conditions.append(quoted(key) + QStringLiteral(" = ?"));
        updateParams.append(values.value(key));
    }

    std::optional<Transaction> tx;
    // BEGIN cannot be nested, so inside a caller's transaction the write joins it and the caller
    // commits or rolls back. Otherwise a new transaction holds the write lock, and no other
    // connection can add the same key between UPDATE and INSERT.
    if (!db.inTransaction())
        tx.emplace(db);
    const int updated = db.execute(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                       .arg(quoted(table), assignments.join(QStringLiteral(", ")),
                                            conditions.join(QStringLiteral(" AND "))),
                                   updateParams);
    // SQLite counts a matched row even when its values stay the same, so 0 means that no row has
    // the key.
    if (updated == 0) {
        db.insert(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoted(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                  params);
    }
    if (tx)
        tx->commit();
}
