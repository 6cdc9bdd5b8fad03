#include "await.h"
#include "database_helper.h"
#include "temp_env.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class WorkerTest : public TempEnvTest
{
protected:
    void TearDown() override
    {
        await(DatabaseHelper::instance().close());
        TempEnvTest::TearDown();
    }
};

TEST_F(WorkerTest, JobsRunOnOneOpenConnectionAndRefusalsCrossIntact)
{
    auto& helper = DatabaseHelper::instance();
    const qint64 id = await(helper.run([](Connection& db) {
        db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)"));
        return db.insert(QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QStringLiteral("Tea")});
    }));
    EXPECT_EQ(id, 1);
    EXPECT_TRUE(QFile::exists(DatabaseHelper::databasePath()));

    try {
        await(helper.run([](Connection& db) {
            Transaction tx(db);
            db.execute(QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QStringLiteral("Milk")});
            throw DbRuleException(QStringLiteral("stock_insufficient"), QStringLiteral("Milk"));
        }));
        FAIL() << "the refusal must reach the caller";
    } catch (const DbRuleException& e) {
        EXPECT_EQ(e.code, QStringLiteral("stock_insufficient"));
        EXPECT_EQ(e.toString(), QStringLiteral("stock_insufficient: Milk"));
    }
    const auto count = await(helper.run([](Connection& db) { return db.scalar(QStringLiteral("SELECT COUNT(*) FROM t")); }));
    EXPECT_EQ(count.toLongLong(), 1); // the refused transaction was rolled back
    EXPECT_EQ(await(helper.run([](Connection& db) { return db.scalar(QStringLiteral("PRAGMA journal_mode")); })).toString(),
              QStringLiteral("wal"));
}

} // namespace
