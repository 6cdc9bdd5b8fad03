#pragma once

#include "fake_shop_server.h"
#include "services/api_config.h"
#include "services/credential_store.h"
#include "services/sync_service.h"
#include "store_fixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Counters of one shop against a fake shop server on a free loopback port. Each counter is its own
// database file and documents folder; useCounter closes the open database and points the data
// store at another counter's folders, so every counter syncs through the real engine.
class SyncTest : public StoreTest
{
protected:
    static inline const QString owner = QStringLiteral("owner");
    static inline const QString password = QStringLiteral("secret-pass");
    // The service's clocks run at this fraction: 10 s timer -> 500 ms, 2 s debounce -> 100 ms,
    // 30 s request -> 1.5 s, 5 s probe -> 250 ms.
    static constexpr double timeScale = 0.05;
    static constexpr int debounceMs = 100;
    static constexpr int periodMs = 500;

    void SetUp() override;
    void TearDown() override;

    static SyncService& sync() { return SyncService::instance(); }

    // The counter's database file and documents folder become the current ones.
    void useCounter(const QString& name);
    // The device's stored session: "sync_shop_id" and the shop's token.
    void storeSession();
    // One guarded sync run, as the timers start it.
    static void syncPass() { await(sync().syncNow()); }

    // Runs statements with change tracking off, as if the server had written them.
    static void executeUntracked(const QString& sql, const QVariantList& params = {});
    static qint64 count(const QString& table, const QString& where = QStringLiteral("1"));
    static qint64 cursor();

    // A product row written straight into the table (tracked by the triggers like any write).
    static qint64 givenRawProduct(const QString& name, double price = 10.0,
                                  const QVariant& imagePath = QVariant(), const QString& shopId = shop);

    // The push requests the server saw, and the records of one table in each of them.
    QList<QJsonObject> pushBodies() const;
    QList<QList<QJsonObject>> pushedRecords(const QString& table) const;
    int pullCount() const;

    FakeShopServer server;
    MemoryCredentialStore* tokens = nullptr;
    QString token;
    QString counterName;
};

// A small valid PNG picture.
QByteArray pngBytes(int width = 4, int height = 4);
QString dataUrlOf(const QByteArray& bytes, const QString& mediaType = QStringLiteral("image/png"));
