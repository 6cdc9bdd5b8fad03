#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVariantMap>

#include <optional>

// The shop's products as the selling screen holds them: one column per field, the texts of all
// products in one buffer, so 100,000 products cost a few flat arrays instead of a map of variants
// each. Copies share the data (every member is implicitly shared); a catalogue is built once and
// then only read. Rows are addressed by their index, in the order they were appended.
class ProductCatalogue
{
public:
    struct Product
    {
        qint64 id = 0;
        QString name;
        std::optional<QString> barcode;
        double price = 0.0;
        double buyingPrice = 0.0;
        qint64 stock = 0;
        std::optional<qint64> categoryId;
        std::optional<double> categoryTaxPercent;
        std::optional<QString> imagePath;
    };

    // A stock level in whole units, as the stock rule counts it: null as 0, a real number or its
    // text truncated, anything not finite as 0.
    static qint64 wholeUnits(const QVariant& value);

    // The columns a catalogue row holds, as the store's product rows name them.
    static ProductCatalogue fromRows(const QList<QVariantMap>& rows);

    // The store's reader hands the texts over as read, in UTF-8, sparing a string per field; a
    // null view is an absent value.
    struct RawProduct
    {
        qint64 id = 0;
        QByteArrayView name;
        QByteArrayView barcode;
        double price = 0.0;
        double buyingPrice = 0.0;
        qint64 stock = 0;
        std::optional<qint64> categoryId;
        std::optional<double> categoryTaxPercent;
        QByteArrayView imagePath;
    };

    void reserve(qsizetype n);
    void append(const Product& product);
    void append(const RawProduct& product);
    // Ends the building: spare capacity is given back and the rows are ordered by id for indexOf.
    void finish();

    qsizetype size() const { return _ids.size(); }
    bool isEmpty() const { return _ids.isEmpty(); }

    qint64 id(qsizetype i) const { return _ids[i]; }
    QStringView name(qsizetype i) const { return _text(i, 0); }
    // Empty when the product has none.
    QStringView barcode(qsizetype i) const { return _text(i, 1); }
    QStringView imagePath(qsizetype i) const { return _text(i, 2); }
    double price(qsizetype i) const { return _prices[i]; }
    double buyingPrice(qsizetype i) const { return _buyingPrices[i]; }
    qint64 stock(qsizetype i) const { return _stocks[i]; }
    std::optional<qint64> categoryId(qsizetype i) const;
    std::optional<double> categoryTaxPercent(qsizetype i) const;

    // The first row of that id, or -1.
    qsizetype indexOf(qint64 id) const;

    // The row as the store's product rows give it ("id", "name", "barcode", "price", "buying_price",
    // "stock", "category_id", "category_tax_percent", "image_path"; absent values null), for the few
    // places that take a row: a cart line, a product sheet.
    QVariantMap row(qsizetype i) const;

private:
    enum Flag : quint8 { NoBarcode = 1, NoImage = 2, NoCategory = 4, NoTax = 8 };

    void _appendNumbers(qint64 id, double price, double buyingPrice, qint64 stock,
                        std::optional<qint64> categoryId, std::optional<double> tax, quint8 flags);
    void _appendUtf8(QByteArrayView text);

    QStringView _text(qsizetype i, int field) const
    {
        const qsizetype at = i * 3 + field;
        return QStringView(_texts).mid(_textStart[at], _textStart[at + 1] - _textStart[at]);
    }

    QList<qint64> _ids;
    QList<double> _prices;
    QList<double> _buyingPrices;
    QList<qint64> _stocks;
    QList<qint64> _categoryIds;
    QList<double> _taxes;
    QList<quint8> _flags;
    // Name, barcode and picture path of each row, one after the other; row i's field f starts at
    // _textStart[3 * i + f].
    QString _texts;
    QList<int> _textStart{0};
    // Row indices in id order (first row of an id first), for finding a row by id.
    QList<int> _byId;
};
