/*
 * Checks the product search on plain rows, without a screen or a database. An index is built from
 * the rows and answers with row positions, which names() turns back into product names, or with -1
 * when no single product is meant. Suggestions, grid, code lookup and name lookup each treat
 * blanks, case and order in their own way, and the cases here fix those differences.
 */
#include "screens/product_search.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Builds a row with the three keys the searches here rely on; left out, the barcode is an invalid
// QVariant, as for a product without one.
QVariantMap product(qint64 id, const QString& name, const QVariant& barcode = {})
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("barcode"), barcode}};
}

// Keeps the order of the indices, so a comparison with its result checks the ranking as well as
// the matches.
QStringList names(const QList<QVariantMap>& rows, const QList<int>& indices)
{
    QStringList out;
    for (int i : indices)
        out << rows[i].value(QStringLiteral("name")).toString();
    return out;
}

TEST(ProductSearchTest, SuggestionsPutPrefixMatchesOfNameOrBarcodeFirst)
{
    const QList<QVariantMap> rows = {product(1, QStringLiteral("Apple juice"), QStringLiteral("1234")),
                                     product(2, QStringLiteral("Box of 12")),
                                     product(3, QStringLiteral("12 pack cola")),
                                     product(4, QStringLiteral("Zest"), QStringLiteral("5125")),
                                     product(5, QStringLiteral("Unrelated"), QStringLiteral("999"))};
    ProductSearch search;
    search.rebuild(rows);
    // The suggestions drop the blanks around the query. "Apple juice" comes first through its
    // barcode 1234 and "12 pack cola" through its name; "Box of 12" and "Zest" (5125) merely
    // contain 12 and follow. Within both groups the row order stays.
    const ProductSearch::Result result = search.search(QStringLiteral(" 12 "));
    EXPECT_EQ(names(rows, result.suggestions),
              (QStringList{"Apple juice", "12 pack cola", "Box of 12", "Zest"}));
    // The grid takes the query as typed: no name holds " 12 " with both blanks.
    EXPECT_TRUE(result.grid.isEmpty());
    EXPECT_EQ(names(rows, search.gridMatches(QStringLiteral("12"))),
              (QStringList{"Box of 12", "12 pack cola"}));
}

TEST(ProductSearchTest, GridMatchesNamesIgnoringCaseAndKeepsBlanks)
{
    const QList<QVariantMap> rows = {product(1, QStringLiteral("Apple")),
                                     product(2, QStringLiteral("banana")), product(3, QStringLiteral("Kiwi")),
                                     product(4, QStringLiteral("Ice tea"))};
    ProductSearch search;
    search.rebuild(rows);
    EXPECT_EQ(names(rows, search.gridMatches(QStringLiteral("A"))),
              (QStringList{"Apple", "banana", "Ice tea"}));
    // A single blank is a real query for the grid and finds the one name with a blank in it,
    // whereas suggestions for nothing but blanks are empty.
    EXPECT_EQ(names(rows, search.gridMatches(QStringLiteral(" "))), (QStringList{"Ice tea"}));
    EXPECT_TRUE(search.suggestions(QStringLiteral("  ")).isEmpty());
}

TEST(ProductSearchTest, CodeMatchesBarcodesBeforeIds)
{
    // Product 7's id is also the printed barcode of another product: the barcode wins.
    const QList<QVariantMap> rows = {product(7, QStringLiteral("Tea"), QStringLiteral("111")),
                                     product(8, QStringLiteral("Milk"), QStringLiteral("7")),
                                     product(9, QStringLiteral("Soap"), QStringLiteral(" abc12 "))};
    ProductSearch search;
    search.rebuild(rows);
    // "7" gives row 1, whose barcode it is, and not row 0, whose id it is. "8" and "9" match no
    // barcode and go by id. "ABC12" finds " abc12 " in spite of case and blanks. "08" and "+8"
    // would both parse as the number 8 but aren't written as the id is, so they find nothing.
    const struct
    {
        const char* code;
        int row;
    } cases[] = {{"7", 1}, {"8", 1}, {"9", 2}, {"111", 0}, {"ABC12", 2}, {"08", -1}, {"+8", -1}, {"10", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(search.findByCode(QString::fromLatin1(c.code)), c.row) << c.code;
}

TEST(ProductSearchTest, AnIdFindsItsFirstRowInAnyOrder)
{
    // Name order leaves the ids unsorted; a repeated id means its first row.
    const QList<QVariantMap> rows = {product(42, QStringLiteral("A")),   product(7, QStringLiteral("B")),
                                     product(1000, QStringLiteral("C")), product(7, QStringLiteral("D")),
                                     product(-3, QStringLiteral("E")),   product(42, QStringLiteral("F"))};
    ProductCatalogue catalogue = ProductCatalogue::fromRows(rows);
    const struct
    {
        qint64 id;
        int row;
    } cases[] = {{42, 0}, {7, 1}, {1000, 2}, {-3, 4}, {0, -1}, {8, -1}, {5000, -1}, {-10, -1}};
    // 42 and 7 occur twice and give rows 0 and 1, not 5 and 3. The ids that are missing lie below,
    // between and above the stored ones, so a lookup in sorted ids is tried at both ends.
    for (const auto& c : cases)
        EXPECT_EQ(catalogue.indexOf(c.id), c.row) << c.id;
    EXPECT_EQ(ProductCatalogue().indexOf(7), -1);

    // The search keeps the rows it was built from when the catalogue is loaded anew.
    ProductSearch search;
    search.rebuild(catalogue);
    catalogue =
        ProductCatalogue::fromRows({product(1, QStringLiteral("X")), product(7, QStringLiteral("Y"))});
    // Id 7 is in row 1 of the old and the new catalogue alike; 1000, still found, and 1, not
    // found, are what tell the two apart.
    EXPECT_EQ(search.findByCode(QStringLiteral("7")), 1);
    EXPECT_EQ(search.findByCode(QStringLiteral("1000")), 2);
    EXPECT_EQ(search.findByCode(QStringLiteral("1")), -1);
}

TEST(ProductSearchTest, NameResolutionNeedsOneMatchOrAnExactName)
{
    const QList<QVariantMap> rows = {
        product(1, QStringLiteral("Green Tea")), product(2, QStringLiteral("Tea")),
        product(3, QStringLiteral("Black Tea")), product(4, QStringLiteral("Coffee"))};
    ProductSearch search;
    search.rebuild(rows);
    // "coff" is part of one name and resolves. "TEA" is part of three but equals one whole name,
    // which wins. "ea" is part of the same three and equals none, so it is ambiguous, while
    // "juice" has no match at all, which isn't.
    const struct
    {
        const char* code;
        int row;
        bool ambiguous;
    } cases[] = {{"coff", 3, false}, {"TEA", 1, false}, {"ea", -1, true}, {"juice", -1, false}};
    for (const auto& c : cases) {
        // Starts as true so that the lookup has to write false itself in the cases that aren't
        // ambiguous.
        bool ambiguous = true;
        EXPECT_EQ(search.findByName(QString::fromLatin1(c.code), &ambiguous), c.row) << c.code;
        EXPECT_EQ(ambiguous, c.ambiguous) << c.code;
    }
}

} // namespace
