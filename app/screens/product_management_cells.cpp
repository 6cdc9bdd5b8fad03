/*
 * Serves the product table's rows from a catalogue and paints its picture column as rounded
 * thumbnails. Painting looks a path up in the delegate's cache; on a miss it starts one hidden
 * loader and draws a placeholder glyph. When the loader finishes, the cut picture enters the
 * cache, the path leaves the pending table and the view repaints. Both tables are mutable because
 * painting is const.
 */
#include "screens/product_management_cells.h"

#include "widgets/pos_icons.h"
#include "widgets/product_image.h"
#include "widgets/row_table_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

// At this many pictures the whole cache is emptied, and paths still in view are asked for again at
// their next paint.
constexpr int keptPictures = 2000;

// Draws the cell's background (alternating rows, the selection) without its text.
void paintBackground(QPainter* painter, QStyleOptionViewItem background)
{
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = background.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
}

// Scales until the shorter side fills the square, then cuts out the middle: 400 by 200 at 34
// pixels becomes 68 by 34 and loses 17 columns on either side.
QImage squareCut(const QImage& picture, int pixels)
{
    if (picture.isNull())
        return {};
    const QImage filled =
        picture.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return filled.copy((filled.width() - pixels) / 2, (filled.height() - pixels) / 2, pixels, pixels);
}

} // namespace

QVariant ProductCatalogueRows::value(int row, const QString& key) const
{
    // The id is asked for every shown row when the selection is looked up; any other key comes from
    // the row's map.
    if (key == u"id")
        return _products.id(row);
    if (key == u"name")
        return _products.name(row).toString();
    if (key == u"stock")
        return _products.stock(row);
    return _products.row(row).value(key);
}

void ProductCatalogueRows::appendText(int row, const QString& key, QString& out) const
{
    if (key == u"name")
        out += _products.name(row);
    else if (key == u"barcode")
        out += _products.barcode(row);
    else if (key == u"id")
        out += QString::number(_products.id(row));
    else
        RowSource::appendText(row, key, out);
}

ProductThumbnailDelegate::ProductThumbnailDelegate(QWidget* view) : QStyledItemDelegate(view), _view(view) {}

void ProductThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    QStyleOptionViewItem background(option);
    initStyleOption(&background, index);
    paintBackground(painter, background);
    const QString path = index.data(RowTableModel::ValueRole).toString().trimmed();
    // QRect::center() rounds down, hence the added 1: in a 50 wide cell starting at 0 the centre
    // is 24, so the box covers 8 to 41 with 8 pixels free on both sides.
    const QRect box(option.rect.center().x() - side / 2 + 1, option.rect.center().y() - side / 2 + 1, side,
                    side);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const auto kept = path.isEmpty() ? _pictures.constEnd() : _pictures.constFind(path);
    if (kept != _pictures.constEnd() && !kept->isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(box), 6, 6);
        painter->setClipPath(clip);
        painter->drawImage(QRectF(box), *kept);
    } else {
        // Only a missing entry starts a read; a kept null image does not, or each repaint would
        // read a pictureless path again.
        if (!path.isEmpty() && kept == _pictures.constEnd())
            _request(path);
        const QRectF mark(box.center().x() - 9.5, box.center().y() - 9.5, 20, 20);
        const bool selected = option.state & QStyle::State_Selected;
        const QColor colour =
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight);
        PosIcons::paint(painter, mark, PosIcons::Glyph::Inventory, colour);
    }
    painter->restore();
}

void ProductThumbnailDelegate::_request(const QString& path) const
{
    if (_pending.contains(path))
        return;
    if (_pictures.size() >= keptPictures)
        _pictures.clear();
    // A hidden picture view does the reading: it knows every form a picture path takes.
    auto* loader = new ProductImage(path, side, side, 6, _view);
    loader->hide();
    _pending.insert(path, loader);
    auto* self = const_cast<ProductThumbnailDelegate*>(this);
    connect(loader, &ProductImage::loadFinished, self, [self, path, loader](bool) {
        // Cut in device pixels to stay sharp: at a ratio of 1.5 the square is 51 pixels, drawn
        // into a box 34 wide.
        const qreal ratio = self->_view ? self->_view->devicePixelRatioF() : 1.0;
        self->_pictures.insert(path, squareCut(loader->picture(), int(side * ratio)));
        self->_pending.remove(path);
        // Deleted later because this runs inside the loader's own signal.
        loader->deleteLater();
        if (self->_view)
            self->_view->update();
        emit self->pictureReady();
    });
}
