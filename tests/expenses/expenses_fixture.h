#pragma once

#include "fake_printer.h"
#include "fixed_time.h"
#include "screen_fixture.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class ExpenseEditor;
class ExpenseScreen;
class RowTableModel;

// Reaches the expense screen's and the editor's internals.
class ExpenseScreenTestAccess
{
public:
    static int loads(const ExpenseScreen* screen);
    static RowTableModel* model(const ExpenseScreen* screen);
    static QString periodText(const ExpenseScreen* screen);
    static QDateTime from(const ExpenseScreen* screen);
    static QDateTime to(const ExpenseScreen* screen);
    // Taps the pencil ("edit") or the bin ("delete") of the shown row with that title.
    static void tapAction(const ExpenseScreen* screen, const QString& title, const QString& action);
    static bool editorOpen(const ExpenseScreen* screen);

    static void fill(ExpenseEditor* editor, const QString& title, const QString& amount);
    static QString amountText(const ExpenseEditor* editor);
    static QString dateLine(const ExpenseEditor* editor);
    static QString fieldError(const ExpenseEditor* editor, const char* field);
    static void pressSave(ExpenseEditor* editor);
    static void pressChangeDate(ExpenseEditor* editor);
};

// A registered shop and a fake printer; the screens' clock reads the time each test gives, in
// London's zone (a zone with daylight saving).
class ExpensesTest : public ScreenTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    struct Expense
    {
        QString title = QStringLiteral("Shop rent May");
        QString category = QStringLiteral("Shop Rent");
        double amount = 100;
        QString date = QStringLiteral("2025-05-10T09:15:00.000");
        QVariant note = QVariant();
        QString paymentMethod = QStringLiteral("cash");
        QString username = QStringLiteral("bob");
    };
    // Written straight into the table, as given.
    static qint64 givenExpense(const Expense& expense);
    static QVariantMap expenseRow(qint64 id);

    ExpenseScreen* openScreen(const QDateTime& now);
    static void waitForLoads(const ExpenseScreen* screen, int loads);
    ExpenseEditor* openEditor() const;

    FakePrinter printer;
    std::unique_ptr<FixedTime> time;
};
