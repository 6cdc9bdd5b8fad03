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
#include <QJsonDocument>
#include <QLocale>
#include <QMap>
#include <QPointer>
#include <QPromise>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Product batches are smaller than the others because a product record can carry its picture
// inline as base64 text, which makes it far larger than a plain row.
constexpr int productBatchSize = 20;
constexpr int defaultBatchSize = 200;
constexpr int tombstoneBatchSize = 200;

// Rethrowing is the way to get from an exception_ptr back to a typed exception; what does not
// derive from std::exception has no message to read and gets a fixed text.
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

// One value as JSON text, as Qt writes it: Qt only writes whole documents, so wrap and unwrap.
QByteArray jsonText(const QJsonValue& value)
{
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

// Appends stored text as a JSON string, byte for byte what Qt writes for QString::fromUtf8 of it:
// quotes, backslashes and control characters escaped, everything else as UTF-8. Text that is not
// valid UTF-8, or starts with a byte order mark (which fromUtf8 drops), takes Qt's own way.
void appendJsonText(QByteArray& out, QByteArrayView text)
{
    if (text.startsWith("\xEF\xBB\xBF") || !text.isValidUtf8()) {
        out += jsonText(QString::fromUtf8(text));
        return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    const char* run = text.data();
    const char* const end = text.data() + text.size();
    for (const char* p = run; p != end; ++p) {
        const auto c = uchar(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(escape, sizeof escape);
        }
        }
    }
    out.append(run, end - run);
    out += '"';
}

void appendInteger(QByteArray& out, qint64 value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end - digits);
}

// Appends a real as Qt writes a QJsonValue of it: whole numbers up to 2^53 as integers, others
// shortest round-trip, infinities as null.
void appendJsonReal(QByteArray& out, double value)
{
    constexpr double exactLimit = 9007199254740992.0; // 2^53
    if (!std::isfinite(value))
        out += "null";
    else if (std::trunc(value) == value && std::abs(value) <= exactLimit)
        appendInteger(out, qint64(value));
    else
        out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// Appends one column of the current row as the JSON value the server takes for it.
void appendJsonColumn(QByteArray& out, const Statement& row, int column)
{
    switch (row.type(column)) {
    case SQLITE_NULL:
        out += "null";
        break;
    case SQLITE_INTEGER:
        appendInteger(out, row.int64(column));
        break;
    case SQLITE_FLOAT:
        appendJsonReal(out, row.real(column));
        break;
    default:
        appendJsonText(out, row.utf8(column)); // text, and a blob read as text
    }
}

// True when `path` names a file inside the pictures folder (links resolved), the only place the
// push reads pictures from: an image_path received from elsewhere must not make us upload an
// arbitrary file of this computer.
bool isInsidePictureFolder(const QString& path, const QString& pictureFolder)
{
    // canonicalFilePath resolves links and ".." and returns an empty string for a path that does
    // not exist, so a missing file or folder is refused by the check below.
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString folder = QFileInfo(pictureFolder).canonicalFilePath();
    if (file.isEmpty() || folder.isEmpty())
        return false;
    // The added slash keeps a sibling folder out: with the folder /data/pics, the file
    // /data/pics2/a.jpg would pass a bare prefix test.
    return file.startsWith(folder + QLatin1Char('/')) && QFileInfo(file).isFile();
}

// The push request up to its "changes" value: the same keys in the same order for every batch.
QByteArray pushHead(const QString& deviceId, const QJsonObject& schema)
{
    QByteArray head = JsonFields{
        {QStringLiteral("action"), QStringLiteral("push")},
        {QStringLiteral("device_id"), deviceId},
        {QStringLiteral("schema"),
         schema}}.toJson();
    head.chop(1);
    head += ",\"changes\":";
    return head;
}

} // namespace

// One batch as read in its job: the text of its "changes" array, what to mark once the server has
// taken it (see _SentRows), the rowids that stay out of the next read while it is on the way, and
// the local picture files still to be encoded with the place of each in the text.
struct SyncService::_PushBatch
{
    struct Picture
    {
        qsizetype at = 0;      // where the image_path entry goes in the text
        bool preceded = false; // another entry of the record comes before that place
        bool followed = false; // and another after it
        QString path;
    };
    QByteArray changes;
    QByteArray sent;
    QByteArray ids;
    QList<Picture> pictures;
    // Compared with the batch size after the post: a smaller number means the table had no further
    // dirty rows when it was read.
    int selected = 0;
};

// Batches the server has accepted, to be marked in the next job: for each its table and its rows as
// read, a JSON array of [rowid, sync_id, updated_at]; for tombstones an empty table name and a JSON
// array of their ids.
struct SyncService::_SentRows
{
    QList<QPair<QString, QByteArray>> batches;

    bool isEmpty() const { return batches.isEmpty(); }
};

struct SyncService::_RecordField
{
    int column = 0;
    QByteArray key; // the quoted key with its colon
    QString referenced;
    int lookup = 0; // the statement's column with the sync id a reference names, if any
    bool picture = false;
};

// Marks what was sent, in one transaction with one statement per table: a row changed since it was
// read has a newer updated_at and stays dirty; a sent tombstone is removed.
void SyncService::_markSent(Connection& db, const _SentRows& sent)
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
    for (const auto& [table, rows] : sent.batches) {
        const QString list = QString::fromUtf8(rows);
        if (table.isEmpty()) {
            db.execute(
                QStringLiteral("DELETE FROM sync_tombstones WHERE id IN (SELECT value FROM json_each(?))"),
                {list});
            continue;
        }
        runWithoutSyncTracking(db, [&] {
            db.execute(
                QStringLiteral("UPDATE \"%1\" SET dirty = 0 FROM json_each(?) AS sent "
                               "WHERE \"%1\".rowid = sent.value ->> 0 AND \"%1\".sync_id = sent.value ->> 1 "
                               "AND \"%1\".updated_at = sent.value ->> 2")
                    .arg(table),
                {list});
        });
    }
    tx.commit();
}

// ---- Tables and columns ----

const QStringList& SyncService::_syncTables()
{
    // The order matters: _push walks the list from front to back, and _rank is a position in it. A
    // table that others refer to must come before them, as pos_sales (4) does before
    // pos_sale_items (5), so that a sale goes out ahead of its lines.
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
    // Gives 2 for pos_products and -1 for a name that is not in the list.
    return int(_syncTables().indexOf(table));
}

bool SyncService::_isLocalOnly(const QString& column)
{
    // These names are left out of both the schema and the records, whichever table they occur in.
    // The local id means nothing on another device, where rows are matched by sync_id. A new
    // column that must stay on this computer has to be added here.
    static const QSet<QString> columns = {QStringLiteral("id"),         QStringLiteral("dirty"),
                                          QStringLiteral("shop_id"),    QStringLiteral("printer_name"),
                                          QStringLiteral("paper_size"), QStringLiteral("auto_print"),
                                          QStringLiteral("stock")};
    return columns.contains(column);
}

QString SyncService::_referencedTable(const QString& column)
{
    // A column that is not listed gives an empty string, which callers read as "not a reference".
    // A new reference column must be added, or its local row number would be sent as a plain
    // value.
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
    // Drops the three characters of "_id" and adds the new ending: sale_item_id becomes
    // sale_item_sync_id. The column name must therefore end in "_id".
    return referenceColumn.left(referenceColumn.size() - 3) + QStringLiteral("_sync_id");
}

// ---- The run ----

QCoro::Task<> SyncService::syncNow()
{
    // A call during a run returns at once and is not queued. There is no suspension between this
    // test and setting the flag, so two calls on the same thread cannot both get through.
    if (_busy)
        co_return;
    // The service may be destroyed while a coroutine waits. The pointer then turns null, and after
    // each wait it has to be checked before a member is used.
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
    // The flag is cleared before the signal goes out, because forceFullSync waits for that signal
    // and then tests the flag again.
    _busy = false;
    isSyncingNotifier.setValue(false);
    emit _runFinished();
}

QCoro::Task<> SyncService::_syncPass()
{
    QPointer self(this);
    bool expired = false;
    // The session this run works for; a sign-in during the run may have stored a newer one.
    QString runShopId;
    std::optional<QString> runToken;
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
        runShopId = shopId;
        runToken = token;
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
    // Later runs stop at the missing token until the next online sign-in brings a new one. Only
    // the token that expired goes: one stored meanwhile by a newer sign-in is that session's.
    std::exception_ptr failure;
    try {
        const QString shopId = _syncShopId();
        if (!shopId.isEmpty()) {
            bool sameSession = !runToken;
            if (!sameSession && shopId == runShopId) {
                sameSession = co_await _readToken(shopId) == runToken;
                if (!self)
                    co_return;
            }
            if (sameSession)
                co_await _removeToken(shopId);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logLine(QStringLiteral("SYNC ERROR: "), errorText(failure));
}

QCoro::Task<bool> SyncService::checkInternetConnection()
{
    QPointer self(this);
    // The probe only looks up the host name of the API address and opens no connection to it. An
    // address without a host counts as offline.
    const QString host = QUrl(apiBaseUrl()).host();
    bool online = false;
    if (!host.isEmpty()) {
        // Whichever comes first, the answer or the time-out, settles the promise.
        auto promise = std::make_shared<QPromise<bool>>();
        // The promise has to be started before results are added. It is shared because the two
        // callbacks and this coroutine all hold it.
        promise->start();
        auto settle = [promise](bool value) {
            // Both callbacks can arrive, and only the first may set the result; the later one ends
            // here.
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
        // Owned by the coroutine, so once the wait is over and the block is left, the timer is
        // deleted and can no longer fire.
        auto deadline = std::make_unique<QTimer>();
        deadline->setSingleShot(true);
        connect(deadline.get(), &QTimer::timeout, this, [settle, lookupId] {
            // An aborted lookup does not report back, so the time-out has to settle the promise
            // itself, or the coroutine would wait forever.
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
    // 16 random bytes give an identifier of 32 hex digits. A candidate is made at each call, but
    // it is stored only when there is no identifier yet.
    QByteArray random(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(random.begin(), random.end());
    const QString candidate = QString::fromLatin1(random.toHex());
    auto make = [candidate](Connection& db) {
        // Kept when the sale store (or an earlier run) made one first.
        db.execute(QStringLiteral("UPDATE sync_meta SET device_id = ? WHERE id = 1 AND device_id IS NULL"),
                   {candidate});
        // Read back in the same job instead of returning the candidate, so the caller gets the
        // stored identifier whichever call created it.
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
            // Sent as text under its record key because the payload carries the sync_id of the
            // referenced row, not the local integer. Names and types here must agree with what
            // _toPayload writes.
            columns.insert(_recordKeyFor(name), QStringLiteral("TEXT"));
            continue;
        }
        const QString type = column.value(QStringLiteral("type")).toString().toUpper();
        // Matches by part of the declared type, with INT tested first: BIGINT becomes INTEGER,
        // while VARCHAR or an empty type falls through to TEXT.
        columns.insert(name, type.contains(QLatin1String("INT"))    ? QStringLiteral("INTEGER")
                             : type.contains(QLatin1String("REAL")) ? QStringLiteral("REAL")
                                                                    : QStringLiteral("TEXT"));
    }
    return columns;
}

QList<SyncService::_RecordField> SyncService::_recordFields(const QStringList& columns)
{
    // A record is written in the key order of a JSON object; where a reference's record key is
    // also a column's name, the later of the two in name order is the one sent.
    QStringList names = columns;
    names.sort();
    QMap<QString, _RecordField> byKey;
    for (const QString& name : std::as_const(names)) {
        if (_isLocalOnly(name))
            continue;
        _RecordField field;
        field.column = int(columns.indexOf(name));
        field.referenced = _referencedTable(name);
        field.picture = name == QLatin1String("image_path");
        const QString key = field.referenced.isEmpty() ? name : _recordKeyFor(name);
        field.key = jsonText(key) + ':';
        byKey.insert(key, field);
    }
    return byKey.values();
}

SyncService::_PushBatch SyncService::_readBatch(Connection& db, const _SentRows& accepted,
                                                const QString& table, const QString& shopId, int batchSize,
                                                const QByteArray& inFlight)
{
    _markSent(db, accepted);
    // The table's own columns, then one column per reference: the sync id of the row it names,
    // looked up by the statement itself.
    QStringList columns;
    for (const QVariantMap& column : db.query(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)))
        columns.append(column.value(QStringLiteral("name")).toString());
    QList<_RecordField> fields = _recordFields(columns);
    QString select = QStringLiteral("SELECT rowid, *");
    int next = 1 + int(columns.size());
    for (_RecordField& field : fields) {
        const QString column = columns[field.column];
        field.column += 1; // after the rowid
        if (field.referenced.isEmpty())
            continue;
        // A file without the named table cannot resolve a reference to it: such a value fails
        // the batch in its own look-up below, as it always has.
        if (db.hasTable(field.referenced)) {
            select += QStringLiteral(", (SELECT sync_id FROM \"%1\" WHERE id = t.\"%2\")")
                          .arg(field.referenced, column);
            field.lookup = next++;
        }
    }
    select += QStringLiteral(" FROM \"%1\" AS t WHERE dirty = 1 AND shop_id = ? AND rowid NOT IN "
                             "(SELECT value FROM json_each(?)) ORDER BY updated_at ASC LIMIT ?")
                  .arg(table);
    const int syncId = 1 + int(columns.indexOf(QStringLiteral("sync_id")));
    const int updatedAt = 1 + int(columns.indexOf(QStringLiteral("updated_at")));
    auto lookUp = [&db](const QString& referenced, const Statement& row, int column) {
        if (row.isNull(column))
            return QByteArray("null");
        const QVariant found = db.scalar(
            QStringLiteral("SELECT sync_id FROM \"%1\" WHERE id = ?").arg(referenced), {row.column(column)});
        return found.isValid() && !found.isNull() ? jsonText(found.toString()) : QByteArray("null");
    };

    _PushBatch read;
    read.changes.reserve(batchSize * 512);
    read.changes += '[';
    read.sent += '[';
    read.ids += '[';
    const QByteArray tail = "},\"table\":" + jsonText(table) + '}';
    db.forEachRow(select, {shopId, QString::fromUtf8(inFlight), batchSize}, [&](const Statement& row) {
        if (read.selected > 0) {
            read.changes += ',';
            read.sent += ',';
            read.ids += ',';
        }
        ++read.selected;
        read.changes += "{\"record\":{";
        const qsizetype recordStart = read.changes.size();
        std::optional<_PushBatch::Picture> picture;
        for (const _RecordField& field : std::as_const(fields)) {
            QByteArray text; // the value's JSON text, when it is not written from its column
            if (field.picture && !row.isNull(field.column)) {
                const QString path = row.column(field.column).toString().trimmed();
                if (path.isEmpty())
                    continue;
                if (!path.startsWith(QLatin1String("data:image")) &&
                    !path.startsWith(QLatin1String("http://")) &&
                    !path.startsWith(QLatin1String("https://"))) {
                    // Read and encoded after the job, off the database thread.
                    picture = _PushBatch::Picture{read.changes.size(), read.changes.size() > recordStart,
                                                  false, path};
                    continue;
                }
                text = jsonText(path);
            } else if (!field.referenced.isEmpty() && field.lookup == 0) {
                text = lookUp(field.referenced, row, field.column);
            }
            if (read.changes.size() > recordStart)
                read.changes += ',';
            read.changes += field.key;
            if (!text.isNull())
                read.changes += text;
            else if (field.lookup == 0)
                appendJsonColumn(read.changes, row, field.column);
            else if (row.type(field.lookup) == SQLITE_NULL)
                read.changes += "null";
            else
                appendJsonText(read.changes, row.utf8(field.lookup));
        }
        if (picture) {
            picture->followed = read.changes.size() > picture->at;
            read.pictures.append(*picture);
        }
        read.changes += tail;

        const qint64 rowId = row.int64(0);
        appendInteger(read.ids, rowId);
        read.sent += '[';
        appendInteger(read.sent, rowId);
        read.sent += ',';
        appendJsonText(read.sent, row.utf8(syncId));
        read.sent += ',';
        appendInteger(read.sent,
                      row.isInteger(updatedAt) ? row.int64(updatedAt) : row.column(updatedAt).toLongLong());
        read.sent += ']';
    });
    read.changes += ']';
    read.sent += ']';
    read.ids += ']';
    return read;
}

SyncService::_PushBatch SyncService::_readTombstones(Connection& db, const _SentRows& accepted,
                                                     const QString& shopId, const QByteArray& inFlight)
{
    _markSent(db, accepted);
    _PushBatch read;
    read.changes += '[';
    read.ids += '[';
    db.forEachRow(QStringLiteral("SELECT id, table_name, sync_id, deleted_at FROM sync_tombstones "
                                 "WHERE shop_id = ? AND id NOT IN (SELECT value FROM json_each(?)) "
                                 "ORDER BY id LIMIT ?"),
                  {shopId, QString::fromUtf8(inFlight), tombstoneBatchSize}, [&](const Statement& row) {
                      if (read.selected++ > 0) {
                          read.changes += ',';
                          read.ids += ',';
                      }
                      read.ids += QByteArray::number(row.int64(0));
                      read.changes +=
                          "{\"record\":{\"is_deleted\":1,\"sync_id\":" + jsonText(row.column(2).toString()) +
                          ",\"updated_at\":" + QByteArray::number(row.column(3).toLongLong()) +
                          "},\"table\":" + jsonText(row.column(1).toString()) + '}';
                  });
    read.changes += ']';
    read.ids += ']';
    read.sent = read.ids;
    return read;
}

// The path is taken by value because the coroutine outlives the call expression. With no result,
// _push sends the record without an image_path.
QCoro::Task<std::optional<QString>> SyncService::_encodeImageForSync(QString file)
{
    if (!isInsidePictureFolder(file, AppPaths::pictureFolder()))
        co_return std::nullopt;
    QFile picture(file);
    if (!picture.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    QByteArray bytes = picture.readAll();
    picture.close();
    // Only a picture that does not already comply is compressed; if that fails, none is sent,
    // rather than the original bytes.
    if (!co_await ImageCompressor::isCompliant(bytes)) {
        auto compressed = co_await ImageCompressor::compress(bytes);
        if (!compressed)
            co_return std::nullopt;
        bytes = std::move(*compressed);
    }
    // The type is judged from the final bytes, not the file name, as compression may have replaced
    // them. The cast is needed because char can be signed, and 0x89 would then compare as a
    // negative number. Anything not recognised as PNG is labelled JPEG.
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
    const QByteArray head = pushHead(deviceId, schema);

    // The tables in push order, then the tombstones (the empty name). A table of an older file that
    // never had it (an old file may lack the customers) has nothing to send.
    QStringList steps;
    for (const QString& table : _syncTables()) {
        if (!schema.value(table).toObject().isEmpty())
            steps.append(table);
    }
    steps.append(QString());
    auto batchSizeOf = [](const QString& table) {
        if (table.isEmpty())
            return tombstoneBatchSize;
        return table == QLatin1String("pos_products") ? productBatchSize : defaultBatchSize;
    };

    // The next batch is read while the one before it is at the server, leaving that batch's rows
    // out, and the same job first marks what the server has taken until then: a batch costs one
    // job, and a last job marks the last batch.
    auto readAhead = [&store, shopId, batchSizeOf](const QString& table, const _SentRows& accepted,
                                                   const QByteArray& inFlight) {
        if (table.isEmpty()) {
            auto job = [accepted, shopId, inFlight](Connection& db) {
                return _readTombstones(db, accepted, shopId, inFlight);
            };
            return store.run(job);
        }
        auto job = [accepted, table, shopId, inFlight, batchSize = batchSizeOf(table)](Connection& db) {
            return _readBatch(db, accepted, table, shopId, batchSize, inFlight);
        };
        return store.run(job);
    };

    const QByteArray none("[]");
    _SentRows accepted; // taken by the server, to go with the next read
    qsizetype step = 0;
    std::optional<QCoro::Task<_PushBatch>> reading;
    reading.emplace(readAhead(steps[step], accepted, none));
    while (reading) {
        _PushBatch batch = co_await *reading;
        reading.reset();
        if (!self)
            co_return;
        const QString table = steps[step];
        // A full batch may have more of its table behind it.
        const qsizetype next = batch.selected == batchSizeOf(table) ? step : step + 1;
        if (next < steps.size()) {
            reading.emplace(readAhead(steps[next], accepted, next == step ? batch.ids : none));
            accepted = _SentRows();
        }
        if (batch.selected == 0) {
            step = next;
            continue;
        }

        std::exception_ptr failure;
        try {
            QList<std::optional<QString>> dataUrls;
            for (const _PushBatch::Picture& picture : std::as_const(batch.pictures)) {
                dataUrls.append(co_await _encodeImageForSync(picture.path));
                if (!self)
                    co_return;
            }
            // From the end, so the places before each insertion stay where they were read.
            for (qsizetype i = batch.pictures.size() - 1; i >= 0; --i) {
                if (!dataUrls[i])
                    continue;
                const _PushBatch::Picture& picture = batch.pictures[i];
                QByteArray entry = "\"image_path\":" + jsonText(*dataUrls[i]);
                if (picture.preceded)
                    entry.prepend(',');
                else if (picture.followed)
                    entry.append(',');
                batch.changes.insert(picture.at, entry);
            }
            QByteArray body;
            body.reserve(head.size() + batch.changes.size() + 1);
            body += head;
            body += batch.changes;
            body += '}';
            co_await _postJson(token, std::move(body));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            // The read ahead marks the batch the server took before this one: it finishes first.
            if (reading) {
                try {
                    co_await *reading;
                } catch (...) {
                    // The failed request is the one to report.
                }
            }
            std::rethrow_exception(failure);
        }
        accepted.batches.append({table, std::move(batch.sent)});
        step = next;
    }

    if (!accepted.isEmpty()) {
        auto markLast = [accepted](Connection& db) { _markSent(db, accepted); };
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
        // The flag is tested again after each signal, because another waiting restore or a new
        // syncNow may have taken it before this coroutine continues.
        co_await qCoro(this, &SyncService::_runFinished);
        if (!self)
            co_return false;
    }
    _busy = true;
    isSyncingNotifier.setValue(true);

    // Becomes true only when both the push and the pull have gone through; a caller that gets
    // false cannot assume the data was restored.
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
            // Unlike _syncPass, this treats an expired session like any other push failure: it is
            // logged, the restore is given up and the token is not removed here.
            logLine(QStringLiteral("PUSH BEFORE RESTORE ERROR: "), errorText(std::current_exception()));
            pushed = false;
        }
        if (!self)
            co_return false;
        // Restoring over changes that did not go out would overwrite them with the server's copies.
        if (pushed) {
            auto rewind = [shopId](Connection& db) { _setCursor(db, shopId, 0); };
            // The cursor is set back to 0 before the pull, so the pull no longer starts from the
            // position reached by earlier runs. It is left alone when the push failed.
            co_await DatabaseHelper::instance().run(rewind);
            if (!self)
                co_return false;
            co_await _pull(*token, shopId);
            if (!self)
                co_return false;
            // Raised by one so that the notifier has a new value after the restore.
            dataVersionNotifier.setValue(dataVersionNotifier.value() + 1);
            done = true;
        }
    } catch (...) {
        logLine(QStringLiteral("FORCE FULL SYNC ERROR: "), errorText(std::current_exception()));
    }
    if (!self)
        co_return false;
    // Reached after success and after a caught failure alike; otherwise the flag would stay set
    // and block later runs. As in syncNow, it is cleared before the signal wakes other waiters.
    _busy = false;
    isSyncingNotifier.setValue(false);
    emit _runFinished();
    co_return done;
}
