#include "store_fixture.h"

#include <QProcess>

namespace {

class CrashTest : public StoreTest
{
};

// The highest commit number among the writer's report lines read so far.
qint64 readReports(QProcess& writer, qint64 last)
{
    while (writer.canReadLine()) {
        const QByteArray line = writer.readLine().trimmed();
        if (!line.isEmpty() && line != "ready")
            last = std::max(last, line.toLongLong());
    }
    return last;
}

TEST_F(CrashTest, KilledWriterLeavesWholeTransactionsOnly)
{
    // Three kills at different points of the stream, each writer going on with the file the
    // previous one left.
    qint64 salesBefore = 0;
    for (int round = 0; round < 3; ++round) {
        QProcess writer;
        writer.start(STORE_CRASH_WRITER, {path("databases")});
        ASSERT_TRUE(writer.waitForStarted());
        qint64 reported = 0;
        while (reported < 30 + 17 * round && writer.waitForReadyRead(20000))
            reported = readReports(writer, reported);
        ASSERT_GT(reported, 0) << writer.readAllStandardError().toStdString();
        writer.kill(); // SIGKILL: the transaction under way gets no chance to finish
        ASSERT_TRUE(writer.waitForFinished());
        reported = readReports(writer, reported); // a commit is reported only once it is durable

        await(store().database());
        EXPECT_EQ(scalar("PRAGMA integrity_check").toString(), "ok");
        const qint64 sales = count("pos_sales");
        EXPECT_GE(sales, salesBefore + reported) << "a reported commit was lost";
        EXPECT_LE(sales, salesBefore + reported + 1);
        // Whole sales only: every line and every stock move of a sale, or none of them.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM pos_sales s WHERE "
                         "(SELECT COUNT(*) FROM pos_sale_items i WHERE i.sale_id = s.id) <> 20")
                      .toLongLong(),
                  0);
        EXPECT_EQ(count("pos_sale_items"), 20 * sales);
        EXPECT_EQ(scalar("SELECT stock FROM pos_products").toLongLong(), -20 * sales);
        EXPECT_EQ(scalar("SELECT COALESCE(SUM(delta), 0) FROM pos_stock_moves").toLongLong(), -20 * sales);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM pos_sales WHERE sync_id IS NULL OR dirty <> 1").toLongLong(),
                  0);
        EXPECT_EQ(scalar("SELECT applying FROM sync_meta").toInt(), 0);
        await(store().close());
        salesBefore = sales;
    }
}

} // namespace
