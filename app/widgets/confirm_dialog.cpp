/*
 * Builds a question with a cancel and a confirm button and waits for the user's choice. The
 * buttons end the dialog through reject() and accept(); since answer() is constantly true, that
 * outcome alone separates yes from no.
 */
#include "widgets/confirm_dialog.h"

#include "widgets/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ConfirmDialog::ConfirmDialog(QWidget* parent, const QString& title, const QString& text,
                             const QString& confirmText, const QString& cancelText)
    : ModalDialog(parent)
{
    setObjectName(QStringLiteral("confirmDialog"));
    setTitle(title);
    setBoxWidth(420);
    auto* question = new QLabel(text, box());
    question->setObjectName(QStringLiteral("confirmText"));
    // Plain text keeps markup characters in the question, such as those in an inserted name, from
    // being rendered as formatting.
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    question->setAccessibleName(text);
    boxLayout()->addWidget(question);
    QPushButton* cancel = addAction(cancelText);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(cancelText);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    _confirm = addAction(confirmText);
    _confirm->setObjectName(QStringLiteral("confirmButton"));
    _confirm->setAccessibleName(confirmText);
    _confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                           " border-radius: 6px; padding: 0 16px; }")
                                .arg(Theme::css(Theme::danger), Theme::css(Theme::onAccent)));
    connect(_confirm, &QPushButton::clicked, this, &QDialog::accept);
}

// The strings are taken by value so that the coroutine owns copies and does not depend on the
// caller's variables. The base ask() needs its qualified name because this overload hides it.
QCoro::Task<std::optional<bool>> ConfirmDialog::ask(QWidget* parent, QString title, QString text,
                                                    QString confirmText, QString cancelText)
{
    co_return co_await ModalDialog::ask(new ConfirmDialog(parent, title, text, confirmText, cancelText));
}
