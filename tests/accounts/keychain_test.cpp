// The product's credential store against a real Secret Service: a gnome-keyring-daemon on a
// private session bus. The outer test starts this same executable inside dbus-run-session and
// scripts/with_keyring.sh; the inner (disabled) tests only run there.
#include "await.h"
#include "services/credential_store.h"
#include "services/errors.h"

#include <QCoreApplication>
#include <QCoro/QCoroProcess>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString service = QStringLiteral("TavloPOS-keychain-test");

struct Outcome
{
    int exitCode = -1;
    QString output;
};

Outcome runInsideSession(const QStringList& wrapper, const QString& filter)
{
    // Keyring files and any settings file stay inside a folder of this run.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        const QString folder = home.filePath(QString::fromLatin1(variable));
        QDir().mkpath(folder);
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QString::fromLatin1(variable), folder);
    }
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProgram(QStringLiteral("dbus-run-session"));
    child.setArguments(QStringList{QStringLiteral("--")} + wrapper +
                       QStringList{QCoreApplication::applicationFilePath(),
                                   QStringLiteral("--gtest_also_run_disabled_tests"),
                                   QStringLiteral("--gtest_filter=") + filter});
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start();
    if (!await(qCoro(child).waitForFinished(60s)))
        child.kill();
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
            QString::fromUtf8(child.readAll())};
}

bool toolsPresent()
{
    for (const char* tool : {"dbus-run-session", "dbus-send", "gnome-keyring-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    }
    return true;
}

TEST(KeychainTest, TokensLiveInTheSecretService)
{
    if (!toolsPresent())
        GTEST_SKIP() << "dbus-run-session, dbus-send or gnome-keyring-daemon is not installed";
    const Outcome outcome =
        runInsideSession({QStringLiteral(TAVLO_SOURCE_DIR "/scripts/with_keyring.sh")},
                         QStringLiteral("KeychainInsideSession.DISABLED_WriteReadReplaceRemove"));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    EXPECT_TRUE(outcome.output.contains(QStringLiteral("[  PASSED  ] 1 test")))
        << outcome.output.toStdString();
}

TEST(KeychainTest, LockedKeyringRefusesAndNothingFallsBackToAPlainFile)
{
    if (!toolsPresent())
        GTEST_SKIP() << "dbus-run-session, dbus-send or gnome-keyring-daemon is not installed";
    const Outcome outcome = runInsideSession(
        {}, QStringLiteral("KeychainInsideSession.DISABLED_WriteFailsWithoutUnlockedKeyring"));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    EXPECT_TRUE(outcome.output.contains(QStringLiteral("[  PASSED  ] 1 test")))
        << outcome.output.toStdString();
}

TEST(KeychainInsideSession, DISABLED_WriteReadReplaceRemove)
{
    KeychainCredentialStore store(service);
    const QString key = QStringLiteral("sync_token_S-42");
    EXPECT_EQ(await(store.read(key)), std::nullopt);
    await(store.write(key, QStringLiteral("token-one")));
    EXPECT_EQ(await(store.read(key)), QStringLiteral("token-one"));
    await(store.write(key, QStringLiteral("token-two")));
    EXPECT_EQ(await(store.read(key)), QStringLiteral("token-two"));
    // Another store object reads the same secret: it lives in the keyring, not in the object.
    EXPECT_EQ(await(KeychainCredentialStore(service).read(key)), QStringLiteral("token-two"));
    await(store.remove(key));
    EXPECT_EQ(await(store.read(key)), std::nullopt);
    EXPECT_NO_THROW(await(store.remove(key)));
}

TEST(KeychainInsideSession, DISABLED_WriteFailsWithoutUnlockedKeyring)
{
    // The bus starts the keyring on demand, but nobody unlocks it: the write must fail rather
    // than land anywhere else.
    KeychainCredentialStore store(service);
    EXPECT_THROW(await(store.write(QStringLiteral("sync_token_S-43"), QStringLiteral("secret"))), StateError);
    // The outer test gave this process a configuration folder of its own: it stays empty.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    EXPECT_TRUE(QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << config.toStdString();
}

} // namespace
