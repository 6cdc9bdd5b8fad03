#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <vector>

// One column of a row table: the row key it shows, its head and, where the stored value is not
// what the user reads, how to turn the row into text and colour.
struct RowColumn
{
    QString key;
    QString title;
    std::function<QString(const QVariantMap&)> text = {};
    std::function<QColor(const QVariantMap&)> colour = {};
    Qt::Alignment alignment = Qt::AlignLeading | Qt::AlignVCenter;
    int width = 0; // 0: the column takes a share of the free width
    int share = 1; // how many shares of the free width a column without a width takes
    std::function<bool(const QVariantMap&)> bold = {};
};

// A table of row maps with a filter that keeps the rows whose search keys contain the query
// (ignoring case). The rows are held once; filtering only rebuilds a list of row numbers, so it
// stays quick at 100,000 rows.
class RowTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int RowRole = Qt::UserRole + 1;

    explicit RowTableModel(QObject* parent = nullptr);

    void setColumns(QList<RowColumn> columns);
    const QList<RowColumn>& columns() const { return _columns; }
    // Which row keys the search looks in (the shown texts of the columns when empty).
    void setSearchKeys(QStringList keys);

    void setRows(QList<QVariantMap> rows);
    const QList<QVariantMap>& allRows() const { return _rows; }
    void setQuery(const QString& query);
    const QString& query() const { return _query; }
    // Whether blanks around the query are dropped (the default) or must match as typed.
    void setQueryTrimmed(bool trimmed);

    // The row shown at `row` of the filtered list.
    const QVariantMap& rowAt(int row) const { return _rows[_shown[size_t(row)]]; }
    // Where the first shown row with this key value is, or -1.
    int indexOf(const QString& key, const QVariant& value) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString _textOf(const QVariantMap& row, const RowColumn& column) const;
    void _buildHaystacks();
    void _filter();

    QList<RowColumn> _columns;
    QStringList _searchKeys;
    QList<QVariantMap> _rows;
    std::vector<QString> _haystacks; // lower-cased search texts per row
    std::vector<int> _shown;
    QString _query;
    QString _typed;
    bool _trimQuery = true;
};
