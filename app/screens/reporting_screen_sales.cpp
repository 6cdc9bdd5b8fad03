/*
 * Fills the sales tab of the reporting screen and handles what can be done from it. A load fetches
 * sales, refunds and the financial summary, stores the three together and renders the tab; the
 * builders then work purely from those stored results. Changing the filter therefore redraws
 * without a query, and printing uses the same stored data. A tapped sale is read afresh by its id
 * before its detail page opens.
 */
#include "screens/reporting_screen.h"

#include "screens/reporting_screen_parts.h"
#include "screens/reporting_screen_rows.h"
#include "screens/sale_detail_screen.h"
#include "services/app_translations.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "services/report_documents.h"
#include "services/report_period.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

using PosIcons::Glyph;
using ReportingParts::amountOf;
using ReportingParts::centredText;
using ReportingParts::textOr;

// Runs as a coroutine that can be started again while an earlier run is still waiting, for example
// when the period changes. The counter for this tab decides whose results count.
QCoro::Task<> ReportingScreen::_loadSalesReport()
{
    // The screen may be destroyed during any of the waits below. This pointer then turns null and
    // is tested before a member is touched again.
    QPointer self(this);
    const int load = ++_loadsStarted[SalesTab];
    _salesLoading = true;
    // Rendered before the first wait, so the loading state shows while the queries run.
    _render(SalesTab);
    // Shop and period are copied once, so all three queries ask for the same range even if the
    // members change in between.
    const QString shop = shopId;
    const QDateTime from = _startDate;
    const QDateTime end = ReportPeriod::dayEnd(_endDate.date());
    DatabaseHelper& store = DatabaseHelper::instance();
    auto sales = co_await store.getSaleListInRange(shop, from, end);
    if (!self)
        co_return;
    auto refunds = co_await store.getRefunds(shop, from, end);
    if (!self)
        co_return;
    auto summary = co_await store.getFinancialSummary(shop, from, end);
    // If load 3 is still waiting when load 4 starts, the counter stands at 4 and load 3 ends here
    // without storing anything. The loading flag is left alone, as it now belongs to load 4.
    if (!self || load != _loadsStarted[SalesTab])
        co_return; // gone, or overtaken by a newer load of this tab
    // No wait lies between these assignments, so a render cannot see the sales of one period
    // beside the summary of another.
    _sales = std::move(sales);
    _refunds = std::move(refunds);
    _financialSummary = std::move(summary);
    _salesLoading = false;
    // Counts loads that delivered their results; an overtaken one has already returned and is not
    // included.
    ++_loadsFinished[SalesTab];
    _render(SalesTab);
}

// Narrows the list for the "due" filter alone. Any other value gives every sale, and the refunds
// view does not come through here because _buildSalesTab picks its list first.
SaleList ReportingScreen::_filteredSalesList() const
{
    if (_salesFilter != QLatin1String("due"))
        return _sales;
    SaleList due;
    for (const SaleListRow& sale : _sales)
        if (sale.isDue())
            due.append(sale);
    return due;
}

QWidget* ReportingScreen::_buildSalesTab()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("salesTab"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* selector = new QComboBox;
    selector->setObjectName(QStringLiteral("salesFilter"));
    selector->setAccessibleName(tr_(QStringLiteral("sales_report")));
    // Counted over all loaded sales and not the filtered ones, so the numbers in the selector stay
    // the same whichever entry is chosen.
    qsizetype dueCount = 0;
    for (const SaleListRow& sale : _sales)
        if (sale.isDue())
            ++dueCount;
    const QString entry = QStringLiteral("%1 (%2)");
    selector->addItem(entry.arg(tr_(QStringLiteral("all_sales"))).arg(_sales.size()), QStringLiteral("all"));
    selector->addItem(entry.arg(tr_(QStringLiteral("due"))).arg(dueCount), QStringLiteral("due"));
    selector->addItem(entry.arg(tr_(QStringLiteral("refunds"))).arg(_refunds.size()),
                      QStringLiteral("refunds"));
    // findData gives -1 for a filter value that has no entry, and the clamp turns that into the
    // first entry, all sales.
    selector->setCurrentIndex(std::max(0, selector->findData(_salesFilter)));
    // activated fires on a choice by the user and not when code sets the index, so building the
    // tab cannot trigger another render from here.
    connect(selector, &QComboBox::activated, this, [this, selector](int index) {
        _salesFilter = selector->itemData(index).toString();
        // A redraw of the list only; nothing is loaded.
        _render(SalesTab);
    });
    column->addWidget(
        _buildFilterBar(selector, _reportActionButtons([this] { return _printSalesReport(true); },
                                                       [this] { return _printSalesReport(false); })));
    column->addWidget(_salesFilter == QLatin1String("refunds") ? _buildRefundsList() : _buildSalesList(), 1);
    // The summary is optional, and the card builder dereferences it without a test, so this check
    // has to stay in front of the call.
    if (_financialSummary)
        column->addWidget(_buildSalesFinancialSummaryCard());
    return page;
}

QWidget* ReportingScreen::_buildSalesList()
{
    const SaleList shown = _filteredSalesList();
    if (shown.isEmpty())
        return centredText(tr_(QStringLiteral("no_data")), QStringLiteral("emptyText"));
    QList<ReportLine> lines;
    lines.reserve(shown.size());
    for (const SaleListRow& sale : shown) {
        const bool due = sale.isDue();
        // The cash part is written even when it is zero, the card part just when something was
        // paid by card. Cash 0 and card 200 thus shows both, cash 200 and card 0 shows cash alone.
        QString payments = QStringLiteral("Cash: ") + Money::format(sale.cashAmount, 0);
        if (sale.cardAmount > 0)
            payments += QStringLiteral(" · Card: ") + Money::format(sale.cardAmount, 0);
        ReportLine line;
        line.mark = due ? Glyph::Pending : Glyph::Check;
        line.markColour = due ? Theme::error : Theme::success;
        line.title = ReportDocuments::invoiceText(sale) + QStringLiteral(" - ") +
                     sale.customerName.value_or(QStringLiteral("Walking Customer"));
        // The first ten characters of an ISO date text are the day; the time is cut off.
        line.subtitle = sale.saleDate.left(10) + QStringLiteral("   ") + payments;
        // A settled sale keeps an empty badge, for which the delegate reserves no room.
        if (due) {
            line.badge = QStringLiteral("Due: ") + Money::format(sale.dueAmount, 0);
            line.badgeColour = Theme::error;
        }
        line.amount = Money::format(sale.total, 2);
        line.chevron = true;
        line.id = sale.id;
        lines.append(std::move(line));
    }
    auto* view = new ReportRowsView;
    view->setObjectName(QStringLiteral("salesRows"));
    view->setLines(std::move(lines));
    // The signal brings back the id set above. Opening involves a database read, so it runs as a
    // detached task and the click handler returns at once.
    connect(view, &ReportRowsView::lineActivated, this,
            [this](qint64 id) { runDetached(_openSale(id), "SALE DETAIL ERROR:"); });
    return view;
}

QWidget* ReportingScreen::_buildRefundsList()
{
    if (_refunds.isEmpty())
        return centredText(tr_(QStringLiteral("no_refunds_found")), QStringLiteral("emptyText"));
    QList<ReportLine> lines;
    lines.reserve(_refunds.size());
    for (const QVariantMap& refund : _refunds) {
        // A refund without a quantity counts as one piece, while a stored 0 stays 0.
        const QVariant quantity = refund.value(QStringLiteral("quantity"));
        ReportLine line;
        line.mark = Glyph::Return;
        line.markColour = Theme::error;
        line.title = textOr(refund, "product_name", QStringLiteral("Product"));
        line.subtitle = QStringLiteral("Qty: ") +
                        QString::number(quantity.isNull() ? 1 : quantity.toLongLong()) +
                        QStringLiteral(" pcs · Date: ") +
                        refund.value(QStringLiteral("refund_date")).toString().left(10) +
                        QStringLiteral(" · User: ") + refund.value(QStringLiteral("username")).toString();
        line.amount = QStringLiteral("-") + Money::format(amountOf(refund, "sell_price"), 2);
        line.amountColour = Theme::error;
        // Keeps the source record with the line. No chevron is set, so tapping a refund opens
        // nothing.
        line.row = refund;
        lines.append(std::move(line));
    }
    auto* view = new ReportRowsView;
    view->setObjectName(QStringLiteral("refundRows"));
    view->setLines(std::move(lines));
    return view;
}

QWidget* ReportingScreen::_buildSalesFinancialSummaryCard()
{
    // Requires a loaded summary; _buildSalesTab makes sure of that before calling.
    const QVariantMap& s = *_financialSummary;
    QList<QWidget*> items{
        _summaryItem(tr_(QStringLiteral("total_purchase_cost")), Theme::ink,
                     amountOf(s, "total_buying_cost")),
        _summaryItem(tr_(QStringLiteral("total_sales")), Theme::info, amountOf(s, "total_sales")),
        _summaryItem(tr_(QStringLiteral("total_refunds")), Theme::error, amountOf(s, "total_refunds")),
        _summaryItem(tr_(QStringLiteral("shop_expenses")), Theme::warning, amountOf(s, "total_expenses")),
        _summaryItem(tr_(QStringLiteral("net_profit")), Theme::success, amountOf(s, "profit"), true),
        _summaryItem(tr_(QStringLiteral("margin")), Theme::teal, amountOf(s, "profit_margin"), false, true),
    };
    return new ReportingParts::SummaryStrip(items, stripOneRowFrom);
}

// Builds the document before the first wait and keeps it as a local, so it lives in the coroutine
// until output is done and a later load does not alter it.
QCoro::Task<> ReportingScreen::_printSalesReport(bool saveAsPdf)
{
    // From what is loaded: every sale of the period, whatever view is shown.
    const ReportDocument doc = ReportDocuments::sales(_sales, _refunds, _financialSummary, _periodLabel());
    // The two calls take their last arguments in opposite order: the summary rows come before the
    // title for the PDF and after it for the receipt.
    if (saveAsPdf)
        co_await PrintService::savePdf(doc.rows, shopId, doc.subtitle, doc.summaryRows, doc.title);
    else
        co_await PrintService::printReceipt(doc.rows, shopId, doc.subtitle, doc.title, doc.summaryRows);
}

QCoro::Task<> ReportingScreen::_openSale(qint64 saleId)
{
    QPointer self(this);
    const auto sale = co_await DatabaseHelper::instance().getSaleById(saleId);
    // Gone meanwhile (the screen, or the sale through a sync): nothing to open.
    if (!self || !sale)
        co_return;
    // The detail returns nothing; the report stays as it was.
    if (Navigator* nav = navigatorKey())
        nav->push(new SaleDetailScreen(*sale));
}
