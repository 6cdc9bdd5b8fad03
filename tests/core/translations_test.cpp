/*
 * Checks the lookup order of translated texts: current language, then English, then the key
 * itself. The first test sets the language straight on its notifier, while the others name it in
 * the call or compare the key lists of the languages.
 */
#include "services/app_translations.h"
#include "services/settings_service.h"
#include "temp_env.h"

#include <gtest/gtest.h>

namespace {

class TranslationsTest : public TempEnvTest
{
};

TEST_F(TranslationsTest, LooksUpCurrentLanguageThenEnglishThenKey)
{
    SettingsService::languageNotifier().setValue(QStringLiteral("bn"));
    EXPECT_EQ(AppTranslations::translate(QStringLiteral("cash")), AppTranslations::translate("cash", "bn"));
    // Without this check the comparison above would also pass if both lookups fell back to
    // English.
    EXPECT_NE(AppTranslations::translate(QStringLiteral("cash")), QStringLiteral("Cash"));
    EXPECT_EQ(AppTranslations::translate(QStringLiteral("perm_nonexistent")), QStringLiteral("perm_nonexistent"));

    // There are no texts for this code, so the lookup goes on to English.
    SettingsService::languageNotifier().setValue(QStringLiteral("de"));
    EXPECT_EQ(AppTranslations::translate(QStringLiteral("cash")), QStringLiteral("Cash"));
}

TEST_F(TranslationsTest, EnglishOfTrickyKeys)
{
    const struct
    {
        const char* key;
        QString text;
    } cases[] = {
        {"app_name", "TavloPOS"},
        {"buying_price", "Buying Price"},
        {"no_category", "No Category"},
        {"shop_id", "Trade License Number"},
        {"ok", "OK"},
        {"stock_insufficient", "Not enough stock:"},
        {"refund_search_hint", "Search today's invoice or customer..."},
        {"print_final_report_close", "Print Final Report & Close Day"},
        {"click_show_report", "Press \"Show report\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppTranslations::translate(c.key, "en"), c.text) << c.key;
    // U+2014 is the em dash, which would be lost if the texts were read in a wrong encoding.
    for (const char* key : {"day_closed_warning", "cash_drawer_title", "shop_tax_label", "update_server_notice"})
        EXPECT_TRUE(AppTranslations::translate(key, "en").contains(QChar(0x2014))) << key;
}

TEST_F(TranslationsTest, EveryLanguageHoldsEveryEnglishKey)
{
    const QStringList english = AppTranslations::keys(QStringLiteral("en"));
    // The built-in table, followed by the keys that later screens added.
    EXPECT_GE(english.size(), 407);
    EXPECT_EQ(english.first(), QStringLiteral("app_name"));
    // Index 406 is the 407th key, the last of the built-in table.
    EXPECT_EQ(english.indexOf(QStringLiteral("other")), 406);
    // Comparing lists checks order as well as content, so a new key must take the same position in
    // each language.
    for (const char* code : {"bn", "hi", "sr", "pl", "ar", "pt", "fr"})
        EXPECT_EQ(AppTranslations::keys(QString::fromLatin1(code)), english) << code;
}

} // namespace
