#pragma once

#include "widgets/modal_dialog.h"

#include <optional>

class QLineEdit;

// Asks for a line's new quantity: a whole number above 0. OK with anything else does nothing;
// Cancel, Escape and a click outside close without a value.
class QuantityDialog : public ModalDialog
{
    Q_OBJECT
public:
    static QCoro::Task<std::optional<qint64>> ask(QWidget* parent, QString productName, qint64 quantity);
    // What the dialog closes with when accepted.
    std::optional<qint64> answer() const { return _value; }

    QuantityDialog(QWidget* parent, const QString& productName, qint64 quantity);

private:
    void _submit();

    QLineEdit* _field;
    std::optional<qint64> _value;
};
