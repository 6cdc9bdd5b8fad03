/*
 * Checks importing products from a workbook into the fixture's shop. Tests build a workbook from
 * text rows or export one, import it through the faked open dialog, and compare the result text
 * with the products, categories and stock moves stored afterwards. Rows take effect one after
 * another: a refused row raises ImportStoppedError and a cancel ends the import early, and in both
 * cases the rows already done stay. A file that is no workbook, or is too large, raises
 * WorkbookError instead.
 */
#include "services/excel_service.h"
#include "services/work_progress.h"
#include "services/xlsx_reader.h"
#include "workbook_fixture.h"

#include <QFile>

namespace {

class ImportTest : public WorkbookTest
{
protected:
    // Imports these rows under the header, written as text cells.
    QString importRows(const QList<QStringList>& rows)
    {
        // The header takes sheet row 1, so the first given row is sheet row 2. Row numbers in
        // import errors count the same way.
        Workbook book{.rows = {headerRow()}};
        qint64 number = 2;
        for (const QStringList& texts : rows)
            book.rows << row(number++, texts);
        writeWorkbook(path(QStringLiteral("in.xlsx")), book);
        return importFrom(path(QStringLiteral("in.xlsx")));
    }

    // The import's failure, which must stop it.
    ImportStoppedError stoppedImport(const QList<QStringList>& rows)
    {
        // Only ImportStoppedError is caught here; another exception leaves the helper and fails
        // the test by itself. An import that goes through is recorded as a failure, and the zeroed
        // error is returned only because the caller needs a value.
        try {
            importRows(rows);
        } catch (const ImportStoppedError& stopped) {
            return stopped;
        }
        ADD_FAILURE() << "the import went through";
        return ImportStoppedError(0, 0, QString());
    }

    // Expects exactly one category of that name. If none is found, value(0) yields an empty map
    // rather than indexing past the end, so the test goes on with the failure recorded.
    static QVariantMap categoryNamed(const QString& name)
    {
        const auto found = rows(QStringLiteral("SELECT * FROM pos_categories WHERE name = ?"), {name});
        EXPECT_EQ(found.size(), 1) << name.toStdString();
        return found.value(0);
    }
};

TEST_F(ImportTest, AWorkbookJustExportedChangesNothingForProductsWithBarcodes)
{
    const qint64 drinks = givenCategory({.name = QStringLiteral("Drinks"), .taxPercent = 5});
    givenProduct({.name = QStringLiteral("Tea"),
                  .price = 10.5,
                  .stock = 12,
                  .barcode = QStringLiteral("TEA-1"),
                  .buyingPrice = 6.25,
                  .category = drinks});
    // 3.1 and 0.1 have no exact binary form, so the comparison below shows whether prices survive
    // the trip through the file. The barcode made only of digits must likewise come back
    // unchanged.
    givenProduct({.name = QStringLiteral("Coffee"),
                  .price = 3.1,
                  .stock = 0,
                  .barcode = QStringLiteral("5012345678900"),
                  .buyingPrice = 0.1});
    givenProduct({.name = QStringLiteral("Bread"), .price = 2, .stock = 4, .buyingPrice = 1});
    const auto before = products();
    // Counted after the products are set up, so the difference at the end comes from the import
    // alone.
    const qint64 movesBefore = count(QStringLiteral("pos_stock_moves"));

    exportTo(path(QStringLiteral("round.xlsx")));
    EXPECT_EQ(importFrom(path(QStringLiteral("round.xlsx"))), QStringLiteral("3 products imported"));

    const auto after = products();
    ASSERT_EQ(after.size(), 4); // the product without a barcode comes a second time
    for (const QVariantMap& product : before) {
        // Bread has no barcode to be matched by, and after the import two products carry its name,
        // so looking it up by name would not single out the original.
        if (product.value("barcode").isNull())
            continue;
        const QVariantMap now = productNamed(product.value("name").toString());
        for (const char* column :
             {"barcode", "name", "buying_price", "price", "stock", "category_id", "image_path"})
            EXPECT_EQ(now.value(column), product.value(column)) << column;
    }
    EXPECT_EQ(categoryNamed(QStringLiteral("Drinks")).value("tax_percent").toDouble(), 5.0);
    // Only the second Bread's opening stock moved anything.
    EXPECT_EQ(count(QStringLiteral("pos_stock_moves")), movesBefore + 1);
    expectStockMatchesMoves();
}

TEST_F(ImportTest, ColumnsReadAsTheirRulesSay)
{
    // Seven rows go in and three are skipped for lack of a name, which leaves the four counted
    // below. Blanks around text and numbers are trimmed, so " 6.5 " reads as 6.5. A price that is
    // no number reads as 0, and so does a stock that is not a whole number, such as "3.5" or
    // "many".
    const QString result = importRows({
        {"B-1", " Tea ", " 6.5 ", "10", " 7 ", " Drinks ", "5", ""},
        {"", "Fraction", "x", "2", "3.5", "", "", ""},
        {"", "Words", "1", "2", "many", "", "", ""},
        {"B-2", "", "1", "1", "1"},    // no name: skipped
        {"B-3", "   ", "1", "1", "1"}, // blanks only: skipped
        {},                            // no cells: skipped
        {"", "Short"},                 // the missing cells read as empty
    });
    EXPECT_EQ(result, QStringLiteral("4 products imported"));
    EXPECT_EQ(products().size(), 4);

    const QVariantMap tea = productNamed(QStringLiteral("Tea"));
    EXPECT_EQ(tea.value("barcode").toString(), QStringLiteral("B-1"));
    EXPECT_EQ(tea.value("buying_price").toDouble(), 6.5);
    EXPECT_EQ(tea.value("price").toDouble(), 10.0);
    EXPECT_EQ(tea.value("stock").toLongLong(), 7);
    EXPECT_EQ(tea.value("category_tax_percent").toDouble(), 5.0);
    EXPECT_TRUE(tea.value("image_path").isNull());
    EXPECT_EQ(productNamed(QStringLiteral("Fraction")).value("stock").toLongLong(), 0);
    EXPECT_EQ(productNamed(QStringLiteral("Fraction")).value("buying_price").toDouble(), 0.0);
    EXPECT_TRUE(productNamed(QStringLiteral("Fraction")).value("barcode").isNull());
    EXPECT_EQ(productNamed(QStringLiteral("Words")).value("stock").toLongLong(), 0);
    EXPECT_TRUE(productNamed(QStringLiteral("Short")).value("category_id").isNull());
}

TEST_F(ImportTest, TheFirstRowIsSkippedWhateverItHolds)
{
    // Row 1 holds a usable name, so it would have made a second product if the import judged the
    // row by its content instead of its position.
    writeWorkbook(path(QStringLiteral("in.xlsx")),
                  {.rows = {row(1, {"", "Not a header"}), row(2, {"", "Tea"})}});
    EXPECT_EQ(importFrom(path(QStringLiteral("in.xlsx"))), QStringLiteral("1 products imported"));
    EXPECT_EQ(products().size(), 1);
}

TEST_F(ImportTest, OnlyTheSheetNamedProductsIsRead)
{
    // A workbook without the expected sheet imports nothing but is no error. The second workbook
    // has a row that ends after the barcode, and its missing name makes the import skip it.
    writeWorkbook(path(QStringLiteral("other.xlsx")),
                  {.sheetName = QStringLiteral("Sheet1"), .rows = {headerRow(), row(2, {"", "Tea"})}});
    EXPECT_EQ(importFrom(path(QStringLiteral("other.xlsx"))), QStringLiteral("0 products imported"));
    writeWorkbook(path(QStringLiteral("narrow.xlsx")), {.rows = {headerRow(), row(2, {"only a barcode"})}});
    EXPECT_EQ(importFrom(path(QStringLiteral("narrow.xlsx"))), QStringLiteral("0 products imported"));
    EXPECT_TRUE(products().isEmpty());
}

TEST_F(ImportTest, ABarcodeOfAStoredProductUpdatesItAndOthersCreateProducts)
{
    const qint64 tea =
        givenProduct({.name = QStringLiteral("Tea"), .stock = 5, .barcode = QStringLiteral("T-1")});
    // Matching looks at the products stored before the import: the second N-1 row does not find
    // the one just created and makes another. A name alone never matches, so the last row adds a
    // new Tea beside the renamed one. That gives four products: Green Tea, New, New again and Tea.
    importRows({{"T-1", "Green Tea", "1", "2", "5"},
                {"N-1", "New", "1", "2", "0"},
                {"N-1", "New again", "1", "2", "0"},
                {"", "Tea", "1", "2", "0"}});
    EXPECT_EQ(productRow(tea).value("name").toString(), QStringLiteral("Green Tea"));
    EXPECT_EQ(products().size(), 4);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM pos_products WHERE barcode = 'N-1'")).toLongLong(),
              2);
}

TEST_F(ImportTest, CategoriesAreMatchedByTheirExactName)
{
    const qint64 drinks = givenCategory({.name = QStringLiteral("Drinks"), .taxPercent = 5});
    const qint64 tea = givenProduct(
        {.name = QStringLiteral("Tea"), .stock = 0, .barcode = QStringLiteral("T-1"), .category = drinks});
    // A row's tax percent is written to its category even when the category already exists, so
    // Drinks goes from 5 to 8. "drinks" differs in case and becomes a category of its own. The
    // last row's empty category cell removes Tea from Drinks.
    importRows({{"", "Cola", "1", "2", "0", "Drinks", "8"},
                {"", "Juice", "1", "2", "0", "drinks", "3"},
                {"", "Lemonade", "1", "2", "0", "Snacks", "2"},
                {"", "Crisps", "1", "2", "0", "Snacks", ""},
                {"T-1", "Tea", "1", "2", "0", "", ""}});
    EXPECT_EQ(categoryNamed(QStringLiteral("Drinks")).value("tax_percent").toDouble(), 8.0);
    EXPECT_EQ(categoryNamed(QStringLiteral("drinks")).value("tax_percent").toDouble(), 3.0);
    // The second Snacks row found the category the first one made, and its empty tax set 0.
    EXPECT_EQ(categoryNamed(QStringLiteral("Snacks")).value("tax_percent").toDouble(), 0.0);
    // The original id shows that Drinks was updated in place, not replaced by a new category.
    EXPECT_EQ(productNamed(QStringLiteral("Cola")).value("category_id").toLongLong(), drinks);
    EXPECT_EQ(productNamed(QStringLiteral("Lemonade")).value("category_id"),
              productNamed(QStringLiteral("Crisps")).value("category_id"));
    EXPECT_TRUE(productRow(tea).value("category_id").isNull());
}

TEST_F(ImportTest, AnEmptyStockCellTakesAStoredProductToZero)
{
    const qint64 tea =
        givenProduct({.name = QStringLiteral("Tea"), .stock = 12, .barcode = QStringLiteral("T-1")});
    importRows({{"T-1", "Tea", "1", "2", ""}});
    // The empty cell reads as 0, and the change is booked as a move of 0 - 12 = -12 with the
    // reason "adjust", which keeps the stock and its moves in step.
    EXPECT_EQ(stockOf(tea), 0);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT delta FROM pos_stock_moves WHERE reason = 'adjust'")).toLongLong(),
        -12);
}

TEST_F(ImportTest, ARefusedRowStopsTheImportAndKeepsTheRowsBeforeIt)
{
    const qint64 tea =
        givenProduct({.name = QStringLiteral("Tea"), .stock = 12, .barcode = QStringLiteral("T-1")});
    // This role may not change stock. Cola still goes through because it starts with stock 0,
    // while the empty stock cell for Tea would take 12 to 0 and is refused.
    signInAs(QStringLiteral("salesman"));

    const ImportStoppedError stopped = stoppedImport({{"", "Cola", "1", "2", "0", "Drinks", "5"},
                                                      {"T-1", "Tea", "1", "2", "", "Snacks", "1"},
                                                      {"", "Juice", "1", "2", "0"}});
    // Sheet rows count from the header: Cola is row 2 and Tea row 3. One product was imported
    // before the stop, and Juice in row 4 is never reached.
    EXPECT_EQ(stopped.row, 3);
    EXPECT_EQ(stopped.imported, 1);
    EXPECT_EQ(QString::fromUtf8(stopped.what()),
              QStringLiteral(
                  "Import stopped at row 3; the rows before it were kept. You do not have permission for "
                  "this action. (Add / change stock (purchase, product edit, import))"));
    EXPECT_EQ(products().size(), 2); // Tea and Cola
    EXPECT_EQ(categoryNamed(QStringLiteral("Drinks")).value("tax_percent").toDouble(), 5.0);
    // The refused row wrote nothing, not even its new category.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM pos_categories WHERE name = 'Snacks'")).toLongLong(), 0);
    EXPECT_EQ(stockOf(tea), 12);
}

TEST_F(ImportTest, AFileThatIsNoWorkbookIsRefusedWithAClearMessage)
{
    QFile file(path(QStringLiteral("notes.xlsx")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are my notes, not a workbook");
    file.close();
    dialogs.next = file.fileName();
    // A try block instead of EXPECT_THROW, because the message shown to the user is checked as
    // well as the type.
    try {
        await(ExcelService::importProducts(shop));
        ADD_FAILURE() << "imported";
    } catch (const WorkbookError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("This file is not a readable workbook."));
    }
}

TEST_F(ImportTest, AWorkbookFileOverTheCapIsNotRead)
{
    QFile file(path(QStringLiteral("huge.xlsx")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte over the cap, the smallest size beyond it.
    ASSERT_TRUE(file.resize(ExcelService::workbookCap + 1)); // sparse: nothing is written to disk
    file.close();
    dialogs.next = file.fileName();
    EXPECT_THROW(await(ExcelService::importProducts(shop)), WorkbookError);
}

TEST_F(ImportTest, ACancelledOpenDialogImportsNothing)
{
    dialogs.next.reset();
    EXPECT_FALSE(await(ExcelService::importProducts(shop)).has_value());
    ASSERT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(dialogs.calls[0].method, QStringLiteral("openFile"));
    EXPECT_EQ(dialogs.calls[0].args.value("extensions").toStringList(), QStringList{"xlsx"});
}

TEST_F(ImportTest, CancelStopsBetweenRowsKeepingThoseDone)
{
    Workbook book{.rows = {headerRow()}};
    // Sheet rows 2 to 401, named P000 to P399; the padding keeps the names equally long.
    for (int i = 0; i < 400; ++i)
        book.rows << row(i + 2, {QString(), QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0'))});
    writeWorkbook(path(QStringLiteral("many.xlsx")), book);
    WorkProgress progress;
    qint64 total = 0;
    QObject::connect(&progress, &WorkProgress::started, [&](qint64 rows) { total = rows; });
    // Connected before the import starts so that no progress is missed. The cancel is requested
    // from within the import's own progress signal, once at least 100 rows are done.
    QObject::connect(&progress, &WorkProgress::advanced, [&](qint64 done, qint64) {
        if (done >= 100)
            progress.cancel();
    });
    dialogs.next = path(QStringLiteral("many.xlsx"));
    const std::optional<QString> result = await(ExcelService::importProducts(shop, &progress));
    // The header is not part of the total.
    EXPECT_EQ(total, 400);
    const qint64 imported = products().size();
    // A range and not an exact number, since the import may finish more rows before it notices the
    // cancel. The message must still agree with the number of products actually stored.
    EXPECT_GE(imported, 100);
    EXPECT_LT(imported, 400);
    EXPECT_EQ(result, QStringLiteral("Import cancelled: %1 products imported").arg(imported));
}

} // namespace
