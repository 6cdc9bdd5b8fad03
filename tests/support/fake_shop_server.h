#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Connection;
class QTcpServer;
class QTcpSocket;

// A shop server on this machine for tests and for running the app locally: HTTP/1.1 on a loopback
// port, JSON POSTs with the X-Api-Key header, keeping shops, users (hashed passwords), bearer
// tokens and synced rows in SQLite (in memory, or in a file for the standalone program).
//
// Endpoints: shop_status.php, login.php, register_shop.php, manage_user.php, sync.php (push and
// pull), app_version.php. Each is a handler in a table, so a test suite can add or replace one.
class FakeShopServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray target;
        // The last path segment of the target, such as "login.php".
        QString endpoint;
        // Header names in lower case.
        QHash<QByteArray, QByteArray> headers;
        QByteArray body;
        // The body when it is a JSON object, else empty.
        QJsonObject json;

        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
        bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
        // The bearer token of the Authorization header, empty when there is none.
        QString bearerToken() const;
    };

    struct Response
    {
        int status = 200;
        QByteArray contentType = QByteArrayLiteral("application/json");
        QByteArray body;
        // Further headers, such as Location.
        QList<QPair<QByteArray, QByteArray>> headers;

        static Response json(const QJsonObject& object, int status = 200);
        // {"ok": true} plus the given fields.
        static Response ok(const QJsonObject& fields = {});
        // {"ok": false, "error": text}.
        static Response error(const QString& text, int status = 200);
    };

    // What the next request(s) to an endpoint get instead of, or before, the normal answer.
    struct Fault
    {
        // None: after the delay the endpoint answers normally.
        std::optional<Response> response;
        std::chrono::milliseconds delay{0};
        // How many requests it applies to; -1 for every one until cleared.
        int times = 1;

        static Fault answer(Response response);
        static Fault status(int status, QByteArray jsonBody = QByteArrayLiteral("{\"ok\":true}"));
        static Fault html(int status = 200);
        static Fault rejected(const QString& error);
        static Fault rejectedWithoutError();
        static Fault tokenRequired();
        static Fault delayed(std::chrono::milliseconds delay);
        Fault& always()
        {
            times = -1;
            return *this;
        }
    };

    struct User
    {
        QString username;
        QString password;
        QString role = QStringLiteral("salesman");
        bool active = true;
        QString firstName;
        QString lastName;
        QString email;
        QString mobile;
    };

    using Handler = std::function<Response(const Request&)>;

    // `databasePath` empty keeps everything in memory.
    explicit FakeShopServer(QString apiKey = QStringLiteral("test-api-key"), QString databasePath = {},
                            QObject* parent = nullptr);
    ~FakeShopServer() override;

    // Listens on 127.0.0.1; port 0 picks a free one.
    bool listen(quint16 port = 0);
    // Stops listening and drops open connections; a later request finds the port closed.
    void close();
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    QString apiKey() const { return _apiKey; }

    // Adds or replaces an endpoint. Handlers run after the frame checks (method, API key, JSON).
    void setHandler(const QString& endpoint, Handler handler);
    void injectFault(const QString& endpoint, Fault fault);
    void clearFaults();

    // ---- Data ----
    // A shop with its first user, as register_shop.php makes it.
    void addShop(const QString& shopId, const QString& adminUsername, const QString& mobile,
                 const QString& password);
    void addUser(const QString& shopId, const User& user);
    void addUser(const QString& shopId, const QString& username, const QString& password,
                 const QString& role = QStringLiteral("salesman"), bool active = true);
    bool hasShop(const QString& shopId) const;
    // The user as login.php reports it (no password), or none.
    std::optional<QJsonObject> user(const QString& shopId, const QString& username) const;
    // A new bearer token of the user (login.php issues them the same way).
    QString issueToken(const QString& shopId, const QString& username);
    // How many tokens of the shop still open a session.
    int liveTokenCount(const QString& shopId) const;
    // Ends every session of the shop: its tokens answer "session expired" from now on.
    void revokeTokens(const QString& shopId);
    void setLatestVersion(const QString& version, const QString& downloadUrl = {});

    // Synced rows of a shop and table, in the order the server stored them.
    QList<QJsonObject> rows(const QString& shopId, const QString& table) const;
    // Rows per pull page.
    void setPullPageSize(int size) { _pullPageSize = size; }
    // Stores a record as a push of it would (a new sequence, replacing the row of its table and
    // sync_id); a record without a text sync_id is stored as a row of its own.
    void putRow(const QString& shopId, const QString& table, const QJsonObject& record);
    // Fault: every pull answers with the cursor it was sent and has_more true.
    void setCursorStuck(bool stuck) { _cursorStuck = stuck; }

    // The server's own database (suites that extend an endpoint keep their state here).
    Connection& database() { return *_db; }

    // ---- Requests seen (faulted ones included) ----
    QList<Request> requests() const { return _requests; }
    QList<Request> requests(const QString& endpoint) const;
    int requestCount(const QString& endpoint) const { return int(requests(endpoint).size()); }
    void clearRequests() { _requests.clear(); }

    // The shop and user name of a valid token, or none.
    struct Session
    {
        QString shopId;
        QString username;
    };
    std::optional<Session> sessionFor(const QString& token) const;
    // For handlers of authorised endpoints: the request's session, or the refusal to send.
    std::optional<Response> requireSession(const Request& request, Session* session) const;

signals:
    void requestReceived(const QString& endpoint);

private:
    struct Client;

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void processNext(QTcpSocket* socket);
    Response dispatch(const Request& request);
    void send(QTcpSocket* socket, const Response& response, bool keepAlive);
    std::optional<Fault> takeFault(const QString& endpoint);

    void createSchema();
    void installEndpoints();
    void storeUser(const QString& shopId, const User& user);
    QJsonObject userObject(const QVariantMap& row) const;

    Response shopStatus(const Request& request);
    Response login(const Request& request);
    Response registerShop(const Request& request);
    Response manageUser(const Request& request);
    Response sync(const Request& request);
    Response syncPush(const Session& session, const Request& request);
    Response syncPull(const Session& session, const Request& request);
    Response appVersion(const Request& request);

    QString _apiKey;
    std::unique_ptr<Connection> _db;
    QTcpServer* _server;
    QHash<QString, Handler> _handlers;
    QHash<QString, QList<Fault>> _faults;
    QHash<QTcpSocket*, std::shared_ptr<Client>> _clients;
    QList<Request> _requests;
    QString _latestVersion = QStringLiteral("1.0.0");
    QString _downloadUrl;
    int _pullPageSize = 500;
    bool _cursorStuck = false;
};
