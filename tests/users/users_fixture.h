/*
 * Prepares the users tests in an order that matters: the server listens before its address goes
 * into the environment, and the shop exists on the server before a token is issued for it. The
 * screen is not shown by SetUp, so a test can add users first and then call showScreen, which
 * returns after the first load. Later progress is followed through the load and write counters.
 */
#pragma once

#include "await.h"
#include "fake_shop_server.h"
#include "screen_fixture.h"
#include "screens/users_security_screen.h"
#include "screens/users_security_screen_roles.h"
#include "services/api_config.h"
#include "services/credential_store.h"
#include "services/sync_service.h"
#include "widgets/list_page.h"

#include <QAbstractButton>
#include <QTest>

// The one place where tests reach the underscore fields of the screen and its roles tab; it reads
// them and changes nothing.
class UsersSecurityScreenTestAccess
{
public:
    static int loads(UsersSecurityScreen* s) { return s->_loads; }
    static ListPage* list(UsersSecurityScreen* s) { return s->_list; }
    static UsersSecurityRolesTab* security(UsersSecurityScreen* s) { return s->_security; }
    static int permissionLoads(UsersSecurityRolesTab* t) { return t->_loads; }
    static int permissionWrites(UsersSecurityRolesTab* t) { return t->_writes; }
};

// A shop signed up locally and on a fake shop server, its admin "alice" signed in with a stored
// token; the users screen of that shop shown.
class UsersScreenTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        ASSERT_TRUE(server.listen());
        setEnv({{QStringLiteral("API_BASE_URL"), server.baseUrl()},
                {QStringLiteral("API_KEY"), server.apiKey()}});
        // Keeps tokens in memory; the token written at the end of SetUp goes through this same
        // store.
        sync().setCredentialStore(std::make_unique<MemoryCredentialStore>());
        sync().reset();
        givenShop();
        server.addShop(shop, owner, QStringLiteral("01700000000"), ownerPassword);
        await(sync().credentials().write(SyncServiceTestAccess::tokenKeyFor(shop),
                                         server.issueToken(shop, owner)));
    }

    void TearDown() override
    {
        // Forgets the pointer without deleting the screen.
        screen = nullptr;
        // The service is a single instance shared by all tests, so its state must not reach the
        // next one.
        sync().reset();
        resetEnv();
        ScreenTest::TearDown();
    }

    static SyncService& sync() { return SyncService::instance(); }

    // A user on the server and in the local table alike.
    qint64 givenUserEverywhere(const QString& username, const QString& role, bool active = true)
    {
        server.addUser(shop, username, QStringLiteral("secret-pass"), role, active);
        const qint64 id = givenUser({.username = username, .role = role});
        // The local row is created without an active state, so an inactive user needs this second
        // step.
        if (!active)
            execute(QStringLiteral("UPDATE pos_users SET is_active = 0 WHERE id = ?"), {id});
        return id;
    }

    void showScreen()
    {
        screen = new UsersSecurityScreen(shop);
        show(screen, 1000, 700);
        ASSERT_TRUE(waitUntil([&] { return loads() > 0; }));
    }
    int loads() const { return UsersSecurityScreenTestAccess::loads(screen); }
    ListPage* list() const { return UsersSecurityScreenTestAccess::list(screen); }
    // Keeps the order of the list, which lets a position here serve as a table row.
    QStringList listedUsernames() const
    {
        QStringList names;
        for (const auto& row : list()->rows())
            names << row.value(QStringLiteral("username")).toString();
        return names;
    }
    void press(const char* button) const
    {
        auto* found = child<QAbstractButton>(screen, button);
        ASSERT_NE(found, nullptr) << button;
        found->click();
    }
    void select(qint64 id) const { ASSERT_TRUE(list()->selectId(id)); }

    // Reads the counter's own table; the server's record has to be checked separately.
    QVariant localActive(qint64 id) const
    {
        return scalar(QStringLiteral("SELECT is_active FROM pos_users WHERE id = ?"), {id});
    }

    FakeShopServer server;
    UsersSecurityScreen* screen = nullptr;
};
