/*
 * Checks the sheet reader from its small conversions up to whole files. Numbers, date serials and
 * cell references are tried directly, while the sheet tests write a package, read its bytes back
 * from disk and compare rows of text. Three outcomes are kept apart: rows, no value when the sheet
 * is missing, and a WorkbookError with its reason when the file is broken or too large.
 */
#include "services/xlsx_reader.h"
#include "workbook_fixture.h"

#include <QFile>

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

class XlsxReaderTest : public WorkbookTest
{
protected:
    // Sends the workbook through a real file and asks for the sheet "Products", so a workbook
    // given another sheet name fails here. In that case the list is empty and the caller's size
    // check stops the test.
    QList<XlsxReader::Row> read(const Workbook& workbook, int columns = 8)
    {
        writeWorkbook(path(QStringLiteral("book.xlsx")), workbook);
        const auto rows = XlsxReader::readSheet(bytesOf(path(QStringLiteral("book.xlsx"))),
                                                QStringLiteral("Products"), columns);
        EXPECT_TRUE(rows.has_value());
        return rows.value_or(QList<XlsxReader::Row>());
    }
};

TEST(XlsxNumberText, NumbersReadAsTheirDecimalDigits)
{
    // Trailing zeros and exponents disappear: 5.0123456789E12 moves the point twelve places and
    // gives 5012345678900, which keeps a barcode whole. Text that is no number comes back
    // unchanged.
    const struct
    {
        const char* stored;
        const char* text;
    } cases[] = {
        {"12", "12"},
        {"12.0", "12"},
        {"5012345678900", "5012345678900"},
        {"5.0123456789E12", "5012345678900"},
        {"0.1", "0.1"},
        {"12.50", "12.5"},
        {"-3", "-3"},
        {"1E-3", "0.001"},
        {"1E20", "100000000000000000000"},
        {"not a number", "not a number"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XlsxReader::numberText(QString::fromLatin1(c.stored)), QString::fromLatin1(c.text))
            << c.stored;
}

TEST(XlsxDateText, SerialsReadAsDaysAndTimes)
{
    EXPECT_EQ(XlsxReader::dateText(1, false), QStringLiteral("1900-01-01"));
    // Serial 60 stands for 29 February 1900, a day that never existed but that the 1900 date
    // system counts. So 59 is 28 February and 61 is 1 March, and dates on either side of the gap
    // need a different offset.
    EXPECT_EQ(XlsxReader::dateText(59, false), QStringLiteral("1900-02-28"));
    EXPECT_EQ(XlsxReader::dateText(61, false), QStringLiteral("1900-03-01"));
    EXPECT_EQ(XlsxReader::dateText(45000, false), QStringLiteral("2023-03-15"));
    // The fraction is the part of the day: 0.75 of 24 hours is 18:00. A whole serial gives the
    // date alone.
    EXPECT_EQ(XlsxReader::dateText(45000.75, false), QStringLiteral("2023-03-15 18:00:00"));
    // The flag selects the 1904 date system, whose day 0 is 1 January 1904.
    EXPECT_EQ(XlsxReader::dateText(0, true), QStringLiteral("1904-01-01"));
    // A serial before the first day is no date and stays the number it was.
    EXPECT_EQ(XlsxReader::dateText(-1, false), QStringLiteral("-1"));
}

TEST(XlsxColumnOf, ReferencesNameTheirColumn)
{
    EXPECT_EQ(XlsxReader::columnOf(u"A1"), 0);
    EXPECT_EQ(XlsxReader::columnOf(u"H20"), 7);
    // Letters count in base 26 with A as 1: AB is 1 * 26 + 2 = 28, which is index 27 counted from
    // zero.
    EXPECT_EQ(XlsxReader::columnOf(u"AB12"), 27);
    // XFD is 24 * 676 + 6 * 26 + 4 = 16384, the last column a sheet can have, so its index is
    // 16383. XFE lies one past it and gives -1, as does a reference without letters.
    EXPECT_EQ(XlsxReader::columnOf(u"XFD1"), 16383);
    EXPECT_EQ(XlsxReader::columnOf(u"XFE1"), -1);
    EXPECT_EQ(XlsxReader::columnOf(u"12"), -1);
}

TEST_F(XlsxReaderTest, SparseRowsAndCellsLandWhereTheirReferencesSay)
{
    const auto rows =
        read({.rows = {QStringLiteral("<row r=\"1\"><c r=\"B1\" t=\"inlineStr\"><is><t>b</t></is></c></row>"),
                       QStringLiteral("<row r=\"4\"><c r=\"D4\"><v>7</v></c></row>"),
                       QStringLiteral("<row r=\"6\"/>"),
                       // No references: cells follow each other, rows the previous row.
                       QStringLiteral("<row><c><v>1</v></c><c><v>2</v></c></row>")}});
    // Rows 2, 3 and 5 are absent from the XML and are not made up; each row carries its own number
    // instead.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].number, 1);
    EXPECT_EQ(rows[0].cells, (QStringList{"", "b", "", ""}));
    EXPECT_EQ(rows[1].number, 4);
    EXPECT_EQ(rows[1].cells, (QStringList{"", "", "", "7"}));
    EXPECT_EQ(rows[2].number, 6);
    // A row element without cells is still returned, with an empty list, so a caller has to check
    // the list before indexing it.
    EXPECT_TRUE(rows[2].cells.isEmpty());
    // Without a reference the row follows the one before it, 6 + 1 = 7.
    EXPECT_EQ(rows[3].number, 7);
    EXPECT_EQ(rows[3].cells, (QStringList{"1", "2", "", ""}));
}

TEST_F(XlsxReaderTest, EveryCellTypeReadsAsText)
{
    // A cell's `s` is an index into cellXfs. The lone entry in cellStyleXfs is a trap: counting it
    // too would shift every index by one and turn the plain style 0 into a date. Format 165 has
    // the letters of "day" inside quotes, which are literal text and must not make it a date
    // format.
    const QString styles =
        QStringLiteral("<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                       "<numFmts><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\\ hh:mm\"/>"
                       "<numFmt numFmtId=\"165\" formatCode=\"&quot;day&quot;\\ 0.00\"/></numFmts>"
                       "<cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
                       "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf "
                       "numFmtId=\"165\"/></cellXfs>"
                       "</styleSheet>");
    const auto rows =
        read({.rows = {QStringLiteral("<row r=\"2\">"
                                      "<c r=\"A2\" t=\"s\"><v>0</v></c>"
                                      "<c r=\"B2\" t=\"s\"><v>1</v></c>"
                                      "<c r=\"C2\" t=\"inlineStr\"><is><r><t>in</t></r><r><rPr><b/></rPr><t "
                                      "xml:space=\"preserve\">line </t></r></is></c>"
                                      "<c r=\"D2\" t=\"str\"><f>A2&amp;B2</f><v>formula text</v></c>"
                                      "<c r=\"E2\" t=\"b\"><v>1</v></c>"
                                      "<c r=\"F2\" t=\"b\"><v>0</v></c>"
                                      "<c r=\"G2\" t=\"e\"><v>#N/A</v></c>"
                                      "<c r=\"H2\"><f>1+1</f><v>2</v></c>"
                                      "</row>"),
                       QStringLiteral("<row r=\"3\">"
                                      "<c r=\"A3\" s=\"1\"><v>45000</v></c>"
                                      "<c r=\"B3\" s=\"2\"><v>45000.5</v></c>"
                                      "<c r=\"C3\" s=\"3\"><v>4.5</v></c>"
                                      "<c r=\"D3\" s=\"0\"><v>45000</v></c>"
                                      "<c r=\"E3\" t=\"n\"><v>3.25</v></c>"
                                      "<c r=\"F3\" t=\"s\"/>"
                                      "</row>")},
              .sharedStrings = {QStringLiteral("<t>plain</t>"),
                                QStringLiteral("<r><t>Ri</t></r><r><rPr><i/></rPr><t>ch</t></r>"
                                               "<rPh sb=\"0\" eb=\"1\"><t>hint</t></rPh>")},
              .styles = styles});
    ASSERT_EQ(rows.size(), 2);
    // Runs are joined, "Ri" and "ch" into "Rich", while the phonetic hint is left out and the
    // space after "line" is kept. Formula cells give their stored value and not the formula.
    EXPECT_EQ(rows[0].cells,
              (QStringList{"plain", "Rich", "inline ", "formula text", "TRUE", "FALSE", "#N/A", "2"}));
    // Dates come out as year, month and day whatever the format's own order, and 45000.5 adds half
    // a day, 12:00:00. The same 45000 under style 0 stays a number, and the shared-string cell
    // without a value reads as empty.
    EXPECT_EQ(rows[1].cells,
              (QStringList{"2023-03-15", "2023-03-15 12:00:00", "4.5", "45000", "3.25", "", "", ""}));
}

TEST_F(XlsxReaderTest, OnlyTheLeadingColumnsAreKept)
{
    const auto rows = read(
        {.rows = {row(1, {"a", "b", "c"}), QStringLiteral("<row r=\"2\"><c r=\"Z2\"><v>9</v></c></row>")}},
        2);
    ASSERT_EQ(rows.size(), 2);
    // The limit of two columns drops "c" from a row that has three.
    EXPECT_EQ(rows[0].cells, (QStringList{"a", "b"}));
    EXPECT_EQ(rows[1].cells, (QStringList{"", ""})); // it has a cell, just none of these
}

// The file itself is sound, so the answer is an empty optional and not an error, which lets a
// caller tell the two apart.
TEST_F(XlsxReaderTest, AWorkbookWithoutTheSheetHasNone)
{
    writeWorkbook(path(QStringLiteral("other.xlsx")),
                  {.sheetName = QStringLiteral("Sheet1"), .rows = {headerRow()}});
    EXPECT_FALSE(
        XlsxReader::readSheet(bytesOf(path(QStringLiteral("other.xlsx"))), QStringLiteral("Products"), 8));
}

TEST_F(XlsxReaderTest, BrokenFilesAreRefusedAsUnreadable)
{
    // Gives the reason of the error thrown, or nothing if the read succeeds, so a file that is
    // wrongly accepted fails the comparison. Errors of another type are not caught.
    const auto reasonOf = [](const QByteArray& bytes) -> std::optional<WorkbookError::Reason> {
        try {
            XlsxReader::readSheet(bytes, QStringLiteral("Products"), 8);
        } catch (const WorkbookError& error) {
            return error.reason;
        }
        return std::nullopt;
    };
    EXPECT_EQ(reasonOf("not a zip at all"), WorkbookError::Reason::Unreadable);
    EXPECT_EQ(reasonOf(QByteArray()), WorkbookError::Reason::Unreadable);

    // A valid zip, but without any of the parts that make a workbook.
    writeZip(path(QStringLiteral("empty.xlsx")), {{QStringLiteral("readme.txt"), "hello"}});
    EXPECT_EQ(reasonOf(bytesOf(path(QStringLiteral("empty.xlsx")))), WorkbookError::Reason::Unreadable);

    // The row and its cell are never closed, so the closing sheetData tag that writeWorkbook adds
    // does not match and the XML is malformed.
    writeWorkbook(path(QStringLiteral("bad.xlsx")),
                  {.rows = {QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</v>")}});
    EXPECT_EQ(reasonOf(bytesOf(path(QStringLiteral("bad.xlsx")))), WorkbookError::Reason::Unreadable);

    // A shared string index that the workbook does not have.
    writeWorkbook(path(QStringLiteral("index.xlsx")),
                  {.rows = {QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>")},
                   .sharedStrings = {QStringLiteral("<t>only</t>")}});
    EXPECT_EQ(reasonOf(bytesOf(path(QStringLiteral("index.xlsx")))), WorkbookError::Reason::Unreadable);
}

TEST_F(XlsxReaderTest, AZipBombIsRefusedBeforeItIsUnpacked)
{
    // A few hundred kilobytes on disk that would unpack to more than the sheet's cap.
    QByteArray padding(int(XlsxReader::sheetCap / 4), ' ');
    QByteArray sheet = "<?xml version=\"1.0\"?><worksheet "
                       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    // Five paddings of a quarter of the cap each make the sheet about 1.25 times as large as
    // allowed.
    for (int i = 0; i < 5; ++i)
        sheet += padding;
    sheet += "</sheetData></worksheet>";
    padding.clear();
    Workbook book;
    // Put in as a ready part, the sheet replaces the one that would be built from `rows`.
    book.extraParts.insert(QStringLiteral("xl/worksheets/sheet1.xml"), sheet);
    writeWorkbook(path(QStringLiteral("bomb.xlsx")), book);
    const QByteArray file = bytesOf(path(QStringLiteral("bomb.xlsx")));
    sheet.clear();
    // At most 2 MiB on disk: the spaces compress so well that the file's own size gives no hint of
    // what it unpacks to.
    EXPECT_LT(file.size(), 2 << 20);
    try {
        XlsxReader::readSheet(file, QStringLiteral("Products"), 8);
        ADD_FAILURE() << "the bomb was read";
    } catch (const WorkbookError& error) {
        // The reason has to be TooLarge and not Unreadable, since it selects the text shown to the
        // user.
        EXPECT_EQ(error.reason, WorkbookError::Reason::TooLarge);
        EXPECT_EQ(WorkbookError::textOf(error.reason),
                  QStringLiteral("This workbook is too large to open safely; nothing was imported."));
    }
}

} // namespace
