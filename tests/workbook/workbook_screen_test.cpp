/*
 * Clicks the import and export buttons of the real product screen and checks the message each
 * operation ends with, together with the products stored. The window and the store come from the
 * screen fixture; the workbook builders are borrowed as static functions, and the fixture has its
 * own fake dialog. A test opens the screen, sets the dialog's answer, presses a button and waits
 * for the busy flag to fall before it reads the message.
 */
#include "screen_fixture.h"
#include "screens/product_management_screen.h"
#include "widgets/progress_dialog.h"
#include "workbook_fixture.h"

#include <QPushButton>
#include <QTest>
#include <QToolButton>

// Gives the tests the screen's load counter and busy flag, which they poll instead of sleeping. It
// holds a bare pointer, so it is of use only while the screen lives.
class ProductManagementScreenTestAccess
{
public:
    explicit ProductManagementScreenTestAccess(ProductManagementScreen* screen) : s(screen) {}
    int loads() const { return s->_loads; }
    bool busy() const { return s->_workbookBusy; }
    ProductManagementScreen* s;
};

namespace {

// The workbook fixture's builders and fake dialogs over the screen fixture's window.
class WorkbookScreenTest : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        givenShop();
    }

    // Waits for the first load, so that a later rise of the counter can only mean a reload.
    ProductManagementScreenTestAccess open()
    {
        auto* screen = new ProductManagementScreen(shop);
        show(screen, 1000);
        ProductManagementScreenTestAccess access(screen);
        EXPECT_TRUE(waitUntil([&] { return access.loads() > 0; }));
        return access;
    }

    // The ASSERT leaves only this function; a missing button is recorded as a failure, but the
    // caller goes on.
    void press(const ProductManagementScreenTestAccess& screen, const char* button)
    {
        auto* tool = child<QToolButton>(screen.s, button);
        ASSERT_NE(tool, nullptr) << button;
        QTest::mouseClick(tool, Qt::LeftButton);
    }

    // Presses the button and waits for the message that ends the operation.
    QString outcome(const ProductManagementScreenTestAccess& screen, const char* button)
    {
        press(screen, button);
        EXPECT_TRUE(waitUntil([&] { return !screen.busy(); }, 20000));
        return snackBarText();
    }

    // Writes the header in row 1 and the products P0, P1 and so on from row 2. The extra rows
    // follow at count + 2, each given as cell texts parted by '|'.
    void writeRows(const QString& file, int count, const QStringList& extra = {})
    {
        WorkbookTest::Workbook book{.rows = {WorkbookTest::headerRow()}};
        for (int i = 0; i < count; ++i)
            book.rows << WorkbookTest::row(i + 2, {QString(), QStringLiteral("P%1").arg(i)});
        qint64 number = count + 2;
        for (const QString& texts : extra)
            book.rows << WorkbookTest::row(number++, texts.split(QLatin1Char('|')));
        WorkbookTest::writeWorkbook(file, book);
    }

    FakeFileSelector dialogs;
};

TEST_F(WorkbookScreenTest, ExportSaysWhereItWroteOrThatItWasCancelledOrFailed)
{
    givenProduct({.name = QStringLiteral("Tea")});
    auto screen = open();
    // The chosen name has no suffix, and the message must show the path with .xlsx added.
    dialogs.next = path(QStringLiteral("out"));
    EXPECT_EQ(outcome(screen, "exportButton"),
              QStringLiteral("Exported to: ") + path(QStringLiteral("out.xlsx")));
    dialogs.next.reset();
    EXPECT_EQ(outcome(screen, "exportButton"), QStringLiteral("Export cancelled"));
    // The folder does not exist, so writing fails. The message must name the file and must not
    // read like a cancelled export.
    dialogs.next = path(QStringLiteral("missing/out.xlsx"));
    const QString failure = outcome(screen, "exportButton");
    EXPECT_NE(failure, QStringLiteral("Export cancelled"));
    EXPECT_TRUE(failure.contains(QStringLiteral("missing/out.xlsx"))) << failure.toStdString();
}

TEST_F(WorkbookScreenTest, ImportShowsItsResultAndTheNewProducts)
{
    auto screen = open();
    writeRows(path(QStringLiteral("in.xlsx")), 2);
    dialogs.next = path(QStringLiteral("in.xlsx"));
    // Taken before the press, as the reload may come while the import is still ending or after it.
    const int loads = screen.loads();
    EXPECT_EQ(outcome(screen, "importButton"), QStringLiteral("2 products imported"));
    EXPECT_TRUE(waitUntil([&] { return screen.loads() > loads; }));
    EXPECT_EQ(count(QStringLiteral("pos_products")), 2);

    dialogs.next.reset();
    EXPECT_EQ(outcome(screen, "importButton"), QStringLiteral("Import cancelled"));
}

TEST_F(WorkbookScreenTest, ARefusedRowShowsWhereTheImportStopped)
{
    signInAs(QStringLiteral("manager"));
    auto screen = open();
    // The right goes after the screen loaded: the store refuses the row with stock.
    await(store().setRolePermission(shop, QStringLiteral("manager"), QStringLiteral("add_stock"), false));
    // The extra text splits into no barcode, "Stocked", the prices 1 and 2 and a stock of 5. P0
    // and P1 fill rows 2 and 3, so it lands in row 4, the row named in the message.
    writeRows(path(QStringLiteral("in.xlsx")), 2, {QStringLiteral("|Stocked|1|2|5")});
    dialogs.next = path(QStringLiteral("in.xlsx"));
    const QString message = outcome(screen, "importButton");
    EXPECT_TRUE(message.startsWith(QStringLiteral("Import stopped at row 4;"))) << message.toStdString();
    // Stopping does not undo the rows before it: P0 and P1 stay.
    EXPECT_EQ(count(QStringLiteral("pos_products")), 2);
}

TEST_F(WorkbookScreenTest, ALongImportShowsItsProgressAndCanBeCancelled)
{
    auto screen = open();
    // Enough rows for the import to be still running when the dialog appears and is cancelled.
    writeRows(path(QStringLiteral("many.xlsx")), 1000);
    dialogs.next = path(QStringLiteral("many.xlsx"));
    press(screen, "importButton");
    auto* dialog = openDialog<ProgressDialog>(nullptr, 20000);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(child<QPushButton>(dialog, "progressCancel"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen.busy(); }, 20000));
    // How many rows got in before the cancel depends on timing, so the count is read from the
    // table and the message has to agree with it.
    const qint64 imported = count(QStringLiteral("pos_products"));
    EXPECT_LT(imported, 1000);
    EXPECT_EQ(snackBarText(), QStringLiteral("Import cancelled: %1 products imported").arg(imported));
    // The dialog may go away a little after the busy flag falls, hence a wait instead of a direct
    // check.
    EXPECT_TRUE(waitUntil([&] { return root()->findChildren<ProgressDialog*>().isEmpty(); }));
}

} // namespace
