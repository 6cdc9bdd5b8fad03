/*
 * Redirects preferences, databases and documents to a temporary folder before a test, and resets
 * the process-wide notifiers and session both before and after it, so that one test's settings do
 * not reach the next.
 */
#include "temp_env.h"

#include "services/app_paths.h"
#include "services/preferences.h"
#include "services/session_service.h"
#include "services/settings_service.h"

#include <QDir>

void resetProcessState()
{
    SettingsService::isDarkModeNotifier().setValue(false);
    SettingsService::showProductPanelNotifier().setValue(true);
    SettingsService::languageNotifier().setValue(QStringLiteral("en"));
    SettingsService::currencyCodeNotifier().setValue(QStringLiteral("BDT"));
    SettingsService::currencyNotifier().setValue(QStringLiteral("\u09F3"));
    SessionService::clear();
}

void TempEnvTest::SetUp()
{
    // Stops here if the folder could not be created, before any path points into it.
    ASSERT_TRUE(_dir.isValid());
    Preferences::useFile(_dir.filePath(QStringLiteral("preferences.ini")));
    QDir().mkpath(_dir.filePath(QStringLiteral("databases")));
    QDir().mkpath(_dir.filePath(QStringLiteral("documents")));
    AppPaths::setDatabasesFolder(_dir.filePath(QStringLiteral("databases")));
    AppPaths::setDocumentsFolder(_dir.filePath(QStringLiteral("documents")));
    resetProcessState();
}

void TempEnvTest::TearDown()
{
    resetProcessState();
}
