/*
 * Finds products by part of their name or barcode in lower-cased text packed into two long
 * strings. A rebuild fills these, the offsets where rows start and a 64-bit mask of each row's
 * characters, all in step with the catalogue's row numbers, which the lookups return. A search
 * tests the mask first and reads a row's text only if the mask holds all of the query's bits.
 */
#include "screens/product_search.h"

namespace {

// Letters and digits get a bit each; everything else shares the remaining ones.
quint64 bitsOf(QStringView text)
{
    // Expects lower case: a capital would land in the shared range and miss its letter's bit. For
    // instance c sets bit 2, 7 sets bit 33 and a hyphen, code 45, sets bit 39.
    quint64 bits = 0;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        int bit;
        if (c >= u'a' && c <= u'z')
            bit = c - u'a';
        else if (c >= u'0' && c <= u'9')
            bit = 26 + (c - u'0');
        else if (c < 128)
            bit = 36 + c % 14;
        else
            bit = 50 + c % 14;
        bits |= quint64(1) << bit;
    }
    return bits;
}

// Appends the text lower-cased; plain ASCII, the usual case, without a temporary string.
QStringView appendLower(QString& buffer, QStringView text)
{
    const qsizetype start = buffer.size();
    const qsizetype n = text.size();
    buffer.resize(start + n);
    QChar* out = buffer.data() + start;
    const QChar* in = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i].unicode();
        if (c >= 128) {
            // Drops the half-written part and lower-cases the whole text by Unicode rules, which
            // can change its length; rebuild() therefore takes offsets from the buffer's size, not
            // the source's.
            buffer.truncate(start);
            buffer += text.toString().toLower();
            return QStringView(buffer).mid(start);
        }
        out[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
    }
    return QStringView(buffer).mid(start);
}

} // namespace

void ProductSearch::rebuild(const QList<QVariantMap>& products)
{
    rebuild(ProductCatalogue::fromRows(products));
}

void ProductSearch::rebuild(const ProductCatalogue& products)
{
    // Taken first, so the rows of the last build are let go before the new buffers grow.
    _products = products;
    _names.clear();
    _barcodes.clear();
    _nameStart.clear();
    _barcodeStart.clear();
    _nameBits.clear();
    _barcodeBits.clear();
    const qsizetype n = products.size();
    _names.reserve(n * 24);
    _barcodes.reserve(n * 13);
    _nameStart.reserve(n + 1);
    _barcodeStart.reserve(n + 1);
    _nameBits.reserve(n);
    _barcodeBits.reserve(n);
    // One entry more than there are rows, so each row ends where the next starts: Tea and Milk
    // give 0, 3, 7, and row 1 is the 4 characters from 3.
    _nameStart.append(0);
    _barcodeStart.append(0);
    for (qsizetype i = 0; i < n; ++i) {
        _nameBits.append(bitsOf(appendLower(_names, products.name(i))));
        _barcodeBits.append(bitsOf(appendLower(_barcodes, products.barcode(i))));
        _nameStart.append(int(_names.size()));
        _barcodeStart.append(int(_barcodes.size()));
    }
    _names.squeeze();
    _barcodes.squeeze();
}

QStringView ProductSearch::nameAt(int i) const
{
    return QStringView(_names).mid(_nameStart[i], _nameStart[i + 1] - _nameStart[i]);
}

QStringView ProductSearch::barcodeAt(int i) const
{
    return QStringView(_barcodes).mid(_barcodeStart[i], _barcodeStart[i + 1] - _barcodeStart[i]);
}

namespace {

qsizetype find(QStringView haystack, const QString& needle)
{
    // A single character takes the vectorised character search.
    return needle.size() == 1 ? haystack.indexOf(needle.front()) : haystack.indexOf(needle);
}

} // namespace

ProductSearch::Result ProductSearch::search(const QString& query) const
{
    Result result;
    if (query.isEmpty())
        return result;
    const QString asTyped = query.toLower();
    const QString trimmed = query.trimmed().toLower();
    const bool sameQuery = asTyped == trimmed;
    const quint64 typedBits = bitsOf(asTyped);
    const quint64 trimmedBits = bitsOf(trimmed);
    const QChar* names = _names.constData();
    const QChar* barcodes = _barcodes.constData();
    const int* nameStart = _nameStart.constData();
    const int* barcodeStart = _barcodeStart.constData();
    const quint64* nameBits = _nameBits.constData();
    const quint64* barcodeBits = _barcodeBits.constData();
    const int n = size();
    // Room for every row up front: a one-letter query matches most of them, and growing three
    // lists step by step would copy them over and over.
    result.grid.reserve(n);
    result.suggestions.reserve(n);
    QList<int> others;
    others.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QStringView name(names + nameStart[i], nameStart[i + 1] - nameStart[i]);
        // A full mask only permits a match, as with ab against ba, so the text decides; a missing
        // bit rules the row out.
        const qsizetype pos = (nameBits[i] & typedBits) == typedBits ? find(name, asTyped) : -1;
        if (pos >= 0)
            result.grid.append(i);
        if (trimmed.isEmpty())
            continue;
        // The grid wants blanks as typed, suggestions do not: for tea and one blank, Green tea
        // misses the grid yet is still suggested.
        const qsizetype namePos =
            sameQuery ? pos : ((nameBits[i] & trimmedBits) == trimmedBits ? find(name, trimmed) : -1);
        // Names that begin with the query go to the front; leaving here keeps the row from being
        // added again through its barcode.
        if (namePos == 0) {
            result.suggestions.append(i);
            continue;
        }
        const QStringView barcode(barcodes + barcodeStart[i], barcodeStart[i + 1] - barcodeStart[i]);
        const qsizetype barcodePos =
            (barcodeBits[i] & trimmedBits) == trimmedBits && !barcode.isEmpty() ? find(barcode, trimmed) : -1;
        if (barcodePos == 0)
            result.suggestions.append(i);
        else if (namePos > 0 || barcodePos > 0)
            others.append(i);
    }
    // Hits further inside a name or barcode follow those at the start, both groups in row order.
    if (result.suggestions.isEmpty())
        result.suggestions = std::move(others);
    else
        result.suggestions += others;
    return result;
}

QList<int> ProductSearch::gridMatches(const QString& query) const
{
    return search(query).grid;
}

QList<int> ProductSearch::suggestions(const QString& query) const
{
    return search(query).suggestions;
}

int ProductSearch::findByCode(const QString& code) const
{
    const QString wanted = code.toLower();
    const int n = size();
    // The first row wins when barcodes repeat, and a barcode is preferred to an id of the same
    // digits.
    for (int i = 0; i < n; ++i)
        if (barcodeAt(i).trimmed() == wanted)
            return i;
    bool isNumber = false;
    const qint64 id = code.toLongLong(&isNumber);
    // Only the plain spelling counts as an id: 007 reads as 7 and is written back as 7, so it is
    // refused.
    if (!isNumber || QString::number(id) != code)
        return -1;
    return int(_products.indexOf(id));
}

int ProductSearch::findByName(const QString& code, bool* ambiguous) const
{
    *ambiguous = false;
    // A single hit is taken even if the name goes on. With Tea and Tea bags, tea falls through to
    // the exact name below, while te is reported as ambiguous.
    const QList<int> matches = gridMatches(code);
    if (matches.size() == 1)
        return matches.first();
    const QString wanted = code.toLower();
    for (int i : matches)
        if (nameAt(i) == wanted)
            return i;
    *ambiguous = matches.size() > 1;
    return -1;
}
