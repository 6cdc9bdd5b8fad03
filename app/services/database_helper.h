#pragma once

#include "db_rule_exception.h"
#include "db_worker.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The single owner of the local database. Every operation is one job on the database thread,
// awaited by the caller; business-rule refusals arrive as DbRuleException.
class DatabaseHelper
{
public:
    static DatabaseHelper& instance();

    // Runs a named job on the database connection (the sync engine's own statements use this
    // too). Name the lambda before awaiting it: see DbWorker::run.
    template <typename F>
    auto run(F& namedJob)
    {
        return _worker.run(namedJob);
    }

    // Full path of the database file: "tavlopos.db" in the databases folder.
    static QString databasePath();
    // Closes the database; the next operation opens it again (tests switch folders with it).
    QCoro::Task<> close();

    // ---- Schema, opening and migrations ----

    // Schema version of "tavlopos.db" (PRAGMA user_version).
    static constexpr int schemaVersion = 7;

    // Opens the database when it is not open yet (every operation does so on its own first).
    // Opening creates or upgrades the schema and runs the open step; a file of a newer schema
    // version is refused with a StateError and left untouched.
    QCoro::Task<> database();

    // ---- Change tracking ----
    // The in-job helpers live in sync_schema.h as free functions, to be called inside a job on the
    // job's Connection: runWithoutSyncTracking(db, action), upsertRow(db, table, values, keys),
    // syncTrackedTables().

    // upsertRow as one job of its own (its UPDATE and INSERT in one transaction).
    QCoro::Task<> upsertTrackedRow(QString table, QVariantMap values, QStringList keyColumns);

    // ---- Shop, users, permissions and settings ----

    // UserRow keys: "id", "shop_id", "username", "first_name", "last_name", "email", "mobile", "role",
    // "is_active". Rows handed out never carry the password hash or salt.
    // Roles: "admin" (every permission), "manager", "salesman".

    // The thirteen permission keys in their fixed order.
    static const QStringList& permissionKeys();

    // Local part of the shop sign-up, one transaction: the shop row, its first user ("admin") and
    // the 26 seed permission rows. Null on success, else the translated message
    // ("shop_id_already_registered"), with nothing written.
    QCoro::Task<std::optional<QString>> registerShop(QString shopId, QString username, QString mobile,
                                                     QString password);
    QCoro::Task<bool> shopExists(QString shopId);
    // Inserts the shop row when missing, so that a shop signed in online can later sign in locally.
    QCoro::Task<> ensureShopRow(QString shopId);

    // The active user of a registered shop whose password matches, else null. An old-form password
    // hash is upgraded on the way.
    QCoro::Task<std::optional<QVariantMap>> login(QString shopId, QString username, QString password);
    // Like login, also for an inactive user.
    QCoro::Task<bool> verifyPassword(QString shopId, QString username, QString password);
    QCoro::Task<> resetUserPassword(qint64 userId, QString newPassword);
    // Ordered by user name; only active ones unless `includeInactive`.
    QCoro::Task<QList<QVariantMap>> getUsers(QString shopId, bool includeInactive);
    // Active, with a fresh salt and hash; a second user of one name in a shop fails with the
    // database's constraint error.
    QCoro::Task<qint64> insertUser(QString shopId, QString username, std::optional<QString> firstName,
                                   std::optional<QString> lastName, std::optional<QString> email, QString mobile,
                                   QString password, QString role);
    // User name, password and active flag stay.
    QCoro::Task<> updateUser(qint64 userId, std::optional<QString> firstName, std::optional<QString> lastName,
                             std::optional<QString> email, QString mobile, QString role);
    QCoro::Task<> deleteUser(qint64 userId);
    QCoro::Task<> setUserActive(qint64 userId, bool active);
    // Copies the server's view of a user the server has just accepted. A role other than "admin",
    // "manager" or "salesman" counts as absent; an empty mobile keeps the stored one.
    QCoro::Task<> syncUserFromServer(QString shopId, QString username, QString password,
                                     std::optional<QString> role, std::optional<QString> firstName,
                                     std::optional<QString> lastName, std::optional<QString> email,
                                     std::optional<QString> mobile);

    // "admin" always; else the stored row of (shop, role, key), else the built-in default (false
    // for any other role or key).
    QCoro::Task<bool> hasPermission(QString shopId, QString role, QString key);
    // The same check inside a job.
    static bool hasPermission(Connection& db, const QString& shopId, const QString& role, const QString& key);
    // The role's built-in defaults overlaid with its stored rows.
    QCoro::Task<QMap<QString, bool>> getRolePermissions(QString shopId, QString role);
    QCoro::Task<> setRolePermission(QString shopId, QString role, QString key, bool allowed);

    // ShopProfileRow: "shop_id" and the 16 texts of pos_shop_profiles, or null.
    QCoro::Task<std::optional<QVariantMap>> getShopInfo(QString shopId);
    // Writes all 17 columns (nulls as NULL), keeping the row's sync identity.
    QCoro::Task<> saveShopInfo(QString shopId, std::optional<QString> name, std::optional<QString> taxNumber,
                               std::optional<QString> streetName, std::optional<QString> buildingNumber,
                               std::optional<QString> additionalStreetName,
                               std::optional<QString> plotIdentification, std::optional<QString> district,
                               std::optional<QString> postalCode, std::optional<QString> city,
                               std::optional<QString> stateProvince, std::optional<QString> country,
                               std::optional<QString> phoneNumber, std::optional<QString> email,
                               std::optional<QString> bankAccountNumber, std::optional<QString> bankDetails,
                               std::optional<QString> receiptMessage);
    // AppSettingsRow: every column of pos_settings, or null.
    QCoro::Task<std::optional<QVariantMap>> getAppSettings(QString shopId);
    // Currency, language and tax; the stored printer name, paper size and automatic printing stay.
    QCoro::Task<> saveAppSettings(QString shopId, QString currencyCode, QString languageCode, double taxPercent);
    QCoro::Task<> updatePrinterName(QString shopId, QString printerName);
    // Writes only what is given; neither given writes nothing.
    QCoro::Task<> updatePrintSettings(QString shopId, std::optional<QString> paperSize = std::nullopt,
                                      std::optional<bool> autoPrint = std::nullopt);

    // ---- Catalogue, stock and purchases ----

    // ---- Sales and refunds ----

    // ---- Reports and day closing ----

    // ---- Customers, dues and expenses ----

private:
    DatabaseHelper();
    // Runs inside the first job: opens the file, creates or migrates the schema.
    void _open(Connection& db);

    // ---- private: schema, opening and migrations ----
    static QString _now();
    static void _onCreate(Connection& db, int version);
    static void _onUpgrade(Connection& db, int oldVersion, int newVersion);
    // Runs at every opening, after creation or upgrade, each statement committing by itself.
    static void _openStep(Connection& db);
    static void _addColumnIfMissing(Connection& db, const QString& table, const QString& column,
                                    const QString& definition);
    static void _createTableIfNeeded(Connection& db, const QString& table);
    static void _migrateStockToMoves(Connection& db);
    static void _migrateExpenseCategories(Connection& db);
    static void _repushProductImagesOnce(Connection& db);

    // ---- private: change tracking ----

    // ---- private: shop, users, permissions and settings ----
    // Throws DbRuleException("perm_denied", key) unless the session role (read now, on the UI
    // thread) holds the permission.
    QCoro::Task<> _requirePermission(QString shopId, QString key);
    // The same check inside a job; `role` is the session role taken on the UI thread.
    static void _requirePermission(Connection& db, const QString& shopId, const QString& role, const QString& key);
    // Password work runs off the database thread: a hash takes a noticeable time by design.
    static QCoro::Task<bool> _matchesPassword(QVariantMap user, QString password);
    QCoro::Task<> _upgradePasswordHash(QVariantMap user, QString password);
    friend class DatabaseHelperTestAccess; // the store tests reach the private checks through it

    // ---- private: catalogue, stock and purchases ----

    // ---- private: sales and refunds ----

    // ---- private: reports and day closing ----

    // ---- private: customers, dues and expenses ----

    DbWorker _worker;
};
