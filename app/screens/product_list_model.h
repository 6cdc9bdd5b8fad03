#pragma once

#include "services/product_catalogue.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>

// Product rows for the grid and the suggestion list: a window of indices into a catalogue owned
// by the screen, so a keystroke that matches 90,000 products copies integers, not rows.
class ProductListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { RowRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    // Shows `indices` of `source`, or the whole of `source` when `indices` is null. The source
    // must stay alive and unchanged until the next call.
    void show(const ProductCatalogue* source, QList<int> indices);
    void showAll(const ProductCatalogue* source);

    // The shown product as a row (see ProductCatalogue::row).
    QVariantMap rowAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    int _sourceIndex(int row) const { return _all ? row : _indices[row]; }

    const ProductCatalogue* _source = nullptr;
    QList<int> _indices;
    bool _all = false;
};
