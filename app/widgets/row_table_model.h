#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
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
    // The same three from the row's number among all rows, without a map; they come first when
    // set. A table over a RowSource reads its cells through these.
    std::function<QString(int)> textAt = {};
    std::function<QColor(int)> colourAt = {};
    std::function<bool(int)> boldAt = {};
};

// Rows a RowTableModel shows without holding them as maps, from a compact store of their own: the
// model reads the values it needs row by row and makes a map only of a row acted on.
class RowSource
{
public:
    virtual ~RowSource() = default;
    virtual int size() const = 0;
    // The value under a row key, as the row's map would hold it.
    virtual QVariant value(int row, const QString& key) const = 0;
    // The value as text, added to `out`; a store of texts can spare the variant.
    virtual void appendText(int row, const QString& key, QString& out) const;
    virtual QVariantMap row(int row) const = 0;
};

// A table of row maps (or of a RowSource's rows) with a filter that keeps the rows whose search
// keys contain the query (ignoring case). The rows are held once and their search texts in one
// buffer; filtering only rebuilds a list of row numbers, so it stays quick at 100,000 rows.
class RowTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int RowRole = Qt::UserRole + 1;
    // The stored value under the column's key.
    static constexpr int ValueRole = Qt::UserRole + 2;

    explicit RowTableModel(QObject* parent = nullptr);

    void setColumns(QList<RowColumn> columns);
    const QList<RowColumn>& columns() const { return _columns; }
    // Which row keys the search looks in (the shown texts of the columns when empty).
    void setSearchKeys(QStringList keys);

    void setRows(QList<QVariantMap> rows);
    // The rows from a source instead of maps; allRows() is empty then.
    void setSource(std::shared_ptr<const RowSource> source);
    const QList<QVariantMap>& allRows() const { return _rows; }
    int totalCount() const { return _source ? _source->size() : int(_rows.size()); }
    void setQuery(const QString& query);
    const QString& query() const { return _query; }
    // Whether blanks around the query are dropped (the default) or must match as typed.
    void setQueryTrimmed(bool trimmed);

    // The row shown at `row` of the filtered list.
    QVariantMap rowAt(int row) const { return _rowMap(_shown[size_t(row)]); }
    // Its number among all rows.
    int sourceRow(int row) const { return _shown[size_t(row)]; }
    // The value under a key of the row shown at `row`.
    QVariant valueAt(int row, const QString& key) const { return _valueAt(_shown[size_t(row)], key); }
    // Where the first shown row with this key value is, or -1.
    int indexOf(const QString& key, const QVariant& value) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVariantMap _rowMap(int at) const { return _source ? _source->row(at) : _rows[at]; }
    QVariant _valueAt(int at, const QString& key) const
    {
        return _source ? _source->value(at, key) : _rows[at].value(key);
    }
    QString _textOf(int at, const RowColumn& column) const;
    void _buildHaystacks();
    void _filter();

    QList<RowColumn> _columns;
    QStringList _searchKeys;
    QList<QVariantMap> _rows;
    std::shared_ptr<const RowSource> _source;
    // The lower-cased search texts of all rows in UTF-8, one after the other; row i's runs from
    // _haystackStart[i] to _haystackStart[i + 1].
    QByteArray _haystack;
    std::vector<int> _haystackStart;
    std::vector<int> _shown;
    QString _query;
    QByteArray _needle;
    QString _typed;
    bool _trimQuery = true;
};
