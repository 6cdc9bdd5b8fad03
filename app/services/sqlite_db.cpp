/*
 * Wraps SQLite so that its result codes become SqliteError exceptions and its cell values become
 * Qt types. A Connection owns the database handle and a cache of compiled statements keyed by SQL
 * text; its query helpers borrow one, bind the parameters, step through it and let the Statement's
 * destructor make it ready for reuse. Statements compiled directly from SQL are finalized instead.
 * Since borrowed statements share one handle per SQL text, two uses of the same text must not
 * overlap. Transaction brackets work on a Connection and rolls back unless commit() succeeded.
 */
#include "services/sqlite_db.h"

#include <sqlite3.h>

namespace {
[[noreturn]] void fail(sqlite3* db, int rc, const QString& context)
{
    // The connection's message describes its latest failed call, so it has to be read before
    // another call on that connection.
    const QString message =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    throw SqliteError(rc, QStringLiteral("%1: %2").arg(context, message));
}
} // namespace

Statement::Statement(sqlite3* db, const QString& sql) : _db(db)
{
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &_stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(db, rc, QStringLiteral("prepare"));
}

// Borrows a handle that stays in the connection's cache, so this object must be gone before the
// cache is cleared.
Statement::Statement(sqlite3* db, sqlite3_stmt* cached) : _db(db), _stmt(cached), _owned(false) {}

Statement::~Statement()
{
    if (_owned) {
        sqlite3_finalize(_stmt);
    } else {
        // Resetting ends the pending read and clearing drops the old values, so the next borrower
        // of this handle starts from nothing.
        sqlite3_reset(_stmt);
        sqlite3_clear_bindings(_stmt);
    }
}

// Needs a statement that is fresh or reset, because SQLite refuses to bind while one is being
// stepped. The count must match exactly: one value for two placeholders throws before anything is
// bound, rather than leaving the second placeholder NULL.
void Statement::bind(const QVariantList& params)
{
    if (params.size() != sqlite3_bind_parameter_count(_stmt))
        throw SqliteError(SQLITE_RANGE, QStringLiteral("bind: %1 values for %2 parameters")
                                            .arg(params.size())
                                            .arg(sqlite3_bind_parameter_count(_stmt)));
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params.at(i);
        // SQLite numbers parameters from 1, while columns are read from 0.
        const int index = i + 1;
        int rc = SQLITE_OK;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(_stmt, index);
        } else {
            switch (v.typeId()) {
            case QMetaType::Bool:
                rc = sqlite3_bind_int(_stmt, index, v.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Long:
            case QMetaType::ULong:
            case QMetaType::Short:
            case QMetaType::UShort:
                rc = sqlite3_bind_int64(_stmt, index, v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(_stmt, index, v.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = v.toByteArray();
                // SQLITE_TRANSIENT makes SQLite take its own copy, needed because the local buffer
                // is destroyed at the end of this case.
                rc = sqlite3_bind_blob64(_stmt, index, bytes.constData(),
                                         static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            // Remaining types are stored as their string form; one that has no string conversion
            // ends up as empty text.
            default: {
                const QByteArray text = v.toString().toUtf8();
                rc = sqlite3_bind_text64(_stmt, index, text.constData(),
                                         static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            fail(_db, rc, QStringLiteral("bind"));
    }
}

// True means a row is ready for the column readers, false that the statement has finished.
bool Statement::step()
{
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(_db, rc, QStringLiteral("step"));
}

void Statement::reset()
{
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(_stmt);
}

// Follows the type of the stored value, not the declared column type, so one column can give
// different variant types from row to row. NULL becomes an invalid QVariant.
QVariant Statement::column(int index) const
{
    switch (sqlite3_column_type(_stmt, index)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_column_int64(_stmt, index)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(_stmt, index));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, index));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(_stmt, index)));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(_stmt, index));
        return QVariant(QByteArray(data, sqlite3_column_bytes(_stmt, index)));
    }
    default:
        return QVariant();
    }
}

bool Statement::isNull(int index) const
{
    return sqlite3_column_type(_stmt, index) == SQLITE_NULL;
}

// Looks at the stored type without converting: the text "12" answers false here, although int64()
// would return 12.
bool Statement::isInteger(int index) const
{
    return sqlite3_column_type(_stmt, index) == SQLITE_INTEGER;
}

int Statement::type(int index) const
{
    return sqlite3_column_type(_stmt, index);
}

// SQLite converts other types, and NULL reads as 0, so isNull() is needed to tell the two apart.
qint64 Statement::int64(int index) const
{
    return sqlite3_column_int64(_stmt, index);
}

double Statement::real(int index) const
{
    return sqlite3_column_double(_stmt, index);
}

// The view points into SQLite's own memory and is valid only until the next step or reset, or a
// conversion of the same column. Copy it to keep it longer.
QByteArrayView Statement::utf8(int index) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, index));
    if (!text)
        return {};
    return QByteArrayView(text, sqlite3_column_bytes(_stmt, index));
}

const QStringList& Statement::columnNames() const
{
    if (_names.isEmpty()) {
        const int n = columnCount();
        _names.reserve(n);
        for (int i = 0; i < n; ++i)
            _names.append(QString::fromUtf8(sqlite3_column_name(_stmt, i)));
    }
    return _names;
}

QVariantMap Statement::row() const
{
    return row(columnNames());
}

// When two columns share a name the later one wins: SELECT 1 AS a, 2 AS a gives a single entry
// with 2.
QVariantMap Statement::row(const QStringList& names) const
{
    QVariantMap map;
    for (int i = 0; i < names.size(); ++i)
        map.insert(names.at(i), column(i));
    return map;
}

Connection::~Connection()
{
    close();
}

void Connection::open(const QString& path)
{
    close();
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        // A failed open usually still yields a handle, which must be released after its message
        // has been copied.
        sqlite3_close(db);
        throw SqliteError(rc, QStringLiteral("open %1: %2").arg(path, message));
    }
    _db = db;
    _path = path;
    sqlite3_busy_timeout(_db, 5000);
    // From here on errors carry the detailed code: a unique violation arrives as 2067, whose low
    // byte is the general constraint code 19.
    sqlite3_extended_result_codes(_db, 1);
}

Statement Connection::prepared(const QString& sql)
{
    auto found = _cache.constFind(sql);
    if (found == _cache.constEnd()) {
        // With 256 texts cached, the next new one empties the whole cache and becomes its only
        // entry. Values belong in parameters, since each different text takes a slot.
        if (_cache.size() >= 256)
            clearCache();
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v3(_db, text.constData(), static_cast<int>(text.size()),
                                          SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK)
            fail(_db, rc, QStringLiteral("prepare"));
        found = _cache.insert(sql, stmt);
    }
    return Statement(_db, *found);
}

void Connection::clearCache()
{
    for (sqlite3_stmt* stmt : std::as_const(_cache))
        sqlite3_finalize(stmt);
    _cache.clear();
}

void Connection::close()
{
    // Cached statements belong to this handle, so they are finalized before it is closed.
    clearCache();
    if (_db) {
        sqlite3_close_v2(_db);
        _db = nullptr;
    }
}

void Connection::exec(const QString& sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
        // SQLite allocated the message, so it is freed here once the QString holds a copy.
        sqlite3_free(error);
        throw SqliteError(rc, QStringLiteral("exec: %1").arg(message));
    }
}

QList<QVariantMap> Connection::query(const QString& sql, const QVariantList& params)
{
    Statement stmt = prepared(sql);
    stmt.bind(params);
    QList<QVariantMap> rows;
    const QStringList& names = stmt.columnNames();
    while (stmt.step())
        rows.append(stmt.row(names));
    return rows;
}

std::optional<QVariantMap> Connection::queryOne(const QString& sql, const QVariantList& params)
{
    Statement stmt = prepared(sql);
    stmt.bind(params);
    if (!stmt.step())
        return std::nullopt;
    return stmt.row();
}

// No row and a NULL in the first column both give an invalid QVariant.
QVariant Connection::scalar(const QString& sql, const QVariantList& params)
{
    Statement stmt = prepared(sql);
    stmt.bind(params);
    if (!stmt.step())
        return QVariant();
    return stmt.column(0);
}

bool Connection::hasTable(const QString& name)
{
    return scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), {name})
        .isValid();
}

qint64 Connection::insert(const QString& sql, const QVariantList& params)
{
    Statement stmt = prepared(sql);
    stmt.bind(params);
    // Stepping to the end completes the statement even if it returns rows, as with a RETURNING
    // clause.
    while (stmt.step()) {
    }
    return sqlite3_last_insert_rowid(_db);
}

int Connection::execute(const QString& sql, const QVariantList& params)
{
    Statement stmt = prepared(sql);
    stmt.bind(params);
    while (stmt.step()) {
    }
    // Counts the rows of the latest INSERT, UPDATE or DELETE; other statements leave the earlier
    // count standing.
    return sqlite3_changes(_db);
}

bool Connection::inTransaction() const
{
    return _db && !sqlite3_get_autocommit(_db);
}

Transaction::Transaction(Connection& db) : _db(db)
{
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
    // halfway through the work. SQLite does not nest BEGIN, so a second Transaction on the same
    // connection throws.
    _db.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

Transaction::~Transaction()
{
    // SQLite may already have rolled back by itself after some errors, in which case another
    // ROLLBACK would fail.
    if (!_done && _db.inTransaction()) {
        try {
            _db.exec(QStringLiteral("ROLLBACK"));
        } catch (...) {
            // Nothing more can be done; the connection reports the state on the next statement.
        }
    }
}

void Transaction::commit()
{
    _db.exec(QStringLiteral("COMMIT"));
    // Set only after COMMIT succeeded; if it throws, the destructor still rolls back.
    _done = true;
}
