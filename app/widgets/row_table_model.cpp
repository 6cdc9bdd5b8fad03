/*
 * Keeps a table's rows, as maps or behind a RowSource, and shows the ones whose numbers stand in
 * _shown. New rows, a new source or new search keys rebuild the search buffer and then the filter;
 * a new query runs only the filter. With no search keys the buffer takes its texts from the
 * columns as they stand, so columns are set before the rows. A source must keep its size until the
 * next setSource(), since the offsets and row numbers are made for it.
 */
#include "widgets/row_table_model.h"

#include <QByteArrayMatcher>
#include <QFont>

#include <numeric>

namespace {

// Adds the text lower-cased in UTF-8; plain ASCII, the usual case, without a temporary string.
void appendLowerUtf8(QByteArray& out, const QString& text)
{
    // One non-ASCII character sends the whole text through Qt's own lower-casing: for "CAFÉ" the
    // bytes "caf" are cut off again and "café" goes in as five bytes.
    const qsizetype start = out.size();
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= 128) {
            out.truncate(start);
            out += text.toLower().toUtf8();
            return;
        }
        out += char(c >= u'A' && c <= u'Z' ? c + 32 : c);
    }
}

} // namespace

void RowSource::appendText(int row, const QString& key, QString& out) const
{
    out += value(row, key).toString();
}

RowTableModel::RowTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void RowTableModel::setColumns(QList<RowColumn> columns)
{
    beginResetModel();
    _columns = std::move(columns);
    endResetModel();
}

void RowTableModel::setSearchKeys(QStringList keys)
{
    _searchKeys = std::move(keys);
    _buildHaystacks();
    beginResetModel();
    _filter();
    endResetModel();
}

void RowTableModel::setRows(QList<QVariantMap> rows)
{
    beginResetModel();
    // The source goes first: while it is set, totalCount() and the value readers prefer it to the
    // maps, and the search texts would come from the old rows.
    _source.reset();
    _rows = std::move(rows);
    _buildHaystacks();
    _filter();
    endResetModel();
}

void RowTableModel::setSource(std::shared_ptr<const RowSource> source)
{
    beginResetModel();
    // With the maps cleared, a null source gives an empty table.
    _rows.clear();
    _source = std::move(source);
    _buildHaystacks();
    _filter();
    endResetModel();
}

void RowTableModel::setQueryTrimmed(bool trimmed)
{
    _trimQuery = trimmed;
    // Starts again from the text as typed, because _query may have lost its blanks.
    setQuery(_typed);
}

void RowTableModel::setQuery(const QString& query)
{
    _typed = query;
    // Lower-cased like the search buffer, so that _filter() can compare bytes. With trimming on,
    // "Tea " typed after "tea" is the same query and the views are not reset.
    const QString q = (_trimQuery ? query.trimmed() : query).toLower();
    if (q == _query)
        return;
    beginResetModel();
    _query = q;
    _needle = q.toUtf8();
    _filter();
    endResetModel();
}

int RowTableModel::indexOf(const QString& key, const QVariant& value) const
{
    // A row without the key yields an invalid variant, which would equal an invalid value and give
    // a false hit.
    if (!value.isValid())
        return -1;
    for (size_t i = 0; i < _shown.size(); ++i)
        if (_valueAt(_shown[i], key) == value)
            return int(i);
    return -1;
}

int RowTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_shown.size());
}

int RowTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_columns.size());
}

QVariant RowTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const int at = _shown[size_t(index.row())];
    const RowColumn& column = _columns[index.column()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return _textOf(at, column);
    case Qt::ForegroundRole: {
        // The callback by row number is asked first, as the other one costs a whole row map for
        // each cell painted.
        const QColor colour = column.colourAt ? column.colourAt(at)
                              : column.colour ? column.colour(_rowMap(at))
                                              : QColor();
        if (colour.isValid())
            return colour;
        return {};
    }
    case Qt::TextAlignmentRole:
        return int(column.alignment);
    case Qt::FontRole:
        if (column.boldAt ? column.boldAt(at) : column.bold && column.bold(_rowMap(at))) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case RowRole:
        return _rowMap(at);
    case ValueRole:
        return column.key.isEmpty() ? QVariant() : _valueAt(at, column.key);
    default:
        return {};
    }
}

QVariant RowTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= _columns.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return _columns[section].title;
    if (role == Qt::TextAlignmentRole)
        return int(_columns[section].alignment);
    return {};
}

QString RowTableModel::_textOf(int at, const RowColumn& column) const
{
    if (column.textAt)
        return column.textAt(at);
    if (column.text)
        return column.text(_rowMap(at));
    return _valueAt(at, column.key).toString();
}

void RowTableModel::_buildHaystacks()
{
    const int n = totalCount();
    _haystack.clear();
    _haystack.reserve(qsizetype(n) * 32);
    // Holds the 0 of the first row and then the end of each row, so n rows have n + 1 offsets and
    // the last is the size of the buffer.
    _haystackStart.assign(1, 0);
    _haystackStart.reserve(size_t(n) + 1);
    QString text;
    for (int i = 0; i < n; ++i) {
        text.clear();
        if (_searchKeys.isEmpty()) {
            for (const RowColumn& column : std::as_const(_columns))
                text += _textOf(i, column) + QChar(0x1F);
        } else {
            for (const QString& key : std::as_const(_searchKeys)) {
                if (_source)
                    _source->appendText(i, key, text);
                else
                    text += _rows[i].value(key).toString();
                // Ends each field, so a query does not match across two: "tea" followed by "890"
                // is no hit for "tea890".
                text += QChar(0x1F);
            }
        }
        appendLowerUtf8(_haystack, text);
        _haystackStart.push_back(int(_haystack.size()));
    }
    _haystack.squeeze();
}

// Leaves _shown in ascending row order. For the texts "tea" and "green tea", each with its
// separator, the offsets are 0, 4 and 14. The query "tea" hits at 0, the search resumes at 4 and
// hits at 10, so a row is listed once however often it matches.
void RowTableModel::_filter()
{
    const int n = totalCount();
    _shown.clear();
    if (_needle.isEmpty()) {
        _shown.resize(size_t(n));
        std::iota(_shown.begin(), _shown.end(), 0);
        return;
    }
    // One pass over all the texts: a match is kept when it lies inside one row's text, and the
    // search goes on after that row. UTF-8 matches only whole characters, so a byte match is a
    // match of the text.
    const QByteArrayMatcher matcher(_needle);
    const QByteArrayView haystack(_haystack);
    const qsizetype length = _needle.size();
    qsizetype from = 0;
    int row = 0;
    while (row < n) {
        const qsizetype at =
            length == 1 ? haystack.indexOf(_needle.front(), from) : matcher.indexIn(haystack, from);
        if (at < 0)
            break;
        // Steps over rows that end before the hit, empty ones included. A hit lies inside the
        // buffer, so this stops at the last row at the latest.
        while (_haystackStart[size_t(row) + 1] <= at)
            ++row;
        const qsizetype end = _haystackStart[size_t(row) + 1];
        if (at + length <= end) {
            _shown.push_back(row);
            ++row;
            from = end;
        } else {
            // The hit runs over into the next row. Only one byte is skipped, since a proper hit
            // may begin inside this one.
            from = at + 1;
        }
    }
}
