#include "screens/customer_screen_settlement.h"

#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "widgets/busy_button.h"
#include "widgets/theme.h"
#include "widgets/ui_kit.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

SettlementDialog::SettlementDialog(QWidget* parent, const QString& title, QString shopIdValue,
                                   qint64 customerIdValue, double balance)
    : ModalDialog(parent), shopId(std::move(shopIdValue)), customerId(customerIdValue)
{
    setObjectName(QStringLiteral("settlementDialog"));
    setBoxWidth(400);
    setTitle(title);

    auto* due = dataLabel(
        tr_(QStringLiteral("current_due")) + QStringLiteral(": ") + Money::format(balance, 2), box());
    due->setObjectName(QStringLiteral("currentDue"));
    boxLayout()->addWidget(due);

    auto* caption = dataLabel(tr_(QStringLiteral("paid_amount")), box());
    // The field starts with the whole balance, so confirming at once settles everything; typing a
    // smaller amount pays part. The balance is not kept, and _confirm() goes by the field alone.
    _amountField = new QLineEdit(Money::amount(balance, 2), box());
    _amountField->setObjectName(QStringLiteral("paidAmount"));
    _amountField->setAccessibleName(caption->text());
    _amountField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _amountField->setMinimumHeight(36);
    caption->setBuddy(_amountField);
    boxLayout()->addWidget(caption);
    boxLayout()->addWidget(_amountField);
    setFocusProxy(_amountField);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(tr_(QStringLiteral("cancel")), box());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // In a QDialog, Return can press an auto-default button. With that off here and on the confirm
    // button, Return acts only through the connection below.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    _confirmButton = new BusyButton(tr_(QStringLiteral("confirm_payment")), box());
    _confirmButton->setObjectName(QStringLiteral("confirmPayment"));
    _confirmButton->setAutoDefault(false);
    _confirmButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; padding: 6px 14px; }")
            .arg(Theme::css(Theme::success), Theme::css(Theme::onAccent)));
    connect(_confirmButton, &BusyButton::triggered, this,
            [this] { runDetached(_confirm(), "DUE PAYMENT ERROR:"); });
    // Goes through the button's click instead of calling _confirm(), so the busy state holds for
    // the keyboard too.
    connect(_amountField, &QLineEdit::returnPressed, _confirmButton, &QPushButton::click);
    actions->addWidget(cancel);
    actions->addWidget(_confirmButton);
    boxLayout()->addLayout(actions);
}

QCoro::Task<std::optional<bool>> SettlementDialog::ask(QWidget* parent, QString title, QString shopId,
                                                       qint64 customerId, double balance)
{
    co_return co_await ModalDialog::ask(
        new SettlementDialog(parent, title, std::move(shopId), customerId, balance));
}

std::optional<double> SettlementDialog::readAmount(const QString& text)
{
    const std::optional<double> amount = Numbers::parse(text);
    // Zero and negative amounts are refused, and so is unreadable text. The isfinite test is
    // needed because NaN would pass the comparison with zero.
    if (!amount || !std::isfinite(*amount) || *amount <= 0)
        return std::nullopt;
    return amount;
}

bool SettlementDialog::writing() const
{
    return _confirmButton->isBusy();
}

QCoro::Task<> SettlementDialog::_confirm()
{
    // The busy button ignores presses until this write has finished: one press, one payment.
    const std::optional<double> amount = readAmount(_amountField->text());
    // An unusable amount leaves the dialog open and the text as typed, with nothing written.
    if (!amount || _paid)
        co_return;
    QPointer self(this);
    _confirmButton->setBusy(true);
    try {
        co_await DatabaseHelper::instance().addCustomerPayment(shopId, customerId, *amount);
    } catch (const std::exception& e) {
        // The dialog stays open with the amount as typed; a later press may try again.
        qDebug().noquote() << "DUE PAYMENT ERROR:" << e.what();
        if (self)
            _confirmButton->setBusy(false);
        co_return;
    }
    if (!self)
        co_return;
    // Set before accept(), and the button stays busy, so a press arriving while the dialog closes
    // writes nothing.
    _paid = true;
    accept();
}
