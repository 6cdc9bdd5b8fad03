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

// Keys of a record that never become column values here, even when they name a column.
bool isIgnoredKey(const QString& key)
{
    return key == QLatin1String("shop_id") || key == QLatin1String("server_seq") ||
           key == QLatin1String("is_deleted") || key == QLatin1String("sync_id") || SyncService::_isLocalOnly(key);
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
    }

    // The exact column names of a local table; empty when the table does not exist here.
    const QSet<QString>& columnsOf(const QString& table)
    {
        auto found = columns.find(table);
        if (found == columns.end()) {
            QSet<QString> names;
            for (const QVariantMap& column : db.query(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table))))
                names.insert(column.value(QStringLiteral("name")).toString());
            found = columns.insert(table, names);
        }
        return *found;
    }

    Connection& db;
    QString shopId;
    QString pictureFolder;
    QHash<QString, QSet<QString>> columns;
    // Products whose stock is recomputed from their moves before the page commits.
    QSet<qint64> stockProducts;
};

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
    db.execute(QStringLiteral("INSERT OR IGNORE INTO sync_shop_state (shop_id, cursor) VALUES (?, 0)"), {shopId});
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

    while (true) {
        JsonFields body{{QStringLiteral("action"), QStringLiteral("pull")}, {QStringLiteral("cursor"), cursor}};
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
        if (!cursorValue.isDouble() || !std::isfinite(cursorNumber) || std::trunc(cursorNumber) != cursorNumber)
            throw AppError(QStringLiteral("malformed pull answer: cursor is not an integer"));
        const qint64 next = qint64(cursorNumber);

        auto apply = [entries, shopId, pictureFolder, next](Connection& db) {
            Transaction tx(db);
            runWithoutSyncTracking(db, [&] {
                _ApplyContext context(db, shopId, pictureFolder);
                for (const Entry& entry : entries) {
                    if (entry.rank >= 0)
                        _applyRemote(context, entry.table, entry.record);
                }
                for (qint64 productId : std::as_const(context.stockProducts))
                    _recomputeStock(context, productId);
            });
            _setCursor(db, shopId, next);
            tx.commit();
        };
        co_await DatabaseHelper::instance().run(apply);
        if (!self)
            co_return;
        if (!entries.isEmpty())
            dataVersionNotifier.setValue(dataVersionNotifier.value() + 1);

        const QJsonValue hasMore = answer.value(QLatin1String("has_more"));
        if (!hasMore.isBool() || !hasMore.toBool())
            break;
        // A server that keeps answering "more" from the same place would hold the run forever.
        if (next <= cursor) {
            qDebug().noquote() << QStringLiteral("SYNC PULL STOPPED: the cursor did not advance past %1").arg(cursor);
            break;
        }
        cursor = next;
    }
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
    const QSet<QString>& columns = context.columnsOf(table);
    if (columns.isEmpty())
        return; // a table this (older) file does not have

    auto skip = [&](const QString& why) {
        qDebug().noquote() << QStringLiteral("SYNC PULL SKIPPED: %1 %2: %3").arg(table, syncId, why);
    };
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
            // A record that breaks a rule of the table (a required reference to a row that is not
            // here) is left out, rather than holding every later change of the shop back.
            if (!isConstraintFailure(error))
                throw;
            skip(QString::fromUtf8(error.what()));
            return false;
        }
    };

    const auto local = context.db.queryOne(
        QStringLiteral("SELECT rowid AS local_rowid, shop_id, dirty, updated_at FROM %1 WHERE sync_id = ?")
            .arg(quoted(table)),
        {syncId});
    if (local && local->value(QStringLiteral("shop_id")).toString() != context.shopId) {
        skip(QStringLiteral("the identity belongs to another shop"));
        return;
    }

    if (_toInt(record.value(QLatin1String("is_deleted"))) == 1) {
        if (local && !keepsLocalChange(*local))
            write(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoted(table)),
                  {local->value(QStringLiteral("local_rowid"))});
        return;
    }
    if (local && keepsLocalChange(*local))
        return;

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
            if (value.isString() && !context.columnsOf(referenced).isEmpty())
                id = context.db.scalar(
                    QStringLiteral("SELECT id FROM %1 WHERE sync_id = ? AND shop_id = ?").arg(quoted(referenced)),
                    {value.toString(), context.shopId});
            names.append(column);
            values.append(id);
            continue;
        }
        if (!columns.contains(key) || isIgnoredKey(key))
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
    auto updateRow = [&](const QVariant& rowid) {
        storePicture();
        QStringList assignments;
        for (const QString& name : std::as_const(names))
            assignments.append(quoted(name) + QStringLiteral(" = ?"));
        write(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(quoted(table), assignments.join(QStringLiteral(", "))),
              values + QVariantList{rowid});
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
    write(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
              .arg(quoted(table), quotedNames.join(QStringLiteral(", ")),
                   QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
          values);
}

void SyncService::_recomputeStock(_ApplyContext& context, qint64 productId)
{
    context.db.execute(QStringLiteral("UPDATE pos_products SET stock = (SELECT COALESCE(SUM(delta), 0) FROM "
                                         "pos_stock_moves WHERE product_id = ? AND is_deleted = 0) WHERE id = ?"),
                          {productId, productId});
}

// ---- Pictures ----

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
        const QString path = QDir(pictureFolder).filePath(QStringLiteral("prod_") + name +
                                                          (format == "png" ? QStringLiteral(".png")
                                                                           : QStringLiteral(".jpg")));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw AppError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return path;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("SAVE BASE64 ERROR: ") + QString::fromUtf8(e.what());
        return dataUrl;
    }
}
