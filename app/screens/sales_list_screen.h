#pragma once

#include "widgets/navigator.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

class QAction;
class QLabel;
class QLineEdit;
class StateStack;
class QToolButton;
class SaleRowsView;

// Every sale of one shop, newest first, searchable by invoice, customer and user; a tap opens the
// sale in full. It has no title bar: the management hub shows it in its content area. It only reads.
class SalesListScreen : public Page
{
    Q_OBJECT
public:
    explicit SalesListScreen(QString shopId, QWidget* parent = nullptr);
    ~SalesListScreen() override;

    const QString shopId;

    void rebuild() override;

    // Below this width of the list area the rows become two-line blocks without column heads.
    static constexpr int wideFrom = 700;
    static constexpr int wideRowHeight = 48;
    static constexpr int narrowRowHeight = 62;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> _load();
    void _startLoad();
    QList<QVariantMap> _filteredSales() const;
    void _refreshView();
    void _onQueryChanged(const QString& text);
    void _openSale(const QVariantMap& sale);
    QWidget* _buildHeaderRow();
    QWidget* _buildSaleRow(const QVariantMap& sale, QWidget* parent);
    QWidget* _buildMobileSaleRow(const QVariantMap& sale, QWidget* parent);

    QList<QVariantMap> _sales;
    bool _loading = true;
    QString _query;
    // Finished loads (tests wait on them).
    int _loads = 0;
    bool _wide = true;

    QLineEdit* _searchController = nullptr;
    QAction* _searchMark = nullptr;
    QAction* _clearAction = nullptr;
    QLabel* _countLabel = nullptr;
    QToolButton* _refreshButton = nullptr;
    QWidget* _heads = nullptr;
    StateStack* _stack = nullptr;
    SaleRowsView* _rows = nullptr;

    friend class SalesListProbe;
};
