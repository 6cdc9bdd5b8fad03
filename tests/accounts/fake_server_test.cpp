// The local shop server as the client sees it: the protocol other suites and the run command
// rely on.
#include "accounts_fixture.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// Drives the fixture's fake shop server through the real client over HTTP and checks the answers,
// refusals and session rules. A request body is built first, sent through the client and awaited,
// so a refusal surfaces as an exception that either fails the test or is turned into a comparable
// string. Tests start with no shop on the server and must register or add one before signing in.
// Tokens obtained by signing in are passed by hand into later requests, so the order of steps
// within a test matters.
class FakeServerTest : public AccountsTest
{
protected:
    // Blocks until the answer is there and lets the client's exceptions through. A bare call
    // therefore also checks that the server accepted the request.
    QJsonObject post(const QString& endpoint, JsonFields body, std::optional<QString> token = std::nullopt)
    {
        return await(client().postRaw(endpoint, std::move(body), std::move(token)));
    }

    // Folds the outcome of a request into one string: the server's own error text, or a marker in
    // angle brackets for an expired session or an accepted request. Exceptions of other types are
    // not caught and fail the test.
    QString refusalOf(const QString& endpoint, JsonFields body, std::optional<QString> token = std::nullopt)
    {
        try {
            post(endpoint, std::move(body), std::move(token));
        } catch (const ServerClient::ServerRejected& e) {
            return e.serverError;
        } catch (const ServerClient::SessionExpired&) {
            return QStringLiteral("<session expired>");
        }
        return QStringLiteral("<accepted>");
    }

    // Only builds the body and sends nothing, so the same fields serve both accepted and refused
    // sign-ins.
    JsonFields login(const QString& user, const QString& password, const QString& shop = QStringLiteral("S1"))
    {
        return {{QStringLiteral("shop_id"), shop},
                {QStringLiteral("username"), user},
                {QStringLiteral("password"), password}};
    }

    // A refused sign-in throws, while an accepted one without a token gives an empty string, as a
    // missing JSON value converts to that.
    QString tokenOf(const QString& user, const QString& password)
    {
        return post(QStringLiteral("login.php"), login(user, password))
            .value(QStringLiteral("token"))
            .toString();
    }
};

TEST_F(FakeServerTest, SignUpThenSignInWithRealPasswordChecks)
{
    const JsonFields signUp{{QStringLiteral("shop_id"), QStringLiteral("S1")},
                            {QStringLiteral("username"), QStringLiteral("owner")},
                            {QStringLiteral("mobile"), QStringLiteral("0170")},
                            {QStringLiteral("password"), QStringLiteral("secret1")}};
    // toBool() also gives false when the field is missing; the check after registration compares
    // with a JSON true and so needs the field to be present.
    EXPECT_FALSE(post(QStringLiteral("shop_status.php"), {{QStringLiteral("shop_id"), QStringLiteral("S1")}})
                     .value(QStringLiteral("exists"))
                     .toBool());
    post(QStringLiteral("register_shop.php"), signUp);
    EXPECT_EQ(post(QStringLiteral("shop_status.php"), {{QStringLiteral("shop_id"), QStringLiteral("S1")}})
                  .value(QStringLiteral("exists")),
              QJsonValue(true));
    EXPECT_EQ(refusalOf(QStringLiteral("register_shop.php"), signUp),
              QStringLiteral("Shop already registered"));

    // "secret" is the real password without its last character, so a comparison by prefix would be
    // caught here.
    EXPECT_EQ(
        refusalOf(QStringLiteral("login.php"), login(QStringLiteral("owner"), QStringLiteral("secret"))),
        QStringLiteral("Invalid credentials"));
    // The correct name and password under the unregistered shop S2 get the same text as a wrong
    // password, so the answer does not reveal which part was wrong.
    EXPECT_EQ(refusalOf(QStringLiteral("login.php"),
                        login(QStringLiteral("owner"), QStringLiteral("secret1"), QStringLiteral("S2"))),
              QStringLiteral("Invalid credentials"));
    const QJsonObject answer =
        post(QStringLiteral("login.php"), login(QStringLiteral("owner"), QStringLiteral("secret1")));
    EXPECT_EQ(answer.value(QStringLiteral("token")).toString().size(), 64);
    const QJsonObject user = answer.value(QStringLiteral("user")).toObject();
    // Neither the role nor the first name was part of the sign-up; the server fills them in for
    // the shop's first user.
    EXPECT_EQ(user.value(QStringLiteral("role")), QJsonValue(QStringLiteral("admin")));
    EXPECT_EQ(user.value(QStringLiteral("first_name")), QJsonValue(QStringLiteral("Admin")));
    EXPECT_EQ(user.value(QStringLiteral("mobile")), QJsonValue(QStringLiteral("0170")));
    // The flag travels as the number 1: a JSON true would not compare equal to it.
    EXPECT_EQ(user.value(QStringLiteral("is_active")), QJsonValue(1));

    // Comes last because requests after this carry the wrong key and are refused. TearDown resets
    // the environment.
    setEnv({{QStringLiteral("API_BASE_URL"), server.baseUrl()},
            {QStringLiteral("API_KEY"), QStringLiteral("wrong")}});
    EXPECT_EQ(
        refusalOf(QStringLiteral("shop_status.php"), {{QStringLiteral("shop_id"), QStringLiteral("S1")}}),
        QStringLiteral("Invalid API key"));
}

TEST_F(FakeServerTest, UserActionsNeedAManagersSessionAndEndSessionsOfDisabledUsers)
{
    // Puts the shop straight into the server, so this test does not depend on the registration
    // request.
    server.addShop(QStringLiteral("S1"), QStringLiteral("owner"), QStringLiteral("0170"),
                   QStringLiteral("secret1"));
    const QString owner = tokenOf(QStringLiteral("owner"), QStringLiteral("secret1"));
    const JsonFields create{{QStringLiteral("action"), QStringLiteral("create")},
                            {QStringLiteral("username"), QStringLiteral("sam")},
                            {QStringLiteral("first_name"), QStringLiteral("Sam")},
                            {QStringLiteral("last_name"), QJsonValue::Null},
                            {QStringLiteral("email"), QJsonValue::Null},
                            {QStringLiteral("mobile"), QStringLiteral("0180")},
                            {QStringLiteral("role"), QStringLiteral("salesman")},
                            {QStringLiteral("password"), QStringLiteral("pw-sam")}};
    // Without a token the client reports an expired session, not a server refusal, hence the
    // marker instead of an error text.
    EXPECT_EQ(refusalOf(QStringLiteral("manage_user.php"), create), QStringLiteral("<session expired>"));
    EXPECT_EQ(refusalOf(QStringLiteral("manage_user.php"), create, owner), QStringLiteral("<accepted>"));
    EXPECT_EQ(refusalOf(QStringLiteral("manage_user.php"), create, owner),
              QStringLiteral("Username already exists"));

    // Taken while sam is still active: a disabled user gets no token at sign-in, and this one is
    // needed below to show that a session already open ends too.
    const QString sam = tokenOf(QStringLiteral("sam"), QStringLiteral("pw-sam"));
    // The session is valid but belongs to a salesman, so this is refused for the role and does not
    // count as an expired session.
    EXPECT_EQ(refusalOf(QStringLiteral("manage_user.php"),
                        {{QStringLiteral("action"), QStringLiteral("delete")},
                         {QStringLiteral("username"), QStringLiteral("owner")}},
                        sam),
              QStringLiteral("permission denied"));

    EXPECT_EQ(refusalOf(QStringLiteral("manage_user.php"),
                        {{QStringLiteral("action"), QStringLiteral("set_active")},
                         {QStringLiteral("username"), QStringLiteral("sam")},
                         {QStringLiteral("is_active"), false}},
                        owner),
              QStringLiteral("<accepted>"));
    // Signing in as a disabled user with the right password is answered, not refused: post() would
    // throw otherwise. The answer shows is_active as 0 and leaves out the token.
    const QJsonObject disabled =
        post(QStringLiteral("login.php"), login(QStringLiteral("sam"), QStringLiteral("pw-sam")));
    EXPECT_EQ(disabled.value(QStringLiteral("user")).toObject().value(QStringLiteral("is_active")),
              QJsonValue(0));
    EXPECT_FALSE(disabled.contains(QStringLiteral("token")));
    EXPECT_EQ(refusalOf(QStringLiteral("sync.php"),
                        {{QStringLiteral("action"), QStringLiteral("pull")}, {QStringLiteral("cursor"), 0}},
                        sam),
              QStringLiteral("<session expired>"));

    // The owner's token still worked for the set_active request above, so its failure below comes
    // from this call.
    server.revokeTokens(QStringLiteral("S1"));
    EXPECT_EQ(server.liveTokenCount(QStringLiteral("S1")), 0);
    EXPECT_EQ(refusalOf(QStringLiteral("sync.php"),
                        {{QStringLiteral("action"), QStringLiteral("pull")}, {QStringLiteral("cursor"), 0}},
                        owner),
              QStringLiteral("<session expired>"));
}

TEST_F(FakeServerTest, PushedRowsComeBackInPagesAndAReplayAddsNoCopy)
{
    server.addShop(QStringLiteral("S1"), QStringLiteral("owner"), QStringLiteral("0170"),
                   QStringLiteral("secret1"));
    const QString token = tokenOf(QStringLiteral("owner"), QStringLiteral("secret1"));
    QJsonArray changes;
    for (const char* id : {"a", "b", "c"})
        changes.append(QJsonObject{
            {QStringLiteral("table"), QStringLiteral("pos_products")},
            {QStringLiteral("record"), QJsonObject{{QStringLiteral("sync_id"), QString::fromLatin1(id)},
                                                   {QStringLiteral("name"), QString::fromLatin1(id)}}}});
    const JsonFields push{{QStringLiteral("action"), QStringLiteral("push")},
                          {QStringLiteral("device_id"), QStringLiteral("d1")},
                          {QStringLiteral("schema"), QJsonObject{}},
                          {QStringLiteral("changes"), changes}};
    // The identical push is sent twice, as after a lost answer. Rows are matched by sync_id, so
    // the table holds 3 rows and not 6.
    await(SyncServiceTestAccess::post(token, push));
    await(SyncServiceTestAccess::post(token, push));
    EXPECT_EQ(server.rows(QStringLiteral("S1"), QStringLiteral("pos_products")).size(), 3);

    // With 3 rows and pages of 2, the first pull brings 2 rows and has_more true, the second
    // brings the remaining row "c" and has_more false.
    server.setPullPageSize(2);
    JsonFields pull{{QStringLiteral("action"), QStringLiteral("pull")}, {QStringLiteral("cursor"), 0}};
    const QJsonObject first = await(SyncServiceTestAccess::post(token, pull));
    EXPECT_EQ(first.value(QStringLiteral("changes")).toArray().size(), 2);
    EXPECT_EQ(first.value(QStringLiteral("has_more")), QJsonValue(true));
    // The cursor from the first answer goes into the next request; pulling from 0 again would
    // start over with the first page.
    pull.insert(QStringLiteral("cursor"), first.value(QStringLiteral("cursor")));
    const QJsonObject second = await(SyncServiceTestAccess::post(token, pull));
    const QJsonArray last = second.value(QStringLiteral("changes")).toArray();
    // An assertion that stops the test, because the lines below read element 0.
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last[0].toObject().value(QStringLiteral("table")), QJsonValue(QStringLiteral("pos_products")));
    EXPECT_EQ(last[0].toObject().value(QStringLiteral("record")).toObject().value(QStringLiteral("sync_id")),
              QJsonValue(QStringLiteral("c")));
    EXPECT_EQ(second.value(QStringLiteral("has_more")), QJsonValue(false));
    // The cursor moves forward on the last page as well, so a later pull would not fetch "c"
    // again.
    EXPECT_GT(second.value(QStringLiteral("cursor")).toInteger(),
              first.value(QStringLiteral("cursor")).toInteger());
}

// Uses two servers of its own on one database file and calls them directly, without the client or
// the fixture's server.
TEST_F(FakeServerTest, FileBackedServerKeepsItsShops)
{
    const QString file = path(QStringLiteral("server.db"));
    {
        // The inner scope destroys the first server before the second opens the same file, so what
        // the second finds can only have come from disk.
        FakeShopServer first(QStringLiteral("k"), file);
        first.addShop(QStringLiteral("S9"), QStringLiteral("owner"), QStringLiteral("0170"),
                      QStringLiteral("secret1"));
    }
    FakeShopServer second(QStringLiteral("k"), file);
    EXPECT_TRUE(second.hasShop(QStringLiteral("S9")));
    EXPECT_EQ(second.user(QStringLiteral("S9"), QStringLiteral("owner"))->value(QStringLiteral("role")),
              QJsonValue(QStringLiteral("admin")));
}

} // namespace
