/*
 * Builds one customer's statement page from three store reads: the sales on credit, the payments
 * and the balance. The constructor lays out the widgets, rebuild() puts in the translated texts
 * and the history columns, and _startLoad() runs _load(), which merges sales and payments into one
 * history. _refresh() then derives what is visible from _loading, _balance and _history, so a
 * change to these fields shows once it has run. A settled payment goes back through _startLoad(),
 * and the printed statement is made from the same loaded fields.
 */
#include "screens/customer_detail_screen.h"

#include "screens/customer_screen.h"
#include "screens/customer_screen_settlement.h"
#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "services/print_service.h"
#include "services/store_values.h"
#include "widgets/pos_icons.h"
#include "widgets/row_table_model.h"
#include "widgets/state_stack.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"
#include "widgets/ui_kit.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Splits the entries made by historyOf() in two: "due" is a sale on credit, and any other type is
// shown and printed as a payment.
bool isDue(const QVariantMap& entry)
{
    return entry.value(QStringLiteral("type")).toString() == QLatin1String("due");
}

QColor entryColour(const QVariantMap& entry)
{
    return isDue(entry) ? Theme::error : Theme::success;
}

double amountOf(const QVariantMap& entry)
{
    return entry.value(QStringLiteral("amount")).toDouble();
}

} // namespace

// Creates the widgets without their translated texts, because rebuild() sets those and can run
// again later. rebuild() must come after the last widget, since it writes to widgets from the
// whole page, and before _startLoad(), so the history model has its columns before rows arrive.
CustomerDetailScreen::CustomerDetailScreen(QString shopIdValue, QVariantMap customerRow, QWidget* parent)
    : Page(parent), shopId(std::move(shopIdValue)), customer(std::move(customerRow))
{
    setObjectName(QStringLiteral("customerDetailScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("titleBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 6, 8, 6);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setIcon(PosIcons::icon(PosIcons::Glyph::Back));
    back->setAutoRaise(true);
    _backButton = back;
    // The navigator may be null, in which case the button does nothing.
    connect(back, &QToolButton::clicked, this, [] {
        if (Navigator* nav = navigatorKey())
            nav->pop();
    });
    _title = dataLabel(customer.value(QStringLiteral("name")).toString(), bar);
    _title->setObjectName(QStringLiteral("title"));
    _title->setProperty("role", "title");
    _printIcon = new QToolButton(bar);
    _printIcon->setObjectName(QStringLiteral("printIcon"));
    _printIcon->setIcon(PosIcons::icon(PosIcons::Glyph::Print));
    _printIcon->setAutoRaise(true);
    connect(_printIcon, &QToolButton::clicked, this,
            [this] { runDetached(_printDetails(), "CUSTOMER STATEMENT PRINT ERROR:"); });
    barRow->addWidget(back);
    barRow->addWidget(_title, 1);
    barRow->addWidget(_printIcon);
    column->addWidget(bar);

    auto* content = new QWidget(this);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(12, 8, 12, 8);

    auto* card = new QFrame(content);
    card->setObjectName(QStringLiteral("headerCard"));
    card->setProperty("role", "card");
    auto* cardRow = new QHBoxLayout(card);
    auto* cardText = new QVBoxLayout;
    _mobile = dataLabel(customer.value(QStringLiteral("mobile")).toString(), card);
    _mobile->setObjectName(QStringLiteral("mobile"));
    _mobile->setStyleSheet(QStringLiteral("font-size: 12px;"));
    _totalDue = dataLabel(QString(), card);
    _totalDue->setObjectName(QStringLiteral("totalDue"));
    cardText->addWidget(_mobile);
    cardText->addWidget(_totalDue);
    cardRow->addLayout(cardText, 1);
    _paidBadge = dataLabel(QString(), card);
    _paidBadge->setObjectName(QStringLiteral("paidBadge"));
    _paidBadge->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 4px 12px;")
            .arg(Theme::css(Theme::success), Theme::css(Theme::onAccent)));
    _payButton = new QPushButton(card);
    _payButton->setObjectName(QStringLiteral("payButton"));
    _payButton->setAutoDefault(false);
    _payButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; padding: 6px 16px; }")
                                  .arg(Theme::css(Theme::danger), Theme::css(Theme::onAccent)));
    connect(_payButton, &QPushButton::clicked, this,
            [this] { runDetached(_showPayDialog(), "DUE PAYMENT ERROR:"); });
    cardRow->addWidget(_paidBadge);
    cardRow->addWidget(_payButton);
    contentColumn->addWidget(card);

    _historyModel = new RowTableModel(this);
    _historyView = new QTableView(content);
    _historyView->setObjectName(QStringLiteral("history"));
    _historyView->setModel(_historyModel);
    _historyView->setSelectionMode(QAbstractItemView::NoSelection);
    _historyView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _historyView->setShowGrid(false);
    _historyView->verticalHeader()->hide();
    _historyView->horizontalHeader()->hide();
    _historyView->verticalHeader()->setDefaultSectionSize(44);
    _historyView->setAccessibleName(QStringLiteral("history"));
    // Two stacks are nested: this inner one swaps just the history table for its empty text, while
    // _body further down replaces the card and the history together with the spinner.
    _historyState = new StateStack(_historyView, content);
    contentColumn->addWidget(_historyState, 1);

    _body = new StateStack(content, this);
    column->addWidget(_body, 1);

    rebuild();
    _startLoad();
}

// Brings both kinds of row into one shape, reading "sale_date" and "due_amount" from a sale and
// "payment_date" and "amount" from a payment. The type is added here, because the screen later has
// no other way to tell them apart.
QList<QVariantMap> CustomerDetailScreen::historyOf(const QList<QVariantMap>& dueSales,
                                                   const QList<QVariantMap>& payments)
{
    QList<QVariantMap> entries;
    for (const QVariantMap& sale : dueSales)
        entries.append({{QStringLiteral("type"), QStringLiteral("due")},
                        {QStringLiteral("date"), sale.value(QStringLiteral("sale_date")).toString()},
                        {QStringLiteral("amount"), sale.value(QStringLiteral("due_amount")).toDouble()}});
    for (const QVariantMap& payment : payments)
        entries.append({{QStringLiteral("type"), QStringLiteral("payment")},
                        {QStringLiteral("date"), payment.value(QStringLiteral("payment_date")).toString()},
                        {QStringLiteral("amount"), payment.value(QStringLiteral("amount")).toDouble()}});
    // The dates are compared as text, which matches time order as long as they are written year
    // first: "2024-03-05" sorts above "2024-02-28". An empty date goes to the end. The sort is
    // stable, so with equal texts the sales, appended first, stay ahead of the payments.
    std::stable_sort(entries.begin(), entries.end(), [](const QVariantMap& a, const QVariantMap& b) {
        return a.value(QStringLiteral("date")).toString() > b.value(QStringLiteral("date")).toString();
    });
    return entries;
}

// Tries the text as a full date and time first, then as a bare date, and gives the text back
// unchanged if both fail. Day and month carry no leading zero: "2024-03-05T10:20:30.123" becomes
// "5/3/2024".
QString CustomerDetailScreen::dayText(const QString& date)
{
    QDateTime at = QDateTime::fromString(cutToMilliseconds(date), Qt::ISODateWithMs);
    // The fallback reads just the first ten characters, so a text with an unreadable time part,
    // such as "2024-03-05 xx", still gives its day.
    QDate day = at.isValid() ? at.date() : QDate::fromString(date.left(10), Qt::ISODate);
    if (!day.isValid())
        return date;
    return QStringLiteral("%1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year());
}

// Sets the texts in the current language and can be called at any time after construction. The
// closing _refresh() is needed because the total's label is translated there, together with the
// amount; while a load is running it leaves the spinner in place.
void CustomerDetailScreen::rebuild()
{
    setIconButtonTip(_backButton, tr_(QStringLiteral("back")));
    setIconButtonTip(_printIcon, tr_(QStringLiteral("print")));
    setButtonText(_payButton, tr_(QStringLiteral("pay")));
    _paidBadge->setText(tr_(QStringLiteral("paid_badge")));
    _historyState->setEmptyText(tr_(QStringLiteral("no_transactions")));
    _historyModel->setColumns({
        RowColumn{.key = QStringLiteral("type"),
                  .title = {},
                  .text =
                      [](const QVariantMap& entry) {
                          return isDue(entry) ? QStringLiteral("↑") : QStringLiteral("↓");
                      },
                  .colour = entryColour,
                  .alignment = Qt::AlignCenter,
                  .width = 36},
        RowColumn{.key = QStringLiteral("label"),
                  .title = {},
                  .text =
                      [](const QVariantMap& entry) {
                          return tr_(isDue(entry) ? QStringLiteral("took_due") : QStringLiteral("paid_back"));
                      }},
        RowColumn{.key = QStringLiteral("date"),
                  .title = {},
                  .text =
                      [](const QVariantMap& entry) {
                          return dayText(entry.value(QStringLiteral("date")).toString());
                      },
                  .colour = [](const QVariantMap&) { return Theme::muted; }},
        RowColumn{.key = QStringLiteral("amount"),
                  .title = {},
                  .text = [](const QVariantMap& entry) { return Money::format(amountOf(entry), 2); },
                  .colour = entryColour,
                  .alignment = Qt::AlignRight | Qt::AlignVCenter,
                  .width = 130},
    });
    // The section settings address columns by position, so they must follow setColumns() and keep
    // to its order: 0 is the arrow and 3 the amount, both fixed at the widths given above, while
    // label and date share the remaining space.
    QHeaderView* header = _historyView->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, 36);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::Fixed);
    header->resizeSection(3, 130);
    _refresh();
}

void CustomerDetailScreen::_startLoad()
{
    // A failed load is not reported: the spinner stays and printing stays off.
    runDetached(_load(), "CUSTOMER DETAIL LOAD ERROR:");
}

// Reads the three parts one after another and keeps them in locals until the last has arrived. The
// fields are then replaced together, so the page doesn't pair a new history with an old balance.
QCoro::Task<> CustomerDetailScreen::_load()
{
    // The page can be closed and deleted during any of the awaits below. Each one is therefore
    // followed by a check of this pointer before a member is touched again.
    QPointer self(this);
    _loading = true;
    _refresh();
    const qint64 id = customer.value(QStringLiteral("id")).toLongLong();
    DatabaseHelper& store = DatabaseHelper::instance();
    const QList<QVariantMap> sales = co_await store.getCustomerDueHistory(id);
    if (!self)
        co_return;
    const QList<QVariantMap> payments = co_await store.getCustomerPayments(id);
    if (!self)
        co_return;
    const double balance = co_await store.getCustomerBalance(id);
    if (!self)
        co_return;
    _history = historyOf(sales, payments);
    _balance = balance;
    // Must be cleared before _refresh(), which otherwise shows the spinner again and returns
    // early.
    _loading = false;
    ++_loads;
    _refresh();
}

// Shows either the spinner or the loaded statement; the early return leaves the old texts and rows
// untouched behind the spinner.
void CustomerDetailScreen::_refresh()
{
    // Printing reads _history and _balance, which are empty or out of date until the load has
    // finished.
    _printIcon->setEnabled(!_loading);
    if (_loading) {
        _body->setState(StateStack::State::Loading);
        return;
    }
    // Uses the customer list's own test, so both screens agree on who owes. With a balance of
    // 0.004 the customer counts as settled: the total is green, the badge shows and the pay button
    // is hidden. At 0.01 it is the other way round.
    const bool due = CustomerScreen::isDue(_balance);
    _totalDue->setText(tr_(QStringLiteral("total_due_label")) + QStringLiteral(": ") +
                       Money::format(_balance, 2));
    _totalDue->setStyleSheet(
        QStringLiteral("font-weight: 700; color: %1;").arg(Theme::css(due ? Theme::error : Theme::success)));
    _paidBadge->setVisible(!due);
    _payButton->setVisible(due);
    _historyModel->setRows(_history);
    _historyState->setState(_history.isEmpty() ? StateStack::State::Empty : StateStack::State::Content);
    _body->setState(StateStack::State::Content);
}

// Asks for a payment against the balance loaded last. The balance is not adjusted here afterwards;
// a new load fetches it along with the new history entry.
QCoro::Task<> CustomerDetailScreen::_showPayDialog()
{
    QPointer self(this);
    const QString title = tr_(QStringLiteral("settlement"));
    const qint64 id = customer.value(QStringLiteral("id")).toLongLong();
    auto dialog = SettlementDialog::ask(window(), title, shopId, id, _balance);
    const std::optional<bool> paid = co_await std::move(dialog);
    // No answer and an answer of false both mean that nothing was paid, so the page keeps what it
    // shows. The pointer is tested first because the page may have gone while the dialog was open.
    if (!self || !paid.value_or(false))
        co_return;
    _startLoad();
}

// Composes the rows from the loaded fields before the await and touches no member after it, so it
// needs no check that the page still exists.
QCoro::Task<> CustomerDetailScreen::_printDetails()
{
    // Fixed English texts: the statement reads the same whatever the interface language.
    QList<PrintRow> rows{
        {QStringLiteral("Name: ") + customer.value(QStringLiteral("name")).toString(), QString()},
        {QStringLiteral("Mobile: ") + customer.value(QStringLiteral("mobile")).toString(), QString()},
        {QStringLiteral("Total Due"), Money::format(_balance, 2)},
        {QString(), QString()},
        {QStringLiteral("Transaction History"), QString()},
    };
    // Follows the screen's order, newest first. A credit sale of 250 on 5 March 2024 gives
    // "5/3/2024  Took on credit" on the left and the formatted 250 with a minus on the right; a
    // payment gets "Paid" and a plus.
    for (const QVariantMap& entry : std::as_const(_history)) {
        const bool due = isDue(entry);
        rows.append({dayText(entry.value(QStringLiteral("date")).toString()) + QStringLiteral("  ") +
                         (due ? QStringLiteral("Took on credit") : QStringLiteral("Paid")),
                     (due ? QStringLiteral("-") : QStringLiteral("+")) + Money::format(amountOf(entry), 2)});
    }
    // Title, subtitle and rows are named locals, so they live in the coroutine's frame until the
    // awaited print is done; temporaries in the call would be gone before the await.
    const QString title = QStringLiteral("Customer Details");
    const QString subtitle = customer.value(QStringLiteral("name")).toString();
    auto printing = PrintService::printReceipt(rows, shopId, subtitle, title);
    co_await std::move(printing);
}
