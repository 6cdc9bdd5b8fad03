#pragma once

// Values and SQL pieces that several store areas' jobs share.

#include <QRegularExpression>
#include <QString>
#include <QVariant>

#include <cmath>
#include <optional>

// An absent value binds as NULL.
inline QVariant orNull(const std::optional<QString>& value)
{
    return value ? QVariant(*value) : QVariant();
}

inline QVariant orNull(const std::optional<qint64>& value)
{
    return value ? QVariant(*value) : QVariant();
}

// A null or absent value as no value, anything else as its text.
inline std::optional<QString> textOrNone(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    return value.toString();
}

// A stored count: null counts as 0, and a real number (a peer may have sent one) is truncated.
inline qint64 wholeNumber(const QVariant& value)
{
    if (value.isNull())
        return 0;
    if (value.typeId() == QMetaType::Double)
        return static_cast<qint64>(std::trunc(value.toDouble()));
    return value.toLongLong();
}

// A stored time's fraction cut to milliseconds: Qt rounds a longer one, which would carry
// 23:59:59.9995 into the next day.
inline QString cutToMilliseconds(QString iso)
{
    static const QRegularExpression microseconds(QStringLiteral("(\\.\\d{3})\\d+"));
    return iso.replace(microseconds, QStringLiteral("\\1"));
}

// The balance of the customer row `c`: the due part of their sales minus their due payments.
// "due_amount <> 0" changes no sum and lets the partial index of credit sales answer alone.
inline constexpr const char* kBalanceOfCustomer =
    "(SELECT TOTAL(s.due_amount) FROM pos_sales s WHERE s.customer_id = c.id AND s.due_amount <> 0) - "
    "(SELECT TOTAL(p.amount) FROM pos_due_payments p WHERE p.customer_id = c.id)";
