/*
 * Declares the settings as static functions, so callers need no object. The get and set calls are
 * coroutines to be awaited, while each notifier holds a current value that language(), currency()
 * and currencyCode() read at once, without waiting.
 */
#pragma once

#include "services/notifier.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

// Per-device interface settings in the preferences store, with the notifiers views follow.
class SettingsService
{
public:
    // Ordered (code, text) pairs.
    using OrderedMap = QList<QPair<QString, QString>>;

    static const OrderedMap& currencySymbols();
    static const OrderedMap& supportedLanguages();
    static QString symbolFor(const QString& currencyCode);
    static bool isSupportedLanguage(const QString& code);

    static Notifier<bool>& isDarkModeNotifier();
    static Notifier<bool>& showProductPanelNotifier();
    static Notifier<QString>& languageNotifier();
    static Notifier<QString>& currencyCodeNotifier();
    static Notifier<QString>& currencyNotifier();

    static QCoro::Task<> init();
    static QCoro::Task<bool> getDarkMode();
    static QCoro::Task<bool> getCartOnLeft();
    static QCoro::Task<bool> getShowProductPanel();
    static QCoro::Task<QString> getLanguage();
    static QCoro::Task<QString> getCurrency();

    static QCoro::Task<> setDarkMode(bool flag);
    static QCoro::Task<> setCartOnLeft(bool flag);
    static QCoro::Task<> setShowProductPanel(bool flag);
    // The code is taken by value because a coroutine can outlive the caller's string: after a
    // suspension, a reference parameter could point to a destroyed one.
    static QCoro::Task<> setLanguage(QString code);
    static QCoro::Task<> setCurrency(QString code);

    static QString language() { return languageNotifier().value(); }
    static QString currency() { return currencyNotifier().value(); }
    static QString currencyCode() { return currencyCodeNotifier().value(); }
};
