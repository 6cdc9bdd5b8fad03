// The sync run and its push: the guarded run in its fixed order, the connectivity probe, the device
// identifier, the batched push of changed rows and tombstones, and the full restore.
#include "services/sync_service.h"

#include "services/api_config.h"
#include "services/app_paths.h"
#include "services/database_helper.h"
#include "services/image_compressor.h"
#include "services/sync_schema.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QJsonArray>
#include <QPointer>
#include <QPromise>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr int productBatchSize = 20;
constexpr int defaultBatchSize = 200;
constexpr int tombstoneBatchSize = 200;

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void logLine(const QString& tag, const QString& text)
{
    qDebug().noquote() << tag + text;
}

QJsonValue jsonOf(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QJsonValue(QJsonValue::Null);
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
        return QJsonValue(value.toDouble());
    default:
        return QJsonValue(value.toString());
    }
}

// True when `path` names a file inside the pictures folder (links resolved), the only place the
// push reads pictures from: an image_path received from elsewhere must not make us upload an
// arbitrary file of this computer.
bool isInsidePictureFolder(const QString& path, const QString& pictureFolder)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString folder = QFileInfo(pictureFolder).canonicalFilePath();
    if (file.isEmpty() || folder.isEmpty())
        return false;
    return file.startsWith(folder + QLatin1Char('/')) && QFileInfo(file).isFile();
}

JsonFields pushBody(const QString& deviceId, const QJsonObject& schema, const QJsonArray& changes)
{
    return JsonFields{{QStringLiteral("action"), QStringLiteral("push")},
                      {QStringLiteral("device_id"), deviceId},
                      {QStringLiteral("schema"), schema},
                      {QStringLiteral("changes"), changes}};
}

// One batch as read in its job: the records in selected order, the identity and time stamp of each
// row (to clear exactly what was sent), and the local picture files still to be encoded.
struct PushBatch
{
    QList<QJsonObject> records;
    QList<QPair<QString, qint64>> sent;
    QList<QPair<int, QString>> pictures;
    int selected = 0;
};

// Rows and tombstones the server has accepted, to be marked in the next job.
struct SentRows
{
    QString table;
    QList<QPair<QString, qint64>> rows;
    QVariantList tombstones;

    bool isEmpty() const { return rows.isEmpty() && tombstones.isEmpty(); }
};

// Marks what was sent, in one transaction: a row changed since it was read has a newer updated_at
// and stays dirty; a sent tombstone is removed.
void markSent(Connection& db, const SentRows& sent)
{
    if (sent.isEmpty())
        return;
    // The marking commits without waiting for the disk: lost to a power cut, it only makes the next
    // push send those rows again, which the server takes as the same rows.
    struct RelaxedCommits
    {
        Connection& db;
        const qint64 level;
        explicit RelaxedCommits(Connection& connection)
            : db(connection), level(db.scalar(QStringLiteral("PRAGMA synchronous")).toLongLong())
        {
            db.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        }
        ~RelaxedCommits()
        {
            try {
                db.exec(QStringLiteral("PRAGMA synchronous = %1").arg(level));
            } catch (...) {
            }
        }
    } relaxed(db);
    Transaction tx(db);
    if (!sent.rows.isEmpty()) {
        runWithoutSyncTracking(db, [&] {
            const QString sql =
                QStringLiteral("UPDATE \"%1\" SET dirty = 0 WHERE sync_id = ? AND updated_at = ?")
                    .arg(sent.table);
            for (const auto& [syncId, updatedAt] : sent.rows)
                db.execute(sql, {syncId, updatedAt});
        });
    }
    for (const QVariant& id : sent.tombstones)
        db.execute(QStringLiteral("DELETE FROM sync_tombstones WHERE id = ?"), {id});
    tx.commit();
}

} // namespace

// ---- Tables and columns ----

const QStringList& SyncService::_syncTables()
{
    static const QStringList tables = {
        QStringLiteral("pos_categories"),   QStringLiteral("pos_customers"),
        QStringLiteral("pos_products"),     QStringLiteral("pos_stock_moves"),
        QStringLiteral("pos_sales"),        QStringLiteral("pos_sale_items"),
        QStringLiteral("pos_due_payments"), QStringLiteral("pos_promotions"),
        QStringLiteral("pos_refunds"),      QStringLiteral("pos_purchases"),
        QStringLiteral("pos_expenses"),     QStringLiteral("pos_shop_profiles"),
        QStringLiteral("pos_settings"),     QStringLiteral("pos_role_permissions"),
        QStringLiteral("pos_day_closures"),
    };
    return tables;
}

int SyncService::_rank(const QString& table)
{
    return int(_syncTables().indexOf(table));
}

bool SyncService::_isLocalOnly(const QString& column)
{
    static const QSet<QString> columns = {QStringLiteral("id"),         QStringLiteral("dirty"),
                                          QStringLiteral("shop_id"),    QStringLiteral("printer_name"),
                                          QStringLiteral("paper_size"), QStringLiteral("auto_print"),
                                          QStringLiteral("stock")};
    return columns.contains(column);
}

QString SyncService::_referencedTable(const QString& column)
{
    static const QHash<QString, QString> references = {
        {QStringLiteral("category_id"), QStringLiteral("pos_categories")},
        {QStringLiteral("customer_id"), QStringLiteral("pos_customers")},
        {QStringLiteral("product_id"), QStringLiteral("pos_products")},
        {QStringLiteral("sale_id"), QStringLiteral("pos_sales")},
        {QStringLiteral("sale_item_id"), QStringLiteral("pos_sale_items")},
    };
    return references.value(column);
}

QString SyncService::_recordKeyFor(const QString& referenceColumn)
{
    return referenceColumn.left(referenceColumn.size() - 3) + QStringLiteral("_sync_id");
}

// ---- The run ----

QCoro::Task<> SyncService::syncNow()
{
    if (_busy)
        co_return;
    QPointer self(this);
    _busy = true;
    isSyncingNotifier.setValue(true);
    try {
        co_await _syncPass();
    } catch (...) {
        // _syncPass logs its own failures; nothing of a run reaches its caller.
    }
    if (!self)
        co_return;
    _busy = false;
    isSyncingNotifier.setValue(false);
    emit _runFinished();
}

QCoro::Task<> SyncService::_syncPass()
{
    QPointer self(this);
    bool expired = false;
    try {
        const bool online = co_await checkInternetConnection();
        if (!self)
            co_return;
        if (!online) {
            qDebug().noquote() << QStringLiteral("NO INTERNET CONNECTION - sync skipped");
            co_return;
        }
        const QString shopId = _syncShopId();
        if (shopId.isEmpty())
            co_return;
        if (_pendingVerification) {
            const bool confirmed = co_await _verifyPendingSession(shopId);
            if (!self || !confirmed)
                co_return;
        }
        const auto token = co_await _readToken(shopId);
        if (!self || !token || token->isEmpty())
            co_return;
        co_await DatabaseHelper::instance().database();
        if (!self)
            co_return;
        const QString deviceId = co_await _deviceId();
        if (!self)
            co_return;

        bool pushed = true;
        try {
            co_await _push(*token, deviceId, shopId);
        } catch (const ServerClient::SessionExpired&) {
            throw;
        } catch (...) {
            logLine(QStringLiteral("SYNC PUSH ERROR: "), errorText(std::current_exception()));
            pushed = false;
        }
        if (!self)
            co_return;
        // Pulling after a failed push would apply the server's older copies over rows that are
        // still waiting to go out; the next run does both.
        if (!pushed)
            co_return;
        try {
            co_await _pull(*token, shopId);
        } catch (const ServerClient::SessionExpired&) {
            throw;
        } catch (...) {
            logLine(QStringLiteral("SYNC PULL ERROR: "), errorText(std::current_exception()));
        }
    } catch (const ServerClient::SessionExpired&) {
        expired = true;
    } catch (...) {
        logLine(QStringLiteral("SYNC ERROR: "), errorText(std::current_exception()));
    }
    if (!expired || !self)
        co_return;
    // Later runs stop at the missing token until the next online sign-in brings a new one.
    std::exception_ptr failure;
    try {
        const QString shopId = _syncShopId();
        if (!shopId.isEmpty())
            co_await _removeToken(shopId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logLine(QStringLiteral("SYNC ERROR: "), errorText(failure));
}

QCoro::Task<bool> SyncService::checkInternetConnection()
{
    QPointer self(this);
    const QString host = QUrl(apiBaseUrl()).host();
    bool online = false;
    if (!host.isEmpty()) {
        // Whichever comes first, the answer or the time-out, settles the promise.
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        auto settle = [promise](bool value) {
            if (promise->future().isFinished())
                return;
            promise->addResult(value);
            promise->finish();
        };
        const int lookupId = QHostInfo::lookupHost(host, this, [settle](const QHostInfo& info) {
            bool found = false;
            if (info.error() == QHostInfo::NoError) {
                for (const QHostAddress& address : info.addresses())
                    found = found || !address.isNull();
            }
            settle(found);
        });
        auto deadline = std::make_unique<QTimer>();
        deadline->setSingleShot(true);
        connect(deadline.get(), &QTimer::timeout, this, [settle, lookupId] {
            QHostInfo::abortHostLookup(lookupId);
            settle(false);
        });
        deadline->start(_scaled(5s));
        online = co_await promise->future();
        if (!self)
            co_return false;
    }
    isOnlineNotifier.setValue(online);
    co_return online;
}

// ---- Device identifier ----

QCoro::Task<QString> SyncService::_deviceId()
{
    QByteArray random(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(random.begin(), random.end());
    const QString candidate = QString::fromLatin1(random.toHex());
    auto make = [candidate](Connection& db) {
        // Kept when the sale store (or an earlier run) made one first.
        db.execute(QStringLiteral("UPDATE sync_meta SET device_id = ? WHERE id = 1 AND device_id IS NULL"),
                   {candidate});
        return db.scalar(QStringLiteral("SELECT device_id FROM sync_meta WHERE id = 1")).toString();
    };
    co_return co_await DatabaseHelper::instance().run(make);
}

// ---- Push ----

QJsonObject SyncService::_schemaFor(Connection& db, const QString& table)
{
    QJsonObject columns;
    for (const QVariantMap& column : db.query(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table))) {
        const QString name = column.value(QStringLiteral("name")).toString();
        if (_isLocalOnly(name))
            continue;
        if (!_referencedTable(name).isEmpty()) {
            columns.insert(_recordKeyFor(name), QStringLiteral("TEXT"));
            continue;
        }
        const QString type = column.value(QStringLiteral("type")).toString().toUpper();
        columns.insert(name, type.contains(QLatin1String("INT"))    ? QStringLiteral("INTEGER")
                             : type.contains(QLatin1String("REAL")) ? QStringLiteral("REAL")
                                                                    : QStringLiteral("TEXT"));
    }
    return columns;
}

QJsonObject SyncService::_toPayload(Connection& db, const QVariantMap& row,
                                    std::optional<QString>* localPicture,
                                    QHash<QString, QJsonValue>* references)
{
    static const QHash<QString, QString> lookups = [] {
        QHash<QString, QString> sql;
        for (const QString& table : _syncTables())
            sql.insert(table, QStringLiteral("SELECT sync_id FROM \"%1\" WHERE id = ?").arg(table));
        return sql;
    }();
    QJsonObject record;
    for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
        const QString& column = it.key();
        const QVariant& value = it.value();
        if (_isLocalOnly(column))
            continue;
        if (column == QLatin1String("image_path") && !value.isNull()) {
            const QString path = value.toString().trimmed();
            if (path.isEmpty())
                continue;
            if (path.startsWith(QLatin1String("data:image")) || path.startsWith(QLatin1String("http://")) ||
                path.startsWith(QLatin1String("https://"))) {
                record.insert(column, path);
            } else if (localPicture) {
                // Read and encoded after the job, off the database thread.
                *localPicture = path;
            }
            continue;
        }
        const QString referenced = _referencedTable(column);
        if (!referenced.isEmpty()) {
            QJsonValue syncId(QJsonValue::Null);
            if (!value.isNull()) {
                // Lines of one sale name the same sale and often the same products.
                const QString key = referenced + QLatin1Char(':') + value.toString();
                if (references && references->contains(key)) {
                    syncId = references->value(key);
                } else {
                    const QVariant found = db.scalar(lookups.value(referenced), {value});
                    if (found.isValid() && !found.isNull())
                        syncId = found.toString();
                    if (references)
                        references->insert(key, syncId);
                }
            }
            record.insert(_recordKeyFor(column), syncId);
            continue;
        }
        record.insert(column, jsonOf(value));
    }
    return record;
}

QCoro::Task<std::optional<QString>> SyncService::_encodeImageForSync(QString file)
{
    if (!isInsidePictureFolder(file, AppPaths::pictureFolder()))
        co_return std::nullopt;
    QFile picture(file);
    if (!picture.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    QByteArray bytes = picture.readAll();
    picture.close();
    if (!co_await ImageCompressor::isCompliant(bytes)) {
        auto compressed = co_await ImageCompressor::compress(bytes);
        if (!compressed)
            co_return std::nullopt;
        bytes = std::move(*compressed);
    }
    const bool png =
        bytes.size() > 3 && uchar(bytes[0]) == 0x89 && uchar(bytes[1]) == 0x50 && uchar(bytes[2]) == 0x4E;
    co_return QStringLiteral("data:") + (png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg")) +
        QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

QCoro::Task<> SyncService::_push(QString token, QString deviceId, QString shopId)
{
    QPointer self(this);
    auto& store = DatabaseHelper::instance();

    auto readSchema = [](Connection& db) {
        QJsonObject tables;
        for (const QString& table : _syncTables())
            tables.insert(table, _schemaFor(db, table));
        return tables;
    };
    const QJsonObject schema = co_await store.run(readSchema);
    if (!self)
        co_return;

    // What the server has accepted and is still to be marked: it is marked at the start of the
    // job that reads the next batch, so a batch costs one job, and by a last job at the end.
    auto pending = std::make_shared<SentRows>();

    for (const QString& table : _syncTables()) {
        // A table of an older file that never had it (an old file may lack the customers) has
        // nothing to send.
        if (schema.value(table).toObject().isEmpty())
            continue;
        const int batchSize = table == QLatin1String("pos_products") ? productBatchSize : defaultBatchSize;
        while (true) {
            auto select = [table, shopId, batchSize, pending](Connection& db) {
                markSent(db, *pending);
                PushBatch read;
                QHash<QString, QJsonValue> references;
                const auto rows =
                    db.query(QStringLiteral("SELECT * FROM \"%1\" WHERE dirty = 1 AND shop_id = ? "
                                            "ORDER BY updated_at ASC LIMIT ?")
                                 .arg(table),
                             {shopId, batchSize});
                read.selected = int(rows.size());
                for (const QVariantMap& row : rows) {
                    std::optional<QString> picture;
                    read.records.append(_toPayload(db, row, &picture, &references));
                    read.sent.append({row.value(QStringLiteral("sync_id")).toString(),
                                      row.value(QStringLiteral("updated_at")).toLongLong()});
                    if (picture)
                        read.pictures.append({int(read.records.size() - 1), *picture});
                }
                return read;
            };
            PushBatch batch = co_await store.run(select);
            if (!self)
                co_return;
            pending = std::make_shared<SentRows>();
            if (batch.selected == 0)
                break;

            for (const auto& [index, path] : std::as_const(batch.pictures)) {
                const auto dataUrl = co_await _encodeImageForSync(path);
                if (!self)
                    co_return;
                if (dataUrl)
                    batch.records[index].insert(QStringLiteral("image_path"), *dataUrl);
            }
            QJsonArray changes;
            for (const QJsonObject& record : std::as_const(batch.records))
                changes.append(
                    QJsonObject{{QStringLiteral("table"), table}, {QStringLiteral("record"), record}});
            JsonFields body = pushBody(deviceId, schema, changes);
            co_await _post(token, std::move(body));
            if (!self)
                co_return;

            pending->table = table;
            pending->rows = std::move(batch.sent);
            if (batch.selected < batchSize)
                break;
        }
    }

    while (true) {
        struct Tombstones
        {
            QJsonArray changes;
            QVariantList ids;
        };
        auto selectTombstones = [shopId, pending](Connection& db) {
            markSent(db, *pending);
            Tombstones read;
            const auto rows =
                db.query(QStringLiteral("SELECT id, table_name, sync_id, deleted_at FROM sync_tombstones "
                                        "WHERE shop_id = ? ORDER BY id LIMIT ?"),
                         {shopId, tombstoneBatchSize});
            for (const QVariantMap& row : rows) {
                read.ids.append(row.value(QStringLiteral("id")));
                read.changes.append(QJsonObject{
                    {QStringLiteral("table"), row.value(QStringLiteral("table_name")).toString()},
                    {QStringLiteral("record"),
                     QJsonObject{{QStringLiteral("sync_id"), row.value(QStringLiteral("sync_id")).toString()},
                                 {QStringLiteral("is_deleted"), 1},
                                 {QStringLiteral("updated_at"),
                                  row.value(QStringLiteral("deleted_at")).toLongLong()}}}});
            }
            return read;
        };
        Tombstones tombstones = co_await store.run(selectTombstones);
        if (!self)
            co_return;
        pending = std::make_shared<SentRows>();
        if (tombstones.ids.isEmpty())
            break;
        JsonFields body = pushBody(deviceId, schema, tombstones.changes);
        co_await _post(token, std::move(body));
        if (!self)
            co_return;
        pending->tombstones = std::move(tombstones.ids);
        if (pending->tombstones.size() < tombstoneBatchSize)
            break;
    }

    if (!pending->isEmpty()) {
        auto markLast = [pending](Connection& db) { markSent(db, *pending); };
        co_await store.run(markLast);
    }
}

// ---- Full restore ----

QCoro::Task<bool> SyncService::forceFullSync()
{
    QPointer self(this);
    QString shopId;
    std::optional<QString> token;
    try {
        shopId = _syncShopId();
        if (shopId.isEmpty())
            co_return false;
        token = co_await _readToken(shopId);
        if (!self || !token || token->isEmpty())
            co_return false;
    } catch (...) {
        logLine(QStringLiteral("FORCE FULL SYNC ERROR: "), errorText(std::current_exception()));
        co_return false;
    }

    // A run in progress finishes first: the restore takes the same busy flag, so the two never
    // interleave their pushes and pulls.
    while (_busy) {
        co_await qCoro(this, &SyncService::_runFinished);
        if (!self)
            co_return false;
    }
    _busy = true;
    isSyncingNotifier.setValue(true);

    bool done = false;
    try {
        co_await DatabaseHelper::instance().database();
        if (!self)
            co_return false;
        const QString deviceId = co_await _deviceId();
        if (!self)
            co_return false;
        bool pushed = true;
        try {
            co_await _push(*token, deviceId, shopId);
        } catch (...) {
            logLine(QStringLiteral("PUSH BEFORE RESTORE ERROR: "), errorText(std::current_exception()));
            pushed = false;
        }
        if (!self)
            co_return false;
        // Restoring over changes that did not go out would overwrite them with the server's copies.
        if (pushed) {
            auto rewind = [shopId](Connection& db) { _setCursor(db, shopId, 0); };
            co_await DatabaseHelper::instance().run(rewind);
            if (!self)
                co_return false;
            co_await _pull(*token, shopId);
            if (!self)
                co_return false;
            dataVersionNotifier.setValue(dataVersionNotifier.value() + 1);
            done = true;
        }
    } catch (...) {
        logLine(QStringLiteral("FORCE FULL SYNC ERROR: "), errorText(std::current_exception()));
    }
    if (!self)
        co_return false;
    _busy = false;
    isSyncingNotifier.setValue(false);
    emit _runFinished();
    co_return done;
}
