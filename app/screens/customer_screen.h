#pragma once

#include "widgets/navigator.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

class ListPage;
class QPushButton;
class QToolButton;
class RowActionDelegate;

// The shop's customers with what each of them owes, all of them or only those with a due,
// searchable by name or mobile number. Takes due payments, prints the due list, adds customers and
// opens a customer's statement. It has no title bar: the management hub shows it in its content area.
class CustomerScreen : public Page
{
    Q_OBJECT
public:
    explicit CustomerScreen(QString shopId, QWidget* parent = nullptr);

    const QString shopId;

    void rebuild() override;

    enum class Filter { All, Due };

    // A row's "balance"; 0 when absent or without a value.
    static double balanceOf(const QVariantMap& row);
    // Above zero: the customer owes something. Zero or below counts as settled. Compared at cent
    // precision, so the residue of summing decimal amounts in binary is no due.
    static bool isDue(double balance);
    static bool hasDue(const QVariantMap& row) { return isDue(balanceOf(row)); }

private:
    QCoro::Task<> _load();
    void _startLoad();
    // The chosen filter applied to the loaded rows; the search is the list page's.
    QList<QVariantMap> _byFilter() const;
    // What the list shows now: filter and search applied, in load order.
    QList<QVariantMap> _filtered() const;
    void _setFilter(Filter filter);
    void _refreshChips();
    void _refresh();
    QCoro::Task<> _showPayDialog(QVariantMap row);
    QCoro::Task<> _openDetail(QVariantMap row);
    QCoro::Task<> _print();
    QCoro::Task<> _addCustomer();
    void _onSyncUpdate();

    QList<QVariantMap> _customers;
    bool _loading = true;
    Filter _filter = Filter::All;
    // Finished loads (tests wait on them).
    int _loads = 0;

    ListPage* _list;
    RowActionDelegate* _actions;
    QToolButton* _addButton;
    QToolButton* _printButton;
    QPushButton* _allChip;
    QPushButton* _dueChip;

    friend class CustomerScreenTestAccess;
};
