#pragma once

#include "widgets/navigator.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

class ListPage;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

// The shop's expenses of a period, optionally of one category, narrowed by a search, with their
// number and total; prints or saves the period's report and opens the expense editor. It has no
// title bar: the management hub shows it in its content area.
class ExpenseScreen : public Page
{
    Q_OBJECT
public:
    explicit ExpenseScreen(QString shopId, QWidget* parent = nullptr);

    const QString shopId;

    void rebuild() override;

    // The label of a stored payment method in the list ("Cash" for any other value).
    static QString payLabel(const QVariant& method);
    // "03/05/2025" of a stored date text; the text as stored when it cannot be read.
    static QString dateText(const QVariant& date);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> _loadExpenses();
    void _startLoad();
    void _setDatePreset(const QString& key);
    QCoro::Task<> _pickDateRange();
    QList<QVariantMap> _filteredExpenses() const;
    double _totalExpense() const;
    QCoro::Task<> _printExpenses(bool pdf);
    QCoro::Task<> _showAddOrEditDialog(std::optional<QVariantMap> expense);
    QCoro::Task<> _deleteExpense(QVariantMap expense);
    void _refreshChips();
    QString _periodText() const;

    QDateTime _fromDate;
    QDateTime _toDate;
    QString _selectedCategory = QStringLiteral("all");
    bool _loading = false;
    bool _started = false;
    QList<QVariantMap> _expenses;
    // Only the newest load stores its rows.
    int _loadGeneration = 0;
    int _loads = 0;
    // Rows whose deletion is under way: a second press of their bin does nothing.
    QSet<qint64> _deleting;
    bool _editorOpen = false;

    ListPage* _list;
    QLabel* _totalChip;
    QToolButton* _refreshButton;
    QToolButton* _addButton;
    QComboBox* _categoryBox;
    QPushButton* _periodButton;
    QList<QPushButton*> _presetChips;
    QToolButton* _printButton;
    QToolButton* _pdfButton;

    friend class ExpenseScreenTestAccess;
};
