/*
 * Maps view rows to catalogue rows, either one to one or through the index list; every switch is a
 * full model reset.
 */
#include "screens/product_list_model.h"

// An empty list shows no rows; the whole catalogue needs showAll.
void ProductListModel::show(const ProductCatalogue* source, QList<int> indices)
{
    beginResetModel();
    _source = source;
    _indices = std::move(indices);
    _all = false;
    endResetModel();
}

void ProductListModel::showAll(const ProductCatalogue* source)
{
    beginResetModel();
    _source = source;
    _indices.clear();
    _all = true;
    endResetModel();
}

// Unchecked: needs a source and a row below rowCount, which data tests first.
QVariantMap ProductListModel::rowAt(int row) const
{
    return _source->row(_sourceIndex(row));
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
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return _source->name(_sourceIndex(index.row())).toString();
    case RowRole:
        return rowAt(index.row());
    default:
        return {};
    }
}
