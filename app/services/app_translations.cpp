/*
 * Looks up interface texts by language and key. The first lookup copies the constant table into a
 * nested hash that stays for the rest of the run, and translate() reads that hash; languages() and
 * keys() walk the constant table itself, so their results keep its order.
 */
#include "services/app_translations.h"

#include "services/app_translations_table.h"
#include "services/settings_service.h"

#include <QHash>

namespace {

using Table = QHash<QString, QHash<QString, QString>>;

const Table& table()
{
    // The static is initialised once, even when several threads arrive together, and is only read
    // afterwards.
    static const Table built = [] {
        Table t;
        for (std::size_t i = 0; i < tavlo::translations::kLanguageCount; ++i) {
            const auto& language = tavlo::translations::kLanguages[i];
            // operator[] creates the language's inner hash here. A key that occurs twice in one
            // language keeps its later text, because insert() overwrites.
            auto& texts = t[QString::fromLatin1(language.code)];
            texts.reserve(static_cast<qsizetype>(language.count));
            for (std::size_t j = 0; j < language.count; ++j)
                texts.insert(QString::fromLatin1(language.entries[j].key), QString::fromUtf8(language.entries[j].text));
        }
        return t;
    }();
    return built;
}

const tavlo::translations::Language* findLanguage(const QString& code)
{
    for (std::size_t i = 0; i < tavlo::translations::kLanguageCount; ++i)
        if (code == QLatin1String(tavlo::translations::kLanguages[i].code))
            return &tavlo::translations::kLanguages[i];
    return nullptr;
}

} // namespace

QString AppTranslations::translate(const QString& key)
{
    return translate(key, SettingsService::language());
}

QString AppTranslations::translate(const QString& key, const QString& languageCode)
{
    const Table& t = table();
    static const QString english = QStringLiteral("en");
    // A known language that lacks the key falls through to English just as an unknown language
    // does. An empty text still counts as found and is returned.
    const auto language = t.constFind(languageCode);
    if (language != t.constEnd()) {
        const auto text = language->constFind(key);
        if (text != language->constEnd())
            return *text;
    }
    const auto fallback = t.constFind(english);
    if (fallback != t.constEnd()) {
        const auto text = fallback->constFind(key);
        if (text != fallback->constEnd())
            return *text;
    }
    return key;
}

QStringList AppTranslations::languages()
{
    QStringList codes;
    for (std::size_t i = 0; i < tavlo::translations::kLanguageCount; ++i)
        codes << QString::fromLatin1(tavlo::translations::kLanguages[i].code);
    return codes;
}

QStringList AppTranslations::keys(const QString& languageCode)
{
    QStringList result;
    if (const auto* language = findLanguage(languageCode))
        for (std::size_t j = 0; j < language->count; ++j)
            result << QString::fromLatin1(language->entries[j].key);
    return result;
}
