/*
 * Hands a single-row upsert, matched on the given key columns, to the database worker.
 */
#include "services/database_helper.h"

#include "services/sync_schema.h"

QCoro::Task<> DatabaseHelper::upsertTrackedRow(QString table, QVariantMap values, QStringList keyColumns)
{
    auto job = [table, values, keyColumns](Connection& db) { upsertRow(db, table, values, keyColumns); };
    co_await _worker.run(job);
}
