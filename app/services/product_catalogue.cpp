/*
 * Turns product rows or raw UTF-8 records into parallel columns and answers lookups by row index
 * or id. Both append overloads send the fixed-size values through _appendNumbers and then add
 * three texts to one shared buffer, recording where each ends, so index i means the same product
 * in every column. The order of calls is reserve if the count is known, then the appends, then
 * finish, which builds the id order that indexOf searches. Absent values are marked by flag bits,
 * because the columns themselves then hold only 0 or an empty text.
 */
#include "services/product_catalogue.h"

#include "services/store_values.h"

#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <numeric>

qint64 ProductCatalogue::wholeUnits(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return 0;
    // Integers are returned without passing through double, which would lose digits above 2^53.
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    default:
        break;
    }
    // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2. Text that is no number converts
    // to 0.
    const double number = value.toDouble();
    return std::isfinite(number) ? qint64(std::trunc(number)) : 0;
}

ProductCatalogue ProductCatalogue::fromRows(const QList<QVariantMap>& rows)
{
    ProductCatalogue catalogue;
    catalogue.reserve(rows.size());
    for (const QVariantMap& row : rows) {
        Product product;
        product.id = row.value(QStringLiteral("id")).toLongLong();
        product.name = row.value(QStringLiteral("name")).toString();
        product.barcode = textOrNone(row.value(QStringLiteral("barcode")));
        product.price = row.value(QStringLiteral("price")).toDouble();
        product.buyingPrice = row.value(QStringLiteral("buying_price")).toDouble();
        product.stock = wholeUnits(row.value(QStringLiteral("stock")));
        const QVariant category = row.value(QStringLiteral("category_id"));
        // A missing category stays unset, so it is not mistaken for a category with id 0.
        if (!category.isNull() && category.isValid())
            product.categoryId = category.toLongLong();
        const QVariant tax = row.value(QStringLiteral("category_tax_percent"));
        if (!tax.isNull() && tax.isValid())
            product.categoryTaxPercent = tax.toDouble();
        product.imagePath = textOrNone(row.value(QStringLiteral("image_path")));
        catalogue.append(product);
    }
    catalogue.finish();
    return catalogue;
}

void ProductCatalogue::reserve(qsizetype n)
{
    _ids.reserve(n);
    _prices.reserve(n);
    _buyingPrices.reserve(n);
    _stocks.reserve(n);
    _categoryIds.reserve(n);
    _taxes.reserve(n);
    _flags.reserve(n);
    // Three text ends per product plus the leading 0: 100 products need 301 entries.
    _textStart.reserve(3 * n + 1);
    // 40 characters per product is only a starting size; longer texts make the buffer grow.
    _texts.reserve(n * 40);
}

void ProductCatalogue::_appendNumbers(qint64 id, double price, double buyingPrice, qint64 stock,
                                      std::optional<qint64> categoryId, std::optional<double> tax,
                                      quint8 flags)
{
    // The flag has to be set here, since the column gets a plain 0 below to keep all columns
    // equally long.
    if (!categoryId)
        flags |= NoCategory;
    if (!tax)
        flags |= NoTax;
    _ids.append(id);
    _prices.append(price);
    _buyingPrices.append(buyingPrice);
    _stocks.append(stock);
    _categoryIds.append(categoryId.value_or(0));
    _taxes.append(tax.value_or(0.0));
    _flags.append(flags);
}

void ProductCatalogue::append(const Product& product)
{
    quint8 flags = 0;
    if (!product.barcode)
        flags |= NoBarcode;
    if (!product.imagePath)
        flags |= NoImage;
    _appendNumbers(product.id, product.price, product.buyingPrice, product.stock, product.categoryId,
                   product.categoryTaxPercent, flags);
    _texts += product.name;
    // The end of a text is recorded even when the field is absent, so each row adds exactly three
    // offsets. On an empty catalogue, name "Tea", no barcode and picture "t.png" give the offsets
    // 0, 3, 3, 8.
    _textStart.append(int(_texts.size()));
    if (product.barcode)
        _texts += *product.barcode;
    _textStart.append(int(_texts.size()));
    if (product.imagePath)
        _texts += *product.imagePath;
    _textStart.append(int(_texts.size()));
}

void ProductCatalogue::_appendUtf8(QByteArrayView text)
{
    if (!text.isEmpty()) {
        // Decoded straight into the shared buffer: no string per field.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const qsizetype start = _texts.size();
        // requiredSpace is an upper bound, since a character can take several UTF-8 bytes; the
        // second resize cuts the buffer back to what was really written.
        _texts.resize(start + decoder.requiredSpace(text.size()));
        QChar* end = decoder.appendToBuffer(_texts.data() + start, text);
        _texts.resize(end - _texts.constData());
    }
    _textStart.append(int(_texts.size()));
}

void ProductCatalogue::append(const RawProduct& product)
{
    quint8 flags = 0;
    // Only a null view counts as absent. An empty view that is not null is a present, empty text,
    // and row() returns it as such.
    if (product.barcode.isNull())
        flags |= NoBarcode;
    if (product.imagePath.isNull())
        flags |= NoImage;
    _appendNumbers(product.id, product.price, product.buyingPrice, product.stock, product.categoryId,
                   product.categoryTaxPercent, flags);
    _appendUtf8(product.name);
    _appendUtf8(product.barcode);
    _appendUtf8(product.imagePath);
}

void ProductCatalogue::finish()
{
    _ids.squeeze();
    _prices.squeeze();
    _buyingPrices.squeeze();
    _stocks.squeeze();
    _categoryIds.squeeze();
    _taxes.squeeze();
    _flags.squeeze();
    _textStart.squeeze();
    _texts.squeeze();
    // A sorted list of row numbers costs a quarter of a hash; among equal ids the first row comes
    // first, and that is the one found.
    _byId.resize(_ids.size());
    // Rows appended after this point are not found by indexOf until finish runs again.
    std::iota(_byId.begin(), _byId.end(), 0);
    std::stable_sort(_byId.begin(), _byId.end(), [this](int a, int b) { return _ids[a] < _ids[b]; });
}

std::optional<qint64> ProductCatalogue::categoryId(qsizetype i) const
{
    if (_flags[i] & NoCategory)
        return std::nullopt;
    return _categoryIds[i];
}

std::optional<double> ProductCatalogue::categoryTaxPercent(qsizetype i) const
{
    if (_flags[i] & NoTax)
        return std::nullopt;
    return _taxes[i];
}

// A binary search over _byId. With ids 7, 3, 7 the order is 1, 0, 2, so looking up 7 gives row 0,
// the earlier of the two.
qsizetype ProductCatalogue::indexOf(qint64 id) const
{
    const auto found = std::lower_bound(_byId.cbegin(), _byId.cend(), id,
                                        [this](int row, qint64 wanted) { return _ids[row] < wanted; });
    return found != _byId.cend() && _ids[*found] == id ? *found : -1;
}

QVariantMap ProductCatalogue::row(qsizetype i) const
{
    const quint8 flags = _flags[i];
    // Absent and empty texts look the same in the buffer; only the flag decides between a null and
    // an empty string.
    const auto textOrNull = [&](int field, Flag absent) {
        return (flags & absent) ? QVariant() : QVariant(_text(i, field).toString());
    };
    return {
        {QStringLiteral("id"), _ids[i]},
        {QStringLiteral("name"), name(i).toString()},
        {QStringLiteral("barcode"), textOrNull(1, NoBarcode)},
        {QStringLiteral("price"), _prices[i]},
        {QStringLiteral("buying_price"), _buyingPrices[i]},
        {QStringLiteral("stock"), _stocks[i]},
        {QStringLiteral("category_id"), (flags & NoCategory) ? QVariant() : QVariant(_categoryIds[i])},
        {QStringLiteral("category_tax_percent"), (flags & NoTax) ? QVariant() : QVariant(_taxes[i])},
        {QStringLiteral("image_path"), textOrNull(2, NoImage)},
    };
}
