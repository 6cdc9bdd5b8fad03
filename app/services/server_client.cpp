#include "services/server_client.h"

#include "services/api_config.h"

#include <QCoro/QCoroNetworkReply>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace {

// One JSON value as text: Qt only writes whole documents, so wrap it in an array and unwrap.
QByteArray jsonText(const QJsonValue& value)
{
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
// development server). The reason an address is refused, else none.
std::optional<QString> serverAddressRefusal(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("malformed server address");
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return std::nullopt;
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host()))
        return std::nullopt;
    return QStringLiteral("the server address must use https");
}

// Errors that QNetworkReply derives from an HTTP status: the answer itself still arrived.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

} // namespace

// ---- JsonFields ----

JsonFields::JsonFields(std::initializer_list<QPair<QString, QJsonValue>> entries)
{
    for (const auto& entry : entries)
        insert(entry.first, entry.second);
}

void JsonFields::insert(const QString& key, const QJsonValue& value)
{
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
        out += jsonText(_entries[i].first);
        out += ':';
        out += jsonText(_entries[i].second);
    }
    out += '}';
    return out;
}

// ---- Failure kinds ----

ServerClient::_ServerUnreachable::_ServerUnreachable(QString reason)
    : std::runtime_error(("ServerUnreachable: " + reason).toStdString()), reason(std::move(reason))
{
}

ServerClient::_SessionExpired::_SessionExpired() : std::runtime_error("SessionExpired") {}

ServerClient::_ServerRejected::_ServerRejected(QString serverError)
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

ServerClient::ServerClient() : _network(std::make_unique<QNetworkAccessManager>()) {}

ServerClient::~ServerClient() = default;

std::chrono::milliseconds ServerClient::scaled(std::chrono::milliseconds duration) const
{
    return std::chrono::milliseconds(std::llround(double(duration.count()) * _timeScale));
}

QCoro::Task<QJsonObject> ServerClient::postRaw(QString endpoint, JsonFields body,
                                               std::optional<QString> token,
                                               std::chrono::milliseconds timeout)
{
    const QString key = apiKey();
    const std::chrono::milliseconds limit = scaled(timeout);

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        nullptr, [](QNetworkReply* r) { r->deleteLater(); });
    bool timedOut = false;
    try {
        const QUrl url(apiBaseUrl() + QLatin1Char('/') + endpoint, QUrl::StrictMode);
        if (const auto refusal = serverAddressRefusal(url))
            throw _ServerUnreachable(*refusal);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader(QByteArrayLiteral("X-Api-Key"), key.toUtf8());
        if (token)
            request.setRawHeader(QByteArrayLiteral("Authorization"), ("Bearer " + *token).toUtf8());
        // A redirect is the server's answer, never a second request with our key and token.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Nothing of an earlier answer rides along: no cookies kept or sent.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

        reply.reset(_network->post(request, body.toJson()));
        // A total deadline for the whole exchange; on expiry the request is aborted, not left running.
        QTimer deadline;
        deadline.setSingleShot(true);
        QNetworkReply* pending = reply.get();
        QObject::connect(&deadline, &QTimer::timeout, pending, [pending, &timedOut] {
            timedOut = true;
            pending->abort();
        });
        deadline.start(limit);
        co_await pending;
    } catch (const _ServerUnreachable&) {
        throw;
    } catch (const std::exception& e) {
        throw _ServerUnreachable(QString::fromStdString(e.what()));
    }

    if (timedOut)
        throw _ServerUnreachable(QStringLiteral("no answer within %1 ms").arg(limit.count()));
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid() ||
        (reply->error() != QNetworkReply::NoError && !isHttpStatusError(reply->error())))
        throw _ServerUnreachable(reply->errorString());

    const int status = statusAttribute.toInt();
    if (status >= 500)
        throw _ServerUnreachable(QStringLiteral("HTTP %1").arg(status));

    // JSON is UTF-8 on the wire, whatever charset the answer declares.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw _ServerUnreachable(QStringLiteral("invalid response (HTTP %1)").arg(status));

    const QJsonObject answer = document.object();
    const QJsonValue ok = answer.value(QLatin1String("ok"));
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
    if (text == QLatin1String("session expired") || text == QLatin1String("token required"))
        throw _SessionExpired();
    throw _ServerRejected(text);
}
