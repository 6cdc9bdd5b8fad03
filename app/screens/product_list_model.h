#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>

// Product rows for the grid and the suggestion list: a window of indices into a product list owned
// by the screen, so a keystroke that matches 90,000 products copies integers, not rows.
class ProductListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { RowRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    // Shows `indices` of `source`, or the whole of `source` when `indices` is null. The source
    // must stay alive and unchanged until the next call.
    void show(const QList<QVariantMap>* source, QList<int> indices);
    void showAll(const QList<QVariantMap>* source);

    const QVariantMap& rowAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const QList<QVariantMap>* _source = nullptr;
    QList<int> _indices;
    bool _all = false;
};
