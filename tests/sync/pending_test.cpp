/*
 * Checks what the pull does with records that name a row which has not arrived, was deleted, or
 * cannot be stored at all: they wait in sync_pending, are applied later, or stay there with their
 * error. Tests either write through the store on one counter and carry the rows over with
 * syncPass(), or put raw records on the server and call pullNow(). useCounter() changes the
 * counter that store(), sync() and the query helpers work on, so local ids read before a switch
 * mean nothing after it, while sync_ids still do. The fixture also captures log lines through two
 * file-wide pointers, so it serves one running test at a time.
 */
#include "sync_fixture.h"

#include <QMap>

namespace {

// A Qt message handler is a plain function without an object, so the fixture's log has to be
// reached through a global. Null means that nothing is captured.
QStringList* capturedLog = nullptr;
// Null until the first SetUp() has stored the handler it replaced, which is why collectLog() tests
// it before passing a message on.
QtMessageHandler previousHandler = nullptr;

void collectLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (capturedLog)
        capturedLog->append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

// Records that reference rows of later pages or later passes.
class PendingTest : public SyncTest
{
protected:
    void SetUp() override
    {
        // The base goes first, so messages of its own set-up are not captured and cannot disturb
        // the counts of log lines.
        SyncTest::SetUp();
        capturedLog = &log;
        // Installed after capturedLog is set, so the first message that arrives already has a list
        // to go to.
        previousHandler = qInstallMessageHandler(collectLog);
    }
    void TearDown() override
    {
        // Undone in reverse: the earlier handler is back before the base tears down, so messages
        // of that teardown no longer reach this log.
        qInstallMessageHandler(previousHandler);
        capturedLog = nullptr;
        SyncTest::TearDown();
    }

    // Runs the pull alone, where syncPass() also sends local changes. Enough for tests whose rows
    // are put straight on the server.
    void pullNow() { await(SyncServiceTestAccess::pull(token, shop)); }
    // Matches by prefix because the rest of a line carries numbers or error texts. The lines keep
    // their logging order, so constLast() on the result is the newest one.
    QStringList logged(const QString& start) const
    {
        QStringList found;
        for (const QString& line : log) {
            if (line.startsWith(start))
                found.append(line);
        }
        return found;
    }

    // Translates a sync_id into the local id at the current counter. A null or invalid answer
    // becomes 0 through toLongLong(), so callers can test for > 0. The table name goes in through
    // arg() because SQL cannot bind an identifier.
    static qint64 idOf(const QString& table, const QString& syncId)
    {
        return scalar(QStringLiteral("SELECT id FROM %1 WHERE sync_id = ?").arg(table), {syncId})
            .toLongLong();
    }
    // The way back. Ask before switching counters, since the id is valid just at the counter that
    // gave it.
    static QString syncIdOf(const QString& table, qint64 id)
    {
        return scalar(QStringLiteral("SELECT sync_id FROM %1 WHERE id = ?").arg(table), {id}).toString();
    }

    // Every synchronised table of the current counter as sorted row texts: local ids and the
    // per-device columns left out (stock kept), each reference as the sync_id of the row it names.
    static QMap<QString, QStringList> snapshot()
    {
        // The whole reading is one job, so the lookups of referenced rows run on the same
        // connection as the row query around them.
        auto job = [](Connection& db) {
            QMap<QString, QStringList> tables;
            for (const QString& table : SyncServiceTestAccess::syncTables()) {
                QStringList texts;
                // Selecting all columns means that a column added to a table later is compared
                // too, unless isLocalOnly() names it.
                for (const QVariantMap& row : db.query(QStringLiteral("SELECT * FROM %1").arg(table))) {
                    QStringList fields;
                    // QVariantMap iterates in key order, so the fields line up even where two
                    // databases declare their columns in a different order.
                    for (auto it = row.cbegin(); it != row.cend(); ++it) {
                        const QString& column = it.key();
                        // stock counts as local-only for the sync, yet counters that hold the same
                        // moves have to arrive at the same figure, so it stays in the comparison.
                        if (SyncServiceTestAccess::isLocalOnly(column) && column != QLatin1String("stock"))
                            continue;
                        QVariant value = it.value();
                        // Local ids differ between counters: a customer may be 3 here and 1 there.
                        // Replacing the id by the sync_id of its row makes equal references read
                        // equal.
                        const QString referenced = SyncServiceTestAccess::referencedTable(column);
                        if (!referenced.isEmpty())
                            value = db.scalar(
                                QStringLiteral("SELECT sync_id FROM %1 WHERE id = ?").arg(referenced),
                                {value});
                        // An invalid value and an SQL NULL both read NULL, which keeps them apart
                        // from an empty string, written as nothing after the equals sign.
                        fields.append(
                            column + QLatin1Char('=') +
                            (value.isValid() && !value.isNull() ? value.toString() : QStringLiteral("NULL")));
                    }
                    texts.append(fields.join(QStringLiteral(", ")));
                }
                // The query has no ORDER BY and rows arrive in a different order at each counter,
                // so the texts are sorted before they are compared.
                texts.sort();
                tables.insert(table, texts);
            }
            return tables;
        };
        return await(store().run(job));
    }
    static void expectSameTables(const QMap<QString, QStringList>& expected,
                                 const QMap<QString, QStringList>& actual, const char* what)
    {
        // Walks the tables of expected; a table absent from actual compares as an empty list.
        // snapshot() inserts a table even when it has no rows, so both sides have the same keys
        // here.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(actual.value(it.key()), it.value()) << what << ": " << it.key().toStdString();
    }

    // One sale line in the form saveSale() takes. productId is a QVariant so that an invalid one
    // can stand for a line without product. line_total follows from the other two: price 3.0 with
    // quantity 2 gives 6.0.
    static QVariantMap line(const QVariant& productId, const QString& name, double price, qint64 quantity)
    {
        return {{QStringLiteral("product_id"), productId},
                {QStringLiteral("product_name"), name},
                {QStringLiteral("price"), price},
                {QStringLiteral("quantity"), quantity},
                {QStringLiteral("line_total"), price * double(quantity)},
                {QStringLiteral("buying_cost"), 1.0}};
    }

    // Filled by collectLog() through capturedLog. GoogleTest builds a new fixture for each test,
    // so it starts empty.
    QStringList log;
};

// The parameter is the number of records in a pulled page. With 1, a record and the row it names
// can never share a page, so a reference to a later row has to survive a page border; with 2 some
// pairs do share one.
class PagedPendingTest : public PendingTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(PagedPendingTest, ANewCounterEndsWithExactlyTheTablesOfTheCountersThatWroteThem)
{
    // Set before the first pass, so the pulls of all three counters are paged alike.
    server.setPullPageSize(GetParam());

    // Counter A: a customer with a due sale and a due payment, a purchase of 10, a sale of a
    // product that counter B deletes, and a refund of a line without product.
    const qint64 customer = await(
        store().insertCustomer(shop, QStringLiteral("Rina"), QStringLiteral("01711111111"), std::nullopt));
    // A total of 20 with 5 paid leaves 15 due. It is the one sale here with a due amount, which
    // the check on customer_id below relies on.
    await(store().saveSale(shop, owner, customer, QStringLiteral("Rina"),
                           {line(QVariant(), QStringLiteral("Service"), 20.0, 1)}, 20.0, 0, 0, 20.0, 5.0, 0,
                           15.0));
    await(store().addCustomerPayment(shop, customer, 6.0));
    await(store().recordPurchase(shop, QStringLiteral("555"), QStringLiteral("Rice"), std::nullopt, 3.0, 4.0,
                                 10, owner));
    // The purchase itself created the product for barcode 555, so its id has to be looked up
    // afterwards.
    const qint64 rice =
        scalar(QStringLiteral("SELECT id FROM pos_products WHERE barcode = '555'")).toLongLong();
    const qint64 soap = await(store().insertProduct(shop, QStringLiteral("Soap"), QStringLiteral("777"),
                                                    std::nullopt, 1.0, 2.0, 5, std::nullopt));
    await(store().saveSale(shop, owner, std::nullopt, QStringLiteral("Walking Customer"),
                           {line(soap, QStringLiteral("Soap"), 2.0, 1)}, 2.0, 0, 0, 2.0, 2.0, 0, 0));
    const qint64 looseSale = await(
        store().saveSale(shop, owner, std::nullopt, QStringLiteral("Walking Customer"),
                         {line(QVariant(), QStringLiteral("Gift wrap"), 3.0, 2)}, 6.0, 0, 0, 6.0, 6.0, 0, 0));
    // This sale has a single line, so the query can give just one id.
    const qint64 looseLine =
        scalar(QStringLiteral("SELECT id FROM pos_sale_items WHERE sale_id = ?"), {looseSale}).toLongLong();
    // Takes back 1 of the 2 wraps for 3.0. The line has no product, so the refund has none to
    // refer to either.
    await(store().refundSaleItem(shop, owner, looseLine, 1, 3.0));
    // Taken while A is current: from here on the rows are found at other counters by these
    // sync_ids.
    const QString customerId = syncIdOf(QStringLiteral("pos_customers"), customer);
    const QString riceId = syncIdOf(QStringLiteral("pos_products"), rice);
    const QString soapId = syncIdOf(QStringLiteral("pos_products"), soap);
    syncPass();

    // Counter B takes it all and deletes the sold product.
    useCounter(QStringLiteral("b"));
    syncPass();
    // An assertion, because without the soap at B nothing would be deleted and the rest would test
    // a different story.
    ASSERT_GT(idOf(QStringLiteral("pos_products"), soapId), 0);
    await(store().deleteProduct(idOf(QStringLiteral("pos_products"), soapId)));
    // Sends B's deletion out, so that A and the new counter learn of it from the server.
    syncPass();

    // Counter A edits the customer and the product after the payment and the purchase went out,
    // so both now come after the rows that refer to them.
    useCounter(QStringLiteral("a"));
    // customer is A's local id, valid again now that A is current.
    execute(QStringLiteral("UPDATE pos_customers SET address = 'New street' WHERE id = ?"), {customer});
    await(store().updateProduct(rice, QStringLiteral("Rice 5 kg"), QStringLiteral("555"), std::nullopt, 3.0,
                                4.5, std::nullopt, 10, 10));
    syncPass();
    useCounter(QStringLiteral("b"));
    syncPass();

    // A new counter of the shop.
    useCounter(QStringLiteral("new"));
    // This counter has no cursor yet and reads the whole history in small pages, meeting the
    // payment before its customer and the purchase before its product.
    syncPass();

    // Exactly one: a record that waited must be applied once, not again on a later page.
    EXPECT_EQ(count(QStringLiteral("pos_due_payments"), QStringLiteral("amount = 6")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT c.address FROM pos_due_payments p JOIN pos_customers c "
                                    "ON c.id = p.customer_id")),
              QVariant(QStringLiteral("New street")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT customer_id FROM pos_sales WHERE due_amount > 0")).toLongLong(),
              idOf(QStringLiteral("pos_customers"), customerId));
    EXPECT_EQ(count(QStringLiteral("pos_purchases"), QStringLiteral("quantity = 10")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT product_id FROM pos_purchases")).toLongLong(),
              idOf(QStringLiteral("pos_products"), riceId));
    // The stock is the 10 of the purchase; neither the later edit of the product nor the waiting
    // may count it twice.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT stock FROM pos_products WHERE sync_id = ?"), {riceId}).toLongLong(),
        10);
    // A refund without product holds 0, while the sale line checked next holds NULL.
    EXPECT_EQ(scalar(QStringLiteral("SELECT product_id FROM pos_refunds")), QVariant(qint64(0)))
        << "a refund of a line without product";
    EXPECT_EQ(count(QStringLiteral("pos_sale_items"),
                    QStringLiteral("product_name = 'Soap' AND product_id IS NULL")),
              1)
        << "a line of a product deleted elsewhere";
    EXPECT_EQ(count(QStringLiteral("sync_pending")), 0) << "nothing is left waiting";
    // The log spans the passes of all counters in this test, so none of them may have ended with a
    // record still waiting.
    EXPECT_TRUE(logged(QStringLiteral("SYNC PULL PENDING")).isEmpty());
    const auto newCounter = snapshot();

    // A's last pass came before B's, so it gets one more before its tables serve as the reference.
    useCounter(QStringLiteral("a"));
    syncPass();
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT stock FROM pos_products WHERE sync_id = ?"), {riceId}).toLongLong(),
        10);
    const auto counterA = snapshot();
    useCounter(QStringLiteral("b"));
    // B needs no further pass: its last one already came after A's final edits.
    const auto counterB = snapshot();

    // Two empty tables would also compare equal, so this makes sure that there is something to
    // compare.
    EXPECT_EQ(counterA.value(QStringLiteral("pos_due_payments")).size(), 1);
    expectSameTables(counterA, newCounter, "new counter against A");
    expectSameTables(counterA, counterB, "B against A");
}

// The names come out as Pages1 and Pages2; GoogleTest accepts just letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P(PageSizes, PagedPendingTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Pages" + std::to_string(info.param);
                         });

TEST_F(PendingTest, ARecordWaitsAcrossPassesForTheRowItNames)
{
    useCounter(QStringLiteral("b"));
    server.putRow(shop, QStringLiteral("pos_due_payments"),
                  {{QStringLiteral("sync_id"), QStringLiteral("pay-1")},
                   {QStringLiteral("customer_sync_id"), QStringLiteral("late-customer")},
                   {QStringLiteral("amount"), 6.5},
                   {QStringLiteral("payment_date"), QStringLiteral("2026-01-05T10:00:00.000")},
                   {QStringLiteral("updated_at"), 1000}});
    server.putRow(shop, QStringLiteral("pos_stock_moves"),
                  {{QStringLiteral("sync_id"), QStringLiteral("move-1")},
                   {QStringLiteral("product_sync_id"), QStringLiteral("late-product")},
                   {QStringLiteral("delta"), 7},
                   {QStringLiteral("reason"), QStringLiteral("adjust")},
                   {QStringLiteral("created_at"), QStringLiteral("2026-01-05T09:00:00.000")}});

    pullNow();
    // A payment needs its customer, so no half-linked row may be visible in the meantime.
    EXPECT_EQ(count(QStringLiteral("pos_due_payments")), 0);
    EXPECT_EQ(count(QStringLiteral("sync_pending"),
                    QStringLiteral(
                        "table_name = 'pos_due_payments' AND held = 1 AND ref_sync_id = 'late-customer'")),
              1);
    EXPECT_EQ(count(QStringLiteral("pos_stock_moves"), QStringLiteral("product_id IS NULL")), 1)
        << "an optional reference does not hold its row back";
    // One line sums up the pull: the payment is the 1 record that waits, and the move, already
    // stored with a NULL product, is the 1 stored row.
    EXPECT_EQ(logged(QStringLiteral("SYNC PULL PENDING")),
              QStringList{QStringLiteral("SYNC PULL PENDING: 1 records wait for a row that has not arrived, "
                                         "0 cannot be applied, 1 stored rows wait for a reference")});

    // A newer copy of the waiting record replaces the kept one.
    server.putRow(shop, QStringLiteral("pos_due_payments"),
                  {{QStringLiteral("sync_id"), QStringLiteral("pay-1")},
                   {QStringLiteral("customer_sync_id"), QStringLiteral("late-customer")},
                   {QStringLiteral("amount"), 8.0},
                   {QStringLiteral("payment_date"), QStringLiteral("2026-01-05T10:00:00.000")},
                   {QStringLiteral("updated_at"), 2000}});
    pullNow();
    EXPECT_EQ(count(QStringLiteral("sync_pending"), QStringLiteral("table_name = 'pos_due_payments'")), 1);

    server.putRow(shop, QStringLiteral("pos_customers"),
                  {{QStringLiteral("sync_id"), QStringLiteral("late-customer")},
                   {QStringLiteral("name"), QStringLiteral("Rina")},
                   {QStringLiteral("mobile"), QStringLiteral("017")}});
    server.putRow(shop, QStringLiteral("pos_products"),
                  {{QStringLiteral("sync_id"), QStringLiteral("late-product")},
                   {QStringLiteral("name"), QStringLiteral("Tea")},
                   {QStringLiteral("price"), 2.0}});
    // Read before the pull, to show that applying what had waited is announced like any other
    // change.
    const int version = sync().dataVersionNotifier.value();
    pullNow();
    const auto payments = rows(QStringLiteral("SELECT * FROM pos_due_payments"));
    ASSERT_EQ(payments.size(), 1);
    // 8.0 and not 6.5: the copy applied is the one that replaced the first.
    EXPECT_EQ(payments[0].value(QStringLiteral("amount")).toDouble(), 8.0);
    EXPECT_EQ(payments[0].value(QStringLiteral("customer_id")).toLongLong(),
              idOf(QStringLiteral("pos_customers"), QStringLiteral("late-customer")));
    EXPECT_EQ(payments[0].value(QStringLiteral("dirty")).toInt(), 0);
    // The move was stored two pulls earlier without a product. Its delta of 7 counts only once the
    // reference is filled in, so 7 proves both the link and the new sum.
    EXPECT_EQ(scalar(QStringLiteral("SELECT stock FROM pos_products")).toLongLong(), 7);
    // Both entries are gone, the held payment and the note about the stored move.
    EXPECT_EQ(count(QStringLiteral("sync_pending")), 0);
    EXPECT_GT(sync().dataVersionNotifier.value(), version);
    EXPECT_EQ(count(QStringLiteral("pos_due_payments"), QStringLiteral("dirty = 1")), 0)
        << "nothing is sent back";
}

TEST_F(PendingTest, ARequiredReferenceToARowDeletedBeforeItArrivedIsStoredAbsent)
{
    useCounter(QStringLiteral("b"));
    server.putRow(shop, QStringLiteral("pos_promotions"),
                  {{QStringLiteral("sync_id"), QStringLiteral("promo-1")},
                   {QStringLiteral("product_sync_id"), QStringLiteral("gone-product")},
                   {QStringLiteral("discount_type"), QStringLiteral("percent")},
                   {QStringLiteral("discount_value"), 10},
                   {QStringLiteral("created_date"), QStringLiteral("2026-01-05T10:00:00.000")}});
    // Page size 1 keeps each record in a page of its own.
    server.setPullPageSize(1);
    pullNow();
    EXPECT_EQ(count(QStringLiteral("pos_promotions")), 0);
    // The deletion is the first this counter hears of the product, so there is no local row to
    // remove, but it settles that none will come.
    server.putRow(
        shop, QStringLiteral("pos_products"),
        {{QStringLiteral("sync_id"), QStringLiteral("gone-product")}, {QStringLiteral("is_deleted"), 1}});
    pullNow();
    // Waiting longer would be pointless, so the promotion is stored with 0 in its required column.
    EXPECT_EQ(scalar(QStringLiteral("SELECT product_id FROM pos_promotions")), QVariant(qint64(0)));
    EXPECT_EQ(count(QStringLiteral("sync_pending")), 0);
}

TEST_F(PendingTest, ARecordThatCanNeverApplyIsKeptWithItsErrorAndCountedAtEveryPass)
{
    // The record has no title, which the table requires, so the insert fails however often it is
    // tried.
    server.putRow(shop, QStringLiteral("pos_expenses"),
                  {{QStringLiteral("sync_id"), QStringLiteral("no-title")},
                   {QStringLiteral("category"), QStringLiteral("Other")},
                   {QStringLiteral("amount"), 5},
                   {QStringLiteral("expense_date"), QStringLiteral("2026-01-05T10:00:00.000")},
                   {QStringLiteral("username"), owner}});
    // Two passes, to tell what is logged once from what is logged at each pass.
    syncPass();
    syncPass();

    EXPECT_GT(cursor(), 0) << "the pull went past it";
    const auto kept = rows(QStringLiteral("SELECT * FROM sync_pending"));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].value(QStringLiteral("sync_id")).toString(), QStringLiteral("no-title"));
    EXPECT_TRUE(kept[0].value(QStringLiteral("error")).toString().contains(QLatin1String("NOT NULL")))
        << kept[0].value(QStringLiteral("error")).toString().toStdString();
    // The record is kept together with its error, so its content is not lost although the cursor
    // has moved on.
    EXPECT_TRUE(kept[0].value(QStringLiteral("record")).toString().contains(QLatin1String("Other")));
    EXPECT_EQ(logged(QStringLiteral("SYNC PULL HELD")).size(), 1) << "the error itself is written once";
    EXPECT_EQ(logged(QStringLiteral("SYNC PULL PENDING")).size(), 2);
    EXPECT_TRUE(logged(QStringLiteral("SYNC PULL PENDING"))
                    .constLast()
                    .contains(QLatin1String("1 cannot be applied")));
    // With no trigger on sync_pending, keeping or dropping a record there sets off no other write.
    EXPECT_EQ(count(QStringLiteral("sqlite_master"),
                    QStringLiteral("type = 'trigger' AND tbl_name = 'sync_pending'")),
              0);
}

} // namespace
