/*
 * Runs lambdas as jobs on the shared DatabaseHelper and waits for each result, checking what comes
 * back from them: an inserted id, a thrown DbRuleException and plain scalars. The steps build on
 * one another, since the table made by the first job is the one the later jobs write to and count.
 */
#include "store_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using WorkerTest = StoreTest;

TEST_F(WorkerTest, JobsRunOnOneOpenConnectionAndRefusalsCrossIntact)
{
    auto& helper = DatabaseHelper::instance();
    const QString name = QStringLiteral("Tea");
    auto create = [name](Connection& db) {
        db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)"));
        return db.insert(QStringLiteral("INSERT INTO t (name) VALUES (?)"), {name});
    };
    const qint64 id = await(helper.run(create));
    EXPECT_EQ(id, 1);
    EXPECT_TRUE(QFile::exists(DatabaseHelper::databasePath()));

    try {
        // The throw destroys tx without a commit, so the Milk row must vanish and the later count
        // stay at 1, not 2.
        auto refused = [](Connection& db) {
            Transaction tx(db);
            db.execute(QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QStringLiteral("Milk")});
            throw DbRuleException(QStringLiteral("stock_insufficient"), QStringLiteral("Milk"));
        };
        await(helper.run(refused));
        FAIL() << "the refusal must reach the caller";
    } catch (const DbRuleException& e) {
        EXPECT_EQ(e.code, QStringLiteral("stock_insufficient"));
        EXPECT_EQ(e.toString(), QStringLiteral("stock_insufficient: Milk"));
    }
    auto count = [](Connection& db) { return db.scalar(QStringLiteral("SELECT COUNT(*) FROM t")); };
    EXPECT_EQ(await(helper.run(count)).toLongLong(), 1); // the refused transaction was rolled back
    auto journal = [](Connection& db) { return db.scalar(QStringLiteral("PRAGMA journal_mode")); };
    EXPECT_EQ(await(helper.run(journal)).toString(), QStringLiteral("wal"));
}

} // namespace
