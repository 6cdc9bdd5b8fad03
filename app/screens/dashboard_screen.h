#pragma once

#include "widgets/navigator.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

class QScrollArea;
class QStackedWidget;

// The first view of the management hub: the shop's figures for today, this month or all time in
// tiles, charts and lists. It only reads, and loads again whenever the sync has brought changes.
// Its texts are fixed English.
class DashboardScreen : public Page
{
    Q_OBJECT
public:
    explicit DashboardScreen(QString shopId, QWidget* parent = nullptr);
    ~DashboardScreen() override;

    const QString shopId;

    // List widths from which tiles stand 3 to a row and panel pairs side by side, and from which
    // the title and the period choice share one line.
    static constexpr int wideFrom = 720;
    static constexpr int headerOneLineFrom = 450;
    // Customers listed under "Customers with Due": those with the largest balances.
    static constexpr int dueShown = 3;

    void rebuild() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class _Period { today, thisMonth, all };

    QCoro::Task<> _load();
    void _startLoad();
    void _onSyncUpdate();
    void _setPeriod(_Period period);
    // The width the list gives its items.
    int _listWidth() const;
    void _render();

    QWidget* _header(int width);
    QWidget* _kpiGrid(int width);
    QWidget* _kpi(const QString& label, const QString& value, const QColor& colour, int icon);
    QWidget* _card(QWidget* content, const QString& title);
    QWidget* _responsivePair(QWidget* first, QWidget* second, int width);
    QWidget* _bar(const QList<QVariantMap>& rows, const QString& labelKey, const QColor& colour);
    QWidget* _donut();
    QWidget* _rankList(const QList<QVariantMap>& rows, const QString& nameKey);
    QWidget* _dueList();
    QWidget* _lowStockList();
    QWidget* _empty(const QString& text = QStringLiteral("No data"));
    static QString _money(double value);

    _Period _period = _Period::thisMonth;
    bool _loading = true;
    double _totalSales = 0;
    double _totalDue = 0;
    double _profit = 0;
    double _cash = 0;
    double _cardSales = 0; // "card" of the payment types (the name _card is the panel builder)
    double _netCash = 0;
    QList<QVariantMap> _dailySales;
    QList<QVariantMap> _monthlySales;
    QList<QVariantMap> _topProducts;
    QList<QVariantMap> _productGroups;
    QList<QVariantMap> _topCustomers;
    QList<QVariantMap> _dueCustomers;
    QList<QVariantMap> _lowStock;

    // Only the newest load stores its figures.
    int _loadsStarted = 0;
    int _loadsFinished = 0;
    // The width class the page was laid out for: tiles per row and header form.
    int _layoutClass = -1;

    QStackedWidget* _stack = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _content = nullptr;

    friend class DashboardScreenTestAccess;
};
