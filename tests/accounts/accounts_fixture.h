#pragma once

#include "await.h"
#include "fake_shop_server.h"
#include "services/api_config.h"
#include "services/credential_store.h"
#include "services/database_helper.h"
#include "services/server_client.h"
#include "services/sync_service.h"
#include "temp_env.h"
#include "test_access.h"

#include <QCoro/QCoroSignal>
#include <QHash>

// A fresh temporary folder with its own database file, a fake shop server on a free loopback port
// that the configuration points at, and the sync service with an in-memory credential store.
class AccountsTest : public TempEnvTest
{
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        ASSERT_TRUE(server.listen());
        setEnv({{QStringLiteral("API_BASE_URL"), server.baseUrl()},
                {QStringLiteral("API_KEY"), server.apiKey()}});
        useCredentialStore(std::make_unique<MemoryCredentialStore>());
        sync().reset();
        sync().setTimeScale(1.0);
    }

    void TearDown() override
    {
        waitUntilSyncIdle();
        sync().reset();
        sync().setTimeScale(1.0);
        await(DatabaseHelper::instance().close());
        resetEnv();
        TempEnvTest::TearDown();
    }

    template <typename Store>
    Store* useCredentialStore(std::unique_ptr<Store> store)
    {
        Store* raw = store.get();
        tokens = raw;
        sync().setCredentialStore(std::move(store));
        return raw;
    }

    static SyncService& sync() { return SyncService::instance(); }
    static ServerClient& client() { return ServerClient::instance(); }

    // A sync run started without being awaited (by a timer or a sign-in) has ended.
    static void waitUntilSyncIdle()
    {
        if (sync().isSyncingNotifier.value())
            await(qCoro(&sync().isSyncingNotifier, &NotifierBase::changed));
    }

    static std::optional<QString> storedToken(const QString& shopId)
    {
        return await(sync().credentials().read(SyncServiceTestAccess::tokenKeyFor(shopId)));
    }

    template <typename F>
    static auto job(F f)
    {
        return await(DatabaseHelper::instance().run(f));
    }
    static qint64 count(const QString& table)
    {
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1").arg(table);
        return job([sql](Connection& db) { return db.scalar(sql).toLongLong(); });
    }
    static QList<QVariantMap> rows(const QString& sql, const QVariantList& params = {})
    {
        return job([sql, params](Connection& db) { return db.query(sql, params); });
    }

    FakeShopServer server;
    CredentialStore* tokens = nullptr;
};
