/*
 * Lays products out as a grid of equal cards and keeps picture widgets only over the cards in
 * view. computeTiles turns the widget's width into a column count and a cell size; the delegate
 * then paints the card, name, price and stock inside each cell. The picture itself is a child
 * widget of the viewport, which placePictures puts over the space the delegate left free.
 * Resizing, scrolling, a model reset and a geometry update each end in placePictures, and each
 * time the base class has to act first, because the cards' positions are read from the view.
 * Delegate and widgets agree only because both use pictureArea and the same split of the gap.
 */
#include "screens/product_grid_view.h"

#include "services/money.h"
#include "widgets/pos_icons.h"
#include "widgets/product_image.h"
#include "screens/product_list_model.h"
#include "services/settings_service.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Used on all sides of the picture and the text; textAreaHeight, pictureArea and the delegate's
// paint add it up in the same way, so a change here moves all three together.
constexpr int kPadding = 6;

// Two name lines, one bold price line and the padding above and below them. The name's room is
// kept even when it needs one line, so prices line up across a row of cards.
int textAreaHeight(const QFont& font)
{
    QFont bold = font;
    bold.setBold(true);
    return QFontMetrics(font).lineSpacing() * 2 + QFontMetrics(bold).height() + kPadding * 2;
}

// The picture gets what the text leaves over. The extra kPadding is the one above the picture, so
// a card 167 high with a text area of 60 has 101 for it. A card too short for its text gives
// height 0, never a negative one.
QRect pictureArea(const QRect& card, const QFont& font)
{
    const int height = std::max(0, card.height() - textAreaHeight(font) - kPadding);
    return QRect(card.left() + kPadding, card.top() + kPadding, card.width() - 2 * kPadding, height);
}

// The name in at most two centred lines, the second cut with an ellipsis.
void drawName(QPainter* p, const QRect& box, const QString& name, const QFont& font)
{
    const QFontMetrics fm(font);
    QTextLayout layout(name, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Only the first line is laid out, to learn where it breaks; the remainder is drawn as one
    // elided string instead of a second laid-out line.
    QTextLine first = layout.createLine();
    if (!first.isValid()) {
        layout.endLayout();
        return;
    }
    // The break is worked out when the width is set, so the text length below can only be read
    // after this.
    first.setLineWidth(box.width());
    const int firstEnd = first.textStart() + first.textLength();
    layout.endLayout();
    // Trimming drops the blank at the break, which would otherwise shift the centred text.
    const QString line1 = name.mid(0, firstEnd).trimmed();
    const QString rest = name.mid(firstEnd).trimmed();
    const int lh = fm.lineSpacing();
    p->drawText(QRect(box.left(), box.top(), box.width(), lh), Qt::AlignHCenter | Qt::AlignVCenter, line1);
    if (!rest.isEmpty())
        p->drawText(QRect(box.left(), box.top() + lh, box.width(), lh), Qt::AlignHCenter | Qt::AlignVCenter,
                    fm.elidedText(rest, Qt::ElideRight, box.width()));
}

// Paints everything on a card except a product's own picture, which is a widget lying above the
// painted area.
class ProductCardDelegate : public QStyledItemDelegate
{
public:
    explicit ProductCardDelegate(ProductGridView* view) : QStyledItemDelegate(view), _view(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // The whole cell including the gap, so the view's spacing comes from the grid size and not
        // from QListView's own spacing.
        return _view->gridSize();
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariantMap row = index.data(ProductListModel::RowRole).toMap();
        const QPalette& pal = option.palette;
        const int gap = _view->spacing();
        // Half the gap goes to each side and the odd pixel to the right and bottom: a gap of 7
        // takes 3 and 4. cardRect has to split it in the same way, or the pictures would sit
        // beside their frames.
        const QRect card = option.rect.adjusted(gap / 2, gap / 2, -(gap - gap / 2), -(gap - gap / 2));
        const bool hovered = option.state & QStyle::State_MouseOver;
        const QColor primary = Theme::isDark() ? Theme::seed.lighter(140) : Theme::seed;

        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QColor surface = pal.color(QPalette::Base);
        if (hovered)
            surface = surface.darker(104);
        p->setPen(QPen(pal.color(QPalette::Mid).lighter(130), 1));
        p->setBrush(surface);
        p->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

        const QRect picture = pictureArea(card, option.font);
        // The package mark is only for products without a path. With a path the area stays empty
        // here and placePictures covers it. The mark shrinks with the area, down to nothing when
        // the picture height is 0.
        if (row.value(QStringLiteral("image_path")).toString().isEmpty()) {
            QColor faint = primary;
            faint.setAlphaF(0.25);
            const int side = std::min(28, std::min(picture.width(), picture.height()));
            PosIcons::paint(
                p, QRectF(picture.center().x() - side / 2.0, picture.center().y() - side / 2.0, side, side),
                PosIcons::Glyph::Package, faint);
        }

        const QFontMetrics fm(option.font);
        const QRect nameBox(card.left() + kPadding, picture.bottom() + 1 + kPadding,
                            card.width() - 2 * kPadding, fm.lineSpacing() * 2);
        p->setPen(pal.color(QPalette::Text));
        drawName(p, nameBox, row.value(QStringLiteral("name")).toString(), option.font);

        QFont bold = option.font;
        bold.setBold(true);
        const QFontMetrics bfm(bold);
        const QRect priceLine(nameBox.left(), nameBox.bottom() + 1, nameBox.width(), bfm.height());
        const QString price =
            SettingsService::currency() + Numbers::plain(row.value(QStringLiteral("price")).toDouble());
        // The fraction is cut off before the test, so a stock of 0.6 is shown as 0 with the red
        // badge, as is a negative stock.
        const qint64 stock = qint64(row.value(QStringLiteral("stock")).toDouble());

        QFont small = option.font;
        // A 9-point font gives 7.65 points. The lower limit of 6 also catches a font sized in
        // pixels, whose point size reads as -1.
        small.setPointSizeF(std::max(6.0, option.font.pointSizeF() * 0.85));
        const QFontMetrics sfm(small);
        const QString stockText =
            stock > 0 ? QStringLiteral("\u00D7") + QString::number(stock) : QStringLiteral("0");
        // The 10 extra pixels are room for the rounded ends of the red badge; a plain count needs
        // none.
        const int badgeWidth = sfm.horizontalAdvance(stockText) + (stock > 0 ? 0 : 10);
        const bool rtl = option.direction == Qt::RightToLeft;
        // QRect::right() is the last pixel inside the rectangle, hence the + 1: a line from 10 to
        // 109 with a badge of 20 starts it at 90. Right-to-left layouts put the stock at the left
        // end.
        QRect stockBox(rtl ? priceLine.left() : priceLine.right() - badgeWidth + 1, priceLine.top(),
                       badgeWidth, priceLine.height());
        // The price gives up the badge's width and 4 pixels on the stock's side, so a long price
        // is elided rather than drawn under the count.
        QRect priceBox = priceLine.adjusted(rtl ? badgeWidth + 4 : 0, 0, rtl ? 0 : -(badgeWidth + 4), 0);

        p->setFont(bold);
        p->setPen(primary);
        p->drawText(priceBox, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                    bfm.elidedText(price, Qt::ElideRight, priceBox.width()));

        p->setFont(small);
        if (stock > 0) {
            p->setPen(QColor(0x80, 0x86, 0x92));
            p->drawText(stockBox, Qt::AlignCenter, stockText);
        } else {
            const QRect badge = stockBox.adjusted(0, 2, 0, -2);
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(0xE5, 0x39, 0x35));
            p->drawRoundedRect(badge, badge.height() / 2.0, badge.height() / 2.0);
            p->setPen(Qt::white);
            p->drawText(badge, Qt::AlignCenter, stockText);
        }
        p->restore();
    }

private:
    ProductGridView* _view;
};

// Being a child of the viewport, the widget takes its geometry in the same coordinates as
// cardRect, and Qt deletes it with the view.
QWidget* createPicture(QWidget* viewport)
{
    auto* picture = new ProductImage(viewport);
    picture->setFit(ProductImage::Fit::Cover);
    picture->setBorderRadius(6);
    return picture;
}

void setPicturePath(QWidget* widget, const QString& path)
{
    // The cast relies on the pool holding nothing but widgets from createPicture.
    static_cast<ProductImage*>(widget)->setImagePath(path);
}

} // namespace

ProductGridView::ProductGridView(int spacing, QWidget* parent) : QListView(parent), _spacing(spacing)
{
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    // A one-letter query matches most of a large catalogue: lay the cards out in slices between
    // events, so a keystroke never waits for the positions of cards far out of view.
    setLayoutMode(QListView::Batched);
    setBatchSize(2000);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // placePictures divides the scroll bar's value by the cell height, which only works while that
    // value counts pixels.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // A tap on a card leaves the keyboard focus where it was, for instance in a text field.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setItemDelegate(new ProductCardDelegate(this));
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (_model && index.isValid())
            emit productTapped(_model->rowAt(index.row()));
    });
    computeTiles();
}

void ProductGridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Quick taps on a card arrive in pairs as double clicks: the second one is a tap of its own,
    // so it is pressed like the first and its release adds one more.
    mousePressEvent(event);
}

// The view does not take ownership of the model. The reset is connected after setModel, so the
// view's own reset handler runs before placePictures asks for card positions.
void ProductGridView::setProducts(ProductListModel* model)
{
    _model = model;
    setModel(model);
    connect(model, &QAbstractItemModel::modelReset, this, &ProductGridView::placePictures);
}

// A row outside the model, or no model yet, gives a null rectangle. The scroll position is already
// taken off, so a card above the view has a negative top.
QRect ProductGridView::cardRect(int row) const
{
    if (!_model || row < 0 || row >= _model->rowCount())
        return {};
    const QRect cell = visualRect(_model->index(row));
    const int gap = _spacing;
    return cell.adjusted(gap / 2, gap / 2, -(gap - gap / 2), -(gap - gap / 2));
}

// isVisible also asks the parents, so the count is 0 while the view itself is not shown.
int ProductGridView::pictureCount() const
{
    return int(std::count_if(_pictures.begin(), _pictures.end(),
                             [](const Picture& p) { return p.widget && p.widget->isVisible(); }));
}

void ProductGridView::computeTiles()
{
    // The scroll bar's room is always kept, so showing it never changes the columns.
    const int width = std::max(1, this->width() - 2 * frameWidth() -
                                      style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) - 1);
    // Rounding up keeps tiles within maxTileWidth. With spacing 8 and 900 pixels, 900 / 143 gives
    // 7 columns, cells 128 wide, tiles 120 wide and 167 high, and a cell of 128 by 175.
    const int columns = std::max(1, int(std::ceil(double(width) / (maxTileWidth + _spacing))));
    const int cellWidth = std::max(1, width / columns);
    const int tileWidth = std::max(1, cellWidth - _spacing);
    const int tileHeight = int(std::round(tileWidth / aspect));
    _columns = columns;
    _tile = QSize(tileWidth, tileHeight);
    const QSize cell(cellWidth, tileHeight + _spacing);
    // Setting the grid size makes the view lay out again, so an unchanged size is not set.
    if (gridSize() != cell)
        setGridSize(cell);
}

void ProductGridView::resizeEvent(QResizeEvent* event)
{
    // The new cell size has to be known before the base class lays the items out for the new
    // width.
    computeTiles();
    QListView::resizeEvent(event);
    placePictures();
}

void ProductGridView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    placePictures();
}

void ProductGridView::updateGeometries()
{
    QListView::updateGeometries();
    // The base class sets its own scroll step, so this one comes after it: a quarter of a cell, 43
    // pixels for a cell 175 high.
    verticalScrollBar()->setSingleStep(gridSize().height() / 4);
    placePictures();
}

// Collects the pictures needed in view, lets widgets keep the ones they already show, hands the
// free widgets to the others and hides the remainder. It can be called at any time; without a
// model or rows it just hides everything.
void ProductGridView::placePictures()
{
    struct Wanted
    {
        QString path;
        QRect rect;
        bool placed = false;
    };
    QList<Wanted> wanted;
    if (_model && _model->rowCount() > 0 && gridSize().height() > 0) {
        const int cellHeight = gridSize().height();
        const int firstLine = std::max(0, verticalScrollBar()->value() / cellHeight);
        const int lastLine = (verticalScrollBar()->value() + viewport()->height()) / cellHeight;
        const int first = firstLine * _columns;
        const int last = std::min(_model->rowCount() - 1, (lastLine + 1) * _columns - 1);
        const QRect visible = viewport()->rect();
        for (int row = first; row <= last; ++row) {
            const QString path = _model->rowAt(row).value(QStringLiteral("image_path")).toString();
            if (path.isEmpty())
                continue;
            const QRect card = cardRect(row);
            if (!card.intersects(visible))
                continue;
            wanted.append({path, pictureArea(card, font())});
        }
    }

    // Runs parallel to _pictures and has to grow with it. A widget is claimed once, so two
    // products with the same path get a widget each.
    QList<bool> used(_pictures.size(), false);
    // Widgets that already show a wanted picture keep it, so scrolling does not reload them.
    for (Wanted& w : wanted)
        for (int i = 0; i < _pictures.size(); ++i)
            if (!used[i] && _pictures[i].path == w.path) {
                used[i] = true;
                w.placed = true;
                _pictures[i].widget->setGeometry(w.rect);
                _pictures[i].widget->show();
                break;
            }
    // Starts only after every wanted picture had its chance to claim a widget; otherwise one could
    // be given away that a later card still shows. Widgets before `next` are all taken, so the
    // pool is walked once.
    int next = 0;
    for (Wanted& w : wanted) {
        if (w.placed)
            continue;
        while (next < _pictures.size() && used[next])
            ++next;
        if (next == _pictures.size()) {
            QWidget* widget = createPicture(viewport());
            // Clicks go through to the viewport below, so a tap on the picture still counts as a
            // tap on the card.
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
            _pictures.append({widget, QString()});
            used.append(false);
        }
        // Taken after the append above, which may move the list's elements.
        Picture& picture = _pictures[next];
        used[next] = true;
        if (picture.path != w.path) {
            picture.path = w.path;
            setPicturePath(picture.widget, w.path);
        }
        picture.widget->setGeometry(w.rect);
        picture.widget->show();
    }
    // Hidden widgets keep their path and can be claimed again on scrolling back. The pool never
    // shrinks, but it grows only when all its widgets are in use.
    for (int i = 0; i < _pictures.size(); ++i)
        if (!used[i])
            _pictures[i].widget->hide();
}
