/*
 * Signs a shop's user in against the server, keeps the session's token and shop id, and schedules
 * the sync runs. An online login checks the shop, copies the user into the local database, then
 * stores the token and the shop id; beginSession starts the timer. A sign-in the server has not
 * confirmed is held in memory, and _verifyPendingSession later repeats the login for it. Sign-ins
 * and logouts can overlap at each co_await, so methods test a QPointer, the session generation or
 * the pending sign-in before changing shared state.
 */
#include "services/sync_service.h"

#include "services/api_config.h"
#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/errors.h"
#include "services/preferences.h"
#include "services/session_service.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

// Preference naming the shop whose session is synchronised; an empty or missing value means there
// is none.
const QString syncShopIdKey = QStringLiteral("sync_shop_id");

void logLine(const QString& tag, const QString& text)
{
    // Without noquote(), QDebug would put the QString in quotes and escape its special characters.
    qDebug().noquote() << tag + text;
}

QString textOf(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// A missing key, null or a number gives no value, while an empty string counts as present text.
std::optional<QString> optionalText(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

// The user object of a login answer, empty when the answer has none.
QJsonObject userOf(const QJsonObject& answer)
{
    // Without a user object the later is_active test sees an undefined value, which _toBool reads
    // as true.
    return answer.value(QLatin1String("user")).toObject();
}

QString tokenOf(const QJsonObject& answer)
{
    const QJsonValue token = answer.value(QLatin1String("token"));
    if (!token.isString())
        throw StateError(QStringLiteral("the login answer carries no token text"));
    return token.toString();
}

// Waits for `task` at most `limit`; its failure is ignored. The task runs on when the wait ends.
QCoro::Task<> awaitAtMost(QCoro::Task<> task, std::chrono::milliseconds limit)
{
    // Raised by whichever comes first, the task's end or the limit.
    auto ended = std::make_shared<Notifier<bool>>(false);
    // The lambda captures nothing and takes its data as parameters: those are kept in the
    // coroutine's frame, while captures would vanish with the temporary lambda at its first
    // suspension.
    [](QCoro::Task<> task, std::weak_ptr<Notifier<bool>> ended) -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
        }
        // When the limit came first, the waiter has returned and the notifier is gone; the weak
        // pointer then gives null and the late end is dropped.
        if (auto notifier = ended.lock())
            notifier->setValue(true);
    }(std::move(task), ended);
    // A task that finished without suspending has already raised the flag, and waiting for a
    // change from here would miss it.
    if (ended->value())
        co_return;
    QTimer timer;
    timer.setSingleShot(true);
    Notifier<bool>* flag = ended.get();
    // The shared pointer in this frame keeps the notifier alive during the wait. As the
    // connection's context object, it also ends the connection when destroyed.
    QObject::connect(&timer, &QTimer::timeout, flag, [flag] { flag->setValue(true); });
    timer.start(limit);
    co_await qCoro(flag, &NotifierBase::changed);
}

} // namespace

// ---- Instance ----

SyncService& SyncService::instance()
{
    // Never destroyed: its timers must not outlive the application object at exit.
    static SyncService* service = new SyncService;
    return *service;
}

SyncService::SyncService() : _credentials(std::make_unique<KeychainCredentialStore>()) {}

// Defined here because the header only forward-declares QTimer, and destroying a unique_ptr needs
// the complete type.
SyncService::~SyncService() = default;

void SyncService::setCredentialStore(std::unique_ptr<CredentialStore> store)
{
    // The replaced store is destroyed, so a reference obtained earlier from credentials() is
    // invalid afterwards.
    _credentials = std::move(store);
}

// Affects timers started after the call; a running timer keeps its interval until start() or
// syncSoon() creates a new one.
void SyncService::setTimeScale(double scale)
{
    _timeScale = scale;
    ServerClient::instance().setTimeScale(scale);
}

std::chrono::milliseconds SyncService::_scaled(std::chrono::milliseconds duration) const
{
    // Rounds to the nearest millisecond: with a scale of 0.01, 10 s becomes 100 ms; with 0.0001, 2
    // s is 0.2 ms and becomes 0.
    return std::chrono::milliseconds(std::llround(double(duration.count()) * _timeScale));
}

void SyncService::reset()
{
    stop();
    _debounceTimer.reset();
    _pendingVerification.reset();
    _busy = false;
    // Raised rather than set back to 0, so a logout still waiting from before the reset finds a
    // different number and leaves the new state alone.
    ++_sessionGeneration;
}

// ---- Server client ----

QString SyncService::_tokenKeyFor(const QString& shopId)
{
    return QStringLiteral("sync_token_") + shopId;
}

// Reads loosely typed numbers: true gives 1, 3.9 gives 3, -3.9 gives -3, " 42 " gives 42, and
// "4.5" gives 0 because the text is not an integer.
qint64 SyncService::_toInt(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (value.isDouble()) {
        // As a double the largest qint64 rounds up to 2^63, which no longer fits, so the test
        // below needs >=; with > the value 2^63 would reach the cast, whose result is then
        // undefined.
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
        // Text with too many digits for a qint64 also fails to parse and gives 0, unlike a JSON
        // number, which saturates.
        return ok ? parsed : 0;
    }
    // null, objects and arrays have no integer text.
    return 0;
}

// A missing or null flag counts as true. Otherwise the integer value must be exactly 1: true and
// "1" pass, while 0, 2 and the text "true" do not.
bool SyncService::_toBool(const QJsonValue& value)
{
    if (value.isNull() || value.isUndefined())
        return true;
    return _toInt(value) == 1;
}

// The parameters are taken by value so that they live in the coroutine's frame while the request
// is pending.
QCoro::Task<QJsonObject> SyncService::_post(QString token, JsonFields body)
{
    co_return co_await ServerClient::instance().postRaw(QStringLiteral("sync.php"), std::move(body),
                                                        std::move(token), 30s);
}

QCoro::Task<QJsonObject> SyncService::_postJson(QString token, QByteArray body)
{
    co_return co_await ServerClient::instance().postJson(QStringLiteral("sync.php"), std::move(body),
                                                         std::move(token), 30s);
}

// ---- Online login, session and server user actions ----

QCoro::Task<OnlineLoginResult> SyncService::onlineLogin(QString shopId, QString username, QString password)
{
    // Becomes null if the service is destroyed during a wait, and is therefore tested before
    // members are used again.
    QPointer self(this);
    // Awaited outside the try, so a failure to open the database reaches the caller, whereas a
    // std::exception from the database calls below becomes a server_error rejection.
    co_await DatabaseHelper::instance().database();
    if (!self)
        co_return OnlineLoginResult::rejected(tr_(QStringLiteral("server_error")));

    try {
        const JsonFields statusBody{{QStringLiteral("shop_id"), shopId}};
        const QJsonObject status =
            co_await ServerClient::instance().postRaw(QStringLiteral("shop_status.php"), statusBody);
        if (!self)
            co_return OnlineLoginResult::rejected(tr_(QStringLiteral("server_error")));
        // Only the JSON value true passes; a missing field, 1 or "true" counts as a shop the
        // server does not have.
        if (status.value(QLatin1String("exists")) != QJsonValue(true))
            co_return OnlineLoginResult::rejected(tr_(QStringLiteral("shop_not_on_server")));

        const JsonFields loginBody{{QStringLiteral("shop_id"), shopId},
                                   {QStringLiteral("username"), username},
                                   {QStringLiteral("password"), password}};
        const QJsonObject answer =
            co_await ServerClient::instance().postRaw(QStringLiteral("login.php"), loginBody);
        if (!self)
            co_return OnlineLoginResult::rejected(tr_(QStringLiteral("server_error")));
        const QJsonObject user = userOf(answer);
        // Tested before the first local write, so a deactivated account leaves the database and
        // the stored session unchanged.
        if (!_toBool(user.value(QLatin1String("is_active"))))
            co_return OnlineLoginResult::rejected(tr_(QStringLiteral("server_user_mismatch")));

        co_await DatabaseHelper::instance().ensureShopRow(shopId);
        co_await DatabaseHelper::instance().syncUserFromServer(
            shopId, username, password, optionalText(user, QStringLiteral("role")),
            optionalText(user, QStringLiteral("first_name")), optionalText(user, QStringLiteral("last_name")),
            optionalText(user, QStringLiteral("email")), optionalText(user, QStringLiteral("mobile")));
        if (!self)
            co_return OnlineLoginResult::rejected(tr_(QStringLiteral("server_error")));

        // An answer without token text throws here, while the previous session's token and shop id
        // are still untouched; the local user has already been updated by then.
        const QString token = tokenOf(answer);
        // From here on, a logout waiting in onLogout sees a newer session and leaves its stored
        // values alone.
        ++_sessionGeneration;
        // "sync_shop_id" is about to name this shop, so nothing would ever remove the token of a
        // session that was left without a logout.
        const QString previous = _syncShopId();
        // For the same shop no removal is needed, because _storeToken writes under the same key.
        if (!previous.isEmpty() && previous != shopId) {
            co_await _removeToken(previous);
            if (!self)
                co_return OnlineLoginResult::rejected(tr_(QStringLiteral("server_error")));
        }
        co_await _storeToken(shopId, token);
        if (!self)
            co_return OnlineLoginResult::rejected(tr_(QStringLiteral("server_error")));
        // Comes after the token: if storing it throws, the preference does not switch to the new
        // shop.
        _setSyncShopId(shopId);

        // A device that has never pulled this shop downloads all of it before the local check;
        // a failure here is only logged and does not change the result.
        std::exception_ptr pullFailure;
        try {
            // Cursor 0 means nothing has been pulled yet; with any other value the download is
            // left to the regular sync runs.
            if (co_await _getCursor(shopId) == 0)
                co_await _pull(token, shopId);
        } catch (...) {
            // Kept for later so that the check for a destroyed service comes first; it is rethrown
            // below only to get at its type and text.
            pullFailure = std::current_exception();
        }
        if (!self)
            co_return OnlineLoginResult::rejected(tr_(QStringLiteral("server_error")));
        if (pullFailure) {
            try {
                std::rethrow_exception(pullFailure);
            } catch (const std::exception& e) {
                logLine(QStringLiteral("INITIAL PULL ERROR: "), textOf(e));
            } catch (...) {
                logLine(QStringLiteral("INITIAL PULL ERROR: "), QStringLiteral("unknown error"));
            }
        }

        co_return OnlineLoginResult::verified();
    } catch (const ServerClient::ServerUnreachable& e) {
        logLine(QStringLiteral("LOGIN unreachable: "), textOf(e));
        // Kept apart from a rejection and without a message, since the server has said nothing
        // about the credentials.
        co_return OnlineLoginResult::unreachable();
    } catch (const ServerClient::ServerRejected& e) {
        logLine(QStringLiteral("LOGIN rejected: "), e.serverError);
        // Compared by its beginning, so whatever the server adds after these words reaches the
        // user too.
        if (e.serverError.startsWith(QLatin1String("Too many attempts")))
            co_return OnlineLoginResult::rejected(e.serverError);
        // These two refusals concern the request itself, not the user, so they must not be shown
        // as a user mismatch like the remaining ones.
        if (e.serverError == QLatin1String("Invalid API key") ||
            e.serverError == QLatin1String("Invalid JSON"))
            co_return OnlineLoginResult::rejected(tr_(QStringLiteral("server_error")));
        co_return OnlineLoginResult::rejected(tr_(QStringLiteral("server_user_mismatch")));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("LOGIN ERROR: "), textOf(e));
        co_return OnlineLoginResult::rejected(tr_(QStringLiteral("server_error")));
    }
}

QCoro::Task<bool> SyncService::_verifyPendingSession(QString shopId)
{
    QPointer self(this);
    // With nothing pending, or a sign-in pending for another shop, there is nothing to settle and
    // the run may go on.
    if (!_pendingVerification || _pendingVerification->shopId != shopId)
        co_return true;
    // A copy, because the member can be cleared or replaced during the waits below; comparing the
    // two afterwards reveals that.
    const _PendingVerification pending = *_pendingVerification;

    try {
        const JsonFields loginBody{{QStringLiteral("shop_id"), pending.shopId},
                                   {QStringLiteral("username"), pending.username},
                                   {QStringLiteral("password"), pending.password}};
        const QJsonObject answer =
            co_await ServerClient::instance().postRaw(QStringLiteral("login.php"), loginBody);
        if (!self)
            co_return false;
        const QJsonObject user = userOf(answer);
        // The pending sign-in stays in place, so a later run asks the server again.
        if (!_toBool(user.value(QLatin1String("is_active"))))
            co_return false;

        const std::optional<QString> role = optionalText(user, QStringLiteral("role"));
        co_await DatabaseHelper::instance().ensureShopRow(pending.shopId);
        co_await DatabaseHelper::instance().syncUserFromServer(
            pending.shopId, pending.username, pending.password, role,
            optionalText(user, QStringLiteral("first_name")), optionalText(user, QStringLiteral("last_name")),
            optionalText(user, QStringLiteral("email")), optionalText(user, QStringLiteral("mobile")));
        // A logout or another sign-in meanwhile owns the session now: its state is not ours to change.
        if (!self || _pendingVerification != pending)
            co_return false;

        // The role changes only while this same user of this same shop is signed in.
        if (role && SessionService::currentUsername == pending.username &&
            SessionService::currentShopId == pending.shopId)
            SessionService::currentRole = *role;
        // Stored before the pending sign-in is dropped: a failed store leaves it for the next run.
        co_await _storeToken(pending.shopId, tokenOf(answer));
        if (!self)
            co_return false;
        // Compared once more because storing the token was another wait, in which a different
        // sign-in may have become pending.
        if (_pendingVerification == pending)
            _pendingVerification.reset();
        co_return true;
    } catch (const ServerClient::ServerUnreachable&) {
        // The pending sign-in is kept for the next attempt. Failures of other kinds, such as an
        // answer without token text, pass to the caller and keep it as well.
        co_return false;
    } catch (const ServerClient::ServerRejected&) {
        co_return false;
    }
}

QCoro::Task<> SyncService::beginSession(QString shopId, QString username, QString password, bool verified)
{
    QPointer self(this);
    // Tells a logout that is still waiting for its last sync run that this session is newer.
    ++_sessionGeneration;
    const QString previous = _syncShopId();
    if (!previous.isEmpty() && previous != shopId) {
        // Stops the periodic timer before the wait, so it starts no further run while the old
        // shop's token is being removed.
        stop();
        co_await _removeToken(previous);
        if (!self)
            co_return;
    }
    _setSyncShopId(shopId);
    if (verified) {
        _pendingVerification.reset();
    } else {
        // The credentials are held in memory only, so an unconfirmed sign-in does not outlast the
        // process.
        _pendingVerification = _PendingVerification{shopId, username, password};
        // Drops a token left from an earlier session of the shop; _verifyPendingSession stores a
        // new one once the server has accepted the sign-in.
        co_await _removeToken(shopId);
        if (!self)
            co_return;
    }
    // Comes last because start() launches a run at once, which needs the shop id and the pending
    // state in place.
    start();
}

QCoro::Task<> SyncService::onLogout(bool flush)
{
    QPointer self(this);
    // The session being ended; a sign-in during the wait below starts a newer one.
    const quint64 generation = _sessionGeneration;
    // Read before the wait, since afterwards the preference may already name the shop of a newer
    // session.
    const QString shopId = _syncShopId();

    // A pending sign-in has no token to send the last changes with, so the final run is skipped.
    if (flush && !_pendingVerification) {
        // A run in progress may be past the tables of the last writes: the logout's own run
        // follows it, within the same limit.
        auto lastRun = [](QPointer<SyncService> service) -> QCoro::Task<> {
            // A loop, because another run may have taken the busy flag by the time this coroutine
            // resumes.
            while (service && service->_busy)
                co_await qCoro(service.data(), &SyncService::_runFinished);
            if (service)
                co_await service->syncNow();
        };
        // The last run may continue after the limit, which is why it holds a QPointer of its own
        // instead of relying on this frame.
        co_await awaitAtMost(lastRun(self), _scaled(8s));
    }
    if (!self)
        co_return;

    // If the number was 3 before the wait, an online login raises it to 4 and its beginSession to
    // 5; 3 no longer matches, so the newer session is left running.
    if (_sessionGeneration != generation) {
        // A newer session owns the timers, the pending check, "sync_shop_id" and its token; only
        // the ended session's token of another shop is left to remove.
        if (!shopId.isEmpty() && shopId != _syncShopId())
            co_await _removeToken(shopId);
        co_return;
    }
    stop();
    _debounceTimer.reset();
    _pendingVerification.reset();
    // Cleared before the last wait, so a sign-in that begins during the token's removal does not
    // have its shop id erased afterwards.
    _removeSyncShopId();
    if (!shopId.isEmpty())
        co_await _removeToken(shopId);
}

// Uses no member after a wait, so unlike its neighbours it needs no QPointer. An outcome without a
// message means success.
QCoro::Task<RegisterOutcome> SyncService::registerShopOnline(QString shopId, QString username, QString mobile,
                                                             QString password)
{
    try {
        const JsonFields statusBody{{QStringLiteral("shop_id"), shopId}};
        const QJsonObject status =
            co_await ServerClient::instance().postRaw(QStringLiteral("shop_status.php"), statusBody);
        // Checked first, so a taken id gets its own message and no sign-up request is sent.
        if (status.value(QLatin1String("exists")) == QJsonValue(true))
            co_return RegisterOutcome{tr_(QStringLiteral("shop_id_already_registered"))};
        const JsonFields signUpBody{{QStringLiteral("shop_id"), shopId},
                                    {QStringLiteral("username"), username},
                                    {QStringLiteral("mobile"), mobile},
                                    {QStringLiteral("password"), password}};
        co_await ServerClient::instance().postRaw(QStringLiteral("register_shop.php"), signUpBody);
        co_return RegisterOutcome{};
    } catch (const ServerClient::InsecureAddress&) {
        co_return RegisterOutcome{tr_(QStringLiteral("server_must_be_https"))};
    } catch (const ServerClient::ServerUnreachable&) {
        co_return RegisterOutcome{tr_(QStringLiteral("online_required"))};
    } catch (const ServerClient::ServerRejected& e) {
        co_return RegisterOutcome{e.serverError};
    } catch (const std::exception& e) {
        logLine(QStringLiteral("REGISTER ERROR: "), textOf(e));
        co_return RegisterOutcome{tr_(QStringLiteral("server_error"))};
    }
}

QCoro::Task<std::optional<QString>> SyncService::serverUserAction(QString action, JsonFields fields)
{
    QPointer self(this);
    const QString shopId = SessionService::currentShopId;
    if (shopId.isEmpty())
        co_return tr_(QStringLiteral("online_required"));
    const std::optional<QString> token = co_await _readToken(shopId);
    if (!self)
        co_return tr_(QStringLiteral("online_required"));
    // After an offline sign-in there is no token until the pending check succeeds, so user changes
    // are refused until then.
    if (!token || token->isEmpty())
        co_return tr_(QStringLiteral("online_required"));

    JsonFields body{{QStringLiteral("action"), action}};
    for (const auto& [key, value] : fields.entries())
        body.insert(key, value);
    try {
        co_await ServerClient::instance().postRaw(QStringLiteral("manage_user.php"), body, token, 15s);
        co_return std::nullopt;
    } catch (const ServerClient::InsecureAddress&) {
        co_return tr_(QStringLiteral("server_must_be_https"));
    } catch (const ServerClient::ServerUnreachable&) {
        co_return tr_(QStringLiteral("online_required"));
    } catch (const ServerClient::SessionExpired&) {
        // Handled after the try: removing the token needs a co_await, which a handler cannot hold.
    } catch (const ServerClient::ServerRejected& e) {
        co_return e.serverError;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("USER ACTION ERROR: "), textOf(e));
        co_return tr_(QStringLiteral("server_error"));
    }
    // Reached only after SessionExpired, as the other paths have returned. Without the token,
    // further actions stop before the request and initAutoSync starts nothing until a new one is
    // stored.
    co_await _removeToken(shopId);
    co_return tr_(QStringLiteral("online_required"));
}

// ---- Stored session values ----

QString SyncService::_syncShopId()
{
    // A missing preference converts to an empty string, which callers treat as no session.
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
        // An offline sign-in leaves the shop id but no token, so after a restart it does not
        // resume syncing by itself.
        if (token && !token->isEmpty())
            start();
    } catch (...) {
        // A stored session that cannot be read just means no sync until the next sign-in.
    }
}

void SyncService::start()
{
    // Assigning a new timer destroys the previous one, so repeated calls still leave a single
    // periodic timer.
    _syncTimer = std::make_unique<QTimer>();
    _syncTimer->setInterval(_scaled(10s));
    connect(_syncTimer.get(), &QTimer::timeout, this, [this] { syncNow(); });
    _syncTimer->start();
    // The timer first fires after a full interval, so the first run is started directly.
    syncNow();
}

void SyncService::stop()
{
    // Ends only the periodic timer: a run in progress continues, and a delayed run from syncSoon()
    // stays scheduled unless _debounceTimer is reset too.
    _syncTimer.reset();
}

void SyncService::syncSoon()
{
    // Each call replaces the timer and restarts the delay, so a burst of changes leads to one run:
    // calls at 0 s and 1.5 s sync once, at 3.5 s.
    _debounceTimer = std::make_unique<QTimer>();
    _debounceTimer->setSingleShot(true);
    connect(_debounceTimer.get(), &QTimer::timeout, this, [this] { syncNow(); });
    _debounceTimer->start(_scaled(2s));
}
