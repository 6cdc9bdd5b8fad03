/*
 * Shows the shop's customers in a searchable list and starts the actions on them. _load() fills
 * _customers, _refresh() passes the rows that match the chosen filter to the list page, and the
 * list page applies the search on top. The chip counts come from _customers, whereas printing
 * takes the rows the list shows. Payment, a new customer, a closed statement and a sync update all
 * lead back to _startLoad(), so the rows are replaced from the store and not edited in place.
 */
#include "screens/customer_screen.h"

#include "screens/add_customer_dialog.h"
#include "screens/customer_detail_screen.h"
#include "screens/customer_screen_settlement.h"
#include "services/app_translations.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "services/print_service.h"
#include "services/sync_service.h"
#include "widgets/list_page.h"
#include "widgets/pos_icons.h"
#include "widgets/row_actions.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Links the button set up in rebuild() with the handler in the constructor, which compares the
// triggered name with it.
const QString payAction = QStringLiteral("pay");

// Column of the pay button; a tap anywhere else on the row opens the statement.
constexpr int actionColumn = 4;

// Shared by the avatar and the balance column, so the two have the same colour within a row.
QColor stateColour(const QVariantMap& row)
{
    return CustomerScreen::hasDue(row) ? Theme::error : Theme::success;
}

// The first letter of the name as a capital, "rahim" giving "R", or a question mark for a customer
// without a name.
QString avatarText(const QVariantMap& row)
{
    const QString name = row.value(QStringLiteral("name")).toString();
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

// Joins number and address as "0123 · Main Road"; without an address the separator is left out
// too.
QString detailsText(const QVariantMap& row)
{
    QString text = row.value(QStringLiteral("mobile")).toString();
    const QString address = row.value(QStringLiteral("address")).toString();
    if (!address.isEmpty())
        text += QStringLiteral(" · ") + address;
    return text;
}

} // namespace

// Sets up widgets and connections first, then rebuild() for texts and columns, and _startLoad()
// last, because loading works on the list, the chips and the print button.
CustomerScreen::CustomerScreen(QString shopIdValue, QWidget* parent)
    : Page(parent), shopId(std::move(shopIdValue))
{
    setObjectName(QStringLiteral("customerScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    _list = new ListPage(this);
    _list->setSearchKeys({QStringLiteral("name"), QStringLiteral("mobile")});
    // Blanks the list page's own count; the chips carry the numbers instead.
    _list->setCountText([](int, int) { return QString(); });
    _addButton =
        _list->addToolButton(QStringLiteral("addCustomer"), PosIcons::icon(PosIcons::Glyph::People),
                             QString(), [this] { runDetached(_addCustomer(), "ADD CUSTOMER ERROR:"); });
    _printButton =
        _list->addToolButton(QStringLiteral("printDueList"), PosIcons::icon(PosIcons::Glyph::Print),
                             QString(), [this] { runDetached(_print(), "DUE LIST PRINT ERROR:"); });
    _list->toolbar()->addStretch();
    _list->stateStack()->setEmptyIcon(PosIcons::icon(PosIcons::Glyph::People, Theme::muted));

    // The two filter chips sit between the search and the list.
    auto* chips = new QWidget(_list);
    chips->setObjectName(QStringLiteral("filterChips"));
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    _allChip = new QPushButton(chips);
    _allChip->setObjectName(QStringLiteral("filterAll"));
    _allChip->setIcon(PosIcons::icon(PosIcons::Glyph::People));
    _dueChip = new QPushButton(chips);
    _dueChip->setObjectName(QStringLiteral("filterDue"));
    _dueChip->setIcon(PosIcons::icon(PosIcons::Glyph::Due));
    for (QPushButton* chip : {_allChip, _dueChip}) {
        chip->setCheckable(true);
        chip->setAutoDefault(false);
        chip->setMinimumHeight(32);
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    // The chips listen to clicked and not to toggled, because _refreshChips() calls setChecked(),
    // which emits toggled but not clicked. With toggled, updating the chips would set the filter
    // again.
    connect(_allChip, &QPushButton::clicked, this, [this] { _setFilter(Filter::All); });
    connect(_dueChip, &QPushButton::clicked, this, [this] { _setFilter(Filter::Due); });
    if (auto* listColumn = qobject_cast<QVBoxLayout*>(_list->layout()))
        listColumn->insertWidget(2, chips);

    _actions = new RowActionDelegate({}, this);
    _list->view()->setItemDelegateForColumn(actionColumn, _actions);
    _list->view()->horizontalHeader()->hide();
    _list->view()->verticalHeader()->setDefaultSectionSize(48);
    connect(_actions, &RowActionDelegate::triggered, this,
            [this](const QString& name, const QVariantMap& row) {
                if (name == payAction)
                    runDetached(_showPayDialog(row), "DUE PAYMENT ERROR:");
            });
    // The pay column is left out here, since the delegate handles it; otherwise a tap on the
    // button would open the statement as well as the payment dialog.
    connect(_list->view(), &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && index.column() != actionColumn)
            runDetached(_openDetail(_list->model()->rowAt(index.row())), "CUSTOMER DETAIL ERROR:");
    });
    column->addWidget(_list);

    // Registered before the first load is started, so a data change that arrives during that load
    // is not missed.
    SyncService::instance().dataVersionNotifier.listen(this, [this](int) { _onSyncUpdate(); });
    rebuild();
    _startLoad();
}

// An absent key yields an invalid QVariant, which also counts as null, so both cases give 0 and
// the customer is treated as settled.
double CustomerScreen::balanceOf(const QVariantMap& row)
{
    const QVariant balance = row.value(QStringLiteral("balance"));
    return balance.isNull() ? 0.0 : balance.toDouble();
}

bool CustomerScreen::isDue(double balance)
{
    return Money::round(balance, 2) > 0;
}

// Renews the translated texts, which are fixed at the time of the call, so it has to run again
// after a language change. The rows themselves stay as they are; the chips are redone because
// their labels are translated too.
void CustomerScreen::rebuild()
{
    _list->setSearchPlaceholder(tr_(QStringLiteral("search_customer_name_mobile")));
    _list->setEmptyText(tr_(QStringLiteral("no_customer_dues")));
    setIconButtonTip(_addButton, tr_(QStringLiteral("add_customer")));
    setIconButtonTip(_printButton, tr_(QStringLiteral("print")));
    const QString pay = tr_(QStringLiteral("pay"));
    // The button appears just on rows with a due, and the text of the actions column below follows
    // the same test. That column must stay fifth in the list, as actionColumn addresses it by its
    // position, 4.
    _actions->setActions({RowAction{.name = payAction,
                                    .icon = {},
                                    .label = pay,
                                    .tip = pay,
                                    .fill = Theme::danger,
                                    .shown = [](const QVariantMap& row) { return hasDue(row); }}});
    _list->setColumns({
        RowColumn{.key = QStringLiteral("avatar"),
                  .title = {},
                  .text = avatarText,
                  .colour = stateColour,
                  .alignment = Qt::AlignCenter,
                  .width = 44},
        RowColumn{.key = QStringLiteral("name"), .title = tr_(QStringLiteral("name"))},
        RowColumn{.key = QStringLiteral("mobile"),
                  .title = tr_(QStringLiteral("mobile_number")),
                  .text = detailsText},
        RowColumn{.key = QStringLiteral("balance"),
                  .title = tr_(QStringLiteral("total_due")),
                  .text = [](const QVariantMap& row) { return Money::format(balanceOf(row), 2); },
                  .colour = stateColour,
                  .alignment = Qt::AlignRight | Qt::AlignVCenter,
                  .width = 130},
        RowColumn{.key = QStringLiteral("actions"),
                  .title = {},
                  .text = [pay](const QVariantMap& row) { return hasDue(row) ? pay : QString(); },
                  .colour = {},
                  .alignment = Qt::AlignCenter,
                  .width = 96},
    });
    _refreshChips();
}

void CustomerScreen::_startLoad()
{
    // A failed load is not reported: the spinner stays until a later load succeeds.
    runDetached(_load(), "CUSTOMER LOAD ERROR:");
}

// Keeps the old rows in _customers until the new ones have arrived, so the chips still have counts
// to show during a reload.
QCoro::Task<> CustomerScreen::_load()
{
    QPointer self(this);
    _loading = true;
    _list->setLoading();
    auto rows = co_await DatabaseHelper::instance().getCustomersWithStatus(shopId);
    // The screen may have been deleted during the await, so no member may be used before this
    // check.
    if (!self)
        co_return;
    _customers = std::move(rows);
    // Must come before _refresh(), which passes no rows to the list while this flag is set.
    _loading = false;
    ++_loads;
    _refresh();
}

void CustomerScreen::_onSyncUpdate()
{
    _startLoad();
}

// Applies the chip filter alone and keeps the load order; the search is not considered here.
QList<QVariantMap> CustomerScreen::_byFilter() const
{
    if (_filter == Filter::All)
        return _customers;
    QList<QVariantMap> due;
    for (const QVariantMap& row : _customers)
        if (hasDue(row))
            due.append(row);
    return due;
}

// Reads the rows back from the list's model, so the search typed by the user is respected without
// being repeated here.
QList<QVariantMap> CustomerScreen::_filtered() const
{
    QList<QVariantMap> shown;
    const RowTableModel* model = _list->model();
    for (int i = 0; i < model->rowCount(); ++i)
        shown.append(model->rowAt(i));
    return shown;
}

// Also works during a load: the chips change at once, and the rows follow when _load() calls
// _refresh() with the new filter in place.
void CustomerScreen::_setFilter(Filter filter)
{
    _filter = filter;
    _refresh();
}

void CustomerScreen::_refresh()
{
    // During a load the list keeps its spinner; setting the old rows now would replace it too
    // early.
    if (!_loading)
        _list->setRows(_byFilter());
    // Depends on the loaded customers and not on the filter or search, so the button stays enabled
    // when these leave no row.
    _printButton->setEnabled(!_customers.isEmpty());
    _refreshChips();
}

// Counts over the loaded customers, whatever filter or search is active: with 12 customers of whom
// 3 owe, the chips read 12 and 3 under either filter.
void CustomerScreen::_refreshChips()
{
    qsizetype due = 0;
    for (const QVariantMap& row : _customers)
        if (hasDue(row))
            ++due;
    const auto style = [](QPushButton* chip, PosIcons::Glyph glyph, bool chosen, const QColor& fill,
                          const QColor& text) {
        // A checkable button flips itself when clicked, so a click on the chosen chip would
        // uncheck it. Setting the state from _filter puts it back and keeps exactly one chip
        // checked.
        chip->setChecked(chosen);
        chip->setIcon(PosIcons::icon(glyph, chosen ? text : QColor()));
        chip->setStyleSheet(chosen
                                ? QStringLiteral("QPushButton { background: %1; color: %2; font-weight: 700; "
                                                 "border-radius: 14px; padding: 4px 14px; }")
                                      .arg(Theme::css(fill), Theme::css(text))
                                : QStringLiteral("QPushButton { border-radius: 14px; padding: 4px 14px; }"));
    };
    _allChip->setText(tr_(QStringLiteral("filter_all")) + QStringLiteral("  ") +
                      QString::number(_customers.size()));
    _dueChip->setText(tr_(QStringLiteral("filter_due")) + QStringLiteral("  ") + QString::number(due));
    _allChip->setAccessibleName(_allChip->text());
    _dueChip->setAccessibleName(_dueChip->text());
    style(_allChip, PosIcons::Glyph::People, _filter == Filter::All, Theme::accent(), Theme::onAccentFill());
    style(_dueChip, PosIcons::Glyph::Due, _filter == Filter::Due, Theme::error, Theme::onAccent);
}

// Takes the row by value, so the coroutine holds its own copy while the dialog is open, even if a
// sync update replaces the list meanwhile.
QCoro::Task<> CustomerScreen::_showPayDialog(QVariantMap row)
{
    QPointer self(this);
    const QString title = row.value(QStringLiteral("name")).toString() + QStringLiteral(" — ") +
                          tr_(QStringLiteral("settlement"));
    const qint64 customerId = row.value(QStringLiteral("id")).toLongLong();
    auto dialog = SettlementDialog::ask(window(), title, shopId, customerId, balanceOf(row));
    const std::optional<bool> paid = co_await std::move(dialog);
    // A dismissed dialog without an answer is treated like false: no payment, no reload.
    if (!self || !paid.value_or(false))
        co_return;
    _startLoad();
}

// Opens the statement and waits until it is closed. Without a navigator it ends at once, with no
// page and no reload.
QCoro::Task<> CustomerScreen::_openDetail(QVariantMap row)
{
    Navigator* nav = navigatorKey();
    if (!nav)
        co_return;
    QPointer self(this);
    // Whatever happened there, the list reloads once the page is closed.
    auto page = nav->push(new CustomerDetailScreen(shopId, std::move(row)));
    co_await std::move(page);
    if (!self)
        co_return;
    _startLoad();
}

// Builds one line for each row shown, then a blank line and the total. It uses no member after the
// await, so the screen may close while the print is running.
QCoro::Task<> CustomerScreen::_print()
{
    const QList<QVariantMap> rows = _filtered();
    double totalDue = 0;
    QList<PrintRow> lines;
    for (const QVariantMap& row : rows) {
        const double balance = balanceOf(row);
        // Adds up dues alone, so credit of one customer does not reduce what the others owe:
        // balances of 100, -20 and 0.50 give 100.50, not 80.50. The line for -20 is still printed.
        if (isDue(balance))
            totalDue += balance;
        lines.append({row.value(QStringLiteral("name")).toString() + QStringLiteral(" (") +
                          row.value(QStringLiteral("mobile")).toString() + QStringLiteral(")"),
                      Money::format(balance, 2)});
    }
    lines.append({QString(), QString()});
    lines.append({tr_(QStringLiteral("total_due")), Money::format(totalDue, 2)});
    // Names the filter and the number of printed rows. A search lowers that number, but the search
    // text itself is not mentioned.
    const QString subtitle =
        tr_(_filter == Filter::Due ? QStringLiteral("filter_due") : QStringLiteral("filter_all")) +
        QStringLiteral(" · ") + tr_(QStringLiteral("total_customers")) + QStringLiteral(": ") +
        QString::number(rows.size());
    // The screen shows nothing when the print ends or fails.
    const QString title = tr_(QStringLiteral("due_list_title"));
    // The arguments are named locals that last as long as the coroutine, so they are still there
    // while the print is awaited.
    auto printing = PrintService::printReceipt(lines, shopId, subtitle, title);
    co_await std::move(printing);
}

// Uses the dialog's answer merely as a sign that a customer was added; the new row reaches the
// list through the reload, with its balance read from the store.
QCoro::Task<> CustomerScreen::_addCustomer()
{
    QPointer self(this);
    auto dialog = AddCustomerDialog::ask(window(), shopId);
    const std::optional<QVariantMap> added = co_await std::move(dialog);
    if (!self || !added)
        co_return;
    SyncService::instance().syncSoon();
    _startLoad();
}
