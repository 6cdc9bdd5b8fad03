/*
 * Lets the expense tests work the real screen and editor: static helpers read private members,
 * click table cells and fill fields, and the fixture sets the clock, seeds rows and opens the
 * screen. Opening sets the time, then builds and shows the screen, then waits for its first load.
 * From there the load counter is the signal that new data has arrived.
 */
#include "expenses_fixture.h"

#include "screens/expense_screen.h"
#include "screens/expense_screen_editor.h"
#include "widgets/busy_button.h"
#include "widgets/list_page.h"
#include "widgets/row_table_model.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

int ExpenseScreenTestAccess::loads(const ExpenseScreen* screen)
{
    return screen->_loads;
}

RowTableModel* ExpenseScreenTestAccess::model(const ExpenseScreen* screen)
{
    return screen->_list->model();
}

QString ExpenseScreenTestAccess::periodText(const ExpenseScreen* screen)
{
    return screen->_periodButton->text();
}

QDateTime ExpenseScreenTestAccess::from(const ExpenseScreen* screen)
{
    return screen->_fromDate;
}

QDateTime ExpenseScreenTestAccess::to(const ExpenseScreen* screen)
{
    return screen->_toDate;
}

// Column 6 is edit; any other action text goes to column 7, delete. An unknown title fails inside
// this helper, yet the calling test still continues.
void ExpenseScreenTestAccess::tapAction(const ExpenseScreen* screen, const QString& title,
                                        const QString& action)
{
    const int at = model(screen)->indexOf(QStringLiteral("title"), title);
    ASSERT_GE(at, 0) << title.toStdString();
    QTableView* view = screen->_list->view();
    const QModelIndex index = model(screen)->index(at, action == QLatin1String("edit") ? 6 : 7);
    // Brings the cell into the viewport first, since the click uses viewport coordinates.
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

bool ExpenseScreenTestAccess::editorOpen(const ExpenseScreen* screen)
{
    return screen->_editorOpen;
}

void ExpenseScreenTestAccess::fill(ExpenseEditor* editor, const QString& title, const QString& amount)
{
    editor->_title->setText(title);
    editor->_amount->setText(amount);
}

QString ExpenseScreenTestAccess::amountText(const ExpenseEditor* editor)
{
    return editor->_amount->text();
}

QString ExpenseScreenTestAccess::dateLine(const ExpenseEditor* editor)
{
    return editor->_dateLine->text();
}

// The label is found by its object name, the field plus "Error", so "amount" looks for
// "amountError". A missing label and a hidden one both give an empty string.
QString ExpenseScreenTestAccess::fieldError(const ExpenseEditor* editor, const char* field)
{
    auto* error = editor->findChild<QLabel*>(QLatin1String(field) + QStringLiteral("Error"));
    // isHidden asks about the label itself, so the text is still read when a parent is not on
    // screen.
    return error && !error->isHidden() ? error->text() : QString();
}

void ExpenseScreenTestAccess::pressSave(ExpenseEditor* editor)
{
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
}

void ExpenseScreenTestAccess::pressChangeDate(ExpenseEditor* editor)
{
    editor->_changeDateButton->click();
}

void ExpensesTest::SetUp()
{
    // The zone must be set before the base set-up runs, so that everything created there already
    // sees London time.
    time = std::make_unique<FixedTime>("Europe/London");
    ScreenTest::SetUp();
    givenShop();
}

void ExpensesTest::TearDown()
{
    ScreenTest::TearDown();
    // Released last, in the reverse order of SetUp, so the base tear-down still runs under the
    // fixed time.
    time.reset();
}

// The values are bound by position and must stay in the order of the column list. The date is
// stored as given, which lets tests use texts without a time or with microseconds.
qint64 ExpensesTest::givenExpense(const Expense& expense)
{
    return insert(
        QStringLiteral("INSERT INTO pos_expenses (shop_id, title, category, amount, expense_date, note, "
                       "payment_method, username) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {shop, expense.title, expense.category, expense.amount, expense.date, expense.note,
         expense.paymentMethod, expense.username});
}

// An empty map stands for a missing row, which is how tests see that a delete took effect.
QVariantMap ExpensesTest::expenseRow(qint64 id)
{
    const QList<QVariantMap> found = rows(QStringLiteral("SELECT * FROM pos_expenses WHERE id = ?"), {id});
    return found.isEmpty() ? QVariantMap() : found.first();
}

ExpenseScreen* ExpensesTest::openScreen(const QDateTime& now)
{
    // Set before the screen is built, so a period worked out at construction already uses this
    // moment.
    FixedTime::setNow(now);
    auto* screen = new ExpenseScreen(shop);
    show(screen, 1100);
    waitForLoads(screen, 1);
    return screen;
}

void ExpensesTest::waitForLoads(const ExpenseScreen* screen, int loads)
{
    // A timeout ends just this helper and marks the test as failed; openScreen still returns its
    // screen.
    ASSERT_TRUE(waitUntil([&] { return ExpenseScreenTestAccess::loads(screen) >= loads; }));
}

ExpenseEditor* ExpensesTest::openEditor() const
{
    return openDialog<ExpenseEditor>();
}
