/*
 * Keeps one QSettings object for the process, opened on first use by store() unless useFile() has
 * already set another.
 */
#include "services/preferences.h"

#include "services/errors.h"

#include <memory>

namespace {
std::unique_ptr<QSettings>& instance()
{
    static std::unique_ptr<QSettings> settings;
    return settings;
}
} // namespace

QSettings& Preferences::store()
{
    auto& settings = instance();
    if (!settings)
        settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                               QStringLiteral("tavlopos"), QStringLiteral("preferences"));
    return *settings;
}

void Preferences::useFile(const QString& path)
{
    // This destroys the previous QSettings, so a reference taken from store() earlier must not be
    // used afterwards.
    instance() = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

void Preferences::flush()
{
    QSettings& settings = store();
    settings.sync();
    // sync() returns nothing; a failure shows only in status().
    if (settings.status() != QSettings::NoError)
        throw StateError(QStringLiteral("The preferences store cannot be written"));
}
