#pragma once

#include "widgets/pos_icons.h"

#include <QStyledItemDelegate>

// A table column that shows one icon in place of its text (a button on every row); the text stays
// the cell's accessible name.
class IconCellDelegate : public QStyledItemDelegate
{
public:
    IconCellDelegate(PosIcons::Glyph glyph, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    PosIcons::Glyph _glyph;
};
