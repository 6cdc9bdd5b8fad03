#pragma once

#include <QColor>
#include <QIcon>

// The selling screen's line icons, drawn as vectors so they stay sharp at any scale. A colour that
// is not valid follows the palette's button text.
namespace SalesIcons {

enum class Glyph {
    Search,
    TopSellers,
    ViewProducts,
    Barcode,
    Keyboard,
    KeyboardHide,
    Close,
    Inventory,
    Percent,
    Undo,
    CashRegister,
    Payments,
    Menu,
};

QIcon icon(Glyph glyph, const QColor& color = QColor());
// Paints the glyph into `rect` directly (item delegates).
void paint(QPainter* painter, const QRectF& rect, Glyph glyph, const QColor& color);

} // namespace SalesIcons
