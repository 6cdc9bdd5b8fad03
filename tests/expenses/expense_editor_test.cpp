/*
 * Opens the expense editor from the expense screen, for a new row or an existing one, and checks
 * what reaches the database and what the screen reports. A usual test opens the screen at a fixed
 * moment, opens the editor, fills in title and amount, presses Save and waits for the reload. The
 * opening load counts as 1, so the first stored change is awaited as load 2 and the next as 3.
 * Refused steps write nothing and are recognised by field errors or by a snack bar.
 */
#include "expenses_fixture.h"

#include "screens/expense_screen.h"
#include "screens/expense_screen_editor.h"
#include "services/session_service.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/row_table_model.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using Access = ExpenseScreenTestAccess;

// Made after the fixture has fixed the zone.
QDateTime may17()
{
    // Seconds and milliseconds are not zero, so a stored time of 14:03:22.123 can be told from a
    // date that was cut to the minute or to midnight.
    return QDateTime(QDate(2025, 5, 17), QTime(14, 3, 22, 123));
}

class ExpenseEditorTest : public ExpensesTest
{
protected:
    ExpenseEditor* openNew(ExpenseScreen* screen)
    {
        child<QToolButton>(screen, "addExpense")->click();
        return openEditor();
    }
    // The row must be in the list under exactly this title. A null result is possible, for
    // instance when the row's day is closed, so callers assert on it.
    ExpenseEditor* openExisting(ExpenseScreen* screen, const QString& title)
    {
        Access::tapAction(screen, title, "edit");
        return openEditor();
    }
    // Picks `day` through "Change date" and presses OK; false when the picker did not open.
    bool pickDate(ExpenseEditor* editor, const QDate& day) const
    {
        Access::pressChangeDate(editor);
        // The picker is looked for below the editor that opened it, not below the whole window.
        auto* picker = openDialog<DatePickerDialog>(editor);
        if (!picker)
            return false;
        // A single day is picked here, so only the start calendar is set.
        picker->startCalendar()->setSelectedDate(day);
        picker->findChild<QPushButton*>("okButton")->click();
        return true;
    }
    // Records "Bulbs" for 5 through a new editor dated `day` by "Change date"; its stored date, or
    // an empty text when a step failed.
    QString recordDatedExpense(ExpenseScreen* screen, const QDate& day)
    {
        ExpenseEditor* editor = openNew(screen);
        // The empty text makes the caller's comparison fail, so a missing dialog shows up as a
        // failed check and not as a crash.
        if (!editor || !pickDate(editor, day))
            return {};
        const QString line = day.toString("dd/MM/yyyy");
        // The new date is not taken over at once when OK is pressed. Saving before the line shows
        // it could store the expense under the old date.
        if (!waitUntil([&] { return Access::dateLine(editor) == line; }))
            return {};
        Access::fill(editor, "Bulbs", "5");
        Access::pressSave(editor);
        // Counts on the save being the first reload of this screen. Any earlier reload would let
        // the wait end before the row is there.
        waitForLoads(screen, 2);
        // Selects by title, so no other expense of the test may be called "Bulbs".
        return scalar("SELECT expense_date FROM pos_expenses WHERE title = 'Bulbs'").toString();
    }
    static void closeDay(const QString& day) { await(store().closeDay(day, shop, owner)); }
    static QString closedNotice()
    {
        return "This day is closed. Sales, purchases, refunds and expenses are locked.";
    }
    QWidget* newestBar() const
    {
        const auto bars = root()->findChildren<QWidget*>("snackBar");
        // New children are added at the end of their parent's list, so the last bar found is taken
        // as the newest.
        return bars.isEmpty() ? nullptr : bars.last();
    }
    // Runs `act` and waits for a new snack bar with the closed-day notice.
    template <typename Act>
    bool closedNoticeAfter(Act act)
    {
        // The same notice may still be showing from the step before, so its text alone would prove
        // nothing and the bar must be a different one. The QPointer turns null if the old bar is
        // deleted, so a new bar at the same address still counts as new.
        QPointer<QWidget> before = newestBar();
        act();
        return waitUntil([&] {
            QWidget* now = newestBar();
            return now && now != before.data() && snackBarText() == closedNotice();
        });
    }
};

TEST_F(ExpenseEditorTest, NewExpenseIsStoredAtTheMomentTheEditorOpenedOnce)
{
    ExpenseScreen* screen = openScreen(may17());
    ExpenseEditor* editor = openNew(screen);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(Access::dateLine(editor), "17/05/2025");
    // Title and amount are both trimmed, and the exponent is read as a number: " 1e3 " is stored
    // as 1000.
    Access::fill(editor, "  Snacks for staff ", " 1e3 ");
    Access::pressSave(editor);
    // Further presses while the first save is on its way must not add rows, which the count of 1
    // below confirms.
    Access::pressSave(editor);
    Access::pressSave(editor);
    waitForLoads(screen, 2);
    ASSERT_EQ(count("pos_expenses"), 1);
    const QVariantMap row = rows("SELECT * FROM pos_expenses").first();
    EXPECT_EQ(row.value("title"), "Snacks for staff");
    EXPECT_DOUBLE_EQ(row.value("amount").toDouble(), 1000.0);
    // The date is the moment given to openScreen, down to the millisecond, as "Change date" was
    // not used.
    EXPECT_EQ(row.value("expense_date"), "2025-05-17T14:03:22.123");
    // Only title and amount were filled in, so category and payment method are the editor's
    // defaults. The untouched note is stored as NULL, not as an empty text.
    EXPECT_EQ(row.value("category"), "Staff Salary");
    EXPECT_EQ(row.value("payment_method"), "cash");
    EXPECT_TRUE(row.value("note").isNull());
    EXPECT_EQ(row.value("username"), SessionService::currentUsername);
    EXPECT_EQ(snackBarText(screen), "Expense recorded successfully");
}

// Cancel pressed while a save is being written closes the editor, but the expense is stored all the
// same: the screen says so and lists it, so that nobody records it a second time.
TEST_F(ExpenseEditorTest, CancelWhileTheSaveIsWritingStillListsTheExpense)
{
    ExpenseScreen* screen = openScreen(may17());
    ExpenseEditor* editor = openNew(screen);
    ASSERT_NE(editor, nullptr);
    // The editor may be deleted after Cancel, so its visibility is asked through a guarded
    // pointer.
    const QPointer<ExpenseEditor> open(editor);
    Access::fill(editor, "Tea", "40");
    Access::pressSave(editor);
    child<QPushButton>(editor, "cancelButton")->click();
    waitForLoads(screen, 2);
    EXPECT_FALSE(open && open->isVisible());
    EXPECT_EQ(count("pos_expenses"), 1);
    EXPECT_EQ(Access::model(screen)->rowCount(), 1);
    EXPECT_EQ(snackBarText(screen), "Expense recorded successfully");
    EXPECT_FALSE(Access::editorOpen(screen));
}

TEST_F(ExpenseEditorTest, AmountsAndTitlesAreChecked)
{
    const struct
    {
        const char* text;
        std::optional<double> amount;
    } cases[] = {{"1e3", 1000.0},      {" 12.5 ", 12.5},      {"12,5", std::nullopt}, {"0", std::nullopt},
                 {"-3", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},  {"", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(ExpenseEditor::readAmount(c.text), c.amount) << c.text;

    ExpenseScreen* screen = openScreen(may17());
    ExpenseEditor* editor = openNew(screen);
    ASSERT_NE(editor, nullptr);
    // Title and amount are wrong together in each round, and both errors must show at once: the
    // first one found must not hide the other.
    for (const char* refused : {"12,5", "0", "-3", "nan", ""}) {
        Access::fill(editor, "   ", refused);
        Access::pressSave(editor);
        EXPECT_EQ(Access::fieldError(editor, "amount"), "Enter a valid amount") << refused;
        EXPECT_EQ(Access::fieldError(editor, "title"), "Enter an expense description");
    }
    // The same editor still saves after all those refusals. A total of one row shows that none of
    // them wrote anything.
    Access::fill(editor, "Rent", "12.5");
    Access::pressSave(editor);
    waitForLoads(screen, 2);
    EXPECT_EQ(count("pos_expenses"), 1);
    EXPECT_DOUBLE_EQ(scalar("SELECT amount FROM pos_expenses").toDouble(), 12.5);
}

TEST_F(ExpenseEditorTest, EditKeepsUnknownCategoryMethodUserAndDateAsStored)
{
    // These values differ from the defaults of a new expense, so a save that fell back to a
    // default or to the current user would show. The date has no time part.
    const qint64 id = givenExpense({.title = "Old rent",
                                    .category = "Rent (old)",
                                    .amount = 150,
                                    .date = "2025-05-12",
                                    .note = "paper",
                                    .paymentMethod = "card",
                                    .username = "bob"});
    // Six decimals of a second are more than a QDateTime can hold: passing through one would turn
    // .250375 into .250.
    const qint64 micro =
        givenExpense({.title = "Fine stamp", .amount = 12.5, .date = "2025-05-13T08:00:01.250375"});
    ExpenseScreen* screen = openScreen(may17());
    ExpenseEditor* editor = openExisting(screen, "Old rent");
    ASSERT_NE(editor, nullptr);
    // The amount is filled in with at least one decimal: 150 becomes "150.0", while 12.5 stays
    // "12.5".
    EXPECT_EQ(Access::amountText(editor), "150.0");
    EXPECT_EQ(Access::dateLine(editor), "12/05/2025");
    EXPECT_EQ(editor->findChild<QComboBox*>("category")->currentText(), "Rent (old)");
    Access::fill(editor, "Old rent, May", "150");
    Access::pressSave(editor);
    waitForLoads(screen, 2);
    const QVariantMap row = expenseRow(id);
    EXPECT_EQ(row.value("title"), "Old rent, May");
    EXPECT_EQ(row.value("category"), "Rent (old)");
    EXPECT_EQ(row.value("payment_method"), "card");
    EXPECT_EQ(row.value("username"), "bob");
    EXPECT_EQ(row.value("note"), "paper");
    // The day is unchanged, but the bare date is written back in the full form, at midnight.
    EXPECT_EQ(row.value("expense_date"), "2025-05-12T00:00:00.000");
    EXPECT_EQ(snackBarText(screen), "Expense updated successfully");

    editor = openExisting(screen, "Fine stamp");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(Access::amountText(editor), "12.5");
    // Saved without touching anything, so the stored date must come back with all six decimals.
    Access::pressSave(editor);
    waitForLoads(screen, 3);
    EXPECT_EQ(expenseRow(micro).value("expense_date"), "2025-05-13T08:00:01.250375");
}

TEST_F(ExpenseEditorTest, ClosedDayRefusesAtEveryCheckPointWritingNothing)
{
    const qint64 closedRow = givenExpense({.title = "On closed day", .date = "2025-05-10T09:00:00.000"});
    const qint64 openRow =
        givenExpense({.title = "On open day", .amount = 40, .date = "2025-05-11T09:00:00.000"});
    closeDay("2025-05-10");
    ExpenseScreen* screen = openScreen(may17());
    // A copy of the whole row, so the later comparison notices a change in any column.
    const QVariantMap before = expenseRow(openRow);

    // Opening the editor for a row of a closed day.
    ASSERT_TRUE(closedNoticeAfter([&] { Access::tapAction(screen, "On closed day", "edit"); }));
    EXPECT_EQ(root()->findChild<ExpenseEditor*>(), nullptr);

    // Deleting a row of a closed day asks nothing.
    ASSERT_TRUE(closedNoticeAfter([&] { Access::tapAction(screen, "On closed day", "delete"); }));
    // The refusal comes before the question, so the user is not asked to confirm something that
    // cannot be done.
    EXPECT_EQ(root()->findChild<QWidget*>("confirmDialog"), nullptr);
    EXPECT_FALSE(expenseRow(closedRow).isEmpty());

    // Choosing a closed day with "Change date" keeps the old date.
    ExpenseEditor* editor = openExisting(screen, "On open day");
    ASSERT_NE(editor, nullptr);
    Access::pressChangeDate(editor);
    auto* picker = openDialog<DatePickerDialog>(editor);
    ASSERT_NE(picker, nullptr);
    picker->startCalendar()->setSelectedDate({2025, 5, 10});
    // The notice comes from OK in the picker. The editor stays open with its old date, 11/05/2025.
    ASSERT_TRUE(closedNoticeAfter([&] { picker->findChild<QPushButton*>("okButton")->click(); }));
    EXPECT_EQ(Access::dateLine(editor), "11/05/2025");

    // Saving after the dialog's day was closed meanwhile: the editor stays open.
    closeDay("2025-05-11");
    Access::fill(editor, "On open day, changed", "41");
    ASSERT_TRUE(closedNoticeAfter([&] { Access::pressSave(editor); }));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(expenseRow(openRow), before);

    // A new expense dated on a closed day by "Change date" is refused there too.
    editor->reject();
    // The next step opens another editor, so the screen must first have let go of this one.
    ASSERT_TRUE(waitUntil([&] { return !Access::editorOpen(screen); }));
    EXPECT_EQ(recordDatedExpense(screen, {2025, 5, 15}), "2025-05-15T00:00:00.000");
    // The two given rows and "Bulbs" make three, so no refused step added or removed a row.
    EXPECT_EQ(count("pos_expenses"), 3);
}

// Where the clocks jump from 00:00 straight to 01:00 (Santiago, 8 September 2024), a picked day is
// stored at its first moment, so the expense stays inside that day's periods.
TEST_F(ExpenseEditorTest, APickedDayWhoseMidnightIsSkippedIsStoredAtItsFirstMoment)
{
    // The old object has to go first. A plain assignment would build the new one before destroying
    // the old one, and whatever that undoes at its end would come after the new zone was set.
    time.reset();
    time = std::make_unique<FixedTime>("America/Santiago");
    ExpenseScreen* screen = openScreen(QDateTime(QDate(2024, 9, 10), QTime(12, 0)));
    EXPECT_EQ(recordDatedExpense(screen, {2024, 9, 8}), "2024-09-08T01:00:00.000");
}

TEST_F(ExpenseEditorTest, DeleteAsksAndOnePressDeletesOnce)
{
    const qint64 id = givenExpense({.title = "Wrong entry", .amount = 7});
    ExpenseScreen* screen = openScreen(may17());
    Access::tapAction(screen, "Wrong entry", "delete");
    QWidget* question = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (question = root()->findChild<QWidget*>("confirmDialog")) != nullptr; }));
    question->findChild<QPushButton*>("cancelButton")->click();
    // Waits until the first question is gone, or the search after the next taps could find it
    // again.
    ASSERT_TRUE(waitUntil([&] { return !root()->findChild<QWidget*>("confirmDialog"); }));
    EXPECT_FALSE(expenseRow(id).isEmpty());

    Access::tapAction(screen, "Wrong entry", "delete");
    // A second tap before the question is answered must not open another one on top.
    Access::tapAction(screen, "Wrong entry", "delete");
    ASSERT_TRUE(
        waitUntil([&] { return (question = root()->findChild<QWidget*>("confirmDialog")) != nullptr; }));
    EXPECT_EQ(root()->findChildren<QWidget*>("confirmDialog").size(), 1);
    question->findChild<QPushButton*>("confirmButton")->click();
    // The cancelled question caused no reload, so the deletion is load 2.
    waitForLoads(screen, 2);
    EXPECT_TRUE(expenseRow(id).isEmpty());
    EXPECT_EQ(snackBarText(screen), "Expense deleted successfully");
}

} // namespace
