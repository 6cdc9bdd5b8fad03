/*
 * Shows a shop's expenses for a period and category in a searchable table and lets the user add,
 * edit, delete, print or export them. A change of period or category, like a successful write,
 * ends in _startLoad, which queries the database again; the search only narrows rows already
 * loaded. The screen therefore has two sets of rows: the loaded ones, used for printing, and those
 * the list model currently shows, used for the total chip. Actions run as detached coroutines, and
 * those that use the screen after a wait first check that it still exists.
 */
#include "screens/expense_screen.h"

#include "screens/expense_screen_editor.h"
#include "services/app_translations.h"
#include "services/clock.h"
#include "services/database_helper.h"
#include "services/detached_task.h"
#include "services/money.h"
#include "services/print_service.h"
#include "services/report_period.h"
#include "services/sync_service.h"
#include "widgets/confirm_dialog.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/feedback.h"
#include "widgets/list_page.h"
#include "widgets/pos_icons.h"
#include "widgets/theme.h"
#include "widgets/tool_strip.h"
#include "widgets/ui_kit.h"

#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// The pencil and the bin of every row.
constexpr int editColumn = 6;
// Both numbers are positions in the list that rebuild passes to setColumns: counting from 0, the
// amount is 5, edit 6 and delete 7. A column inserted before them means changing both.
constexpr int deleteColumn = 7;

// A missing amount, or one that is no number, counts as 0, so the totals can add up rows without
// checking them.
double amountOf(const QVariantMap& row)
{
    return row.value(QStringLiteral("amount")).toDouble();
}

QFrame* verticalDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedWidth(1);
    return line;
}

} // namespace

// Builds the widgets once; translated button texts and the table columns are left to rebuild at
// the end. No rows are loaded here, since the period is not set until the first showEvent.
ExpenseScreen::ExpenseScreen(QString shopIdValue, QWidget* parent)
    : Page(parent), shopId(std::move(shopIdValue))
{
    setObjectName(QStringLiteral("expenseScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    _list = new ListPage(this);
    _list->setSearchPlaceholder(QStringLiteral("Search title, category, note or user..."));
    _list->setSearchKeys({QStringLiteral("title"), QStringLiteral("category"), QStringLiteral("note"),
                          QStringLiteral("username")});
    _list->setEmptyText(QStringLiteral("No expenses in this period"));
    _list->setCountText([](int shown, int) { return QString::number(shown) + QStringLiteral(" expenses"); });
    _refreshButton =
        _list->addToolButton(QStringLiteral("refreshButton"), PosIcons::icon(PosIcons::Glyph::Refresh),
                             QString(), [this] { _startLoad(); });
    _addButton = _list->addToolButton(
        QStringLiteral("addExpense"), PosIcons::icon(PosIcons::Glyph::Add), QString(),
        [this] { runDetached(_showAddOrEditDialog(std::nullopt), "EXPENSE EDIT ERROR:"); });
    _list->toolbar()->addStretch();

    // The total chip sits beside the count, right of the search field.
    _totalChip = dataLabel(QString(), _list);
    _totalChip->setObjectName(QStringLiteral("totalChip"));
    _totalChip->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 700; padding: 2px 10px;").arg(Theme::css(Theme::error)));
    // The chip goes into the row of the list page that holds the search field, found by looking
    // through the page's layout. Items that are plain widgets give a null layout and are passed
    // over; if no row matches, the chip stays outside the layout.
    if (QLayout* listColumn = _list->layout()) {
        for (int i = 0; i < listColumn->count(); ++i) {
            auto* row = qobject_cast<QHBoxLayout*>(listColumn->itemAt(i)->layout());
            if (row && row->indexOf(_list->searchField()) >= 0) {
                row->addWidget(_totalChip);
                break;
            }
        }
    }
    connect(_list, &ListPage::searchChanged, this, [this] { _refreshChips(); });

    // The filter bar scrolls sideways when the area is narrow.
    auto* filterScroll = new QScrollArea(_list);
    filterScroll->setObjectName(QStringLiteral("filterBar"));
    filterScroll->setFrameShape(QFrame::NoFrame);
    filterScroll->setWidgetResizable(true);
    filterScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    filterScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* filters = new QWidget(filterScroll);
    auto* filterRow = new QHBoxLayout(filters);
    filterRow->setContentsMargins(0, 0, 0, 0);
    _categoryBox = new QComboBox(filters);
    _categoryBox->setObjectName(QStringLiteral("categoryFilter"));
    _categoryBox->setAccessibleName(QStringLiteral("Category"));
    // The item data, not the visible text, is the filter: "all" is the value that _loadExpenses
    // turns into no category at all.
    _categoryBox->addItem(QStringLiteral("All categories"), QStringLiteral("all"));
    for (const QString& category : ExpenseEditor::categories())
        _categoryBox->addItem(category, category);
    // activated is sent for a choice by the user and not for changes made in code, so filling the
    // box starts no load.
    connect(_categoryBox, &QComboBox::activated, this, [this](int index) {
        _selectedCategory = _categoryBox->itemData(index).toString();
        _startLoad();
    });
    _periodButton = new QPushButton(filters);
    _periodButton->setObjectName(QStringLiteral("periodButton"));
    _periodButton->setIcon(PosIcons::icon(PosIcons::Glyph::Calendar));
    _periodButton->setAutoDefault(false);
    connect(_periodButton, &QPushButton::clicked, this,
            [this] { runDetached(_pickDateRange(), "EXPENSE PERIOD ERROR:"); });
    filterRow->addWidget(_categoryBox);
    filterRow->addWidget(_periodButton);
    const QList<QPair<QString, QString>> presets{{QStringLiteral("today"), QStringLiteral("Today")},
                                                 {QStringLiteral("yesterday"), QStringLiteral("Yesterday")},
                                                 {QStringLiteral("7days"), QStringLiteral("Last 7 days")},
                                                 {QStringLiteral("month"), QStringLiteral("This month")}};
    for (const auto& preset : presets) {
        // Each handler keeps its own copy of the key, because the list of presets is gone once the
        // constructor ends.
        const QString key = preset.first;
        auto* chip = new QPushButton(preset.second, filters);
        chip->setObjectName(QStringLiteral("preset_") + key);
        chip->setAutoDefault(false);
        chip->setStyleSheet(QStringLiteral("QPushButton { border-radius: 12px; padding: 3px 12px; }"));
        connect(chip, &QPushButton::clicked, this, [this, key] { _setDatePreset(key); });
        filterRow->addWidget(chip);
        _presetChips.append(chip);
    }
    filterRow->addWidget(verticalDivider(filters));
    _printButton = new QToolButton(filters);
    _printButton->setObjectName(QStringLiteral("printButton"));
    _printButton->setIcon(PosIcons::icon(PosIcons::Glyph::Print));
    _printButton->setAutoRaise(true);
    connect(_printButton, &QToolButton::clicked, this,
            [this] { runDetached(_printExpenses(false), "EXPENSE PRINT ERROR:"); });
    _pdfButton = new QToolButton(filters);
    _pdfButton->setObjectName(QStringLiteral("pdfButton"));
    _pdfButton->setIcon(PosIcons::icon(PosIcons::Glyph::Document));
    _pdfButton->setAutoRaise(true);
    connect(_pdfButton, &QToolButton::clicked, this,
            [this] { runDetached(_printExpenses(true), "EXPENSE PDF ERROR:"); });
    filterRow->addWidget(_printButton);
    filterRow->addWidget(_pdfButton);
    filterRow->addStretch(1);
    filterScroll->setWidget(filters);
    filterScroll->setFixedHeight(filters->sizeHint().height() + 14);
    // Position 2 makes the bar the third entry of the list page's column, so it depends on how
    // ListPage arranges its own parts. If that layout is no vertical box, the bar is not placed in
    // it.
    if (auto* listColumn = qobject_cast<QVBoxLayout*>(_list->layout()))
        listColumn->insertWidget(2, filterScroll);

    _list->setActionColumn(editColumn, PosIcons::Glyph::Edit, [this](const QVariantMap& row) {
        runDetached(_showAddOrEditDialog(row), "EXPENSE EDIT ERROR:");
    });
    _list->setActionColumn(deleteColumn, PosIcons::Glyph::Delete, [this](const QVariantMap& row) {
        runDetached(_deleteExpense(row), "EXPENSE DELETE ERROR:");
    });
    // A tap anywhere else on a row opens it in the editor too.
    connect(_list->view(), &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            runDetached(_showAddOrEditDialog(_list->model()->rowAt(index.row())), "EXPENSE EDIT ERROR:");
    });
    column->addWidget(_list);

    rebuild();
}

// Maps the stored method to its label. Anything but bank and mobile, including null and empty
// text, is shown as Cash.
QString ExpenseScreen::payLabel(const QVariant& method)
{
    const QString value = method.toString();
    if (value == QLatin1String("bank"))
        return QStringLiteral("Bank / Card");
    if (value == QLatin1String("mobile"))
        return QStringLiteral("Mobile");
    return QStringLiteral("Cash");
}

// Formats a stored date as day/month/year, so 2025-03-14 becomes 14/03/2025. A null date gives an
// empty cell, and text that cannot be read as a date is shown unchanged rather than hidden.
QString ExpenseScreen::dateText(const QVariant& date)
{
    if (date.isNull())
        return QString();
    const QString text = date.toString();
    const std::optional<ExpenseDate> read = ExpenseDate::read(text);
    return read ? read->time.date().toString(QStringLiteral("dd/MM/yyyy")) : text;
}

void ExpenseScreen::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    // A page can be shown again, for example after switching back to it. Just the first time sets
    // the period and loads, so a period chosen by the user survives.
    if (_started)
        return;
    // The period starts as this month up to today when the screen is first shown.
    _started = true;
    const ReportPeriod period = ReportPeriod::preset(QStringLiteral("month"), Clock::now());
    _fromDate = period.start;
    _toDate = period.end;
    _refreshChips();
    _startLoad();
}

// Sets the translated texts and the columns, and can be run again to replace them. The buttons and
// the list must exist already, and the order of the columns must agree with editColumn and
// deleteColumn.
void ExpenseScreen::rebuild()
{
    setIconButtonTip(_refreshButton, tr_(QStringLiteral("refresh")));
    setButtonText(_addButton, tr_(QStringLiteral("add_expense")));
    setIconButtonTip(_printButton, tr_(QStringLiteral("thermal_print")));
    setIconButtonTip(_pdfButton, tr_(QStringLiteral("save_pdf")));
    // The cell functions keep copies of these texts, because they are called after rebuild has
    // returned.
    const QString editText = tr_(QStringLiteral("edit_expense"));
    const QString deleteText = tr_(QStringLiteral("delete"));
    _list->setColumns({
        RowColumn{
            .key = QStringLiteral("expense_date"),
            .title = QStringLiteral("Date"),
            .text =
                [](const QVariantMap& row) { return dateText(row.value(QStringLiteral("expense_date"))); },
            .width = 90},
        RowColumn{.key = QStringLiteral("category"),
                  .title = QStringLiteral("Category"),
                  .text =
                      [](const QVariantMap& row) {
                          const QVariant category = row.value(QStringLiteral("category"));
                          return category.isNull() ? QStringLiteral("Other") : category.toString();
                      },
                  .share = 2},
        RowColumn{.key = QStringLiteral("title"),
                  .title = QStringLiteral("Description"),
                  .text =
                      [](const QVariantMap& row) {
                          QString text = row.value(QStringLiteral("title")).toString();
                          const QString note = row.value(QStringLiteral("note")).toString();
                          if (!note.isEmpty())
                              text += QLatin1Char('\n') + note;
                          return text;
                      },
                  .share = 3},
        RowColumn{
            .key = QStringLiteral("payment_method"),
            .title = QStringLiteral("Payment"),
            .text =
                [](const QVariantMap& row) { return payLabel(row.value(QStringLiteral("payment_method"))); },
            .width = 84},
        RowColumn{.key = QStringLiteral("username"), .title = QStringLiteral("User")},
        RowColumn{.key = QStringLiteral("amount"),
                  .title = QStringLiteral("Amount"),
                  .text = [](const QVariantMap& row) { return Money::format(amountOf(row), 2); },
                  .colour = [](const QVariantMap&) { return Theme::error; },
                  .alignment = Qt::AlignRight | Qt::AlignVCenter,
                  .width = 100},
        RowColumn{.key = QStringLiteral("edit"),
                  .title = QString(),
                  .text = [editText](const QVariantMap&) { return editText; },
                  .width = 32},
        RowColumn{.key = QStringLiteral("delete"),
                  .title = QString(),
                  .text = [deleteText](const QVariantMap&) { return deleteText; },
                  .colour = [](const QVariantMap&) { return Theme::danger; },
                  .width = 32},
    });
    _refreshChips();
}

QString ExpenseScreen::_periodText() const
{
    return ReportPeriod{_fromDate, _toDate}.label();
}

void ExpenseScreen::_refreshChips()
{
    // The sum covers the rows the search leaves visible: of 10, 20 and 5 with just the 20
    // matching, the chip shows 20. During a load it shows 0, so the total of the former period is
    // not taken for the new one.
    double shownTotal = 0;
    if (!_loading)
        for (const QVariantMap& row : _filteredExpenses())
            shownTotal += amountOf(row);
    _totalChip->setText(QStringLiteral("Total ") + Money::format(shownTotal, 2));
    _totalChip->setAccessibleName(_totalChip->text());
    // Before the first showEvent there is no period, yet rebuild already gets here from the
    // constructor, so the button text is left alone until the date is valid.
    if (_fromDate.isValid())
        _periodButton->setText(_periodText());
    _periodButton->setAccessibleName(_periodButton->text());
}

void ExpenseScreen::_startLoad()
{
    // A failed load is not reported: the spinner stays until a later load succeeds.
    runDetached(_loadExpenses(), "EXPENSE LOAD ERROR:");
}

// Replaces the rows with those of the current period and category. If the query throws, the lines
// after the wait do not run: _loading stays true and _expenses keeps the rows of the last load
// that succeeded.
QCoro::Task<> ExpenseScreen::_loadExpenses()
{
    QPointer self(this);
    // Numbers each load so that an outdated one can be recognised. If load 1 is still waiting when
    // load 2 starts, the result of 1 finds the counter at 2 and is dropped, whichever finishes
    // first.
    const int generation = ++_loadGeneration;
    _loading = true;
    _list->setLoading();
    _refreshChips();
    const QDateTime from = ReportPeriod::dayStart(_fromDate.date());
    const QDateTime to = ReportPeriod::dayEnd(_toDate.date());
    const std::optional<QString> category =
        _selectedCategory == QLatin1String("all") ? std::nullopt : std::optional<QString>(_selectedCategory);
    auto loading = DatabaseHelper::instance().getExpenses(shopId, category, from, to);
    QList<QVariantMap> rows = co_await std::move(loading);
    if (!self || generation != _loadGeneration)
        co_return;
    _expenses = std::move(rows);
    // Cleared before _refreshChips, which shows 0 while it is set. The list has to get its new
    // rows before that call too, because the sum is taken from its model.
    _loading = false;
    ++_loads;
    _list->setRows(_expenses);
    _refreshChips();
}

void ExpenseScreen::_setDatePreset(const QString& key)
{
    static const QStringList keys{QStringLiteral("today"), QStringLiteral("yesterday"),
                                  QStringLiteral("7days"), QStringLiteral("month")};
    if (!keys.contains(key))
        return;
    const ReportPeriod period = ReportPeriod::preset(key, Clock::now());
    _fromDate = period.start;
    _toDate = period.end;
    _refreshChips();
    _startLoad();
}

QCoro::Task<> ExpenseScreen::_pickDateRange()
{
    QPointer self(this);
    const DatePickerDialog::Range initial{_fromDate.date(), _toDate.date()};
    auto picker = DatePickerDialog::askRange(window(), initial);
    const std::optional<DatePickerDialog::Range> range = co_await std::move(picker);
    // An empty range means the picker closed without a choice; the period and the rows then stay
    // as they are.
    if (!self || !range)
        co_return;
    const ReportPeriod period = ReportPeriod::ofDays(range->first, range->second);
    _fromDate = period.start;
    _toDate = period.end;
    _refreshChips();
    _startLoad();
}

QList<QVariantMap> ExpenseScreen::_filteredExpenses() const
{
    QList<QVariantMap> shown;
    const RowTableModel* model = _list->model();
    for (int i = 0; i < model->rowCount(); ++i)
        shown.append(model->rowAt(i));
    return shown;
}

// Sums all loaded rows regardless of the search, so it can differ from the total chip. It matches
// the printed rows, which come from the same list.
double ExpenseScreen::_totalExpense() const
{
    double total = 0;
    for (const QVariantMap& row : _expenses)
        total += amountOf(row);
    return total;
}

// Rows, summary and subtitle are built before the wait and nothing of the screen is used after it,
// so no guard is needed and a reload in the meantime does not alter the report.
QCoro::Task<> ExpenseScreen::_printExpenses(bool pdf)
{
    // All rows of the last load, whatever the search shows.
    QList<PrintRow> rows{{QStringLiteral("--- EXPENSES ---"), QString()}};
    for (const QVariantMap& row : std::as_const(_expenses)) {
        const QVariant title = row.value(QStringLiteral("title"));
        rows.append({(title.isNull() ? QStringLiteral("Expense") : title.toString()) + QStringLiteral(" (") +
                         row.value(QStringLiteral("category")).toString() + QStringLiteral(")"),
                     Money::format(amountOf(row), 2)});
    }
    const QList<PrintRow> summary{{QStringLiteral("Total Vouchers"), QString::number(_expenses.size())},
                                  {QStringLiteral("Total Expenses"), Money::format(_totalExpense(), 2)}};
    const QString title = QStringLiteral("Expense Report");
    const QString subtitle = _periodText();
    // The two calls take their last arguments in opposite order: summary then title for the PDF,
    // title then summary for the receipt.
    if (pdf) {
        auto saving = PrintService::savePdf(rows, shopId, subtitle, summary, title);
        co_await std::move(saving);
    } else {
        auto printing = PrintService::printReceipt(rows, shopId, subtitle, title, summary);
        co_await std::move(printing);
    }
}

QCoro::Task<> ExpenseScreen::_showAddOrEditDialog(std::optional<QVariantMap> expense)
{
    // One editor at a time: a second tap while one is opening or open does nothing.
    if (_editorOpen)
        co_return;
    QPointer self(this);
    // Set before the first wait, so a tap that arrives during the day check is already turned
    // away. The returns below that still have a screen call done to release it.
    _editorOpen = true;
    const auto done = [&] {
        if (self)
            _editorOpen = false;
    };
    if (expense) {
        // The first 10 characters are the date without a time: 2025-03-14 10:20 gives 2025-03-14.
        // An expense of a closed day is not opened for editing.
        const QString day = expense->value(QStringLiteral("expense_date")).toString().left(10);
        bool closed = false;
        try {
            closed = co_await DatabaseHelper::instance().isDayClosed(shopId, day);
        } catch (const std::exception& e) {
            // The editor does not open.
            qDebug().noquote() << "EXPENSE EDIT ERROR:" << e.what();
            done();
            co_return;
        }
        if (!self)
            co_return;
        if (closed) {
            showSnackBar(this, tr_(QStringLiteral("day_is_closed_notice")), FeedbackKind::Error);
            done();
            co_return;
        }
    }
    // Read now, because expense is moved into the editor further down and could not be asked
    // afterwards.
    const bool editing = expense.has_value();
    // After the write, whether or not the editor is still open by then.
    auto written = [self, editing] {
        // The callback holds its guard and flag by value, so it does not depend on this coroutine
        // still running when the write finishes.
        if (!self)
            return;
        showSnackBar(self, tr_(editing ? QStringLiteral("expense_updated") : QStringLiteral("expense_saved")),
                     FeedbackKind::Success);
        self->_startLoad();
    };
    auto editor = ExpenseEditor::ask(window(), shopId, std::move(expense), Clock::now(), written);
    co_await std::move(editor);
    done();
}

QCoro::Task<> ExpenseScreen::_deleteExpense(QVariantMap expense)
{
    const qint64 id = expense.value(QStringLiteral("id")).toLongLong();
    // The set blocks a second delete of the same expense while the first is checking, asking or
    // writing; other expenses can still be deleted.
    if (_deleting.contains(id))
        co_return;
    QPointer self(this);
    _deleting.insert(id);
    const QString day = expense.value(QStringLiteral("expense_date")).toString().left(10);
    DatabaseHelper& store = DatabaseHelper::instance();
    bool deleted = false;
    try {
        const bool closed = co_await store.isDayClosed(shopId, day);
        if (!self)
            co_return;
        if (closed) {
            showSnackBar(this, tr_(QStringLiteral("day_is_closed_notice")), FeedbackKind::Error);
            _deleting.remove(id);
            co_return;
        }
        const QString text = QStringLiteral("Do you want to delete this expense?\n\n\"") +
                             expense.value(QStringLiteral("title")).toString() + QStringLiteral("\" - ") +
                             Money::format(amountOf(expense), 2);
        const QString deleteText = tr_(QStringLiteral("delete"));
        const QString cancelText = tr_(QStringLiteral("cancel"));
        auto question = ConfirmDialog::ask(window(), deleteText, text, deleteText, cancelText);
        const std::optional<bool> yes = co_await std::move(question);
        if (!self)
            co_return;
        if (yes.value_or(false)) {
            co_await store.deleteExpense(id);
            // Reached when the write has returned without throwing. A refusal or an error leaves
            // the flag false, so no sync, success message or reload follows, but the id is still
            // released for another try.
            deleted = true;
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << "EXPENSE DELETE ERROR:" << e.what();
    }
    // Comes before the check for the screen: once the row is deleted, the sync is requested even
    // if the screen has gone in the meantime.
    if (deleted)
        SyncService::instance().syncSoon();
    if (!self)
        co_return;
    _deleting.remove(id);
    if (!deleted)
        co_return;
    showSnackBar(this, tr_(QStringLiteral("expense_deleted")), FeedbackKind::Normal);
    _startLoad();
}
