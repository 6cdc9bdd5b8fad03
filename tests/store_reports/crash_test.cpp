#include "reports_fixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

class CrashSafetyTest : public ReportsFixture
{
protected:
    // Starts the sale loop in a child process and kills it (SIGKILL) at a random moment after it has
    // committed `atLeast` sales; returns how many it reported.
    qint64 saveSalesUntilKilled(qint64 atLeast)
    {
        QProcess child;
        child.start(QStringLiteral(CRASH_CHILD), {path(QStringLiteral("databases")), shop});
        EXPECT_TRUE(child.waitForStarted(10000));
        qint64 saved = 0;
        QElapsedTimer sinceFirst;
        while (saved < atLeast && child.state() == QProcess::Running) {
            if (!child.canReadLine() && !child.waitForReadyRead(20000))
                break;
            while (child.canReadLine())
                saved = child.readLine().trimmed().toLongLong();
            if (!sinceFirst.isValid())
                sinceFirst.start();
        }
        // Right after a reported sale the child is between two sales; waiting a random part of up to
        // two sale durations lands the kill anywhere inside the next ones.
        const qint64 saleMicros = sinceFirst.nsecsElapsed() / 1000 / std::max<qint64>(1, saved - 1);
        QThread::usleep(static_cast<unsigned long>(QRandomGenerator::global()->bounded(2 * saleMicros + 1)));
        child.kill();
        child.waitForFinished(10000);
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().constData();
        return saved;
    }
};

TEST_F(CrashSafetyTest, KilledWhileSellingLeavesEverySaleWhole)
{
    for (const char* name : {"Tea", "Milk", "Rice"})
        await(store().insertProduct(shop, QLatin1String(name), std::nullopt, std::nullopt, 1, 2, 100000,
                                    std::nullopt));
    await(store().close());

    qint64 reported = 0;
    for (int round = 0; round < 5; ++round) {
        reported += saveSalesUntilKilled(15);
        // The next opening recovers the journal and finds only whole sales.
        EXPECT_EQ(scalar(QStringLiteral("PRAGMA integrity_check")), "ok");
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM pos_sales s WHERE "
                                        "(SELECT COUNT(*) FROM pos_sale_items i "
                                        "WHERE i.sale_id = s.id) <> 3")),
                  0);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM pos_sale_items i JOIN pos_sales s ON s.id = "
                                        "i.sale_id "
                                        "WHERE NOT EXISTS (SELECT 1 FROM pos_stock_moves m WHERE m.reason "
                                        "= 'sale' "
                                        "AND m.note = s.invoice_number AND m.product_id = i.product_id "
                                        "AND m.delta = -i.quantity)")),
                  0);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM pos_stock_moves WHERE reason = 'sale'")),
                  count(QStringLiteral("pos_sale_items")));
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM pos_products p WHERE p.stock <> "
                                        "(SELECT TOTAL(delta) FROM pos_stock_moves m WHERE "
                                        "m.product_id = p.id)")),
                  0);
        EXPECT_EQ(scalar(QStringLiteral("SELECT applying FROM sync_meta")), 0);
        await(store().close());
    }
    EXPECT_GE(count(QStringLiteral("pos_sales")), reported);
    EXPECT_GE(reported, 75);
}

} // namespace
