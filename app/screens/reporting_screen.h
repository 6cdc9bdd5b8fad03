#pragma once

#include "services/database_helper.h"
#include "widgets/navigator.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <array>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;
class ReportRowsView;
class StateStack;

// The reports of the back office: sales, purchases, expenses and the final report with the day
// close, the first three over one shared period. The management hub shows it in its content
// area; it asks no permission itself. Only the day close writes.
class ReportingScreen : public Page
{
    Q_OBJECT
public:
    explicit ReportingScreen(QString shopId, QWidget* parent = nullptr);
    ~ReportingScreen() override;

    const QString shopId;

    enum Tab { SalesTab = 0, PurchasesTab = 1, ExpenseTab = 2, FinalTab = 3 };

    // The sales summary strip stands in one row from this width, else in two rows of three.
    static constexpr int stripOneRowFrom = 600;

    void rebuild() override;

private:
    using Handler = std::function<QCoro::Task<>()>;

    // ---- the shell ----
    void _loadCurrentTab();
    void _onTabChanged(int index);
    void _setDatePreset(const QString& key);
    QCoro::Task<> _pickDateRange();
    QString _periodLabel() const;
    QWidget* _buildFilterBar(QWidget* control, QWidget* trailing);
    QWidget* _presetChip(const QString& label, const QString& key);
    QWidget* _reportActionButtons(Handler onSave, Handler onPrint);
    QWidget* _summaryItem(const QString& label, const QColor& colour, double value, bool isBold = false,
                          bool isPercent = false);
    // Runs a print or save; a failure is told in a snack bar.
    void _runPrint(Handler handler);
    QCoro::Task<> _printGuarded(Handler handler);
    // Replaces the content page of a tab.
    void _setTabContent(Tab tab, QWidget* content);
    void _render(Tab tab);
    void _retranslateTabs();

    // ---- sales ----
    QCoro::Task<> _loadSalesReport();
    QWidget* _buildSalesTab();
    QWidget* _buildSalesList();
    QWidget* _buildRefundsList();
    SaleList _filteredSalesList() const;
    QWidget* _buildSalesFinancialSummaryCard();
    QCoro::Task<> _printSalesReport(bool saveAsPdf);
    // Opens the sale's full row, read afresh, in its detail screen.
    QCoro::Task<> _openSale(qint64 saleId);

    // ---- purchases and expenses ----
    QCoro::Task<> _loadPurchasesReport();
    QCoro::Task<> _loadExpenseReport();
    QWidget* _buildPurchasesTab();
    QWidget* _buildExpenseTab();
    QWidget* _expenseCategoryFilterChip(const QString& label, const QString& value);
    QCoro::Task<> _printPurchasesReport(bool saveAsPdf);
    QCoro::Task<> _printExpenseReport(bool saveAsPdf);

    // ---- final report and day close ----
    QCoro::Task<> _loadFinalReportData();
    QWidget* _buildFinalReportTab();
    QWidget* _finalRow(const QString& label, double amount, bool isBold = false,
                       const QColor& valueColor = QColor());
    QCoro::Task<> _pickFinalReportDate();
    QCoro::Task<> _printFinalReportReceipt(bool saveAsPdf);
    QCoro::Task<> _confirmAndCloseDay();
    // The print of the close: false when it did not reach a printer (the print dialog was cancelled).
    QCoro::Task<bool> _printForClose();

    // ---- state ----
    QDateTime _startDate;
    QDateTime _endDate;

    QString _salesFilter = QStringLiteral("all");
    SaleList _sales;
    QList<QVariantMap> _refunds;
    std::optional<QVariantMap> _financialSummary;
    bool _salesLoading = false;

    QList<QVariantMap> _purchases;
    bool _purchasesLoading = false;

    QString _expenseCategory = QStringLiteral("all");
    QList<QVariantMap> _expenses;
    DatabaseHelper::CategoryTotals _expenseBreakdown;
    bool _expensesLoading = false;

    QDateTime _finalReportDate;
    std::optional<QVariantMap> _finalReportData;
    bool _finalReportLoading = false;
    bool _dayClosed = false;
    bool _closing = false;

    // Each load takes the next number of its tab; only the newest one stores its results.
    std::array<int, 4> _loadsStarted{};
    std::array<int, 4> _loadsFinished{};

    QTabBar* _tabController = nullptr;
    QStackedWidget* _pages = nullptr;
    std::array<StateStack*, 4> _tabStacks{};
    std::array<QWidget*, 4> _tabContent{};

    friend class ReportingScreenTestAccess;
};
