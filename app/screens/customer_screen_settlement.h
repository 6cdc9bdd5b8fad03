#pragma once

#include "widgets/modal_dialog.h"

#include <QString>

#include <optional>

class BusyButton;
class QLabel;
class QLineEdit;

// Takes one due payment of a customer: the amount, prefilled with the balance, is written as typed
// once it reads as a finite number above zero. Closes with true once the payment is stored.
class SettlementDialog : public ModalDialog
{
    Q_OBJECT
public:
    SettlementDialog(QWidget* parent, const QString& title, QString shopId, qint64 customerId,
                     double balance);

    // True when a payment was written; no value when cancelled or dismissed.
    static QCoro::Task<std::optional<bool>> ask(QWidget* parent, QString title, QString shopId,
                                                qint64 customerId, double balance);
    std::optional<bool> answer() const { return _paid ? std::optional<bool>(true) : std::nullopt; }

    // The amount as the payment would store it; none unless finite and above zero.
    static std::optional<double> readAmount(const QString& text);

    const QString shopId;
    const qint64 customerId;

protected:
    bool writing() const override;

private:
    QCoro::Task<> _confirm();

    QLineEdit* _amountField;
    BusyButton* _confirmButton;
    bool _paid = false;

    friend class CustomerScreenTestAccess;
};
