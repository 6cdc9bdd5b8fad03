/*
 * Checks exporting products from the fixture's shop to a workbook file. A test sets up products
 * and categories, exports to a chosen path, and then parses the written file with XlsxReader so
 * that cells are compared as text. The recorded dialog calls show what the user would have been
 * asked, and the dialog's next answer supplies the path. A cancelled dialog gives an empty
 * optional, while a failed write is thrown as AppError.
 */
#include "services/excel_service.h"
#include "services/xlsx_reader.h"
#include "workbook_fixture.h"

#include <QFile>
#include <QFileInfo>

namespace {

// A sheet that cannot be read comes back as an empty list, so callers check the row count before
// indexing. The 8 matches the eight columns the tests expect in each row.
QList<XlsxReader::Row> readBack(const QString& file)
{
    QFile in(file);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    return XlsxReader::readSheet(in.readAll(), QStringLiteral("Products"), 8)
        .value_or(QList<XlsxReader::Row>());
}

using ExportTest = WorkbookTest;

TEST_F(ExportTest, WritesTheHeaderAndOneRowPerProductInNameOrder)
{
    const qint64 drinks = givenCategory({.name = QStringLiteral("Drinks"), .taxPercent = 5});
    givenProduct({.name = QStringLiteral("Tea"),
                  .price = 10.5,
                  .stock = 100,
                  .barcode = QStringLiteral("TEA-1"),
                  .buyingPrice = 6.25,
                  .category = drinks,
                  .image = QStringLiteral("/pictures/tea.png")});
    // Added after Tea but expected before it, so insertion order cannot pass for name order. With
    // no barcode, category or image, it also shows that those cells are blank and the tax is 0.
    givenProduct({.name = QStringLiteral("Bread"), .price = 2, .stock = 0, .buyingPrice = 1});

    const QString written = exportTo(path(QStringLiteral("products.xlsx")));
    EXPECT_EQ(written, path(QStringLiteral("products.xlsx")));
    ASSERT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(dialogs.calls[0].method, QStringLiteral("saveFile"));
    EXPECT_EQ(dialogs.calls[0].args.value("title").toString(), QStringLiteral("Export Products"));
    EXPECT_EQ(dialogs.calls[0].args.value("suggestedName").toString(),
              QStringLiteral("tavlopos_products.xlsx"));
    EXPECT_EQ(dialogs.calls[0].args.value("extensions").toStringList(), QStringList{"xlsx"});

    const auto rows = readBack(written);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].cells, headers());
    EXPECT_EQ(rows[1].cells, (QStringList{"", "Bread", "1", "2", "0", "", "0", ""}));
    EXPECT_EQ(rows[2].cells,
              (QStringList{"TEA-1", "Tea", "6.25", "10.5", "100", "Drinks", "5", "/pictures/tea.png"}));
}

TEST_F(ExportTest, WithoutProductsOnlyTheHeaderIsWritten)
{
    const auto rows = readBack(exportTo(path(QStringLiteral("empty.xlsx"))));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].cells, headers());
}

TEST_F(ExportTest, TheChosenNameGetsTheExtensionUnlessItEndsWithIt)
{
    // The extension test is case-sensitive: "capital.XLSX" does not count as ending in ".xlsx" and
    // gets it appended.
    const struct
    {
        const char* chosen;
        const char* written;
    } cases[] = {{"plain", "plain.xlsx"}, {"capital.XLSX", "capital.XLSX.xlsx"}, {"done.xlsx", "done.xlsx"}};
    for (const auto& c : cases) {
        const QString written = exportTo(path(QString::fromLatin1(c.chosen)));
        EXPECT_EQ(written, path(QString::fromLatin1(c.written))) << c.chosen;
        EXPECT_TRUE(QFileInfo(written).isFile()) << c.chosen;
    }
}

TEST_F(ExportTest, AFileThereIsReplaced)
{
    QFile old(path(QStringLiteral("products.xlsx")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older export");
    old.close();
    givenProduct({.name = QStringLiteral("Tea")});
    // Two rows are the header and Tea.
    EXPECT_EQ(readBack(exportTo(path(QStringLiteral("products.xlsx")))).size(), 2);
}

TEST_F(ExportTest, ACancelledDialogWritesNothing)
{
    dialogs.next.reset();
    EXPECT_FALSE(await(ExcelService::exportProducts(shop)).has_value());
    EXPECT_TRUE(QDir(path(QString())).entryList({QStringLiteral("*.xlsx")}).isEmpty());
}

TEST_F(ExportTest, AFileThatCannotBeWrittenIsAFailureNotACancel)
{
    // A path was chosen, but its folder does not exist, so the write fails after the dialog has
    // succeeded.
    dialogs.next = path(QStringLiteral("no-such-folder/products.xlsx"));
    EXPECT_THROW(await(ExcelService::exportProducts(shop)), AppError);
}

} // namespace
