/*
 * Writes small .env files into a temporary folder, makes that folder the asset root and checks
 * what loadEnv() makes of them through apiBaseUrl() and apiKey(). The loaded values belong to the
 * whole process, so each test loads its own file and the fixture clears them afterwards.
 */
#include "services/api_config.h"
#include "services/asset_bundle.h"
#include "await.h"
#include "services/errors.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class EnvTest : public ::testing::Test
{
protected:
    void TearDown() override { resetEnv(); }

    void writeEnv(const QByteArray& content)
    {
        QFile file(_dir.filePath(QStringLiteral(".env")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the buffered bytes, so that loadEnv() finds the whole content.
        file.close();
        AssetBundle::setRoot(_dir.path());
    }

    QTemporaryDir _dir;
};

TEST_F(EnvTest, ReadsKeysFromCrlfLinesAndSkipsComments)
{
    // Only the first '=' splits a line, so "k=1 " is one value; the \r belongs to the line end and
    // is dropped.
    writeEnv("# server\r\n\r\nAPI_BASE_URL=https://shop.example/api\r\nAPI_KEY=k=1 \r\n");
    await(loadEnv());
    EXPECT_EQ(apiBaseUrl(), QStringLiteral("https://shop.example/api"));
    EXPECT_EQ(apiKey(), QStringLiteral("k=1 ")); // values are taken as they stand
}

TEST_F(EnvTest, EmptyBaseUrlUsesDefault)
{
    writeEnv("API_BASE_URL=\nAPI_KEY=abc\n");
    await(loadEnv());
    EXPECT_EQ(apiBaseUrl(), defaultApiBaseUrl());
}

TEST_F(EnvTest, MissingKeyFailsWithStateErrorNamingIt)
{
    writeEnv("API_BASE_URL=https://shop.example\n");
    await(loadEnv());
    try {
        apiKey();
        FAIL() << "apiKey() must fail";
    } catch (const StateError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("API_KEY")));
        EXPECT_TRUE(e.message().contains(QStringLiteral(".env")));
    }
}

TEST_F(EnvTest, MissingOrEmptyAssetFails)
{
    AssetBundle::setRoot(_dir.filePath(QStringLiteral("nowhere")));
    EXPECT_THROW(await(loadEnv()), FileNotFoundError);
    writeEnv("");
    EXPECT_THROW(await(loadEnv()), EmptyFileError);
    // Both loads failed, so there are no values to read.
    EXPECT_THROW(apiBaseUrl(), NotInitializedError);
}

} // namespace
