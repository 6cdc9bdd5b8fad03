/*
 * Follows settings from the store to their notifiers: defaults for an empty store, the fallback
 * for an unknown language, change notices and values that outlive the process state. Setters are
 * coroutines, so each is awaited before its effect is checked.
 */
#include "await.h"
#include "services/preferences.h"
#include "services/settings_service.h"
#include "temp_env.h"

#include <QObject>

#include <gtest/gtest.h>

namespace {

class SettingsTest : public TempEnvTest
{
};

TEST_F(SettingsTest, EmptyPreferencesGiveDefaults)
{
    await(SettingsService::init());
    EXPECT_FALSE(SettingsService::isDarkModeNotifier().value());
    EXPECT_TRUE(await(SettingsService::getCartOnLeft()));
    EXPECT_TRUE(SettingsService::showProductPanelNotifier().value());
    EXPECT_EQ(SettingsService::language(), QStringLiteral("en"));
    EXPECT_EQ(SettingsService::currencyCode(), QStringLiteral("BDT"));
    EXPECT_EQ(SettingsService::currency(), QStringLiteral("\u09F3"));
}

TEST_F(SettingsTest, UnknownStoredLanguageReadsAsEnglishAndStaysStored)
{
    Preferences::store().setValue(QStringLiteral("language_code"), QStringLiteral("de"));
    EXPECT_EQ(await(SettingsService::getLanguage()), QStringLiteral("en"));
    // The fallback happens on reading and writes nothing back, so the stored code is kept.
    EXPECT_EQ(Preferences::store().value(QStringLiteral("language_code")).toString(), QStringLiteral("de"));
}

TEST_F(SettingsTest, NotifiersTellOnlyRealChanges)
{
    QObject context;
    int symbolChanges = 0;
    int codeChanges = 0;
    SettingsService::currencyNotifier().listen(&context, [&](const QString&) { ++symbolChanges; });
    SettingsService::currencyCodeNotifier().listen(&context, [&](const QString&) { ++codeChanges; });

    await(SettingsService::setCurrency(QStringLiteral("USD")));
    await(SettingsService::setCurrency(QStringLiteral("CAD"))); // same "$" symbol
    // BDT to USD changes both code and symbol, USD to CAD only the code, which gives 2 and 1.
    EXPECT_EQ(codeChanges, 2);
    EXPECT_EQ(symbolChanges, 1);

    await(SettingsService::setCurrency(QStringLiteral("XYZ")));
    // An unknown code serves as its own symbol, so "$" to "XYZ" is the second symbol change.
    EXPECT_EQ(SettingsService::currency(), QStringLiteral("XYZ"));
    EXPECT_EQ(symbolChanges, 2);
}

TEST_F(SettingsTest, SettersPersistAcrossReads)
{
    await(SettingsService::setDarkMode(true));
    await(SettingsService::setCartOnLeft(false));
    await(SettingsService::setLanguage(QStringLiteral("ar")));
    // Drops what the process holds in memory, so the values checked after init() have to come from
    // the store.
    resetProcessState();
    await(SettingsService::init());
    EXPECT_TRUE(SettingsService::isDarkModeNotifier().value());
    EXPECT_FALSE(await(SettingsService::getCartOnLeft()));
    EXPECT_EQ(SettingsService::language(), QStringLiteral("ar"));
}

TEST_F(SettingsTest, ListenerEndsWithItsContext)
{
    int calls = 0;
    {
        // The context dies at the end of this block, before the language changes, so the listener
        // must no longer run.
        QObject context;
        SettingsService::languageNotifier().listen(&context, [&](const QString&) { ++calls; });
    }
    await(SettingsService::setLanguage(QStringLiteral("fr")));
    EXPECT_EQ(calls, 0);
}

} // namespace
