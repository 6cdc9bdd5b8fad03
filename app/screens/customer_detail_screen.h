#pragma once

#include "widgets/navigator.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

class QLabel;
class QPushButton;
class QTableView;
class QToolButton;
class RowTableModel;
class StateStack;

// One customer's due statement: the balance, paid or owed, a settlement to take a due payment, and
// the history of sales on credit and payments, newest first; prints it as a roll document. A full
// page; the customer list reloads when it is closed.
class CustomerDetailScreen : public Page
{
    Q_OBJECT
public:
    CustomerDetailScreen(QString shopId, QVariantMap customer, QWidget* parent = nullptr);

    const QString shopId;
    // Only "id", "name" and "mobile" are read; they are not reloaded.
    const QVariantMap customer;

    void rebuild() override;

    // The due sales and the payments as entries {"type": "due"|"payment", "date", "amount"},
    // newest date text first.
    static QList<QVariantMap> historyOf(const QList<QVariantMap>& dueSales,
                                        const QList<QVariantMap>& payments);
    // "5/3/2024" of a stored date text; the text itself when it cannot be read.
    static QString dayText(const QString& date);

private:
    QCoro::Task<> _load();
    void _startLoad();
    void _refresh();
    QCoro::Task<> _showPayDialog();
    QCoro::Task<> _printDetails();

    QList<QVariantMap> _history;
    double _balance = 0;
    bool _loading = true;
    int _loads = 0;

    QLabel* _title;
    QToolButton* _backButton = nullptr;
    QToolButton* _printIcon;
    StateStack* _body;
    QLabel* _mobile;
    QLabel* _totalDue;
    QLabel* _paidBadge;
    QPushButton* _payButton;
    RowTableModel* _historyModel;
    QTableView* _historyView;
    StateStack* _historyState;

    friend class CustomerScreenTestAccess;
};
