#pragma once

#include "services/product_catalogue.h"
#include "widgets/row_table_model.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QStyledItemDelegate>

class ProductImage;

// The product list's rows read straight from the catalogue, under the keys of the store's product
// rows; a map is made only of a row acted on.
class ProductCatalogueRows : public RowSource
{
public:
    explicit ProductCatalogueRows(ProductCatalogue products) : _products(std::move(products)) {}

    int size() const override { return int(_products.size()); }
    QVariant value(int row, const QString& key) const override;
    void appendText(int row, const QString& key, QString& out) const override;
    QVariantMap row(int row) const override { return _products.row(row); }

private:
    ProductCatalogue _products;
};

// The product list's picture column: each row's picture as a small rounded thumbnail. Only rows
// in view are drawn, and a picture is read once (off the UI thread, by ProductImage) and then kept.
class ProductThumbnailDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int side = 34;

    explicit ProductThumbnailDelegate(QWidget* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // Pictures still being read (tests wait for them).
    int pendingCount() const { return int(_pending.size()); }

signals:
    void pictureReady();

private:
    void _request(const QString& path) const;

    QWidget* _view;
    // The picture of each path, cut to the thumbnail's square; a null image for paths that show none.
    mutable QHash<QString, QImage> _pictures;
    mutable QHash<QString, QPointer<ProductImage>> _pending;
};
