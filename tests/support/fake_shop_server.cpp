/*
 * Serves a shop's back end over HTTP on the local machine, with its data in SQLite. Bytes from a
 * connection gather in its Client until processNext can cut out a whole request, which is recorded
 * and then answered by a queued Fault or by dispatch. dispatch checks the method, endpoint, API
 * key and JSON before it calls the endpoint's handler. Handlers that act for a signed-in user turn
 * the bearer token into a Session first and take the shop from there, not from the body. All of
 * this is driven by Qt signals, so nothing is answered unless the event loop runs.
 */
#include "fake_shop_server.h"

#include "services/sqlite_db.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {

// Compared with the buffer while the blank line that ends the headers has not been seen yet.
constexpr qsizetype maxHeaderBytes = 64 * 1024;
// Compared with the announced Content-Length before the body is waited for; exactly 67108864 bytes
// still pass.
constexpr qsizetype maxBodyBytes = 64 * 1024 * 1024;
// The roles that "create" and "update" accept. The comparison is case-sensitive, so "Admin" is
// refused.
const QStringList roles = {QStringLiteral("admin"), QStringLiteral("manager"), QStringLiteral("salesman")};

// A status without an entry still gets a word, so the status line keeps its three parts: 418 gives
// "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Gives two characters per byte, so 16 bytes become 32 hex digits. The whole array is filled from
// the system's generator, so its uninitialized start does not show.
QString randomHex(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(data.begin(), data.end());
    return QString::fromLatin1(data.toHex());
}

// The salt goes in as its hex text, not as decoded bytes, so login can pass the stored column back
// unchanged. The 32-byte key becomes 64 hex digits. A change to the round count or the digest
// would make passwords already stored in a database file stop matching.
QString hashPassword(const QString& password, const QString& salt)
{
    return QString::fromLatin1(QPasswordDigestor::deriveKeyPbkdf2(
                                   QCryptographicHash::Sha256, password.toUtf8(), salt.toLatin1(), 10000, 32)
                                   .toHex());
}

// No salt is used, so the same token gives the same digest each time and sessionFor can find its
// row by equality.
QString tokenHash(const QString& token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A text field of a request, or none when it is missing or not text.
std::optional<QString> textField(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A field that is missing or not text becomes a null value, so an update that leaves it out
// overwrites the old value with null.
QVariant optionalText(const QJsonObject& object, const QString& key)
{
    const auto text = textField(object, key);
    return text ? QVariant(*text) : QVariant();
}

// Keeps "not set" apart from empty text: a null column goes out as JSON null, not as "".
QJsonValue jsonOf(const QVariant& value)
{
    return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toString());
}

} // namespace

// What the server remembers about one connection between two arrivals of data.
struct FakeShopServer::Client
{
    // Bytes received but not yet used: part of a request, or several requests sent back to back.
    QByteArray buffer;
    // True while a delayed answer is pending. Later requests then stay in the buffer, so answers
    // leave in the order of their requests.
    bool busy = false;
};

// ---- Request, Response, Fault ----

QString FakeShopServer::Request::bearerToken() const
{
    // The lookup uses lower case because processNext stores header names that way. The scheme must
    // be spelt "Bearer " exactly, and its 7 characters are cut off. Another scheme or a missing
    // header gives an empty string, which requireSession treats as no token.
    const QByteArray value = header("authorization");
    if (!value.startsWith("Bearer "))
        return {};
    return QString::fromUtf8(value.mid(7));
}

FakeShopServer::Response FakeShopServer::Response::json(const QJsonObject& object, int status)
{
    Response response;
    response.status = status;
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

FakeShopServer::Response FakeShopServer::Response::ok(const QJsonObject& fields)
{
    // "ok" is inserted last, so it overrides a field of the same name that a handler passes in.
    QJsonObject object = fields;
    object.insert(QStringLiteral("ok"), true);
    return json(object);
}

FakeShopServer::Response FakeShopServer::Response::error(const QString& text, int status)
{
    return json({{QStringLiteral("ok"), false}, {QStringLiteral("error"), text}}, status);
}

// A fault that carries a response replaces dispatch entirely: no key or token is checked, no
// handler runs and the data stays as it was.
FakeShopServer::Fault FakeShopServer::Fault::answer(Response response)
{
    Fault fault;
    fault.response = std::move(response);
    return fault;
}

// The body is sent as it is, without a check that it is JSON, so a test can also send broken text.
FakeShopServer::Fault FakeShopServer::Fault::status(int status, QByteArray jsonBody)
{
    Response response;
    response.status = status;
    response.body = std::move(jsonBody);
    return answer(response);
}

FakeShopServer::Fault FakeShopServer::Fault::html(int status)
{
    Response response;
    response.status = status;
    response.contentType = QByteArrayLiteral("text/html; charset=utf-8");
    response.body = QByteArrayLiteral("<html><body><h1>Maintenance</h1></body></html>");
    return answer(response);
}

FakeShopServer::Fault FakeShopServer::Fault::rejected(const QString& error)
{
    return answer(Response::error(error));
}

// Leaves out the "error" field, so a client has to cope with a refusal that gives no reason.
FakeShopServer::Fault FakeShopServer::Fault::rejectedWithoutError()
{
    return answer(Response::json({{QStringLiteral("ok"), false}}));
}

FakeShopServer::Fault FakeShopServer::Fault::tokenRequired()
{
    return rejected(QStringLiteral("token required"));
}

FakeShopServer::Fault FakeShopServer::Fault::delayed(std::chrono::milliseconds delay)
{
    // With no response set, the real handler still answers, but it runs after the delay. Its
    // changes to the data are therefore not visible before that.
    Fault fault;
    fault.delay = delay;
    return fault;
}

// ---- Server ----

FakeShopServer::FakeShopServer(QString apiKey, QString databasePath, QObject* parent)
    : QObject(parent), _apiKey(std::move(apiKey)), _db(std::make_unique<Connection>()),
      _server(new QTcpServer(this))
{
    // An in-memory database goes away with this object. With a path, a second server opened on the
    // same file finds the earlier shops, users and tokens, because createSchema leaves existing
    // tables alone.
    _db->open(databasePath.isEmpty() ? QStringLiteral(":memory:") : databasePath);
    createSchema();
    installEndpoints();
    connect(_server, &QTcpServer::newConnection, this, &FakeShopServer::onNewConnection);
}

// Defined here because std::unique_ptr needs the complete Connection type to delete it.
FakeShopServer::~FakeShopServer() = default;

bool FakeShopServer::listen(quint16 port)
{
    // Port 0 lets the system pick a free port, which port() then reports. Binding to the loopback
    // address keeps other machines out.
    return _server->listen(QHostAddress::LocalHost, port);
}

void FakeShopServer::close()
{
    _server->close();
    // Kept-alive connections go too, so the next request really finds nobody.
    const auto sockets = _clients.keys();
    // Works on a copy of the keys: abort() emits disconnected, and that slot removes the socket
    // from _clients during the loop.
    for (QTcpSocket* socket : sockets)
        socket->abort();
}

quint16 FakeShopServer::port() const
{
    return _server->serverPort();
}

QString FakeShopServer::baseUrl() const
{
    // Call this after listen(); until then port() is 0.
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void FakeShopServer::setHandler(const QString& endpoint, Handler handler)
{
    // Replaces the handler already set for that endpoint, so a test can override a built-in one.
    // The checks in dispatch still run first.
    _handlers.insert(endpoint, std::move(handler));
}

void FakeShopServer::injectFault(const QString& endpoint, Fault fault)
{
    // Faults queue up per endpoint and are used in the order they were added.
    _faults[endpoint].append(std::move(fault));
}

void FakeShopServer::clearFaults()
{
    _faults.clear();
}

// Gives the fault for the next request to an endpoint and counts down its uses. With times 2, the
// first request leaves 1, and the second leaves 0 and removes the entry. A fault with times 0 or
// less is not counted down: it applies until clearFaults, and faults queued behind it wait.
std::optional<FakeShopServer::Fault> FakeShopServer::takeFault(const QString& endpoint)
{
    auto found = _faults.find(endpoint);
    if (found == _faults.end() || found->isEmpty())
        return std::nullopt;
    // Copied before the count-down, because removeFirst would destroy the entry that is returned.
    Fault fault = found->first();
    if (fault.times > 0 && --found->first().times == 0)
        found->removeFirst();
    return fault;
}

QList<FakeShopServer::Request> FakeShopServer::requests(const QString& endpoint) const
{
    // In order of arrival, including requests that a fault answered or dispatch refused, as
    // recording comes before both. Requests that processNext could not parse are not among them.
    QList<Request> matching;
    for (const Request& request : _requests) {
        if (request.endpoint == endpoint)
            matching.append(request);
    }
    return matching;
}

void FakeShopServer::onNewConnection()
{
    // Takes all waiting connections, as more than one may be queued when the signal arrives.
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        // Answers go out at once: with Nagle's algorithm a reply written in pieces would wait for the
        // client's delayed acknowledgement.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Shared, so that processNext can hold on to the state while a disconnect removes the map
        // entry.
        _clients.insert(socket, std::make_shared<Client>());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The entry goes at once, so later calls for this socket find no client and stop. The
            // socket itself is deleted later because it is still emitting this signal.
            _clients.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeShopServer::onReadyRead(QTcpSocket* socket)
{
    auto client = _clients.value(socket);
    if (!client)
        return;
    // Data is collected even while an answer is pending; processNext decides whether it may be
    // used yet.
    client->buffer += socket->readAll();
    processNext(socket);
}

// Handles at most one request from the buffer itself. After the answer on a kept-alive connection,
// respond calls it again, so requests sent back to back are worked off one after another.
void FakeShopServer::processNext(QTcpSocket* socket)
{
    auto client = _clients.value(socket);
    if (!client || client->busy)
        return;
    QByteArray& buffer = client->buffer;
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // Without the blank line the headers are incomplete. Up to 65536 bytes the server waits for
    // more data; beyond that it refuses and closes.
    if (headerEnd < 0) {
        if (buffer.size() > maxHeaderBytes)
            send(socket, Response::error(QStringLiteral("headers too large"), 431), false);
        return;
    }

    Request request;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // Refusals from the parsing steps close the connection: where the faulty request ends is
    // unknown, so the start of a following one could not be found.
    if (requestLine.size() != 3) {
        send(socket, Response::error(QStringLiteral("bad request line"), 400), false);
        return;
    }
    request.method = requestLine[0];
    request.target = requestLine[1];
    const bool http10 = requestLine[2] == "HTTP/1.0";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a name before the colon are skipped. Names are stored in lower case, so
        // "X-Api-Key: k1" is found as "x-api-key" with the value "k1".
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // The end of a body is found through Content-Length alone, so a request that names a transfer
    // encoding cannot be read.
    if (request.hasHeader("transfer-encoding")) {
        send(socket, Response::error(QStringLiteral("chunked bodies are not supported"), 411), false);
        return;
    }
    bool lengthOk = true;
    // Without the header the length is 0, so a GET with no body gets through to dispatch and its
    // 405. Text that is not a number sets lengthOk to false.
    const qsizetype length =
        request.hasHeader("content-length") ? request.header("content-length").toLongLong(&lengthOk) : 0;
    if (!lengthOk || length < 0 || length > maxBodyBytes) {
        send(socket, Response::error(QStringLiteral("bad content length"), 413), false);
        return;
    }
    // With headerEnd 100 and length 20, 124 bytes are needed: 100 of headers, 4 for the blank line
    // and 20 of body. Nothing has been removed from the buffer yet, so the headers are parsed
    // again when more data arrives.
    if (buffer.size() < headerEnd + 4 + length)
        return; // the rest of the body is still on its way
    request.body = buffer.mid(headerEnd + 4, length);
    // Removes this request only; what is left is the start of the next one. The body was copied
    // out just before.
    buffer.remove(0, headerEnd + 4 + length);

    const QString path = QUrl(QString::fromUtf8(request.target)).path();
    // The last part of the path names the endpoint and the query is dropped: "/api/sync.php?x=1"
    // gives "sync.php".
    request.endpoint = path.section(QLatin1Char('/'), -1);
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    // A body that is not a JSON object leaves request.json empty. It is not refused here, so the
    // request is still recorded and can still meet a fault.
    if (document.isObject())
        request.json = document.object();
    const QByteArray connection = request.header("connection").toLower();
    // HTTP/1.0 closes unless the client asks to keep the connection; later versions keep it unless
    // the client asks to close.
    const bool keepAlive = http10 ? connection == "keep-alive" : connection != "close";

    // Recorded before the signal, so a directly connected slot already finds the request in
    // requests(). Such a slot can even inject a fault for this request, as the fault is taken
    // afterwards.
    _requests.append(request);
    emit requestReceived(request.endpoint);

    // Taken now rather than when the answer is sent, so a delayed fault belongs to this request
    // and not to a later one.
    const std::optional<Fault> fault = takeFault(request.endpoint);
    // Captures copies, because with a delay this runs after processNext has returned and its
    // locals are gone.
    auto respond = [this, socket, request, fault, keepAlive] {
        const Response response = fault && fault->response ? *fault->response : dispatch(request);
        send(socket, response, keepAlive);
        // Looked up again, since the connection may have ended in the meantime. busy has to be
        // cleared before processNext, which would otherwise return at once.
        if (auto client = _clients.value(socket)) {
            client->busy = false;
            if (keepAlive)
                processNext(socket);
        }
    };
    if (fault && fault->delay.count() > 0) {
        // Set before the timer starts, so a request that arrives during the delay waits in the
        // buffer.
        client->busy = true;
        // The socket is the timer's context: a client that gave up takes the answer with it.
        QTimer::singleShot(fault->delay, socket, respond);
        return;
    }
    respond();
}

void FakeShopServer::send(QTcpSocket* socket, const Response& response, bool keepAlive)
{
    // A client may have left while its request was handled; its answer is then dropped.
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    // Counts the bytes of the body. On a kept-alive connection this is how the client knows where
    // the answer ends.
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    socket->write(head + response.body);
    // disconnectFromHost lets the data already written go out before it closes, which abort()
    // would not.
    if (!keepAlive)
        socket->disconnectFromHost();
}

// The order of the checks decides which error a client sees: a wrong key on an unknown endpoint
// gives 404, not 401.
FakeShopServer::Response FakeShopServer::dispatch(const Request& request)
{
    if (request.method != "POST")
        return Response::error(QStringLiteral("method not allowed"), 405);
    const auto handler = _handlers.constFind(request.endpoint);
    if (handler == _handlers.constEnd())
        return Response::error(QStringLiteral("unknown endpoint"), 404);
    // A server set up with an empty key refuses all requests, even one whose header is empty as
    // well.
    if (request.header("x-api-key") != _apiKey.toUtf8() || _apiKey.isEmpty())
        return Response::error(QStringLiteral("Invalid API key"), 401);
    // Compares the start of the header, so "application/json; charset=utf-8" passes. A JSON array
    // as the body is refused.
    if (!request.header("content-type").startsWith("application/json") ||
        !QJsonDocument::fromJson(request.body).isObject())
        return Response::error(QStringLiteral("Invalid JSON"), 400);
    // A std::exception from a handler becomes a 500 with its text, so it does not escape into the
    // event loop.
    try {
        return (*handler)(request);
    } catch (const std::exception& e) {
        return Response::error(QStringLiteral("server failure: ") + QString::fromUtf8(e.what()), 500);
    }
}

// ---- Data ----

void FakeShopServer::createSchema()
{
    // The key on users lets two shops have the same username. AUTOINCREMENT keeps a sequence
    // number from being used again after its row is deleted, which the pull cursor relies on: a
    // row written again must get a number above those already handed out.
    _db->exec(QStringLiteral(
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE IF NOT EXISTS shops (shop_id TEXT PRIMARY KEY, registered_at TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS users (shop_id TEXT NOT NULL, username TEXT NOT NULL,"
        " password_hash TEXT NOT NULL, password_salt TEXT NOT NULL, role TEXT NOT NULL,"
        " is_active INTEGER NOT NULL, first_name TEXT, last_name TEXT, email TEXT, mobile TEXT,"
        " PRIMARY KEY (shop_id, username));"
        // Only a digest of each token is kept.
        "CREATE TABLE IF NOT EXISTS tokens (token_hash TEXT PRIMARY KEY, shop_id TEXT NOT NULL,"
        " username TEXT NOT NULL, revoked INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE IF NOT EXISTS sync_rows (seq INTEGER PRIMARY KEY AUTOINCREMENT, shop_id TEXT NOT NULL,"
        " table_name TEXT NOT NULL, sync_id TEXT NOT NULL, record TEXT NOT NULL,"
        " UNIQUE (shop_id, table_name, sync_id));"));
}

void FakeShopServer::storeUser(const QString& shopId, const User& user)
{
    // A new salt for each user, so two users with the same password have different hashes.
    const QString salt = randomHex(16);
    _db->execute(
        QStringLiteral("INSERT INTO users (shop_id, username, password_hash, password_salt, role, is_active,"
                       " first_name, last_name, email, mobile) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {shopId, user.username, hashPassword(user.password, salt), salt, user.role, user.active ? 1 : 0,
         user.firstName.isEmpty() ? QVariant() : QVariant(user.firstName),
         user.lastName.isEmpty() ? QVariant() : QVariant(user.lastName),
         user.email.isEmpty() ? QVariant() : QVariant(user.email), user.mobile});
}

void FakeShopServer::addShop(const QString& shopId, const QString& adminUsername, const QString& mobile,
                             const QString& password)
{
    // The shop and its first admin are stored together, so a failed user insert does not leave a
    // shop that nobody can sign in to.
    Transaction tx(*_db);
    _db->execute(QStringLiteral("INSERT INTO shops (shop_id, registered_at) VALUES (?, ?)"),
                 {shopId, QDateTime::currentDateTime().toString(Qt::ISODate)});
    // Filled in by position: username, password, role, active, first name, last name, email,
    // mobile.
    storeUser(
        shopId,
        {adminUsername, password, QStringLiteral("admin"), true, QStringLiteral("Admin"), {}, {}, mobile});
    tx.commit();
}

void FakeShopServer::addUser(const QString& shopId, const User& user)
{
    // Does not check the role, unlike "create" in manageUser, so a test can also set up a user
    // with an unknown one.
    storeUser(shopId, user);
}

void FakeShopServer::addUser(const QString& shopId, const QString& username, const QString& password,
                             const QString& role, bool active)
{
    User user;
    user.username = username;
    user.password = password;
    user.role = role;
    user.active = active;
    storeUser(shopId, user);
}

bool FakeShopServer::hasShop(const QString& shopId) const
{
    return _db->queryOne(QStringLiteral("SELECT 1 FROM shops WHERE shop_id = ?"), {shopId}).has_value();
}

QJsonObject FakeShopServer::userObject(const QVariantMap& row) const
{
    // The password hash and salt are left out, because login sends this object to the client.
    // is_active goes out as the number 0 or 1.
    return {{QStringLiteral("username"), row.value(QStringLiteral("username")).toString()},
            {QStringLiteral("role"), row.value(QStringLiteral("role")).toString()},
            {QStringLiteral("is_active"), row.value(QStringLiteral("is_active")).toInt()},
            {QStringLiteral("first_name"), jsonOf(row.value(QStringLiteral("first_name")))},
            {QStringLiteral("last_name"), jsonOf(row.value(QStringLiteral("last_name")))},
            {QStringLiteral("email"), jsonOf(row.value(QStringLiteral("email")))},
            {QStringLiteral("mobile"), jsonOf(row.value(QStringLiteral("mobile")))}};
}

std::optional<QJsonObject> FakeShopServer::user(const QString& shopId, const QString& username) const
{
    const auto row = _db->queryOne(QStringLiteral("SELECT * FROM users WHERE shop_id = ? AND username = ?"),
                                   {shopId, username});
    if (!row)
        return std::nullopt;
    return userObject(*row);
}

// The caller gets the only plain copy of the token. Earlier tokens of the user stay valid, so one
// user can have several sessions.
QString FakeShopServer::issueToken(const QString& shopId, const QString& username)
{
    const QString token = randomHex(32);
    _db->execute(QStringLiteral("INSERT INTO tokens (token_hash, shop_id, username) VALUES (?, ?, ?)"),
                 {tokenHash(token), shopId, username});
    return token;
}

int FakeShopServer::liveTokenCount(const QString& shopId) const
{
    // Goes by the revoked flag alone, whereas sessionFor also wants the user to be active.
    return _db
        ->scalar(QStringLiteral("SELECT COUNT(*) FROM tokens WHERE shop_id = ? AND revoked = 0"), {shopId})
        .toInt();
}

void FakeShopServer::revokeTokens(const QString& shopId)
{
    // The rows stay and are only marked, so the next request with such a token gets "session
    // expired". A new login works as before.
    _db->execute(QStringLiteral("UPDATE tokens SET revoked = 1 WHERE shop_id = ?"), {shopId});
}

void FakeShopServer::setLatestVersion(const QString& version, const QString& downloadUrl)
{
    _latestVersion = version;
    _downloadUrl = downloadUrl;
}

QList<QJsonObject> FakeShopServer::rows(const QString& shopId, const QString& table) const
{
    QList<QJsonObject> records;
    // Ordered by sequence, so a record that was pushed again moves to the end of the list.
    for (const QVariantMap& row : _db->query(
             QStringLiteral("SELECT record FROM sync_rows WHERE shop_id = ? AND table_name = ? ORDER BY seq"),
             {shopId, table}))
        records.append(
            QJsonDocument::fromJson(row.value(QStringLiteral("record")).toString().toUtf8()).object());
    return records;
}

std::optional<FakeShopServer::Session> FakeShopServer::sessionFor(const QString& token) const
{
    if (token.isEmpty())
        return std::nullopt;
    // The join with users makes a token worthless once its user is deleted or inactive, even if
    // the token itself was not revoked.
    const auto row =
        _db->queryOne(QStringLiteral("SELECT t.shop_id, t.username FROM tokens t JOIN users u"
                                     " ON u.shop_id = t.shop_id AND u.username = t.username"
                                     " WHERE t.token_hash = ? AND t.revoked = 0 AND u.is_active = 1"),
                      {tokenHash(token)});
    if (!row)
        return std::nullopt;
    return Session{row->value(QStringLiteral("shop_id")).toString(),
                   row->value(QStringLiteral("username")).toString()};
}

// Returns the refusal to send, or nothing when the request may go on; session is written in that
// second case alone. "token required" means no token came, and "session expired" covers an unknown
// or revoked one and an inactive user.
std::optional<FakeShopServer::Response> FakeShopServer::requireSession(const Request& request,
                                                                       Session* session) const
{
    const QString token = request.bearerToken();
    if (token.isEmpty())
        return Response::error(QStringLiteral("token required"), 401);
    const auto found = sessionFor(token);
    if (!found)
        return Response::error(QStringLiteral("session expired"), 401);
    *session = *found;
    return std::nullopt;
}

// ---- Endpoints ----

void FakeShopServer::installEndpoints()
{
    // Registered through setHandler like a test's own handlers, so each of them can be replaced.
    setHandler(QStringLiteral("shop_status.php"), [this](const Request& r) { return shopStatus(r); });
    setHandler(QStringLiteral("login.php"), [this](const Request& r) { return login(r); });
    setHandler(QStringLiteral("register_shop.php"), [this](const Request& r) { return registerShop(r); });
    setHandler(QStringLiteral("manage_user.php"), [this](const Request& r) { return manageUser(r); });
    setHandler(QStringLiteral("sync.php"), [this](const Request& r) { return sync(r); });
    setHandler(QStringLiteral("app_version.php"), [this](const Request& r) { return appVersion(r); });
}

FakeShopServer::Response FakeShopServer::shopStatus(const Request& request)
{
    const auto shopId = textField(request.json, QStringLiteral("shop_id"));
    if (!shopId || shopId->isEmpty())
        return Response::error(QStringLiteral("shop_id required"), 400);
    // Needs no token, as a client may ask before it has signed in. An unregistered shop is a
    // normal answer with exists false, not an error.
    return Response::ok({{QStringLiteral("exists"), hasShop(*shopId)}});
}

FakeShopServer::Response FakeShopServer::login(const Request& request)
{
    const auto shopId = textField(request.json, QStringLiteral("shop_id"));
    const auto username = textField(request.json, QStringLiteral("username"));
    const auto password = textField(request.json, QStringLiteral("password"));
    if (!shopId || !username || !password)
        return Response::error(QStringLiteral("shop_id, username and password required"), 400);
    const auto row = _db->queryOne(QStringLiteral("SELECT * FROM users WHERE shop_id = ? AND username = ?"),
                                   {*shopId, *username});
    // The given password is hashed with the stored salt and compared. An unknown user and a wrong
    // password get the same answer, and the test for a missing row comes first because the rest
    // reads from it.
    if (!row || hashPassword(*password, row->value(QStringLiteral("password_salt")).toString()) !=
                    row->value(QStringLiteral("password_hash")).toString())
        return Response::error(QStringLiteral("Invalid credentials"), 401);
    QJsonObject answer{{QStringLiteral("user"), userObject(*row)}};
    // A disabled account is told so, and gets no session.
    if (row->value(QStringLiteral("is_active")).toInt() == 1)
        answer.insert(QStringLiteral("token"), issueToken(*shopId, *username));
    return Response::ok(answer);
}

FakeShopServer::Response FakeShopServer::registerShop(const Request& request)
{
    const auto shopId = textField(request.json, QStringLiteral("shop_id"));
    const auto username = textField(request.json, QStringLiteral("username"));
    const auto mobile = textField(request.json, QStringLiteral("mobile"));
    const auto password = textField(request.json, QStringLiteral("password"));
    // Trimming serves the empty check only: " shop " is stored with its spaces. The mobile must be
    // present but may be empty, and a password of spaces is accepted.
    if (!shopId || !username || !mobile || !password || shopId->trimmed().isEmpty() ||
        username->trimmed().isEmpty() || password->isEmpty())
        return Response::error(QStringLiteral("shop_id, username, mobile and password required"), 400);
    // Checked first so that a second registration gets a readable refusal instead of running into
    // the primary key.
    if (hasShop(*shopId))
        return Response::error(QStringLiteral("Shop already registered"));
    addShop(*shopId, *username, *mobile, *password);
    return Response::ok();
}

// Works on users of the caller's own shop, because the shop in each statement comes from the
// session. "create" needs a free username, and the actions after it need an existing one.
FakeShopServer::Response FakeShopServer::manageUser(const Request& request)
{
    Session session;
    if (auto refusal = requireSession(request, &session))
        return *refusal;
    // The role is read from the database on each request, so a change of role applies to tokens
    // that were issued before it.
    const auto actor = user(session.shopId, session.username);
    const QString actorRole = actor ? actor->value(QStringLiteral("role")).toString() : QString();
    if (actorRole != QLatin1String("admin") && actorRole != QLatin1String("manager"))
        return Response::error(QStringLiteral("permission denied"), 403);

    const QJsonObject& body = request.json;
    const QString action = body.value(QStringLiteral("action")).toString();
    const auto username = textField(body, QStringLiteral("username"));
    if (!username || username->trimmed().isEmpty())
        return Response::error(QStringLiteral("username required"), 400);
    const bool exists = user(session.shopId, *username).has_value();
    const auto role = textField(body, QStringLiteral("role"));
    // Shop first, then username: the order of the placeholders in the statements that use it.
    const QVariantList key{session.shopId, *username};
    auto endSessionsOf = [&] {
        _db->execute(QStringLiteral("UPDATE tokens SET revoked = 1 WHERE shop_id = ? AND username = ?"), key);
    };
    // A shop keeps at least one active admin: the only one may not be deleted, deactivated or
    // given another role.
    auto isLastActiveAdmin = [&] {
        // A target that is not an active admin can be changed freely. Otherwise the other active
        // admins are counted: with A and B active the count for A is 1 and the change may go on,
        // with A alone it is 0 and the change is refused.
        const auto target = user(session.shopId, *username);
        if (!target || target->value(QStringLiteral("role")).toString() != QLatin1String("admin") ||
            target->value(QStringLiteral("is_active")).toInt() != 1)
            return false;
        return _db->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE shop_id = ? AND role = 'admin' "
                                          "AND is_active = 1 AND username <> ?"),
                           key)
                   .toLongLong() == 0;
    };
    const QString lastAdminText = QStringLiteral("Cannot remove the last active admin");

    if (action == QLatin1String("create")) {
        const auto password = textField(body, QStringLiteral("password"));
        if (exists)
            return Response::error(QStringLiteral("Username already exists"));
        if (!role || !roles.contains(*role))
            return Response::error(QStringLiteral("invalid role"), 400);
        if (!password || password->isEmpty())
            return Response::error(QStringLiteral("password required"), 400);
        // Filled in by position, like the admin in addShop. Names and email that are missing
        // become empty text, which storeUser turns into null.
        storeUser(session.shopId, {*username, *password, *role, true,
                                   textField(body, QStringLiteral("first_name")).value_or(QString()),
                                   textField(body, QStringLiteral("last_name")).value_or(QString()),
                                   textField(body, QStringLiteral("email")).value_or(QString()),
                                   textField(body, QStringLiteral("mobile")).value_or(QString())});
        return Response::ok();
    }
    // Comes before the remaining actions are told apart, so an unknown action on a missing user
    // gives 404, not 400.
    if (!exists)
        return Response::error(QStringLiteral("User not found"), 404);
    if (action == QLatin1String("update")) {
        if (!role || !roles.contains(*role))
            return Response::error(QStringLiteral("invalid role"), 400);
        // An admin who keeps the role passes without the count, so the last one can still have the
        // name or email edited.
        if (*role != QLatin1String("admin") && isLastActiveAdmin())
            return Response::error(lastAdminText);
        // Writes all five columns each time, so a client has to send the fields it wants to keep
        // as well.
        _db->execute(
            QStringLiteral("UPDATE users SET first_name = ?, last_name = ?, email = ?, mobile = ?, role = ?"
                           " WHERE shop_id = ? AND username = ?"),
            {optionalText(body, QStringLiteral("first_name")),
             optionalText(body, QStringLiteral("last_name")), optionalText(body, QStringLiteral("email")),
             optionalText(body, QStringLiteral("mobile")), *role, session.shopId, *username});
        return Response::ok();
    }
    if (action == QLatin1String("reset_password")) {
        const auto password = textField(body, QStringLiteral("password"));
        if (!password || password->isEmpty())
            return Response::error(QStringLiteral("password required"), 400);
        const QString salt = randomHex(16);
        // The hash and its salt change in one statement, because login can match the hash only
        // with the salt it was made from.
        _db->execute(
            QStringLiteral(
                "UPDATE users SET password_hash = ?, password_salt = ? WHERE shop_id = ? AND username = ?"),
            {hashPassword(*password, salt), salt, session.shopId, *username});
        return Response::ok();
    }
    if (action == QLatin1String("delete")) {
        if (isLastActiveAdmin())
            return Response::error(lastAdminText);
        // Tokens refer to users by name. Without this, a new user created later under the same
        // name would bring the deleted user's tokens back to life.
        endSessionsOf();
        _db->execute(QStringLiteral("DELETE FROM users WHERE shop_id = ? AND username = ?"), key);
        return Response::ok();
    }
    if (action == QLatin1String("set_active")) {
        const QJsonValue active = body.value(QStringLiteral("is_active"));
        // Needs a real JSON boolean; the number 1, as userObject reports it, is refused.
        if (!active.isBool())
            return Response::error(QStringLiteral("is_active must be true or false"), 400);
        if (!active.toBool() && isLastActiveAdmin())
            return Response::error(lastAdminText);
        // Revokes the tokens rather than relying on the inactive flag, so that activating the user
        // again does not revive the old sessions.
        if (!active.toBool())
            endSessionsOf();
        _db->execute(QStringLiteral("UPDATE users SET is_active = ? WHERE shop_id = ? AND username = ?"),
                     {active.toBool() ? 1 : 0, session.shopId, *username});
        return Response::ok();
    }
    return Response::error(QStringLiteral("unknown action"), 400);
}

FakeShopServer::Response FakeShopServer::sync(const Request& request)
{
    Session session;
    // The session comes first, so a request without a token gets 401 whatever its action is.
    if (auto refusal = requireSession(request, &session))
        return *refusal;
    const QString action = request.json.value(QStringLiteral("action")).toString();
    if (action == QLatin1String("push"))
        return syncPush(session, request);
    if (action == QLatin1String("pull"))
        return syncPull(session, request);
    return Response::error(QStringLiteral("unknown action"), 400);
}

FakeShopServer::Response FakeShopServer::syncPush(const Session& session, const Request& request)
{
    const QJsonValue changes = request.json.value(QStringLiteral("changes"));
    if (!changes.isArray())
        return Response::error(QStringLiteral("changes must be a list"), 400);
    // The whole batch or nothing, and a replayed batch only moves its rows to a newer sequence.
    Transaction tx(*_db);
    // A return inside the loop leaves the transaction uncommitted: if the third of three changes
    // is invalid, the first two are not kept either. An entry that is not an object turns into an
    // empty one and fails the check. An empty list succeeds and writes nothing.
    for (const QJsonValue& change : changes.toArray()) {
        const QJsonObject entry = change.toObject();
        const QJsonValue table = entry.value(QStringLiteral("table"));
        const QJsonValue record = entry.value(QStringLiteral("record"));
        if (!table.isString() || !record.isObject() ||
            !record.toObject().value(QStringLiteral("sync_id")).isString())
            return Response::error(QStringLiteral("invalid change"), 400);
        putRow(session.shopId, table.toString(), record.toObject());
    }
    tx.commit();
    return Response::ok();
}

void FakeShopServer::putRow(const QString& shopId, const QString& table, const QJsonObject& record)
{
    const QJsonValue syncId = record.value(QStringLiteral("sync_id"));
    // A record without a text sync_id gets a random key, so two of them do not replace each other.
    // Rows from syncPush do not come this way, as it insists on a sync_id.
    const QString key = syncId.isString() ? syncId.toString() : QStringLiteral("unkeyed-") + randomHex(8);
    // Deleting and inserting again, rather than updating, gives the row a new sequence number. If
    // row 3 changes when the highest number is 7, it becomes 8, and a client whose cursor is
    // already at 7 still receives the change.
    _db->execute(QStringLiteral("DELETE FROM sync_rows WHERE shop_id = ? AND table_name = ? AND sync_id = ?"),
                 {shopId, table, key});
    _db->execute(QStringLiteral("INSERT INTO sync_rows (shop_id, table_name, sync_id, record) VALUES (?, ?, ?, ?)"),
                 {shopId, table, key, QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact))});
}

FakeShopServer::Response FakeShopServer::syncPull(const Session& session, const Request& request)
{
    const QJsonValue cursorValue = request.json.value(QStringLiteral("cursor"));
    if (!cursorValue.isDouble())
        return Response::error(QStringLiteral("cursor must be an integer"), 400);
    // Any JSON number is accepted and its fraction is cut off, so 4.9 becomes 4.
    const qint64 cursor = qint64(cursorValue.toDouble());
    // Asks for one row more than a page to learn whether anything follows. With a page size of 2
    // and three rows waiting, three are read, two are sent and has_more is true.
    const auto page = _db->query(QStringLiteral("SELECT seq, table_name, record FROM sync_rows"
                                                " WHERE shop_id = ? AND seq > ? ORDER BY seq LIMIT ?"),
                                 {session.shopId, cursor, _pullPageSize + 1});
    const bool hasMore = page.size() > _pullPageSize;
    QJsonArray changes;
    // Starts at the client's cursor, so an empty page hands the same cursor back.
    qint64 last = cursor;
    for (qsizetype i = 0; i < page.size() && i < _pullPageSize; ++i) {
        const QVariantMap& row = page[i];
        QJsonObject record =
            QJsonDocument::fromJson(row.value(QStringLiteral("record")).toString().toUtf8()).object();
        last = row.value(QStringLiteral("seq")).toLongLong();
        // Added on the way out; the stored record does not contain it.
        record.insert(QStringLiteral("server_seq"), last);
        changes.append(
            QJsonObject{{QStringLiteral("table"), row.value(QStringLiteral("table_name")).toString()},
                        {QStringLiteral("record"), record}});
    }
    // Hands back the cursor it was given and claims there is more, so a client that simply follows
    // has_more would fetch the same page again and again.
    if (_cursorStuck)
        return Response::ok({{QStringLiteral("changes"), changes},
                             {QStringLiteral("cursor"), cursor},
                             {QStringLiteral("has_more"), true}});
    return Response::ok({{QStringLiteral("changes"), changes},
                         {QStringLiteral("cursor"), last},
                         {QStringLiteral("has_more"), hasMore}});
}

FakeShopServer::Response FakeShopServer::appVersion(const Request&)
{
    // Needs no token, and reports what setLatestVersion last stored.
    return Response::ok(
        {{QStringLiteral("latest_version"), _latestVersion}, {QStringLiteral("download_url"), _downloadUrl}});
}
