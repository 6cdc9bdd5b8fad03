#pragma once

#include <QString>
#include <QStringList>

// The built-in interface texts of the eight languages.
class AppTranslations
{
public:
    // The key's text in the current language, else in English, else the key itself.
    static QString translate(const QString& key);
    static QString translate(const QString& key, const QString& languageCode);

    static QStringList languages();
    // Keys of one language in table order (empty for an unknown language).
    static QStringList keys(const QString& languageCode);
};

// Short form used by the screens.
inline QString tr_(const QString& key)
{
    return AppTranslations::translate(key);
}
