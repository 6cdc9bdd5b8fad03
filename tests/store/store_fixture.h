/*
 * Gives the store tests synchronous access to the asynchronous database singleton. The helpers
 * scalar, rows and exec each wrap their SQL in a callable, pass it to job, and wait for the store
 * to run it with its connection. All tests share the one DatabaseHelper instance, so teardown has
 * to close it for the next test to start on its own file.
 */
#pragma once

#include "services/app_translations.h"
#include "await.h"
#include "services/database_helper.h"
#include "temp_env.h"

#include <QVariant>

// Reaches the private helpers the other store areas build on.
class DatabaseHelperTestAccess
{
public:
    static QString now() { return DatabaseHelper::_now(); }
    static QCoro::Task<> requirePermission(QString shopId, QString key)
    {
        return DatabaseHelper::instance()._requirePermission(std::move(shopId), std::move(key));
    }
    static void requirePermissionInJob(Connection& db, const QString& shopId, const QString& role,
                                       const QString& key)
    {
        DatabaseHelper::_requirePermission(db, shopId, role, key);
    }
};

// A fresh database file in a temporary folder per test, opened through DatabaseHelper.
class StoreTest : public TempEnvTest
{
protected:
    void TearDown() override
    {
        // Close before the base class tears down its environment, because the singleton outlives
        // the fixture and would otherwise still hold the file open.
        await(store().close());
        TempEnvTest::TearDown();
    }

    static DatabaseHelper& store() { return DatabaseHelper::instance(); }

    // The callable's result type is kept, void included, and exceptions it throws surface in the
    // calling test.
    template <typename F> static auto job(F f) { return await(store().run(f)); }

    static QVariant scalar(const QString& sql, const QVariantList& params = {})
    {
        return job([sql, params](Connection& db) { return db.scalar(sql, params); });
    }
    static QList<QVariantMap> rows(const QString& sql, const QVariantList& params = {})
    {
        return job([sql, params](Connection& db) { return db.query(sql, params); });
    }
    static void exec(const QString& sql, const QVariantList& params = {})
    {
        job([sql, params](Connection& db) { db.execute(sql, params); });
    }
    static qint64 count(const QString& table)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toLongLong();
    }
    // Closing first makes database() go through the opening steps again on the same file.
    static void reopen()
    {
        await(store().close());
        await(store().database());
    }
    // Writes a file with plain SQLite before DatabaseHelper ever sees it.
    static void writeRawFile(const QString& sql)
    {
        Connection db;
        db.open(DatabaseHelper::databasePath());
        db.exec(sql);
        db.close();
    }
};
