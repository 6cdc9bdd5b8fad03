#include "fake_printer.h"
#include "messenger.h"
#include "reporting_support.h"
#include "services/print_service.h"
#include "services/report_period.h"
#include "services/settings_service.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace {

// Answers the print dialog and notes, at the moment of printing, whether the day was closed yet.
// What it notes is shared with the answers still running, so that one finishing after the test
// (its day check is still on the database worker) writes into live memory.
class OrderProbe
{
    struct Record
    {
        QString dialogAnswer = QStringLiteral("printed");
        QList<bool> closedWhenPrinted;
        QList<QByteArray> documents;
    };

public:
    explicit OrderProbe(QString shopId, QString day)
    {
        // The handler captures its own share of the record and not the probe itself, so an answer
        // still running doesn't depend on the probe's lifetime.
        tavlo::platform::Messenger::instance().setHandler(
            PrintService::channel, [record = _record, shopId, day](QString method, QVariantMap args) {
                return answer(record, shopId, day, method, args);
            });
    }
    ~OrderProbe() { tavlo::platform::Messenger::instance().removeHandler(PrintService::channel); }

private:
    // Must stay declared above the references below. Members are initialised in the order of
    // declaration, and the references are bound to the record's fields.
    std::shared_ptr<Record> _record = std::make_shared<Record>();

public:
    QString& dialogAnswer = _record->dialogAnswer;
    QList<bool>& closedWhenPrinted = _record->closedWhenPrinted;
    QList<QByteArray>& documents = _record->documents;

private:
    // Static, with its parameters taken by value: the coroutine keeps its own copies while it is
    // suspended and touches no member of the probe.
    static QCoro::Task<QVariant> answer(std::shared_ptr<Record> record, QString shop, QString day,
                                        QString method, QVariantMap args)
    {
        // No printers are offered. Any other method is taken for a print job.
        if (method == QLatin1String("listPrinters"))
            co_return QVariant(QStringList());
        // Noted before the wait on the database, so a test may see the document while the day
        // check is still running.
        record->documents.append(args.value(QStringLiteral("bytes")).toByteArray());
        const bool closed = co_await DatabaseHelper::instance().isDayClosed(shop, day);
        record->closedWhenPrinted.append(closed);
        // Read after the wait, and sent only once the day's state is noted. Whatever follows the
        // reply, such as the closing, therefore can't affect that note.
        const QString reply = record->dialogAnswer;
        co_return QVariant(reply);
    }
};

class DayCloseTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, as the shop, the product and the currency are set on top
        // of it. The fixed "$" lets tests compare whole amounts as text.
        ScreenTest::SetUp();
        givenShop();
        SettingsService::currencyNotifier().setValue(QStringLiteral("$"));
        tea = givenProduct({.name = QStringLiteral("Tea"), .price = 10});
        today = ReportPeriod::dayKey(QDate::currentDate());
    }

    ReportingScreen* openFinalTab()
    {
        auto* screen = new ReportingScreen(shop);
        show(screen, 1000, 900);
        ReportingScreenTestAccess access(screen);
        access.selectTab(ReportingScreen::FinalTab);
        // Waits for the tab's first load, so the figures and buttons a test looks for are there.
        EXPECT_TRUE(waitUntil([&] { return access.loadsFinished(ReportingScreen::FinalTab) >= 1; }));
        return screen;
    }

    DayCloseDialog* startClose(ReportingScreen* screen)
    {
        auto* button = child<QPushButton>(screen, "closeDayButton");
        // The function returns a pointer, so it can't use ASSERT. It reports the missing button
        // and returns null, and callers assert on the result.
        EXPECT_NE(button, nullptr);
        if (!button)
            return nullptr;
        button->click();
        return openDialog<DayCloseDialog>();
    }

    qint64 closures()
    {
        // Counts closures of the shop on any date, so one written under a wrong day would be
        // noticed too.
        return scalar("SELECT COUNT(*) FROM pos_day_closures WHERE shop_id = ?", {shop}).toLongLong();
    }

    qint64 tea = 0;
    QString today;
};

TEST_F(DayCloseTest, AnEmptyDayShowsZerosAndTheOpenNotice)
{
    ReportingScreen* screen = openFinalTab();
    QStringList values;
    for (auto* value : screen->findChildren<QLabel*>("finalValue"))
        values << value->text();
    // Comparing whole lists checks the number of figures as well: exactly eleven, each of them
    // zero.
    EXPECT_EQ(values, QStringList(11, QStringLiteral("$0.00")));
    EXPECT_NE(child<QWidget>(screen, "dayOpenNotice"), nullptr);
    EXPECT_EQ(child<QPushButton>(screen, "reprintButton"), nullptr);
}

TEST_F(DayCloseTest, AWrongPasswordWritesNothingAndARightOnePrintsThenCloses)
{
    givenSale({.lines = {{.product = tea, .quantity = 2}}});
    OrderProbe probe(shop, today);
    ReportingScreen* screen = openFinalTab();
    ReportingScreenTestAccess access(screen);
    DayCloseDialog* dialog = startClose(screen);
    ASSERT_NE(dialog, nullptr);

    // Blanks are part of the password: " secret-pass" is wrong.
    QLineEdit* password = ReportingScreenTestAccess::password(dialog);
    // The rejected text must still be in the field afterwards, and the dialog must stay open, so
    // the user can correct it.
    password->setText(QStringLiteral(" ") + ownerPassword);
    child<QPushButton>(dialog, "confirmButton")->click();
    ASSERT_TRUE(waitUntil([&] { return snackBarText(dialog) == "Wrong password"; }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(password->text(), QStringLiteral(" ") + ownerPassword);
    EXPECT_EQ(closures(), 0);
    EXPECT_TRUE(probe.documents.isEmpty());

    // A sale after the tab was loaded is in the printed figures: they are read again.
    givenSale({.lines = {{.product = tea, .quantity = 1}}});
    password->setText(ownerPassword);
    auto* confirm = child<QPushButton>(dialog, "confirmButton");
    // The second click stands for an impatient user. The checks below demand a single print and a
    // single closure all the same.
    confirm->click();
    confirm->click();
    ASSERT_TRUE(waitUntil([&] { return access.dayClosed(); }));
    // One entry, and it is false: there was one print, and the day was still open when it
    // happened.
    EXPECT_EQ(probe.closedWhenPrinted, QList<bool>{false});
    EXPECT_EQ(closures(), 1);
    EXPECT_EQ(scalar("SELECT closed_by FROM pos_day_closures WHERE closure_date = ?", {today}), owner);
    EXPECT_EQ(snackBarText(screen), "Final Report printed, sales closed for this day");
    const QStringList lines = pdfLines(probe.documents.value(0));
    // Two teas sold before the tab was opened and one after the wrong password: 3 x 10.00 = 30.00.
    // Figures kept from the first load would give $20.00.
    EXPECT_TRUE(lines.contains("Total Sales $30.00")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("FINAL STATUS DAY CLOSURE"));
    EXPECT_TRUE(lines.contains("Closed By alice"));

    // Closed: the notice, the reprint and no close button.
    ASSERT_TRUE(waitUntil([&] { return child<QWidget>(screen, "dayClosedNotice") != nullptr; }));
    EXPECT_EQ(child<QPushButton>(screen, "closeDayButton"), nullptr);
    QPushButton* reprint = nullptr;
    // The condition also stores the button, so the pointer that ended the wait is the one clicked
    // next.
    ASSERT_TRUE(
        waitUntil([&] { return (reprint = child<QPushButton>(screen, "reprintButton")) != nullptr; }));
    reprint->click();
    ASSERT_TRUE(waitUntil([&] { return probe.documents.size() == 2; }));
    // A reprint says CLOSED where the first print said CLOSURE.
    EXPECT_TRUE(pdfLines(probe.documents.value(1)).contains("FINAL STATUS DAY CLOSED"));
}

TEST_F(DayCloseTest, ACancelledPrintClosesNothing)
{
    OrderProbe probe(shop, today);
    // Set before the close is started, as the probe reads it when it answers the print job.
    probe.dialogAnswer = QStringLiteral("cancelled");
    ReportingScreen* screen = openFinalTab();
    DayCloseDialog* dialog = startClose(screen);
    ASSERT_NE(dialog, nullptr);
    ReportingScreenTestAccess::password(dialog)->setText(ownerPassword);
    child<QPushButton>(dialog, "confirmButton")->click();
    ASSERT_TRUE(waitUntil([&] { return probe.documents.size() == 1; }));
    // The enabled close button marks the end of the flow. Counting closures right after the print
    // would pass even if one were written a moment later.
    ASSERT_TRUE(waitUntil([&] {
        auto* button = child<QPushButton>(screen, "closeDayButton");
        return button && button->isEnabled();
    }));
    EXPECT_EQ(closures(), 0);
    EXPECT_NE(snackBarText(screen), "Final Report printed, sales closed for this day");
    EXPECT_NE(child<QWidget>(screen, "dayOpenNotice"), nullptr);
}

TEST_F(DayCloseTest, AFailedPrintLeavesTheDayOpen)
{
    // The shop's saved printer and the fake's list both name Counter, and the fake reports a
    // failure for it.
    await(store().updatePrinterName(shop, "Counter"));
    FakePrinter printer({"Counter"});
    printer.failure = QStringLiteral("Printer Counter is out of paper");
    ReportingScreen* screen = openFinalTab();
    DayCloseDialog* dialog = startClose(screen);
    ASSERT_NE(dialog, nullptr);
    ReportingScreenTestAccess::password(dialog)->setText(ownerPassword);
    child<QPushButton>(dialog, "confirmButton")->click();
    // The message is expected on the screen, not in the dialog as for a wrong password.
    ASSERT_TRUE(waitUntil([&] { return snackBarText(screen).contains("out of paper"); }));
    EXPECT_EQ(closures(), 0);
}

TEST_F(DayCloseTest, ACancelledDialogDoesNothing)
{
    FakePrinter printer;
    ReportingScreen* screen = openFinalTab();
    DayCloseDialog* dialog = startClose(screen);
    ASSERT_NE(dialog, nullptr);
    child<QPushButton>(dialog, "cancelButton")->click();
    // Waits until the day can be closed again, so that the checks for no print call and no closure
    // come after the cancel has been handled.
    ASSERT_TRUE(waitUntil([&] {
        auto* button = child<QPushButton>(screen, "closeDayButton");
        return button && button->isEnabled();
    }));
    EXPECT_TRUE(printer.calls.isEmpty());
    EXPECT_EQ(closures(), 0);
}

} // namespace
