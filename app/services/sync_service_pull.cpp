// The paged pull: every page of the server's changes is applied in one database job, in one
// transaction with change tracking off, together with the cursor that follows it.
#include "services/sync_service.h"

#include "services/app_paths.h"
#include "services/database_helper.h"
#include "services/sync_schema.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSaveFile>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// Rows with one natural key per shop, matched by it when their sync_id is not known here yet.
const QHash<QString, QStringList>& naturalKeys()
{
    static const QHash<QString, QStringList> keys = {
        {QStringLiteral("pos_shop_profiles"), {QStringLiteral("shop_id")}},
        {QStringLiteral("pos_settings"), {QStringLiteral("shop_id")}},
        {QStringLiteral("pos_day_closures"), {QStringLiteral("shop_id"), QStringLiteral("closure_date")}},
        {QStringLiteral("pos_role_permissions"),
         {QStringLiteral("shop_id"), QStringLiteral("role"), QStringLiteral("action_key")}},
    };
    return keys;
}

// Keys of a record that never become column values here, even when they name a column (the
// device's local-only columns aside, which the engine checks itself).
bool isIgnoredKey(const QString& key)
{
    return key == QLatin1String("shop_id") || key == QLatin1String("server_seq") ||
           key == QLatin1String("is_deleted") || key == QLatin1String("sync_id");
}

QString quoted(const QString& identifier)
{
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

QVariant variantOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return qint64(value.toBool() ? 1 : 0);
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.007199254740992e15)
            return qint64(number);
        return number;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QVariant();
    }
}

bool isConstraintFailure(const SqliteError& error)
{
    return (error.code & 0xff) == SQLITE_CONSTRAINT;
}

// What sync_pending holds for a shop after a page.
struct Kept
{
    qint64 waiting = 0;
    qint64 failed = 0;
    qint64 references = 0;
};

Kept keptOf(Connection& db, const QString& shopId)
{
    const auto row =
        db.queryOne(QStringLiteral("SELECT COALESCE(SUM(held = 1 AND ref_column <> ''), 0) AS waiting, "
                                   "COALESCE(SUM(held = 1 AND ref_column = ''), 0) AS failed, "
                                   "COALESCE(SUM(held = 0), 0) AS refs FROM sync_pending WHERE shop_id = ?"),
                    {shopId});
    if (!row)
        return {};
    return {row->value(QStringLiteral("waiting")).toLongLong(),
            row->value(QStringLiteral("failed")).toLongLong(),
            row->value(QStringLiteral("refs")).toLongLong()};
}

struct Entry
{
    QString table;
    QJsonObject record;
    int rank;
};

} // namespace

// What one page job keeps while it applies its records.
struct SyncService::_ApplyContext
{
    _ApplyContext(Connection& connection, QString shop, QString pictures)
        : db(connection), shopId(std::move(shop)), pictureFolder(std::move(pictures))
    {
        anyPending =
            db.scalar(QStringLiteral("SELECT 1 FROM sync_pending WHERE shop_id = ? LIMIT 1"), {shopId})
                .isValid();
        anyTombstones =
            db.scalar(QStringLiteral("SELECT 1 FROM sync_tombstones WHERE shop_id = ? LIMIT 1"), {shopId})
                .isValid();
    }

    // The row was deleted here and its deletion has not gone out yet.
    bool deletedHere(const QString& table, const QString& syncId)
    {
        return anyTombstones &&
               db.scalar(QStringLiteral("SELECT 1 FROM sync_tombstones WHERE shop_id = ? AND table_name = ? "
                                        "AND sync_id = ? LIMIT 1"),
                         {shopId, table, syncId})
                   .isValid();
    }

    struct Table
    {
        QSet<QString> columns;
        // Columns declared NOT NULL in this file.
        QSet<QString> required;
    };

    // The exact column names of a local table; empty when the table does not exist here.
    const Table& tableOf(const QString& table)
    {
        auto found = tables.find(table);
        if (found == tables.end()) {
            Table info;
            for (const QVariantMap& column :
                 db.query(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)))) {
                const QString name = column.value(QStringLiteral("name")).toString();
                info.columns.insert(name);
                if (column.value(QStringLiteral("notnull")).toLongLong() != 0)
                    info.required.insert(name);
            }
            found = tables.insert(table, info);
        }
        return *found;
    }
    const QSet<QString>& columnsOf(const QString& table) { return tableOf(table).columns; }

    // ---- Records kept in sync_pending ----

    // A newer copy of a record, or its deletion, replaces whatever was kept of it.
    void forget(const QString& table, const QString& syncId)
    {
        if (anyPending)
            db.execute(QStringLiteral(
                           "DELETE FROM sync_pending WHERE shop_id = ? AND table_name = ? AND sync_id = ?"),
                       {shopId, table, syncId});
    }
    // Keeps a record that is not applied: it waits for `refSyncId` of `refTable` to fill its required
    // `refColumn`, or, with no reference, it failed with `error`.
    void hold(const QString& table, const QString& syncId, const QJsonObject& record,
              const QString& refColumn, const QString& refTable, const QString& refSyncId,
              const QString& error)
    {
        if (!error.isEmpty() && !retrying)
            qDebug().noquote() << QStringLiteral("SYNC PULL HELD: %1 %2: %3").arg(table, syncId, error);
        keep(table, syncId, refColumn, refTable, refSyncId, true,
             QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)), error);
    }
    // A stored row whose optional reference gets its local id once the referenced row arrives.
    void awaitReference(const QString& table, const QString& syncId, const QString& column,
                        const QString& refTable, const QString& refSyncId)
    {
        keep(table, syncId, column, refTable, refSyncId, false, QVariant(), QVariant());
    }
    void keep(const QString& table, const QString& syncId, const QString& refColumn, const QString& refTable,
              const QString& refSyncId, bool held, const QVariant& record, const QVariant& error)
    {
        db.execute(
            QStringLiteral("INSERT OR REPLACE INTO sync_pending (shop_id, table_name, sync_id, ref_column, "
                           "ref_table, ref_sync_id, held, record, error, received_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {shopId, table, syncId, refColumn, refTable.isEmpty() ? QVariant() : QVariant(refTable),
             refSyncId.isEmpty() ? QVariant() : QVariant(refSyncId), held ? 1 : 0, record,
             error.toString().isEmpty() ? QVariant() : error, QDateTime::currentMSecsSinceEpoch()});
        anyPending = true;
    }
    // A row others may refer to was inserted, or its deletion came before it ever did.
    void arrived(const QString& table, const QString& syncId)
    {
        if (anyPending && isReferenced(table))
            arrivals.append({table, syncId});
    }
    void departed(const QString& table, const QString& syncId)
    {
        if (!isReferenced(table))
            return;
        gone.insert(table + QLatin1Char('\n') + syncId);
        arrived(table, syncId);
    }
    bool isGone(const QString& table, const QString& syncId) const
    {
        return gone.contains(table + QLatin1Char('\n') + syncId);
    }
    static bool isReferenced(const QString& table)
    {
        static const QSet<QString> referenced = {
            QStringLiteral("pos_categories"), QStringLiteral("pos_customers"), QStringLiteral("pos_products"),
            QStringLiteral("pos_sales"), QStringLiteral("pos_sale_items")};
        return referenced.contains(table);
    }

    // Applies what waited for the rows that arrived, and what that releases in turn.
    void resolveArrivals();
    // At the start of a pull: what waits for rows that are here by now, and the failed records again.
    void retryKept();

    Connection& db;
    QString shopId;
    QString pictureFolder;
    QHash<QString, Table> tables;
    // Products whose stock is recomputed from their moves before the page commits.
    QSet<qint64> stockProducts;
    bool anyPending = false;
    bool anyTombstones = false;
    // Failed records tried again are not logged one by one again.
    bool retrying = false;
    QList<QPair<QString, QString>> arrivals;
    // Referenced rows whose deletion this page brought before the rows themselves ever came.
    QSet<QString> gone;
};

void SyncService::_ApplyContext::resolveArrivals()
{
    while (!arrivals.isEmpty()) {
        const auto [refTable, refSyncId] = arrivals.takeFirst();
        const bool wasDeleted = isGone(refTable, refSyncId);
        const QList<QVariantMap> waiting = db.query(
            QStringLiteral("SELECT id, table_name, sync_id, ref_column, held, record FROM sync_pending "
                           "WHERE shop_id = ? AND ref_table = ? AND ref_sync_id = ? ORDER BY id"),
            {shopId, refTable, refSyncId});
        for (const QVariantMap& row : waiting) {
            const QString table = row.value(QStringLiteral("table_name")).toString();
            const QString column = row.value(QStringLiteral("ref_column")).toString();
            const bool held = row.value(QStringLiteral("held")).toLongLong() != 0;
            const QJsonObject record =
                held ? QJsonDocument::fromJson(row.value(QStringLiteral("record")).toString().toUtf8())
                           .object()
                     : QJsonObject();
            // Names from this file are checked like names from the server before they reach SQL; a
            // row that does not pass stays where it is, counted.
            if (_rank(table) < 0 || _referencedTable(column) != refTable ||
                !columnsOf(table).contains(column) ||
                (held && !record.value(QLatin1String("sync_id")).isString()))
                continue;
            db.execute(QStringLiteral("DELETE FROM sync_pending WHERE id = ?"),
                       {row.value(QStringLiteral("id"))});
            if (held) {
                _applyRemote(*this, table, record);
                continue;
            }
            if (wasDeleted)
                continue; // the row keeps no reference, as when it came
            const QString syncId = row.value(QStringLiteral("sync_id")).toString();
            db.execute(
                QStringLiteral("UPDATE %1 SET %2 = (SELECT id FROM %3 WHERE sync_id = ? AND shop_id = ?) "
                               "WHERE sync_id = ? AND shop_id = ? AND %2 IS NULL")
                    .arg(quoted(table), quoted(column), quoted(refTable)),
                {refSyncId, shopId, syncId, shopId});
            if (table == QLatin1String("pos_stock_moves")) {
                const QVariant product =
                    db.scalar(QStringLiteral(
                                  "SELECT product_id FROM pos_stock_moves WHERE sync_id = ? AND shop_id = ?"),
                              {syncId, shopId});
                if (product.isValid() && !product.isNull())
                    stockProducts.insert(product.toLongLong());
            }
        }
    }
}

void SyncService::_ApplyContext::retryKept()
{
    if (!anyPending)
        return;
    for (const QString& refTable : _syncTables()) {
        if (!isReferenced(refTable) || columnsOf(refTable).isEmpty())
            continue;
        const QList<QVariantMap> present = db.query(
            QStringLiteral(
                "SELECT DISTINCT p.ref_sync_id FROM sync_pending p JOIN %1 r ON r.sync_id = p.ref_sync_id "
                "AND r.shop_id = p.shop_id WHERE p.shop_id = ? AND p.ref_table = ?")
                .arg(quoted(refTable)),
            {shopId, refTable});
        for (const QVariantMap& row : present)
            arrivals.append({refTable, row.value(QStringLiteral("ref_sync_id")).toString()});
    }
    resolveArrivals();

    const QList<QVariantMap> failed =
        db.query(QStringLiteral(
                     "SELECT id, table_name, record FROM sync_pending WHERE shop_id = ? AND ref_column = '' "
                     "ORDER BY id"),
                 {shopId});
    retrying = true;
    for (const QVariantMap& row : failed) {
        const QString table = row.value(QStringLiteral("table_name")).toString();
        const QJsonObject record =
            QJsonDocument::fromJson(row.value(QStringLiteral("record")).toString().toUtf8()).object();
        if (_rank(table) < 0 || !record.value(QLatin1String("sync_id")).isString())
            continue; // kept as it is: never lost, still counted
        db.execute(QStringLiteral("DELETE FROM sync_pending WHERE id = ?"),
                   {row.value(QStringLiteral("id"))});
        _applyRemote(*this, table, record);
    }
    retrying = false;
    resolveArrivals();
}

// ---- Cursor ----

QCoro::Task<qint64> SyncService::_getCursor(QString shopId)
{
    auto read = [shopId](Connection& db) {
        return db.scalar(QStringLiteral("SELECT cursor FROM sync_shop_state WHERE shop_id = ?"), {shopId})
            .toLongLong();
    };
    co_return co_await DatabaseHelper::instance().run(read);
}

void SyncService::_setCursor(Connection& db, const QString& shopId, qint64 cursor)
{
    db.execute(QStringLiteral("INSERT OR IGNORE INTO sync_shop_state (shop_id, cursor) VALUES (?, 0)"),
               {shopId});
    db.execute(QStringLiteral("UPDATE sync_shop_state SET cursor = ?, last_pull_at = ? WHERE shop_id = ?"),
               {cursor, QDateTime::currentMSecsSinceEpoch(), shopId});
}

// ---- Pull ----

QCoro::Task<> SyncService::_pull(QString token, QString shopId)
{
    QPointer self(this);
    qint64 cursor = co_await _getCursor(shopId);
    if (!self)
        co_return;
    const QString pictureFolder = AppPaths::pictureFolder();
    int pages = 0;
    Kept kept;

    while (true) {
        JsonFields body{{QStringLiteral("action"), QStringLiteral("pull")},
                        {QStringLiteral("cursor"), cursor}};
        const QJsonObject answer = co_await _post(token, std::move(body));
        if (!self)
            co_return;

        // The whole answer is checked before anything is written.
        const QJsonValue changes = answer.value(QLatin1String("changes"));
        if (!changes.isArray())
            throw AppError(QStringLiteral("malformed pull answer: changes is not a list"));
        QList<Entry> entries;
        for (const QJsonValue& change : changes.toArray()) {
            const QJsonValue table = change.toObject().value(QLatin1String("table"));
            if (!table.isString())
                throw AppError(QStringLiteral("malformed pull answer: a change without a table"));
            const int rank = _rank(table.toString());
            if (rank < 0) {
                entries.append({table.toString(), {}, rank});
                continue;
            }
            const QJsonValue record = change.toObject().value(QLatin1String("record"));
            if (!record.isObject())
                throw AppError(QStringLiteral("malformed pull answer: a record that is not an object"));
            if (!record.toObject().value(QLatin1String("sync_id")).isString())
                throw AppError(QStringLiteral("malformed pull answer: a record without a sync_id"));
            entries.append({table.toString(), record.toObject(), rank});
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.rank < b.rank; });
        const QJsonValue cursorValue = answer.value(QLatin1String("cursor"));
        const double cursorNumber = cursorValue.toDouble(std::nan(""));
        if (!cursorValue.isDouble() || !std::isfinite(cursorNumber) ||
            std::trunc(cursorNumber) != cursorNumber)
            throw AppError(QStringLiteral("malformed pull answer: cursor is not an integer"));
        const qint64 next = qint64(cursorNumber);

        const bool firstPage = pages++ == 0;
        auto apply = [entries, shopId, pictureFolder, next, firstPage](Connection& db) {
            Transaction tx(db);
            const Kept kept = runWithoutSyncTracking(db, [&] {
                _ApplyContext context(db, shopId, pictureFolder);
                if (firstPage)
                    context.retryKept();
                for (const Entry& entry : entries) {
                    if (entry.rank >= 0)
                        _applyRemote(context, entry.table, entry.record);
                }
                context.resolveArrivals();
                for (qint64 productId : std::as_const(context.stockProducts))
                    _recomputeStock(context, productId);
                return context.anyPending ? keptOf(db, shopId) : Kept{};
            });
            _setCursor(db, shopId, next);
            tx.commit();
            return kept;
        };
        kept = co_await DatabaseHelper::instance().run(apply);
        if (!self)
            co_return;
        if (!entries.isEmpty())
            dataVersionNotifier.setValue(dataVersionNotifier.value() + 1);

        const QJsonValue hasMore = answer.value(QLatin1String("has_more"));
        if (!hasMore.isBool() || !hasMore.toBool())
            break;
        // A server that keeps answering "more" from the same place would hold the run forever.
        if (next <= cursor) {
            qDebug().noquote()
                << QStringLiteral("SYNC PULL STOPPED: the cursor did not advance past %1").arg(cursor);
            break;
        }
        cursor = next;
    }
    // Kept records are never dropped; every pass says how many are still waiting.
    if (kept.waiting + kept.failed + kept.references > 0)
        qDebug().noquote() << QStringLiteral(
                                  "SYNC PULL PENDING: %1 records wait for a row that has not arrived, "
                                  "%2 cannot be applied, %3 stored rows wait for a reference")
                                  .arg(kept.waiting)
                                  .arg(kept.failed)
                                  .arg(kept.references);
}

// ---- Applying one record ----

void SyncService::_applyRemote(_ApplyContext& context, const QString& table, const QJsonObject& record)
{
    if (table != QLatin1String("pos_stock_moves")) {
        _applyRemoteRow(context, table, record);
        return;
    }
    const QString syncId = record.value(QLatin1String("sync_id")).toString();
    auto productOf = [&] {
        return context.db.scalar(
            QStringLiteral("SELECT product_id FROM pos_stock_moves WHERE sync_id = ? AND shop_id = ?"),
            {syncId, context.shopId});
    };
    const QVariant before = productOf();
    _applyRemoteRow(context, table, record);
    const QVariant after = productOf();
    for (const QVariant& product : {before, after}) {
        if (product.isValid() && !product.isNull())
            context.stockProducts.insert(product.toLongLong());
    }
}

void SyncService::_applyRemoteRow(_ApplyContext& context, const QString& table, const QJsonObject& record)
{
    const QJsonValue syncIdValue = record.value(QLatin1String("sync_id"));
    if (!syncIdValue.isString())
        throw AppError(QStringLiteral("malformed pull answer: a record without a sync_id"));
    const QString syncId = syncIdValue.toString();
    const _ApplyContext::Table& info = context.tableOf(table);
    const QSet<QString>& columns = info.columns;
    if (columns.isEmpty())
        return; // a table this (older) file does not have
    // A record is never dropped: one that cannot be written is kept with the reason.
    auto holdFailed = [&](const QString& why) { context.hold(table, syncId, record, {}, {}, {}, why); };
    // A local row with unsent changes keeps them unless the server's copy is newer.
    auto keepsLocalChange = [&](const QVariantMap& local) {
        if (local.value(QStringLiteral("dirty")).toLongLong() != 1)
            return false;
        const QJsonValue remote = record.value(QLatin1String("updated_at"));
        if (remote.isNull() || remote.isUndefined())
            return true;
        return !(_toInt(remote) > local.value(QStringLiteral("updated_at")).toLongLong());
    };
    auto write = [&](const QString& sql, const QVariantList& params) {
        try {
            context.db.execute(sql, params);
            return true;
        } catch (const SqliteError& error) {
            // A record that breaks a rule of the table waits in sync_pending with the error, rather
            // than holding every later change of the shop back.
            if (!isConstraintFailure(error))
                throw;
            holdFailed(QString::fromUtf8(error.what()));
            return false;
        }
    };

    const auto local = context.db.queryOne(
        QStringLiteral("SELECT rowid AS local_rowid, shop_id, dirty, updated_at FROM %1 WHERE sync_id = ?")
            .arg(quoted(table)),
        {syncId});
    if (local && local->value(QStringLiteral("shop_id")).toString() != context.shopId) {
        holdFailed(QStringLiteral("the identity belongs to another shop"));
        return;
    }

    // A newer copy of the record, or its deletion, replaces what was kept of it; while a local change
    // wins, what is kept stays (an optional reference still gets filled in).
    if (_toInt(record.value(QLatin1String("is_deleted"))) == 1) {
        if (!local) {
            context.forget(table, syncId);
            context.departed(table, syncId); // what waits for it will not see it come
        } else if (!keepsLocalChange(*local)) {
            context.forget(table, syncId);
            write(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoted(table)),
                  {local->value(QStringLiteral("local_rowid"))});
        }
        return;
    }
    if (local && keepsLocalChange(*local))
        return;
    if (!local && context.deletedHere(table, syncId)) {
        // The next push sends the deletion; until then the row stays deleted, as if it had come
        // deleted already.
        context.forget(table, syncId);
        context.departed(table, syncId);
        return;
    }
    context.forget(table, syncId);

    struct Waiting
    {
        QString column;
        QString table;
        QString syncId;
    };
    QList<Waiting> waiting;
    QStringList names;
    QVariantList values;
    std::optional<QString> pictureUrl;
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key.endsWith(QLatin1String("_sync_id"))) {
            const QString column = key.left(key.size() - 8) + QStringLiteral("_id");
            const QString referenced = _referencedTable(column);
            if (referenced.isEmpty() || !columns.contains(column))
                continue;
            QVariant id;
            if (value.isString() && !context.columnsOf(referenced).isEmpty() &&
                !context.isGone(referenced, value.toString())) {
                id = context.db.scalar(QStringLiteral("SELECT id FROM %1 WHERE sync_id = ? AND shop_id = ?")
                                           .arg(quoted(referenced)),
                                       {value.toString(), context.shopId});
                if (!id.isValid()) {
                    // The row it names has not arrived yet. A required reference holds the whole
                    // record back until it does; an optional one is filled in then.
                    if (info.required.contains(column)) {
                        context.hold(table, syncId, record, column, referenced, value.toString(), {});
                        return;
                    }
                    waiting.append({column, referenced, value.toString()});
                }
            }
            // No row: a required column gets 0, the id no row has, as the stores write for a refund
            // line without product.
            if ((!id.isValid() || id.isNull()) && info.required.contains(column))
                id = qint64(0);
            names.append(column);
            values.append(id);
            continue;
        }
        if (!columns.contains(key) || isIgnoredKey(key) || _isLocalOnly(key))
            continue;
        if (key == QLatin1String("image_path") && value.isString() &&
            value.toString().trimmed().startsWith(QLatin1String("data:image"))) {
            pictureUrl = value.toString().trimmed();
            names.append(key);
            values.append(QVariant()); // filled in once it is known the row is written
            continue;
        }
        names.append(key);
        values.append(variantOf(value));
    }
    const QVariantMap fixed = {{QStringLiteral("sync_id"), syncId},
                               {QStringLiteral("shop_id"), context.shopId},
                               {QStringLiteral("is_deleted"), 0},
                               {QStringLiteral("dirty"), 0}};
    for (auto it = fixed.constBegin(); it != fixed.constEnd(); ++it) {
        if (columns.contains(it.key())) {
            names.append(it.key());
            values.append(it.value());
        }
    }
    auto storePicture = [&] {
        if (!pictureUrl)
            return;
        values[names.indexOf(QStringLiteral("image_path"))] =
            _saveBase64ImageLocally(*pictureUrl, syncId, context.pictureFolder);
    };
    auto stored = [&] {
        for (const Waiting& w : std::as_const(waiting))
            context.awaitReference(table, syncId, w.column, w.table, w.syncId);
    };
    auto updateRow = [&](const QVariant& rowid) {
        storePicture();
        QStringList assignments;
        for (const QString& name : std::as_const(names))
            assignments.append(quoted(name) + QStringLiteral(" = ?"));
        if (write(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                      .arg(quoted(table), assignments.join(QStringLiteral(", "))),
                  values + QVariantList{rowid}))
            stored();
    };

    if (local) {
        updateRow(local->value(QStringLiteral("local_rowid")));
        return;
    }

    const QStringList keyColumns = naturalKeys().value(table);
    if (!keyColumns.isEmpty()) {
        QStringList conditions;
        QVariantList keyValues;
        for (const QString& column : keyColumns) {
            const qsizetype index = names.indexOf(column);
            if (index < 0 || values.at(index).isNull())
                break;
            conditions.append(quoted(column) + QStringLiteral(" = ?"));
            keyValues.append(values.at(index));
        }
        if (conditions.size() == keyColumns.size()) {
            const auto same = context.db.queryOne(
                QStringLiteral("SELECT rowid AS local_rowid, dirty, updated_at FROM %1 WHERE %2")
                    .arg(quoted(table), conditions.join(QStringLiteral(" AND "))),
                keyValues);
            if (same) {
                if (keepsLocalChange(*same)) {
                    // The newer local values stay and go out under the server's identity, so
                    // both sides end up with one row for the key.
                    write(QStringLiteral("UPDATE %1 SET sync_id = ? WHERE rowid = ?").arg(quoted(table)),
                          {syncId, same->value(QStringLiteral("local_rowid"))});
                } else {
                    updateRow(same->value(QStringLiteral("local_rowid")));
                }
                return;
            }
        }
    }

    storePicture();
    QStringList quotedNames;
    for (const QString& name : std::as_const(names))
        quotedNames.append(quoted(name));
    if (write(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quoted(table), quotedNames.join(QStringLiteral(", ")),
                       QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
              values)) {
        stored();
        context.arrived(table, syncId);
    }
}

void SyncService::_recomputeStock(_ApplyContext& context, qint64 productId)
{
    context.db.execute(
        QStringLiteral("UPDATE pos_products SET stock = (SELECT COALESCE(SUM(delta), 0) FROM "
                       "pos_stock_moves WHERE product_id = ? AND is_deleted = 0) WHERE id = ?"),
        {productId, productId});
}

// ---- Pictures ----

namespace {
// Product pictures are compressed before they are sent; one far above this is not a product
// picture and is not kept.
constexpr qint64 maxPictureBytes = 10 * 1024 * 1024;
} // namespace

QString SyncService::_saveBase64ImageLocally(const QString& dataUrl, const QString& syncId,
                                             const QString& pictureFolder)
{
    try {
        // Only [A-Za-z0-9_-] reach the file name, so it always names a file directly in the folder.
        QString name;
        name.reserve(syncId.size());
        for (const QChar c : syncId) {
            const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                                 (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                                 (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
            name.append(allowed ? c : QLatin1Char('_'));
        }
        const qsizetype comma = dataUrl.lastIndexOf(QLatin1Char(','));
        const QString payload = comma < 0 ? dataUrl : dataUrl.mid(comma + 1);
        // Measured before decoding: base64 carries 3 bytes in every 4 characters.
        const qint64 size = payload.size() / 4 * 3;
        if (size > maxPictureBytes) {
            qWarning().noquote() << QStringLiteral(
                                        "PICTURE TOO LARGE: %1 is about %2 bytes, above the %3 MB cap; "
                                        "not stored, the product shows no picture")
                                        .arg(syncId)
                                        .arg(size)
                                        .arg(maxPictureBytes / (1024 * 1024));
            return QString();
        }
        const auto decoded =
            QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw AppError(QStringLiteral("the picture is not base64 text"));
        const QByteArray bytes = *decoded;

        // Stored only once it decodes as a PNG or JPEG picture; the extension follows the content.
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        const QByteArray format = reader.format();
        if (format != "png" && format != "jpeg")
            throw AppError(QStringLiteral("the picture is neither PNG nor JPEG"));
        if (reader.read().isNull())
            throw AppError(QStringLiteral("the picture does not decode: ") + reader.errorString());

        QDir().mkpath(pictureFolder);
        const QString path =
            QDir(pictureFolder)
                .filePath(QStringLiteral("prod_") + name +
                          (format == "png" ? QStringLiteral(".png") : QStringLiteral(".jpg")));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw AppError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return path;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("SAVE BASE64 ERROR: ") + QString::fromUtf8(e.what());
        return dataUrl;
    }
}
