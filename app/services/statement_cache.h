#pragma once

#include "services/sqlite_db.h"

#include <QHash>
#include <QString>

#include <memory>

// Prepared statements kept for the length of one database job, so a batch of hundreds of rows
// prepares each statement text once. Lives and dies inside the job, on the database thread.
class StatementCache
{
public:
    explicit StatementCache(Connection& db) : _db(db) {}

    // The statement for `sql`, reset and bound to `params`, ready to step.
    Statement& bound(const QString& sql, const QVariantList& params)
    {
        auto found = _statements.find(sql);
        if (found == _statements.end())
            found = _statements.insert(sql, std::make_shared<Statement>(_db.handle(), sql));
        Statement& statement = **found;
        statement.reset();
        statement.bind(params);
        return statement;
    }

    // Runs a statement that returns no rows; the number of changed rows.
    int execute(const QString& sql, const QVariantList& params);
    // The first row, or none.
    std::optional<QVariantMap> queryOne(const QString& sql, const QVariantList& params);
    // The first column of the first row; an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql, const QVariantList& params);

private:
    Connection& _db;
    QHash<QString, std::shared_ptr<Statement>> _statements;
};
