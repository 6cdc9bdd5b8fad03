// Online login, the sync side of a session and the server user actions, against the fake shop
// server and a real database file.
#include "accounts_fixture.h"

#include "services/app_translations.h"
#include "services/preferences.h"
#include "services/session_service.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Fault = FakeShopServer::Fault;
using Response = FakeShopServer::Response;

namespace {

const QString shop = QStringLiteral("S1");
const QString owner = QStringLiteral("owner");
const QString ownerPassword = QStringLiteral("secret1");

// Reads wait while the gate is closed: holds a sync run at its token read.
class GatedCredentialStore : public MemoryCredentialStore
{
public:
    // The key is taken by value because the coroutine may suspend before it uses it; a reference
    // could outlive the caller's string.
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // Counted before the wait, so a read that is still held already shows in the count.
        ++reads;
        // An open gate must skip the wait: awaiting a change that has already happened would
        // suspend until the next one.
        if (!_open.value())
            co_await qCoro(&_open, &NotifierBase::changed);
        // The lookup comes after the wait, so a held read returns what the store holds when the
        // gate opens, not what it held when the read was called.
        co_return co_await MemoryCredentialStore::read(key);
    }

    // Holds reads that arrive from now on; one that is already past its check goes on.
    void close() { _open.setValue(false); }
    void open() { _open.setValue(true); }

    int reads = 0;

private:
    // Open at first, so that a test can sign in through this store before it closes the gate.
    Notifier<bool> _open{true};
};

// A sign-in takes two steps here: onlineLogin() asks the server and stores token and shop, then
// beginSession() starts the syncing. signIn() makes just the first step, signInVerified() both.
// Tests of an offline sign-in call beginSession() directly with false as its last argument.
class SessionTest : public AccountsTest
{
protected:
    // Adds the shop and its owner on the fake server alone; the local tables stay empty until a
    // sign-in copies something into them.
    void givenServerShop(const QString& shopId = shop)
    {
        server.addShop(shopId, owner, QStringLiteral("0170"), ownerPassword);
    }

    OnlineLoginResult signIn(const QString& username = owner, const QString& password = ownerPassword,
                             const QString& shopId = shop)
    {
        return await(sync().onlineLogin(shopId, username, password));
    }

    // A complete verified sign-in of the owner, as the login screen makes it.
    void signInVerified(const QString& shopId = shop, bool waitForItsRun = true)
    {
        // ASSERT_EQ needs a void function and, when it fails, leaves just this helper; the calling
        // test runs on.
        ASSERT_EQ(signIn(owner, ownerPassword, shopId).status, OnlineLoginStatus::verified);
        // These fields are static, and they are set before beginSession() so that the run it
        // starts already finds the signed-in user.
        SessionService::currentShopId = shopId;
        SessionService::currentUsername = owner;
        SessionService::currentRole = QStringLiteral("admin");
        // The final true says that the server has confirmed this sign-in. With false the session
        // would be pending and the next run would have to confirm it first.
        await(sync().beginSession(shopId, owner, ownerPassword, true));
        // beginSession() does not wait for the run it starts. Pass false when that run, or one
        // before it, is held by a closed gate, or the wait here would not end.
        if (waitForItsRun)
            waitUntilSyncIdle();
    }

    // Reads through the service, while storeSyncShop() writes the preference key itself, so both
    // must mean the same key. With no shop stored the result compares equal to QString().
    static QString storedSyncShop() { return SyncServiceTestAccess::syncShopId(); }
    static void storeSyncShop(const QString& shopId)
    {
        Preferences::store().setValue(QStringLiteral("sync_shop_id"), shopId);
    }
};

TEST_F(SessionTest, UnknownShopIsRefusedBeforeLogin)
{
    const OnlineLoginResult result = signIn();
    EXPECT_EQ(result.status, OnlineLoginStatus::rejected);
    EXPECT_EQ(result.message, tr_(QStringLiteral("shop_not_on_server")));
    // The two counts prove the order: the shop is looked up once, and the password is not sent for
    // a shop the server does not know.
    EXPECT_EQ(server.requestCount(QStringLiteral("shop_status.php")), 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("login.php")), 0);
}

TEST_F(SessionTest, VerifiedSignInCopiesTheUserAndStoresTokenAndShop)
{
    givenServerShop();
    FakeShopServer::User mia;
    mia.username = QStringLiteral("mia");
    mia.password = QStringLiteral("pw-mia");
    mia.role = QStringLiteral("manager");
    mia.firstName = QStringLiteral("Mia");
    mia.lastName = QStringLiteral("Lund");
    mia.email = QStringLiteral("mia@example.com");
    mia.mobile = QStringLiteral("0190");
    server.addUser(shop, mia);
    const OnlineLoginResult result = signIn(QStringLiteral("mia"), QStringLiteral("pw-mia"));
    EXPECT_EQ(result.status, OnlineLoginStatus::verified);
    EXPECT_EQ(result.message, std::nullopt);

    const auto token = storedToken(shop);
    // Stops the test here if there is no token, since the next line dereferences it.
    ASSERT_TRUE(token);
    EXPECT_TRUE(server.sessionFor(*token));
    EXPECT_EQ(storedSyncShop(), shop);
    EXPECT_EQ(count(QStringLiteral("pos_shops")), 1);
    const auto users =
        rows(QStringLiteral("SELECT username, role, first_name, last_name, email, mobile, is_active"
                            " FROM pos_users"));
    // The server shop has two users, the owner and mia; a single row shows that just the one who
    // signed in is copied.
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0].value(QStringLiteral("role")), QStringLiteral("manager"));
    EXPECT_EQ(users[0].value(QStringLiteral("first_name")), QStringLiteral("Mia"));
    EXPECT_EQ(users[0].value(QStringLiteral("mobile")), QStringLiteral("0190"));
    // The copied password signs in locally too.
    EXPECT_TRUE(
        await(DatabaseHelper::instance().login(shop, QStringLiteral("mia"), QStringLiteral("pw-mia"))));
}

TEST_F(SessionTest, InactiveUserIsRefusedAndNothingIsWritten)
{
    givenServerShop();
    // The password is right, so the false active flag at the end is the one reason left for a
    // refusal.
    server.addUser(shop, QStringLiteral("sam"), QStringLiteral("pw-sam"), QStringLiteral("salesman"), false);
    const OnlineLoginResult result = signIn(QStringLiteral("sam"), QStringLiteral("pw-sam"));
    EXPECT_EQ(result.status, OnlineLoginStatus::rejected);
    // The same text as for wrong credentials, so the message does not tell the two cases apart.
    EXPECT_EQ(result.message, tr_(QStringLiteral("server_user_mismatch")));
    // Not even the shop row exists: the user must be judged before the first write, or a refused
    // sign-in would leave traces.
    EXPECT_EQ(count(QStringLiteral("pos_shops")), 0);
    EXPECT_EQ(count(QStringLiteral("pos_users")), 0);
    EXPECT_EQ(storedToken(shop), std::nullopt);
    EXPECT_EQ(storedSyncShop(), QString());
}

TEST_F(SessionTest, UserWithoutActiveFlagIsActive)
{
    givenServerShop();
    // The injected answer has a role but no active flag, and a missing flag must not lock the user
    // out. The fake server never issued tok-1, so the test compares the stored text and does not
    // look for a session.
    server.injectFault(
        QStringLiteral("login.php"),
        Fault::answer(Response::ok(
            {{QStringLiteral("token"), QStringLiteral("tok-1")},
             {QStringLiteral("user"), QJsonObject{{QStringLiteral("role"), QStringLiteral("salesman")}}}})));
    EXPECT_EQ(signIn().status, OnlineLoginStatus::verified);
    EXPECT_EQ(storedToken(shop), QStringLiteral("tok-1"));
}

TEST_F(SessionTest, UnreachableServerStoresNothing)
{
    givenServerShop();
    // A shop from before serves as a marker: were the preference empty, a sign-in that cleared it
    // would look the same as one that left it alone.
    storeSyncShop(QStringLiteral("S0"));
    struct Case
    {
        const char* name;
        Fault fault;
    };
    const Case cases[] = {
        {"503 on shop_status.php", Fault::status(503)},
        {"HTML on shop_status.php", Fault::html()},
    };
    for (const Case& c : cases) {
        // Set anew for each case, because a fault without always() is used up by one request.
        server.injectFault(QStringLiteral("shop_status.php"), c.fault);
        const OnlineLoginResult result = signIn();
        EXPECT_EQ(result.status, OnlineLoginStatus::unreachable) << c.name;
        // No message, unlike a refusal: the status alone tells the caller that no verdict came
        // from the server.
        EXPECT_EQ(result.message, std::nullopt) << c.name;
    }
    // The third way to be unreachable: no answer at all, after an error status and an unreadable
    // body.
    server.close();
    EXPECT_EQ(signIn().status, OnlineLoginStatus::unreachable);
    EXPECT_EQ(storedSyncShop(), QStringLiteral("S0"));
    EXPECT_EQ(storedToken(shop), std::nullopt);
    EXPECT_EQ(count(QStringLiteral("pos_users")), 0);
}

TEST_F(SessionTest, ServerRefusalsBecomeMessages)
{
    givenServerShop();
    struct Case
    {
        Fault fault;
        QString message;
    };
    // Texts meant for the user pass through unchanged, while known technical errors become
    // server_error. A refusal without a text counts as wrong credentials. In the last case the
    // server says ok, but the token is the number 42 and not a string, so the answer cannot be
    // used.
    const Case cases[] = {
        {Fault::rejected(QStringLiteral("Too many attempts, try again in 5 minutes")),
         QStringLiteral("Too many attempts, try again in 5 minutes")},
        {Fault::rejected(QStringLiteral("Invalid API key")), tr_(QStringLiteral("server_error"))},
        {Fault::rejected(QStringLiteral("Invalid JSON")), tr_(QStringLiteral("server_error"))},
        {Fault::rejected(QStringLiteral("Invalid credentials")), tr_(QStringLiteral("server_user_mismatch"))},
        {Fault::rejectedWithoutError(), tr_(QStringLiteral("server_user_mismatch"))},
        {Fault::tokenRequired(), tr_(QStringLiteral("server_error"))},
        {Fault::answer(
             Response::ok({{QStringLiteral("token"), 42}, {QStringLiteral("user"), QJsonObject{}}})),
         tr_(QStringLiteral("server_error"))},
    };
    for (const Case& c : cases) {
        // The fault sits on login.php, so the shop lookup before it gets its real answer and each
        // case reaches the login.
        server.injectFault(QStringLiteral("login.php"), c.fault);
        const OnlineLoginResult result = signIn();
        EXPECT_EQ(result.status, OnlineLoginStatus::rejected) << c.message.toStdString();
        EXPECT_EQ(result.message, c.message);
    }
    // Checked once after all seven refusals, since a single one that stored something would show
    // here.
    EXPECT_EQ(storedToken(shop), std::nullopt);
    EXPECT_EQ(storedSyncShop(), QString());
}

TEST_F(SessionTest, BeginSessionDropsTheTokensItNoLongerOwns)
{
    // Both tokens are written directly, without a login, so what happens to them afterwards is the
    // work of beginSession() alone.
    await(tokens->write(SyncServiceTestAccess::tokenKeyFor(QStringLiteral("S0")), QStringLiteral("old")));
    await(tokens->write(SyncServiceTestAccess::tokenKeyFor(shop), QStringLiteral("mine")));
    storeSyncShop(QStringLiteral("S0"));

    // Moving from S0 to S1 with a confirmed sign-in: the token of the shop left behind goes, while
    // S1's stays, because a real login would just have stored it.
    await(sync().beginSession(shop, owner, ownerPassword, true));
    EXPECT_EQ(storedToken(QStringLiteral("S0")), std::nullopt);
    EXPECT_EQ(storedToken(shop), QStringLiteral("mine"));
    EXPECT_EQ(storedSyncShop(), shop);
    EXPECT_TRUE(sync().isPeriodicSyncRunning());
    EXPECT_FALSE(sync().hasPendingVerification());

    // Signed in while the server was unreachable: this shop's token goes too, until confirmed.
    server.close();
    await(sync().beginSession(shop, owner, ownerPassword, false));
    EXPECT_EQ(storedToken(shop), std::nullopt);
    // The pending sign-in takes the place of the dropped token: the next run has to log in and
    // fetch a new one before it can sync.
    EXPECT_TRUE(sync().hasPendingVerification());
    EXPECT_TRUE(sync().isPeriodicSyncRunning());
}

TEST_F(SessionTest, AVerifiedSignInToAnotherShopDropsTheTokenOfTheSessionLeftBehind)
{
    // The app was closed without a logout: shop S0 still syncs here with its token.
    givenServerShop(QStringLiteral("S0"));
    givenServerShop();
    // A token the server really knows, so S0 is a live session and not just a leftover entry.
    const QString left = server.issueToken(QStringLiteral("S0"), owner);
    await(tokens->write(SyncServiceTestAccess::tokenKeyFor(QStringLiteral("S0")), left));
    storeSyncShop(QStringLiteral("S0"));

    // Unlike the test above, this one goes through onlineLogin(), which already replaces the
    // stored shop S0 by S1. When beginSession() runs, the name S0 is gone, so its token has to be
    // dropped no later than that name.
    signInVerified(shop);
    EXPECT_EQ(storedSyncShop(), shop);
    EXPECT_TRUE(storedToken(shop));
    // No later step removes a token that no stored shop names any more.
    EXPECT_EQ(storedToken(QStringLiteral("S0")), std::nullopt);
    await(sync().onLogout(false));
    EXPECT_EQ(storedToken(shop), std::nullopt);
    EXPECT_EQ(storedToken(QStringLiteral("S0")), std::nullopt);
}

TEST_F(SessionTest, OfflineSignInIsConfirmedByTheNextRunAndTakesTheServersRole)
{
    givenServerShop();
    server.addUser(shop, QStringLiteral("mia"), QStringLiteral("pw-mia"), QStringLiteral("manager"), true);
    // Known locally as a salesman from an earlier sign-in; the server has promoted her since.
    await(DatabaseHelper::instance().ensureShopRow(shop));
    await(DatabaseHelper::instance().syncUserFromServer(shop, QStringLiteral("mia"), QStringLiteral("pw-mia"),
                                                        QStringLiteral("salesman"), {}, {}, {}, {}));
    // The session starts with the old role, so that the later change to manager can come from
    // nowhere but the server's answer.
    SessionService::currentShopId = shop;
    SessionService::currentUsername = QStringLiteral("mia");
    SessionService::currentRole = QStringLiteral("salesman");

    // The run that the session start begins finds the server down: nothing changes.
    server.injectFault(QStringLiteral("login.php"), Fault::status(503).always());
    await(sync().beginSession(shop, QStringLiteral("mia"), QStringLiteral("pw-mia"), false));
    // The failed run must be over first: the checks need its result, and a run that finds another
    // one busy ends at once.
    waitUntilSyncIdle();
    EXPECT_TRUE(sync().hasPendingVerification());
    EXPECT_EQ(storedToken(shop), std::nullopt);
    // False tells the run to stop. An unreachable server is no verdict, so the sign-in stays
    // pending for a later attempt.
    EXPECT_EQ(await(SyncServiceTestAccess::verifyPendingSession(shop)), false);

    server.clearFaults();
    // The test passes no password here; the run logs in with the one that beginSession() was
    // given.
    await(sync().syncNow());
    EXPECT_FALSE(sync().hasPendingVerification());
    const auto token = storedToken(shop);
    ASSERT_TRUE(token);
    EXPECT_TRUE(server.sessionFor(*token));
    // The new role must reach both places, the running session and the local user row; otherwise
    // the two would disagree until the next sign-in.
    EXPECT_EQ(SessionService::currentRole, QStringLiteral("manager"));
    EXPECT_EQ(rows(QStringLiteral("SELECT role FROM pos_users WHERE username = 'mia'"))[0].value(
                  QStringLiteral("role")),
              QStringLiteral("manager"));
    // Nothing pending for this shop any more: the run may go on.
    EXPECT_TRUE(await(SyncServiceTestAccess::verifyPendingSession(shop)));
}

TEST_F(SessionTest, RefusedOfflineSignInKeepsTheRunStopped)
{
    givenServerShop();
    SessionService::currentShopId = shop;
    SessionService::currentUsername = owner;
    // The server is up but knows another password, so this ends in a refusal and not in the
    // unreachable case of the test above.
    await(sync().beginSession(shop, owner, QStringLiteral("changed-since"), false));
    waitUntilSyncIdle();
    EXPECT_FALSE(await(SyncServiceTestAccess::verifyPendingSession(shop)));
    // A refusal does not clear the pending state. If it did, the next run would go on without a
    // confirmed user.
    EXPECT_TRUE(sync().hasPendingVerification());
    EXPECT_EQ(storedToken(shop), std::nullopt);
    // Another shop's run is not held up by this shop's pending sign-in.
    EXPECT_TRUE(await(SyncServiceTestAccess::verifyPendingSession(QStringLiteral("S2"))));
}

TEST_F(SessionTest, LogoutEndsTheSessionAndAWaitingLogoutLeavesANewerOneAlone)
{
    givenServerShop(QStringLiteral("S1"));
    givenServerShop(QStringLiteral("S2"));
    struct Case
    {
        const char* name;
        QString newShop; // empty: nobody signs in while the logout waits
    };
    const Case cases[] = {
        {"same shop again", QStringLiteral("S1")}, {"another shop", QStringLiteral("S2")}, {"nobody", {}}};
    // The logout waits at most 800 ms for its last run here.
    sync().setTimeScale(0.1);
    for (const Case& c : cases) {
        // A fresh store for each case, so no token carries over. The store is handed over; the
        // plain pointer returned is kept to work the gate.
        auto* gated = useCredentialStore(std::make_unique<GatedCredentialStore>());
        // Signs in through the open gate and waits until the run is done, so the next run to read
        // a token is the logout's.
        signInVerified(QStringLiteral("S1"));

        gated->close(); // the last run now waits at its token read
        // Must come before the new sign-in: a later clear would wipe the fields that
        // signInVerified() sets for the newer session.
        SessionService::clear();
        // Not awaited yet: a QCoro task starts when it is called, so the logout is now under way
        // and suspended while the test goes on.
        auto logout = sync().onLogout();
        if (!c.newShop.isEmpty()) {
            // Its own first run finds the logout's run still busy and ends at once.
            signInVerified(c.newShop, false);
            // Opened after the new session has begun, so the logout wakes up to find that the
            // session it was ending has been replaced.
            gated->open();
        }
        await(std::move(logout));

        if (c.newShop.isEmpty()) {
            // The logout gave up waiting and ended the session; let the held run finish.
            gated->open();
            waitUntilSyncIdle();
            EXPECT_EQ(storedSyncShop(), QString()) << c.name;
            EXPECT_EQ(storedToken(QStringLiteral("S1")), std::nullopt) << c.name;
            EXPECT_FALSE(sync().isPeriodicSyncRunning()) << c.name;
            continue;
        }
        EXPECT_EQ(storedSyncShop(), c.newShop) << c.name;
        const auto token = storedToken(c.newShop);
        ASSERT_TRUE(token) << c.name;
        // The token must still be good on the server too, not just present in the store.
        EXPECT_TRUE(server.sessionFor(*token)) << c.name;
        EXPECT_TRUE(sync().isPeriodicSyncRunning()) << c.name;
        // Signing in to S1 again reuses the same token key, so the old token can be missed only
        // when the new shop is S2.
        if (c.newShop != QLatin1String("S1")) {
            EXPECT_EQ(storedToken(QStringLiteral("S1")), std::nullopt) << c.name;
        }
        // Lets the runs finish and ends the session, so that the next case does not swap the store
        // under a run that still reads from it.
        waitUntilSyncIdle();
        await(sync().onLogout(false));
    }
}

TEST_F(SessionTest, ARunWhoseOldSessionExpiresLeavesTheTokenOfANewerSessionAlone)
{
    givenServerShop();
    signInVerified();
    // Copied now, because the newer session overwrites the entry under the same key.
    const QString old = *storedToken(shop);

    // While the run's request is at the server, the owner signs in again: the server issues a new
    // token and ends the old one, which the run is still using.
    QString renewed;
    QMetaObject::Connection signedInAgain =
        QObject::connect(&server, &FakeShopServer::requestReceived, &server, [&](const QString& endpoint) {
            // Acts on the first sync request and then never again, as renewed is filled by then.
            // Otherwise the requests of later runs would renew the token over and over.
            if (endpoint != QLatin1String("sync.php") || !renewed.isEmpty())
                return;
            // The order counts: revoking after issuing would end the new token along with the old
            // one.
            server.revokeTokens(shop);
            renewed = server.issueToken(shop, owner);
            // The slot cannot await, so both tasks are just started. The token is written before
            // beginSession(), in the order of a real sign-in.
            sync().credentials().write(SyncServiceTestAccess::tokenKeyFor(shop), renewed);
            sync().beginSession(shop, owner, ownerPassword, true);
        });
    await(sync().syncNow());
    // The lambda holds references to locals of this test, and the second run below must not set it
    // off.
    QObject::disconnect(signedInAgain);
    ASSERT_FALSE(renewed.isEmpty());
    ASSERT_NE(renewed, old);

    // The run learns that its own token has expired. Removing whatever is stored under the shop's
    // key would sign out the newer session, so the stored token has to survive.
    EXPECT_EQ(storedToken(shop), renewed);
    EXPECT_EQ(storedSyncShop(), shop);
    // Emptied so that the last request below can come from the new run alone.
    server.clearRequests();
    await(sync().syncNow());
    const auto requests = server.requests(QStringLiteral("sync.php"));
    ASSERT_FALSE(requests.isEmpty()) << "the newer session goes on syncing";
    EXPECT_EQ(requests.last().bearerToken(), renewed);
}

TEST_F(SessionTest, LogoutOfAnUnconfirmedSessionRunsNoLastSync)
{
    auto* gated = useCredentialStore(std::make_unique<GatedCredentialStore>());
    server.close();
    await(sync().beginSession(shop, owner, ownerPassword, false));
    waitUntilSyncIdle();
    // Taken after the first run has ended, so any increase comes from the logout.
    const int readsBefore = gated->reads;
    // The closed gate would hold a last run, and its read would still be counted; an equal count
    // therefore shows that no run was tried.
    gated->close();
    await(sync().onLogout());
    EXPECT_EQ(gated->reads, readsBefore);
    EXPECT_FALSE(sync().hasPendingVerification());
    EXPECT_FALSE(sync().isPeriodicSyncRunning());
    EXPECT_EQ(storedSyncShop(), QString());
}

TEST_F(SessionTest, RegisterShopOnline)
{
    const QString mobile = QStringLiteral("0170");
    EXPECT_EQ(await(sync().registerShopOnline(shop, owner, mobile, ownerPassword)).errorMessage,
              std::nullopt);
    EXPECT_TRUE(server.hasShop(shop));

    server.clearRequests();
    EXPECT_EQ(await(sync().registerShopOnline(shop, owner, mobile, ownerPassword)).errorMessage,
              tr_(QStringLiteral("shop_id_already_registered")));
    // The second attempt stops at the check whether the shop exists, so no registration is sent.
    EXPECT_EQ(server.requestCount(QStringLiteral("register_shop.php")), 0);

    // The shop is S2 here because S1 exists by now: its registration would stop before
    // register_shop.php and never meet the fault.
    server.injectFault(QStringLiteral("register_shop.php"),
                       Fault::rejected(QStringLiteral("Shop id not allowed")));
    EXPECT_EQ(
        await(sync().registerShopOnline(QStringLiteral("S2"), owner, mobile, ownerPassword)).errorMessage,
        QStringLiteral("Shop id not allowed"));
    server.close();
    EXPECT_EQ(
        await(sync().registerShopOnline(QStringLiteral("S3"), owner, mobile, ownerPassword)).errorMessage,
        tr_(QStringLiteral("online_required")));
}

TEST_F(SessionTest, ServerUserActions)
{
    givenServerShop();
    // JsonFields keeps the order of its entries, which the comparison of the raw body below
    // depends on.
    const JsonFields sam{{QStringLiteral("username"), QStringLiteral("sam")},
                         {QStringLiteral("first_name"), QStringLiteral("Sam")},
                         {QStringLiteral("last_name"), QJsonValue::Null},
                         {QStringLiteral("email"), QJsonValue::Null},
                         {QStringLiteral("mobile"), QStringLiteral("0180")},
                         {QStringLiteral("role"), QStringLiteral("salesman")},
                         {QStringLiteral("password"), QStringLiteral("pw-sam")}};

    // Signed out: nothing is sent.
    EXPECT_EQ(await(sync().serverUserAction(QStringLiteral("create"), sam)),
              tr_(QStringLiteral("online_required")));
    EXPECT_EQ(server.requestCount(QStringLiteral("manage_user.php")), 0);

    signInVerified();
    EXPECT_EQ(await(sync().serverUserAction(QStringLiteral("create"), sam)), std::nullopt);
    EXPECT_EQ(server.user(shop, QStringLiteral("sam"))->value(QStringLiteral("role")),
              QJsonValue(QStringLiteral("salesman")));
    const auto sent = server.requests(QStringLiteral("manage_user.php")).last();
    // The action comes first, followed by the fields in the caller's order.
    EXPECT_TRUE(sent.body.startsWith(R"({"action":"create","username":"sam","first_name":"Sam")"))
        << sent.body.toStdString();
    EXPECT_TRUE(sent.header("authorization").startsWith("Bearer "));

    // A field named "action" takes the first place's value.
    const JsonFields overriding{{QStringLiteral("username"), QStringLiteral("sam")},
                                {QStringLiteral("action"), QStringLiteral("delete")}};
    // The call says update, but the field wins: delete is sent, in first place and just once. The
    // server then removes sam, which lets the create further down succeed again.
    EXPECT_EQ(await(sync().serverUserAction(QStringLiteral("update"), overriding)), std::nullopt);
    EXPECT_EQ(server.requests(QStringLiteral("manage_user.php")).last().body,
              R"({"action":"delete","username":"sam"})");
    EXPECT_FALSE(server.user(shop, QStringLiteral("sam")));

    EXPECT_EQ(await(sync().serverUserAction(QStringLiteral("delete"),
                                            {{QStringLiteral("username"), QStringLiteral("ghost")}})),
              QStringLiteral("User not found"));

    // The user screen's calls get 15 s (3 s here), more than a sign-in's 10 s (2 s here).
    sync().setTimeScale(0.2);
    // 2.4 s lies between the two limits: a call with the sign-in's 2 s would fail, one with 3 s
    // gets its answer.
    server.injectFault(QStringLiteral("manage_user.php"), Fault::delayed(2400ms));
    EXPECT_EQ(await(sync().serverUserAction(QStringLiteral("create"), sam)), std::nullopt);
    server.injectFault(QStringLiteral("manage_user.php"), Fault::status(502));
    EXPECT_EQ(await(sync().serverUserAction(QStringLiteral("delete"), sam)),
              tr_(QStringLiteral("online_required")));
    // A 502 says nothing about the session, so the token is kept.
    EXPECT_TRUE(storedToken(shop));

    server.revokeTokens(shop);
    EXPECT_EQ(await(sync().serverUserAction(QStringLiteral("delete"), sam)),
              tr_(QStringLiteral("online_required")));
    // The message is the same as for the 502, but here the server has disowned the token, so it is
    // dropped.
    EXPECT_EQ(storedToken(shop), std::nullopt);
    EXPECT_EQ(await(sync().serverUserAction(QStringLiteral("delete"), sam)),
              tr_(QStringLiteral("online_required")));
    // The six are the create, the overridden update, the ghost, the delayed create, the 502 and
    // the revoked token. The first call while signed out and the last one without a token send
    // nothing.
    EXPECT_EQ(server.requestCount(QStringLiteral("manage_user.php")), 6);
}

} // namespace
