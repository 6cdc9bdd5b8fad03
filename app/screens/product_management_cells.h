#pragma once

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QStyledItemDelegate>

class ProductImage;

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
