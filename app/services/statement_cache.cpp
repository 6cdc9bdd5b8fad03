/*
 * Runs statements from a job's cache: bound() resets and binds one, then these methods step it,
 * copy the result out and reset it again, because the statement outlives the call and could
 * otherwise keep its read open.
 */
#include "services/statement_cache.h"

#include <sqlite3.h>

int StatementCache::execute(const QString& sql, const QVariantList& params)
{
    Statement& statement = bound(sql, params);
    while (statement.step()) {
    }
    const int changed = sqlite3_changes(_db.handle());
    statement.reset();
    return changed;
}

std::optional<QVariantMap> StatementCache::queryOne(const QString& sql, const QVariantList& params)
{
    Statement& statement = bound(sql, params);
    std::optional<QVariantMap> row;
    if (statement.step())
        row = statement.row();
    statement.reset();
    return row;
}

QVariant StatementCache::scalar(const QString& sql, const QVariantList& params)
{
    Statement& statement = bound(sql, params);
    QVariant value;
    if (statement.step())
        value = statement.column(0);
    statement.reset();
    return value;
}
