/*
 * Asks for a new quantity in a modal box with one field and hands back the number, or nothing when
 * the box is closed otherwise.
 */
#include "screens/quantity_dialog.h"

#include "services/app_translations.h"
#include "services/money.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QCoro::Task<std::optional<qint64>> QuantityDialog::ask(QWidget* parent, QString productName, qint64 quantity)
{
    co_return co_await ModalDialog::ask(new QuantityDialog(parent, productName, quantity));
}

QuantityDialog::QuantityDialog(QWidget* parent, const QString& productName, qint64 quantity)
    : ModalDialog(parent)
{
    setObjectName(QStringLiteral("quantityDialog"));
    setTitle(productName + QStringLiteral(" \u2014 ") + tr_(QStringLiteral("quantity")));
    auto* label = new QLabel(tr_(QStringLiteral("quantity")), box());
    _field = new QLineEdit(QString::number(quantity), box());
    _field->setObjectName(QStringLiteral("quantityField"));
    // Only a hint for on-screen keyboards; a hardware keyboard can still enter other characters,
    // which is why _submit checks the text.
    _field->setInputMethodHints(Qt::ImhDigitsOnly);
    _field->setMinimumWidth(260);
    _field->setMinimumHeight(40);
    label->setBuddy(_field);
    boxLayout()->addWidget(label);
    boxLayout()->addWidget(_field);
    auto* cancel = addAction(tr_(QStringLiteral("cancel")));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* ok = addAction(tr_(QStringLiteral("ok")), true);
    ok->setObjectName(QStringLiteral("okButton"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QuantityDialog::_submit);
    _field->selectAll();
    setFocusProxy(_field);
}

void QuantityDialog::_submit()
{
    // Unreadable text, 0 and negative numbers leave the dialog open with the text as typed. The
    // value is stored before accept(), because answer() has to hold it once the dialog closes.
    const auto value = Numbers::parseInt(_field->text());
    if (!value || *value <= 0)
        return;
    _value = *value;
    accept();
}
