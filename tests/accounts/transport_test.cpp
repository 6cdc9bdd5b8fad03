/*
 * Checks how one exchange with the shop server ends for its caller: with a JSON object, or with
 * one of three exceptions for unreachable, expired and rejected. outcomeOf() turns the result into
 * a text, so that tables of cases can compare it. Most tests inject answers into the fake shop
 * server, while ScriptedServer sends raw bytes where framing and reuse of connections matter. The
 * client finds its server through the environment, so setEnv() has to come before the request.
 */
#include "accounts_fixture.h"

#include "services/errors.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Fault = FakeShopServer::Fault;
using Response = FakeShopServer::Response;

namespace {

// What a caller of the transport gets, as one comparable text.
QString outcomeOf(QCoro::Task<QJsonObject> task)
{
    // The await belongs inside the try, because a coroutine's exception comes out when its task is
    // awaited. Exceptions of other types, such as StateError, pass through to the test.
    try {
        await(std::move(task));
        return QStringLiteral("ok");
    } catch (const ServerClient::ServerUnreachable& e) {
        return QStringLiteral("unreachable: ") + e.reason;
    } catch (const ServerClient::SessionExpired&) {
        return QStringLiteral("expired");
    } catch (const ServerClient::ServerRejected& e) {
        return QStringLiteral("rejected: ") + e.serverError;
    }
}

class TransportTest : public AccountsTest
{
protected:
    // The answer's content is dropped; tests that need it call postRaw() themselves.
    QString post(const QString& endpoint = QStringLiteral("shop_status.php"))
    {
        return outcomeOf(
            client().postRaw(endpoint, JsonFields{{QStringLiteral("shop_id"), QStringLiteral("S1")}}));
    }
};

struct AnswerCase
{
    const char* name;
    Fault fault;
    const char* outcome;
};

TEST_F(TransportTest, AnswersAreSortedIntoTheThreeFailureKinds)
{
    // The rows show which check wins. A 500 or 503 is unreachable even if its body says ok. Below
    // that, a body that is no JSON object is unreachable whatever the status, and a 404 with ok
    // true is a success. Success needs the boolean true; 1 or "true" will not do. The expiry text
    // is matched with its case, so "Session expired" is an ordinary refusal.
    const AnswerCase cases[] = {
        {"ok true with 404", Fault::status(404, R"({"ok":true})"), "ok"},
        {"ok false without error", Fault::rejectedWithoutError(), "rejected: request failed"},
        {"error null", Fault::status(200, R"({"ok":false,"error":null})"), "rejected: request failed"},
        {"ok 1 is not success", Fault::status(200, R"({"ok":1})"), "rejected: request failed"},
        {"ok text is not success", Fault::status(200, R"({"ok":"true","error":"x"})"), "rejected: x"},
        {"ok missing", Fault::status(200, R"({})"), "rejected: request failed"},
        {"503 with JSON", Fault::status(503, R"({"ok":true})"), "unreachable: HTTP 503"},
        {"500 with HTML", Fault::html(500), "unreachable: HTTP 500"},
        {"200 with HTML", Fault::html(200), "unreachable: invalid response (HTTP 200)"},
        {"200 with a list", Fault::status(200, "[1,2]"), "unreachable: invalid response (HTTP 200)"},
        {"401 with HTML", Fault::html(401), "unreachable: invalid response (HTTP 401)"},
        {"token required", Fault::tokenRequired(), "expired"},
        {"session expired", Fault::rejected(QStringLiteral("session expired")), "expired"},
        {"capitalised Session expired", Fault::rejected(QStringLiteral("Session expired")),
         "rejected: Session expired"},
        {"server text", Fault::rejected(QStringLiteral("Too many attempts, wait")),
         "rejected: Too many attempts, wait"},
    };
    for (const AnswerCase& c : cases) {
        // A fault serves one request, so each case has to set its own.
        server.injectFault(QStringLiteral("shop_status.php"), c.fault);
        EXPECT_EQ(post(), QString::fromUtf8(c.outcome)) << c.name;
    }
}

TEST_F(TransportTest, SendsThePostWithItsHeadersAndKeysInCallerOrder)
{
    // The password has a letter outside ASCII and two quotes, to test both the UTF-8 encoding and
    // the JSON escaping.
    JsonFields body{{QStringLiteral("shop_id"), QStringLiteral("S1")},
                    {QStringLiteral("username"), QStringLiteral("ana")},
                    {QStringLiteral("password"), QStringLiteral("p\u00e4ss \"1\"")}};
    Response withCookie = Response::error(QStringLiteral("Invalid credentials"), 401);
    // Offers a cookie so that the end of the test can check that the next request does not send it
    // back.
    withCookie.headers.append({QByteArrayLiteral("Set-Cookie"), QByteArrayLiteral("sid=abc; Path=/")});
    server.injectFault(QStringLiteral("login.php"), Fault::answer(withCookie));
    EXPECT_EQ(outcomeOf(client().postRaw(QStringLiteral("login.php"), body)),
              "rejected: Invalid credentials");
    // The server has not issued tok123, so it answers as for a session that has ended; the header
    // sent is what matters here.
    EXPECT_EQ(outcomeOf(client().postRaw(QStringLiteral("sync.php"),
                                         {{QStringLiteral("action"), QStringLiteral("pull")}},
                                         QStringLiteral("tok123"))),
              "expired");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    const auto& login = requests[0];
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.target, "/login.php");
    EXPECT_EQ(login.header("content-type"), "application/json");
    EXPECT_EQ(login.header("x-api-key"), server.apiKey().toUtf8());
    // A call without a token must leave the header out altogether, as a login does.
    EXPECT_FALSE(login.hasHeader("authorization"));
    // The literal is split because a raw string takes no escapes: the two UTF-8 bytes of the
    // letter have to stand in an ordinary one.
    EXPECT_EQ(login.body,
              QByteArray(R"({"shop_id":"S1","username":"ana","password":"p)") + "\xc3\xa4" + R"(ss \"1\""})");
    EXPECT_EQ(requests[1].header("authorization"), "Bearer tok123");
    EXPECT_FALSE(requests[1].hasHeader("cookie"))
        << requests[1].header("cookie").toStdString() << " / " << requests[0].header("cookie").toStdString();
}

TEST_F(TransportTest, MissingApiKeyFailsBeforeAnyRequest)
{
    // The key is left out on purpose; the address is good, so nothing else can stop the request.
    setEnv({{QStringLiteral("API_BASE_URL"), server.baseUrl()}});
    // Missing configuration is not one of the three failure kinds, so a caller that handles just
    // those will not mistake it for a server problem.
    EXPECT_THROW(await(client().postRaw(QStringLiteral("shop_status.php"), {})), StateError);
    EXPECT_EQ(server.requests().size(), 0);
}

TEST_F(TransportTest, AnswerIsReadAsUtf8WhateverTheDeclaredCharset)
{
    Response latin;
    latin.contentType = "application/json; charset=iso-8859-1";
    latin.body = QStringLiteral(R"({"ok":true,"name":"\u010caj \u0986"})").toUtf8();
    server.injectFault(QStringLiteral("shop_status.php"), Fault::answer(latin));
    const QJsonObject answer = await(client().postRaw(QStringLiteral("shop_status.php"), {}));
    EXPECT_EQ(answer.value(QStringLiteral("name")).toString(), QStringLiteral("\u010caj \u0986"));
}

TEST_F(TransportTest, RedirectIsNotFollowed)
{
    Response redirect = Response::error(QStringLiteral("moved"));
    redirect.status = 302;
    // The target is a working address on the same server, so a client that followed it would show
    // up as a second request.
    redirect.headers.append({"Location", (server.baseUrl() + QStringLiteral("/app_version.php")).toUtf8()});
    server.injectFault(QStringLiteral("shop_status.php"), Fault::answer(redirect));
    // The 302 is treated like other answers below 500: its JSON body decides, and that carries an
    // error.
    EXPECT_EQ(post(), "rejected: moved");
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(TransportTest, AddressesThatCannotBeUsedAreUnreachable)
{
    struct Case
    {
        QString baseUrl;
        QString outcome;
    };
    // Plain http is refused for a remote host, although the tests themselves use it on 127.0.0.1.
    // The ftp row shows that a loopback host does not excuse other schemes.
    const Case cases[] = {
        {QStringLiteral("http://shop.example.com/api"),
         QStringLiteral("unreachable: the server address must use https")},
        {QStringLiteral("ftp://127.0.0.1/api"),
         QStringLiteral("unreachable: the server address must use https")},
        {QStringLiteral("not a url"), QStringLiteral("unreachable: malformed server address")},
    };
    for (const Case& c : cases) {
        // The key is set in every case, or the missing key would fail first and hide the address
        // check.
        setEnv({{QStringLiteral("API_BASE_URL"), c.baseUrl}, {QStringLiteral("API_KEY"), server.apiKey()}});
        EXPECT_EQ(post(), c.outcome) << c.baseUrl.toStdString();
    }
    EXPECT_EQ(server.requests().size(), 0);

    // Nothing listens on a closed port: the connection is refused.
    const QString closed = server.baseUrl();
    server.close();
    setEnv({{QStringLiteral("API_BASE_URL"), closed}, {QStringLiteral("API_KEY"), server.apiKey()}});
    const QString refused = post();
    EXPECT_TRUE(refused.startsWith(QStringLiteral("unreachable: "))) << refused.toStdString();
}

TEST_F(TransportTest, DeadlineAbortsTheExchangeAtItsTimeOut)
{
    // Time-outs at a fifth of their length: 10 s becomes 2 s, 30 s becomes 6 s.
    sync().setTimeScale(0.2);
    // 3 s is past the scaled 2 s of the login but within the 6 s of the longer call, so the same
    // delay must fail one and pass the other.
    server.injectFault(QStringLiteral("login.php"), Fault::delayed(3000ms));
    server.injectFault(QStringLiteral("app_version.php"), Fault::delayed(3000ms));

    QElapsedTimer clock;
    clock.start();
    // Both tasks start when they are called, so the two exchanges overlap and share the clock.
    auto login = client().postRaw(QStringLiteral("login.php"), {});
    auto longer = client().postRaw(QStringLiteral("app_version.php"), {}, std::nullopt, 30s);
    EXPECT_EQ(outcomeOf(std::move(login)), "unreachable: no answer within 2000 ms");
    // Less than the 3000 ms delay: the failure came from the deadline and not from the late
    // answer.
    EXPECT_LT(clock.elapsed(), 2900);
    // Ending the first exchange must not take down the one still running beside it.
    EXPECT_EQ(outcomeOf(std::move(longer)), "ok");
}

// A loopback server that answers every complete request with the bytes of a script, then closes
// the connection when told to.
class ScriptedServer
{
public:
    ScriptedServer(QByteArray answer, bool closeAfter) : _answer(std::move(answer)), _closeAfter(closeAfter)
    {
        // Without a port argument the system picks a free one, which baseUrl() then reads.
        _server.listen(QHostAddress::LocalHost);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            // One signal can stand for several waiting connections, so the loop takes them all.
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                ++connections;
                // One buffer per connection, kept alive by the slot that holds it, since a request
                // may arrive in several pieces.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    const qsizetype length = buffer->indexOf("Content-Length: ");
                    if (end < 0 || length < 0)
                        return;
                    // 16 is the length of "Content-Length: ". If that text starts at 100 and the
                    // line ends at 118, the number starts at 116 and has 118 - 100 - 16 = 2
                    // digits.
                    const qsizetype size =
                        buffer->mid(length + 16, buffer->indexOf('\r', length) - length - 16).toLongLong();
                    // The 4 is the blank line that ends the headers. With headers ending at 200
                    // and a body of 16 bytes, the request is complete at 220.
                    if (buffer->size() < end + 4 + size)
                        return;
                    // Removes just this request, so the next one on a kept connection is again
                    // parsed from the start of the buffer.
                    buffer->remove(0, end + 4 + size);
                    socket->write(_answer);
                    if (_closeAfter)
                        socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    // Ends the connections it keeps, as a server does with idle ones.
    void closeConnections()
    {
        // Qt makes the sockets from nextPendingConnection() children of the server, so they are
        // found here without a list of their own.
        for (QTcpSocket* socket : _server.findChildren<QTcpSocket*>())
            socket->disconnectFromHost();
    }

    // Counts connections and not requests, which is how a test sees whether one was reused.
    int connections = 0;

private:
    QTcpServer _server;
    QByteArray _answer;
    bool _closeAfter;
};

TEST_F(TransportTest, AnswersAreReadByLengthChunksOrToTheEndOfTheConnection)
{
    struct Case
    {
        const char* name;
        QByteArray answer;
        bool closeAfter;
        const char* outcome;
    };
    // In the chunked case 6 bytes and then 5 make up {"ok":true}, the ";x=1" is to be ignored, and
    // the zero chunk must end the answer because the connection stays open. Without a length, the
    // close is the end of the body. With a promised length of 50 and 11 bytes sent, the same close
    // is an error.
    const Case cases[] = {
        {"chunked after an interim answer",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "6\r\n{\"ok\":\r\n5;x=1\r\ntrue}\r\n0\r\n\r\n",
         false, "ok"},
        {"body to the end of the connection", "HTTP/1.0 200 OK\r\n\r\n{\"ok\":true}", true, "ok"},
        {"length longer than what came", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"ok\":true}", true,
         "unreachable: the connection ended inside the answer"},
        {"closed without an answer", "", true, "unreachable: the server closed the connection"},
        {"malformed status line", "SMTP ready\r\n\r\n", true, "unreachable: malformed answer"},
    };
    for (const Case& c : cases) {
        ScriptedServer scripted(c.answer, c.closeAfter);
        setEnv({{QStringLiteral("API_BASE_URL"), scripted.baseUrl()},
                {QStringLiteral("API_KEY"), server.apiKey()}});
        EXPECT_EQ(post(), QString::fromUtf8(c.outcome)) << c.name;
    }
}

TEST_F(TransportTest, AKeptConnectionThatTheServerClosedIsReplacedByANewOne)
{
    ScriptedServer scripted("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}", false);
    setEnv(
        {{QStringLiteral("API_BASE_URL"), scripted.baseUrl()}, {QStringLiteral("API_KEY"), server.apiKey()}});
    EXPECT_EQ(post(), "ok");
    EXPECT_EQ(post(), "ok");
    EXPECT_EQ(scripted.connections, 1); // the second request rode on the first connection

    // The client still holds the old connection. The next request has to succeed on a new one and
    // not report that the server closed the connection.
    scripted.closeConnections();
    EXPECT_EQ(post(), "ok");
    EXPECT_EQ(scripted.connections, 2);
}

TEST(JsonValueTest, ToIntAndToBoolReadServerFlags)
{
    struct Case
    {
        QJsonValue value;
        qint64 asInt;
        bool asBool;
    };
    // toInt() cuts fractions towards zero, takes text only if it is a whole number, and limits
    // 1e300 to the largest value. toBool() is true where toInt() gives 1, so 1.9 is true and 2 is
    // false. Null and undefined are true as well, though their number is 0: a flag the server
    // leaves out counts as set.
    const Case cases[] = {
        {QJsonValue(QJsonValue::Null), 0, true},
        {QJsonValue(QJsonValue::Undefined), 0, true},
        {QJsonValue(true), 1, true},
        {QJsonValue(false), 0, false},
        {QJsonValue(1), 1, true},
        {QJsonValue(0), 0, false},
        {QJsonValue(2), 2, false},
        {QJsonValue(1.9), 1, true},
        {QJsonValue(-1.9), -1, false},
        {QJsonValue(QStringLiteral("1")), 1, true},
        {QJsonValue(QStringLiteral("0")), 0, false},
        {QJsonValue(QStringLiteral("yes")), 0, false},
        {QJsonValue(QStringLiteral("1.5")), 0, false},
        {QJsonValue(QJsonArray{1}), 0, false},
        {QJsonValue(1e300), std::numeric_limits<qint64>::max(), false},
    };
    for (const Case& c : cases) {
        // The value is wrapped in an array for the message, since a JSON document holds an array
        // or an object and not a bare value.
        EXPECT_EQ(SyncServiceTestAccess::toInt(c.value), c.asInt)
            << QJsonDocument(QJsonArray{c.value}).toJson().toStdString();
        EXPECT_EQ(SyncServiceTestAccess::toBool(c.value), c.asBool)
            << QJsonDocument(QJsonArray{c.value}).toJson().toStdString();
    }
    EXPECT_EQ(SyncServiceTestAccess::tokenKeyFor(QStringLiteral("12345")),
              QStringLiteral("sync_token_12345"));
}

} // namespace
