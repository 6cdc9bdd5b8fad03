#pragma once

#include "services/credential_store.h"
#include "services/notifier.h"
#include "services/server_client.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class Connection;
class QTimer;

enum class OnlineLoginStatus { verified, rejected, unreachable };

struct OnlineLoginResult
{
    OnlineLoginStatus status;
    std::optional<QString> message;

    static OnlineLoginResult verified() { return {OnlineLoginStatus::verified, std::nullopt}; }
    static OnlineLoginResult unreachable() { return {OnlineLoginStatus::unreachable, std::nullopt}; }
    static OnlineLoginResult rejected(QString message)
    {
        return {OnlineLoginStatus::rejected, std::move(message)};
    }
};

struct RegisterOutcome
{
    std::optional<QString> errorMessage;
};

// The sync engine and the session side of the shop server: one instance for the process, never disposed.
class SyncService : public QObject
{
    Q_OBJECT
public:
    static SyncService& instance();

    Notifier<int> dataVersionNotifier{0};
    Notifier<bool> isSyncingNotifier{false};
    Notifier<bool> isOnlineNotifier{false};

    // ---- Online login, session and server user actions ----

    // Asks the server first; server failures never escape (a database failure does).
    QCoro::Task<OnlineLoginResult> onlineLogin(QString shopId, QString username, QString password);
    // The sync side of a session, after the local sign-in succeeded.
    QCoro::Task<> beginSession(QString shopId, QString username, QString password, bool verified);
    // Started without being awaited by both logouts.
    QCoro::Task<> onLogout(bool flush = true);
    // The server half of a shop sign-up; server failures never escape.
    QCoro::Task<RegisterOutcome> registerShopOnline(QString shopId, QString username, QString mobile,
                                                    QString password);
    // Sends one user-account change; none on success, else the message to show.
    QCoro::Task<std::optional<QString>> serverUserAction(QString action, JsonFields fields);

    bool hasPendingVerification() const { return _pendingVerification.has_value(); }
    bool isPeriodicSyncRunning() const { return _syncTimer != nullptr; }

    // ---- Sync scheduling ----

    QCoro::Task<> initAutoSync();
    void start();
    void stop();
    void syncSoon();
    QCoro::Task<> syncNow();

    // ---- Wiring ----

    // The product uses the keychain; tests put an in-memory store here.
    void setCredentialStore(std::unique_ptr<CredentialStore> store);
    CredentialStore& credentials() { return *_credentials; }
    // Multiplies every time-out and timer period (tests run the real protocol on short clocks).
    void setTimeScale(double scale);
    // Back to the state at creation: timers stopped, nothing pending (tests, between cases).
    void reset();

private:
    friend class SyncServiceTestAccess; // the sync tests and benchmark run single steps through it

    // ---- Server requests ----

    // "sync.php" through the server client with the shop's token and 30 seconds.
    QCoro::Task<QJsonObject> _post(QString token, JsonFields body);
    // The same with a body already written as JSON text.
    QCoro::Task<QJsonObject> _postJson(QString token, QByteArray body);

    static QString _tokenKeyFor(const QString& shopId);
    static qint64 _toInt(const QJsonValue& value);
    static bool _toBool(const QJsonValue& value);

    // Settles an offline sign-in inside a sync run: true when the run may go on.
    QCoro::Task<bool> _verifyPendingSession(QString shopId);

    // ---- Stored session values ----

    static QString _syncShopId();
    QCoro::Task<std::optional<QString>> _readToken(QString shopId);
    QCoro::Task<> _removeToken(QString shopId);

    std::chrono::milliseconds _scaled(std::chrono::milliseconds duration) const;

    struct _PendingVerification
    {
        QString shopId;
        QString username;
        QString password;
        bool operator==(const _PendingVerification&) const = default;
    };

    SyncService();
    ~SyncService() override;

    QCoro::Task<> _storeToken(QString shopId, QString token);
    static void _setSyncShopId(const QString& shopId);
    static void _removeSyncShopId();

    std::unique_ptr<CredentialStore> _credentials;
    std::unique_ptr<QTimer> _syncTimer;
    std::unique_ptr<QTimer> _debounceTimer;
    bool _busy = false;
    std::optional<_PendingVerification> _pendingVerification;
    // Raised by every sign-in that stores session values, so a logout still waiting for its last
    // sync run can tell that a newer session owns them.
    quint64 _sessionGeneration = 0;
    double _timeScale = 1.0;

    // ---- scheduling, push and pull ----
public:
    // The connectivity probe: online when the server's host name resolves within 5 seconds.
    QCoro::Task<bool> checkInternetConnection();
    // The full restore: push, then pull the shop's whole data again. False when there is no sync
    // shop or token, or when a step failed (a failed push stops it before anything is pulled).
    QCoro::Task<bool> forceFullSync();

private:
    // The synchronised tables in push order, which is also the order a pulled page is applied in.
    static const QStringList& _syncTables();
    // Position in that order, -1 for any other name.
    static int _rank(const QString& table);
    // Columns that stay on this device: never sent, never taken from the server.
    static bool _isLocalOnly(const QString& column);
    // The table a reference column points at ("product_id" -> "pos_products"), else empty.
    static QString _referencedTable(const QString& column);
    // "product_id" -> "product_sync_id"
    static QString _recordKeyFor(const QString& referenceColumn);

    // 32 lower-case hexadecimal digits, made once per database file.
    QCoro::Task<QString> _deviceId();
    // Sends the shop's dirty rows table by table in batches, then its tombstones. A failed request
    // ends it with that failure; what was not accepted stays marked for the next run.
    QCoro::Task<> _push(QString token, QString deviceId, QString shopId);
    // A picture file of the pictures folder as a data URL (re-encoded when over the limits).
    QCoro::Task<std::optional<QString>> _encodeImageForSync(QString file);
    // In-job parts of the push, on the job's connection.
    static QJsonObject _schemaFor(Connection& db, const QString& table);
    struct _PushBatch;
    struct _SentRows;
    struct _RecordField;
    // How the columns of a row go into its record: local columns left out, references under their
    // record key, in the record's key order.
    static QList<_RecordField> _recordFields(const QStringList& columns);
    // Marks rows the server has accepted as clean where sync_id and updated_at still match, and
    // removes accepted tombstones, in one transaction.
    static void _markSent(Connection& db, const _SentRows& sent);
    // Marks what the server has accepted, then reads the next batch of changed rows of `table` as
    // the text of their "changes" entries, leaving out the rows of `inFlight` (a JSON array of the
    // rowids of the batch still at the server). Local picture files are handed back for encoding.
    static _PushBatch _readBatch(Connection& db, const _SentRows& accepted, const QString& table,
                                 const QString& shopId, int batchSize, const QByteArray& inFlight);
    // The same for the shop's tombstones.
    static _PushBatch _readTombstones(Connection& db, const _SentRows& accepted, const QString& shopId,
                                      const QByteArray& inFlight);

    // Downloads and applies every page after the shop's cursor, each page with its cursor in one
    // transaction.
    QCoro::Task<> _pull(QString token, QString shopId);
    QCoro::Task<qint64> _getCursor(QString shopId);
    static void _setCursor(Connection& db, const QString& shopId, qint64 cursor);
    // Decodes a received picture and stores it in the pictures folder; the file's path, or the
    // data URL itself when it could not be stored.
    static QString _saveBase64ImageLocally(const QString& dataUrl, const QString& syncId,
                                           const QString& pictureFolder);

signals:
    // A run or a restore has given the busy flag back.
    void _runFinished();

private:
    struct _ApplyContext;
    QCoro::Task<> _syncPass();
    static void _applyRemote(_ApplyContext& context, const QString& table, const QJsonObject& record);
    static void _applyRemoteRow(_ApplyContext& context, const QString& table, const QJsonObject& record);
    static void _recomputeStock(_ApplyContext& context, qint64 productId);
};
