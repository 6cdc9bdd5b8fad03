/*
 * Keeps the user's settings in the preferences store and publishes four of the five through
 * notifiers. A getter reads the store, falls back to a default and passes the value on to its
 * notifier; a setter writes and flushes first, then notifies. init runs the getters once, so that
 * the notifiers move from their built-in start values to the stored ones. Currency drives two
 * notifiers, the code and the symbol looked up from it, while the side of the cart has none.
 */
#include "services/settings_service.h"

#include "services/preferences.h"

namespace {
// These texts are the keys in the store. Changing one leaves the saved value behind under the old
// key, and the setting falls back to its default.
const QString kDarkMode = QStringLiteral("dark_mode");
const QString kCartOnLeft = QStringLiteral("cart_on_left");
const QString kShowProductPanel = QStringLiteral("show_product_panel");
const QString kLanguage = QStringLiteral("language_code");
const QString kCurrency = QStringLiteral("currency_code");

void write(const QString& key, const QVariant& value)
{
    Preferences::store().setValue(key, value);
    Preferences::flush();
}
} // namespace

const SettingsService::OrderedMap& SettingsService::currencySymbols()
{
    static const OrderedMap symbols{
        {QStringLiteral("USD"), QStringLiteral("$")},
        {QStringLiteral("BDT"), QStringLiteral("\u09F3")},
        {QStringLiteral("EUR"), QStringLiteral("\u20AC")},
        {QStringLiteral("GBP"), QStringLiteral("\u00A3")},
        {QStringLiteral("INR"), QStringLiteral("\u20B9")},
        {QStringLiteral("PKR"), QStringLiteral("\u20A8")},
        {QStringLiteral("AED"), QStringLiteral("\u062F.\u0625")},
        {QStringLiteral("SAR"), QStringLiteral("\uFDFC")},
        {QStringLiteral("MYR"), QStringLiteral("RM")},
        {QStringLiteral("SGD"), QStringLiteral("$")},
        {QStringLiteral("AUD"), QStringLiteral("$")},
        {QStringLiteral("CAD"), QStringLiteral("$")},
        {QStringLiteral("JPY"), QStringLiteral("\u00A5")},
        {QStringLiteral("CNY"), QStringLiteral("\u00A5")},
        {QStringLiteral("NPR"), QStringLiteral("\u20A8")},
        {QStringLiteral("TRY"), QStringLiteral("\u20BA")},
        {QStringLiteral("RUB"), QStringLiteral("\u20BD")},
        {QStringLiteral("BRL"), QStringLiteral("R$")},
        {QStringLiteral("KWD"), QStringLiteral("KD")},
        {QStringLiteral("QAR"), QStringLiteral("QR")},
    };
    return symbols;
}

const SettingsService::OrderedMap& SettingsService::supportedLanguages()
{
    static const OrderedMap languages{
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("bn"), QStringLiteral("\u09AC\u09BE\u0982\u09B2\u09BE (Bengali)")},
        {QStringLiteral("hi"), QStringLiteral("\u0939\u093F\u0928\u094D\u0926\u0940 (Hindi)")},
        {QStringLiteral("sr"), QStringLiteral("\u0421\u0440\u043F\u0441\u043A\u0438 (Serbian)")},
        {QStringLiteral("pl"), QStringLiteral("Polski (Polish)")},
        {QStringLiteral("ar"), QStringLiteral("\u0627\u0644\u0639\u0631\u0628\u064A\u0629 (Arabic)")},
        {QStringLiteral("pt"), QStringLiteral("Portugu\u00EAs (Portuguese)")},
        {QStringLiteral("fr"), QStringLiteral("Fran\u00E7ais (French)")},
    };
    return languages;
}

// A code that isn't in the table is its own symbol, so "CHF" is shown as "CHF" and a price is not
// left without a currency.
QString SettingsService::symbolFor(const QString& currencyCode)
{
    for (const auto& [code, symbol] : currencySymbols())
        if (code == currencyCode)
            return symbol;
    return currencyCode;
}

// The comparison is exact: "en" is found, "EN" and "en_US" are not.
bool SettingsService::isSupportedLanguage(const QString& code)
{
    for (const auto& entry : supportedLanguages())
        if (entry.first == code)
            return true;
    return false;
}

Notifier<bool>& SettingsService::isDarkModeNotifier()
{
    static Notifier<bool> notifier(false);
    return notifier;
}

Notifier<bool>& SettingsService::showProductPanelNotifier()
{
    // The start value equals the default in getShowProductPanel, so nothing changes at init when
    // no choice has been saved. The other notifiers follow the same rule.
    static Notifier<bool> notifier(true);
    return notifier;
}

Notifier<QString>& SettingsService::languageNotifier()
{
    static Notifier<QString> notifier(QStringLiteral("en"));
    return notifier;
}

Notifier<QString>& SettingsService::currencyCodeNotifier()
{
    static Notifier<QString> notifier(QStringLiteral("BDT"));
    return notifier;
}

Notifier<QString>& SettingsService::currencyNotifier()
{
    // The sign for BDT, the start value of currencyCodeNotifier. The two have to be changed
    // together, or code and symbol disagree until the currency is loaded.
    static Notifier<QString> notifier(QStringLiteral("\u09F3"));
    return notifier;
}

// Called for the effect on the notifiers; the returned values are dropped. For the cart side,
// which has no notifier, the call therefore leaves nothing behind.
QCoro::Task<> SettingsService::init()
{
    co_await getDarkMode();
    co_await getCartOnLeft();
    co_await getShowProductPanel();
    co_await getLanguage();
    co_await getCurrency();
}

QCoro::Task<bool> SettingsService::getDarkMode()
{
    const bool value = Preferences::store().value(kDarkMode, false).toBool();
    isDarkModeNotifier().setValue(value);
    co_return value;
}

// The result is the only way to learn this value, so a view has to ask again after setCartOnLeft.
QCoro::Task<bool> SettingsService::getCartOnLeft()
{
    co_return Preferences::store().value(kCartOnLeft, true).toBool();
}

QCoro::Task<bool> SettingsService::getShowProductPanel()
{
    const bool value = Preferences::store().value(kShowProductPanel, true).toBool();
    showProductPanelNotifier().setValue(value);
    co_return value;
}

QCoro::Task<QString> SettingsService::getLanguage()
{
    QString code = Preferences::store().value(kLanguage, QStringLiteral("en")).toString();
    // A saved code outside the list, say "de", is replaced by "en" for the notifier and the
    // result. The store keeps "de", as nothing is written back.
    if (!isSupportedLanguage(code))
        code = QStringLiteral("en");
    languageNotifier().setValue(code);
    co_return code;
}

QCoro::Task<QString> SettingsService::getCurrency()
{
    const QString code = Preferences::store().value(kCurrency, QStringLiteral("BDT")).toString();
    currencyCodeNotifier().setValue(code);
    // The symbol is derived on each load and never stored, so a change in the symbol table also
    // reaches users who saved their currency earlier.
    currencyNotifier().setValue(symbolFor(code));
    co_return code;
}

QCoro::Task<> SettingsService::setDarkMode(bool flag)
{
    write(kDarkMode, flag);
    isDarkModeNotifier().setValue(flag);
    // Nothing is awaited here; co_return is what makes the function a coroutine and gives it a
    // Task to return.
    co_return;
}

QCoro::Task<> SettingsService::setCartOnLeft(bool flag)
{
    write(kCartOnLeft, flag);
    co_return;
}

QCoro::Task<> SettingsService::setShowProductPanel(bool flag)
{
    write(kShowProductPanel, flag);
    showProductPanelNotifier().setValue(flag);
    co_return;
}

QCoro::Task<> SettingsService::setLanguage(QString code)
{
    write(kLanguage, code);
    languageNotifier().setValue(code);
    co_return;
}

// Moves code and symbol together: "EUR" sets one notifier to EUR and the other to the euro sign.
QCoro::Task<> SettingsService::setCurrency(QString code)
{
    write(kCurrency, code);
    currencyCodeNotifier().setValue(code);
    currencyNotifier().setValue(symbolFor(code));
    co_return;
}
