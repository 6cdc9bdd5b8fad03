#include "screens/product_list_model.h"

void ProductListModel::show(const QList<QVariantMap>* source, QList<int> indices)
{
    beginResetModel();
    _source = source;
    _indices = std::move(indices);
    _all = false;
    endResetModel();
}

void ProductListModel::showAll(const QList<QVariantMap>* source)
{
    beginResetModel();
    _source = source;
    _indices.clear();
    _all = true;
    endResetModel();
}

const QVariantMap& ProductListModel::rowAt(int row) const
{
    return (*_source)[_all ? row : _indices[row]];
}

int ProductListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !_source)
        return 0;
    return int(_all ? _source->size() : _indices.size());
}

QVariant ProductListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const QVariantMap& row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.value(QStringLiteral("name"));
    case RowRole:
        return row;
    default:
        return {};
    }
}
