/*
 * Paints a table cell in two passes: the style draws the usual cell without its text and icon,
 * then the glyph goes on top.
 */
#include "widgets/icon_cell_delegate.h"

#include <QApplication>
#include <QPainter>

IconCellDelegate::IconCellDelegate(PosIcons::Glyph glyph, QObject* parent)
    : QStyledItemDelegate(parent), _glyph(glyph)
{
}

void IconCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    QStyleOptionViewItem background(option);
    initStyleOption(&background, index);
    // Only this copy of the option is emptied; the model keeps its text.
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = background.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor colour = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // A 20-pixel square: in a cell 41 wide starting at 0, the centre is 20 and the mark spans 10.5
    // to 30.5.
    const QRectF mark(option.rect.center().x() - 9.5, option.rect.center().y() - 9.5, 20, 20);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    PosIcons::paint(painter, mark, _glyph, colour);
    painter->restore();
}
