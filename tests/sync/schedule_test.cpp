/*
 * Checks when a sync run starts, steps aside or ends, by driving the one shared service against
 * the fake server. The tests judge a run by the requests the server recorded, the dirty flags left
 * in the local tables and the stored token. Where timing matters, a signal spy counts finished
 * runs, and it has to exist before the calls it watches.
 */
#include "sync_fixture.h"

#include <QSignalSpy>

namespace {

class ScheduleTest : public SyncTest
{
};

TEST_F(ScheduleTest, FiveSyncSoonCallsGiveOneRunAfterTheLast)
{
    QSignalSpy runs(&sync(), &SyncService::_runFinished);
    for (int i = 0; i < 5; ++i)
        sync().syncSoon();
    // Control has not gone back to the event loop since the calls, so no timer can have fired yet.
    EXPECT_EQ(pullCount(), 0) << "nothing runs before the quiet period";
    ASSERT_TRUE(runs.wait(5000));
    // Three more quiet periods with no second run.
    EXPECT_FALSE(runs.wait(3 * debounceMs));
    // The spy keeps what it saw in both waits, so one entry means the 300 ms after the first run
    // stayed quiet.
    EXPECT_EQ(runs.size(), 1);
    EXPECT_EQ(pullCount(), 1);
}

TEST_F(ScheduleTest, ARunThatFindsAnotherInProgressDoesNothing)
{
    givenRawProduct(QStringLiteral("Tea"));
    // The task is kept instead of awaited, so the next call finds this run still in progress.
    auto first = sync().syncNow();
    EXPECT_TRUE(sync().isSyncingNotifier.value());
    await(sync().syncNow());
    // The first run has to end before the counts below, since its own push and pull are the ones
    // expected.
    await(std::move(first));
    EXPECT_EQ(pushBodies().size(), 1);
    EXPECT_EQ(pullCount(), 1);
    EXPECT_FALSE(sync().isSyncingNotifier.value());
}

TEST_F(ScheduleTest, ALogoutDuringARunStillSendsWhatWasWrittenAfterThatRunsPush)
{
    // At full scale the logout's limit of 8 seconds lies far beyond what its runs take here.
    sync().setTimeScale(1.0);
    // The last sale of a shift is saved while a periodic run is past its push, and the cashier
    // logs out at once.
    std::optional<QCoro::Task<>> logout;
    QMetaObject::Connection late =
        QObject::connect(&server, &FakeShopServer::requestReceived, &server, [&](const QString& endpoint) {
            // The first pull marks the point where the push is over. Once the logout has started,
            // later pulls are ignored, so the row is written only once.
            if (logout || endpoint != QLatin1String("sync.php") ||
                server.requests().last().json.value(QStringLiteral("action")) != QStringLiteral("pull"))
                return;
            store().insertCategory(shop, QStringLiteral("Late"), 0);
            // A signal handler cannot await, so the task is parked in the optional and awaited
            // after the pass.
            logout.emplace(sync().onLogout());
        });
    syncPass();
    // The handler refers to locals of this test and must not outlive them.
    QObject::disconnect(late);
    ASSERT_TRUE(logout);
    await(std::move(*logout));

    const auto sent = server.rows(shop, QStringLiteral("pos_categories"));
    ASSERT_EQ(sent.size(), 1) << "sent before the session ended";
    EXPECT_EQ(sent[0].value(QStringLiteral("name")).toString(), QStringLiteral("Late"));
    EXPECT_EQ(count(QStringLiteral("pos_categories"), QStringLiteral("dirty = 1")), 0);
    EXPECT_FALSE(tokens->contains(SyncServiceTestAccess::tokenKeyFor(shop)));
    EXPECT_EQ(SyncServiceTestAccess::syncShopId(), QString());
}

TEST_F(ScheduleTest, WithoutAReachableHostNothingIsSent)
{
    givenRawProduct(QStringLiteral("Tea"));
    // Names under .invalid never resolve, so the host lookup fails while the fake server keeps
    // listening.
    setEnv({{QStringLiteral("API_BASE_URL"), QStringLiteral("https://no-such-host.invalid")},
            {QStringLiteral("API_KEY"), server.apiKey()}});
    // Set to true first, so that false afterwards can only come from the run.
    sync().isOnlineNotifier.setValue(true);
    syncPass();
    EXPECT_FALSE(sync().isOnlineNotifier.value());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(count(QStringLiteral("pos_products"), QStringLiteral("dirty = 1")), 1);
    EXPECT_FALSE(sync().isSyncingNotifier.value());
}

TEST_F(ScheduleTest, AnExpiredSessionRemovesTheTokenAndStopsLaterRuns)
{
    givenRawProduct(QStringLiteral("Tea"));
    // Only the server forgets the token here; the counter still holds its copy until the run is
    // refused.
    server.revokeTokens(shop);
    syncPass();
    EXPECT_FALSE(tokens->contains(SyncServiceTestAccess::tokenKeyFor(shop)));
    EXPECT_EQ(pullCount(), 0);
    EXPECT_EQ(count(QStringLiteral("pos_products"), QStringLiteral("dirty = 1")), 1)
        << "kept for a later sign-in";

    // Cleared so that the check below sees the second pass alone.
    server.clearRequests();
    syncPass();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ScheduleTest, ThePeriodicTimerRunsFromStartUntilStop)
{
    QSignalSpy runs(&sync(), &SyncService::_runFinished);
    await(sync().initAutoSync());
    ASSERT_TRUE(runs.wait(5000)); // the run at once
    ASSERT_TRUE(runs.wait(5000)); // a tick
    sync().stop();
    // Read after the stop, because more than the two awaited runs may have finished by then.
    const qsizetype seen = runs.size();
    EXPECT_FALSE(runs.wait(2 * periodMs));
    EXPECT_EQ(runs.size(), seen);
}

} // namespace
