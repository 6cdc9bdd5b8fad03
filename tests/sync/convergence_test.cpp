/*
 * Runs two or more counters of one shop against a fake server and checks that their databases end
 * up alike. A test changes data through the store, sends it with syncPass, switches to another
 * database with useCounter and syncs again. Integer ids belong to one database file, so rows are
 * followed from counter to counter by sync_id. The order of passes matters: a counter can receive
 * only what another has already sent. The later tests cover the first sign-in, a full restore and
 * a restore requested during a running pass.
 */
#include "sync_fixture.h"

namespace {

class ConvergenceTest : public SyncTest
{
protected:
    // Builds a cart line in the form saveSale takes. The total follows from the price, 2.5 x 2 =
    // 5, and the buying cost is fixed at 1.0.
    static QVariantMap line(qint64 productId, const QString& name, double price, qint64 quantity)
    {
        return {{QStringLiteral("product_id"), productId},
                {QStringLiteral("product_name"), name},
                {QStringLiteral("price"), price},
                {QStringLiteral("quantity"), quantity},
                {QStringLiteral("line_total"), price * double(quantity)},
                {QStringLiteral("buying_cost"), 1.0}};
    }

    // Turns a sync id into the id used by the current counter's database, or 0 when no such row is
    // there.
    static qint64 idOf(const QString& table, const QString& syncId)
    {
        return scalar(QStringLiteral("SELECT id FROM %1 WHERE sync_id = ?").arg(table), {syncId})
            .toLongLong();
    }
    // Returns an empty string when the row is gone, which the first test uses to show that a
    // product was deleted.
    static QString syncIdOf(const QString& table, qint64 id)
    {
        return scalar(QStringLiteral("SELECT sync_id FROM %1 WHERE id = ?").arg(table), {id}).toString();
    }
    static qint64 stockOf(const QString& productSyncId)
    {
        return scalar(QStringLiteral("SELECT stock FROM pos_products WHERE sync_id = ?"), {productSyncId})
            .toLongLong();
    }
    // Every product's stock is the sum of its moves.
    static void expectStockFromMoves()
    {
        // Moves marked as deleted are left out of the sum, and a product without moves counts as 0
        // instead of NULL, so it is still compared.
        const auto drift =
            rows(QStringLiteral("SELECT name, stock, (SELECT COALESCE(SUM(delta), 0) FROM pos_stock_moves m "
                                "WHERE m.product_id = p.id AND m.is_deleted = 0) AS moved "
                                "FROM pos_products p WHERE stock <> moved"));
        for (const auto& row : drift)
            ADD_FAILURE() << row.value(QStringLiteral("name")).toString().toStdString();
    }
};

TEST_F(ConvergenceTest, TwoCountersOfOneShopShareTheirData)
{
    // Counter A: catalogue, a sale of two lines, a refund of one unit and a deleted product.
    const qint64 tea = await(store().insertProduct(shop, QStringLiteral("Tea"), QStringLiteral("111"),
                                                   std::nullopt, 1.0, 2.5, 10, std::nullopt));
    const qint64 cake = await(store().insertProduct(shop, QStringLiteral("Cake"), QStringLiteral("222"),
                                                    std::nullopt, 2.0, 4.0, 5, std::nullopt));
    // Starts with stock 0 and is not among the five moves counted on B.
    const qint64 old = await(store().insertProduct(shop, QStringLiteral("Old stock"), std::nullopt,
                                                   std::nullopt, 1.0, 1.0, 0, std::nullopt));
    const qint64 sale = await(store().saveSale(
        shop, owner, std::nullopt, QStringLiteral("Walking Customer"),
        {line(tea, QStringLiteral("Tea"), 2.5, 2), line(cake, QStringLiteral("Cake"), 4.0, 1)}, 9.0, 0, 0,
        9.0, 9.0, 0, 0));
    // saveSale returns the sale's id only, while a refund needs the id of the line.
    const qint64 teaLine =
        scalar(QStringLiteral("SELECT id FROM pos_sale_items WHERE sale_id = ? AND product_id = ?"),
               {sale, tea})
            .toLongLong();
    await(store().refundSaleItem(shop, owner, teaLine, 1, 2.5));
    await(store().deleteProduct(old));
    // Sync ids are read while A's database is in use, because the integer ids mean nothing on B.
    const QString teaId = syncIdOf(QStringLiteral("pos_products"), tea);
    const QString cakeId = syncIdOf(QStringLiteral("pos_products"), cake);
    const QString oldId = syncIdOf(QStringLiteral("pos_products"), old);
    const QString saleId = syncIdOf(QStringLiteral("pos_sales"), sale);
    ASSERT_TRUE(oldId.isEmpty()); // gone on A
    // Opened with 10, sold 2, took 1 back: 9.
    ASSERT_EQ(stockOf(teaId), 9);
    syncPass();

    // Counter B: a new database file of the same shop.
    useCounter(QStringLiteral("b"));
    syncPass();
    EXPECT_EQ(stockOf(teaId), 9);
    EXPECT_EQ(stockOf(cakeId), 4);
    EXPECT_EQ(count(QStringLiteral("pos_products")), 2);
    EXPECT_EQ(count(QStringLiteral("pos_products"), QStringLiteral("name = 'Old stock'")), 0);
    EXPECT_EQ(count(QStringLiteral("pos_stock_moves")), 5); // two openings, two sale moves, one refund
    expectStockFromMoves();
    const qint64 saleOnB = idOf(QStringLiteral("pos_sales"), saleId);
    ASSERT_GT(saleOnB, 0);
    // Ordering by quantity fixes the positions: the cake line (1) comes first, the tea line (2)
    // second.
    const auto lines =
        rows(QStringLiteral("SELECT product_id, quantity FROM pos_sale_items WHERE sale_id = ? "
                            "ORDER BY quantity"),
             {saleOnB});
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].value(QStringLiteral("product_id")).toLongLong(),
              idOf(QStringLiteral("pos_products"), cakeId));
    EXPECT_EQ(lines[1].value(QStringLiteral("product_id")).toLongLong(),
              idOf(QStringLiteral("pos_products"), teaId));
    const auto refunds =
        rows(QStringLiteral("SELECT sale_id, product_id, sale_item_id, quantity FROM pos_refunds"));
    ASSERT_EQ(refunds.size(), 1);
    // The refund points to a sale, a product and a sale line. All three must have been translated
    // to B's own ids, not copied from A.
    EXPECT_EQ(refunds[0].value(QStringLiteral("sale_id")).toLongLong(), saleOnB);
    EXPECT_EQ(refunds[0].value(QStringLiteral("product_id")).toLongLong(),
              idOf(QStringLiteral("pos_products"), teaId));
    // The refund leaves the sold quantity at 2, so that number still picks out the tea line.
    EXPECT_EQ(
        refunds[0].value(QStringLiteral("sale_item_id")).toLongLong(),
        scalar(QStringLiteral("SELECT id FROM pos_sale_items WHERE sale_id = ? AND quantity = 2"), {saleOnB})
            .toLongLong());
    EXPECT_EQ(count(QStringLiteral("pos_sales"), QStringLiteral("dirty = 1")), 0)
        << "received rows are not sent back";

    // B sells too; A receives it.
    const qint64 teaOnB = idOf(QStringLiteral("pos_products"), teaId);
    await(store().saveSale(shop, owner, std::nullopt, QStringLiteral("Walking Customer"),
                           {line(teaOnB, QStringLiteral("Tea"), 2.5, 3)}, 7.5, 0, 0, 7.5, 7.5, 0, 0));
    // 9 left after the first sync, less the 3 sold here.
    EXPECT_EQ(stockOf(teaId), 6);
    // B has to send its sale before A asks for it.
    syncPass();
    useCounter(QStringLiteral("a"));
    syncPass();
    // A holds its own sale once and B's beside it; its own did not come back as a duplicate.
    EXPECT_EQ(count(QStringLiteral("pos_sales")), 2);
    EXPECT_EQ(stockOf(teaId), 6);
    expectStockFromMoves();
}

TEST_F(ConvergenceTest, TheFirstSignInOnANewDeviceDownloadsTheShopBeforeItReturns)
{
    await(store().insertProduct(shop, QStringLiteral("Tea"), std::nullopt, std::nullopt, 1.0, 2.5, 4,
                                std::nullopt));
    syncPass();

    useCounter(QStringLiteral("new"));
    // With the token removed and an empty database, this counter stands for a device that has
    // never signed in. No syncPass follows, so the rows checked below can only have come through
    // onlineLogin.
    await(tokens->remove(SyncServiceTestAccess::tokenKeyFor(shop)));
    const OnlineLoginResult result = await(sync().onlineLogin(shop, owner, password));
    EXPECT_EQ(result.status, OnlineLoginStatus::verified);
    EXPECT_EQ(count(QStringLiteral("pos_products"), QStringLiteral("name = 'Tea' AND stock = 4")), 1);
    // Confirms that this device has now pulled, the starting point for the second sign-in below.
    EXPECT_GT(cursor(), 0);

    // A device that has pulled before does not download again at sign-in.
    const int pulls = pullCount();
    EXPECT_EQ(await(sync().onlineLogin(shop, owner, password)).status, OnlineLoginStatus::verified);
    EXPECT_EQ(pullCount(), pulls);
}

TEST_F(ConvergenceTest, TheFullRestoreBringsEveryRowBackAndStopsWhenItsPushFails)
{
    await(store().insertProduct(shop, QStringLiteral("Tea"), std::nullopt, std::nullopt, 1.0, 2.5, 4,
                                std::nullopt));
    syncPass();
    // Lost locally without a trace (no tombstone): only a restore brings it back.
    executeUntracked(QStringLiteral("DELETE FROM pos_stock_moves"));
    executeUntracked(QStringLiteral("DELETE FROM pos_products"));
    // The lost rows lie before this cursor, so an ordinary pull that continues from it would not
    // fetch them again.
    const qint64 pulledUpTo = cursor();

    // A local change that cannot go out: the restore stops before touching anything.
    await(store().insertCategory(shop, QStringLiteral("Drinks"), 0));
    // The failed attempt uses the fault up: the second restore succeeds without it being cleared.
    server.injectFault(QStringLiteral("sync.php"), FakeShopServer::Fault::status(500));
    const int version = sync().dataVersionNotifier.value();
    EXPECT_FALSE(await(sync().forceFullSync()));
    // An unmoved cursor and a still empty product table show that the restore had neither rewound
    // nor pulled when its push failed.
    EXPECT_EQ(cursor(), pulledUpTo);
    EXPECT_EQ(count(QStringLiteral("pos_products")), 0);
    EXPECT_FALSE(sync().isSyncingNotifier.value());

    EXPECT_TRUE(await(sync().forceFullSync()));
    EXPECT_EQ(count(QStringLiteral("pos_products"), QStringLiteral("name = 'Tea' AND stock = 4")), 1);
    // The waiting category was sent this time, so it is no longer dirty, and it survived the
    // restore.
    EXPECT_EQ(count(QStringLiteral("pos_categories"), QStringLiteral("dirty = 0")), 1);
    EXPECT_GT(sync().dataVersionNotifier.value(), version);
    EXPECT_FALSE(sync().isSyncingNotifier.value());
    // A restore must not sign the shop out, so its token has to remain.
    EXPECT_TRUE(await(tokens->read(SyncServiceTestAccess::tokenKeyFor(shop))).has_value());
}

TEST_F(ConvergenceTest, TheFullRestoreWaitsForARunningPassInsteadOfInterleaving)
{
    await(store().insertProduct(shop, QStringLiteral("Tea"), std::nullopt, std::nullopt, 1.0, 2.5, 4,
                                std::nullopt));
    // Deliberately not awaited: the coroutine runs until it first suspends, so the pass is already
    // under way when the restore is requested. The task is kept and awaited further down.
    auto run = sync().syncNow();
    ASSERT_TRUE(sync().isSyncingNotifier.value());
    EXPECT_TRUE(await(sync().forceFullSync()));
    await(std::move(run));

    // The run's push and pull, then the restore's own: never mixed.
    QStringList actions;
    for (const auto& request : server.requests(QStringLiteral("sync.php")))
        actions.append(request.json.value(QStringLiteral("action")).toString());
    ASSERT_GE(actions.size(), 3);
    EXPECT_EQ(actions.mid(actions.size() - 2), (QStringList{QStringLiteral("pull"), QStringLiteral("pull")}));
    // For push, pull, pull the first pull is at 1 = 3 - 2, so no push comes after a pull. A mixed
    // order such as push, pull, push, pull would fail.
    EXPECT_EQ(actions.indexOf(QStringLiteral("pull")), actions.size() - 2)
        << actions.join(u' ').toStdString();
    EXPECT_FALSE(sync().isSyncingNotifier.value());
}

} // namespace
