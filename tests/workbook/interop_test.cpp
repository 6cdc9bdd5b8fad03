// Workbooks written and read by openpyxl, an implementation that shares nothing with ours.
#include "services/excel_service.h"
#include "workbook_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using InteropTest = WorkbookTest;

// The products stand on the second sheet while the first stays active, so the import has to pick
// its sheet by title and not by position. The rows mix cell types on purpose: a numeric barcode,
// numbers kept as text, padded strings, a date and empty cells.
TEST_F(InteropTest, AWorkbookWrittenByOpenpyxlImports)
{
    const QString file = path(QStringLiteral("openpyxl.xlsx"));
    // With `-c` the arguments follow the script in sys.argv, so sys.argv[1] is the file. Passing
    // the path that way spares quoting it inside the Python text.
    python(QStringLiteral(R"(
import sys, datetime, openpyxl
book = openpyxl.Workbook()
first = book.active
first.title = "Notes"
first["A1"] = "not the products"
sheet = book.create_sheet("Products")
sheet.append(["Barcode", "Name", "Buying Price", "Selling Price", "Stock", "Category", "Category Tax %", "Image Path"])
sheet.append([5012345678900, "Tea", 6.25, 10, 12, "Drinks", 5, None])
sheet.append(["  B-2 ", " Coffee ", "3.5", " 4 ", None, "Drinks", 7.5, ""])
sheet.append([None, "Dated", datetime.date(2024, 5, 1), 2, 3.0, None, None, None])
sheet["B7"] = "After a gap"
sheet["E7"] = 4
book.save(sys.argv[1])
)"),
           {file});
    // The header takes row 1 and the appended products rows 2 to 4. Rows 5 and 6 hold nothing and
    // are not counted, so row 7 makes the fourth product.
    EXPECT_EQ(importFrom(file), QStringLiteral("4 products imported"));

    const QVariantMap tea = productNamed(QStringLiteral("Tea"));
    // The barcode was stored as a number, yet all 13 digits must come back, with no exponent and
    // no decimal part.
    EXPECT_EQ(tea.value("barcode").toString(), QStringLiteral("5012345678900"));
    EXPECT_EQ(tea.value("buying_price").toDouble(), 6.25);
    EXPECT_EQ(tea.value("price").toDouble(), 10.0);
    EXPECT_EQ(tea.value("stock").toLongLong(), 12);
    const QVariantMap coffee = productNamed(QStringLiteral("Coffee"));
    // Spaces around the barcode, the name and the text price " 4 " are dropped, and numbers stored
    // as text still count as numbers.
    EXPECT_EQ(coffee.value("barcode").toString(), QStringLiteral("B-2"));
    EXPECT_EQ(coffee.value("buying_price").toDouble(), 3.5);
    EXPECT_EQ(coffee.value("price").toDouble(), 4.0);
    EXPECT_EQ(coffee.value("stock").toLongLong(), 0);
    // Both rows name Drinks, so they share one category. Tea's row gave it 5 percent and Coffee's,
    // read after it, 7.5.
    EXPECT_EQ(coffee.value("category_id"), tea.value("category_id"));
    EXPECT_EQ(coffee.value("category_tax_percent").toDouble(), 7.5); // the later row's tax
    // A date is no number of the buying price; 3.0 is the whole number 3.
    EXPECT_EQ(productNamed(QStringLiteral("Dated")).value("buying_price").toDouble(), 0.0);
    EXPECT_EQ(productNamed(QStringLiteral("Dated")).value("stock").toLongLong(), 3);
    EXPECT_EQ(productNamed(QStringLiteral("After a gap")).value("stock").toLongLong(), 4);
}

TEST_F(InteropTest, OpenpyxlReadsTheExportWithItsValuesAndCellTypes)
{
    const qint64 drinks = givenCategory({.name = QStringLiteral("Drinks"), .taxPercent = 5});
    givenProduct({.name = QStringLiteral("Tea"),
                  .price = 10.5,
                  .stock = 12,
                  .barcode = QStringLiteral("5012345678900"),
                  .buyingPrice = 6.25,
                  .category = drinks,
                  .image = QStringLiteral("/pictures/tea.png")});
    // Bread covers what Tea does not: no barcode, no category, a negative stock and letters
    // outside ASCII in the name.
    givenProduct({.name = QStringLiteral("Bread \u00E9\u0985"), .price = 2, .stock = -3, .buyingPrice = 0.1});
    const QString file = exportTo(path(QStringLiteral("export.xlsx")));

    // Each cell becomes a pair of value and openpyxl's type letter, "s" for a string and "n" for a
    // number, printed as JSON for the checks below.
    const QString out = python(QStringLiteral(R"(
import sys, json, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book["Products"]
rows = [[[c.value, c.data_type] for c in row] for row in sheet.iter_rows()]
print(json.dumps({"sheets": book.sheetnames, "active": book.active.title, "rows": rows}))
)"),
                               {file});
    const QJsonObject read = QJsonDocument::fromJson(out.toUtf8()).object();
    EXPECT_EQ(read.value("sheets").toArray(), QJsonArray{"Products"});
    EXPECT_EQ(read.value("active").toString(), QStringLiteral("Products"));
    const QJsonArray rows = read.value("rows").toArray();
    // The checks below index into the rows, so a wrong count ends the test here.
    ASSERT_EQ(rows.size(), 3);
    QJsonArray header;
    for (const QString& name : headers())
        header.append(QJsonArray{name, "s"});
    EXPECT_EQ(rows[0].toArray(), header);
    // Bread comes before Tea although Tea was added first: the indexes follow the export's order,
    // not the order of insertion.
    const QJsonArray bread = rows[1].toArray();
    EXPECT_EQ(bread[0].toArray()[0], QJsonValue()); // no barcode: an empty cell
    EXPECT_EQ(bread[1].toArray(), (QJsonArray{"Bread \u00E9\u0985", "s"}));
    EXPECT_EQ(bread[2].toArray(), (QJsonArray{0.1, "n"}));
    EXPECT_EQ(bread[4].toArray(), (QJsonArray{-3, "n"}));
    const QJsonArray tea = rows[2].toArray();
    // The barcode is all digits but must be written as text; a numeric cell would drop leading
    // zeros.
    EXPECT_EQ(tea,
              (QJsonArray{QJsonArray{"5012345678900", "s"}, QJsonArray{"Tea", "s"}, QJsonArray{6.25, "n"},
                          QJsonArray{10.5, "n"}, QJsonArray{12, "n"}, QJsonArray{"Drinks", "s"},
                          QJsonArray{5, "n"}, QJsonArray{"/pictures/tea.png", "s"}}));
}

} // namespace
