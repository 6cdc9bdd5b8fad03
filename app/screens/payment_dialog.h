#pragma once

#include "widgets/modal_dialog.h"

#include <QList>
#include <QVariantMap>

#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// What the cashier agreed in the payment dialog.
struct PaymentResult
{
    double cash = 0.0; // as tendered: the change is not taken off here
    double card = 0.0;
    double due = 0.0; // the part left unpaid, 0 or above
    std::optional<qint64> customerId;
    QString customerName;
};

// Amounts are compared in whole cents, the way the store keeps them: a difference below half a
// cent is no difference (an unrounded total of 11.10475 paid with 11.10 leaves nothing due).
bool exceedsHalfCent(double amount);

// The payment of the payment-dialog sale: a cash and a card part, the change or the due, and the
// sale's customer (found, picked or added here). Refuses a due without the "sell_due" right or
// without a customer. Stores nothing itself.
class PaymentDialog : public ModalDialog
{
    Q_OBJECT
public:
    // Nothing when cancelled or dismissed.
    static QCoro::Task<std::optional<PaymentResult>> ask(QWidget* parent, QString shopId, double total);
    // What the dialog closes with when accepted.
    std::optional<PaymentResult> answer() const { return _result; }

    PaymentDialog(QWidget* parent, QString shopId, double total);

    const QString shopId;
    const double total;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> _loadCustomers();
    QCoro::Task<> _checkPermission();
    void _searchCustomer(const QString& text);
    void _selectCustomer(const QVariantMap& row);
    void _clearCustomer();
    QCoro::Task<> _openAddCustomer();
    void _confirmPayment();

    // Recomputed from the fields' texts on every read.
    double _cash() const;
    double _card() const;
    double _paid() const;
    double _change() const;
    double _due() const;

    // Brings the due box, the panels, the matches and the customer field in line with the state.
    void _refresh();

    QList<QVariantMap> customers;
    QList<QVariantMap> matches;
    std::optional<QVariantMap> selectedCustomer;
    bool dueAllowed = true;
    QLineEdit* cashController;
    QLineEdit* cardController;
    QLineEdit* customerSearchController;
    std::optional<PaymentResult> _result;
    // Answers of the customer and permission queries that have arrived (tests wait on them).
    int _answers = 0;

    QAction* _searchMark;
    QAction* _clearCustomerAction;
    QListWidget* _matchesList;
    QLabel* _walkingHint;
    QLabel* _dueValue;
    QLabel* _changePanel;
    QLabel* _duePanel;

    friend class PaymentDialogProbe;
};
