/*
 * Checks which expenses the screen loads for a period, how search and category narrow them, and
 * what the printed report and the saved PDF contain. Presets, the period picker and the category
 * filter load again from the store, so those steps wait for a higher load count, while the search
 * only narrows the rows already loaded. The moment given to openScreen serves as the current time
 * from which the periods are worked out.
 */
#include "expenses_fixture.h"

#include "pdf_text.h"
#include "screens/expense_screen.h"
#include "services/money.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/row_table_model.h"
#include "widgets/state_stack.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using Access = ExpenseScreenTestAccess;

// The time is in the zone in force when it is called, so call it inside a test, once the fixture
// has set the zone.
QDateTime local(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// Keeps the order of the model, so comparing the result with a list also checks the sorting.
QStringList shownTitles(const ExpenseScreen* screen)
{
    QStringList titles;
    const RowTableModel* model = Access::model(screen);
    for (int i = 0; i < model->rowCount(); ++i)
        titles.append(model->rowAt(i).value("title").toString());
    return titles;
}

class ExpenseScreenTest : public ExpensesTest
{
protected:
    void choosePreset(ExpenseScreen* screen, const char* key)
    {
        // Read before the click, as a reload could otherwise be counted already. This lets a test
        // choose several presets one after another without keeping count.
        const int before = Access::loads(screen);
        child<QPushButton>(screen, (std::string("preset_") + key).c_str())->click();
        waitForLoads(screen, before + 1);
    }
};

TEST_F(ExpenseScreenTest, OpensOnThisMonthAndLoadsWholeDays)
{
    // The rows sit on both edges of 1 to 17 May. The last second of the 17th has .999500, which
    // lies past an end of 23:59:59.999 but still belongs to the day, so it must be loaded although
    // the time is only 14:30.
    givenExpense({.title = "April", .date = "2025-04-30T23:59:59.999"});
    givenExpense({.title = "First", .date = "2025-05-01T00:00:00.000"});
    givenExpense({.title = "Last second", .date = "2025-05-17T23:59:59.999500"});
    givenExpense({.title = "Tomorrow", .date = "2025-05-18T00:00:00.000"});
    ExpenseScreen* screen = openScreen(local(2025, 5, 17, 14, 30));
    EXPECT_EQ(Access::periodText(screen), "1/5/2025 - 17/5/2025");
    // Newest first, without the rows of 30 April and 18 May.
    EXPECT_EQ(shownTitles(screen), (QStringList{"Last second", "First"}));

    // Goes back seven calendar days and includes today: from the 10th to the 17th.
    choosePreset(screen, "7days");
    EXPECT_EQ(Access::periodText(screen), "10/5/2025 - 17/5/2025");
    // The start keeps the time of day; the load asks from its calendar day on.
    EXPECT_EQ(Access::from(screen), local(2025, 5, 10, 14, 30));
}

TEST_F(ExpenseScreenTest, PresetsOnTheFirstOfMarch)
{
    givenExpense({.title = "End of February", .date = "2025-02-28T23:00:00.000"});
    givenExpense({.title = "First of March", .date = "2025-03-01T08:00:00.000"});
    // Ten minutes into the month, this month and today are the same single day, and yesterday lies
    // in February, which has 28 days in 2025.
    ExpenseScreen* screen = openScreen(local(2025, 3, 1, 0, 10));
    EXPECT_EQ(shownTitles(screen), QStringList{"First of March"});
    choosePreset(screen, "yesterday");
    EXPECT_EQ(Access::periodText(screen), "28/2/2025 - 28/2/2025");
    EXPECT_EQ(shownTitles(screen), QStringList{"End of February"});
    choosePreset(screen, "today");
    EXPECT_EQ(Access::periodText(screen), "1/3/2025 - 1/3/2025");
    choosePreset(screen, "month");
    EXPECT_EQ(Access::periodText(screen), "1/3/2025 - 1/3/2025");
}

TEST_F(ExpenseScreenTest, PresetsCountCalendarDaysAcrossADaylightSavingChange)
{
    // 30 March 2025 had 23 hours in London, 26 October 2025 had 25.
    ASSERT_EQ(local(2025, 3, 31, 0, 30).toSecsSinceEpoch() - local(2025, 3, 30, 0, 30).toSecsSinceEpoch(),
              23 * 3600);
    // Subtracting 24 hours would give wrong days here. From 31 March 00:30 it leads to 29 March
    // 23:30 and not to the 30th. From 26 October 23:30 it leads to 00:30 on the same day, as that
    // day has 25 hours.
    const struct
    {
        QDateTime now;
        const char* key;
        const char* period;
    } cases[] = {
        {local(2025, 3, 31, 0, 30), "yesterday", "30/3/2025 - 30/3/2025"},
        {local(2025, 3, 31, 0, 30), "7days", "24/3/2025 - 31/3/2025"},
        {local(2025, 10, 26, 23, 30), "yesterday", "25/10/2025 - 25/10/2025"},
        {local(2025, 10, 27, 0, 30), "7days", "20/10/2025 - 27/10/2025"},
    };
    for (const auto& c : cases) {
        // A new screen for each case, as the current time is given when it opens.
        ExpenseScreen* screen = openScreen(c.now);
        choosePreset(screen, c.key);
        EXPECT_EQ(Access::periodText(screen), c.period)
            << c.now.toString(Qt::ISODate).toStdString() << " " << c.key;
    }
}

TEST_F(ExpenseScreenTest, CategorySearchAndChipsFollowTheList)
{
    // "rent" occurs in the title of the first row and only in the note of the second, so the
    // search below shows that notes are searched too.
    givenExpense({.title = "Shop rent May", .category = "Shop Rent", .amount = 100});
    givenExpense(
        {.title = "Tea", .category = "Refreshments & Snacks", .amount = 12.5, .note = "for the rent man"});
    givenExpense({.title = "Power", .category = "Electricity Bill", .amount = 30, .paymentMethod = "mobile"});
    givenExpense({.title = "Net", .category = "Internet Bill", .amount = 20, .paymentMethod = "card"});
    ExpenseScreen* screen = openScreen(local(2025, 5, 17, 12, 0));
    EXPECT_EQ(child<QLabel>(screen, "countLabel")->text(), "4 expenses");
    // 100 + 12.5 + 30 + 20 = 162.5.
    EXPECT_EQ(child<QLabel>(screen, "totalChip")->text(), "Total " + Money::format(162.5, 2));
    const RowTableModel* model = Access::model(screen);
    const int power = model->indexOf("title", "Power");
    const int net = model->indexOf("title", "Net");
    EXPECT_EQ(model->index(power, 3).data().toString(), "Mobile");
    // The column does not repeat the stored text: "card" is shown as Cash, while "mobile" has its
    // own label.
    EXPECT_EQ(model->index(net, 3).data().toString(), "Cash");
    EXPECT_EQ(model->index(net, 0).data().toString(), "10/05/2025");

    child<QLineEdit>(screen, "searchField")->setText(" RENT ");
    // Neither row was given a date of its own, and the one entered later comes first. The total
    // follows the search: 100 + 12.5 = 112.5.
    EXPECT_EQ(shownTitles(screen), (QStringList{"Tea", "Shop rent May"}));
    EXPECT_EQ(child<QLabel>(screen, "countLabel")->text(), "2 expenses");
    EXPECT_EQ(child<QLabel>(screen, "totalChip")->text(), "Total " + Money::format(112.5, 2));
    child<QLineEdit>(screen, "searchField")->setText("power");
    EXPECT_EQ(child<QLabel>(screen, "countLabel")->text(), "1 expenses");

    // The printed report lists every loaded row, whatever the search shows.
    child<QToolButton>(screen, "printButton")->click();
    ASSERT_TRUE(waitUntil([&] { return printer.methods().contains("printDialog"); }));
    // The search still says "power", which shows one row, yet the report must have 4 vouchers and
    // the full 162.5.
    const QStringList lines = pdfLines(printer.last("printDialog").args.value("bytes").toByteArray());
    const QString all = lines.join('\n');
    EXPECT_TRUE(lines.contains("Expense Report")) << all.toStdString();
    EXPECT_TRUE(lines.contains("1/5/2025 - 17/5/2025")) << all.toStdString();
    EXPECT_TRUE(lines.contains("--- EXPENSES ---")) << all.toStdString();
    EXPECT_TRUE(lines.contains("Shop rent May (Shop Rent) " + Money::format(100, 2))) << all.toStdString();
    EXPECT_TRUE(lines.contains("Net (Internet Bill) " + Money::format(20, 2))) << all.toStdString();
    EXPECT_TRUE(lines.contains("Total Vouchers 4")) << all.toStdString();
    EXPECT_TRUE(lines.contains("Total Expenses " + Money::format(162.5, 2))) << all.toStdString();

    // Cleared so that the category alone decides what is shown below.
    child<QLineEdit>(screen, "searchField")->clear();
    auto* category = child<QComboBox>(screen, "categoryFilter");
    category->setCurrentIndex(category->findData("Shop Rent"));
    // Setting the index from code does not send activated, which Qt keeps for a choice by the
    // user, so the test sends it itself. This is the first reload, as searching caused none.
    emit category->activated(category->currentIndex());
    waitForLoads(screen, 2);
    EXPECT_EQ(shownTitles(screen), QStringList{"Shop rent May"});
}

TEST_F(ExpenseScreenTest, EmptyPeriodPrintsTheHeadingAndSavesAPdf)
{
    ExpenseScreen* screen = openScreen(local(2025, 5, 17, 12, 0));
    EXPECT_EQ(screen->findChild<StateStack*>()->state(), StateStack::State::Empty);
    EXPECT_EQ(screen->findChild<StateStack*>()->emptyLabel()->text(), "No expenses in this period");
    child<QToolButton>(screen, "pdfButton")->click();
    ASSERT_TRUE(waitUntil([&] { return printer.methods().contains("savePdf"); }));
    const FakePrinter::Call saved = printer.last("savePdf");
    // Only the start of the name is compared, and the rest is left open.
    EXPECT_TRUE(saved.args.value("fileName").toString().startsWith("Expense_Report_"));
    const QStringList lines = pdfLines(saved.args.value("bytes").toByteArray());
    // An empty period is no error: the heading and both totals are still written, with zero
    // values.
    EXPECT_TRUE(lines.contains("--- EXPENSES ---")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Total Vouchers 0")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Total Expenses " + Money::format(0, 2))) << lines.join('\n').toStdString();
}

TEST_F(ExpenseScreenTest, PeriodPickerSetsWholeDaysAndCancelChangesNothing)
{
    givenExpense({.title = "March", .date = "2025-03-03T10:00:00.000"});
    ExpenseScreen* screen = openScreen(local(2025, 5, 17, 12, 0));
    child<QPushButton>(screen, "periodButton")->click();
    auto* picker = openDialog<DatePickerDialog>();
    ASSERT_NE(picker, nullptr);
    picker->findChild<QPushButton*>("cancelButton")->click();
    // The first picker must be gone before the button is pressed again, or openDialog could return
    // the old one.
    ASSERT_TRUE(waitUntil([&] { return !root()->findChild<DatePickerDialog*>(); }));
    EXPECT_EQ(Access::loads(screen), 1);
    EXPECT_EQ(Access::periodText(screen), "1/5/2025 - 17/5/2025");

    child<QPushButton>(screen, "periodButton")->click();
    picker = openDialog<DatePickerDialog>();
    ASSERT_NE(picker, nullptr);
    picker->startCalendar()->setSelectedDate({2025, 3, 1});
    picker->endCalendar()->setSelectedDate({2025, 3, 3});
    picker->findChild<QPushButton*>("okButton")->click();
    waitForLoads(screen, 2);
    EXPECT_EQ(Access::periodText(screen), "1/3/2025 - 3/3/2025");
    // The picked end day is extended to its last millisecond. With an end at midnight, the expense
    // of 3 March at 10:00 would be left out.
    EXPECT_EQ(Access::to(screen), QDateTime(QDate(2025, 3, 3), QTime(23, 59, 59, 999)));
    EXPECT_EQ(shownTitles(screen), QStringList{"March"});
}

} // namespace
