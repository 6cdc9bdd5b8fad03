#pragma once

#include "services/sqlite_db.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <exception>
#include <type_traits>
#include <utility>

// Change tracking of the synchronised tables. Triggers give every inserted row a global identity
// and mark it dirty, mark updated rows dirty and leave a tombstone for deleted ones, unless
// sync_meta.applying is raised. Every function here runs INSIDE a database job, on the job's
// Connection (pass the same `db` the job received); none of them awaits.

// The tracked tables in the order the setup treats them.
const QStringList& syncTrackedTables();

// SQL expressions used wherever an identity or a time stamp is made inside the database.
QString newSyncIdSql(); // a lower-case version-4 UUID, evaluated anew per row
QString nowMillisSql(); // milliseconds since 1970-01-01 UTC

// Builds or completes the tracking schema and re-installs the triggers; run by the open step.
void ensureSyncSetup(Connection& db);

namespace sync_schema_detail {
// Raises sync_meta.applying; false when an enclosing caller has already raised it.
bool raiseApplying(Connection& db);
void lowerApplying(Connection& db);
} // namespace sync_schema_detail

// Runs `action()` with the triggers silenced and returns its result. The flag is one value for the
// whole connection, so call this inside the job's own transaction: a rollback then undoes the flag
// together with the writes. The flag is lowered again also when the action throws (the exception
// then reaches the caller). Nested calls keep the outer caller's flag raised.
//
//     Transaction tx(db);
//     db.insert("INSERT INTO pos_stock_moves ...", {...});            // tracked
//     runWithoutSyncTracking(db, [&] {                                  // not tracked
//         db.execute("UPDATE pos_products SET stock = stock + ? WHERE id = ?", {delta, id});
//     });
//     tx.commit();
template <typename F> auto runWithoutSyncTracking(Connection& db, F&& action) -> std::invoke_result_t<F&>
{
    if (!sync_schema_detail::raiseApplying(db))
        return action();
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
            action();
            sync_schema_detail::lowerApplying(db);
        } else {
            auto result = action();
            sync_schema_detail::lowerApplying(db);
            return result;
        }
    } catch (...) {
        try {
            sync_schema_detail::lowerApplying(db);
        } catch (...) {
            // The action's failure is the one to report; a rollback of the caller clears the flag.
        }
        throw;
    }
}

// Update-or-insert of a row with a natural key, tracking on: one UPDATE setting every column of
// `values` (a null QVariant as NULL) on the rows whose `keyColumns` equal the values given for
// them; when it changed no row, one INSERT of `values`. An updated row keeps its sync_id and is
// marked dirty; an inserted row gets a new identity. `table` and the column names must be code
// constants; they are checked against the table's columns. Atomic: it runs in the caller's
// transaction, or opens one of its own when the job has none.
//
//     upsertRow(db, "pos_settings", {{"shop_id", shopId}, {"currency_code", code}}, {"shop_id"});
void upsertRow(Connection& db, const QString& table, const QVariantMap& values,
               const QStringList& keyColumns);
