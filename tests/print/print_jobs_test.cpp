// Printing, saving and the sale receipt with the shop's stored profile and settings; the platform
// is a fake here.
#include "await.h"
#include "print_test_support.h"
#include "services/database_helper.h"
#include "services/errors.h"
#include "services/print_service.h"
#include "services/session_service.h"
#include "temp_env.h"

#include <QDateTime>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QString shop = QStringLiteral("TL-1001");

DatabaseHelper& store()
{
    return DatabaseHelper::instance();
}

} // namespace

// Every test starts signed in as anna, an admin of the shop. Tests that expect "Printed by: anna"
// rely on this, while stored sales name bilal, which shows whose name a receipt took.
class PrintJobs : public TempEnvTest
{
protected:
    void SetUp() override
    {
        TempEnvTest::SetUp();
        useBuiltAssets();
        SessionService::currentShopId = shop;
        SessionService::currentUsername = QStringLiteral("anna");
        SessionService::currentRole = QStringLiteral("admin");
    }
    void TearDown() override
    {
        // The store closes before the base class tears down, the reverse of SetUp, where the base
        // class goes first.
        await(store().close());
        TempEnvTest::TearDown();
    }

    // The arguments are positional, so a shifted blank would put a value in another field. The
    // receipt joins address and city to "12 Lake Road, Dhaka", shows the phone as "Tel: 0171" and
    // ends with "Come again".
    static void givenProfile()
    {
        await(store().saveShopInfo(shop, QStringLiteral("Corner Shop"), {}, QStringLiteral("12 Lake Road"),
                                   {}, {}, {}, {}, {}, QStringLiteral("Dhaka"), {}, {},
                                   QStringLiteral("0171"), {}, {}, {}, QStringLiteral("Come again")));
    }
    // Writes a settings row, then the printer name and paper into it. With `autoPrint` empty, no
    // call is made for that switch.
    static void givenPrinting(const QString& printer, const QString& paper,
                              std::optional<bool> autoPrint = {})
    {
        await(store().saveAppSettings(shop, "BDT", "en", 0));
        await(store().updatePrinterName(shop, printer));
        await(store().updatePrintSettings(shop, paper));
        if (autoPrint)
            await(store().updatePrintSettings(shop, std::nullopt, *autoPrint));
    }
    // Returns the new sale's id. The amounts agree with each other: 2 x 25.0 = 50.0 for tea plus
    // 12.5 for the biscuit gives a subtotal of 62.5, and the discount of 2.5 leaves 60.0, paid in
    // full. The lines carry no product id, so no product has to exist first.
    static qint64 givenSale()
    {
        const QList<QVariantMap> lines{{{"product_id", QVariant()},
                                        {"product_name", "Tea"},
                                        {"price", 25.0},
                                        {"quantity", 2},
                                        {"line_total", 50.0}},
                                       {{"product_id", QVariant()},
                                        {"product_name", "Biscuit"},
                                        {"price", 12.5},
                                        {"quantity", 1},
                                        {"line_total", 12.5}}};
        return await(store().saveSale(shop, QStringLiteral("bilal"), std::nullopt, QStringLiteral("Rahim"),
                                      lines, 62.5, 0, 2.5, 60.0, 60.0, 0, 0));
    }
};

TEST_F(PrintJobs, PrintReceiptUsesTheShopsPaperPrinterAndProfile)
{
    givenProfile();
    givenPrinting("Receipt", "57mm");
    FakePrinter platform;
    platform.printers = {"Office", "Receipt"};
    EXPECT_TRUE(await(PrintService::printReceipt({{"Sales", "120.00"}}, shop, "01/03/2025", "Sales Report",
                                                 {{"Net", "100.00"}})));
    // The stored name is looked up in the printer list first. As "Receipt" is in it, the job goes
    // straight to that printer and no dialog opens.
    ASSERT_EQ(platform.methods(), (QStringList{"listPrinters", "printPdf"}));
    const auto job = platform.last("printPdf");
    EXPECT_EQ(job.args.value("printer").toString(), "Receipt");
    EXPECT_EQ(job.args.value("name").toString(), "Sales Report");
    const QByteArray bytes = job.args.value("bytes").toByteArray();
    // The PDF is measured in points, 72 to the inch: 57 mm is 57 * 72 / 25.4 = 161.6 points. 80 mm
    // paper would give 226.8, far outside the tolerance of half a point.
    EXPECT_NEAR(pdf::pageSize(bytes).width(), 57 * 72 / 25.4, 0.5);
    const QStringList lines = pdf::lines(bytes);
    // Each text must equal a whole line, not part of one. A label and its amount stand in separate
    // columns and come back as one line with a single blank between them.
    for (const char* line :
         {"Corner Shop", "12 Lake Road, Dhaka", "Tel: 0171", "Sales Report", "01/03/2025", "Printed by: anna",
          "Sales 120.00", "--- SUMMARY ---", "Net 100.00", "Come again"})
        EXPECT_TRUE(lines.contains(line)) << line << " not in " << lines.join(" | ").toStdString();
}

TEST_F(PrintJobs, PrintReceiptFallsBackToTheDialogAndTellsACancel)
{
    struct Case
    {
        const char* what;
        bool settings;
        QString printer;
        // What the fake answers when the dialog is opened. "cancelled" has to come back as false,
        // not as an exception.
        QVariant dialog;
        bool printed;
    };
    // The cases share one store, so the one without a settings row must come first: givenPrinting
    // writes a row that stays. Printer names are compared with regard to case, so "receipt" does
    // not find "Receipt", and "Kitchen" is not in the list at all.
    const Case cases[] = {
        {"no settings row", false, {}, "printed", true},
        {"printer name in another case", true, "receipt", "printed", true},
        {"dialog cancelled", true, "Kitchen", "cancelled", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.settings)
            givenPrinting(c.printer, "80mm");
        FakePrinter platform;
        platform.printers = {"Receipt"};
        platform.dialogAnswer = c.dialog;
        EXPECT_EQ(await(PrintService::printReceipt({{"A", "1"}}, shop, {}, "Report")), c.printed);
        EXPECT_EQ(platform.methods().last(), "printDialog");
        // 80 mm is 226.8 points. The first case has no stored paper, so it also shows that 80 mm
        // is the default.
        EXPECT_NEAR(pdf::pageSize(platform.last("printDialog").args.value("bytes").toByteArray()).width(),
                    80 * 72 / 25.4, 0.5);
    }
}

TEST_F(PrintJobs, SavedFileIsNamedAfterTheTitle)
{
    FakePrinter platform;
    // The file name carries the time in milliseconds since the epoch. Reading the clock before and
    // after the call gives the bounds that number must lie between.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    await(PrintService::savePdf({{"Rent", "500.00"}}, shop, "March", {}, "Expense Report"));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // Saving needs no printer, so the printer list is not asked for.
    ASSERT_EQ(platform.methods(), QStringList{"savePdf"});
    const auto call = platform.last("savePdf");
    // The blank in the title becomes an underscore: "Expense Report" gives Expense_Report_, then
    // the digits, then .pdf.
    const auto match =
        QRegularExpression("^Expense_Report_(\\d+)\\.pdf$").match(call.args.value("fileName").toString());
    ASSERT_TRUE(match.hasMatch()) << call.args.value("fileName").toString().toStdString();
    EXPECT_GE(match.captured(1).toLongLong(), before);
    EXPECT_LE(match.captured(1).toLongLong(), after);
    EXPECT_TRUE(pdf::lines(call.args.value("bytes").toByteArray()).contains("Rent 500.00"));
}

TEST_F(PrintJobs, SaleReceiptLoadsItsLinesAndPrintsOnTheNamedPrinter)
{
    givenProfile();
    givenPrinting("Receipt", "80mm");
    // The sale is read back from the store and passed on without a list of items, so
    // printSaleReceipt has to fetch the lines itself. "Tea 2 50.00" below can only appear if it
    // did.
    const auto sale = await(store().getSaleById(givenSale()));
    ASSERT_TRUE(sale);
    FakePrinter platform;
    platform.printers = {"Receipt"};
    EXPECT_TRUE(await(PrintService::printSaleReceipt(*sale, shop)));
    const auto job = platform.last("printPdf");
    EXPECT_EQ(job.args.value("name").toString(), sale->value("invoice_number").toString());
    const QStringList lines = pdf::lines(job.args.value("bytes").toByteArray());
    // An item line reads name, quantity, line total. The seller is bilal from the sale, although
    // anna is signed in.
    for (const QString& line :
         {QStringLiteral("RECEIPT"), QStringLiteral("Printed by: bilal"),
          QStringLiteral("Invoice ") + sale->value("invoice_number").toString(),
          QStringLiteral("Customer Rahim"), QStringLiteral("Tea 2 50.00"), QStringLiteral("Biscuit 1 12.50"),
          QStringLiteral("Subtotal 62.50"), QStringLiteral("Discount 2.50"), QStringLiteral("TOTAL 60.00"),
          QStringLiteral("Cash 60.00")})
        EXPECT_TRUE(lines.contains(line))
            << line.toStdString() << " not in " << lines.join(" | ").toStdString();
}

TEST_F(PrintJobs, SaleReceiptWithoutPrinter)
{
    // This sale is not in the store. It has no invoice number, so its id makes the name SALE-42,
    // and its empty username lets the signed-in anna take its place.
    const QVariantMap sale{{"id", 42}, {"total", 5.0}, {"username", ""}};
    const QList<QVariantMap> items{{{"product_name", "Tea"}, {"quantity", 1}, {"line_total", 5.0}}};
    FakePrinter platform;
    // Silent: nothing to print on, nothing happens.
    EXPECT_FALSE(await(PrintService::printSaleReceipt(sale, shop, items, true)));
    // Not even the printer list was asked for.
    EXPECT_TRUE(platform.calls.isEmpty());
    // A reprint opens the dialog under the invoice text, printed by whoever is signed in.
    EXPECT_TRUE(await(PrintService::printSaleReceipt(sale, shop, items)));
    const auto dialog = platform.last("printDialog");
    EXPECT_EQ(dialog.args.value("name").toString(), "SALE-42");
    EXPECT_TRUE(pdf::lines(dialog.args.value("bytes").toByteArray()).contains("Printed by: anna"));
}

TEST_F(PrintJobs, AutomaticReceiptOnlyOnANamedPrinterThatExists)
{
    struct Case
    {
        const char* what;
        bool settings;
        QString printer;
        std::optional<bool> autoPrint;
        // The exact calls the platform must see, in order. An empty list means the printing
        // stopped before it reached the platform.
        QStringList methods;
    };
    // The case without a settings row must again come first, as later ones leave their row in the
    // store. The printer list is read only once a name is stored and automatic printing is on, and
    // printPdf follows only if the name matches to the letter.
    const Case cases[] = {
        {"no settings row", false, {}, {}, {}},
        {"automatic printing off", true, "Receipt", false, {}},
        {"no printer named", true, "", true, {}},
        {"printer named in another case", true, "receipt", {}, {"listPrinters"}},
        {"printer exists", true, "Receipt", {}, {"listPrinters", "printPdf"}},
    };
    const qint64 saleId = givenSale();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.settings)
            givenPrinting(c.printer, "80mm", c.autoPrint);
        FakePrinter platform;
        platform.printers = {"Receipt"};
        await(PrintService::autoPrintSale(saleId, shop));
        EXPECT_EQ(platform.methods(), c.methods);
    }
}

TEST_F(PrintJobs, AutomaticReceiptDropsEveryFailure)
{
    givenPrinting("Receipt", "80mm");
    const qint64 saleId = givenSale();
    {
        // The inner block limits the life of this fake: after its closing brace nothing answers
        // the platform calls, which the next check needs.
        FakePrinter platform;
        platform.printers = {"Receipt"};
        platform.printPdfAnswer = false;
        EXPECT_NO_THROW(await(PrintService::autoPrintSale(saleId, shop)));
        EXPECT_NO_THROW(await(PrintService::autoPrintSale(saleId + 100, shop))); // no such sale
    }
    // No plug-in answers.
    EXPECT_NO_THROW(await(PrintService::autoPrintSale(saleId, shop)));
    // A reprint reports the same failure.
    FakePrinter platform;
    platform.printers = {"Receipt"};
    platform.printPdfAnswer = false;
    // The sale is loaded first and handed over by value of the optional. The same refusal that
    // autoPrintSale swallowed now arrives as an AppError, so a user who asked for the print learns
    // of it.
    EXPECT_THROW(await(PrintService::printSaleReceipt(*await(store().getSaleById(saleId)), shop)), AppError);
}
