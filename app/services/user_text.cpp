/*
 * Turns exceptions into text for the user, choosing by their runtime type: a refusal is worded
 * from its code, a local data error by its own message, and others by what() or a general
 * translated text.
 */
#include "services/user_text.h"

#include "services/app_translations.h"
#include "services/db_rule_exception.h"
#include "services/errors.h"

QString ruleText(const DbRuleException& refusal)
{
    const QString detail = refusal.detail.value_or(QString());
    if (refusal.code == QLatin1String("perm_denied")) {
        if (detail.isEmpty())
            return tr_(refusal.code);
        // The detail is part of a translation key: "refund" is looked up as "perm_refund".
        return tr_(refusal.code) + QStringLiteral(" (") + tr_(QStringLiteral("perm_") + detail) +
               QStringLiteral(")");
    }
    if (refusal.code == QLatin1String("stock_insufficient") ||
        refusal.code == QLatin1String("refund_error_exceeds") ||
        refusal.code == QLatin1String("refund_error_price"))
        return tr_(refusal.code) + QLatin1Char(' ') + detail;
    return tr_(refusal.code);
}

QString errorText(const std::exception& failure)
{
    if (const auto* refusal = dynamic_cast<const DbRuleException*>(&failure))
        return ruleText(*refusal);
    // Trimmed first, so text of blanks alone also falls back to the general message.
    const QString text = QString::fromUtf8(failure.what()).trimmed();
    return text.isEmpty() ? tr_(QStringLiteral("server_error")) : text;
}

QString accountFailureText(const std::exception& failure)
{
    if (const auto* local = dynamic_cast<const LocalDataError*>(&failure))
        return local->message();
    return tr_(QStringLiteral("server_error"));
}
