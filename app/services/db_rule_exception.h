#pragma once

#include <QException>
#include <QString>

#include <optional>

// A business-rule refusal of the data store. The code is a translation key; the detail, when
// present, is shown after it.
class DbRuleException : public QException
{
public:
    explicit DbRuleException(QString code, std::optional<QString> detail = std::nullopt)
        : code(std::move(code)), detail(std::move(detail)), _what(toString().toUtf8())
    {
    }

    QString code;
    std::optional<QString> detail;

    // The code alone, or the code, ": " and the detail.
    QString toString() const { return detail ? code + QStringLiteral(": ") + *detail : code; }

    const char* what() const noexcept override { return _what.constData(); }
    void raise() const override { throw *this; }
    DbRuleException* clone() const override { return new DbRuleException(*this); }

private:
    QByteArray _what;
};
