/*
 * Posts JSON to the server over HTTP/1.1 written by hand on a socket, and turns the answer into a
 * JSON object or an exception. postRaw serialises its fields for postJson, which checks the
 * address and header values, builds the whole request and awaits _exchange. That takes a kept
 * connection with the same key or opens a new one, and runs an Attempt, which feeds arriving bytes
 * to an AnswerReader until it settles. Connections fit for another request go back to _idle, which
 * all requests share. Timeouts and broken connections surface as ServerUnreachable.
 */
#include "services/server_client.h"

#include "services/api_config.h"

#include <QCoro/QCoroFuture>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// One JSON value as text: Qt only writes whole documents, so wrap it in an array and unwrap.
QByteArray jsonText(const QJsonValue& value)
{
    // The number 5 becomes "[5]" and loses its first and last byte, leaving "5". The compact
    // format matters, as an indented one would leave line breaks around the value.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Tokens travel only over TLS; plain http is allowed for a server on this machine (the test and
// development server).
void checkServerAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        throw ServerClient::ServerUnreachable(QStringLiteral("malformed server address"));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return;
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host()))
        return;
    throw ServerClient::InsecureAddress(QStringLiteral("the server address must use https"));
}

// A header value must stay on its line: a line break in a key or token would add header lines.
void checkHeaderValue(const QByteArray& value)
{
    if (value.contains('\r') || value.contains('\n') || value.contains('\0'))
        throw ServerClient::ServerUnreachable(QStringLiteral("a header value holds a line break"));
}

// Deleter of SocketPointer. Signals are cut first so that abort() reaches no handler, and the
// deletion is deferred because this may run while one of the socket's own signals is being
// handled.
void deleteSocketLater(QTcpSocket* socket)
{
    if (socket) {
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    }
}

using SocketPointer = std::unique_ptr<QTcpSocket, void (*)(QTcpSocket*)>;

// Reads one HTTP/1.x answer as it arrives: status line and headers, then a body delimited by its
// length, by chunks or by the end of the connection. Interim 1xx answers are skipped.
class AnswerReader
{
public:
    enum class Step { more, done, bad };

    Step feed(const QByteArray& bytes)
    {
        _buffer += bytes;
        _received = _received || !bytes.isEmpty();
        // Goes from part to part until the bytes run out, as a single read may hold the headers,
        // the whole body and more. What is not used up stays in _buffer for the next call.
        while (true) {
            switch (_part) {
            case Part::head: {
                const qsizetype end = _buffer.indexOf("\r\n\r\n");
                // The size limit is tested only while the end of the headers is missing, which
                // keeps an endless header block from filling the memory.
                if (end < 0)
                    return _buffer.size() > maxHeadBytes ? fail("answer headers too large") : Step::more;
                const QByteArray head = _buffer.left(end);
                _buffer.remove(0, end + 4);
                if (!readHead(head))
                    return Step::bad;
                break;
            }
            case Part::sized:
                // Waits until the whole body is there. With a length of 0 the test fails at once
                // and the answer is done without further bytes.
                if (_buffer.size() < _remaining)
                    return Step::more;
                _body += _buffer.left(_remaining);
                _buffer.remove(0, _remaining);
                _part = Part::done;
                break;
            case Part::chunkSize: {
                const qsizetype end = _buffer.indexOf("\r\n");
                if (end < 0)
                    return _buffer.size() > maxHeadBytes ? fail("bad chunk") : Step::more;
                bool ok = false;
                // The size is hexadecimal and may be followed by an extension after a semicolon,
                // which is dropped: "1a;x=y" means 26 bytes.
                const QByteArray size = _buffer.left(end).split(';').value(0).trimmed();
                _remaining = size.toLongLong(&ok, 16);
                _buffer.remove(0, end + 2);
                // Checked before any of the chunk is awaited. Comparing with the room left, rather
                // than adding the size to the body, cannot overflow on a huge size.
                if (!ok || _remaining < 0 || _remaining > maxBodyBytes - _body.size())
                    return fail("bad chunk");
                _part = _remaining == 0 ? Part::trailer : Part::chunkData;
                break;
            }
            case Part::chunkData:
                // Each chunk is followed by a line break that is not part of the body, so a chunk
                // of 26 bytes is taken once 28 have arrived.
                if (_buffer.size() < _remaining + 2)
                    return Step::more;
                if (_buffer.mid(_remaining, 2) != "\r\n")
                    return fail("bad chunk");
                _body += _buffer.left(_remaining);
                _buffer.remove(0, _remaining + 2);
                _part = Part::chunkSize;
                break;
            // After the chunk of size 0 come optional header lines, which are dropped one by one;
            // the empty line ends the answer.
            case Part::trailer: {
                const qsizetype end = _buffer.indexOf("\r\n");
                if (end < 0)
                    return _buffer.size() > maxHeadBytes ? fail("bad chunk") : Step::more;
                _buffer.remove(0, end + 2);
                if (end == 0)
                    _part = Part::done;
                break;
            }
            // Nothing in the bytes marks the end of this body, so the step stays at "more" until
            // closed() reports the end of the connection.
            case Part::toClose:
                _body += _buffer;
                _buffer.clear();
                if (_body.size() > maxBodyBytes)
                    return fail("answer too large");
                return Step::more;
            case Part::done:
                return Step::done;
            }
        }
    }

    // The connection ended: complete when the body runs to its end.
    bool closed()
    {
        // For a body with a length or chunks, and for unfinished headers, an ended connection
        // means the answer was cut short.
        if (_part != Part::toClose)
            return false;
        _part = Part::done;
        return true;
    }

    // Anything at all of the answer arrived.
    bool received() const { return _received; }
    // The connection may carry the next request: the server keeps it and sent nothing extra.
    bool reusable() const { return _keepAlive && _part == Part::done && _buffer.isEmpty(); }
    // Stays 0 until the headers of a final answer have been read.
    int status() const { return _status; }
    // Moves the body out, so it can be taken only once.
    QByteArray takeBody() { return std::move(_body); }
    QString error() const { return _error; }

private:
    // Reading starts at head and goes on to exactly one of sized, chunkSize, toClose or done.
    // chunkSize and chunkData alternate until a chunk of size 0 leads to trailer.
    enum class Part { head, sized, chunkSize, chunkData, trailer, toClose, done };
    static constexpr qsizetype maxHeadBytes = 64 * 1024;
    // Half the range of an int, 1073741823 bytes; it bounds all three kinds of body.
    static constexpr qint64 maxBodyBytes = std::numeric_limits<int>::max() / 2;

    Step fail(const char* text)
    {
        _error = QString::fromLatin1(text);
        return Step::bad;
    }

    bool readHead(const QByteArray& head)
    {
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off.
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        bool ok = false;
        const int status = statusLine.value(1).toInt(&ok);
        const QByteArray version = statusLine.value(0);
        if (!version.startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
            fail("malformed answer");
            return false;
        }
        bool chunked = false;
        std::optional<qint64> length;
        QByteArray connection;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool valid = false;
                const qint64 parsed = value.toLongLong(&valid);
                // A repeated length is accepted if it is the same; two different ones would leave
                // the end of the body undecided.
                if (!valid || parsed < 0 || parsed > maxBodyBytes || (length && *length != parsed)) {
                    fail("bad content length");
                    return false;
                }
                length = parsed;
            } else if (name == "transfer-encoding") {
                // Only the last encoding in the list decides how the body is delimited, so "gzip,
                // chunked" is read as chunks.
                chunked = value.toLower().split(',').last().trimmed() == "chunked";
            } else if (name == "connection") {
                connection = value.toLower();
            }
        }
        // An interim answer: the real one follows on the same connection.
        if (status < 200 && status != 101)
            return true;
        _status = status;
        // HTTP/1.1 keeps the connection unless told to close it; older versions keep it only when
        // they say so.
        const bool http11 = version == "HTTP/1.1";
        _keepAlive = http11 ? !connection.contains("close") : connection.contains("keep-alive");
        // These two statuses never carry a body, even when a length is given, so waiting for one
        // would run into the timeout. After them, chunks take precedence over a stated length.
        if (status == 204 || status == 304) {
            _part = Part::done;
        } else if (chunked) {
            _part = Part::chunkSize;
        } else if (length) {
            _remaining = *length;
            _part = Part::sized;
        } else {
            // The end of the connection is the end of the body, so there is nothing left to reuse.
            _part = Part::toClose;
            _keepAlive = false;
        }
        return true;
    }

    QByteArray _buffer;
    QByteArray _body;
    Part _part = Part::head;
    qint64 _remaining = 0;
    int _status = 0;
    bool _keepAlive = false;
    bool _received = false;
    QString _error;
};

// One request on one connection: settles when the answer is complete, the connection failed or
// the time ran out.
class Attempt
{
public:
    // closedEarly means that a connection ended without one byte of an answer; it is the only
    // outcome after which _exchange may send the request again.
    enum class Outcome { answered, failed, closedEarly, timedOut };

    // An empty pointer means a new connection is opened. _reused can be read from _socket here
    // because _socket is declared, and so initialised, before it.
    Attempt(SocketPointer kept, bool tls, QString host, quint16 port, QByteArray request)
        : _socket(std::move(kept)), _request(std::move(request)), _reused(bool(_socket))
    {
        _promise.start();
        if (!_reused)
            _socket.reset(tls ? new QSslSocket : new QTcpSocket);
        QTcpSocket* socket = _socket.get();
        QObject::connect(socket, &QTcpSocket::readyRead, &_context, [this] { read(); });
        QObject::connect(
            socket, &QAbstractSocket::errorOccurred, &_context, [this](QAbstractSocket::SocketError error) {
                // On a kept connection, an error before the first byte of the answer most likely
                // means the server had dropped it, so it is handled as an ended connection and not
                // as a final failure.
                if (error == QAbstractSocket::RemoteHostClosedError || (_reused && !_reader.received()))
                    connectionEnded();
                else
                    settle(Outcome::failed, _socket->errorString());
            });
        QObject::connect(socket, &QAbstractSocket::disconnected, &_context, [this] { connectionEnded(); });
        // A kept socket is already connected and will not emit connected or encrypted again, so
        // the request is sent directly.
        if (_reused) {
            send();
            return;
        }
        // Nagle's algorithm would hold back the part of a request after its first segment until
        // the server acknowledges that one, which a server waiting for the rest delays by ~40 ms.
        QObject::connect(socket, &QAbstractSocket::connected, &_context,
                         [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
        if (auto* secure = qobject_cast<QSslSocket*>(socket)) {
            // connected comes before the TLS handshake; sending waits for encrypted, when the
            // certificate has been accepted.
            QObject::connect(secure, &QSslSocket::encrypted, &_context, [this] { send(); });
            // Certificate errors are never ignored: the connection fails with them.
            secure->connectToHostEncrypted(host, port);
        } else {
            QObject::connect(socket, &QAbstractSocket::connected, &_context, [this] { send(); });
            socket->connectToHost(host, port);
        }
    }

    QFuture<void> finished() { return _promise.future(); }

    void startDeadline(qint64 milliseconds)
    {
        // The constructor may already have settled, for example when writing to a kept connection
        // failed, and a timer is then of no use.
        if (_settled)
            return;
        _deadline.setSingleShot(true);
        QObject::connect(&_deadline, &QTimer::timeout, &_context, [this] { settle(Outcome::timedOut, {}); });
        _deadline.start(int(std::clamp<qint64>(milliseconds, 0, std::numeric_limits<int>::max())));
    }

    Outcome outcome() const { return _outcome; }
    QString error() const { return _error; }
    int status() const { return _reader.status(); }
    QByteArray takeBody() { return _reader.takeBody(); }
    // The connection, when it can carry another request.
    SocketPointer takeReusable()
    {
        // Hands the socket over only after a complete answer with no bytes left over and while
        // still connected; otherwise the caller gets an empty pointer.
        if (_outcome != Outcome::answered || !_reader.reusable() ||
            _socket->state() != QAbstractSocket::ConnectedState)
            return SocketPointer(nullptr, deleteSocketLater);
        // Cuts this attempt's handlers, so that later events on the kept socket do not reach an
        // object that is gone.
        _socket->disconnect(&_context);
        return std::move(_socket);
    }

private:
    void send()
    {
        if (_settled)
            return;
        // The whole request in one write.
        if (_socket->write(_request) != _request.size())
            settle(_reused ? Outcome::closedEarly : Outcome::failed, _socket->errorString());
    }

    void read()
    {
        if (_settled)
            return;
        switch (_reader.feed(_socket->readAll())) {
        case AnswerReader::Step::done:
            settle(Outcome::answered, {});
            break;
        case AnswerReader::Step::bad:
            settle(Outcome::failed, _reader.error());
            break;
        case AnswerReader::Step::more:
            break;
        }
    }

    void connectionEnded()
    {
        if (_settled)
            return;
        // The last bytes may arrive together with the end of the connection, so they are read
        // before judging whether the answer is complete.
        read();
        if (_settled)
            return;
        if (_reader.closed())
            settle(Outcome::answered, {});
        else if (!_reader.received())
            settle(Outcome::closedEarly, QStringLiteral("the server closed the connection"));
        else
            settle(Outcome::failed, QStringLiteral("the connection ended inside the answer"));
    }

    void settle(Outcome outcome, const QString& error)
    {
        if (_settled)
            return;
        // Set before abort(), which can emit disconnected and lead back here through
        // connectionEnded(); the first outcome stands.
        _settled = true;
        _outcome = outcome;
        _error = error;
        _deadline.stop();
        if (outcome != Outcome::answered)
            _socket->abort();
        // Comes last, because the waiting coroutine reads the outcome and the error as soon as the
        // future is finished.
        _promise.finish();
    }

    SocketPointer _socket;
    QByteArray _request;
    AnswerReader _reader;
    // Receiver of all the connections made here. It is destroyed before _socket, as members go in
    // reverse order, so no handler runs on a half-destroyed attempt.
    QObject _context;
    QTimer _deadline;
    QPromise<void> _promise;
    Outcome _outcome = Outcome::failed;
    QString _error;
    bool _reused = false;
    bool _settled = false;
};

} // namespace

// ---- JsonFields ----

JsonFields::JsonFields(std::initializer_list<QPair<QString, QJsonValue>> entries)
{
    for (const auto& entry : entries)
        insert(entry.first, entry.second);
}

void JsonFields::insert(const QString& key, const QJsonValue& value)
{
    // A key that exists keeps its place and gets the new value, so the fields are written in the
    // order they were first inserted and no key appears twice.
    for (auto& entry : _entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    _entries.append({key, value});
}

QByteArray JsonFields::toJson() const
{
    QByteArray out("{");
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        if (i > 0)
            out += ',';
        // Keys go through the same conversion as values, which quotes and escapes them.
        out += jsonText(_entries[i].first);
        out += ':';
        out += jsonText(_entries[i].second);
    }
    out += '}';
    return out;
}

// ---- Failure kinds ----

ServerClient::ServerUnreachable::ServerUnreachable(QString reason)
    : std::runtime_error(("ServerUnreachable: " + reason).toStdString()), reason(std::move(reason))
{
}

ServerClient::SessionExpired::SessionExpired() : std::runtime_error("SessionExpired") {}

// The base class is initialised before the member, so the message is built before the text is
// moved away.
ServerClient::ServerRejected::ServerRejected(QString serverError)
    : std::runtime_error(("ServerRejected: " + serverError).toStdString()),
      serverError(std::move(serverError))
{
}

// ---- Client ----

ServerClient& ServerClient::instance()
{
    // Never destroyed: its connections must not outlive the application object at exit.
    static ServerClient* client = new ServerClient;
    return *client;
}

ServerClient::ServerClient() = default;

ServerClient::~ServerClient() = default;

void ServerClient::dropIdleConnections()
{
    // Requests under way are not affected, since _exchange takes a connection off this list before
    // using it.
    _idle.clear();
}

std::chrono::milliseconds ServerClient::scaled(std::chrono::milliseconds duration) const
{
    // Rounds to whole milliseconds: 1500 ms at a scale of 0.01 become 15 ms.
    return std::chrono::milliseconds(std::llround(double(duration.count()) * _timeScale));
}

QCoro::Task<ServerClient::_Answer> ServerClient::_exchange(QUrl url, QByteArray request,
                                                           std::chrono::milliseconds limit)
{
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const QString host = url.host(QUrl::FullyEncoded);
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    // The port is always part of the key, so an https address without a port and one that names
    // 443 share their connections.
    const QString key = (tls ? QStringLiteral("https://") : QStringLiteral("http://")) + host +
                        QLatin1Char(':') + QString::number(port);
    // One deadline covers the whole exchange; a second attempt gets only the time that is left.
    const QDeadlineTimer deadline(limit.count());

    while (true) {
        // A kept connection that the server has closed meanwhile (or that holds stray bytes) is dropped.
        SocketPointer socket(nullptr, deleteSocketLater);
        while (!socket) {
            auto found = std::find_if(_idle.begin(), _idle.end(),
                                      [&key](const _Idle& idle) { return idle.key == key; });
            if (found == _idle.end())
                break;
            // The connection leaves the list before anything is awaited, so two requests running
            // at once cannot share it. A candidate that fails the test below is closed when it
            // goes out of scope, and the search goes on.
            SocketPointer candidate = std::move(found->socket);
            _idle.erase(found);
            if (candidate->state() == QAbstractSocket::ConnectedState && candidate->bytesAvailable() == 0)
                socket = std::move(candidate);
        }
        const bool reused = bool(socket);
        auto attempt = std::make_unique<Attempt>(std::move(socket), tls, host, port, request);
        attempt->startDeadline(deadline.remainingTime());
        QFuture<void> finished = attempt->finished();
        co_await finished;

        switch (attempt->outcome()) {
        case Attempt::Outcome::answered: {
            _Answer answer{attempt->status(), attempt->takeBody()};
            if (SocketPointer kept = attempt->takeReusable()) {
                constexpr std::size_t maxIdle = 4;
                // At most four connections are kept, whatever their keys; the one kept longest ago
                // makes room.
                if (_idle.size() >= maxIdle)
                    _idle.erase(_idle.begin());
                _idle.push_back(_Idle{key, std::move(kept)});
            }
            co_return answer;
        }
        case Attempt::Outcome::timedOut:
            throw ServerUnreachable(QStringLiteral("no answer within %1 ms").arg(limit.count()));
        case Attempt::Outcome::closedEarly:
            // A kept connection the server closed just as the request went out: once more on a new one.
            if (reused && !deadline.hasExpired())
                continue;
            throw ServerUnreachable(attempt->error());
        case Attempt::Outcome::failed:
            throw ServerUnreachable(attempt->error());
        }
    }
}

QCoro::Task<QJsonObject> ServerClient::postRaw(QString endpoint, JsonFields body,
                                               std::optional<QString> token,
                                               std::chrono::milliseconds timeout)
{
    QByteArray payload = body.toJson();
    co_return co_await postJson(std::move(endpoint), std::move(payload), std::move(token), timeout);
}

QCoro::Task<QJsonObject> ServerClient::postJson(QString endpoint, QByteArray payload,
                                                std::optional<QString> token,
                                                std::chrono::milliseconds timeout)
{
    const QString key = apiKey();
    const std::chrono::milliseconds limit = scaled(timeout);

    // Strict parsing makes a malformed address invalid instead of repairing it, and the check that
    // follows then refuses it before anything is sent.
    const QUrl url(apiBaseUrl() + QLatin1Char('/') + endpoint, QUrl::StrictMode);
    checkServerAddress(url);
    const QByteArray keyValue = key.toUtf8();
    const QByteArray authorization = token ? ("Bearer " + *token).toUtf8() : QByteArray();
    checkHeaderValue(keyValue);
    checkHeaderValue(authorization);

    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    // The request line needs a path, so an address without one asks for "/".
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray hostHeader = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 address has to stand in brackets here, or its colons could not be told from the one
    // before the port.
    if (hostHeader.contains(':'))
        hostHeader = '[' + hostHeader + ']';
    if (url.port() != -1)
        hostHeader += ':' + QByteArray::number(url.port());

    // No cookies are kept or sent and a redirect is the server's answer, never a second request
    // with our key and token.
    QByteArray request;
    request.reserve(payload.size() + 512);
    // The content length counts the UTF-8 bytes of the payload, not its characters; too small a
    // number would leave the rest of the body to be read as another request.
    request += "POST " + target + " HTTP/1.1\r\n";
    request += "Host: " + hostHeader + "\r\n";
    request += "Content-Type: application/json\r\n";
    request += "Content-Length: " + QByteArray::number(payload.size()) + "\r\n";
    request += "X-Api-Key: " + keyValue + "\r\n";
    if (token)
        request += "Authorization: " + authorization + "\r\n";
    request += "User-Agent: Mozilla/5.0\r\n";
    request += "\r\n";
    request += payload;

    const _Answer reply = co_await _exchange(url, std::move(request), limit);
    const int status = reply.status;
    // A server error counts as unreachable whatever its body says. Answers below 500, such as a
    // 401, are judged by their JSON.
    if (status >= 500)
        throw ServerUnreachable(QStringLiteral("HTTP %1").arg(status));

    // JSON is UTF-8 on the wire, whatever charset the answer declares.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw ServerUnreachable(QStringLiteral("invalid response (HTTP %1)").arg(status));

    const QJsonObject answer = document.object();
    const QJsonValue ok = answer.value(QLatin1String("ok"));
    // Only the JSON value true is success; 1, "true" or a missing field leads on to the error
    // branch.
    if (ok.isBool() && ok.toBool())
        co_return answer;

    const QJsonValue error = answer.value(QLatin1String("error"));
    QString text;
    if (error.isNull() || error.isUndefined())
        text = QStringLiteral("request failed");
    else if (error.isString())
        text = error.toString();
    else
        text = QString::fromUtf8(jsonText(error));
    // The match is exact, including case: these two texts tell the caller that the session is
    // over, and any other text becomes a plain rejection.
    if (text == QLatin1String("session expired") || text == QLatin1String("token required"))
        throw SessionExpired();
    throw ServerRejected(text);
}
