#pragma once

#include "widgets/modal_dialog.h"

#include <optional>

class QPushButton;

// Asks one yes-or-no question before something that cannot be undone: a title, the question, and
// Cancel beside a red confirm button. Only the confirm button answers yes.
class ConfirmDialog : public ModalDialog
{
    Q_OBJECT
public:
    ConfirmDialog(QWidget* parent, const QString& title, const QString& text, const QString& confirmText,
                  const QString& cancelText);

    std::optional<bool> answer() const { return true; }
    QPushButton* confirmButton() const { return _confirm; }

    // Yes when the confirm button was pressed; no value for Cancel, a click beside it or Escape.
    static QCoro::Task<std::optional<bool>> ask(QWidget* parent, QString title, QString text,
                                                QString confirmText, QString cancelText);

private:
    QPushButton* _confirm;
};
