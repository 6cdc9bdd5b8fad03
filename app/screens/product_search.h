#pragma once

#include "services/product_catalogue.h"

#include <QList>
#include <QString>
#include <QVariantMap>

// The lower-cased names and barcodes of the loaded products, kept in two flat buffers so that a
// keystroke scans contiguous memory instead of chasing one heap string per product. Rows are
// referred to by their index in the product list the index was built from.
class ProductSearch
{
public:
    struct Result
    {
        QList<int> grid;        // names containing the query as typed, in list order
        QList<int> suggestions; // prefix matches first, then other matches, each in list order
    };

    void rebuild(const ProductCatalogue& products);
    void rebuild(const QList<QVariantMap>& products);
    int size() const { return int(_nameStart.size()) - 1; }

    // Both lists of one keystroke in a single pass: the grid matches the query untrimmed, the
    // suggestions match it trimmed, on names and barcodes.
    Result search(const QString& query) const;
    QList<int> gridMatches(const QString& query) const;
    QList<int> suggestions(const QString& query) const;

    // The row a typed or scanned code names: the first whose barcode, trimmed, equals the code
    // ignoring case; only when no barcode does, the first whose id is written exactly as the code
    // (an id must never shadow a product's printed barcode). -1 when none.
    int findByCode(const QString& code) const;
    // Among the rows whose name contains the code, the one the code means: the only one, or the
    // first whose name equals it ignoring case. -1 when none or when the code stays ambiguous;
    // `ambiguous` tells the two apart.
    int findByName(const QString& code, bool* ambiguous) const;

private:
    QStringView nameAt(int i) const;
    QStringView barcodeAt(int i) const;

    QString _names;
    QString _barcodes;
    QList<int> _nameStart{0};
    QList<int> _barcodeStart{0};
    // The rows searched (shared, not copied): their ids for findByCode.
    ProductCatalogue _products;
    // One bit per character class present; a row whose bits lack one of the query's cannot
    // contain it, so most rows of a longer query are ruled out without a substring search.
    QList<quint64> _nameBits;
    QList<quint64> _barcodeBits;
};
