/*
 * Serves row maps to a view through a filter. _rows holds the data, _haystacks one lower-cased
 * search text per row at the same position, and _shown the numbers of the rows that pass, so view
 * rows are positions in _shown. Haystacks must be rebuilt before _filter runs whenever rows or
 * search keys change. Without search keys they are made from the column texts, so set the columns
 * before the rows.
 */
#include "widgets/row_table_model.h"

#include <QFont>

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
    _rows = std::move(rows);
    _buildHaystacks();
    _filter();
    endResetModel();
}

// Runs the text as it was typed through setQuery again, because _query has already lost its outer
// blanks and its case.
void RowTableModel::setQueryTrimmed(bool trimmed)
{
    _trimQuery = trimmed;
    setQuery(_typed);
}

void RowTableModel::setQuery(const QString& query)
{
    _typed = query;
    const QString q = (_trimQuery ? query.trimmed() : query).toLower();
    // Compared after normalising: with trimming on, going from "Tea" to "tea " resets nothing, and
    // the view keeps its selection and scroll position.
    if (q == _query)
        return;
    beginResetModel();
    _query = q;
    _filter();
    endResetModel();
}

int RowTableModel::indexOf(const QString& key, const QVariant& value) const
{
    // A row without the key also yields an invalid value, so searching for one would match the
    // first such row.
    if (!value.isValid())
        return -1;
    for (size_t i = 0; i < _shown.size(); ++i)
        if (_rows[_shown[i]].value(key) == value)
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
    // rowAt does no range check of its own, so it is done here first.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const QVariantMap& row = rowAt(index.row());
    const RowColumn& column = _columns[index.column()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return _textOf(row, column);
    case Qt::ForegroundRole:
        if (column.colour) {
            const QColor colour = column.colour(row);
            if (colour.isValid())
                return colour;
        }
        // No colour leaves the choice to the view's own palette.
        return {};
    case Qt::TextAlignmentRole:
        return int(column.alignment);
    case Qt::FontRole:
        if (column.bold && column.bold(row)) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case RowRole:
        return row;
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

QString RowTableModel::_textOf(const QVariantMap& row, const RowColumn& column) const
{
    if (column.text)
        return column.text(row);
    return row.value(column.key).toString();
}

void RowTableModel::_buildHaystacks()
{
    _haystacks.clear();
    _haystacks.reserve(size_t(_rows.size()));
    for (const QVariantMap& row : _rows) {
        QString text;
        if (_searchKeys.isEmpty()) {
            // The control character after each text keeps a match from running across two fields:
            // "ab" followed by "cd" is not found by "bc".
            for (const RowColumn& column : _columns)
                text += _textOf(row, column) + QChar(0x1F);
        } else {
            for (const QString& key : _searchKeys)
                text += row.value(key).toString() + QChar(0x1F);
        }
        _haystacks.push_back(text.toLower());
    }
}

// Keeps the order of _rows. If only rows 0 and 2 match, _shown is {0, 2} and rowAt(1) returns row
// 2. An empty query keeps every row.
void RowTableModel::_filter()
{
    _shown.clear();
    _shown.reserve(size_t(_rows.size()));
    for (int i = 0; i < _rows.size(); ++i)
        if (_query.isEmpty() || _haystacks[size_t(i)].contains(_query))
            _shown.push_back(i);
}
