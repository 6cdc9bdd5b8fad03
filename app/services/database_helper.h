#pragma once

#include "db_rule_exception.h"
#include "db_worker.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The single owner of the local database. Every operation is one job on the database thread,
// awaited by the caller; business-rule refusals arrive as DbRuleException.
class DatabaseHelper
{
public:
    static DatabaseHelper& instance();

    // Runs a named job on the database connection (the sync engine's own statements use this
    // too). Name the lambda before awaiting it: see DbWorker::run.
    template <typename F>
    auto run(F& namedJob)
    {
        return _worker.run(namedJob);
    }

    // Full path of the database file: "tavlopos.db" in the databases folder.
    static QString databasePath();
    // Closes the database; the next operation opens it again (tests switch folders with it).
    QCoro::Task<> close();

    // ---- Schema, opening and migrations ----

    // ---- Change tracking ----

    // ---- Shop, users, permissions and settings ----

    // ---- Catalogue, stock and purchases ----

    // ---- Sales and refunds ----

    // ---- Reports and day closing ----

    // ---- Customers, dues and expenses ----

private:
    DatabaseHelper();
    // Runs inside the first job: opens the file, creates or migrates the schema.
    void _open(Connection& db);

    // ---- private: schema, opening and migrations ----

    // ---- private: change tracking ----

    // ---- private: shop, users, permissions and settings ----

    // ---- private: catalogue, stock and purchases ----

    // ---- private: sales and refunds ----

    // ---- private: reports and day closing ----

    // ---- private: customers, dues and expenses ----

    DbWorker _worker;
};
