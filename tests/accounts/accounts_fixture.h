#pragma once

#include "api_config.h"
#include "await.h"
#include "credential_store.h"
#include "fake_shop_server.h"
#include "sync_service.h"
#include "temp_env.h"

#include <QHash>

// A fresh temporary folder, a fake shop server on a free loopback port that the configuration
// points at, and the sync service with an in-memory credential store.
class AccountsTest : public TempEnvTest
{
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        ASSERT_TRUE(server.listen());
        setEnv({{QStringLiteral("API_BASE_URL"), server.baseUrl()},
                {QStringLiteral("API_KEY"), server.apiKey()}});
        auto store = std::make_unique<MemoryCredentialStore>();
        tokens = store.get();
        sync().setCredentialStore(std::move(store));
        sync().reset();
        sync().setTimeScale(1.0);
    }

    void TearDown() override
    {
        sync().reset();
        sync().setTimeScale(1.0);
        resetEnv();
        TempEnvTest::TearDown();
    }

    static SyncService& sync() { return SyncService::instance(); }

    FakeShopServer server;
    MemoryCredentialStore* tokens = nullptr;
};
