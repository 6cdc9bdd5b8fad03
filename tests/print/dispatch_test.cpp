// Where a document goes: the named printer when it exists exactly, else the dialog, else nowhere.
#include "await.h"
#include "messenger.h"
#include "print_test_support.h"
#include "services/errors.h"
#include "services/print_service.h"

#include <gtest/gtest.h>

using Outcome = PrintService::Outcome;

// A given name is first looked up with listPrinters, and an exact match goes to printPdf. Without
// a match, a silent call ends as NotPrinted and any other opens the dialog. An empty name skips
// the lookup.
TEST(PrintDispatch, NamedPrinterOnlyWhenTheNameMatchesExactly)
{
    struct Case
    {
        const char* printerName;
        bool silent;
        Outcome outcome;
        // The expected platform calls in their order, so an extra or missing call fails the case
        // too.
        QStringList methods;
    };
    const QStringList listAndPrint{"listPrinters", "printPdf"};
    const QStringList listAndDialog{"listPrinters", "printDialog"};
    // "Receipt " with a trailing space matches nothing, which shows that names are compared
    // untrimmed.
    const Case cases[] = {
        {"Receipt", false, Outcome::Printed, listAndPrint},
        {"Receipt", true, Outcome::Printed, listAndPrint},
        {"receipt", false, Outcome::Printed, listAndDialog}, // case differs: the dialog
        {"receipt", true, Outcome::NotPrinted, {"listPrinters"}},
        {"Receipt ", true, Outcome::NotPrinted, {"listPrinters"}},
        {"Kitchen", false, Outcome::Printed, listAndDialog},
        {"", false, Outcome::Printed, {"printDialog"}},
        {"", true, Outcome::NotPrinted, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printerName);
        SCOPED_TRACE(c.silent);
        // New for each case, so its recorded calls belong to this case alone.
        FakePrinter platform;
        platform.printers = {"Office", "Receipt"};
        EXPECT_EQ(await(PrintServiceTestAccess::dispatch(smallDoc(), c.printerName, "INV-1", c.silent)),
                  c.outcome);
        EXPECT_EQ(platform.methods(), c.methods);
        // The lookup carries no document. Both ways of printing must receive the PDF bytes and the
        // job name.
        for (const auto& call : platform.calls) {
            if (call.method == "listPrinters")
                continue;
            EXPECT_TRUE(call.args.value("bytes").toByteArray().startsWith("%PDF-"));
            EXPECT_EQ(call.args.value("name").toString(), "INV-1");
            if (call.method == "printPdf") {
                EXPECT_EQ(call.args.value("printer").toString(), "Receipt");
            }
        }
    }
}

// Cancelling is an ordinary outcome and does not throw, unlike the null dialog answer in the next
// test.
TEST(PrintDispatch, CancelledDialogIsToldApart)
{
    FakePrinter platform;
    platform.dialogAnswer = QStringLiteral("cancelled");
    EXPECT_EQ(await(PrintServiceTestAccess::dispatch(smallDoc(), {}, "Report", false)), Outcome::Cancelled);
}

// The inner blocks end the life of each fake, so the last call finds no handler and fails with
// ChannelError instead of AppError.
TEST(PrintDispatch, FailedPrintIsAnErrorNeverSuccess)
{
    {
        FakePrinter platform;
        platform.printers = {"Receipt"};
        // The platform answered, but with false: dispatch must turn that into an error.
        platform.printPdfAnswer = false;
        EXPECT_THROW(await(PrintServiceTestAccess::dispatch(smallDoc(), "Receipt", "INV-1", true)), AppError);
    }
    {
        FakePrinter platform;
        platform.dialogAnswer = QVariant();
        EXPECT_THROW(await(PrintServiceTestAccess::dispatch(smallDoc(), {}, "INV-1", false)), AppError);
    }
    // No plug-in answers at all.
    EXPECT_THROW(await(PrintServiceTestAccess::dispatch(smallDoc(), "Receipt", "INV-1", false)),
                 tavlo::platform::ChannelError);
}
