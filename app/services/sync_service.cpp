#include "sync_service.h"

#include "api_config.h"
#include "preferences.h"

#include <QCoro/QCoroNetworkReply>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

const QString syncShopIdKey = QStringLiteral("sync_shop_id");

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
// development server).
void checkServerAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        throw SyncService::_ServerUnreachable(QStringLiteral("malformed server address"));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return;
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host()))
        return;
    throw SyncService::_ServerUnreachable(QStringLiteral("the server address must use https"));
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

SyncService::_ServerUnreachable::_ServerUnreachable(QString reason)
    : std::runtime_error(("ServerUnreachable: " + reason).toStdString()), reason(std::move(reason))
{
}

SyncService::_SessionExpired::_SessionExpired() : std::runtime_error("SessionExpired") {}

SyncService::_ServerRejected::_ServerRejected(QString serverError)
    : std::runtime_error(("ServerRejected: " + serverError).toStdString()),
      serverError(std::move(serverError))
{
}

// ---- Instance ----

SyncService& SyncService::instance()
{
    // Never destroyed: its network manager must not outlive the application object at exit.
    static SyncService* service = new SyncService;
    return *service;
}

SyncService::SyncService()
    : _network(std::make_unique<QNetworkAccessManager>()),
      _credentials(std::make_unique<KeychainCredentialStore>())
{
}

SyncService::~SyncService() = default;

void SyncService::setCredentialStore(std::unique_ptr<CredentialStore> store)
{
    _credentials = std::move(store);
}

std::chrono::milliseconds SyncService::_scaled(std::chrono::milliseconds duration) const
{
    return std::chrono::milliseconds(std::llround(double(duration.count()) * _timeScale));
}

void SyncService::reset()
{
    stop();
    _debounceTimer.reset();
    _pendingVerification.reset();
    _busy = false;
    ++_sessionGeneration;
}

// ---- Server client ----

QString SyncService::_tokenKeyFor(const QString& shopId)
{
    return QStringLiteral("sync_token_") + shopId;
}

qint64 SyncService::_toInt(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (value.isDouble()) {
        const double number = std::trunc(value.toDouble());
        // JSON numbers beyond the integer range saturate instead of overflowing.
        if (number >= double(std::numeric_limits<qint64>::max()))
            return std::numeric_limits<qint64>::max();
        if (number <= double(std::numeric_limits<qint64>::min()))
            return std::numeric_limits<qint64>::min();
        return qint64(number);
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok, 10);
        return ok ? parsed : 0;
    }
    // null, objects and arrays have no integer text.
    return 0;
}

bool SyncService::_toBool(const QJsonValue& value)
{
    if (value.isNull() || value.isUndefined())
        return true;
    return _toInt(value) == 1;
}

QCoro::Task<QJsonObject> SyncService::_postRaw(QString endpoint, JsonFields body,
                                               std::optional<QString> token,
                                               std::chrono::milliseconds timeout)
{
    const QString key = apiKey();

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        nullptr, [](QNetworkReply* r) { r->deleteLater(); });
    bool timedOut = false;
    try {
        const QUrl url(apiBaseUrl() + QLatin1Char('/') + endpoint, QUrl::StrictMode);
        checkServerAddress(url);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader(QByteArrayLiteral("X-Api-Key"), key.toUtf8());
        if (token)
            request.setRawHeader(QByteArrayLiteral("Authorization"), ("Bearer " + *token).toUtf8());
        // A redirect is the server's answer, never a second request with our key and token.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

        reply.reset(_network->post(request, body.toJson()));
        // A total deadline for the whole exchange; on expiry the request is aborted, not left running.
        QTimer deadline;
        deadline.setSingleShot(true);
        QNetworkReply* pending = reply.get();
        connect(&deadline, &QTimer::timeout, pending, [pending, &timedOut] {
            timedOut = true;
            pending->abort();
        });
        deadline.start(_scaled(timeout));
        co_await pending;
    } catch (const _ServerUnreachable&) {
        throw;
    } catch (const std::exception& e) {
        throw _ServerUnreachable(QString::fromStdString(e.what()));
    }

    if (timedOut)
        throw _ServerUnreachable(QStringLiteral("no answer within %1 ms").arg(_scaled(timeout).count()));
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

QCoro::Task<QJsonObject> SyncService::_post(QString token, JsonFields body)
{
    co_return co_await _postRaw(QStringLiteral("sync.php"), std::move(body), std::move(token), 30s);
}

// ---- Stored session values ----

QString SyncService::_syncShopId()
{
    return Preferences::store().value(syncShopIdKey).toString();
}

void SyncService::_setSyncShopId(const QString& shopId)
{
    Preferences::store().setValue(syncShopIdKey, shopId);
    Preferences::flush();
}

void SyncService::_removeSyncShopId()
{
    Preferences::store().remove(syncShopIdKey);
    Preferences::flush();
}

QCoro::Task<std::optional<QString>> SyncService::_readToken(QString shopId)
{
    co_return co_await _credentials->read(_tokenKeyFor(shopId));
}

QCoro::Task<> SyncService::_storeToken(QString shopId, QString token)
{
    co_await _credentials->write(_tokenKeyFor(shopId), token);
}

QCoro::Task<> SyncService::_removeToken(QString shopId)
{
    co_await _credentials->remove(_tokenKeyFor(shopId));
}

// ---- Sync scheduling ----

QCoro::Task<> SyncService::initAutoSync()
{
    try {
        const QString shopId = _syncShopId();
        if (shopId.isEmpty())
            co_return;
        const auto token = co_await _readToken(shopId);
        if (token && !token->isEmpty())
            start();
    } catch (...) {
        // A stored session that cannot be read just means no sync until the next sign-in.
    }
}

void SyncService::start()
{
    _syncTimer = std::make_unique<QTimer>();
    _syncTimer->setInterval(_scaled(10s));
    connect(_syncTimer.get(), &QTimer::timeout, this, [this] { syncNow(); });
    _syncTimer->start();
    syncNow();
}

void SyncService::stop()
{
    _syncTimer.reset();
}

void SyncService::syncSoon()
{
    _debounceTimer = std::make_unique<QTimer>();
    _debounceTimer->setSingleShot(true);
    connect(_debounceTimer.get(), &QTimer::timeout, this, [this] { syncNow(); });
    _debounceTimer->start(_scaled(2s));
}
