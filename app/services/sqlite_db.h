#pragma once

#include "services/errors.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

// Thin RAII layer over the SQLite C API. Values are always bound; SQL text comes from code.

class SqliteError : public AppError
{
public:
    SqliteError(int code, const QString& message) : AppError(message), code(code) {}
    int code;
};

class Statement
{
public:
    Statement(sqlite3* db, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(const QVariantList& params);
    // True while a row is available.
    bool step();
    void reset();
    QVariant column(int index) const;
    // Typed reads for readers of many rows, sparing a variant per value.
    bool isNull(int index) const;
    bool isInteger(int index) const;
    // The value's storage class: SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int type(int index) const;
    qint64 int64(int index) const;
    double real(int index) const;
    // The text as stored, valid until the next step; a null view for NULL.
    QByteArrayView utf8(int index) const;
    QVariantMap row() const;
    int columnCount() const;
    // Column names, read once per statement for building many rows.
    const QStringList& columnNames() const;
    QVariantMap row(const QStringList& names) const;

private:
    friend class Connection;
    // Borrows a statement prepared and owned by the connection's cache; resets it when done.
    Statement(sqlite3* db, sqlite3_stmt* cached);

    sqlite3* _db;
    sqlite3_stmt* _stmt = nullptr;
    bool _owned = true;
    mutable QStringList _names;
};

class Connection
{
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void open(const QString& path);
    void close();
    bool isOpen() const { return _db != nullptr; }
    sqlite3* handle() const { return _db; }
    QString path() const { return _path; }

    // Runs one or more statements without parameters (schema, pragmas).
    void exec(const QString& sql);
    QList<QVariantMap> query(const QString& sql, const QVariantList& params = {});
    // Hands every row of the statement to `onRow(const Statement&)`, for readers that build their
    // own structure instead of a map per row.
    template <typename F>
    void forEachRow(const QString& sql, const QVariantList& params, F&& onRow)
    {
        Statement stmt = prepared(sql);
        stmt.bind(params);
        while (stmt.step())
            onRow(std::as_const(stmt));
    }
    std::optional<QVariantMap> queryOne(const QString& sql, const QVariantList& params = {});
    // First column of the first row; an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql, const QVariantList& params = {});
    // Returns the new row's id.
    qint64 insert(const QString& sql, const QVariantList& params = {});
    // Returns the number of changed rows.
    int execute(const QString& sql, const QVariantList& params = {});
    bool hasTable(const QString& name);

    bool inTransaction() const;

private:
    // The connection's statements are prepared once and reused: preparing an insert into a table
    // with triggers costs more than running it.
    Statement prepared(const QString& sql);
    void clearCache();

    sqlite3* _db = nullptr;
    QString _path;
    QHash<QString, sqlite3_stmt*> _cache;
};

// BEGIN IMMEDIATE on construction; rolls back unless commit() was called.
class Transaction
{
public:
    explicit Transaction(Connection& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& _db;
    bool _done = false;
};
