/*
 * Loads, lists and prints the purchases and the expenses of the shared period. Each tab follows
 * the same path: a load takes a number, queries the store, keeps its rows in members if it is
 * still the newest, and renders the tab. The tab builders turn those rows into lines and add up
 * the footer totals in the same pass. Printing and saving use the same stored rows, so the paper
 * matches the list last loaded. Expenses also have a category filter, which is applied by the
 * store query and not to the rows in memory.
 */
#include "screens/reporting_screen.h"

#include "screens/reporting_screen_parts.h"
#include "screens/reporting_screen_rows.h"
#include "services/app_translations.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "services/report_documents.h"
#include "services/report_period.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using PosIcons::Glyph;
using ReportingParts::amountOf;
using ReportingParts::centredText;
using ReportingParts::textOr;

namespace {

// A count in the footer: a plain whole number in the figure's colour.
QWidget* countItem(const QString& label, const QColor& colour, qint64 count)
{
    auto* item = new QWidget;
    item->setObjectName(QStringLiteral("summaryItem"));
    auto* column = new QVBoxLayout(item);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* caption = new QLabel(label, item);
    caption->setObjectName(QStringLiteral("summaryLabel"));
    caption->setTextFormat(Qt::PlainText);
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    caption->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(Theme::css(Theme::muted)));
    auto* figure = new QLabel(QString::number(count), item);
    figure->setObjectName(QStringLiteral("summaryValue"));
    figure->setTextFormat(Qt::PlainText);
    figure->setAlignment(Qt::AlignCenter);
    figure->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600; font-size: 14px;").arg(Theme::css(colour)));
    item->setAccessibleName(label + QStringLiteral(": ") + figure->text());
    column->addWidget(caption);
    column->addWidget(figure);
    return item;
}

// One category chip: key is looked up for the translated label, value is what the filter works
// with.
struct ExpenseChip
{
    const char* key;
    const char* value;
};

// The values go to the store query unchanged, so they must be spelled as the categories are
// stored; only the labels follow the language. "all" is the exception: it stands for no filter and
// is never sent as a category.
const ExpenseChip expenseChips[] = {
    {"filter_all", "all"},
    {"staff_salary", "Staff Salary"},
    {"shop_rent", "Shop Rent"},
    {"electricity_bill", "Electricity Bill"},
    {"refreshments_snacks", "Refreshments & Snacks"},
    {"transport", "Transport & Travel"},
    {"other", "Other"},
};

} // namespace

// ---- Purchases ----

QCoro::Task<> ReportingScreen::_loadPurchasesReport()
{
    // Fetches the purchases of the period. The screen may be destroyed during the await, hence the
    // guarded pointer.
    QPointer self(this);
    const int load = ++_loadsStarted[PurchasesTab];
    _purchasesLoading = true;
    _render(PurchasesTab);
    // Only the date of _endDate counts; its time of day is replaced, so the last day of the period
    // is not cut off at the hour it happens to carry.
    const QDateTime end = ReportPeriod::dayEnd(_endDate.date());
    auto rows = co_await DatabaseHelper::instance().getPurchasesReport(shopId, _startDate, end);
    // Changing the period quickly starts several loads that may finish in any order. Only the one
    // holding the latest number stores its rows and clears the loading flag; without this a slow
    // older query could overwrite newer rows.
    if (!self || load != _loadsStarted[PurchasesTab])
        co_return;
    _purchases = std::move(rows);
    _purchasesLoading = false;
    ++_loadsFinished[PurchasesTab];
    _render(PurchasesTab);
}

// Builds the page from _purchases: filter bar, list or empty text, footer. The footer is there for
// an empty period too and then shows zeros.
QWidget* ReportingScreen::_buildPurchasesTab()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("purchasesTab"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* count = new QLabel(QStringLiteral("Total purchase entries: ") + QString::number(_purchases.size()));
    count->setObjectName(QStringLiteral("purchaseCount"));
    count->setTextFormat(Qt::PlainText);
    count->setStyleSheet(QStringLiteral("font-weight: 700;"));
    // The first handler saves as PDF, the second prints. Both have the same type, so swapping them
    // would compile.
    column->addWidget(
        _buildFilterBar(count, _reportActionButtons([this] { return _printPurchasesReport(true); },
                                                    [this] { return _printPurchasesReport(false); })));

    qint64 pieces = 0;
    double cost = 0;
    if (_purchases.isEmpty()) {
        column->addWidget(
            centredText(tr_(QStringLiteral("no_purchases_period")), QStringLiteral("emptyText")), 1);
    } else {
        QList<ReportLine> lines;
        lines.reserve(_purchases.size());
        for (const QVariantMap& purchase : _purchases) {
            // The quantity is read once and used for both the line and the sum. Two purchases of 3
            // and 5 pieces give 2 records and 8 pieces in the footer.
            const qint64 quantity = ReportDocuments::quantityOf(purchase);
            pieces += quantity;
            cost += ReportDocuments::purchaseCost(purchase);
            ReportLine line;
            line.mark = Glyph::Bag;
            line.markColour = Theme::info;
            // The fallback stands in for a null or absent name only; an empty text stays empty.
            line.title = textOr(purchase, "product_name", QStringLiteral("Product"));
            // Reads as category, date, user, then buying price x quantity → selling price. Of the
            // date only the first ten characters are kept, so a text shaped yyyy-MM-dd hh:mm loses
            // its time. The unit prices are formatted with 0 decimals, the line amount with 2.
            line.subtitle = textOr(purchase, "category_name", QStringLiteral("General")) +
                            QStringLiteral(" · ") +
                            purchase.value(QStringLiteral("purchase_date")).toString().left(10) +
                            QStringLiteral(" · ") + purchase.value(QStringLiteral("username")).toString() +
                            QStringLiteral("   ") + Money::format(amountOf(purchase, "buying_price"), 0) +
                            QStringLiteral(" x ") + QString::number(quantity) + QStringLiteral(" → ") +
                            Money::format(amountOf(purchase, "selling_price"), 0);
            // The same function feeds the line and the running cost, so the footer total is the
            // sum of the listed amounts before formatting.
            line.amount = Money::format(ReportDocuments::purchaseCost(purchase), 2);
            line.amountColour = Theme::info;
            line.row = purchase;
            lines.append(std::move(line));
        }
        auto* view = new ReportRowsView;
        view->setObjectName(QStringLiteral("purchaseRows"));
        view->setLines(std::move(lines));
        column->addWidget(view, 1);
    }
    column->addWidget(ReportingParts::footer({
        countItem(tr_(QStringLiteral("total_purchase_records")), Theme::ink, _purchases.size()),
        countItem(tr_(QStringLiteral("total_item_quantity")), Theme::info, pieces),
        _summaryItem(tr_(QStringLiteral("grand_total_purchase_cost")), Theme::accent(), cost, true),
    }));
    return page;
}

QCoro::Task<> ReportingScreen::_printPurchasesReport(bool saveAsPdf)
{
    // The document is built before the await and lives in the coroutine frame, so a reload during
    // printing does not alter what is printed.
    const ReportDocument doc = ReportDocuments::purchases(_purchases, _periodLabel());
    if (saveAsPdf)
        co_await PrintService::savePdf(doc.rows, shopId, doc.subtitle, doc.summaryRows, doc.title);
    else
        co_await PrintService::printReceipt(doc.rows, shopId, doc.subtitle, doc.title, doc.summaryRows);
}

// ---- Expenses ----

QCoro::Task<> ReportingScreen::_loadExpenseReport()
{
    // Fetches two results, the filtered expenses and the breakdown by category, and stores them
    // together once both have arrived.
    QPointer self(this);
    const int load = ++_loadsStarted[ExpenseTab];
    _expensesLoading = true;
    _render(ExpenseTab);
    // Shop, period and category are fixed before the first await, so the list and the breakdown
    // cover the same period even if the user changes it between the two queries.
    const QString shop = shopId;
    const QDateTime from = _startDate;
    const QDateTime end = ReportPeriod::dayEnd(_endDate.date());
    // An empty optional asks for every category, which is how the "all" chip is passed on.
    std::optional<QString> category;
    if (_expenseCategory != QLatin1String("all"))
        category = _expenseCategory;
    DatabaseHelper& store = DatabaseHelper::instance();
    auto expenses = co_await store.getExpenses(shop, category, from, end);
    if (!self)
        co_return;
    // The breakdown covers every category of the period, whatever chip is chosen.
    auto breakdown = co_await store.getExpenseCategoryBreakdown(shop, from, end);
    // The number is compared only after the second query, so an overtaken load leaves both the
    // list and the breakdown untouched. Clicking two chips in a row therefore ends with the rows
    // of the second one.
    if (!self || load != _loadsStarted[ExpenseTab])
        co_return;
    _expenses = std::move(expenses);
    _expenseBreakdown = std::move(breakdown);
    _expensesLoading = false;
    ++_loadsFinished[ExpenseTab];
    _render(ExpenseTab);
}

// Makes one chip. No button group ties the chips together: each takes its checked state from
// _expenseCategory when it is built, and as the values differ, at most one starts out checked.
QWidget* ReportingScreen::_expenseCategoryFilterChip(const QString& label, const QString& value)
{
    auto* chip = new QPushButton;
    chip->setObjectName(QStringLiteral("expenseChip"));
    chip->setProperty("category", value);
    setButtonText(chip, label);
    chip->setCheckable(true);
    chip->setChecked(value == _expenseCategory);
    chip->setStyleSheet(
        QStringLiteral(
            "QPushButton { border: 1px solid palette(mid); border-radius: 14px; padding: 4px 12px; } "
            "QPushButton:checked { background: %1; color: %2; border-color: %1; }")
            .arg(Theme::css(Theme::accent()), Theme::css(Theme::onAccentFill())));
    // The value is captured as a copy, since the parameter is a reference that need not outlive
    // this call, while the click comes later.
    connect(chip, &QPushButton::clicked, this, [this, value] {
        // The chosen chip too: a click always reloads this tab.
        _expenseCategory = value;
        runDetached(_loadExpenseReport(), "EXPENSE REPORT LOAD ERROR:");
    });
    return chip;
}

// Builds the page from _expenses, which already holds only the chosen category; the total in the
// footer is therefore that of the chosen category and not of the whole period.
QWidget* ReportingScreen::_buildExpenseTab()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("expenseTab"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* chips = new QWidget;
    chips->setObjectName(QStringLiteral("expenseChips"));
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    for (const ExpenseChip& chip : expenseChips)
        chipRow->addWidget(
            _expenseCategoryFilterChip(tr_(QLatin1String(chip.key)), QLatin1String(chip.value)));
    column->addWidget(
        _buildFilterBar(chips, _reportActionButtons([this] { return _printExpenseReport(true); },
                                                    [this] { return _printExpenseReport(false); })));

    double total = 0;
    if (_expenses.isEmpty()) {
        column->addWidget(centredText(tr_(QStringLiteral("no_expenses_period")), QStringLiteral("emptyText")),
                          1);
    } else {
        QList<ReportLine> lines;
        lines.reserve(_expenses.size());
        for (const QVariantMap& expense : _expenses) {
            total += amountOf(expense, "amount");
            QString subtitle =
                textOr(expense, "category", QStringLiteral("Other")) + QStringLiteral(" · ") +
                expense.value(QStringLiteral("expense_date")).toString().left(10) + QStringLiteral(" · ") +
                textOr(expense, "payment_method", QStringLiteral("cash")) + QStringLiteral(" (") +
                expense.value(QStringLiteral("username")).toString() + QStringLiteral(")");
            const QString note = expense.value(QStringLiteral("note")).toString();
            // A null note also converts to an empty text, so expenses without a note get no
            // dangling caption.
            if (!note.isEmpty())
                subtitle += QStringLiteral(" · Note: ") + note;
            ReportLine line;
            line.mark = Glyph::Receipt;
            line.markColour = Theme::warning;
            line.title = expense.value(QStringLiteral("title")).toString();
            line.subtitle = subtitle;
            line.amount = Money::format(amountOf(expense, "amount"), 2);
            line.amountColour = Theme::error;
            line.row = expense;
            lines.append(std::move(line));
        }
        auto* view = new ReportRowsView;
        view->setObjectName(QStringLiteral("expenseRows"));
        view->setLines(std::move(lines));
        column->addWidget(view, 1);
    }
    column->addWidget(ReportingParts::footer({
        countItem(tr_(QStringLiteral("total_expense_entries")), Theme::ink, _expenses.size()),
        _summaryItem(tr_(QStringLiteral("grand_total_expenses")), Theme::error, total, true),
    }));
    return page;
}

QCoro::Task<> ReportingScreen::_printExpenseReport(bool saveAsPdf)
{
    // Rows and breakdown differ in scope when a chip is chosen. With rent of 500 and transport of
    // 40 in the period and the transport chip active, the rows add up to 40 while the breakdown
    // still holds both categories.
    const ReportDocument doc = ReportDocuments::expenses(_expenses, _expenseBreakdown, _periodLabel());
    if (saveAsPdf)
        co_await PrintService::savePdf(doc.rows, shopId, doc.subtitle, doc.summaryRows, doc.title);
    else
        co_await PrintService::printReceipt(doc.rows, shopId, doc.subtitle, doc.title, doc.summaryRows);
}
