/*
 * Forwards calls to private members of four services and keeps no state of its own. Static members
 * are called directly, the others through the service's instance, so a test works on the same
 * object as the rest of the process. Coroutine wrappers take their arguments by value and move
 * them on, which lets a caller pass temporaries; the caller still has to await the task to get its
 * result.
 */
#pragma once

// The friend access classes the services declare for their tests (and benchmarks): one per area,
// the only way a test reaches a private step. Header-only, so programs without GoogleTest (the
// crash writers, the benchmarks) can use them too.
//
//   DatabaseHelperTestAccess::now() / requirePermission(shop, key) / requirePermissionInJob(...)
//   SyncServiceTestAccess::tokenKeyFor(shop) / post(token, body) / push(...) / pull(token, shop) ...
//   PrintServiceTestAccess::dispatch(...) / layout(...) / loadTheme() / receipt(...) ...
//   UpdateServiceTestAccess::isNewer(latest, current) / reset()

#include "services/database_helper.h"
#include "services/print_service.h"
#include "services/sync_service.h"
#include "services/update_service.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// Offers the permission check in two forms: a coroutine on the store's instance, and a plain call
// for code that already holds a Connection, such as a job passed to the store's run.
class DatabaseHelperTestAccess
{
public:
    static QString now() { return DatabaseHelper::_now(); }
    static QCoro::Task<> requirePermission(QString shopId, QString key)
    {
        return DatabaseHelper::instance()._requirePermission(std::move(shopId), std::move(key));
    }
    // Here the caller supplies the role, while requirePermission takes only the shop and the key.
    static void requirePermissionInJob(Connection& db, const QString& shopId, const QString& role,
                                       const QString& key)
    {
        DatabaseHelper::_requirePermission(db, shopId, role, key);
    }
};

class SyncServiceTestAccess
{
public:
    static SyncService& sync() { return SyncService::instance(); }

    // The key of a shop's entry in the token store. Tests use it to remove the token or to check
    // that it is still there.
    static QString tokenKeyFor(const QString& shopId) { return SyncService::_tokenKeyFor(shopId); }
    static qint64 toInt(const QJsonValue& value) { return SyncService::_toInt(value); }
    static bool toBool(const QJsonValue& value) { return SyncService::_toBool(value); }
    static QString syncShopId() { return SyncService::_syncShopId(); }

    static QCoro::Task<QJsonObject> post(QString token, JsonFields body)
    {
        return sync()._post(std::move(token), std::move(body));
    }
    static QCoro::Task<bool> verifyPendingSession(QString shopId)
    {
        return sync()._verifyPendingSession(std::move(shopId));
    }
    static QCoro::Task<QString> deviceId() { return sync()._deviceId(); }
    // Needs a device id, which pull does not; deviceId() supplies the service's own.
    static QCoro::Task<> push(QString token, QString deviceId, QString shopId)
    {
        return sync()._push(std::move(token), std::move(deviceId), std::move(shopId));
    }
    static QCoro::Task<> pull(QString token, QString shopId)
    {
        return sync()._pull(std::move(token), std::move(shopId));
    }

    // Returns a reference to the service's own list, not a copy.
    static const QStringList& syncTables() { return SyncService::_syncTables(); }
    static bool isLocalOnly(const QString& column) { return SyncService::_isLocalOnly(column); }
    static QString referencedTable(const QString& column) { return SyncService::_referencedTable(column); }
};

// These are static members of PrintService, so no instance is involved. Times come in as arguments
// (printTime, now, msecsSinceEpoch), so a test can fix them and compare exact output.
class PrintServiceTestAccess
{
public:
    using Outcome = PrintService::Outcome;

    static QCoro::Task<Outcome> dispatch(PrintDoc doc, QString printerName, QString jobName, bool silent)
    {
        return PrintService::_dispatch(std::move(doc), std::move(printerName), std::move(jobName), silent);
    }
    static QCoro::Task<PrintTheme> loadTheme() { return PrintService::_loadTheme(); }
    // The theme is an argument too: pass a hand-made one, or await loadTheme() first.
    static PrintDoc layout(const ReceiptPaper& paper, const QList<PrintRow>& rows, const QVariantMap& profile,
                           const QString& subtitle, const QList<PrintRow>& summaryRows, const QString& title,
                           const QString& printedBy, const QDateTime& printTime, const PrintTheme& theme)
    {
        return PrintService::_layout(paper, rows, profile, subtitle, summaryRows, title, printedBy, printTime,
                                     theme);
    }
    static QString fmtDateTime(const QDateTime& time) { return PrintService::_fmtDateTime(time); }
    static QString composeAddress(const QVariantMap& profile)
    {
        return PrintService::_composeAddress(profile);
    }
    static QString pdfFileName(const QString& title, qint64 msecsSinceEpoch)
    {
        return PrintService::_pdfFileName(title, msecsSinceEpoch);
    }
    static PrintService::Receipt receipt(const QVariantMap& sale, const QList<QVariantMap>& items,
                                         const QDateTime& now)
    {
        return PrintService::_receipt(sale, items, now);
    }
};

class UpdateServiceTestAccess
{
public:
    // Both arguments are strings, so swapping them still compiles; the latest version comes first.
    static bool isNewer(const QString& latest, const QString& current)
    {
        return UpdateService::_isNewer(latest, current);
    }
    static void reset() { UpdateService::_reset(); }
};
