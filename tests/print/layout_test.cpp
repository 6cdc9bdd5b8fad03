// The roll-paper layout: page size, margins, fonts, rows and summary, read back from the PDF.
#include "print_test_support.h"
#include "services/print_service.h"
#include "services/session_service.h"

#include <QDateTime>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

// A fixed moment keeps the printed time line constant, and its single-digit day, month and hour
// show the zero padding.
const QDateTime printTime(QDate(2025, 3, 5), QTime(9, 7));
// A point is 1/72 inch and an inch is 25.4 mm, so an 80 mm roll is about 226.8 pt wide.
constexpr double ptPerMm = 72.0 / 25.4;

// Fills in the print time and theme, so that a test names just the inputs it is about.
PrintDoc layout(const ReceiptPaper& paper, const QList<PrintRow>& rows, const QVariantMap& profile = {},
                const QString& subtitle = {}, const QList<PrintRow>& summary = {},
                const QString& title = QStringLiteral("RECEIPT"), const QString& printedBy = {})
{
    return PrintServiceTestAccess::layout(paper, rows, profile, subtitle, summary, title, printedBy,
                                          printTime, builtTheme());
}

// Keeps the order of the document's own list, which the tests compare as a whole or in slices.
QStringList textsOf(const PrintDoc& doc)
{
    QStringList texts;
    for (const auto& t : doc.texts())
        texts.append(t.text);
    return texts;
}

// Returns the first match, which matters for texts that occur more than once. If there is none,
// the failure is recorded and an empty text returned, so the caller's later checks still run.
PrintDoc::Text textNamed(const PrintDoc& doc, const QString& text)
{
    for (const auto& t : doc.texts())
        if (t.text == text)
            return t;
    ADD_FAILURE() << "no text " << text.toStdString();
    return {};
}

const QVariantMap shop{{"name", "Corner Shop"},
                       {"street_name", "12 Lake Road"},
                       {"city", "Dhaka"},
                       {"phone_number", "0171"},
                       {"receipt_message", "Come again"}};

} // namespace

// Both papers use one table of sizes, multiplied by a scale: 1 for the 80 mm roll and 0.88 for the
// 57 mm one.
TEST(PrintLayout, RollWidthMarginsAndFontSizes)
{
    struct Case
    {
        ReceiptPaper paper;
        double marginMm;
        double scale;
    };
    for (const Case& c : {Case{ReceiptPaper::mm80(), 3.0, 1.0}, Case{ReceiptPaper::mm57(), 2.0, 0.88}}) {
        SCOPED_TRACE(c.paper.key.toStdString());
        // One row of each shape is laid out: a single text as a heading, three texts as an item
        // and two as a label with its value.
        const PrintDoc doc = layout(c.paper, {{"Items"}, {"Tea", "2", "50.00"}, {"Paid", "50.00"}}, shop, {},
                                    {{"TOTAL", "50.00"}}, QStringLiteral("RECEIPT"), QStringLiteral("anna"));
        const QByteArray bytes = doc.toPdf();
        const double width = c.paper.widthMm * ptPerMm;
        const double margin = c.marginMm * ptPerMm;

        // The page width is read back from the finished PDF and so gets a tolerance, while the
        // margin comes straight from the layout and must match exactly.
        EXPECT_NEAR(pdf::pageSize(bytes).width(), width, 0.5);
        EXPECT_DOUBLE_EQ(doc.marginPt(), margin);
        // Left-aligned texts start at the margin, right-aligned ones end at it.
        double left = width, right = 0;
        // The two bounds start at the opposite edges, so the first word already moves both of them
        // inward.
        for (const auto& word : pdf::words(bytes)) {
            left = std::min(left, word.box.left());
            right = std::max(right, word.box.right());
        }
        EXPECT_NEAR(left, margin, 1.0);
        EXPECT_NEAR(right, width - margin, 1.0);

        // Sizes are those of the 80 mm roll. "50.00" is printed three times, and textNamed() picks
        // the first, the bold total of the Tea row; the 50.00 beside "Paid" is not the one
        // examined.
        const struct
        {
            const char* text;
            double size;
            bool bold;
        } fonts[] = {{"Corner Shop", 14, true},
                     {"12 Lake Road, Dhaka", 8, false},
                     {"Tel: 0171", 8, false},
                     {"RECEIPT", 11, true},
                     {"Printed by: anna", 7, false},
                     {"Print time: 05/03/2025 09:07", 7, false},
                     {"Items", 9, true},
                     {"Tea", 8, false},
                     {"2", 8, false},
                     {"50.00", 8, true},
                     {"Paid", 8, false},
                     {"--- SUMMARY ---", 9, true},
                     {"TOTAL", 8.5, true},
                     {"Come again", 8, false},
                     {"www.tavlopos.com", 6, false}};
        for (const auto& f : fonts) {
            const auto t = textNamed(doc, QString::fromUtf8(f.text));
            EXPECT_NEAR(t.pointSize, f.size * c.scale, 1e-9) << f.text;
            EXPECT_EQ(t.bold, f.bold) << f.text;
        }
        // States the narrow size as a plain number, 11 * 0.88 = 9.68, apart from the scale used in
        // the table.
        EXPECT_NEAR(textNamed(doc, "RECEIPT").pointSize, c.paper.widthMm >= 80 ? 11.0 : 9.68, 1e-9);
    }
}

TEST(PrintLayout, ReceiptRowsAndSummaryReadBackInOrder)
{
    // Session state is static, so it is emptied to keep values set by an earlier test away from
    // this one.
    SessionService::clear();
    // Tax, card and due are zero and so have no line in the expected text. The sale time loses its
    // seconds: 18:30:12.250 prints as 18:30.
    const QVariantMap sale{{"id", 7},
                           {"invoice_number", "INV-2503-AB12-0007"},
                           {"sale_date", "2025-03-04T18:30:12.250"},
                           {"customer_name", "Rahim"},
                           {"username", "anna"},
                           {"subtotal", 62.5},
                           {"discount", 2.5},
                           {"tax", 0.0},
                           {"total", 60.0},
                           {"cash_amount", 60.0},
                           {"card_amount", 0.0},
                           {"due_amount", 0.0}};
    const QList<QVariantMap> items{{{"product_name", "Tea"}, {"quantity", 2}, {"line_total", 50.0}},
                                   {{"product_name", "Biscuit"}, {"quantity", 1}, {"line_total", 12.5}}};
    const auto receipt = PrintServiceTestAccess::receipt(sale, items, printTime);
    // The receipt's rows and its summary rows are passed separately, because the layout puts the
    // summary heading between them.
    const PrintDoc doc = layout(ReceiptPaper::mm80(), receipt.rows, shop, {}, receipt.summaryRows,
                                QStringLiteral("RECEIPT"), QStringLiteral("anna"));

    // Texts printed side by side come back as one line, so the three columns of an item read "Tea
    // 2 50.00".
    EXPECT_EQ(pdf::lines(doc.toPdf()), (QStringList{"Corner Shop",
                                                    "12 Lake Road, Dhaka",
                                                    "Tel: 0171",
                                                    "RECEIPT",
                                                    "Printed by: anna",
                                                    "Print time: 05/03/2025 09:07",
                                                    "Invoice INV-2503-AB12-0007",
                                                    "Date 04/03/2025 18:30",
                                                    "Customer Rahim",
                                                    "Cashier anna",
                                                    "Items",
                                                    "Tea 2 50.00",
                                                    "Biscuit 1 12.50",
                                                    "--- SUMMARY ---",
                                                    "Subtotal 62.50",
                                                    "Discount 2.50",
                                                    "TOTAL 60.00",
                                                    "Cash 60.00",
                                                    "Come again",
                                                    "www.tavlopos.com"}));
}

// Covers the fallbacks around a single row: a missing name gets a default heading, a blank message
// the standard thanks, and an absent user or subtitle no line at all.
TEST(PrintLayout, HeaderAndFooterFollowTheProfile)
{
    struct Case
    {
        const char* what;
        QVariantMap profile;
        QString subtitle;
        QString printedBy;
        QStringList texts; // everything drawn before the row and after it
    };
    const QString time = QStringLiteral("Print time: 05/03/2025 09:07");
    const QString thanks = QStringLiteral("Thank you for shopping with us!");
    // Address parts are trimmed and joined with commas in a fixed order, and blank ones are
    // skipped. Here " Main Road " with "Dhaka" and a district of two spaces becomes "Main Road,
    // Dhaka", with no stray comma.
    const Case cases[] = {
        {"no profile, nobody signed in",
         {},
         {},
         {},
         {"TavloPOS", "Report", time, "A", "1", thanks, "www.tavlopos.com"}},
        {"street and city only, subtitle",
         {{"name", "  Shop  "}, {"street_name", " Main Road "}, {"city", "Dhaka"}, {"district", "  "}},
         "01/03/2025 - 05/03/2025",
         "anna",
         {"Shop", "Main Road, Dhaka", "Report", "01/03/2025 - 05/03/2025", "Printed by: anna", time, "A", "1",
          thanks, "www.tavlopos.com"}},
        {"blank receipt message, all address parts",
         {{"street_name", "1 Road"},
          {"district", "Gulshan"},
          {"city", "Dhaka"},
          {"postal_code", "1212"},
          {"country", "Bangladesh"},
          {"phone_number", " 0171 "},
          {"receipt_message", "   "}},
         {},
         {},
         {"TavloPOS", "1 Road, Gulshan, Dhaka, 1212, Bangladesh", "Tel: 0171", "Report", time, "A", "1",
          thanks, "www.tavlopos.com"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PrintDoc doc = layout(ReceiptPaper::mm80(), {{"A", "1"}}, c.profile, c.subtitle, {},
                                    QStringLiteral("Report"), c.printedBy);
        // Comparing the full list also catches an extra text, such as a "Tel:" line without a
        // number.
        EXPECT_EQ(textsOf(doc), c.texts);
    }
}

TEST(PrintLayout, SummaryBlockOnlyWithSummaryRows)
{
    const PrintDoc plain = layout(ReceiptPaper::mm80(), {{"Sales", "10.00"}});
    EXPECT_FALSE(textsOf(plain).contains("--- SUMMARY ---"));
    const PrintDoc summed = layout(ReceiptPaper::mm80(), {{"Sales", "10.00"}}, {}, {}, {{"Net", "8.00"}});
    const QStringList texts = textsOf(summed);
    // Five texts from "Sales" onward cover the row, the heading and the summary row, which proves
    // that nothing is drawn between them.
    EXPECT_EQ(texts.mid(texts.indexOf("Sales"), 5),
              (QStringList{"Sales", "10.00", "--- SUMMARY ---", "Net", "8.00"}));
    // The summary block is the gap, the rule, the heading and the rows: the page grows by it.
    EXPECT_GT(summed.heightPt(), plain.heightPt() + 20);
}

TEST(PrintLayout, OnePageExactlyAsLongAsItsContent)
{
    QList<PrintRow> few, many;
    // The first five items go to one list and the other 45 to the second; the next step puts the
    // five in front, which makes 50.
    for (int i = 0; i < 50; ++i)
        (i < 5 ? few : many).append({QStringLiteral("Item %1").arg(i), "1", "2.00"});
    many = few + many;
    for (const auto& rows : {few, many}) {
        const PrintDoc doc = layout(ReceiptPaper::mm57(), rows);
        const QByteArray bytes = doc.toPdf();
        EXPECT_EQ(pdf::pageCount(bytes), 1);
        // Thirty or more rows must lengthen the page instead of starting a second one, so the
        // height in the PDF is held against the layout's own figure.
        EXPECT_NEAR(pdf::pageSize(bytes).height(), doc.heightPt(), 0.5);
        // The last text, then the closing gap of 6 pt and the margin.
        const auto last = doc.texts().last();
        EXPECT_EQ(last.text, "www.tavlopos.com");
        EXPECT_NEAR(doc.heightPt(), last.rect.bottom() + 6 + doc.marginPt(), 1.0);
    }
    // The long list has 45 more rows, and each must add over 9 pt on average, 405 pt in total.
    EXPECT_GT(layout(ReceiptPaper::mm57(), many).heightPt(),
              layout(ReceiptPaper::mm57(), few).heightPt() + 45 * 9);
}

TEST(PrintLayout, LongTextsWrapWithinTheirColumns)
{
    const QString name = QStringLiteral("Extra strong black tea with cardamom and ginger, family pack");
    const PrintDoc doc = layout(ReceiptPaper::mm57(), {{name, "12", "1250.00"}, {"Customer", name}});
    // The usable width is what remains between the two margins, and the column shares below are
    // fractions of it.
    const double left = doc.marginPt(), width = doc.widthPt() - 2 * doc.marginPt();
    const auto texts = doc.texts();
    // Counted from the end: two footer texts, two of the customer row and three of the item row,
    // so the item's name is seventh from last. Adding a footer line would shift all of these
    // indexes.
    const auto& first = texts[texts.size() - 7];
    const auto& qty = texts[texts.size() - 6];
    const auto& total = texts[texts.size() - 5];
    ASSERT_EQ(first.text, name);
    // 5 : 2 : 3, side by side, tops aligned; the long name takes several lines.
    EXPECT_NEAR(first.rect.width(), width * 0.5, 1e-6);
    EXPECT_NEAR(qty.rect.left(), left + width * 0.5, 1e-6);
    // The first two columns take 5 and 2 parts of 10, so the third starts at 0.7 of the width.
    EXPECT_NEAR(total.rect.left(), left + width * 0.7, 1e-6);
    EXPECT_EQ(qty.rect.top(), first.rect.top());
    // More than 2.5 times the one-line quantity means at least three lines. The value further down
    // needs more than 1.5 times its label, so at least two.
    EXPECT_GT(first.rect.height(), 2.5 * qty.rect.height());
    // The value of a two-text row wraps too, and nothing leaves the space between the margins.
    const auto& value = texts[texts.size() - 3];
    ASSERT_EQ(value.text, name);
    EXPECT_GT(value.rect.height(), 1.5 * texts[texts.size() - 4].rect.height());
    for (const auto& t : texts) {
        EXPECT_GE(t.rect.left(), left - 1e-6) << t.text.toStdString();
        EXPECT_LE(t.rect.right(), left + width + 1e-6) << t.text.toStdString();
    }
}

// Checks the fonts in three stages: each name is shaped on its own, then the fonts in the PDF are
// listed, and finally the text is extracted again.
TEST(PrintLayout, NamesInEveryInterfaceLanguagePrint)
{
    // Bengali with the taka sign, Hindi, Arabic, Serbian Cyrillic, Polish, and currency signs.
    const QStringList names{"চা ৳", "चाय", "شاي", "Чај", "Żółć", "₹₺₽€£"};
    const PrintTheme theme = builtTheme();
    for (const QString& name : names) {
        // Both weights are tried because headings and totals print bold, and a bold face may lack
        // characters that the regular one has.
        for (bool bold : {false, true}) {
            QFont font;
            font.setFamilies(theme.families);
            font.setBold(bold);
            QTextLayout line(name, font);
            line.beginLayout();
            line.createLine();
            line.endLayout();
            // A line is split into runs by font, so a name that needs a fallback font is checked
            // in each font used. Glyph 0 is the font's "missing character" box.
            for (const auto& run : line.glyphRuns())
                for (const quint32 glyph : run.glyphIndexes())
                    EXPECT_NE(glyph, 0u) << name.toStdString() << " has a missing glyph in "
                                         << run.rawFont().familyName().toStdString();
        }
    }

    QList<PrintRow> rows;
    for (const QString& name : names)
        rows.append({name, "1", "10.00"});
    const QByteArray bytes = layout(ReceiptPaper::mm80(), rows).toPdf();
    const QStringList fonts = pdf::fonts(bytes);
    // These names are looked up in the PDF itself, which shows that the script fonts were really
    // used for the rows.
    for (const char* font : {"LiberationSans", "NotoSansBengali-Regular", "NotoSansDevanagari-Regular",
                             "NotoSansArabic-Regular"})
        EXPECT_TRUE(fonts.contains(font)) << font << " not in " << fonts.join(", ").toStdString();
    // Extracted text may hold presentation forms, such as joined Arabic letter shapes.
    // Compatibility normalization turns them back into plain letters so that the search can match.
    // The Bengali name is not searched for here; its glyphs and font are checked above.
    const QString text = pdf::text(bytes).normalized(QString::NormalizationForm_KC);
    for (const char* name : {"चाय", "شاي", "Чај", "Żółć", "₹₺₽€£"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(name))) << name << " not in " << text.toStdString();
}

TEST(PrintLayout, DateAddressAndFileNameTexts)
{
    // Seconds are cut off, not rounded: 09:07:59 stays 09:07.
    EXPECT_EQ(PrintServiceTestAccess::fmtDateTime(QDateTime(QDate(2025, 3, 5), QTime(9, 7, 59))),
              "05/03/2025 09:07");
    EXPECT_EQ(PrintServiceTestAccess::fmtDateTime(QDateTime(QDate(2025, 12, 31), QTime(23, 5))),
              "31/12/2025 23:05");
    // An empty profile gives an empty text, with no separators left over.
    EXPECT_EQ(PrintServiceTestAccess::composeAddress({}), "");
    EXPECT_EQ(PrintServiceTestAccess::composeAddress({{"street_name", "Main Road"}, {"city", "Dhaka"}}),
              "Main Road, Dhaka");
    EXPECT_EQ(PrintServiceTestAccess::pdfFileName("Expense Report", 1718000000000),
              "Expense_Report_1718000000000.pdf");
    // Letters, digits and "-" stay, while the dot and the slash turn into "_". The number is
    // joined on with one more "_".
    EXPECT_EQ(PrintServiceTestAccess::pdfFileName("a-b_C.9/x", 5), "a-b_C_9_x_5.pdf");
    // The name consists of two characters, a letter and a vowel sign, so two replaced characters
    // and the separator make three underscores.
    EXPECT_EQ(PrintServiceTestAccess::pdfFileName("চা", 7), "___7.pdf"); // one "_" per character
}

TEST(ReceiptPaper, ByKeyAndOrder)
{
    ASSERT_EQ(ReceiptPaper::all().size(), 2);
    EXPECT_EQ(ReceiptPaper::all()[0].key, "80mm");
    EXPECT_EQ(ReceiptPaper::all()[1].label, "57 mm");
    // The short and the older-looking spellings all lead to the 57 mm paper.
    for (const char* key : {"57mm", "57x57", "57"})
        EXPECT_EQ(ReceiptPaper::byKey(key), ReceiptPaper::mm57()) << key;
    // Anything not recognised falls back to 80 mm, including an empty key. Keys are matched as
    // they stand, so the leading space in " 57mm" is enough to miss.
    for (const QString& key :
         {QStringLiteral("80mm"), QStringLiteral("80x80"), QString(), QStringLiteral(" 57mm")})
        EXPECT_EQ(ReceiptPaper::byKey(key).widthMm, 80.0) << key.toStdString();
}

// Subtotal and TOTAL are printed even when missing from the sale, as 0.00; the other amounts need
// a value above zero. In the full case 100 - 5 + 4.75 gives 99.75, which cash, card and due add up
// to again.
TEST(ReceiptRows, SummaryListsOnlyAmountsAboveZero)
{
    struct Case
    {
        const char* what;
        QVariantMap sale;
        QList<PrintRow> summary;
    };
    const Case cases[] = {
        {"cash only",
         {{"subtotal", 10.0}, {"discount", 0.0}, {"tax", 0.0}, {"total", 10.0}, {"cash_amount", 10.0}},
         {{"Subtotal", "10.00"}, {"TOTAL", "10.00"}, {"Cash", "10.00"}}},
        {"everything",
         {{"subtotal", 100.0},
          {"discount", 5.0},
          {"tax", 4.75},
          {"total", 99.75},
          {"cash_amount", 50.0},
          {"card_amount", 40.0},
          {"due_amount", 9.75}},
         {{"Subtotal", "100.00"},
          {"Discount", "5.00"},
          {"Tax", "4.75"},
          {"TOTAL", "99.75"},
          {"Cash", "50.00"},
          {"Card", "40.00"},
          {"Due", "9.75"}}},
        {"amounts missing", {}, {{"Subtotal", "0.00"}, {"TOTAL", "0.00"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrintServiceTestAccess::receipt(c.sale, {}, printTime).summaryRows, c.summary) << c.what;
}

TEST(ReceiptRows, InvoiceDateAndPeople)
{
    // No double is exactly 1.005; the nearest lies slightly below it, so two decimals give "1.00"
    // and not "1.01".
    const QList<QVariantMap> items{{{"product_name", "Rice"}, {"quantity", 3}, {"line_total", 1.005}}};
    const auto receipt =
        PrintServiceTestAccess::receipt({{"id", 42}, {"sale_date", "not a date"}}, items, printTime);
    EXPECT_EQ(receipt.invoice, "SALE-42");
    // An unreadable sale date is replaced by the print time, and missing names leave an empty
    // value while their rows stay in place.
    EXPECT_EQ(receipt.rows, (QList<PrintRow>{{"Invoice", "SALE-42"},
                                             {"Date", "05/03/2025 09:07"},
                                             {"Customer", ""},
                                             {"Cashier", ""},
                                             {"Items"},
                                             {"Rice", "3", "1.00"}}));
    // The separator may be "T" or a space, and the fraction may have more than three digits. Row 1
    // is the date, right after the invoice.
    for (const char* stored : {"2024-11-02T07:04:00", "2024-11-02 07:04:00", "2024-11-02T07:04:00.123456"})
        EXPECT_EQ(PrintServiceTestAccess::receipt({{"sale_date", stored}}, {}, printTime).rows[1],
                  (PrintRow{"Date", "02/11/2024 07:04"}))
            << stored;
    // The last half millisecond of a day still prints that day, not midnight of the next.
    for (const char* stored : {"2024-11-02T23:59:59.999700", "2024-11-02 23:59:59.9999"})
        EXPECT_EQ(PrintServiceTestAccess::receipt({{"sale_date", stored}}, {}, printTime).rows[1],
                  (PrintRow{"Date", "02/11/2024 23:59"}))
            << stored;
}
